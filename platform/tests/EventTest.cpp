/*
 * Tests both kinds of event: a manual-reset set wakes every waiter and stays set, and an
 * auto-reset set wakes one waiter and clears itself.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

TEST(Event, ManualResetReleasesEveryWaiter)
{
    // As both tests bear out, the arguments are manual reset first and initial state second.
    CEvent event(true, false);
    EXPECT_FALSE(event.Wait(0));
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&]
            {
                if (event.Wait())
                    ++woken;
            });
    event.Set();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, 4);
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(1));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    CEvent event(false, true);
    // The zero wait consumes the initial set, so the second wait fails.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    std::atomic<int> woken{0};
    std::thread a([&] { woken += event.Wait(); });
    std::thread b([&] { woken += event.Wait(); });
    // Two sets that meet no waiter count once, so each set waits for its waiter.
    event.Set();
    while (woken < 1)
        std::this_thread::yield();
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
    // Both sets were taken by waiters, so none is left.
    EXPECT_FALSE(event.IsSet());
}
