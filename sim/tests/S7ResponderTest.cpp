/*
 * Feeds single S7 messages straight to CS7Responder, with no sockets involved, and compares its
 * answers byte for byte. A CSimCpu holds the memory, blocks, clock and mode, and the responder
 * answers requests from that CPU state, shaped by an SFaultSet of injected faults. A table of
 * frame cases covers one request each; fixture tests cover flows that span several messages, such
 * as continued list answers, upload, download with a later insert, and clock setting. Every
 * non-setup request needs a prior setup request, which fixes the PDU size that limits both request
 * and answer length.
 */
#include "sim/S7Responder.h"
#include "sim/tests/SimTestUtil.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sim;
using simtest::Cat;
using simtest::Hex;
using simtest::Text;
using simtest::ToHex;

namespace
{
// Two data blocks, DB1 and DB2, sized 256 and 1024; the table cases read, write and list these.
SCpuConfig TestConfig()
{
    SCpuConfig config;
    config.dataBlocks = {{1, 256}, {2, 1024}};
    return config;
}

// Known contents in flags, DB1, timers, counters and inputs, which the table cases expect to find
// in their answers.
void Preset(CSimCpu& cpu)
{
    cpu.Poke(EArea::Flags, 0, 0, Hex("11 22 33 44"));
    cpu.Poke(EArea::DataBlock, 1, 0, Hex("01 02 03 04"));
    cpu.Poke(EArea::Timers, 0, 0, Hex("12 34 56 78"));
    cpu.Poke(EArea::Counters, 0, 5, Hex("00 09"));
    cpu.Poke(EArea::Inputs, 0, 0, Hex("81"));
}

// One request and the answers it must give, on a CPU in RUN with the preset
// memory and a connection set up with the PDU size (0: no setup yet).
struct SFrameCase
{
    const char* name;
    std::uint16_t uPdu;
    ByteVector request;
    std::vector<ByteVector> answers;
    // arrange runs after setup and before the request and may change the CPU or the faults; check
    // runs afterwards on the CPU. Either may be left empty.
    std::function<void(CSimCpu&, SFaultSet&)> arrange = {};
    std::function<void(CSimCpu&)> check = {};
};

// GoogleTest prints a parameter through PrintTo in failure messages, so a failing case shows its
// name instead of a dump of its bytes.
void PrintTo(const SFrameCase& c, std::ostream* os)
{
    *os << c.name;
}

const ByteVector kStop =
    Cat({Hex("32 01 00 00 02 00 00 10 00 00 29 00 00 00 00 00 09"), Text("P_PROGRAM")});
const ByteVector kStart =
    Cat({Hex("32 01 00 00 02 00 00 14 00 00 28 00 00 00 00 00 00 FD 00 00 09"), Text("P_PROGRAM")});
const ByteVector kMemoryReset =
    Hex("32 07 00 00 02 00 00 0C 00 1C 00 01 12 08 12 41 0C 00 00 00 00 00 FF 09 00 18 00 14 00 00"
        " 00 00 00 00 00 01 00 00 00 00 00 01 00 01 00 01 00 01 00 00");
// Appends a 16-bit block length, the block bytes, a one-byte name length and the name to a fixed
// parameter head, then prefixes a header with the parameter length and a data length of 0. For
// example, PiJob("_GARB", {}) has 8+2+0+1+5 = 16 parameter bytes.
ByteVector PiJob(const char* name, const ByteVector& block)
{
    ByteVector param = Hex("28 00 00 00 00 00 00 FD");
    PutU16(param, static_cast<std::uint16_t>(block.size()));
    param.insert(param.end(), block.begin(), block.end());
    param.push_back(static_cast<std::uint8_t>(std::string_view(name).size()));
    const ByteVector text = Text(name);
    param.insert(param.end(), text.begin(), text.end());
    ByteVector message = Hex("32 01 00 00 02 00");
    PutU16(message, static_cast<std::uint16_t>(param.size()));
    PutU16(message, 0);
    return Cat({message, param});
}
// Appends the list id and index to a fixed request prefix.
ByteVector SzlRequest(std::uint16_t id, std::uint16_t index)
{
    ByteVector message = Hex("32 07 00 00 02 00 00 08 00 08 00 01 12 04 11 44 01 00 FF 09 00 04");
    PutU16(message, id);
    PutU16(message, index);
    return message;
}
// Continuation requests start with this head and then carry the reference byte copied from byte 17
// of the first answer.
const ByteVector kSzlFollowUpHead = Hex("32 07 00 00 03 00 00 0C 00 04 00 01 12 08 12 44 01");

// Each case builds a fresh CPU and responder, so no case depends on state left behind by another.
const SFrameCase kCases[] = {
    {"SetupGrantsTheRequestedSize",
     0,
     Hex("32 01 00 00 00 00 00 08 00 00 F0 00 00 01 00 01 01 E0"),
     {Hex("32 03 00 00 00 00 00 08 00 00 00 00 F0 00 00 01 00 01 01 E0")}},
    {"SetupGrantsAtMostTheCpuMaximum",
     0,
     Hex("32 01 00 00 00 00 00 08 00 00 F0 00 00 10 00 10 07 80"),
     {Hex("32 03 00 00 00 00 00 08 00 00 00 00 F0 00 00 08 00 08 03 C0")}},
    {"SetupAnswerWithInjectedPduSizeZero",
     0,
     Hex("32 01 00 00 00 00 00 08 00 00 F0 00 00 01 00 01 03 C0"),
     {Hex("32 03 00 00 00 00 00 08 00 00 00 00 F0 00 00 01 00 01 00 00")},
     [](CSimCpu&, SFaultSet& f) { f.pduSize = 0; }},
    {"RequestBeforeSetupIsRefused",
     0,
     Hex("32 01 00 00 00 05 00 0E 00 00 04 01 12 0A 10 02 00 04 00 00 83 00 00 00"),
     {Hex("32 02 00 00 00 05 00 00 00 00 85 00")}},
    {"ReadFlagBytes",
     240,
     Hex("32 01 00 00 00 05 00 0E 00 00 04 01 12 0A 10 02 00 04 00 00 83 00 00 00"),
     {Hex("32 03 00 00 00 05 00 02 00 08 00 00 04 01 FF 04 00 20 11 22 33 44")}},
    {"ReadMultipleItemsPadsOddItems",
     240,
     Hex("32 01 00 00 02 00 00 26 00 00 04 03 12 0A 10 02 00 03 00 01 84 00 00 00"
         " 12 0A 10 02 00 01 00 00 83 00 00 08 12 0A 10 1D 00 02 00 00 1D 00 00 00"),
     {Hex("32 03 00 00 02 00 00 02 00 16 00 00 04 03 FF 04 00 18 01 02 03 00 FF 04 00 08 22 00"
          " FF 09 00 04 12 34 56 78")}},
    {"ReadBitOfInputs",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 01 00 01 00 00 81 00 00 07"),
     {Hex("32 03 00 00 02 00 00 02 00 05 00 00 04 01 FF 03 00 01 01")}},
    {"ReadCounter",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 1C 00 01 00 00 1C 00 00 05"),
     {Hex("32 03 00 00 02 00 00 02 00 06 00 00 04 01 FF 09 00 02 00 09")}},
    {"ReadRefusesMissingDbAndRangeItemByItem",
     240,
     Hex("32 01 00 00 02 00 00 26 00 00 04 03 12 0A 10 02 00 01 00 09 84 00 00 00"
         " 12 0A 10 02 00 02 00 01 84 00 07 F8 12 0A 10 02 00 01 00 00 83 00 00 00"),
     {Hex("32 03 00 00 02 00 00 02 00 0D 00 00 04 03 0A 00 00 00 05 00 00 00 FF 04 00 08 11")}},
    {"ReadAnswerBeyondPduIsRefused",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 E7 00 02 84 00 00 00"),
     {Hex("32 02 00 00 02 00 00 00 00 00 85 00")}},
    {"ReadWithInjectedItemReturnCode",
     240,
     Hex("32 01 00 00 02 00 00 1A 00 00 04 02 12 0A 10 02 00 01 00 00 83 00 00 00"
         " 12 0A 10 02 00 01 00 00 83 00 00 08"),
     {Hex("32 03 00 00 02 00 00 02 00 09 00 00 04 02 0A 00 00 00 FF 04 00 08 22")},
     [](CSimCpu&, SFaultSet& f) { f.itemReturnCodes[0] = 0x0A; }},
    {"ReadOverTheItemCapIsRefused",
     240,
     Hex("32 01 00 00 02 00 00 1A 00 00 04 02 12 0A 10 02 00 01 00 00 83 00 00 00"
         " 12 0A 10 02 00 01 00 00 83 00 00 08"),
     {Hex("32 02 00 00 02 00 00 00 00 00 85 00")},
     [](CSimCpu&, SFaultSet& f) { f.itemCap = 1; }},
    {"InjectedErrorWordRefusesTheJob",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 04 00 00 83 00 00 00"),
     {Hex("32 02 00 00 02 00 00 00 00 00 81 04")},
     [](CSimCpu&, SFaultSet& f) { f.errorWord = 0x8104; }},
    {"InjectedErrorWordAsAcknowledgementWithData",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 04 00 00 83 00 00 00"),
     {Hex("32 03 00 00 02 00 00 01 00 00 85 00 04")},
     [](CSimCpu&, SFaultSet& f)
     {
         // With bErrorAsAckData set, the error word goes into an acknowledgement that still
         // carries data, not into the plain refusal the previous case expects.
         f.errorWord = 0x8500;
         f.bErrorAsAckData = true;
     }},
    {"WriteFlagBytes",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 06 05 01 12 0A 10 02 00 02 00 00 83 00 00 50 00 04 00 10 AB "
         "CD"),
     {Hex("32 03 00 00 02 00 00 02 00 01 00 00 05 01 FF")},
     nullptr,
     [](CSimCpu& cpu) { EXPECT_EQ(cpu.Peek(EArea::Flags, 0, 10, 2), Hex("AB CD")); }},
    {"WriteMultipleBytesBitAndCounter",
     240,
     Hex("32 01 00 00 02 00 00 26 00 12 05 03 12 0A 10 02 00 01 00 01 84 00 00 20"
         " 12 0A 10 01 00 01 00 00 83 00 00 A3 12 0A 10 1C 00 01 00 00 1C 00 00 01"
         " 00 04 00 08 55 00 00 03 00 01 01 00 00 09 00 02 00 42"),
     {Hex("32 03 00 00 02 00 00 02 00 03 00 00 05 03 FF FF FF")},
     nullptr,
     [](CSimCpu& cpu)
     {
         // Timers and counters are peeked in two-byte units: a length of 1 returns two bytes here
         // and in the timer case below.
         EXPECT_EQ(cpu.Peek(EArea::DataBlock, 1, 4, 1), Hex("55"));
         EXPECT_EQ(cpu.Peek(EArea::Flags, 0, 20, 1), Hex("08"));
         EXPECT_EQ(cpu.Peek(EArea::Counters, 0, 1, 1), Hex("00 42"));
     }},
    {"WriteTimerWithWrongLengthIsInconsistent",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 08 05 01 12 0A 10 1D 00 01 00 00 1D 00 00 03 00 09 00 04 01 "
         "02 03 04"),
     {Hex("32 03 00 00 02 00 00 02 00 01 00 00 05 01 07")},
     nullptr,
     [](CSimCpu& cpu) { EXPECT_EQ(cpu.Peek(EArea::Timers, 0, 3, 1), Hex("00 00")); }},
    {"RefusedWriteItemLeavesMemory",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 06 05 01 12 0A 10 02 00 02 00 00 83 00 00 00 00 04 00 10 AB "
         "CD"),
     {Hex("32 03 00 00 02 00 00 02 00 01 00 00 05 01 05")},
     [](CSimCpu&, SFaultSet& f) { f.itemReturnCodes[0] = 0x05; },
     [](CSimCpu& cpu) { EXPECT_EQ(cpu.Peek(EArea::Flags, 0, 0, 2), Hex("11 22")); }},
    {"WriteWithShortDataIsRefused",
     240,
     Hex("32 01 00 00 02 00 00 0E 00 05 05 01 12 0A 10 02 00 02 00 00 83 00 00 50 00 04 00 10 AB"),
     {Hex("32 02 00 00 02 00 00 00 00 00 85 00")}},
    {"StopTheCpu",
     240,
     kStop,
     {Hex("32 03 00 00 02 00 00 01 00 00 00 00 29")},
     nullptr,
     [](CSimCpu& cpu) { EXPECT_EQ(cpu.State(), ECpuState::Stop); }},
    {"StartTheCpu",
     240,
     kStart,
     {Hex("32 03 00 00 02 00 00 01 00 00 00 00 28")},
     [](CSimCpu& cpu, SFaultSet&) { cpu.Stop(); },
     [](CSimCpu& cpu) { EXPECT_EQ(cpu.State(), ECpuState::Run); }},
    {"StartWithTheSwitchAtStopIsRefused",
     240,
     kStart,
     {Hex("32 03 00 00 02 00 00 01 00 00 D0 81 28")},
     [](CSimCpu& cpu, SFaultSet&) { cpu.SetModeSwitch(EModeSwitch::Stop); }},
    {"MemoryResetInStop",
     240,
     kMemoryReset,
     {Hex("32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 81 0C 00 00 00 00 00 0A 00 00 00")},
     [](CSimCpu& cpu, SFaultSet&) { cpu.Stop(); },
     [](CSimCpu& cpu)
     {
         // The memory reset clears the flags that Preset filled and is counted once.
         EXPECT_EQ(cpu.Peek(EArea::Flags, 0, 0, 1), Hex("00"));
         EXPECT_EQ(cpu.Counters().uMemoryResets, 1u);
     }},
    {"MemoryResetInRunIsRefused",
     240,
     kMemoryReset,
     {Hex("32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 81 0C 00 00 00 D0 81 0A 00 00 00")}},
    {"CopyRamToRomInRunIsWrongMode",
     240,
     PiJob("_MODU", Hex("45 50")),
     {Hex("32 03 00 00 02 00 00 01 00 00 D0 81 28")}},
    {"CopyRamToRomInStop",
     240,
     PiJob("_MODU", Hex("45 50")),
     {Hex("32 03 00 00 02 00 00 01 00 00 00 00 28")},
     [](CSimCpu& cpu, SFaultSet&) { cpu.Stop(); },
     [](CSimCpu& cpu) { EXPECT_EQ(cpu.Counters().uCopiesRamToRom, 1u); }},
    {"Compress",
     240,
     PiJob("_GARB", {}),
     {Hex("32 03 00 00 02 00 00 01 00 00 00 00 28")},
     nullptr,
     [](CSimCpu& cpu) { EXPECT_EQ(cpu.Counters().uCompressions, 1u); }},
    {"DeleteBlock",
     240,
     PiJob("_DELE", Cat({Hex("01 00"), Text("0C00001B")})),
     {Hex("32 03 00 00 02 00 00 01 00 00 00 00 28")},
     nullptr,
     [](CSimCpu& cpu) {
         // After the delete the block no longer exists on the CPU.
         EXPECT_FALSE(cpu.HasBlock({kLetterFC, 1}));
     }},
    {"DeleteMissingBlockIsRefused",
     240,
     PiJob("_DELE", Cat({Hex("01 00"), Text("0C00077B")})),
     {Hex("32 03 00 00 02 00 00 01 00 00 D2 09 28")}},
    {"UnknownPiServiceIsNotImplemented",
     240,
     PiJob("_XYZW", {}),
     {Hex("32 03 00 00 02 00 00 01 00 00 81 04 28")}},
    {"SzlMakerIdentification",
     240,
     SzlRequest(0x0111, 0x0081),
     {Cat({Hex("32 07 00 00 02 00 00 0C 00 28 00 01 12 08 12 84 01 00 00 00 00 00 FF 09 00 24"
               " 01 11 00 81 00 1C 00 01 00 81"),
           Text("RUVI 315-2AG10-0AB0 "), Hex("00 C0 56 02 06 09")})}},
    {"SzlModeSwitch",
     240,
     SzlRequest(0x0132, 0x0004),
     {Cat({Hex("32 07 00 00 02 00 00 0C 00 34 00 01 12 08 12 84 01 00 00 00 00 00 FF 09 00 30"
               " 01 32 00 04 00 28 00 01 00 04 00 01 00 01 00 01 00 03"),
           ByteVector(30, 0)})},
     [](CSimCpu& cpu, SFaultSet&) { cpu.SetModeSwitch(EModeSwitch::Stop); }},
    {"SzlUnknownListIsRefused",
     240,
     SzlRequest(0x0F77, 0),
     {Hex("32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 84 01 00 00 00 D4 01 0A 00 00 00")}},
    {"SzlFollowUpWithoutPendingAnswerIsRefused",
     240,
     Cat({kSzlFollowUpHead, Hex("05 00 00 00 00 01 00 00 00")}),
     {Hex("32 07 00 00 03 00 00 0C 00 04 00 01 12 08 12 84 01 00 00 00 84 04 0A 00 00 00")}},
    {"ReadClock",
     240,
     Hex("32 07 00 00 02 00 00 08 00 04 00 01 12 04 11 47 01 00 0A 00 00 00"),
     {Hex("32 07 00 00 02 00 00 0C 00 0E 00 01 12 08 12 87 01 00 00 00 00 00 FF 09 00 0A"
          " 00 20 24 12 31 23 59 58 12 33")}},
    {"SetClockWithBadBcdIsRefused",
     240,
     Hex("32 07 00 00 02 00 00 08 00 0E 00 01 12 04 11 47 02 00 FF 09 00 0A 00 20 24 1A 31 23 59 "
         "58 12 33"),
     {Hex("32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 87 02 00 00 00 84 04 0A 00 00 00")}},
    {"BlockOverview",
     240,
     Hex("32 07 00 00 02 00 00 08 00 04 00 01 12 04 11 43 01 00 0A 00 00 00"),
     {Hex("32 07 00 00 02 00 00 0C 00 20 00 01 12 08 12 83 01 00 00 00 00 00 FF 09 00 1C"
          " 30 38 00 02 30 45 00 01 30 43 00 01 30 41 00 02 30 42 00 02 30 44 00 03 30 46 00 01")}},
    {"BlockListOfDbs",
     240,
     Hex("32 07 00 00 02 00 00 08 00 06 00 01 12 04 11 43 02 00 FF 09 00 02 30 41"),
     {Hex("32 07 00 00 02 00 00 0C 00 0C 00 01 12 08 12 83 02 00 00 00 00 00 FF 09 00 08"
          " 00 01 22 05 00 02 22 05")}},
    {"BlockListOfATypeWithoutBlocks",
     240,
     Hex("32 07 00 00 02 00 00 08 00 06 00 01 12 04 11 43 02 00 FF 09 00 02 30 45"),
     {Hex("32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 83 02 00 00 00 00 00 FF 09 00 00")},
     [](CSimCpu& cpu, SFaultSet&) {
         // With FB1 deleted, the type asked for has no blocks, and the list answer carries no
         // entries.
         cpu.DeleteBlock({kLetterFB, 1});
     }},
    {"UnknownFunctionIsNotImplemented",
     240,
     Hex("32 01 00 00 02 00 00 01 00 00 99"),
     {Hex("32 02 00 00 02 00 00 00 00 00 81 04")}},
    {"LengthsThatDoNotAddUpAreRefused",
     240,
     Hex("32 01 00 00 02 00 00 09 00 00 04 01"),
     {Hex("32 02 00 00 02 00 00 00 00 00 85 00")}},
    {"RequestLongerThanThePduIsRefused",
     64,
     Cat({Hex("32 01 00 00 02 00 00 0E 00 2E 05 01 12 0A 10 02 00 2A 00 00 83 00 00 00 00 04 01 "
              "50"),
          ByteVector(42, 0)}),
     {Hex("32 02 00 00 02 00 00 00 00 00 85 00")}},
};

// A fake clock is installed for each case, so the clock read has a fixed expected answer; it is
// removed again in TearDown so later tests do not use it.
class S7ResponderFrames : public testing::TestWithParam<SFrameCase>
{
protected:
    void SetUp() override { platform::SetClock(&m_Clock); }
    void TearDown() override { platform::SetClock(nullptr); }
    // 2024-12-31 23:59:58.123 UTC, a Tuesday.
    platform::CFakeClock m_Clock{1735689598123};
};

// Sets up the connection only when uPdu is nonzero, so the cases with 0 exercise requests sent
// before any setup.
TEST_P(S7ResponderFrames, AnswersAsACpu)
{
    const SFrameCase& c = GetParam();
    CSimCpu cpu(TestConfig());
    Preset(cpu);
    CS7Responder responder(cpu);
    if (c.uPdu)
    {
        ASSERT_EQ(responder.Handle(simtest::SetupRequest(c.uPdu)).messages.size(), 1u);
    }
    SFaultSet faults;
    if (c.arrange)
        c.arrange(cpu, faults);
    const SS7Answer answer = responder.Handle(c.request, faults);
    // The number of messages is checked before they are compared one by one, so extra lead
    // messages or a missing answer fail here.
    ASSERT_EQ(answer.messages.size(), c.answers.size());
    for (std::size_t i = 0; i < c.answers.size(); ++i)
        EXPECT_EQ(ToHex(answer.messages[i]), ToHex(c.answers[i]));
    if (c.check)
        c.check(cpu);
}

// Test names come from the case names, which therefore must be valid GoogleTest identifiers and
// unique within the table.
INSTANTIATE_TEST_SUITE_P(Table, S7ResponderFrames, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// uReadItemsPerJob = 2 limits the answer to the first two of the three items, and
// uRefusedItemLength = 4 makes each refused item carry a length of 4 instead of 0.
TEST(S7ResponderPeerModes, AnswersFewerItemsAndRefusedItemsWithALength)
{
    SCpuConfig config = TestConfig();
    config.uReadItemsPerJob = 2;
    config.uRefusedItemLength = 4;
    CSimCpu cpu(config);
    Preset(cpu);
    CS7Responder responder(cpu);
    responder.Handle(simtest::SetupRequest(240));
    // A missing DB, a range beyond DB2 and MB0: only the first two are answered.
    const SS7Answer answer = responder.Handle(
        Hex("32 01 00 00 02 00 00 26 00 00 04 03 12 0A 10 02 00 01 00 09 84 00 00 00"
            " 12 0A 10 02 00 02 00 01 84 00 07 F8 12 0A 10 02 00 01 00 00 83 00 00 00"));
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(ToHex(answer.messages[0]),
              ToHex(Hex("32 03 00 00 02 00 00 02 00 08 00 00 04 02 0A 00 00 04 05 00 00 04")));
}

class S7ResponderFlows : public testing::Test
{
protected:
    // Every flow test starts on a connection already set up with a PDU size of 240.
    S7ResponderFlows() : m_Cpu(TestConfig()), m_Responder(m_Cpu)
    {
        m_Responder.Handle(simtest::SetupRequest(240));
    }
    // Expects exactly one message and returns an empty vector when none came, so callers check
    // sizes before indexing.
    ByteVector One(const ByteVector& request)
    {
        SS7Answer answer = m_Responder.Handle(request);
        EXPECT_EQ(answer.messages.size(), 1u);
        return answer.messages.empty() ? ByteVector{} : answer.messages[0];
    }
    // m_Cpu is declared before m_Responder so it is built first; the responder takes the CPU in
    // its constructor and would otherwise get an unbuilt object.
    CSimCpu m_Cpu;
    CS7Responder m_Responder;
};

TEST_F(S7ResponderFlows, SzlLongerThanOneAnswerComesInContinuations)
{
    // Ten records of 28 bytes each, record i filled with the byte i, so any lost or reordered
    // record changes the joined bytes.
    SSzl list{28, {}};
    for (std::uint8_t i = 0; i < 10; ++i)
        list.records.insert(list.records.end(), 28, i);
    m_Cpu.OverrideSzl(0x0011, 0, list);

    // 214 bytes fit an answer at PDU 240: the header and 7 records, then 3 records.
    const ByteVector first = One(SzlRequest(0x0011, 0));
    ASSERT_GE(first.size(), 26u);
    // 240 - 26 = 214 bytes are left for data; 8 + 7*28 = 204 fits, while 8 + 8*28 = 232 does not,
    // so seven records go out first.
    EXPECT_EQ(GetU16(first, 24), 8 + 7 * 28);
    EXPECT_EQ(first.size() - 26, 8u + 7 * 28);
    EXPECT_EQ(first[19], 0x01); // more follows
    EXPECT_NE(first[17], 0x00);
    EXPECT_EQ(ToHex(ByteSpan(first).subspan(26, 8)), "00 11 00 00 00 1C 00 0A");

    const ByteVector next =
        One(Cat({kSzlFollowUpHead, ByteVector{first[17]}, Hex("00 00 00 00 11 00 00 00")}));
    ASSERT_GE(next.size(), 26u);
    // The continuation holds the remaining 3 records, 84 bytes, without the 8-byte list head, and
    // byte 19 set to 0 ends the sequence.
    EXPECT_EQ(GetU16(next, 24), 3 * 28);
    EXPECT_EQ(next[19], 0x00);
    // Records start at offset 34 in the first answer, after the 8-byte head, and at offset 26 in
    // the continuation.
    ByteVector all(first.begin() + 34, first.end());
    all.insert(all.end(), next.begin() + 26, next.end());
    EXPECT_EQ(all, list.records);
}

TEST_F(S7ResponderFlows, AChunkCapSplitsAShortListIntoContinuations)
{
    // The module identification of a maker CPU: 5 records of 28 bytes, 148 bytes in all.
    SFaultSet faults;
    // A 64-byte cap fits the 8-byte head plus two 28-byte records; the remaining three records
    // follow in two continuations of two and one record.
    faults.uUserDataChunk = 64;
    const SS7Answer first = m_Responder.Handle(SzlRequest(0x0011, 0), faults);
    ASSERT_EQ(first.messages.size(), 1u);
    const ByteVector& head = first.messages[0];
    EXPECT_EQ(ToHex(ByteSpan(head).subspan(26, 8)), "00 11 00 00 00 1C 00 05");
    EXPECT_EQ(GetU16(head, 24), 8 + 2 * 28);
    std::size_t collected = head.size() - 26;
    for (int i = 0; i < 2; ++i)
    {
        const SS7Answer next = m_Responder.Handle(
            Cat({kSzlFollowUpHead, ByteVector{head[17]}, Hex("00 00 00 00 11 00 00 00")}), faults);
        ASSERT_EQ(next.messages.size(), 1u);
        EXPECT_EQ(next.messages[0][19], i == 0 ? 0x01 : 0x00);
        collected += next.messages[0].size() - 26;
    }
    // 64 + 56 + 28 = 148, the whole list of 8 + 5*28 bytes.
    EXPECT_EQ(collected, 148u);
}

TEST_F(S7ResponderFlows, LeadMessagesGoOutBeforeTheAnswer)
{
    SFaultSet faults;
    faults.leadMessages = {Hex("32 03 00 00 02 00 00 01 00 00 00 00")};
    // Lead messages from the fault set go out ahead of the real answer, in the same answer and in
    // their given order.
    const SS7Answer answer = m_Responder.Handle(kStart, faults);
    ASSERT_EQ(answer.messages.size(), 2u);
    EXPECT_EQ(ToHex(answer.messages[0]), "32 03 00 00 02 00 00 01 00 00 00 00");
    EXPECT_EQ(ToHex(answer.messages[1]), "32 03 00 00 02 00 00 01 00 00 00 00 28");
}

TEST_F(S7ResponderFlows, BlockListLongerThanOneAnswerComesInContinuations)
{
    // Sixty more DBs, 10 to 69, together with DB1 and DB2 make 62 list entries of 4 bytes each.
    for (std::uint16_t number = 10; number < 70; ++number)
        m_Cpu.CreateDataBlock(number, 4);
    const ByteVector first =
        One(Hex("32 07 00 00 02 00 00 08 00 06 00 01 12 04 11 43 02 00 FF 09 00 02 30 41"));
    EXPECT_EQ(first[19], 0x01);
    EXPECT_EQ(GetU16(first, 24), 53 * 4); // (240 - 26) / 4 entries
    const ByteVector next = One(Hex("32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 43 02 00 00 00"
                                    " 00 00 0A 00 00 00"));
    EXPECT_EQ(next[19], 0x00);
    // 62 - 53 = 9 entries remain, and the last of them, at index 8, is DB69.
    EXPECT_EQ(GetU16(next, 24), 9 * 4); // 62 DBs in all
    EXPECT_EQ(GetU16(next, 26 + 8 * 4), 69);
}

// Each item is 12 bytes and asks for bytesEach bytes at an address of i*64, so the parameter
// length is 12*items + 2 and 78 items give a message of 10 + 938 = 948 bytes.
ByteVector ReadRequest(std::size_t items, std::uint16_t bytesEach)
{
    ByteVector message = Hex("32 01 00 00 02 00");
    PutU16(message, static_cast<std::uint16_t>(12 * items + 2));
    PutU16(message, 0);
    message.insert(message.end(), {kFuncReadVar, static_cast<std::uint8_t>(items)});
    for (std::size_t i = 0; i < items; ++i)
    {
        const ByteVector item = Hex("12 0A 10 02");
        message.insert(message.end(), item.begin(), item.end());
        PutU16(message, bytesEach);
        message.insert(message.end(), {0x00, 0x02, 0x84, 0x00});
        PutU16(message, static_cast<std::uint16_t>(i * 8 * 8));
    }
    return message;
}

TEST_F(S7ResponderFlows, TheItemCountIsLimitedByThePduOnly)
{
    CS7Responder large(m_Cpu);
    // A second responder on the same CPU is set up with a PDU size of 960, so the 948-byte request
    // fits, which it would not at 240.
    large.Handle(simtest::SetupRequest(960));
    // The tag server's largest read: 78 items in a request of 948 bytes.
    SS7Answer answer = large.Handle(ReadRequest(78, 8));
    ASSERT_EQ(answer.messages.size(), 1u);
    // Each answered item takes a 4-byte head plus 8 data bytes, so 14 + 78*12 = 950 stays within
    // 960.
    EXPECT_EQ(answer.messages[0].size(), 14u + 78 * 12);
    EXPECT_EQ(answer.messages[0][13], 78);

    // At PDU 240 an answer of exactly 240 bytes is given, one byte more is refused.
    EXPECT_EQ(One(ReadRequest(1, 222)).size(), 240u);
    EXPECT_EQ(ToHex(One(ReadRequest(1, 223))), "32 02 00 00 02 00 00 00 00 00 85 00");
    // Eighteen items of 8 bytes answer in 14 + 216 = 230 bytes, which fits at PDU 240, so the item
    // count itself is not capped.
    EXPECT_EQ(One(ReadRequest(18, 8)).size(), 14u + 18 * 12);
}

TEST_F(S7ResponderFlows, UploadInPartsThatFitThePdu)
{
    // The last byte of the 500-byte DB is marked so the end of the uploaded record can be checked.
    m_Cpu.CreateDataBlock(7, 500);
    m_Cpu.Poke(EArea::DataBlock, 7, 499, Hex("5A"));
    const ByteVector start = One(
        Cat({Hex("32 01 00 00 00 01 00 12 00 00 1D 00 00 00 00 00 00 00 09"), Text("_0A00007A")}));
    ASSERT_EQ(start.size(), 28u);
    EXPECT_EQ(ToHex(ByteSpan(start).subspan(0, 12)), "32 03 00 00 00 01 00 10 00 00 00 00");
    EXPECT_EQ(ByteVector(start.begin() + 21, start.end()), Text("0000536"));
    // The two bytes at offset 18 of the start answer are the upload id that every part request and
    // the end request must carry.
    const ByteVector id(start.begin() + 18, start.begin() + 20);

    ByteVector record;
    // Each part holds at most 240 - 18 = 222 bytes, so the 536-byte record needs at least three
    // parts; the loop allows five and stops when byte 13 reports that no more follows.
    for (int part = 0; part < 5; ++part)
    {
        const ByteVector answer =
            One(Cat({Hex("32 01 00 00 00 02 00 08 00 00 1E 00 00 00 00 00"), id}));
        ASSERT_GE(answer.size(), 18u);
        const std::size_t length = GetU16(answer, 14);
        EXPECT_EQ(answer[17], 0xFB);
        EXPECT_LE(answer.size(), 240u);
        record.insert(record.end(), answer.begin() + 18, answer.end());
        EXPECT_EQ(answer.size() - 18, length);
        if (answer[13] == 0x00)
            break;
    }
    ASSERT_EQ(record.size(), 536u);
    EXPECT_EQ(GetU32(record, 8), 536u);
    EXPECT_EQ(record.back(), 0x5A);
    // Ending the upload with the same id is acknowledged.
    EXPECT_EQ(ToHex(One(Cat({Hex("32 01 00 00 00 03 00 08 00 00 1F 00 00 00 00 00"), id}))),
              "32 03 00 00 00 03 00 01 00 00 00 00 1F");
}

TEST_F(S7ResponderFlows, UploadOfMissingBlockIsRefused)
{
    EXPECT_EQ(ToHex(One(Cat({Hex("32 01 00 00 00 01 00 12 00 00 1D 00 00 00 00 00 00 00 09"),
                             Text("_0800099A")}))),
              "32 03 00 00 00 01 00 01 00 00 D2 09 1D");
}

// The digits field gives both sizes as six decimal digits each; 500 and 464 give 000500000464.
ByteVector DownloadRequest(const char* name, std::size_t length, std::size_t code)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06zu%06zu", length, code);
    return Cat({Hex("32 01 00 00 00 01 00 20 00 00 1A 00 01 00 00 00 00 00 09"), Text(name),
                Hex("0D 31"), Text(digits)});
}

// Builds a data part the way the test sends it: the CPU's reference, a parameter length of part
// size + 4, a more flag, then the part length and the bytes.
ByteVector DownloadPart(std::uint16_t cpuRef, ByteSpan part, bool more)
{
    ByteVector message = Hex("32 03 00 00");
    PutU16(message, cpuRef);
    PutU16(message, 2);
    PutU16(message, static_cast<std::uint16_t>(part.size() + 4));
    message.insert(message.end(), {0x00, 0x00, 0x1B, static_cast<std::uint8_t>(more ? 1 : 0)});
    PutU16(message, static_cast<std::uint16_t>(part.size()));
    message.insert(message.end(), {0x00, 0xFB});
    message.insert(message.end(), part.begin(), part.end());
    return message;
}

TEST_F(S7ResponderFlows, DownloadAndInsertADataBlock)
{
    const ByteVector record = BuildBlockRecord({kLetterDB, 9}, ByteVector(464, 0x77)); // 500 bytes
    SS7Answer answer = m_Responder.Handle(DownloadRequest("_0A00009P", 500, 464));
    ASSERT_EQ(answer.messages.size(), 2u);
    // The download request is acknowledged first, and then the responder itself sends a job asking
    // for the block's data, naming it the same way.
    EXPECT_EQ(ToHex(answer.messages[0]), "32 03 00 00 00 01 00 01 00 00 00 00 1A");
    const ByteVector& job = answer.messages[1];
    ASSERT_EQ(job.size(), 28u);
    EXPECT_EQ(ToHex(ByteSpan(job).subspan(6, 5)), "00 12 00 00 1B");
    EXPECT_EQ(ByteVector(job.begin() + 19, job.end()), Text("_0A00009P"));

    // Parts of PDU - 18 bytes: 222, 222, 56.
    std::uint16_t cpuRef = GetU16(job, 4);
    for (std::size_t offset = 0; offset < record.size();)
    {
        const std::size_t part = std::min<std::size_t>(222, record.size() - offset);
        const bool more = offset + part < record.size();
        answer =
            m_Responder.Handle(DownloadPart(cpuRef, ByteSpan(record).subspan(offset, part), more));
        offset += part;
        ASSERT_EQ(answer.messages.size(), 1u);
        const ByteVector& next = answer.messages[0];
        EXPECT_EQ(next[10], more ? 0x1B : 0x1C);
        if (!more)
        {
            EXPECT_EQ(ToHex(ByteSpan(next).subspan(10, 4)), "1C 00 00 00");
        }
        cpuRef = GetU16(next, 4);
    }
    // A further message of this form after the final part is not answered at all.
    EXPECT_TRUE(m_Responder.Handle(Hex("32 03 00 00 01 04 00 01 00 00 00 00 1C")).messages.empty());
    // A downloaded block stays passive and cannot be used until an insert job makes it a block of
    // the CPU.
    EXPECT_FALSE(m_Cpu.HasBlock({kLetterDB, 9})); // passive until inserted

    EXPECT_EQ(ToHex(One(PiJob("_INSE", Cat({Hex("01 00"), Text("0A00009P")})))),
              "32 03 00 00 02 00 00 01 00 00 00 00 28");
    EXPECT_EQ(m_Cpu.Peek(EArea::DataBlock, 9, 0, 464), ByteVector(464, 0x77));
}

TEST_F(S7ResponderFlows, DownloadOfABrokenRecordEndsWithTheRefusal)
{
    ByteVector record = BuildBlockRecord({kLetterFC, 3}, ByteVector(20, 0x11));
    // Corrupting the first byte makes the record invalid, and the responder reports this in its
    // answer to the final part, not as a refusal of the request.
    record[0] = 0x71;
    SS7Answer answer = m_Responder.Handle(DownloadRequest("_0C00003P", record.size(), 20));
    ASSERT_EQ(answer.messages.size(), 2u);
    answer = m_Responder.Handle(DownloadPart(GetU16(answer.messages[1], 4), record, false));
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(ToHex(ByteSpan(answer.messages[0]).subspan(10, 4)), "1C 00 D2 0E");
}

TEST_F(S7ResponderFlows, ClockSetIsReadBack)
{
    platform::CFakeClock clock(1'700'000'000'000);
    platform::SetClock(&clock);
    const ByteVector set = Hex("32 07 00 00 02 00 00 08 00 0E 00 01 12 04 11 47 02 00 FF 09 00 0A"
                               " 00 20 24 12 31 23 59 58 12 33");
    EXPECT_EQ(ToHex(One(set)),
              "32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 87 02 00 00 00 00 00 0A 00 00 00");
    // The set time keeps running with the fake clock: one second later the seconds count up by
    // one, and one more second rolls the date over into the next year.
    clock.Advance(1000);
    EXPECT_EQ(m_Cpu.ReadClock(), (std::array<std::uint8_t, 10>{0x00, 0x20, 0x24, 0x12, 0x31, 0x23,
                                                               0x59, 0x59, 0x12, 0x33}));
    clock.Advance(1000); // into the new year, a Wednesday
    EXPECT_EQ(m_Cpu.ReadClock(), (std::array<std::uint8_t, 10>{0x00, 0x20, 0x25, 0x01, 0x01, 0x00,
                                                               0x00, 0x00, 0x12, 0x34}));
    platform::SetClock(nullptr);
}

TEST_F(S7ResponderFlows, NoS7MessageClosesTheConnection)
{
    // Both a message with an unknown first byte and one too short to hold a header close the
    // connection instead of getting an answer.
    EXPECT_TRUE(m_Responder.Handle(Hex("33 01 00 00 00 00 00 00 00 00")).bClose);
    EXPECT_TRUE(m_Responder.Handle(Hex("32 01 00")).bClose);
}
} // namespace
