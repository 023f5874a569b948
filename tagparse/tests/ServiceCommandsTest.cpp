/*
 * Drives CServiceCommands against a CFakeServiceControl, with CPollClock installed as the platform
 * clock so that the poll's one-second sleeps take no real time and are counted. The counts of
 * sleeps and of sleep time show how often the poll queried and where the bound cut it off. One
 * m_Commands lives for a whole test, so LastState carries from a Stop into a later Start there.
 * TearDown resets the named time-outs so that a changed bound does not reach other tests.
 */
#include "tagparse/ServiceCommands.h"

#include "platform/Clock.h"
#include "platform/FakeServiceControl.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tagparse;
using platform::EServiceState;

namespace
{
// The poll's sleeper: moves the fake time and may act on the service manager
// between two queries.
class CPollClock : public platform::CFakeClock
{
public:
    // The sleep count is raised before the hook runs, so the hook gets 1 on the first sleep.
    void SleepMs(std::uint32_t ms) override
    {
        ++m_nSleeps;
        m_nSleptMs += ms;
        CFakeClock::SleepMs(ms);
        if (m_OnSleep)
            m_OnSleep(m_nSleeps);
    }

    int m_nSleeps = 0;
    std::uint64_t m_nSleptMs = 0;
    std::function<void(int)> m_OnSleep;
};

class ServiceCommands : public ::testing::Test
{
protected:
    // Every platform sleep during the test now lands in m_Clock.
    void SetUp() override { platform::SetClock(&m_Clock); }
    void TearDown() override
    {
        platform::SetClock(nullptr);
        platform::CTimeouts::Instance().Reset();
    }

    // The OPC server's service, installed in the given state.
    void Install(EServiceState eState) { m_Control.m_Services[OpcServiceName].state = eState; }
    EServiceState State() { return m_Control.m_Services[OpcServiceName].state; }

    platform::CFakeServiceControl m_Control;
    CPollClock m_Clock;
    CServiceCommands m_Commands;
};
} // namespace

TEST_F(ServiceCommands, StopWaitsWhileStopping)
{
    Install(EServiceState::Running);
    // Three pending answers give four one-second sleeps before the stopped state is seen.
    m_Control.m_nPendingQueries = 3;
    EXPECT_EQ(m_Commands.Stop(m_Control), StopDone);
    EXPECT_EQ(State(), EServiceState::Stopped);
    EXPECT_EQ(m_Commands.LastState(), EServiceState::Stopped);
    // Once a second until the state is no longer stop pending.
    EXPECT_EQ(m_Clock.m_nSleeps, 4);
    EXPECT_EQ(m_Clock.m_nSleptMs, 4000u);
}

TEST_F(ServiceCommands, StopThatEndsElsewhereIsNotStopped)
{
    Install(EServiceState::Running);
    m_Control.m_bFailToStop = true;
    EXPECT_EQ(m_Commands.Stop(m_Control), StopNotStopped);
    // The poll ended on Running, so the result is not stopped.
    EXPECT_EQ(m_Commands.LastState(), EServiceState::Running);
}

TEST_F(ServiceCommands, StopRefusals)
{
    const struct
    {
        const char* pszCase;
        bool bInstalled;
        EServiceState eState;
        bool bManager;
        EStopResult eExpected;
    } cases[] = {
        {"not installed", false, EServiceState::Stopped, true, StopNoService},
        {"no service manager", true, EServiceState::Running, false, StopNoManager},
        {"not running", true, EServiceState::Stopped, true, StopRefused},
        {"already stopping", true, EServiceState::StopPending, true, StopRefused},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        m_Control.m_Services.clear();
        if (c.bInstalled)
            Install(c.eState);
        m_Control.m_bManagerAvailable = c.bManager;
        EXPECT_EQ(m_Commands.Stop(m_Control), c.eExpected);
        // Refusals and failures return before the poll, so nothing sleeps.
        EXPECT_EQ(m_Clock.m_nSleeps, 0);
        if (c.bInstalled)
        {
            // A refused stop leaves the installed state as it was.
            EXPECT_EQ(State(), c.eState);
        }
    }
}

TEST_F(ServiceCommands, StartWhileRunningStartsNothing)
{
    Install(EServiceState::Running);
    m_Control.m_bRefuseStart = true; // a start request would be noticed
    EXPECT_EQ(m_Commands.Start(m_Control), StartWasRunning);
    // A single query and no sleep show that no start request was sent.
    EXPECT_EQ(m_Control.m_nQueries, 1);
    EXPECT_EQ(m_Clock.m_nSleeps, 0);
    EXPECT_EQ(m_Commands.LastState(), EServiceState::Running);
}

TEST_F(ServiceCommands, StartWaitsWhileStarting)
{
    Install(EServiceState::Stopped);
    m_Control.m_nPendingQueries = 2;
    EXPECT_EQ(m_Commands.Start(m_Control), StartDone);
    EXPECT_EQ(State(), EServiceState::Running);
    // Two pending answers give three sleeps.
    EXPECT_EQ(m_Clock.m_nSleeps, 3);
    EXPECT_EQ(m_Commands.LastState(), EServiceState::Running);
}

TEST_F(ServiceCommands, StartThatEndsStoppedIsNotRunning)
{
    Install(EServiceState::Stopped);
    m_Control.m_bFailToStart = true;
    EXPECT_EQ(m_Commands.Start(m_Control), StartNotRunning);
    EXPECT_EQ(m_Commands.LastState(), EServiceState::Stopped);
}

TEST_F(ServiceCommands, StartRefusals)
{
    const struct
    {
        const char* pszCase;
        bool bInstalled;
        bool bManager;
        bool bRefuse;
        EStartResult eExpected;
    } cases[] = {
        {"not installed", false, true, false, StartNoService},
        {"no service manager", true, false, false, StartNoManager},
        {"start refused", true, true, true, StartRefused},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        m_Control.m_Services.clear();
        if (c.bInstalled)
            Install(EServiceState::Stopped);
        m_Control.m_bManagerAvailable = c.bManager;
        m_Control.m_bRefuseStart = c.bRefuse;
        EXPECT_EQ(m_Commands.Start(m_Control), c.eExpected);
        EXPECT_EQ(m_Clock.m_nSleeps, 0);
    }
}

// A service stuck in a pending state must not hang the editor's window.
TEST_F(ServiceCommands, PendingForEverEndsAtTheBound)
{
    // Enough pending answers to outlast the bound.
    m_Control.m_nPendingQueries = 1'000'000;

    Install(EServiceState::Running);
    EXPECT_EQ(m_Commands.Stop(m_Control), StopNotStopped);
    EXPECT_EQ(m_Commands.LastState(), EServiceState::StopPending);
    EXPECT_GE(m_Clock.m_nSleptMs, ServiceCommandBoundMs);
    // The poll may overrun the bound by at most one poll interval.
    EXPECT_LE(m_Clock.m_nSleptMs, ServiceCommandBoundMs + 1000);

    // The pending count still in effect keeps the start pending as well.
    Install(EServiceState::Stopped);
    m_Clock.m_nSleptMs = 0;
    EXPECT_EQ(m_Commands.Start(m_Control), StartNotRunning);
    EXPECT_EQ(m_Commands.LastState(), EServiceState::StartPending);
    EXPECT_GE(m_Clock.m_nSleptMs, ServiceCommandBoundMs);
    EXPECT_LE(m_Clock.m_nSleptMs, ServiceCommandBoundMs + 1000);

    // The bound is a named time-out.
    platform::CTimeouts::Instance().Set("ServiceCommandBound", 5000);
    Install(EServiceState::Running);
    m_Clock.m_nSleeps = 0;
    EXPECT_EQ(m_Commands.Stop(m_Control), StopNotStopped);
    // A 5000 ms bound allows five one-second sleeps.
    EXPECT_EQ(m_Clock.m_nSleeps, 5);
}

// A query that fails during the poll ends it with the state known last.
TEST_F(ServiceCommands, FailedQueryEndsThePoll)
{
    m_Control.m_nPendingQueries = 10;
    // The manager is available only after the first and second sleeps, so the query after the
    // third sleep fails and ends the poll.
    m_Clock.m_OnSleep = [this](int nSleep) { m_Control.m_bManagerAvailable = nSleep < 3; };

    Install(EServiceState::Running);
    EXPECT_EQ(m_Commands.Stop(m_Control), StopNotStopped);
    EXPECT_EQ(m_Clock.m_nSleeps, 3);

    m_Control.m_Services.clear();
    Install(EServiceState::Stopped);
    m_Control.m_bManagerAvailable = true;
    m_Clock.m_nSleeps = 0;
    // The hook still runs, so the manager disappears again after the third sleep, and the last
    // state known is StartPending.
    EXPECT_EQ(m_Commands.Start(m_Control), StartNotRunning);
    EXPECT_EQ(m_Commands.LastState(), EServiceState::StartPending);
}
