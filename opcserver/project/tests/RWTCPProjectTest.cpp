/*
 * Runs a simulated PLC with a fetch/write endpoint and writes a three-file project that points one
 * RWoverTCPIP network at it. It then loads that project through the fixture and checks four
 * things: items track PLC memory, a fetch fault shows as quality and then recovers, a write lands
 * in big-endian order, and the station's request list is empty once the items are released. Items
 * are polled only when the test calls OnTimerEvent, so each check drives ticks until its condition
 * holds.
 */
#include "opcserver/fetchwrite/RWTCPStation.h"
#include "opcserver/networks/Bus.h"
#include "opcserver/project/tests/ProjectFixture.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tagserver;
using namespace tagserver::test;
using platform::Variant;

namespace
{
// A fetch/write network of the project reads a simulated PLC on the timer's ticks.
class RWTCPProjectTest : public CProjectFixture
{
protected:
    void SetUp() override
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = "127.0.0.189";
        settings.iso.uPort = 0;
        settings.fetchWrite = sim::SFetchWriteSettings{};
        m_pPlc = std::make_unique<sim::CSimPlc>(settings);
        ASSERT_EQ(m_pPlc->Start(), 0);
        Write("Tagserver.ini", "[Plant]\nProtocol=RWoverTCPIP\nConfiguration=Plant.ini\n");
        // The read and write ports are read back from the started simulator, so the project names
        // exactly the ports it listens on.
        Write("Plant.ini",
              "[General]\nLocalIPAddress=0.0.0.0\n[Press]\nRemoteIPAddress=127.0.0.189\n"
              "RemotePortRead=" +
                  std::to_string(m_pPlc->FetchWrite()->FetchPort()) +
                  "\nRemotePortWrite=" + std::to_string(m_pPlc->FetchWrite()->WritePort()) +
                  "\nVariables=Press.csv\nPingEnabled=0\nLogMessages=1\n");
        // Speed is flag word 0 and read-write; Level is word 2 of data block 1 and read-only.
        Write("Press.csv", "Speed;MW0;RW\nLevel;DB1,W2;RO\n");
    }

    // The EXPECT marks a failed AddRequest but still returns the possibly empty pointer, which the
    // caller checks before use.
    std::unique_ptr<CDataPoint> Item(COPCSrv& server, const std::string& strTag)
    {
        std::unique_ptr<CDataPoint> pDataPoint;
        EXPECT_TRUE(server.AddRequest("Press/" + strTag, "Press", strTag, pDataPoint, nullptr));
        return pDataPoint;
    }

    std::unique_ptr<sim::CSimPlc> m_pPlc;
};

TEST_F(RWTCPProjectTest, ItemsFollowThePlcAndWritesReachIt)
{
    // Flag bytes 0x04,0xB0 read as the big-endian word 1200 for Speed, and flag byte 1 alone is
    // 0xB0 for MB1.
    m_pPlc->Cpu().Poke(sim::EArea::Flags, 0, 0, std::vector<std::uint8_t>{0x04, 0xB0});
    m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 1, 2, std::vector<std::uint8_t>{0x00, 0x11});
    const auto pServer = LoadProject();
    ASSERT_EQ(pServer->GetNetworks().size(), 1u);
    auto pSpeed = Item(*pServer, "Speed");
    auto pLevel = Item(*pServer, "Level");
    // MB1 is not listed in Press.csv; it is requested by its address.
    auto pAddress = Item(*pServer, "MB1");
    ASSERT_TRUE(pSpeed && pLevel && pAddress);
    // Up to 5000 ticks, 1 ms apart; the final check decides, so a condition reached on the last
    // tick still passes.
    const auto tickUntil = [&](const std::function<bool()>& condition)
    {
        for (int i = 0; i < 5000 && !condition(); ++i)
        {
            pServer->OnTimerEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    };
    EXPECT_TRUE(tickUntil([&] { return pSpeed->GetValue() == Variant::FromUI2(1200); }));
    EXPECT_TRUE(tickUntil([&] { return pLevel->GetValue() == Variant::FromUI2(0x11); }));
    EXPECT_TRUE(tickUntil([&] { return pAddress->GetValue() == Variant::FromUI1(0xB0); }));
    EXPECT_EQ(pSpeed->GetQuality(), OPC_QUALITY_GOOD);

    // The PLC changes, and fails.
    m_pPlc->Cpu().Poke(sim::EArea::Flags, 0, 0, std::vector<std::uint8_t>{0x00, 0x07});
    EXPECT_TRUE(tickUntil([&] { return pSpeed->GetValue() == Variant::FromUI2(7); }));
    // An error byte on the fetch service must turn the quality to config error, while the value
    // keeps its last reading, 7.
    m_pPlc->Faults().Add(sim::SFault::ErrorByte(2).On(sim::ES7Service::Fetch));
    EXPECT_TRUE(tickUntil([&] { return pSpeed->GetQuality() == OPC_QUALITY_CONFIG_ERROR; }));
    EXPECT_EQ(pSpeed->GetValue(), Variant::FromUI2(7));
    m_pPlc->Faults().Clear();
    EXPECT_TRUE(tickUntil([&] { return pSpeed->GetQuality() == OPC_QUALITY_GOOD; }));

    // 1500 is 0x05DC, so flag bytes 0 and 1 must then hold 0x05 and 0xDC.
    EXPECT_EQ(pSpeed->SetOpcWriteValue(Variant::FromUI2(1500)), OPC_QUALITY_GOOD);
    EXPECT_EQ(m_pPlc->Cpu().Peek(sim::EArea::Flags, 0, 0, 2),
              (std::vector<std::uint8_t>{0x05, 0xDC}));
    EXPECT_TRUE(std::filesystem::exists(Folder() / "LOG" / "Press Read-Connection.txt"));

    pSpeed.reset();
    pLevel.reset();
    pAddress.reset();
    // Once all three items are released, none of their records may remain in the station driver's
    // request list.
    auto& station = static_cast<CRWTCPStation&>(*pServer->GetNetworks()[0]->FindStation("Press"));
    EXPECT_TRUE(station.GetDriver()->RequestList().Records().empty());
}
} // namespace
