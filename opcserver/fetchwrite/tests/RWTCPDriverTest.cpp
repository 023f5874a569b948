/*
 * Runs CRWTCPDriver against a simulated PLC, each test on its own loopback address so that the
 * servers do not collide. The test thread ticks the driver instead of a timer thread. Answer and
 * acknowledge timeouts are cut to 300 ms for the whole test and restored afterwards. Faults
 * injected in the simulator show how reads, writes and reconnects behave.
 */
#include "opcserver/fetchwrite/RWTCPDriver.h"
#include "opcserver/fetchwrite/tests/RWTCPTestSupport.h"
#include "platform/Clock.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using namespace tagserver;
using rwtcptest::CFakeItem;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// The answer and acknowledge waits become short enough that tests which run into them stay quick.
constexpr std::uint32_t kShortTimeoutMs = 300;

std::uint32_t Ip(const char* text)
{
    // The result is in network byte order, the same form as the driver's remote and local
    // addresses.
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// A fetch/write station against a simulated PLC on its own loopback address,
// driven by ticks from the test thread.
class Driver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This is set in SetUp, before any driver exists, so that both the read side and the write
        // side see the short timeouts.
        platform::CTimeouts::Instance().Set("FetchWriteAnswerTimeout", kShortTimeoutMs);
        platform::CTimeouts::Instance().Set("FetchWriteAckTimeout", kShortTimeoutMs);
    }
    void TearDown() override
    {
        // The driver is released first, while the simulated PLC it is connected to still exists.
        // Then the timeouts are restored for later tests.
        m_pDriver.reset();
        m_pPlc.reset();
        platform::CTimeouts::Instance().Reset();
    }
    void StartPlc(const char* address)
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = address;
        settings.iso.uPort = 0;
        settings.fetchWrite = sim::SFetchWriteSettings{};
        m_pPlc = std::make_unique<sim::CSimPlc>(settings);
        ASSERT_EQ(m_pPlc->Start(), 0);
        m_Settings.names = {"Press", address, PLCTypeS7};
        m_Settings.strRemoteHost = address;
        // The host text and the numeric address both name the simulator. The ports are the ones
        // the simulator actually bound.
        m_Settings.ulRemoteIp = Ip(address);
        m_Settings.usRemotePortRead = m_pPlc->FetchWrite()->FetchPort();
        m_Settings.usRemotePortWrite = m_pPlc->FetchWrite()->WritePort();
        m_Settings.bPingEnabled = false;
        // The per-connection log files are written into the test's own folder, where the tests
        // look for them.
        m_Settings.logFolder = m_Log.Folder();
    }
    void StartDriver()
    {
        m_pDriver = std::make_unique<CRWTCPDriver>(m_Settings);
        ASSERT_TRUE(m_pDriver->Create());
    }
    void Add(CFakeItem& item)
    {
        CRWTCPRequestListRecord* pos = nullptr;
        // AddRequest returns 0 on success and hands back the record through pos.
        ASSERT_EQ(m_pDriver->AddRequest(&item, pos), 0);
    }
    // Ticks (1 ms apart) until the condition holds; false after 5 s.
    bool TickUntil(const std::function<bool()>& condition)
    {
        // 5000 rounds with at least 1 ms sleep give at least 5 s before giving up.
        for (int i = 0; i < 5000; ++i)
        {
            m_pDriver->OnTimerEvent();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void TickFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            m_pDriver->OnTimerEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static std::function<bool()> HasValue(const CFakeItem& item, const Bytes& value)
    {
        // The item is captured by reference, so it must outlive every use of the condition.
        return [&item, value] { return !item.m_Values.empty() && item.m_Values.back() == value; };
    }
    static std::function<bool()> HasQuality(const CFakeItem& item, OpcQuality quality)
    {
        return [&item, quality] { return item.LastQuality() == quality; };
    }
    sim::CSimCpu& Cpu() { return m_pPlc->Cpu(); }

    rwtcptest::CTestLog m_Log;
    SRWTCPDriverSettings m_Settings;
    std::unique_ptr<sim::CSimPlc> m_pPlc;
    std::unique_ptr<CRWTCPDriver> m_pDriver;
};

TEST_F(Driver, ReadsLiveValuesAndRecoversFromADroppedConnection)
{
    StartPlc("127.0.0.181");
    m_Settings.bLogMessages = true;
    StartDriver();
    // The areas are flags from byte 10, DB1 from byte 4, and timer byte 6, which is timer 3.
    CFakeItem mw(S7AreaFlag, 10, 2), dbw(S7AreaDB, 4, 2, 1), t3(S7AreaTimer, 6, 2);
    Add(mw);
    Add(dbw);
    Add(t3);
    Cpu().Poke(sim::EArea::Flags, 0, 10, Bytes{0x12, 0x34});
    Cpu().Poke(sim::EArea::DataBlock, 1, 4, Bytes{0xAB, 0xCD});
    // 0x1123 is timer 3 with value 291 and time base 1, which is 29100 ms.
    Cpu().Poke(sim::EArea::Timers, 0, 3, Bytes{0x11, 0x23});
    EXPECT_TRUE(TickUntil(HasValue(mw, {0x12, 0x34})));
    EXPECT_TRUE(TickUntil(HasValue(dbw, {0xAB, 0xCD})));
    EXPECT_TRUE(TickUntil([&] { return !t3.m_Values.empty(); }));
    EXPECT_EQ(t3.TimerMs(), 29100u);

    Cpu().Poke(sim::EArea::Flags, 0, 10, Bytes{0x00, 0x07});
    EXPECT_TRUE(TickUntil(HasValue(mw, {0x00, 0x07})));

    // Both connections drop at once, while some fetch may be in flight.
    m_pPlc->FetchWrite()->DropConnections();
    // The fetch in flight, of whichever record, fails; the line is renewed.
    const auto failed = [](const CFakeItem& item)
    {
        return std::count(item.m_Qualities.begin(), item.m_Qualities.end(),
                          OPC_QUALITY_COMM_FAILURE) > 0;
    };
    // Which record was in flight is a matter of timing, so a failure on any of the three items is
    // accepted.
    EXPECT_TRUE(TickUntil([&] { return failed(mw) || failed(dbw) || failed(t3); }));
    Cpu().Poke(sim::EArea::Flags, 0, 10, Bytes{0x00, 0x08});
    EXPECT_TRUE(TickUntil(HasValue(mw, {0x00, 0x08})));
    // bLogMessages makes the driver keep one log file per connection, named after the station.
    EXPECT_TRUE(std::filesystem::exists(m_Log.Folder() / "Press Read-Connection.txt"));
    EXPECT_TRUE(std::filesystem::exists(m_Log.Folder() / "Press Write-Connection.txt"));
}

TEST_F(Driver, PlcFaultsGiveTheirQualitiesAndReadingGoesOn)
{
    StartPlc("127.0.0.182");
    StartDriver();
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    Cpu().Poke(sim::EArea::Flags, 0, 10, Bytes{0, 1});
    ASSERT_TRUE(TickUntil(HasValue(mw, {0, 1})));

    const struct
    {
        sim::SFault fault;
        OpcQuality quality;
        const char* message;
    } cases[] = {
        {sim::SFault::ErrorByte(2), OPC_QUALITY_CONFIG_ERROR, "The PLC sends the Errorcode 2."},
        {sim::SFault::RawAnswer(rwtcptest::WriteAck(0)), OPC_QUALITY_COMM_FAILURE,
         "reconnect the line to Station Press because data not synchron"},
        {sim::SFault::NoAnswer(), OPC_QUALITY_COMM_FAILURE, "The PLC did not respond (timeout)."},
    };
    // Each case pokes a new value afterwards. Reading it proves that fetching went on after the
    // fault.
    std::uint8_t value = 1;
    for (const auto& c : cases)
    {
        // Times(1) lets each fault hit only the next fetch.
        m_pPlc->Faults().Add(c.fault.On(sim::ES7Service::Fetch).Times(1));
        EXPECT_TRUE(TickUntil(HasQuality(mw, c.quality))) << c.message;
        EXPECT_TRUE(m_Log.Has(c.message)) << c.message;
        Cpu().Poke(sim::EArea::Flags, 0, 10, Bytes{0, ++value});
        EXPECT_TRUE(TickUntil(HasValue(mw, {0, value}))) << c.message;
    }
    // The wrong header and the silence reconnected the read connection.
    EXPECT_EQ(m_pPlc->Stats().Connections(), 4u);
}

TEST_F(Driver, AnswerSplitAfterItsHeaderIsTakenWhole)
{
    StartPlc("127.0.0.183");
    StartDriver();
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    Cpu().Poke(sim::EArea::Flags, 0, 10, Bytes{0x0A, 0x0B});
    // The answer is cut right after its 16-byte header. It must still be put together and
    // delivered once.
    m_pPlc->Faults().Add(sim::SFault::Split(16, 50).On(sim::ES7Service::Fetch).Times(1));
    ASSERT_TRUE(TickUntil(HasValue(mw, {0x0A, 0x0B})));
    // A single GOOD quality shows that the pause inside the answer was never reported as a
    // failure.
    EXPECT_EQ(mw.m_Qualities, (std::vector<OpcQuality>{OPC_QUALITY_GOOD}));
}

TEST_F(Driver, LateOrCoalescedAnswersNeverReachAnotherRecord)
{
    StartPlc("127.0.0.184");
    StartDriver();
    CFakeItem a(S7AreaFlag, 10, 2), b(S7AreaFlag, 100, 2);
    Add(a);
    Add(b);
    Cpu().Poke(sim::EArea::Flags, 0, 10, Bytes{0x11, 0x11});
    Cpu().Poke(sim::EArea::Flags, 0, 100, Bytes{0x22, 0x22});
    // A late answer, then one held back to go out with the next.
    for (const sim::SFault& fault : {sim::SFault::Delay(2 * kShortTimeoutMs), sim::SFault::Hold()})
    {
        m_pPlc->Faults().Add(fault.On(sim::ES7Service::Fetch).Times(1));
        const std::size_t seenA = a.m_Values.size(), seenB = b.m_Values.size();
        ASSERT_TRUE(TickUntil(
            [&] { return a.m_Values.size() > seenA + 2 && b.m_Values.size() > seenB + 2; }));
    }
    TickFor(3 * kShortTimeoutMs);
    // Every value ever delivered is the item's own. A late or merged answer would have put the
    // other item's bytes here.
    for (const Bytes& value : a.m_Values)
        EXPECT_EQ(value, (Bytes{0x11, 0x11}));
    for (const Bytes& value : b.m_Values)
        EXPECT_EQ(value, (Bytes{0x22, 0x22}));
    // Each of the two faults fails at least one fetch.
    EXPECT_GE(std::count(a.m_Qualities.begin(), a.m_Qualities.end(), OPC_QUALITY_COMM_FAILURE) +
                  std::count(b.m_Qualities.begin(), b.m_Qualities.end(), OPC_QUALITY_COMM_FAILURE),
              2);
    // 2 first connections plus one read reconnect for each fault, which keeps a late answer away
    // from the next fetch.
    EXPECT_EQ(m_pPlc->Stats().Connections(), 4u);
}

TEST_F(Driver, WritesGoodRefusedAndSilent)
{
    StartPlc("127.0.0.185");
    StartDriver();
    // The write connection is made by ticks. Writing before it is up gives COMM_FAILURE.
    ASSERT_TRUE(TickUntil([&] { return m_pDriver->WriteConnection().bIsConnected(); }));
    const Bytes data = {0xCA, 0xFE};
    // The write goes to DB1 bytes 6 and 7 as one word.
    const auto write = [&]
    { return m_pDriver->WriteValueToPLC(data.data(), S7AreaDB, S7TypeW, 1, 6, 0, 2); };
    EXPECT_EQ(write(), OPC_QUALITY_GOOD);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 1, 6, 2), data);

    m_pPlc->Faults().Add(sim::SFault::ErrorByte(3).On(sim::ES7Service::Write).Times(1));
    EXPECT_EQ(write(), OPC_QUALITY_BAD);
    EXPECT_TRUE(m_Log.Has("PLC sends a error message with errocde 3 (dezimal)"));

    m_pPlc->Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::Write).Times(1));
    EXPECT_EQ(write(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_TRUE(m_Log.Has("timeout for writing in PLC"));
    // The timeout renewed the connection, and until ticks finish it, the write is refused without
    // sending.
    EXPECT_EQ(write(), OPC_QUALITY_COMM_FAILURE); // renewed, not yet connected
    ASSERT_TRUE(TickUntil([&] { return m_pDriver->WriteConnection().bIsConnected(); }));
    EXPECT_EQ(write(), OPC_QUALITY_GOOD);
}

// The PLC closes the idle write connection (it went away and came back): the
// ticks renew it, so the next write is not lost in the dead one.
TEST_F(Driver, WriteConnectionThatThePlcClosedIsRenewedBeforeTheNextWrite)
{
    StartPlc("127.0.0.152");
    StartDriver();
    // Both connections open at the PLC, so that the drop reaches both.
    ASSERT_TRUE(TickUntil([&] { return m_pPlc->FetchWrite()->OpenConnections() == 2; }));
    ASSERT_EQ(m_pPlc->Stats().Connections(), 2u);
    m_pPlc->FetchWrite()->DropConnections();
    // Without items nothing reads: only the write connection comes again.
    ASSERT_TRUE(TickUntil([&] { return m_pPlc->Stats().Connections() == 3; }));
    ASSERT_TRUE(TickUntil([&] { return m_pDriver->WriteConnection().bIsConnected(); }));
    const Bytes data = {0x12, 0x34};
    EXPECT_EQ(m_pDriver->WriteValueToPLC(data.data(), S7AreaDB, S7TypeW, 1, 8, 0, 2),
              OPC_QUALITY_GOOD);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 1, 8, 2), data);
    // Without the renewal this write would have gone into the closed connection and timed out.
    EXPECT_FALSE(m_Log.Has("timeout for writing in PLC"));
}

TEST_F(Driver, ConnectionErrorsAreLoggedWhenTheyChange)
{
    StartPlc("127.0.0.186");
    // The read connection is refused while the write connection reaches the simulator.
    m_Settings.usRemotePortRead = 1; // nothing listens there
    StartDriver();
    TickFor(200);
    EXPECT_TRUE(m_Log.Has("Communication error on Read-Connection to Station Press, IP-Address "
                          "is 127.0.0.186, WSA-Errornumber is 10061dez, WSA-Errortext is "
                          "'Connection refused.'"));
    // Only the failing connection logs an error.
    EXPECT_FALSE(m_Log.Has("Communication error on Write-Connection"));
}

TEST_F(Driver, LocalPortInUseFailsTheSocket)
{
    StartPlc("127.0.0.187");
    // The local read port is set to the port the simulator already listens on at the same address,
    // so the read socket cannot be bound and Create fails.
    m_Settings.ulLocalIp = Ip("127.0.0.187");
    m_Settings.usLocalPortRead = m_pPlc->FetchWrite()->FetchPort();
    CRWTCPDriver driver(m_Settings);
    EXPECT_FALSE(driver.Create());
    EXPECT_TRUE(m_Log.Has("create Socket for Read-Connection failed"));
}
} // namespace
