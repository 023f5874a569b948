// The CPU state reads and commands end to end: tovcomsrv -debug and the
// simulated CPU, over the serial MPI adapter and over ISO-on-TCP.

#include "comserver/tests/PlcLineTest.h"
#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/SzlAnswers.h"
#include "cpubench/core/tests/ProgramTestSupport.h"
#include "cpubench/core/tests/TraceEntries.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace cpubench;
using cpubench::test::MessageIds;
using tovcom::test::CPlcLineTest;

namespace
{
// Each test runs over both line kinds given in INSTANTIATE_TEST_SUITE_P, against the server and
// simulated CPU that CPlcLineTest starts.
class CpuOperationsProgramTest : public CPlcLineTest
{
protected:
    // A zero CpubenchCopyPause keeps CopyRamToRom from waiting on the real clock; the unit test
    // measures that pause as 1000 ms on a fake clock.
    void SetUp() override { platform::CTimeouts::Instance().Set("CpubenchCopyPause", 0); }
    void TearDown() override
    {
        // The connection goes first, so its session ends before the base TearDown runs. The
        // timeouts are reset so the zero pause does not leak into other tests.
        m_pConnection.reset();
        platform::CTimeouts::Instance().Reset();
        CPlcLineTest::TearDown();
    }

    // The server and the CPU of m_Cpus[0], and the tool connected to it.
    void Connect(const std::string& address)
    {
        StartPlcsAndServer(address);
        ASSERT_FALSE(HasFatalFailure());
        m_pConnection = std::make_unique<CPlcConnection>(test::ParametersFor(Path()));
        // Connect gets no trace object, so m_Trace starts empty and each test counts only the
        // entries of its own calls.
        ASSERT_TRUE(m_pConnection->Connect(nullptr)) << m_Server.Log();
    }

    // This reads every LED of kLedTable into m_Trace. It fails the test on a false return but
    // still hands back the states, and it drops bReported.
    std::array<std::int32_t, kLedCount> Leds()
    {
        std::array<std::int32_t, kLedCount> states{};
        bool bReported = false;
        EXPECT_TRUE(m_pConnection->ReadLeds(kLedTable.data(), states.data(), kLedCount, &m_Trace,
                                            bReported));
        return states;
    }
    // This returns the key switch position, which stays 0 if the read fails.
    std::uint16_t ModeSwitch()
    {
        bool bReported = false;
        std::uint16_t position = 0;
        EXPECT_TRUE(m_pConnection->ReadModeSwitch(bReported, position, &m_Trace));
        return position;
    }

    std::unique_ptr<CPlcConnection> m_pConnection;
    CTraceObject m_Trace;
};
} // namespace

TEST_P(CpuOperationsProgramTest, OurCpuIdentifiesItselfWithoutTraceEntries)
{
    Connect("127.0.42.1");
    if (HasFatalFailure())
        return;
    std::string order;
    std::uint32_t version = 0;
    ASSERT_TRUE(m_pConnection->ReadIdentification(order, version, &m_Trace));
    // The order number must come back as the simulated CPU's configured identity.
    EXPECT_EQ(order, Cpu().Config().identity.sOrderNumber);
    EXPECT_EQ(version, 0x09060256u); // V2.6.9, least significant byte first
    ASSERT_TRUE(m_pConnection->ReadHardwareVersion(version, &m_Trace));
    EXPECT_EQ(version, 0x00010056u); // V1.0.0, shown as 1.0
    EXPECT_EQ(m_Trace.GetCount(), 0u);
}

TEST_P(CpuOperationsProgramTest, ForeignCpuLeavesTheFailedReadsAndTheStandardNote)
{
    // With the foreign identity and index 7 overridden with no list, the 0x81 and 7 reads both
    // fail. Identification then reaches index 3, which adds entries 127, 128 and 135.
    m_Cpus[0].identity = sim::SCpuIdentity::Foreign();
    Connect("127.0.42.3");
    if (HasFatalFailure())
        return;
    Cpu().OverrideSzl(kSzlModuleIdentification, 7, std::nullopt);
    std::string order;
    std::uint32_t version = 0;
    ASSERT_TRUE(m_pConnection->ReadIdentification(order, version, &m_Trace));
    EXPECT_EQ(order, "XCPU 313-5BF03-0AB0");
    // The server answers a refused list as a malformed answer (0xA000002B),
    // so the two failed reads carry the failure text with that code.
    EXPECT_EQ(MessageIds(m_Trace), (std::vector<std::int32_t>{133, 131, 133, 131, 127, 128, 135}));
    // Only the failure entries, 131, carry a code, and each must be the server's code.
    for (const auto& item : m_Trace.GetItems())
        if (item.m_nMessageId == 131)
        {
            EXPECT_EQ(item.m_nCodeKind, kCodeServer);
            EXPECT_EQ(item.m_dwCode, 0xA000002Bu);
        }
}

TEST_P(CpuOperationsProgramTest, LedsAndKeySwitchFollowTheModel)
{
    Connect("127.0.42.5");
    if (HasFatalFailure())
        return;
    // SF on with flash 2 reads as state 2, and the memory card LED on with flash 1 reads as 3.
    // This is the same mapping the unit test checks.
    Cpu().SetLed(sim::kLedSF, {true, 2});
    Cpu().SetLed(sim::kLedMemoryCard, {true, 1});
    // RUN, STOP, SF, MCC, FRCE, DESL (the model's, off), PB-M Run, Err, DE, IF.
    EXPECT_EQ(Leds(), (std::array<std::int32_t, kLedCount>{1, 0, 2, 3, 0, 0, -1, -1, -1, -1}));
    // 0x2000 and 0x2001 feed the PB-M slots at 6 and 7. Slot 8 stays unknown because nothing lists
    // it.
    Cpu().SetLed(0x2000, {true, 0});
    Cpu().SetLed(0x2001, {false, 0});
    const auto states = Leds();
    EXPECT_EQ(states[6], kLedOn);
    EXPECT_EQ(states[7], kLedOff);
    EXPECT_EQ(states[8], kLedUnknown);

    EXPECT_EQ(ModeSwitch(), 2); // RUN-P
    Cpu().SetModeSwitch(sim::EModeSwitch::Stop);
    // Turning the key to STOP reads as 3 and also stops the CPU, as the STOP LED then shows.
    EXPECT_EQ(ModeSwitch(), 3);
    EXPECT_EQ(Leds()[1], kLedOn); // the key switch stopped the CPU
    EXPECT_EQ(m_Trace.GetCount(), 0u);
}

TEST_P(CpuOperationsProgramTest, ModeCommandsChangeTheCpu)
{
    Connect("127.0.42.7");
    if (HasFatalFailure())
        return;
    // The mode codes are 3 to stop, 4 to reset memory and 2 to start. Each command adds its own
    // start entry followed by 165.
    EXPECT_EQ(m_pConnection->ChangeMode(3, &m_Trace), 0);
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Stop);
    const auto resets = Cpu().Counters().uMemoryResets;
    EXPECT_EQ(m_pConnection->ChangeMode(4, &m_Trace), 0);
    EXPECT_EQ(Cpu().Counters().uMemoryResets, resets + 1);
    EXPECT_EQ(m_pConnection->ChangeMode(2, &m_Trace), 0);
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Run);
    EXPECT_EQ(Leds()[0], kLedOn);
    EXPECT_EQ(MessageIds(m_Trace), (std::vector<std::int32_t>{163, 165, 164, 165, 162, 165}));

    // The key switch at STOP: the CPU refuses to start.
    Cpu().SetModeSwitch(sim::EModeSwitch::Stop);
    m_Trace.RemoveAll();
    // With the key at STOP the start is refused. The call returns 166, and the second entry
    // carries the CPU's error word as a PLC code.
    EXPECT_EQ(m_pConnection->ChangeMode(1, &m_Trace), 166);
    const auto items = m_Trace.GetItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].m_nMessageId, 166);
    EXPECT_EQ(items[1].m_dwCode, 0xD081u);
    EXPECT_EQ(items[1].m_nCodeKind, kCodePlc);
}

TEST_P(CpuOperationsProgramTest, CopyRamToRomAndItsRefusal)
{
    Connect("127.0.42.9");
    if (HasFatalFailure())
        return;
    const auto copies = Cpu().Counters().uCopiesRamToRom;
    EXPECT_EQ(m_pConnection->CopyRamToRom(&m_Trace), 0);
    EXPECT_EQ(Cpu().Counters().uCopiesRamToRom, copies + 1);
    // The copy stops the CPU first and leaves it stopped.
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Stop);

    // The injected error word on the PI service makes the copy return 202, while its trace entry
    // is 203.
    Faults().Add(sim::SFault::ErrorWord(0xD081).On(sim::ES7Service::PiService));
    m_Trace.RemoveAll();
    EXPECT_EQ(m_pConnection->CopyRamToRom(&m_Trace), 202);
    const auto items = m_Trace.GetItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].m_nMessageId, 184);
    EXPECT_EQ(items[1].m_nMessageId, 203);
    EXPECT_EQ(items[1].m_dwCode, 0xD081u);
    EXPECT_EQ(items[1].m_nCodeKind, kCodePlc);
}

TEST_P(CpuOperationsProgramTest, ClearProgramLeavesNoProgramBlocks)
{
    Connect("127.0.42.11");
    if (HasFatalFailure())
        return;
    const auto compressions = Cpu().Counters().uCompressions;
    ASSERT_TRUE(m_pConnection->ClearProgram(&m_Trace)) << m_Server.Log();
    // All four program block kinds must be gone while the SDBs remain, and the clear adds exactly
    // one compression.
    for (char letter : {sim::kLetterOB, sim::kLetterFB, sim::kLetterFC, sim::kLetterDB})
        EXPECT_TRUE(Cpu().ListBlocks(letter).empty()) << letter;
    EXPECT_FALSE(Cpu().ListBlocks(sim::kLetterSDB).empty());
    EXPECT_EQ(Cpu().Counters().uCompressions, compressions + 1);
    EXPECT_EQ(m_Trace.GetCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, CpuOperationsProgramTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);
