/*
 * Tests CRWTCPDataPoint against a CRWTCPDriver: how item texts are parsed, how points join and
 * leave the driver's request list, and, with a simulated PLC, how values are read in and written
 * back. Every point is built by Make on the fixture's current driver. CDriverStation passes OPC
 * writes on to whichever driver a test attaches to it.
 */
#include "opcserver/datapoints/tests/DataPointFakes.h"
#include "opcserver/fetchwrite/RWTCPDataPoint.h"
#include "opcserver/fetchwrite/RWTCPDriver.h"
#include "opcserver/fetchwrite/tests/RWTCPTestSupport.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace tagserver;
using namespace tagserver::test;
using platform::Variant;

namespace
{
// A station that writes through the driver once a test gives it one.
class CDriverStation : public CFakeStation
{
public:
    using CFakeStation::CFakeStation;
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwLength) override
    {
        // With no driver attached, the write goes to the fake station as usual. This keeps tests
        // without a PLC independent of the network.
        return m_pDriver ? m_pDriver->WriteValueToPLC(pData, eArea, eType, dwDBNumber, dwByteNumber,
                                                      dwBit, dwLength)
                         : CFakeStation::WriteValueToPLC(pData, eArea, eType, dwDBNumber,
                                                         dwByteNumber, dwBit, dwLength);
    }
    // This is set only after the driver is connected, so earlier writes never reach a half-made
    // driver.
    CRWTCPDriver* m_pDriver = nullptr;
};

// A fetch/write station's data points on a driver; the driver reaches a
// simulated PLC only when a test starts one.
class RWTCPDataPoint : public ::testing::Test
{
protected:
    std::unique_ptr<CRWTCPDataPoint> Make(const char* szItem)
    {
        // The same text is passed for both name arguments. Make dereferences m_pDriver, so points
        // must be made after any replacement of the driver.
        return std::make_unique<CRWTCPDataPoint>(m_Bus, m_Station, *m_pDriver, szItem, szItem,
                                                 nullptr);
    }

    rwtcptest::CTestLog m_Log;
    CFakeBus m_Bus{S7RuleSetFetchWrite};
    CDriverStation m_Station{m_Bus, PLCTypeS7};
    SRWTCPDriverSettings m_Settings;
    // This is constructed from m_Settings as it is at fixture construction. A test that changes
    // the settings must build a new driver.
    std::unique_ptr<CRWTCPDriver> m_pDriver = std::make_unique<CRWTCPDriver>(m_Settings);
};

TEST_F(RWTCPDataPoint, DataBlocksAboveTheHeadersRangeAreNoItems)
{
    // The DB number travels in a single header byte, so 255 is the highest block that can be
    // fetched, and 256 is already refused.
    EXPECT_TRUE(Make("DB255,W0")->IsInitOk());
    const auto point = Make("DB256,W0");
    EXPECT_FALSE(point->IsInitOk());
    EXPECT_TRUE(m_Log.Has("can not interpret this tagname, szTag=DB256,W0"));
    // A configured tag of such a block neither.
    m_Station.AddTag("Level", "DB300,W4", true);
    EXPECT_FALSE(Make("Level")->IsInitOk());
    EXPECT_TRUE(m_Log.Has("can not interpret this tagname, szTag=Level"));
    // Refused points must not leave a record behind in the request list.
    EXPECT_TRUE(m_pDriver->RequestList().Records().empty());
}

TEST_F(RWTCPDataPoint, JoinsAndLeavesTheRequestList)
{
    {
        const auto a = Make("MW10");
        const auto b = Make("MB12");
        // MW10 covers bytes 10 and 11, and MB12 covers byte 12. Adjoining items share one record
        // that spans bytes 10 to 12, which is 3 bytes.
        EXPECT_EQ(a->GetRequestRecord(), b->GetRequestRecord());
        ASSERT_EQ(m_pDriver->RequestList().Records().size(), 1u);
        EXPECT_EQ(m_pDriver->RequestList().Records()[0]->m_ulCountBytes, 3u);
        EXPECT_EQ(Make("MB10,0")->GetRequestRecord(), nullptr); // nothing to read
    }
    // When the last point of a record is destroyed, the record leaves the list.
    EXPECT_TRUE(m_pDriver->RequestList().Records().empty());
    EXPECT_EQ(m_Bus.Depth(), 0);
    // A station in simulation gets no record, so nothing would be fetched for its points.
    m_Station.m_bSimulation = true;
    EXPECT_EQ(Make("MW10")->GetRequestRecord(), nullptr);
    EXPECT_TRUE(m_pDriver->RequestList().Records().empty());
}

TEST_F(RWTCPDataPoint, ValuesFromTheSimulatedPlc)
{
    sim::SSimPlcSettings settings;
    // Each test uses its own loopback address, so simulated PLCs of different tests do not
    // collide. Port 0 is given, and the real ports are taken from the started simulator below.
    settings.iso.sAddress = "127.0.0.188";
    settings.iso.uPort = 0;
    settings.fetchWrite = sim::SFetchWriteSettings{};
    sim::CSimPlc plc(settings);
    ASSERT_EQ(plc.Start(), 0);
    m_Settings.names = {"Press", "127.0.0.188", PLCTypeS7};
    in_addr address{};
    inet_pton(AF_INET, "127.0.0.188", &address);
    m_Settings.ulRemoteIp = address.s_addr;
    m_Settings.usRemotePortRead = plc.FetchWrite()->FetchPort();
    m_Settings.usRemotePortWrite = plc.FetchWrite()->WritePort();
    m_Settings.bPingEnabled = false;
    // The default driver is replaced by one aimed at the simulator. The points below are made
    // after this, so they bind to the new driver.
    m_pDriver = std::make_unique<CRWTCPDriver>(m_Settings);
    ASSERT_TRUE(m_pDriver->Create());
    // Bytes 8 to 11 of DB1 hold 0x1234 for DB1,W8 and 0x002A, which is 42, for DB1,INT10.
    plc.Cpu().Poke(sim::EArea::DataBlock, 1, 8, Bytes{0x12, 0x34, 0x00, 0x2A});
    // Timer 3 holds 0x1123, which reads as 291 with time base 1, that is 29100 ms.
    plc.Cpu().Poke(sim::EArea::Timers, 0, 3, Bytes{0x11, 0x23});

    const auto word = Make("DB1,W8");
    const auto number = Make("DB1,INT10");
    const auto timer = Make("T3");
    const auto good = [](CRWTCPDataPoint& point) { return point.GetQuality() == OPC_QUALITY_GOOD; };
    // The timer thread is imitated: each tick runs under the bus lock, for at most 5000 rounds
    // about 1 ms apart.
    for (int i = 0; i < 5000 && !(good(*word) && good(*number) && good(*timer)); ++i)
    {
        m_Bus.Lock();
        m_pDriver->OnTimerEvent();
        m_Bus.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(word->GetValue(), Variant::FromUI2(0x1234));
    EXPECT_EQ(number->GetValue(), Variant::FromI2(42));
    EXPECT_EQ(timer->GetValue(), Variant::FromUI4(29100));

    // A client's write goes through the station to the write connection.
    m_Station.m_pDriver = m_pDriver.get();
    EXPECT_EQ(word->SetOpcWriteValue(Variant::FromUI2(0xBEEF)), OPC_QUALITY_GOOD);
    // The word is stored in PLC byte order, high byte first, at DB1 bytes 8 and 9.
    EXPECT_EQ(plc.Cpu().Peek(sim::EArea::DataBlock, 1, 8, 2), (Bytes{0xBE, 0xEF}));
}
} // namespace
