/*
 * Runs one ISO-on-TCP project against a simulated CPU at a loopback address. SetUp starts the CPU,
 * writes and loads the project files, and points the station's client at the CPU's port before any
 * item exists. Items are added straight to the bus with no address-space element, and the fixture
 * owns their data points in m_Items. Values arrive through the station's own thread, so checks
 * poll with Eventually for up to five seconds. TearDown clears the items, then the project, then
 * the process-wide timeouts.
 */
#include "opcserver/iso/ISOonTCPStation.h"
#include "opcserver/networks/Bus.h"
#include "opcserver/project/tests/ProjectFixture.h"

#include "platform/Clock.h"
#include "platform/tests/ProcessWait.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace tagserver;
using platform::Variant;

namespace
{
constexpr const char* kPlcAddress = "127.0.0.124";

// A project with one ISO-on-TCP station in front of a simulated CPU.
class ISOonTCPProjectTest : public test::CProjectFixture
{
protected:
    void SetUp() override
    {
        // Port 0 is passed here; the port the simulator actually uses is read back with Port()
        // below.
        m_pPlc = MakePlc(0);
        ASSERT_EQ(m_pPlc->Start(), 0);
        Write("Tagserver.ini", "[Plant]\nProtocol=ISOoverTCPIP\nConfiguration=Iso.ini\n");
        Write("Iso.ini", std::string("[General]\nLocalIPAddress=0.0.0.0\n\n[Oven]\nSlotNo=2\n"
                                     "PingEnabled=0\nRemoteIPAddress=") +
                             kPlcAddress + "\nVariables=Tags.csv\nDynamicTags=rw\n");
        Write("Tags.csv", "Speed;MW10;RW\nLevel;DB1,INT4;RO\n");
        m_pProject = LoadProject();
        ASSERT_EQ(m_pProject->GetNetworks().size(), 1u);
        m_pBus = m_pProject->GetNetworks()[0].get();
        // The station is found as "OVEN" although its section is [Oven], and Add passes "oven", so
        // station names match regardless of case.
        m_pStation = static_cast<CISOonTCPStation*>(m_pBus->FindStation("OVEN"));
        ASSERT_NE(m_pStation, nullptr);
        ASSERT_NE(m_pStation->GetSPS(), nullptr);
        // Before any item: the worker thread has nothing to connect for yet.
        m_pStation->GetSPS()->Client().SetRemotePort(m_pPlc->Port());
    }
    void TearDown() override
    {
        m_Items.clear();
        m_pProject.reset();
        platform::CTimeouts::Instance().Reset();
    }

    CDataPoint& Add(const std::string& strTag)
    {
        std::unique_ptr<CDataPoint> pDataPoint;
        EXPECT_TRUE(m_pBus->AddRequest("Oven/" + strTag, "oven", strTag, pDataPoint, nullptr));
        m_Items.push_back(std::move(pDataPoint));
        return *m_Items.back();
    }

    static bool Eventually(const std::function<bool()>& condition)
    {
        return platform::test::WaitUntil(condition, std::chrono::seconds(5));
    }

    static std::unique_ptr<sim::CSimPlc> MakePlc(std::uint16_t uPort)
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = kPlcAddress;
        settings.iso.uPort = uPort;
        return std::make_unique<sim::CSimPlc>(settings);
    }

    std::unique_ptr<sim::CSimPlc> m_pPlc;
    std::unique_ptr<COPCSrv> m_pProject;
    CBus* m_pBus = nullptr;
    CISOonTCPStation* m_pStation = nullptr;
    std::vector<std::unique_ptr<CDataPoint>> m_Items;
};
} // namespace

TEST_F(ISOonTCPProjectTest, StationReadsAndWritesItsTags)
{
    std::unique_ptr<CDataPoint> pNone;
    EXPECT_FALSE(m_pBus->AddRequest("Mill/MW0", "Mill", "MW0", pNone, nullptr));
    EXPECT_EQ(pNone, nullptr);

    // MW10 is flag bytes 10-11 and DB1,INT4 is DB1 bytes 4-5. The reads show big-endian order: 01
    // 02 gives 0x0102, and FF FE gives -2 as a signed 16-bit value.
    m_pPlc->Cpu().Poke(sim::EArea::Flags, 0, 10, sim::ByteVector{0x01, 0x02});
    m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 1, 4, sim::ByteVector{0xFF, 0xFE});
    CDataPoint& speed = Add("Speed");
    CDataPoint& level = Add("Level");
    CDataPoint& address = Add("MB20");
    EXPECT_TRUE(Eventually([&] { return speed.GetValue() == Variant::FromUI2(0x0102); }));
    EXPECT_TRUE(Eventually([&] { return level.GetValue() == Variant::FromI2(-2); }));
    EXPECT_EQ(speed.GetQuality(), OPC_QUALITY_GOOD);

    // The write to MB20 already shows in flag byte 20 when it returns; the data point's value only
    // follows through the next read.
    EXPECT_EQ(address.SetOpcWriteValue(Variant::FromUI1(0x33)), OPC_QUALITY_GOOD);
    EXPECT_EQ(m_pPlc->Cpu().Peek(sim::EArea::Flags, 0, 20, 1), sim::ByteVector{0x33});
    EXPECT_TRUE(Eventually([&] { return address.GetValue() == Variant::FromUI1(0x33); }));

    // The CPU goes away: communication failure; it comes back: good again.
    const std::uint16_t uPort = m_pPlc->Port();
    // Deleting the simulator drops the connection. The same port is reused below, so the station's
    // client reconnects without being reconfigured.
    m_pPlc.reset();
    EXPECT_TRUE(Eventually([&] { return speed.GetQuality() == OPC_QUALITY_COMM_FAILURE; }));
    // Without ping the refused connection (10061) is in no class of its own.
    EXPECT_EQ(speed.SetOpcWriteValue(Variant::FromUI2(5)), OPC_QUALITY_UNCERTAIN);
    m_pPlc = MakePlc(uPort);
    ASSERT_EQ(m_pPlc->Start(), 0);
    EXPECT_TRUE(Eventually([&] { return speed.GetQuality() == OPC_QUALITY_GOOD; }));
    EXPECT_TRUE(Logged('L', "First good read from Station 127.0.0.124 after connect"));
}

// The project goes while items still hold data points: they forget their records.
TEST_F(ISOonTCPProjectTest, ItemsMayOutliveTheirStation)
{
    CDataPoint& speed = Add("Speed");
    // Waiting for good quality makes sure the station has connected before the project is deleted.
    EXPECT_TRUE(Eventually([&] { return speed.GetQuality() == OPC_QUALITY_GOOD; }));
    Add("Level");
    // The project goes while m_Items still holds both data points, which are deleted only
    // afterwards; the test passes when both steps complete.
    m_pProject.reset();
    m_Items.clear();
}
