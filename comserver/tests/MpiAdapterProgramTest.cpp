// MPI adapters end to end: tovcomsrv -debug on a temporary socket, the
// simulated serial MPI adapter on the far side of a pseudo terminal mapped to
// COM3, and the client library.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/tests/TestFolder.h"
#include "sim/SimMpiAdapter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tovcom::test::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace
{
const Bytes kInit187500 = {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14,
                           0x00, 0x00, 0x05, 0x02, 0x02, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x81};
const Bytes kExit = {0x01, 0x04, 0x02};

std::int32_t Int32At(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

class MpiAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("RUVI_TIMEOUTS",
                 ("TovBoneConfirmation=" + std::to_string(m_nConfirmationMs)).c_str(), 1);
        ASSERT_EQ(m_Sim.Start(m_Folder.Path() / "run", "COM3"), 0);
        m_Server.WriteIni("LogTrace=1\r\nLogState=1\r\nLogError=1\r\n[ComPorts]\r\nCOM3=" +
                          m_Sim.GetLinkPath().string() +
                          "\r\nCOM9=" + (m_Folder.Path() / "no-such-port").string() + "\r\n");
        m_Server.Start({"-debug"});
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
        Open(m_Context, m_hClient, "First");
    }
    void TearDown() override
    {
        if (m_Context != nullptr)
            TovServerClose(&m_Context);
        m_Server.Kill();
        m_Sim.Stop();
        ::unsetenv("RUVI_TIMEOUTS");
    }
    void Open(TovContextHandle& context, std::int32_t& hClient, const char* name)
    {
        ASSERT_EQ(TovServerOpen(name, &context, &hClient), 0u) << m_Server.Output();
    }
    TovResult Create(TovContextHandle& context, std::int32_t hClient, const char* name,
                     std::int32_t lBus, std::int32_t iOwn, std::int32_t iHighest,
                     std::int32_t& hAdapter)
    {
        return TovMpiOverComPortCreateAdapter(&context, hClient, name, 38400, lBus, iOwn, iHighest,
                                              &hAdapter);
    }
    // Lines of the server's log that hold every one of the texts.
    int CountLogLines(std::initializer_list<const char*> texts) const
    {
        std::istringstream log(m_Server.Log());
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count +=
                std::all_of(texts.begin(), texts.end(),
                            [&](const char* text) { return line.find(text) != std::string::npos; });
        return count;
    }

    // Only a case that waits for missing confirmations shortens their wait:
    // on a busy machine a real answer may come late.
    std::uint32_t m_nConfirmationMs = 60'000;
    platform::test::CTestFolder m_Folder{"mpiadapter"};
    tovcom::test::CTovcomSrvProcess m_Server{m_Folder.Path()};
    CSim3964R m_Sim;
    CSimMpiAdapter m_SimAdapter{m_Sim};
    TovContextHandle m_Context = nullptr;
    std::int32_t m_hClient = 0;
};
} // namespace

TEST_F(MpiAdapterTest, InitialisationStatusStationListSharingAndExit)
{
    std::int32_t hAdapter = 0;
    ASSERT_EQ(Create(m_Context, m_hClient, "COM3", 187500, 2, 31, hAdapter), 0u);
    ASSERT_TRUE(WaitUntil([&] { return m_SimAdapter.IsSessionOpen(); })) << m_Server.Log();
    EXPECT_EQ(m_SimAdapter.GetSessionTelegrams(), std::vector<Bytes>{kInit187500});

    std::uint8_t status[33];
    std::memset(status, 0xEE, sizeof status);
    ASSERT_EQ(TovGetMpiStatus(&m_Context, m_hClient, hAdapter, 5000, status), 0u);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(status + 1), 16),
              std::string("V1.00") + std::string(11, '\0'));
    EXPECT_EQ(Int32At(status + 17), 38400);
    EXPECT_EQ(Int32At(status + 21), 187500);
    EXPECT_EQ(Int32At(status + 25), 2);
    EXPECT_EQ(Int32At(status + 29), 31);

    CSimMpiAdapter::StationList stations{};
    stations[2] = 0x30;
    stations[5] = 0x10;
    m_SimAdapter.SetStationList(stations);
    m_SimAdapter.SetStatus(0x21);
    std::uint8_t list[130] = {};
    ASSERT_EQ(TovGetPlcList(&m_Context, m_hClient, hAdapter, list), 0u);
    EXPECT_EQ(list[0], 0x21);
    EXPECT_EQ(Bytes(list + 1, list + 130), Bytes(stations.begin(), stations.end()));

    // "com3" joins the adapter as it is: no second initialisation, the bus
    // keeps its 187,500 baud.
    TovContextHandle second = nullptr;
    std::int32_t hSecond = 0;
    Open(second, hSecond, "Second");
    std::int32_t hJoined = 0;
    ASSERT_EQ(Create(second, hSecond, "com3", 19200, 0, 15, hJoined), 0u);
    EXPECT_EQ(hJoined, hAdapter);
    ASSERT_EQ(TovGetMpiStatus(&second, hSecond, hJoined, 5000, status), 0u);
    EXPECT_EQ(Int32At(status + 21), 187500);
    EXPECT_EQ(m_SimAdapter.GetInitCount(), 1);

    // The first owner leaves: the adapter stays for the second.
    ASSERT_EQ(TovDeleteAdapter(&m_Context, m_hClient, hAdapter), 0u);
    EXPECT_EQ(TovGetPlcList(&second, hSecond, hAdapter, list), 0u);
    EXPECT_EQ(m_SimAdapter.GetExitCount(), 0);

    // The last owner's delete sends the exit telegram and ends the worker.
    ASSERT_EQ(TovDeleteAdapter(&second, hSecond, hAdapter), 0u);
    EXPECT_EQ(m_SimAdapter.GetExitCount(), 1);
    EXPECT_EQ(m_SimAdapter.GetSessionTelegrams().back(), kExit);
    EXPECT_EQ(CountLogLines({"CTovAdapterMpiOverComPort::WorkerThread", "Exit"}), 1)
        << m_Server.Log();
    EXPECT_EQ(CountLogLines({"normal thread termine failed"}), 0);
    EXPECT_EQ(TovGetMpiStatus(&second, hSecond, hAdapter, 0, status),
              tov::TOV_E_INVALID_PARAMETER_3);
    TovServerClose(&second);
}

TEST_F(MpiAdapterTest, ParametersAreCheckedBeforeAnythingIsOpened)
{
    struct SCase
    {
        const char* szComName;
        std::int32_t lCom, lBus, iOwn, iHighest;
        TovResult expected;
    };
    const SCase cases[] = {
        {"", 38400, 187500, 2, 31, tov::TOV_E_INVALID_PARAMETER_3},
        {"COM3", 12345, 187500, 2, 31, tov::TOV_E_INVALID_PARAMETER_4},
        {"COM3", 19200, 9600, 2, 31, tov::TOV_E_INVALID_PARAMETER_5},
        {"COM3", 19200, 187500, 2, 30, tov::TOV_E_INVALID_PARAMETER_7},
        {"COM3", 19200, 187500, 31, 15, tov::TOV_E_INVALID_PARAMETER_6},
        {"COM3", 19200, 187500, -1, 15, tov::TOV_E_INVALID_PARAMETER_6},
        // A port that cannot be opened makes no adapter.
        {"COM9", 19200, 187500, 2, 31, tov::TOV_E_CANNOT_CREATE_OBJECT},
    };
    for (const SCase& c : cases)
    {
        std::int32_t hAdapter = -1;
        EXPECT_EQ(TovMpiOverComPortCreateAdapterEx(&m_Context, m_hClient, "A", "B", c.szComName,
                                                   c.lCom, c.lBus, c.iOwn, c.iHighest, &hAdapter),
                  c.expected)
            << c.szComName << " " << c.lCom << " " << c.lBus << " " << c.iOwn;
        EXPECT_EQ(hAdapter, 0);
    }
    EXPECT_EQ(m_SimAdapter.GetInitCount(), 0);

    // The adapter commands refuse another kind of adapter.
    std::int32_t hIso = 0;
    ASSERT_EQ(TovISOonTCPCreateAdapter(&m_Context, m_hClient, "ISO", "", "127.0.0.1", &hIso), 0u);
    std::uint8_t list[130];
    std::uint8_t status[33];
    EXPECT_EQ(TovGetPlcList(&m_Context, m_hClient, hIso, list), tov::TOV_E_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(TovGetMpiStatus(&m_Context, m_hClient, hIso, 0, status),
              tov::TOV_E_FUNCTION_NOT_SUPPORTED);
}

class MpiAdapterUnconfirmedTest : public MpiAdapterTest
{
protected:
    // A confirmation is waited for 300 ms instead of a second.
    MpiAdapterUnconfirmedTest() { m_nConfirmationMs = 300; }
};

TEST_F(MpiAdapterUnconfirmedTest, UnconfirmedInitialisationIsRepeatedAndAnUnpluggedAdapterComesBack)
{
    // Answers one byte short: no confirmation is valid.
    m_SimAdapter.SetShortAnswers(true);
    std::int32_t hAdapter = 0;
    ASSERT_EQ(Create(m_Context, m_hClient, "COM3", 187500, 2, 31, hAdapter), 0u);
    ASSERT_TRUE(WaitUntil([&] { return m_SimAdapter.GetInitCount() >= 4; }));
    for (const Bytes& telegram : m_SimAdapter.GetSessionTelegrams())
        EXPECT_EQ(telegram, kInit187500);
    // Session down: the status wait ends after one step with a zeroed record.
    std::uint8_t status[33];
    std::memset(status, 0xEE, sizeof status);
    EXPECT_EQ(TovGetMpiStatus(&m_Context, m_hClient, hAdapter, 0, status),
              tov::TOV_E_NO_MPI_ADAPTER);
    EXPECT_EQ(Bytes(status, status + 33), Bytes(33, 0));
    std::uint8_t list[130];
    EXPECT_EQ(TovGetPlcList(&m_Context, m_hClient, hAdapter, list), tov::TOV_E_NO_MPI_ADAPTER);
    // More than two failures in a row: every line was set bad.
    EXPECT_TRUE(WaitUntil(
        [&] { return CountLogLines({"Set all Lines bad to all PLCs with error-536870895"}) > 0; }));
    EXPECT_GE(CountLogLines({"Timeout on wait for cc"}), 3);

    m_SimAdapter.SetShortAnswers(false);
    ASSERT_EQ(TovGetMpiStatus(&m_Context, m_hClient, hAdapter, 10'000, status), 0u);
    EXPECT_EQ(status[0], 1);

    // Unplugged: the line goes silent, the session is lost and comes back
    // by itself once the adapter is plugged in again.
    m_SimAdapter.SetUnplugged(true);
    ASSERT_TRUE(
        WaitUntil([&] { return TovGetPlcList(&m_Context, m_hClient, hAdapter, list) != 0; }));
    const int inits = m_SimAdapter.GetInitCount();
    m_SimAdapter.SetUnplugged(false);
    ASSERT_EQ(TovGetMpiStatus(&m_Context, m_hClient, hAdapter, 10'000, status), 0u);
    EXPECT_GT(m_SimAdapter.GetInitCount(), inits);
}

TEST_F(MpiAdapterTest, AdapterOfAKilledClientIsRunDown)
{
    tovcom::test::CChildClient victim(
        []
        {
            TovContextHandle context = nullptr;
            std::int32_t hClient = 0, hAdapter = 0;
            const bool ok = TovServerOpen("Victim", &context, &hClient) == 0 &&
                            TovMpiOverComPortCreateAdapter(&context, hClient, "COM3", 38400, 187500,
                                                           2, 31, &hAdapter) == 0;
            return ok ? hAdapter : -1;
        });
    const std::int32_t hVictimAdapter = victim.Value();
    ASSERT_GT(hVictimAdapter, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_SimAdapter.IsSessionOpen(); }));
    victim.Kill();
    EXPECT_TRUE(WaitUntil([&] { return m_SimAdapter.GetExitCount() == 1; })) << m_Server.Log();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return CountLogLines({"CTovAdapterMpiOverComPort::WorkerThread", "Exit"}) == 1;
        }));
    // The worker's end is not the end of the rundown, which lets the port go.
    EXPECT_TRUE(m_Server.WaitForLog("Delete Client")) << m_Server.Log();

    // The port is free again: a new adapter on it.
    std::int32_t hAdapter = 0;
    ASSERT_EQ(Create(m_Context, m_hClient, "COM3", 187500, 2, 31, hAdapter), 0u);
    EXPECT_NE(hAdapter, hVictimAdapter);
    ASSERT_TRUE(WaitUntil([&] { return m_SimAdapter.GetInitCount() == 2; }));
}
