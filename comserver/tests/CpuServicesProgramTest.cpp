// The CPU services end to end: the client library against tovcomsrv -debug
// and the simulated PLC over ISO-on-TCP and over MPI. The cases that check
// the server's answer time limit shorten it through the environment, so that
// they end quickly; the others keep its length, which a loaded machine needs.

#include "comclient/TovcomClt.h"
#include "common/PlcIdentity.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "comserver/tests/PlcLineTest.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace
{
constexpr const char* kTimeouts = "DirectExchangeRetry=10";
constexpr const char* kShortAnswerTimeouts = "S7DirectAnswer=400,DirectExchangeRetry=10";
constexpr const char* kLogTrace = "LogTrace=1\r\n";
constexpr const char* kCopyRamToRom = "\r\n[Timeout]\r\nCopyRamToRom=2000\r\n";
constexpr std::uint32_t kSlowBackupMs = 900; // beyond the direct limit, within CopyRamToRom

// The PI job "copy RAM to ROM" as the CPU operator tool sends it.
const Bytes kCopyRamToRomJob = {0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD,
                                0x00, 0x00, 0x05, '_',  'M',  'O',  'D',  'U'};

sim::SCpuConfig ForeignCpu()
{
    sim::SCpuConfig config;
    config.identity = sim::SCpuIdentity::Foreign();
    return config;
}

// tovcomsrv -debug, a session with an adapter and a connected line to the
// simulated CPU, and beside it a CPU of another maker.
class CpuServicesTest : public tovcom::test::CPlcLineTest
{
protected:
    CpuServicesTest()
    {
        m_Cpus = {sim::SCpuConfig{}, ForeignCpu()};
        m_strTimeouts = kTimeouts;
    }

    // The ISO-on-TCP PLCs of a test use the loopback addresses N and N + 1;
    // the MPI PLCs are stations 2 and 3 behind the adapter on COM3.
    void StartAll(int address, const std::string& general = "")
    {
        CPlcLineTest::StartAll("127.0.0." + std::to_string(address), general);
    }
    // A line to our CPU and one to the other maker's, each with the type check.
    TovResult ConnectOurs_D(std::int32_t& hLine) { return ConnectLine("Ours", 0, hLine, true); }
    TovResult ConnectForeign_D(std::int32_t& hLine)
    {
        return ConnectLine("Foreign", 1, hLine, true);
    }
    sim::CSimFaults& ForeignFaults() { return Faults(1); }

    std::uint16_t Word(std::int16_t value) { return static_cast<std::uint16_t>(value); }
    TovResult Stop()
    {
        std::int16_t error = -1;
        return TovCpuStop(&m_Context, m_hClient, m_hAdapter, m_hLine, &error);
    }
    TovResult Backup(Bytes& answer, std::int16_t& error)
    {
        answer.assign(64, 0);
        std::uint16_t length = static_cast<std::uint16_t>(answer.size());
        const TovResult result = TovDoBackup(
            &m_Context, m_hClient, m_hAdapter, m_hLine, kCopyRamToRomJob.data(),
            static_cast<std::uint16_t>(kCopyRamToRomJob.size()), answer.data(), &length, &error);
        answer.resize(length);
        return result;
    }
};
} // namespace

TEST_P(CpuServicesTest, StopPassesTheErrorWordAndStartTakesTheAnswerAfterJunk)
{
    StartAll(201, kLogTrace);
    if (IsSkipped())
        return;
    Faults().Add(sim::SFault::ErrorWord(0x8500, true).On(sim::ES7Service::Stop).Times(1));
    std::int16_t error = 0;
    EXPECT_EQ(TovCpuStop(&m_Context, m_hClient, m_hAdapter, m_hLine, &error),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(Word(error), 0x8500);
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Run);

    error = -1;
    EXPECT_EQ(TovCpuStop(&m_Context, m_hClient, m_hAdapter, m_hLine, &error), 0u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Stop);

    // A 12-byte message of another request ahead of the answer is logged and dropped.
    Faults().Add(sim::SFault::LeadMessage(
                     {0x32, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00})
                     .On(sim::ES7Service::Start)
                     .Times(1));
    EXPECT_EQ(TovCpuStart(&m_Context, m_hClient, m_hAdapter, m_hLine, &error), 0u);
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Run);
    EXPECT_TRUE(m_Server.WaitForLog("drop answer of another request")) << m_Server.Log();
    EXPECT_TRUE(m_Server.WaitForLog("32 03 00 00 02 00 00 01 00 00 00 00")) << m_Server.Log();

    // The key switch at STOP: the CPU refuses the start.
    Cpu().SetModeSwitch(sim::EModeSwitch::Stop);
    EXPECT_EQ(TovCpuStart(&m_Context, m_hClient, m_hAdapter, m_hLine, &error),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(Word(error), 0xD081);
}

TEST_P(CpuServicesTest, MemoryResetOnlyInStop)
{
    StartAll(203);
    if (IsSkipped())
        return;
    ASSERT_TRUE(Cpu().Poke(sim::EArea::Flags, 0, 0, Bytes{0x55}));
    std::int16_t error = 0;
    EXPECT_EQ(TovCpuMRes(&m_Context, m_hClient, m_hAdapter, m_hLine, &error),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(Word(error), 0xD081);
    ASSERT_EQ(Stop(), 0u);
    EXPECT_EQ(TovCpuMRes(&m_Context, m_hClient, m_hAdapter, m_hLine, &error), 0u);
    EXPECT_EQ(Cpu().Peek(sim::EArea::Flags, 0, 0, 1), Bytes{0x00});
    EXPECT_EQ(Cpu().Counters().uMemoryResets, 1u);
}

TEST_P(CpuServicesTest, SzlInPartsWithHeaderInHostOrder)
{
    StartAll(205);
    if (IsSkipped())
        return;
    sim::SSzl expected;
    ASSERT_EQ(Cpu().ReadSzl(0x0011, 0, expected), sim::kErrNone);
    ASSERT_EQ(expected.RecordCount(), 5);

    // 64 bytes per answer: the request and two continuations use the rule up.
    Faults().Add(sim::SFault::UserDataChunk(64).On(sim::ES7Service::ReadSzl).Times(3));
    Bytes buffer(1024, 0xEE);
    std::int32_t length = 0;
    std::int16_t error = -1;
    ASSERT_EQ(TovSZLRead(&m_Context, m_hClient, m_hAdapter, m_hLine, 0x0011, 0,
                         static_cast<std::int32_t>(buffer.size()), &length, buffer.data(), &error),
              0u)
        << m_Server.Log();
    EXPECT_EQ(Faults().Count(), 0u);
    ASSERT_EQ(length, 148);
    std::uint16_t header[4];
    std::memcpy(header, buffer.data(), sizeof header);
    EXPECT_EQ(header[0], 0x0011);
    EXPECT_EQ(header[1], 0x0000);
    EXPECT_EQ(header[2], 28);
    EXPECT_EQ(header[3], 5);
    EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.begin() + 148), expected.records);

    // Too small a buffer: the length, nothing copied.
    Bytes small(100, 0xEE);
    EXPECT_EQ(TovSZLRead(&m_Context, m_hClient, m_hAdapter, m_hLine, 0x0011, 0,
                         static_cast<std::int32_t>(small.size()), &length, small.data(), &error),
              tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
    EXPECT_EQ(length, 148);
    EXPECT_EQ(small, Bytes(100, 0xEE));
}

TEST_P(CpuServicesTest, SzlWhoseLengthDoesNotFitIsRefused)
{
    StartAll(207, kLogTrace);
    if (IsSkipped())
        return;
    // The module identification: 36 bytes announced, made 20.
    Faults().Add(sim::SFault::CorruptByte(25, 20).On(sim::ES7Service::ReadSzl).Times(1));
    Bytes buffer(1024);
    std::int32_t length = -1;
    std::int16_t error = -1;
    EXPECT_EQ(TovSZLRead(&m_Context, m_hClient, m_hAdapter, m_hLine, 0x0111, 7,
                         static_cast<std::int32_t>(buffer.size()), &length, buffer.data(), &error),
              tov::TOV_E_NO_PLAUSIBLE_LEN);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(m_Server.WaitForLog("usSZLLen is not plausible. usSZLLen = 20dec"));

    // A list the CPU does not have is refused by its short answer.
    EXPECT_EQ(TovSZLRead(&m_Context, m_hClient, m_hAdapter, m_hLine, 0x0777, 0,
                         static_cast<std::int32_t>(buffer.size()), &length, buffer.data(), &error),
              tov::TOV_A_CANNOT_READ_DATA);
}

TEST_P(CpuServicesTest, ClockRoundTrip)
{
    StartAll(209);
    if (IsSkipped())
        return;
    // The simulator's clock stands still while the test looks at it.
    platform::CFakeClock clock;
    platform::SetClock(&clock);
    // 2024-12-31 23:59:58.123, a Tuesday (3), in the library's form.
    const std::uint8_t record[10] = {0x00, 0x20, 0x24, 0x12, 0x31, 0x23, 0x59, 0x58, 0x33, 0x12};
    std::int16_t error = -1;
    EXPECT_EQ(TovDateTimeSet(&m_Context, m_hClient, m_hAdapter, m_hLine, record, &error), 0u);
    std::uint8_t read[10] = {};
    EXPECT_EQ(TovDateTimeGet(&m_Context, m_hClient, m_hAdapter, m_hLine, read, &error), 0u);
    EXPECT_EQ(std::memcmp(read, record, sizeof read), 0);

    std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0, dow = 0;
    std::uint16_t uError = 1;
    EXPECT_EQ(TovDateTimeGetEx(&m_Context, m_hClient, m_hAdapter, m_hLine, &year, &month, &day,
                               &hour, &minute, &second, &ms, &dow, &uError),
              0u);
    platform::SetClock(nullptr);
    EXPECT_EQ((std::vector<std::uint32_t>{year, month, day, hour, minute, second, ms, dow}),
              (std::vector<std::uint32_t>{0x24, 0x12, 0x31, 0x23, 0x59, 0x58, 0x123, 3}));
    EXPECT_EQ(uError, 0);

    // A record the CPU refuses (month 13), and a clock record of other than 10 bytes.
    std::uint8_t bad[10];
    std::memcpy(bad, record, sizeof bad);
    bad[3] = 0x13;
    EXPECT_EQ(TovDateTimeSet(&m_Context, m_hClient, m_hAdapter, m_hLine, bad, &error),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(TovRPC_DateTimeSet(&m_Context, m_hClient, m_hAdapter, m_hLine, 8, record, &error),
              tov::TOV_E_INVALID_PARAMETER_5);
}

TEST_P(CpuServicesTest, BackupWaitsTheCopyRamToRomLimit)
{
    m_strTimeouts = kShortAnswerTimeouts;
    StartAll(211, kCopyRamToRom);
    if (IsSkipped())
        return;
    ASSERT_EQ(Stop(), 0u);
    // The answer comes after the direct exchanges' limit, within CopyRamToRom.
    Faults().Add(sim::SFault::Delay(kSlowBackupMs).On(sim::ES7Service::PiService).Times(1));
    Bytes answer;
    std::int16_t error = -1;
    EXPECT_EQ(Backup(answer, error), 0u) << m_Server.Log();
    EXPECT_EQ(answer, Bytes{0x28});
    EXPECT_EQ(Cpu().Counters().uCopiesRamToRom, 1u);

    // In RUN the CPU refuses it.
    ASSERT_EQ(TovCpuStart(&m_Context, m_hClient, m_hAdapter, m_hLine, &error), 0u);
    EXPECT_EQ(Backup(answer, error), tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(Word(error), 0xD081);
    EXPECT_TRUE(answer.empty());

    // The client's own checks: too many bytes, no context; the server's: none.
    std::uint16_t length = 64;
    const Bytes many(221, 0);
    EXPECT_EQ(TovDoBackup(&m_Context, m_hClient, m_hAdapter, m_hLine, many.data(), 221,
                          answer.data(), &length, &error),
              tov::TOV_E_INVALID_AMOUNT);
    EXPECT_EQ(length, 0);
    TovContextHandle none = nullptr;
    length = 64;
    EXPECT_EQ(TovDoBackupEx(&none, m_hClient, m_hAdapter, m_hLine, many.data(), 10, answer.data(),
                            64, &length, &error),
              tov::TOV_E_INVALID_CONTEXT_HANDLE);
    EXPECT_EQ(length, 0);
    length = 64;
    EXPECT_EQ(TovDoBackup(&m_Context, m_hClient, m_hAdapter, m_hLine, many.data(), 0, answer.data(),
                          &length, &error),
              tov::TOV_E_INVALID_PARAMETER_5);
}

TEST_P(CpuServicesTest, EveryServiceWithoutAnAnswerEndsWithTheNoAnswerCode)
{
    m_strTimeouts = kShortAnswerTimeouts;
    StartAll(213, kCopyRamToRom);
    if (IsSkipped())
        return;
    std::int16_t error = 0;
    std::int32_t length = 0;
    Bytes buffer(1024);
    const std::uint8_t record[10] = {0x00, 0x20, 0x24, 0x12, 0x31, 0x23, 0x59, 0x58, 0x33, 0x12};
    struct SCase
    {
        const char* name;
        sim::ES7Service eService;
        std::function<TovResult()> call;
    };
    const std::vector<SCase> cases = {
        {"stop", sim::ES7Service::Stop, [&] { return Stop(); }},
        {"start", sim::ES7Service::Start,
         [&] { return TovCpuStart(&m_Context, m_hClient, m_hAdapter, m_hLine, &error); }},
        {"memory reset", sim::ES7Service::MemoryReset,
         [&] { return TovCpuMRes(&m_Context, m_hClient, m_hAdapter, m_hLine, &error); }},
        {"SZL", sim::ES7Service::ReadSzl,
         [&]
         {
             return TovSZLRead(&m_Context, m_hClient, m_hAdapter, m_hLine, 0x0011, 0, 1024, &length,
                               buffer.data(), &error);
         }},
        {"clock read", sim::ES7Service::ReadClock,
         [&] {
             return TovDateTimeGet(&m_Context, m_hClient, m_hAdapter, m_hLine, buffer.data(),
                                   &error);
         }},
        {"clock set", sim::ES7Service::SetClock,
         [&]
         { return TovDateTimeSet(&m_Context, m_hClient, m_hAdapter, m_hLine, record, &error); }},
        {"backup", sim::ES7Service::PiService,
         [&]
         {
             Bytes answer;
             return Backup(answer, error);
         }},
    };
    for (const SCase& c : cases)
    {
        Faults().Add(sim::SFault::NoAnswer().On(c.eService).Times(1));
        EXPECT_EQ(c.call(), tov::TOV_A_UNKNOWN_READ_PROBLEM) << c.name;
    }
    // A continuation of a list that comes in parts.
    Faults().Add(sim::SFault::UserDataChunk(64).On(sim::ES7Service::ReadSzl).Times(2));
    Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::ReadSzl).After(1).Times(1));
    EXPECT_EQ(TovSZLRead(&m_Context, m_hClient, m_hAdapter, m_hLine, 0x0011, 0, 1024, &length,
                         buffer.data(), &error),
              tov::TOV_A_UNKNOWN_READ_PROBLEM);
    EXPECT_EQ(length, 0);
    // The line is still good for the next service.
    EXPECT_EQ(Stop(), 0u);
}

TEST_P(CpuServicesTest, CpuTypeCheckPassesOurCpusOnly)
{
    StartAll(215);
    if (IsSkipped())
        return;
    EXPECT_EQ(TovCheckCpuType(&m_Context, m_hClient, m_hAdapter, m_hLine), 0u);
    std::int32_t hLine = 0;
    EXPECT_EQ(ConnectOurs_D(hLine), 0u);
    EXPECT_NE(hLine, 0);

    // A CPU of another maker: refused, the line stays connected.
    hLine = 0;
    EXPECT_EQ(ConnectForeign_D(hLine), tov::TOV_E_PLC_TYPE_NOT_SUPPORTED);
    ASSERT_NE(hLine, 0);
    std::int32_t state = 0;
    EXPECT_EQ(TovGetLineState(&m_Context, m_hClient, m_hAdapter, hLine, &state), 0u);
    EXPECT_EQ(state, TovLineConnected);
    EXPECT_EQ(TovCheckCpuType(&m_Context, m_hClient, m_hAdapter, hLine),
              tov::TOV_E_PLC_TYPE_NOT_SUPPORTED);
    TovContextHandle none = nullptr;
    EXPECT_EQ(TovCheckCpuType(&none, m_hClient, m_hAdapter, hLine), tov::TOV_E_INVALID_PARAMETER_1);
}

TEST_P(CpuServicesTest, CpuTypeCheckTakesAnyCpuWithTheIniKey)
{
    StartAll(217, "SupportNonRuviPLCs=1\r\n");
    if (IsSkipped())
        return;
    // No system status list is asked for: the rule stays unused.
    ForeignFaults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::ReadSzl).Times(1));
    std::int32_t hLine = 0;
    EXPECT_EQ(ConnectForeign_D(hLine), 0u);
    EXPECT_EQ(ForeignFaults().Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, CpuServicesTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);
