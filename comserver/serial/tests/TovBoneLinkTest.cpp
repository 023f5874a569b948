// The adapter session over the real 3964R link against the simulated adapter
// on a pseudo terminal: what the adapter receives and what comes back.
#include "comserver/serial/TovBone.h"
#include "comserver/serial/tests/Tov3964RTestRoot.h"

#include "platform/Clock.h"
#include "sim/SimMpiAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using Bytes = std::vector<std::uint8_t>;

namespace
{
// Stands in for the adapter the session reports to. Line telegrams go straight back to the pool,
// and each call that fails all lines is counted.
class CLinesAdapter : public ITovBoneAdapter
{
public:
    CTovDataBuffers& GetPool() override { return m_Pool; }
    void DispatchLineTelegram(TovDataBufferPtr telegram) override
    {
        m_Pool.ReturnDataBuffer(std::move(telegram));
    }
    void SetAllLinesBad(TovResult) override { ++m_nLinesBad; }
    void WakeWorker() override {}

    CTovDataBuffers m_Pool;
    std::atomic<int> m_nLinesBad{0};
};

class TovBoneLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The timeouts are set before the simulator and the session start, so both waits of the
        // session use them.
        platform::CTimeouts::Instance().Set("Tov3964RAcknowledge", m_nAcknowledgeMs);
        platform::CTimeouts::Instance().Set("TovBoneConfirmation", m_nConfirmationMs);
        ASSERT_EQ(m_Sim.Start(m_Root.Path() / "run", "COM3"), 0);
        // The INI maps COM3 to the simulator's link path, so the session opening "COM3" below
        // talks to the simulated adapter.
        m_Root.WriteIni("[ComPorts]\nCOM3=" + m_Sim.GetLinkPath().string() + "\n");
        m_pBone = std::make_unique<CTovBone>("COM3", 38400, 2, 187500, 31, m_Adapter);
        ASSERT_TRUE(m_pBone->IsValid());
    }
    void TearDown() override
    {
        // The session goes before the simulator it talks to. The timeout overrides are cleared
        // last.
        m_pBone.reset();
        m_Sim.Stop();
        platform::CTimeouts::Instance().Reset();
    }
    // Worker steps of 10 ms until the condition holds, at most ms long.
    template <class TPredicate> bool StepUntil(std::uint32_t ms, TPredicate predicate)
    {
        // The predicate is checked before each step and once after the loop. With 5000 ms this
        // allows up to 500 steps of the state machine.
        for (std::uint32_t waited = 0; waited < ms; waited += 10)
        {
            if (predicate())
                return true;
            m_pBone->RunStateMachine();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return predicate();
    }

    // Only a case that waits for missing answers shortens these waits: a
    // loaded machine may pass a real one on late.
    std::uint32_t m_nAcknowledgeMs = 60'000;
    std::uint32_t m_nConfirmationMs = 60'000;
    // Members are built in declaration order. The root comes before the simulator that runs inside
    // it, and the simulator before the simulated adapter bound to it.
    CTov3964RTestRoot m_Root;
    CSim3964R m_Sim;
    CSimMpiAdapter m_SimAdapter{m_Sim};
    CLinesAdapter m_Adapter;
    std::unique_ptr<CTovBone> m_pBone;
};
} // namespace

TEST_F(TovBoneLinkTest, InitialisationStatusStationListAndExit)
{
    ASSERT_TRUE(StepUntil(5000, [&] { return m_pBone->IsConnected(); }));
    const Bytes init = {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14,
                        0x00, 0x00, 0x05, 0x02, 0x02, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x81};
    EXPECT_EQ(m_SimAdapter.GetSessionTelegrams(), std::vector<Bytes>{init});
    EXPECT_EQ(m_pBone->GetVersionText(), "V1.00");

    m_SimAdapter.SetStatus(0x21);
    // RequestStatus blocks until the answer comes, which needs the state machine stepped. So it
    // runs on another thread while StepUntil steps here.
    auto status = std::async(std::launch::async,
                             [&]
                             {
                                 std::uint8_t ucStatus = 0;
                                 return std::make_pair(m_pBone->RequestStatus(ucStatus), ucStatus);
                             });
    StepUntil(5000, [&]
              { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(status.get(), std::make_pair(tov::TOV_OK, std::uint8_t{0x21}));

    auto list = std::async(std::launch::async,
                           [&]
                           {
                               tovbone::StationList stations{};
                               const TovResult r = m_pBone->RequestStationList(stations);
                               return std::make_pair(r, stations);
                           });
    StepUntil(5000,
              [&] { return list.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const auto [r, stations] = list.get();
    EXPECT_EQ(r, tov::TOV_OK);
    EXPECT_EQ(stations[2], 0x30);

    // This only asks for the disconnect. The following steps send the exit telegram, and the
    // simulator counts it.
    m_pBone->WantDisconnected();
    ASSERT_TRUE(StepUntil(5000, [&] { return m_pBone->IsDisconnected(); }));
    EXPECT_EQ(m_SimAdapter.GetExitCount(), 1);
    EXPECT_EQ(m_SimAdapter.GetSessionTelegrams().back(), (Bytes{0x01, 0x04, 0x02}));
}

class TovBoneUnpluggedTest : public TovBoneLinkTest
{
protected:
    // The constructor runs before SetUp, so the shorter waits are already set when SetUp passes
    // them to the timeouts.
    TovBoneUnpluggedTest()
    {
        m_nAcknowledgeMs = 200;
        m_nConfirmationMs = 300;
    }
};

TEST_F(TovBoneUnpluggedTest, UnpluggedAdapterLosesTheSessionAndIsInitialisedAgainWhenBack)
{
    ASSERT_TRUE(StepUntil(5000, [&] { return m_pBone->IsConnected(); }));
    // While unplugged, the pending status request fails with TOV_E_NO_MPI_ADAPTER, the session
    // drops, and the lines are failed at least once. The error count then keeps rising past two.
    m_SimAdapter.SetUnplugged(true);
    auto status = std::async(std::launch::async,
                             [&]
                             {
                                 std::uint8_t ucStatus = 0;
                                 return m_pBone->RequestStatus(ucStatus);
                             });
    StepUntil(5000, [&]
              { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(status.get(), tov::TOV_E_NO_MPI_ADAPTER);
    EXPECT_FALSE(m_pBone->IsConnected());
    EXPECT_GE(m_Adapter.m_nLinesBad, 1);
    ASSERT_TRUE(StepUntil(5000, [&] { return m_pBone->GetErrorCount() > 2; }));

    // Once plugged back in, the session connects again, and this takes at least a second
    // initialisation.
    m_SimAdapter.SetUnplugged(false);
    ASSERT_TRUE(StepUntil(5000, [&] { return m_pBone->IsConnected(); }));
    EXPECT_GE(m_SimAdapter.GetInitCount(), 2);
}
