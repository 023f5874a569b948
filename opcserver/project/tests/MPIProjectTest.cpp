// MPI networks of a project: the network builds its request list, FIFO and
// reader with their threads; its stations' items join them and are read and
// written through a scripted TovcomClt.

#include "opcserver/mpi/MPIBus.h"
#include "opcserver/mpi/tests/MPITestNetwork.h"
#include "opcserver/networks/Bus.h"
#include "opcserver/project/ServerItems.h"
#include "opcserver/project/tests/ProjectFixture.h"
#include "platform/tests/ProcessWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace tagserver;
using mpitest::CFakeTovcom;
using platform::Variant;

namespace
{
// Result returned by every scripted TovServerOpen in the second test; the error line prints it as
// e0000016.
constexpr TovResult kServerNotReachable = 0xE0000016;

// Each test starts from MPI network "Line" with stations Press (2), Oven (3) and Trial (4,
// simulating), all using Tags.csv. The factory gives each client the shared SState, so a test
// seeds PLC memory and reads back the recorded calls.
class MPIProjectTest : public test::CProjectFixture
{
protected:
    void SetUp() override
    {
        Write("Tagserver.ini", "[Line]\nProtocol=MPIoverCOMPORT\nConfiguration=Mpi.ini\n");
        Write("Mpi.ini", "[General]\nBaudrate=19200\nComPort=4\nMaxMPISlaveNo=31\n"
                         "OwnMPISlaveNo=1\nCyclicTime=10\nMaxSimultaneousMPILines=2\n\n"
                         "[Press]\nMPISlaveNo=2\nVariables=Tags.csv\n\n"
                         "[Oven]\nMPISlaveNo=3\nVariables=Tags.csv\n\n"
                         "[Trial]\nMPISlaveNo=4\nVariables=Tags.csv\nSimulation=ON\n");
        Write("Tags.csv", "Speed;MW10;RW;TST=7\nLevel;DB1,INT4;RO;TST=8\n");
        m_pProject = std::make_unique<COPCSrv>();
        // Set before ReadNetworks so that a client made for the loaded network comes from the
        // fake. The lambda's copy of the shared pointer keeps the state alive while the factory
        // exists.
        m_pProject->SetTovcomFactory([state = m_pTovcom]
                                     { return std::make_unique<CFakeTovcom>(state); });
        m_pProject->ReadNetworks(Folder() / "Tagserver.ini", false);
        ASSERT_EQ(m_pProject->GetNetworks().size(), 1u);
        m_pBus = static_cast<CMPIBUS*>(m_pProject->GetNetworks()[0].get());
    }
    void TearDown() override
    {
        // Items go before the project so their data points leave a network that still exists;
        // ItemsMayOutliveTheirNetwork covers the reverse order.
        m_Items.clear();
        m_pProject.reset();
    }

    // The item id is "station/tag". Because m_Items holds unique_ptrs, the returned reference
    // stays valid when later calls to Add grow the vector.
    CDataPoint& Add(const std::string& strStation, const std::string& strTag)
    {
        std::unique_ptr<CDataPoint> pDataPoint;
        EXPECT_TRUE(
            m_pBus->AddRequest(strStation + "/" + strTag, strStation, strTag, pDataPoint, nullptr));
        m_Items.push_back(std::move(pDataPoint));
        return *m_Items.back();
    }

    // Waits (at most 10 s) until the condition holds.
    static bool Eventually(const std::function<bool()>& condition)
    {
        return platform::test::WaitUntil(condition, std::chrono::seconds(10));
    }

    std::shared_ptr<CFakeTovcom::SState> m_pTovcom = std::make_shared<CFakeTovcom::SState>();
    std::unique_ptr<COPCSrv> m_pProject;
    CMPIBUS* m_pBus = nullptr;
    std::vector<std::unique_ptr<CDataPoint>> m_Items;
};
} // namespace

TEST_F(MPIProjectTest, NetworkReadsAndWritesItsStationsThroughItsAdapter)
{
    {
        // Memory is seeded under the state's lock because the network's clients share it. Bytes 10
        // and 11 make MW10 = 0x0102 = 258, high byte first; DB1 bytes 4 and 5 (0xFF 0xFE) make the
        // INT at offset 4 read -2.
        std::lock_guard<std::mutex> guard(m_pTovcom->lock);
        m_pTovcom->Memory(2, TovAreaM, 0)[10] = 0x01;
        m_pTovcom->Memory(2, TovAreaM, 0)[11] = 0x02;
        m_pTovcom->Memory(3, TovAreaDB, 1)[4] = 0xFF;
        m_pTovcom->Memory(3, TovAreaDB, 1)[5] = 0xFE;
    }
    CDataPoint& speed = Add("Press", "Speed");
    CDataPoint& level = Add("oven", "Level");
    // MB20 is not in Tags.csv: it is an address item, allowed because Press keeps the default
    // dynamic tags. Lower-case "oven" above still finds Oven.
    CDataPoint& address = Add("Press", "MB20");
    CDataPoint& trial = Add("Trial", "Speed");
    EXPECT_TRUE(Eventually([&] { return speed.GetValue() == Variant::FromUI2(0x0102); }));
    EXPECT_TRUE(Eventually([&] { return level.GetValue() == Variant::FromI2(-2); }));
    EXPECT_EQ(speed.GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(level.GetQuality(), OPC_QUALITY_GOOD);
    // MW10 and MB20 lie 8 bytes apart: one record.
    EXPECT_TRUE(Eventually([&] { return address.GetQuality() == OPC_QUALITY_GOOD; }));

    // The network's settings reach the adapter; the simulating station is never read.
    const auto adapters = m_pTovcom->Calls("TovMpiOverComPortCreateAdapter:COM4");
    ASSERT_FALSE(adapters.empty());
    // The adapter call carries Baudrate 19200 in iArea, OwnMPISlaveNo 1 in iStart and
    // MaxMPISlaveNo 31 in iCount.
    EXPECT_EQ(adapters[0].iArea, 19200);
    EXPECT_EQ(adapters[0].iDB, 187500);
    EXPECT_EQ(adapters[0].iStart, 1);
    EXPECT_EQ(adapters[0].iCount, 31);
    for (const auto& call : m_pTovcom->Calls("TovReadMultipleBytes"))
        EXPECT_NE(call.iStation, 4);
    // Trial's value comes from its TST entry, 7, not from the PLC.
    EXPECT_EQ(trial.GetValue(), Variant::FromUI2(7));

    {
        std::lock_guard<std::recursive_mutex> global(GlobalServerLock());
        EXPECT_EQ(address.SetOpcWriteValue(Variant::FromUI1(0x33)), OPC_QUALITY_GOOD);
    }
    // No wait is needed: when SetOpcWriteValue returns, the single byte 0x33 has already gone to M
    // 20 of station 2.
    const auto writes = m_pTovcom->Calls("TovWriteBytes");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].iStation, 2);
    EXPECT_EQ(writes[0].iArea, TovAreaM);
    EXPECT_EQ(writes[0].iStart, 20);
    EXPECT_EQ(writes[0].data, std::vector<std::uint8_t>{0x33});
}

TEST_F(MPIProjectTest, ServerThatIsNotRunningGivesCommunicationFailureUntilItRuns)
{
    {
        std::lock_guard<std::mutex> guard(m_pTovcom->lock);
        // 100000 queued failures keep every open failing during the waits; clearing the queue
        // below lets the next open succeed.
        m_pTovcom->results["TovServerOpen"].assign(100000, kServerNotReachable);
    }
    CDataPoint& speed = Add("Press", "Speed");
    EXPECT_TRUE(Eventually([&] { return speed.GetQuality() == OPC_QUALITY_COMM_FAILURE; }));
    EXPECT_TRUE(Logged('E', "Cannot call the TovServer. Is it running? Result = e0000016"));
    // The reason, found at the socket, is said once per run of failures.
    const std::string reason = "Socket " + PathOf("no-server") + ": No such file or directory";
    const auto reasons = [&]
    {
        const std::string text = LogText();
        int n = 0;
        for (std::size_t at = text.find(reason); at != std::string::npos;
             at = text.find(reason, at + 1))
            ++n;
        return n;
    };
    // At least three opens show that retries happened, yet the reason is logged once, and it is
    // still logged once after recovery.
    EXPECT_TRUE(Eventually([&] { return m_pTovcom->Calls("TovServerOpen").size() >= 3; }));
    EXPECT_TRUE(Logged('E', reason));
    EXPECT_EQ(reasons(), 1);
    {
        std::lock_guard<std::mutex> guard(m_pTovcom->lock);
        m_pTovcom->results["TovServerOpen"].clear();
    }
    EXPECT_TRUE(Eventually([&] { return speed.GetQuality() == OPC_QUALITY_GOOD; }));
    EXPECT_EQ(reasons(), 1);
}

// The project goes while items still hold data points: they forget their records.
TEST_F(MPIProjectTest, ItemsMayOutliveTheirNetwork)
{
    CDataPoint& speed = Add("Press", "Speed");
    Add("Oven", "Level");
    EXPECT_TRUE(Eventually([&] { return speed.GetQuality() == OPC_QUALITY_GOOD; }));
    // The project goes while m_Items still holds both data points, and clearing them afterwards
    // must not touch records that are gone.
    m_pProject.reset();
    m_Items.clear();
}
