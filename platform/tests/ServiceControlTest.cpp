/*
 * Tests service control in four parts. RenderUnitFile turns a definition into a systemd unit,
 * quoting the values or refusing them. The fake backend goes through its states while
 * WaitWhilePending polls on a fake clock. The systemd backend drives a script, named by
 * RUVI_SYSTEMCTL, that logs its calls, and NotifyServiceManager sends its messages to a notify
 * socket. Tests that install a fake clock with SetClock put nullptr back at their end. The systemd
 * fixture writes the script and a units folder and sets FAKE_DIR, RUVI_SYSTEMD_UNIT_DIR and
 * RUVI_SYSTEMCTL before it creates the backend; TakeCalls reads and clears the call log between
 * steps.
 */
#include "platform/ServiceControl.h"
#include "platform/Clock.h"
#include "platform/FakeServiceControl.h"

#include "platform/tests/NotifySocket.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;
using platform::test::ReadFile;

namespace
{
// Builds the definition the tests share: a name, a description, the program and a unit template
// whose @DESCRIPTION@, @EXEC@ and @NAME@ marks RenderUnitFile fills in. The Alias line appends x
// to the name, so the name's substitution shows in the output.
SServiceDefinition Definition(const char* program = "/opt/ruvi/bin/tovcomsrv")
{
    return {"TovcomHost", "TovcomHost communication server", program,
            "Description=@DESCRIPTION@\nExecStart=@EXEC@\nAlias=@NAME@x\n"};
}
} // namespace

TEST(ServiceControl, RenderUnitFile)
{
    // In the second case, the description only has % doubled (50% becomes 50%%). In ExecStart the
    // path is quoted, % and $ are doubled (100% becomes 100%%, $HOME becomes $$HOME), and a quote
    // or backslash gets a backslash before it. A relative path, or a line break in either value,
    // is refused, which keeps an extra line such as ExecStartPre out of the unit.
    const struct
    {
        const char* program;
        const char* description;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"/opt/ruvi/bin/tovcomsrv", "Server",
         "Description=Server\n"
         "ExecStart=\"/opt/ruvi/bin/tovcomsrv\"\n"
         "Alias=TovcomHostx\n"},
        {"/opt/my ruvi/100%/$HOME/a\"b\\c", "50% load",
         "Description=50%% load\n"
         "ExecStart=\"/opt/my ruvi/100%%/$$HOME/a\\\"b\\\\c\"\n"
         "Alias=TovcomHostx\n"},
        {"bin/tovcomsrv", "relative path", nullptr},
        {"/opt/x\nExecStartPre=/bin/evil", "line break in the path", nullptr},
        {"/opt/x", "line\nExecStartPre=/bin/evil", nullptr},
    };
    for (const auto& c : cases)
    {
        SServiceDefinition d = Definition(c.program);
        d.description = c.description;
        // A refused definition renders as an empty string.
        EXPECT_EQ(RenderUnitFile(d), c.expected ? c.expected : "") << c.program;
    }
}

TEST(ServiceControl, FakeGoesThroughPendingStates)
{
    CFakeClock clock;
    SetClock(&clock);
    CFakeServiceControl control;
    EServiceState state{};
    // Before Install every call reports NotInstalled. A second Install fails with EEXIST, and Stop
    // on a service that is not running is refused.
    EXPECT_EQ(control.QueryState("TovcomHost", state), EServiceResult::NotInstalled);
    EXPECT_EQ(control.Start("TovcomHost"), EServiceResult::NotInstalled);
    ASSERT_EQ(control.Install(Definition()), EServiceResult::Ok);
    EXPECT_EQ(control.Install(Definition()), EServiceResult::Failed);
    EXPECT_EQ(control.LastError(), EEXIST);
    EXPECT_EQ(control.Stop("TovcomHost"), EServiceResult::Refused);

    control.m_nPendingQueries = 3;
    ASSERT_EQ(control.Start("TovcomHost"), EServiceResult::Ok);
    int rounds = 0;
    const std::uint64_t t0 = clock.TickMs();
    EXPECT_EQ(
        WaitWhilePending(control, "TovcomHost", EServiceState::StartPending, [&] { ++rounds; }),
        EServiceState::Running);
    EXPECT_EQ(rounds, 3); // queries 1 to 3 still pending, query 4 running
    // The four queries took 4000 ms of the fake clock, 1000 for each.
    EXPECT_EQ(clock.TickMs() - t0, 4000u);

    // The fake accepts the stop but leaves the service Running. The wait then returns the state
    // that ended the pending phase, not the one that was asked for.
    control.m_bFailToStop = true;
    ASSERT_EQ(control.Stop("TovcomHost"), EServiceResult::Ok);
    EXPECT_EQ(WaitWhilePending(control, "TovcomHost", EServiceState::StopPending, nullptr),
              EServiceState::Running);
    EXPECT_EQ(control.Remove("TovcomHost"), EServiceResult::Ok);
    EXPECT_EQ(control.Remove("TovcomHost"), EServiceResult::NotInstalled);
    // The clock is reset so that later tests read the real one.
    SetClock(nullptr);
}

TEST(ServiceControl, WaitEndsWhenTheQueryFails)
{
    CFakeClock clock;
    SetClock(&clock);
    CFakeServiceControl control;
    ASSERT_EQ(control.Install(Definition()), EServiceResult::Ok);
    ASSERT_EQ(control.Start("TovcomHost"), EServiceResult::Ok);
    control.m_bManagerAvailable = false;
    // With the manager gone the query fails, and the wait returns the pending state it started
    // from.
    EXPECT_EQ(WaitWhilePending(control, "TovcomHost", EServiceState::StartPending, nullptr),
              EServiceState::StartPending);
    SetClock(nullptr);
}

TEST(ServiceControl, WaitEndsAtItsLimit)
{
    CFakeClock clock;
    SetClock(&clock);
    CFakeServiceControl control;
    ASSERT_EQ(control.Install(Definition()), EServiceResult::Ok);
    // There are so many pending answers that only the 4500 limit can end the wait.
    control.m_nPendingQueries = 1'000'000;
    ASSERT_EQ(control.Start("TovcomHost"), EServiceResult::Ok);
    int rounds = 0;
    const std::uint64_t t0 = clock.TickMs();
    EXPECT_EQ(WaitWhilePending(
                  control, "TovcomHost", EServiceState::StartPending, [&] { ++rounds; }, 4500),
              EServiceState::StartPending);
    EXPECT_EQ(clock.TickMs() - t0, 5000u); // the query after the limit passed is the last
    // Four callbacks: none follows the last query, which found the limit passed.
    EXPECT_EQ(rounds, 4);
    SetClock(nullptr);
}

// The systemd backend against a stand-in systemctl that records its calls and
// answers "show" from the unit folder and a state file.
class SystemdServiceControlTest : public ::testing::Test
{
protected:
    // The script appends each call's arguments to FAKE_DIR/calls. For show, whose fourth argument
    // is the unit, it reports loaded when that file is in the units folder and takes ActiveState
    // from the active file. Start fails, with a message on stderr, while a refuse file exists.
    void SetUp() override
    {
        m_Dir = m_Folder.Path();
        fs::create_directories(m_Dir / "units");
        const fs::path script = m_Dir / "systemctl";
        std::ofstream(script)
            << "#!/bin/sh\n"
               "echo \"$*\" >> \"$FAKE_DIR/calls\"\n"
               "case \"$1\" in\n"
               "show)\n"
               "  if [ -f \"$RUVI_SYSTEMD_UNIT_DIR/$4\" ]; then\n"
               "    echo LoadState=loaded\n"
               "    echo ActiveState=$(cat \"$FAKE_DIR/active\")\n"
               "  else echo LoadState=not-found; echo ActiveState=inactive; fi;;\n"
               "start)\n"
               "  if [ -f \"$FAKE_DIR/refuse\" ]; then\n"
               "    echo \"Job for $4 failed.\" >&2; exit 1; fi;;\n"
               "esac\n";
        // owner_all makes the script executable, so the backend can run it.
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(m_Dir / "active") << "inactive\n";
        ::setenv("FAKE_DIR", m_Dir.c_str(), 1);
        ::setenv("RUVI_SYSTEMD_UNIT_DIR", (m_Dir / "units").c_str(), 1);
        ::setenv("RUVI_SYSTEMCTL", script.c_str(), 1);
        // The backend is created after the three variables point at the script and the folders.
        m_Control = CreateSystemdServiceControl();
    }
    void TearDown() override
    {
        ::unsetenv("RUVI_SYSTEMD_UNIT_DIR");
        ::unsetenv("RUVI_SYSTEMCTL");
    }
    void SetActive(const char* state) { std::ofstream(m_Dir / "active") << state << "\n"; }
    // Returns the calls logged so far and deletes the log, so the next check sees only later
    // calls.
    std::string TakeCalls()
    {
        const std::string calls = ReadFile(m_Dir / "calls");
        fs::remove(m_Dir / "calls");
        return calls;
    }

    platform::test::CTestFolder m_Folder{"systemd"};
    fs::path m_Dir;
    std::unique_ptr<IServiceControl> m_Control;
};

TEST_F(SystemdServiceControlTest, InstallWritesAndEnablesTheUnit)
{
    ASSERT_EQ(m_Control->Install(Definition()), EServiceResult::Ok);
    // Install writes exactly what RenderUnitFile renders, then reloads and enables the unit.
    EXPECT_EQ(ReadFile(m_Dir / "units" / "TovcomHost.service"), RenderUnitFile(Definition()));
    EXPECT_EQ(TakeCalls(), "daemon-reload\nenable -- TovcomHost.service\n");
    EXPECT_EQ(m_Control->Install(Definition()), EServiceResult::Failed);
    EXPECT_EQ(m_Control->LastError(), EEXIST);

    EXPECT_EQ(m_Control->Remove("TovcomHost"), EServiceResult::Ok);
    EXPECT_FALSE(fs::exists(m_Dir / "units" / "TovcomHost.service"));
    // Remove first asks show whether the unit is loaded; the second Remove gets not-found and
    // reports NotInstalled.
    EXPECT_EQ(TakeCalls(), "show --property=LoadState,ActiveState -- TovcomHost.service\n"
                           "disable -- TovcomHost.service\n"
                           "daemon-reload\n");
    EXPECT_EQ(m_Control->Remove("TovcomHost"), EServiceResult::NotInstalled);
}

TEST_F(SystemdServiceControlTest, StatesStartAndStop)
{
    EServiceState state{};
    EXPECT_EQ(m_Control->QueryState("TovcomHost", state), EServiceResult::NotInstalled);
    EXPECT_EQ(m_Control->Start("TovcomHost"), EServiceResult::NotInstalled);
    ASSERT_EQ(m_Control->Install(Definition()), EServiceResult::Ok);
    // The ActiveState values the backend must map: failed counts as Stopped and reloading as
    // Running.
    const struct
    {
        const char* active;
        EServiceState state;
    } states[] = {
        {"inactive", EServiceState::Stopped},        {"failed", EServiceState::Stopped},
        {"activating", EServiceState::StartPending}, {"active", EServiceState::Running},
        {"reloading", EServiceState::Running},       {"deactivating", EServiceState::StopPending},
    };
    for (const auto& s : states)
    {
        SetActive(s.active);
        ASSERT_EQ(m_Control->QueryState("TovcomHost", state), EServiceResult::Ok);
        EXPECT_EQ(state, s.state) << s.active;
    }

    SetActive("inactive");
    EXPECT_EQ(m_Control->Stop("TovcomHost"), EServiceResult::Refused);
    // Drops the calls logged so far, so the search looks only at Start's calls.
    TakeCalls();
    EXPECT_EQ(m_Control->Start("TovcomHost"), EServiceResult::Ok);
    // Only the start line is searched for, since other calls such as show may be logged with it.
    EXPECT_NE(TakeCalls().find("start --no-block -- TovcomHost.service\n"), std::string::npos);
    std::ofstream(m_Dir / "refuse") << "";
    EXPECT_EQ(m_Control->Start("TovcomHost"), EServiceResult::Refused);
    // The script's stderr line comes back without its line end.
    EXPECT_EQ(m_Control->LastErrorText(), "Job for TovcomHost.service failed.");

    SetActive("active");
    TakeCalls();
    EXPECT_EQ(m_Control->Stop("TovcomHost"), EServiceResult::Ok);
    EXPECT_NE(TakeCalls().find("stop --no-block -- TovcomHost.service\n"), std::string::npos);
}

TEST(ServiceControl, NotifyServiceManagerSendsTheState)
{
    platform::test::CTestFolder folder("notify");
    const fs::path& dir = folder.Path();
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(NotifyServiceManager(EServiceState::Running)); // no manager: nothing to do
    platform::test::CNotifySocket manager(dir / "notify");
    ASSERT_TRUE(manager.IsOpen());
    const struct
    {
        EServiceState state;
        const char* message;
    } cases[] = {
        {EServiceState::Running, "READY=1\nSTATUS=Running"},
        {EServiceState::StopPending, "STOPPING=1\nSTATUS=Stopping"},
        {EServiceState::Stopped, "STOPPING=1\nSTATUS=Stopping"},
    };
    // Stopped sends the same STOPPING message as StopPending.
    for (const auto& c : cases)
    {
        ASSERT_TRUE(NotifyServiceManager(c.state));
        EXPECT_EQ(manager.Receive(0), c.message);
    }
    ::setenv("NOTIFY_SOCKET", (dir / "absent").c_str(), 1);
    // A NOTIFY_SOCKET path with nothing behind it makes the send fail.
    EXPECT_FALSE(NotifyServiceManager(EServiceState::Running));
}
