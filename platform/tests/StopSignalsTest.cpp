/*
 * Checks that CStopSignals delivers SIGINT, SIGTERM and SIGHUP, each sent to the own process, to
 * the handler given to Start. It also checks that a second Start is refused while one handler
 * thread runs.
 */
#include "platform/StopSignals.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <signal.h>
#include <unistd.h>

using namespace platform;

TEST(StopSignals, EachStopSignalReachesTheHandlerThread)
{
    CStopSignals signals;
    CEvent arrived;
    std::atomic<int> last{0};
    ASSERT_TRUE(signals.Start(
        [&](int nSignal)
        {
            last = nSignal;
            arrived.Set();
        }));
    EXPECT_FALSE(signals.Start([](int) {})); // one handler thread at a time
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP})
    {
        ASSERT_EQ(::kill(::getpid(), nSignal), 0);
        ASSERT_TRUE(arrived.Wait(10'000)) << nSignal;
        EXPECT_EQ(last.load(), nSignal);
    }
    signals.Stop();
}
