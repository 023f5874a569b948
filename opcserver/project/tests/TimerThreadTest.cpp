/*
 * Tests the timer thread's pacing. The pure pause computation is checked over a table of cases. A
 * running thread's pauses are recorded on a fake clock, and a cyclic time of zero must cause no
 * pause. Loading a server must start its timer, and destroying it must stop the timer. The fake
 * clock moves only when the timer sleeps or a pass advances it, so the expected pauses are exact
 * numbers.
 */
#include "opcserver/base/TimerThread.h"
#include "opcserver/project/OPCSrv.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/tests/ClockScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// A fake clock that records the pauses of the timer thread.
class CRecordingClock : public platform::CFakeClock
{
public:
    // The sleep is recorded under the lock and the clock then advanced, so the timer thread sees
    // the time pass while the test thread may read the list at any moment.
    void SleepMs(std::uint32_t ms) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Sleeps.push_back(ms);
        }
        Advance(ms);
    }
    std::vector<std::uint32_t> Sleeps()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Sleeps;
    }

private:
    std::mutex m_Lock;
    std::vector<std::uint32_t> m_Sleeps;
};

using platform::test::CClockScope;
} // namespace

// The expected pause is the cyclic time less the pass length within one second. For example, 100
// to 1120 is 1020 ms, which counts as 20, so a cycle of 50 leaves 30. A negative result stands for
// no pause.
TEST(TimerPauseTest, CyclicTimeLessTheMillisecondsOfThePass)
{
    const struct
    {
        std::int32_t cyclic;
        std::int64_t start, end;
        std::int32_t pause;
    } cases[] = {
        {5, 1'000'000'100, 1'000'000'102, 3},   // short pass
        {5, 1'000'000'100, 1'000'000'110, -5},  // pass longer than the cycle: no pause
        {50, 1'000'000'990, 1'000'001'010, 30}, // across a second
        {50, 1'000'000'100, 1'000'001'120, 30}, // longer than a second: modulo one second
        {0, 1'000'000'100, 1'000'000'100, 0},
        {-10, 1'000'000'100, 1'000'000'100, -10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagserver::TimerPause(c.cyclic, c.start, c.end), c.pause)
            << c.cyclic << " " << c.start << " " << c.end;
}

TEST(TimerThreadTest, PausesWhatIsLeftOfTheCycleOnTheInjectedClock)
{
    CRecordingClock clock;
    CClockScope scope(&clock);
    platform::CEvent enough(true, false);
    int nPasses = 0;
    {
        tagserver::CTimerThread timer(
            [&]
            {
                clock.Advance(7); // each pass takes 7 ms
                if (++nPasses == 3)
                    tagserver::SetNoPause(); // this pass is followed by no pause
                if (nPasses >= 5)
                    enough.Set();
            });
        // A 20 ms cycle with 7 ms passes leaves a 13 ms pause after each pass that is not flagged.
        ASSERT_TRUE(timer.CreateTimerThread(20));
        ASSERT_TRUE(enough.Wait(60000));
    }
    const std::vector<std::uint32_t> sleeps = clock.Sleeps();
    ASSERT_GE(sleeps.size(), 4u);
    EXPECT_EQ(sleeps[0], 13u);
    EXPECT_EQ(sleeps[1], 13u);
    EXPECT_EQ(sleeps[2], 13u); // after the fourth pass: the flag was cleared again
    // Every pass pauses but the third one.
    EXPECT_EQ(sleeps.size(), static_cast<std::size_t>(nPasses) - 1);
}

TEST(TimerThreadTest, NoPauseWhenCyclicTimeIsZero)
{
    CRecordingClock clock;
    CClockScope scope(&clock);
    platform::CEvent enough(true, false);
    {
        std::atomic<int> nPasses{0};
        tagserver::CTimerThread timer(
            [&]
            {
                if (++nPasses >= 50)
                    enough.Set();
            });
        // Cyclic time 0 leaves no time to pause, so 50 passes must record no sleep at all.
        ASSERT_TRUE(timer.CreateTimerThread(0));
        ASSERT_TRUE(enough.Wait(60000));
    }
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST(OPCSrvTest, LoadStartsTheTimerThreadAndTheDestructorStopsIt)
{
    auto pServer = std::make_unique<tagserver::COPCSrv>();
    EXPECT_FALSE(pServer->IsInitOk());
    // A missing project file still leaves the server initialised; the timer runs with a 1 ms
    // cycle.
    pServer->Load("/nonexistent/Tagserver.ini", 1, false);
    EXPECT_TRUE(pServer->IsInitOk());
    // Waits up to 60 s of real time for three timer passes.
    for (int i = 0; i < 6000 && pServer->TimerPasses() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(pServer->TimerPasses(), 3u);
    pServer.reset(); // joins the thread
}
