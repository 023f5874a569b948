// The tagserver program on the example fetch/write project, against a
// simulated PLC on its own loopback address, watched by opcclient.

#include "opcserver/tests/TagServerProcess.h"

#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace tagserver::test;

namespace
{
// Both the simulated PLC's listeners and the rewritten Plant.ini use this address, so the server
// reaches this test's PLC and no other station.
constexpr const char* kRwPlcAddress = "127.0.0.151";

class RWTCPProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A refused connect starts over after a second, not after ten.
        ::setenv("RUVI_TIMEOUTS", "FetchWriteConnectTimeout=1000", 1);
        // The PLC starts first with ports 0, so that its free fetch and write ports are known
        // before Plant.ini is rewritten with them.
        ASSERT_EQ(StartPlc(0, 0), 0);
        // The example project, pointed at this test's PLC.
        std::filesystem::copy(FETCHWRITE_EXAMPLE, m_Server.IniFolder());
        const std::filesystem::path network = m_Server.IniFolder() / "Plant.ini";
        std::string strText = platform::test::ReadFile(network);
        // Each regex replaces every matching entry in the file, so every station of the example
        // project points at this one PLC.
        strText = std::regex_replace(strText, std::regex("RemoteIPAddress=[0-9.]+"),
                                     std::string("RemoteIPAddress=") + kRwPlcAddress);
        strText = std::regex_replace(strText, std::regex("RemotePortRead=[0-9]+"),
                                     "RemotePortRead=" + std::to_string(m_uFetchPort));
        strText = std::regex_replace(strText, std::regex("RemotePortWrite=[0-9]+"),
                                     "RemotePortWrite=" + std::to_string(m_uWritePort));
        // Binary mode writes the edited text back byte for byte, keeping its CRLF line ends.
        std::ofstream(network, std::ios::binary) << strText;
    }

    // Removes the shortened connect timeout again, so that later tests in this process start
    // without it.
    void TearDown() override { ::unsetenv("RUVI_TIMEOUTS"); }

    // 0, or the errno of the failed listen; ports 0 take free ones.
    int StartPlc(std::uint16_t uFetchPort, std::uint16_t uWritePort)
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = kRwPlcAddress;
        settings.iso.uPort = 0;
        settings.fetchWrite = sim::SFetchWriteSettings{};
        settings.fetchWrite->uFetchPort = uFetchPort;
        settings.fetchWrite->uWritePort = uWritePort;
        m_pPlc = std::make_unique<sim::CSimPlc>(settings);
        const int iError = m_pPlc->Start();
        // Only a successful start records the ports; after a failed listen the earlier ports stay,
        // so a restart can still ask for them.
        if (iError == 0)
        {
            m_uFetchPort = m_pPlc->FetchWrite()->FetchPort();
            m_uWritePort = m_pPlc->FetchWrite()->WritePort();
        }
        return iError;
    }
    void SetCounter(std::uint16_t uValue)
    {
        // The word goes high byte first into flag bytes 0 and 1, so 42 is written as {0x00, 0x2A}.
        m_pPlc->Cpu().Poke(sim::EArea::Flags, 0, 0,
                           sim::ByteVector{static_cast<std::uint8_t>(uValue >> 8),
                                           static_cast<std::uint8_t>(uValue)});
    }

    platform::test::CTestFolder m_Folder{"tagserver-fw"};
    CTagServerProcess m_Server{m_Folder.Path()};
    std::unique_ptr<sim::CSimPlc> m_pPlc;
    std::uint16_t m_uFetchPort = 0;
    std::uint16_t m_uWritePort = 0;
};
} // namespace

TEST_F(RWTCPProgramTest, WatchedValuesFollowThePlcThroughItsFaultsAndStop)
{
    SetCounter(41);
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
    COpcClientWatch watch({"Press/Counter", "Press/Setpoint"});
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.WaitForValue("Press/Counter", "0x00C0", "41")) << watch.Seen();
    SetCounter(42);
    ASSERT_TRUE(watch.WaitForValue("Press/Counter", "0x00C0", "42")) << watch.Seen();

    // The PLC refuses the fetch: bad (configuration), the value stays.
    m_pPlc->Faults().Add(sim::SFault::ErrorByte(2).On(sim::ES7Service::Fetch));
    ASSERT_TRUE(watch.WaitForValue("Press/Counter", "0x0004", "42")) << watch.Seen();
    m_pPlc->Faults().Clear();
    ASSERT_TRUE(watch.WaitForValue("Press/Counter", "0x00C0", "42")) << watch.Seen();

    // The PLC goes away and comes back on its ports.
    m_pPlc.reset();
    // Destroying the PLC closes its listeners: the watch reports communication failure (0x0018)
    // and keeps the last value.
    ASSERT_TRUE(watch.WaitForValue("Press/Counter", "0x0018", "42")) << watch.Seen();
    // The PLC restarts on the ports already written into Plant.ini; the one-second connect timeout
    // from SetUp lets the server's retries find it soon.
    ASSERT_EQ(StartPlc(m_uFetchPort, m_uWritePort), 0);
    SetCounter(43);
    ASSERT_TRUE(watch.WaitForValue("Press/Counter", "0x00C0", "43")) << watch.Seen();

    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("write Press/Setpoint 4711", lines), 0)
        << ::testing::PrintToString(lines);
    // 4711 is 0x1267, so the setpoint lands high byte first at data block 1, byte 10.
    EXPECT_EQ(m_pPlc->Cpu().Peek(sim::EArea::DataBlock, 1, 10, 2), (sim::ByteVector{0x12, 0x67}));
    EXPECT_TRUE(watch.WaitForValue("Press/Setpoint", "0x00C0", "4711")) << watch.Seen();
    EXPECT_EQ(m_Server.Stop(), 0);
}
