// The CPU state reads and commands of the PLC connection against the
// scripted client library.

#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/SzlAnswers.h"
#include "cpubench/core/tests/FakeTovcomLibrary.h"
#include "cpubench/core/tests/TraceEntries.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
// This result marks a failed call. When a CPU error word comes with it, the trace shows that word
// as a PLC code, as in kRefusedRead; alone, as in the LED test, it shows up as a server code.
constexpr TovResult kRefused = 0xA0000024;

// PutWord writes the high byte first, the order the answer records use.
void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t uWord)
{
    bytes.push_back(static_cast<std::uint8_t>(uWord >> 8));
    bytes.push_back(static_cast<std::uint8_t>(uWord));
}

// A module identification answer of the index.
SFakeOutcome IdentAnswer(std::uint16_t uIndex, std::string orderNumber,
                         std::array<std::uint8_t, 4> version = {'V', 2, 6, 9})
{
    // The record is laid out as the index word, the order number padded or cut to 20 bytes, the
    // word 0x00C0 and four version bytes. That is 28 bytes, the record length passed to SzlAnswer.
    std::vector<std::uint8_t> record;
    PutWord(record, uIndex);
    orderNumber.resize(20, ' ');
    record.insert(record.end(), orderNumber.begin(), orderNumber.end());
    PutWord(record, 0x00C0);
    record.insert(record.end(), version.begin(), version.end());
    return {0, 0, SzlAnswer(kSzlModuleIdentification, uIndex, 28, record)};
}

// An answer one byte short, and the records of an answer.
std::vector<std::uint8_t> Shortened(std::vector<std::uint8_t> answer)
{
    // This drops the last byte, so a 36-byte identification answer becomes 35 bytes.
    answer.pop_back();
    return answer;
}
std::vector<std::uint8_t> Records(const std::vector<std::uint8_t>& answer)
{
    // The first eight bytes are the answer's header; the rest are its records.
    return {answer.begin() + 8, answer.end()};
}

// Each LED record is four bytes: an id word, an on byte and a flash byte, hence the record length
// of 4.
SFakeOutcome LedAnswer(std::uint16_t uId, const std::vector<std::array<std::uint16_t, 3>>& leds)
{
    std::vector<std::uint8_t> records;
    for (const auto& [id, on, flash] : leds)
    {
        PutWord(records, id);
        records.push_back(static_cast<std::uint8_t>(on));
        records.push_back(static_cast<std::uint8_t>(flash));
    }
    return {0, 0, SzlAnswer(uId, 0, 4, records)};
}

// This builds a record of index 4: the words 4, 1, 1, 1, then the switch position in record bytes
// 8 and 9, then zeros up to 40 bytes.
SFakeOutcome ModeSwitchAnswer(std::uint16_t uPosition)
{
    std::vector<std::uint8_t> record;
    for (std::uint16_t word : {4, 1, 1, 1})
        PutWord(record, word);
    PutWord(record, uPosition);
    record.resize(40, 0);
    return {0, 0, SzlAnswer(kSzlCommunicationStatus, 4, 40, record)};
}

class CpuOperations : public ::testing::Test
{
protected:
    // The fake clock lets the test measure CopyRamToRom's pause without waiting. The calls made by
    // Connect are cleared so each test counts only its own.
    void SetUp() override
    {
        platform::SetClock(&m_Clock);
        ASSERT_TRUE(m_Connection.Connect(nullptr));
        m_Library.ClearCalls();
    }
    void TearDown() override { platform::SetClock(nullptr); }

    platform::CFakeClock m_Clock;
    CFakeTovcomLibrary m_Library;
    // m_Connection is declared after m_Library, so the library is built before the connection that
    // uses it and is destroyed after it.
    CPlcConnection m_Connection{SConnectionParameters{}, m_Library};
    CTraceObject m_Trace;
};

// This is a refused call with CPU error word 0xD401 and no data; the entries it causes carry that
// word as a PLC code.
const SFakeOutcome kRefusedRead{kRefused, static_cast<std::int16_t>(0xD401), {}};
} // namespace

TEST(SzlAnswers, IdentRecordIsTakenApartAsThePlcSentIt)
{
    // IdentOrderNumber trims the blanks at both ends of the order number. The default version
    // bytes 'V', 2, 6, 9 read as 0x09060256, first byte lowest, since 'V' is 0x56.
    auto answer = IdentAnswer(0x81, " RUVI 315-2AG10-0AB0").data; // blanks at both ends
    EXPECT_TRUE(IsPlausibleIdentRecord(answer, 0x81));
    // A record is plausible only if its index matches the index that was asked for.
    EXPECT_FALSE(IsPlausibleIdentRecord(answer, 7));
    EXPECT_EQ(IdentOrderNumber(answer), "RUVI 315-2AG10-0AB0");
    EXPECT_EQ(IdentVersion(answer), 0x09060256u);
    // Windows-1252 text ends at a zero byte.
    answer = IdentAnswer(3, std::string("Pr\xFC"
                                        "f 1\0XY",
                                        8))
                 .data;
    EXPECT_EQ(IdentOrderNumber(answer), "Prüf 1");
    // Both the identification check and the hardware check reject a record that is one byte short.
    answer.pop_back();
    EXPECT_FALSE(IsPlausibleIdentRecord(answer, 3)); // 35 bytes
    EXPECT_FALSE(IsPlausibleHardwareRecord(answer));
}

TEST_F(CpuOperations, OurCpuAnswersTheFirstIdentificationWithoutTraceEntries)
{
    m_Library.SetSzl(kSzlModuleIdentification, 0x81, IdentAnswer(0x81, "RUVI 314-1AG14-0AB0"));
    std::string order;
    std::uint32_t version = 0;
    ASSERT_TRUE(m_Connection.ReadIdentification(order, version, &m_Trace));
    EXPECT_EQ(order, "RUVI 314-1AG14-0AB0");
    EXPECT_EQ(version, 0x09060256u);
    EXPECT_EQ(m_Trace.GetCount(), 0u);
    // A plausible answer for 0x81 ends the search after a single read.
    EXPECT_EQ(m_Library.CountOf(ETovCall::SZLRead), 1u);
}

TEST_F(CpuOperations, IdentificationFallsBackThroughTheIndexes)
{
    // Each row sets the answer per index, the expected result and the exact trace.
    struct SCase
    {
        const char* name;
        std::vector<std::pair<std::uint16_t, SFakeOutcome>> answers;
        bool bRead;
        std::vector<SEntry> trace;
    };
    // This is the entry a kRefusedRead leaves: message 130 with 0xD401 as a PLC code.
    const SEntry refused{130, W, 0xD401, kCodePlc};
    // A refused 0x81 followed by a good index 7 leaves no entries; the failed steps appear only
    // once the search reaches index 3. In "nothing answers", index 3 returns a record of index 7,
    // which is implausible, so the read fails with 129. A server result of 0xE0000016 ends the
    // search early with 132.
    const SCase cases[] = {
        {"index 7 after a refused 0x81",
         {{0x81, kRefusedRead}, {7, IdentAnswer(7, "RUVI 1")}},
         true,
         {}},
        {"35 bytes are implausible, the next index is tried",
         {{0x81, {0, 0, Shortened(IdentAnswer(0x81, "RUVI").data)}}, {7, IdentAnswer(7, "RUVI 1")}},
         true,
         {}},
        {"a standard CPU",
         {{0x81, kRefusedRead}, {7, kRefusedRead}, {3, IdentAnswer(3, "XCPU 313")}},
         true,
         {{133, I}, refused, {133, I}, refused, {127, I}, {128, S}, {135, I}}},
        {"nothing answers",
         {{0x81, kRefusedRead}, {7, {0xA000002D, 0, {}}}, {3, IdentAnswer(7, "XCPU 313")}},
         false,
         {{133, I},
          refused,
          {133, I},
          {131, W, 0xA000002D, kCodeServer},
          {127, I},
          {133, I},
          {128, S},
          {129, W}}},
        {"the server goes away",
         {{0x81, {0xE0000016, 0, {}}}},
         false,
         {{133, I}, {131, W, 0xE0000016, kCodeServer}, {132, E}, {127, I}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFakeTovcomLibrary library;
        CPlcConnection connection(SConnectionParameters{}, library);
        ASSERT_TRUE(connection.Connect(nullptr));
        for (const auto& [index, outcome] : c.answers)
            library.SetSzl(kSzlModuleIdentification, index, outcome);
        // Index 3 is set in every row: to the third answer where there is one, and to refused
        // otherwise.
        library.SetSzl(kSzlModuleIdentification, 3,
                       c.answers.size() > 2 ? c.answers[2].second : kRefusedRead);
        CTraceObject trace;
        std::string order;
        // The version is seeded non-zero to show that a failed read clears it.
        std::uint32_t version = 1;
        EXPECT_EQ(connection.ReadIdentification(order, version, &trace), c.bRead);
        EXPECT_EQ(Entries(trace), c.trace);
        if (!c.bRead)
        {
            EXPECT_EQ(version, 0u);
        }
    }
}

TEST_F(CpuOperations, ReadsWithoutASessionCallAndTraceNothing)
{
    // After Disconnect there is no session. The calls Disconnect made are cleared, so Calls()
    // shows that the reads make none.
    m_Connection.Disconnect(nullptr);
    m_Library.ClearCalls();
    std::string order = "old";
    std::uint32_t version = 5;
    std::uint16_t position = 3;
    bool bReported = false;
    std::array<std::int32_t, kLedCount> states{};
    EXPECT_FALSE(m_Connection.ReadIdentification(order, version, &m_Trace));
    EXPECT_FALSE(m_Connection.ReadHardwareVersion(version, &m_Trace));
    EXPECT_FALSE(m_Connection.ReadModeSwitch(bReported, position, &m_Trace));
    // ReadLeds reports success even without a session and gives every LED as -1, while the other
    // reads fail and zero their outputs.
    EXPECT_TRUE(
        m_Connection.ReadLeds(kLedTable.data(), states.data(), kLedCount, &m_Trace, bReported));
    EXPECT_EQ(order, "");
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(states,
              (std::array<std::int32_t, kLedCount>{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_TRUE(m_Library.Calls().empty());
    EXPECT_EQ(m_Trace.GetCount(), 0u);
}

TEST_F(CpuOperations, HardwareVersionAndItsRefusal)
{
    // The hardware list reuses an identification record; the version bytes 'V', 1, 2, 3 read as
    // 0x03020156.
    m_Library.SetSzl(kSzlHardwareIdentification, 0,
                     {0, 0,
                      SzlAnswer(kSzlHardwareIdentification, 0, 28,
                                Records(IdentAnswer(0x81, "RUVI", {'V', 1, 2, 3}).data))});
    std::uint32_t version = 0;
    ASSERT_TRUE(m_Connection.ReadHardwareVersion(version, &m_Trace));
    EXPECT_EQ(version, 0x03020156u);
    EXPECT_EQ(m_Trace.GetCount(), 0u);

    m_Library.SetSzl(kSzlHardwareIdentification, 0, kRefusedRead);
    // A refused hardware read leaves entries 127, 138 and 141, the last carrying 0xD401 as a PLC
    // code.
    EXPECT_FALSE(m_Connection.ReadHardwareVersion(version, &m_Trace));
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(Entries(m_Trace),
              (std::vector<SEntry>{{127, I}, {138, I}, {141, W, 0xD401, kCodePlc}}));
}

TEST_F(CpuOperations, LedsMergeBothListsAndMapTheirStates)
{
    // SF on in the maker's list, overridden by the standard list; MCC only
    // in the maker's list; the flash bytes 0, 1, 2 and others.
    m_Library.SetSzl(kSzlMakerLeds, 0,
                     LedAnswer(kSzlMakerLeds, {{0x1000, 1, 1}, {0x0001, 1, 0}, {0x1001, 1, 7}}));
    // As the expected array shows, an LED that is on with flash 0 reads as 1, with flash 1 as 3,
    // and with flash 2 or 7 as 2. An LED that is off reads as 0 whatever its flash byte.
    m_Library.SetSzl(kSzlLeds, 0,
                     LedAnswer(kSzlLeds, {{0x0004, 1, 0},
                                          {0x0005, 0, 1},
                                          {0x0001, 1, 2},
                                          {0x0006, 0, 0},
                                          {0x0004, 0, 0}})); // only the first record of an id
    std::array<std::int32_t, kLedCount> states{};
    bool bReported = false;
    ASSERT_TRUE(
        m_Connection.ReadLeds(kLedTable.data(), states.data(), kLedCount, &m_Trace, bReported));
    // RUN, STOP, SF, MCC, FRCE, DESL, then the four PB-M LEDs nobody lists.
    EXPECT_EQ(states, (std::array<std::int32_t, kLedCount>{1, 0, 2, 3, 0, 2, -1, -1, -1, -1}));
    EXPECT_EQ(m_Trace.GetCount(), 0u);
    EXPECT_FALSE(bReported);

    // A refused maker list with a plausible standard list is a success.
    m_Library.SetSzl(kSzlMakerLeds, 0, kRefusedRead);
    ASSERT_TRUE(
        m_Connection.ReadLeds(kLedTable.data(), states.data(), kLedCount, &m_Trace, bReported));
    EXPECT_EQ(states, (std::array<std::int32_t, kLedCount>{1, 0, 2, -1, 0, -1, -1, -1, -1, -1}));
    EXPECT_EQ(m_Trace.GetCount(), 0u);

    // An implausible standard list is no failure either.
    auto implausible = LedAnswer(kSzlLeds, {{0x0004, 1, 0}});
    // One extra byte makes the standard list implausible. Its LEDs become unknown, yet the call
    // still returns true.
    implausible.data.push_back(0);
    m_Library.SetSzl(kSzlLeds, 0, implausible);
    EXPECT_TRUE(
        m_Connection.ReadLeds(kLedTable.data(), states.data(), kLedCount, &m_Trace, bReported));
    EXPECT_EQ(states[0], kLedUnknown);
}

TEST_F(CpuOperations, BothLedListsFailingAreTracedOnceWithBothResults)
{
    m_Library.SetSzl(kSzlMakerLeds, 0, kRefusedRead);
    m_Library.SetSzl(kSzlLeds, 0, {0xA000002D, 0, {}});
    std::array<std::int32_t, kLedCount> states{};
    bool bReported = false;
    EXPECT_FALSE(
        m_Connection.ReadLeds(kLedTable.data(), states.data(), kLedCount, &m_Trace, bReported));
    EXPECT_TRUE(bReported);
    // Entry 173 comes first, then the standard list's result, then the maker list's result.
    EXPECT_EQ(Entries(m_Trace),
              (std::vector<SEntry>{
                  {173, I}, {147, W, 0xA000002D, kCodeServer}, {147, W, kRefused, kCodeServer}}));
    // bReported is already set, so the repeated failure adds nothing and the count stays at 3.
    EXPECT_FALSE(
        m_Connection.ReadLeds(kLedTable.data(), states.data(), kLedCount, &m_Trace, bReported));
    EXPECT_EQ(m_Trace.GetCount(), 3u);
}

TEST_F(CpuOperations, ModeSwitchAndAFailingSeriesTracedOnce)
{
    m_Library.SetSzl(kSzlCommunicationStatus, 4, ModeSwitchAnswer(3));
    bool bReported = false;
    std::uint16_t position = 0;
    ASSERT_TRUE(m_Connection.ReadModeSwitch(bReported, position, &m_Trace));
    EXPECT_EQ(position, 3);
    EXPECT_EQ(m_Trace.GetCount(), 0u);

    m_Library.SetSzl(kSzlCommunicationStatus, 4, kRefusedRead);
    // With the line state set to 2, the refused read is followed by entry 132.
    m_Library.SetLineState(2);
    EXPECT_FALSE(m_Connection.ReadModeSwitch(bReported, position, &m_Trace));
    EXPECT_TRUE(bReported);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(Entries(m_Trace),
              (std::vector<SEntry>{{151, I}, {154, W, 0xD401, kCodePlc}, {132, E}}));
    EXPECT_FALSE(m_Connection.ReadModeSwitch(bReported, position, &m_Trace));
    EXPECT_EQ(m_Trace.GetCount(), 3u);

    // An answer of another index is implausible.
    auto other = ModeSwitchAnswer(1);
    // Data offset 8 is where the record starts, and byte 9 is the low byte of its index word, so
    // the record now claims index 5.
    other.data[8 + 1] = 5;
    m_Library.SetSzl(kSzlCommunicationStatus, 4, other);
    m_Library.SetLineState(3);
    // bReported is cleared so that this failure is traced again, as 151, 152 and 153.
    bReported = false;
    EXPECT_FALSE(m_Connection.ReadModeSwitch(bReported, position, &m_Trace));
    const auto entries = Entries(m_Trace);
    EXPECT_EQ(std::vector<SEntry>(entries.end() - 3, entries.end()),
              (std::vector<SEntry>{{151, I}, {152, S}, {153, W}}));
}

TEST_F(CpuOperations, ModeCommands)
{
    struct SCase
    {
        std::int32_t nMode;
        std::optional<ETovCall> eCall;
        std::int32_t nStartText;
    };
    // Modes 1 and 2 both start the CPU, 3 stops it and 4 resets memory; modes 0 and 5 call nothing
    // and trace nothing.
    const SCase cases[] = {{0, std::nullopt, 0},         {1, ETovCall::CpuStart, 162},
                           {2, ETovCall::CpuStart, 162}, {3, ETovCall::CpuStop, 163},
                           {4, ETovCall::CpuMRes, 164},  {5, std::nullopt, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nMode);
        m_Library.ClearCalls();
        m_Trace.RemoveAll();
        EXPECT_EQ(m_Connection.ChangeMode(c.nMode, &m_Trace), 0);
        if (!c.eCall)
        {
            EXPECT_TRUE(m_Library.Calls().empty());
            EXPECT_EQ(m_Trace.GetCount(), 0u);
            continue;
        }
        ASSERT_FALSE(m_Library.Calls().empty());
        EXPECT_EQ(m_Library.Calls()[0].eCall, *c.eCall);
        EXPECT_EQ(Entries(m_Trace), (std::vector<SEntry>{{c.nStartText, I}, {165, S}}));
    }

    m_Trace.RemoveAll();
    // A start refused with CPU error 0xD081 returns 166 and traces that word as a PLC code. A
    // memory reset failing in the server returns 167 and, with line state 1, adds 132.
    m_Library.SetResult(ETovCall::CpuStart, kRefused, static_cast<std::int16_t>(0xD081));
    EXPECT_EQ(m_Connection.ChangeMode(1, &m_Trace), 166);
    m_Library.SetResult(ETovCall::CpuMRes, 0xA000002D);
    m_Library.SetLineState(1);
    EXPECT_EQ(m_Connection.ChangeMode(4, &m_Trace), 167);
    EXPECT_EQ(Entries(m_Trace), (std::vector<SEntry>{{162, I},
                                                     {166, E, 0xD081, kCodePlc},
                                                     {164, I},
                                                     {167, E, 0xA000002D, kCodeServer},
                                                     {132, E}}));
}

TEST_F(CpuOperations, CopyRamToRomOutcomes)
{
    struct SCase
    {
        TovResult result;
        std::uint16_t uCpuError;
        std::int32_t nMessage;
        std::vector<SEntry> trace;
    };
    // Success returns 0 and traces only 184, while a CPU error of 0x8104 fails with 188 even
    // though the result is good. A refusal with 0xD081 returns 202 but traces 203, and a refusal
    // with 0x8104 gives 188 with the code. A server failure gives 190 plus the line entry 132.
    const SCase cases[] = {
        {0, 0, 0, {{184, I}}},
        {0, 0x8104, 188, {{184, I}, {188, E}}},
        {kRefused, 0xD081, 202, {{184, I}, {203, E, 0xD081, kCodePlc}}},
        {kRefused, 0x8104, 188, {{184, I}, {188, E, 0x8104, kCodePlc}}},
        {0xE0000016, 0, 190, {{184, I}, {190, E, 0xE0000016, kCodeServer}, {132, E}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nMessage);
        CFakeTovcomLibrary library;
        CPlcConnection connection(SConnectionParameters{}, library);
        ASSERT_TRUE(connection.Connect(nullptr));
        library.ClearCalls();
        // The stop's refusal changes nothing.
        library.SetResult(ETovCall::CpuStop, kRefused, 0x4711);
        library.SetResult(ETovCall::DoBackup, c.result, static_cast<std::int16_t>(c.uCpuError));
        CTraceObject trace;
        // The fake clock shows the 1000 ms pause CopyRamToRom makes between the stop and the
        // backup.
        const std::uint64_t start = m_Clock.TickMs();
        EXPECT_EQ(connection.CopyRamToRom(&trace), c.nMessage);
        EXPECT_EQ(m_Clock.TickMs() - start, 1000u); // the pause before the job
        EXPECT_EQ(Entries(trace), c.trace);
        const auto calls = library.Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].eCall, ETovCall::CpuStop);
        EXPECT_EQ(calls[1].eCall, ETovCall::DoBackup);
        // DoBackup gets the same two arguments in every row, compared exactly as written.
        EXPECT_EQ(calls[1].args, (std::vector<std::string>{"280000000000"
                                                           "00FD0002455005"
                                                           "5F4D4F4455",
                                                           "100"}));
    }
}

TEST_F(CpuOperations, ClearProgramStopsAtTheFirstFailedStep)
{
    // The clear deletes types 0/0 to 3/0 in that order, after one stop and before one compress.
    ASSERT_TRUE(m_Connection.ClearProgram(&m_Trace));
    std::vector<std::string> deleted;
    for (const auto& call : m_Library.Calls(ETovCall::DeleteBlocksType))
        deleted.push_back(call.args.at(0));
    EXPECT_EQ(deleted, (std::vector<std::string>{"0/0", "1/0", "2/0", "3/0"}));
    EXPECT_EQ(m_Library.CountOf(ETovCall::CpuStop), 1u);
    EXPECT_EQ(m_Library.CountOf(ETovCall::Compress), 1u);
    EXPECT_EQ(m_Trace.GetCount(), 0u); // and no line check

    // The FBs refused: the OBs are gone, FCs and DBs untouched, no compress.
    m_Library.ClearCalls();
    // The first queued outcome lets the OBs go and the second fails the FBs. The clear then stops
    // with entry 207 after two deletes.
    m_Library.QueueOutcome(ETovCall::DeleteBlocksType, {});
    m_Library.QueueOutcome(ETovCall::DeleteBlocksType, {0xE0000121, 0, {}});
    EXPECT_FALSE(m_Connection.ClearProgram(&m_Trace));
    EXPECT_EQ(m_Library.CountOf(ETovCall::DeleteBlocksType), 2u);
    EXPECT_EQ(m_Library.CountOf(ETovCall::Compress), 0u);
    EXPECT_EQ(Entries(m_Trace), (std::vector<SEntry>{{207, E, 0xE0000121, kCodeServer}}));

    m_Trace.RemoveAll();
    // The queue is used up, so every delete succeeds and only the compress fails, traced as 209.
    m_Library.SetResult(ETovCall::Compress, 0xA000002D);
    EXPECT_FALSE(m_Connection.ClearProgram(&m_Trace));
    EXPECT_EQ(Entries(m_Trace), (std::vector<SEntry>{{209, E, 0xA000002D, kCodeServer}}));
}
