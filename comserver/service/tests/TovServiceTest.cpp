/*
 * Tests the service shell's pure helpers: option parsing, the redirect argument, the error text
 * and the usage text. It also tests the install, remove, start and stop commands against
 * CFakeServiceControl with a fake clock, the status record kept by ReportServiceStatus, and the
 * reading of TovcomSrv.ini. The command tests capture each command's output in a memory stream and
 * compare it exactly. The fake's fields choose how the manager behaves, and the fake clock
 * measures the waiting.
 */
#include "comserver/service/TovService.h"
#include "comserver/core/TovSettings.h"

#include "packaging/UnitTemplates.h"
#include "platform/Clock.h"
#include "platform/FakeServiceControl.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using platform::CFakeServiceControl;
using platform::EServiceState;
namespace fs = std::filesystem;

TEST(TovService, CommandLineOptions)
{
    const struct
    {
        std::vector<const char*> args;
        ETovOption option;
    } cases[] = {
        {{}, ETovOption::Service},
        {{"-install"}, ETovOption::Install},
        {{"/INSTALL"}, ETovOption::Install},
        {{"-regserver"}, ETovOption::Install},
        {{"-?"}, ETovOption::Help},
        {{"/Help"}, ETovOption::Help},
        {{"-remove"}, ETovOption::Remove},
        {{"/UnRegServer"}, ETovOption::Remove},
        {{"-Start"}, ETovOption::Start},
        {{"-stop"}, ETovOption::Stop},
        {{"-DEBUG", "xstdout=out.txt"}, ETovOption::Debug},
        {{"/debug"}, ETovOption::Debug},
        {{"-h"}, ETovOption::Help},
        {{"--help"}, ETovOption::Help},
        {{"-foo"}, ETovOption::Unknown},
        {{"debug"}, ETovOption::Service},   // no "-" or "/"
        {{"--debug"}, ETovOption::Unknown}, // the rest must be the word
        {{"-debugx"}, ETovOption::Unknown},
        {{"-"}, ETovOption::Unknown},
        {{"x", "-debug"}, ETovOption::Service}, // only the first argument counts
    };
    for (const auto& c : cases)
    {
        // argv[0] is the program name, so the case's first word lands in argv[1], the only
        // argument ParseTovOption inspects.
        std::vector<const char*> argv{"tovcomsrv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(ParseTovOption(static_cast<int>(argv.size()), argv.data()), c.option)
            << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST(TovService, RedirectArgument)
{
    const struct
    {
        const char* argument;
        const char* target;
    } cases[] = {
        {"xstdout=/tmp/out.txt", "/tmp/out.txt"},
        {"-STDOUT=out.txt", "out.txt"},
        {"stdout=/tmp/out.txt", ""}, // the first character is skipped
        {"xstdout=", ""},
        {"xstdout", ""},
        {"", ""},
        {"xstdin=/tmp/in.txt", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRedirectTarget(c.argument), c.target) << c.argument;
    EXPECT_EQ(GetRedirectTarget(nullptr), "");
}

TEST(TovService, SystemErrorText)
{
    EXPECT_EQ(GetSystemErrorText(2, "No such file or directory"),
              "No such file or directory (0x2)");
    // An empty text yields an empty result, whatever the error.
    EXPECT_EQ(GetSystemErrorText(0x11, ""), "");
    // 242 characters is the longest text still formatted with " (0x1)" appended; one more
    // character gives an empty string.
    EXPECT_EQ(GetSystemErrorText(1, std::string(242, 'a')), std::string(242, 'a') + " (0x1)");
    EXPECT_EQ(GetSystemErrorText(1, std::string(243, 'a')), "");
}

// The service commands against the fake manager, their console text captured.
class TovServiceCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::SetClock(&m_Clock); }
    void TearDown() override { platform::SetClock(nullptr); }

    // open_memstream fills a malloc'd buffer. text and size are valid only after fclose, and the
    // caller must free the buffer.
    template <typename F> std::string Output(F command)
    {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&text, &size);
        command(m_Control, out);
        std::fclose(out);
        std::string result(text, size);
        std::free(text);
        return result;
    }
    // operator[] creates the entry when it is absent, so callers install first to have a
    // definition in place.
    void SetState(EServiceState state) { m_Control.m_Services["TovcomHost"].state = state; }

    platform::CFakeClock m_Clock;
    CFakeServiceControl m_Control;
};

TEST_F(TovServiceCommandsTest, InstallAndRemove)
{
    EXPECT_EQ(Output(InstallServer), "TovcomHost installed.\n");
    const auto& service = m_Control.m_Services.at("TovcomHost");
    // The installed program is the test binary itself, as read from /proc/self/exe.
    EXPECT_EQ(service.definition.program, fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(service.definition.unitTemplate, packaging::UnitTemplate("TovcomHost"));
    EXPECT_NE(service.unitText.find("After=network.target sockets.target"), std::string::npos);
    EXPECT_NE(service.unitText.find("ExecStart=\"" + fs::read_symlink("/proc/self/exe").string()),
              std::string::npos);
    // A second install under the same name fails with the fake's error text.
    EXPECT_EQ(Output(InstallServer), "CreateService failed - File exists (0x11)\n");

    // The service is still Stopped, so removal prints no stop lines.
    EXPECT_EQ(Output(RemoveServer), "TovcomHost removed.\n"); // stopped: no stop control
    EXPECT_EQ(Output(RemoveServer), "OpenService failed - No such file or directory (0x2)\n");

    // With the manager unavailable, both commands fail at the manager step.
    m_Control.m_bManagerAvailable = false;
    EXPECT_EQ(Output(InstallServer), "OpenSCManager failed - Permission denied (0xd)\n");
    EXPECT_EQ(Output(RemoveServer), "OpenSCManager failed - Permission denied (0xd)\n");
}

TEST_F(TovServiceCommandsTest, RemoveStopsARunningService)
{
    Output(InstallServer);
    SetState(EServiceState::Running);
    // With two pending queries, the stop text has three dots, where the single-query cases in
    // StartAndStop have two.
    m_Control.m_nPendingQueries = 2;
    EXPECT_EQ(Output(RemoveServer),
              "Stopping TovcomHost...\nTovcomHost stopped.\nTovcomHost removed.\n");
    EXPECT_TRUE(m_Control.m_Services.empty());
}

TEST_F(TovServiceCommandsTest, StartAndStop)
{
    const struct
    {
        const char* what;
        EServiceState state; // before the command
        bool bRefuseStart;
        bool bFailToStart;
        bool bFailToStop;
        void (*command)(platform::IServiceControl&, std::FILE*);
        const char* output;
    } cases[] = {
        {"start", EServiceState::Stopped, false, false, false, StartServer,
         "Starting TovcomHost..\nTovcomHost started.\n"},
        {"start running", EServiceState::Running, false, false, false, StartServer,
         "TovcomHost is running.\n"},
        {"start dies", EServiceState::Stopped, false, true, false, StartServer,
         "Starting TovcomHost..\nTovcomHost failed to start.\n"},
        {"start refused", EServiceState::Stopped, true, false, false, StartServer,
         "\nTovcomHost failed to start: Operation already in progress (0x72)\n"},
        {"stop", EServiceState::Running, false, false, false, StopServer,
         "Stopping TovcomHost..\nTovcomHost stopped.\n"},
        {"stop stopped", EServiceState::Stopped, false, false, false, StopServer,
         "TovcomHost is not running.\n"},
        {"stop hangs", EServiceState::Running, false, false, true, StopServer,
         "Stopping TovcomHost..\nTovcomHost failed to stop.\n"},
    };
    for (const auto& c : cases)
    {
        // Each case reinstalls on an emptied fake, so no state carries over from the case before.
        m_Control.m_Services.clear();
        Output(InstallServer);
        SetState(c.state);
        m_Control.m_bRefuseStart = c.bRefuseStart;
        m_Control.m_bFailToStart = c.bFailToStart;
        m_Control.m_bFailToStop = c.bFailToStop;
        m_Control.m_nPendingQueries = 1;
        const std::uint64_t t0 = m_Clock.TickMs();
        EXPECT_EQ(Output(c.command), c.output) << c.what;
        // Only cases that polled print ".."; each of them must advance the fake clock by exactly
        // 2000 ms.
        if (std::string(c.output).find("..") != std::string::npos)
        {
            EXPECT_EQ(m_Clock.TickMs() - t0, 2000u) << c.what; // polled every second
        }
    }
    m_Control.m_Services.clear();
    // With no service installed, start and stop both fail when opening it.
    EXPECT_EQ(Output(StartServer), "OpenService failed - No such file or directory (0x2)\n");
    EXPECT_EQ(Output(StopServer), "OpenService failed - No such file or directory (0x2)\n");
}

TEST(TovService, UsageText)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    PrintUsage(out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "tovcomsrv -?        to diplay usage help\n"
                                       "tovcomsrv -help     to diplay usage help\n"
                                       "tovcomsrv -start    to start the service\n"
                                       "tovcomsrv -stop     to stop the service\n"
                                       "tovcomsrv -install  to install the service\n"
                                       "tovcomsrv -remove   to remove the service\n");
    std::free(text);
}

TEST(TovService, StatusIsReportedOnlyOutsideConsoleMode)
{
    ::unsetenv("NOTIFY_SOCKET");
    SetConsoleMode(true);
    // In console mode the report succeeds but records nothing. The expected count of 0 holds only
    // if no earlier test in this process reported outside console mode.
    EXPECT_TRUE(ReportServiceStatus(EServiceState::Running, 0, 0));
    EXPECT_EQ(GetServiceStatus().nReports, 0u);

    SetConsoleMode(false);
    EXPECT_TRUE(ReportServiceStatus(EServiceState::StartPending, 0, 3000));
    STovServiceStatus status = GetServiceStatus();
    EXPECT_EQ(status.eState, EServiceState::StartPending);
    EXPECT_FALSE(status.bAcceptsStop);
    // Check points count from 1: StartPending takes 1 and StopPending 2, because g_nCheckPoint is
    // process-wide and no pending report came earlier.
    EXPECT_EQ(status.nCheckPoint, 1u);
    EXPECT_EQ(status.nWaitHint, 3000u);
    EXPECT_TRUE(ReportServiceStatus(EServiceState::StopPending, 0, 0));
    EXPECT_EQ(GetServiceStatus().nCheckPoint, 2u);
    EXPECT_TRUE(ReportServiceStatus(EServiceState::Running, 0, 0));
    status = GetServiceStatus();
    // Running resets the check point to 0 and accepts stop. Three reports in all were recorded
    // outside console mode.
    EXPECT_TRUE(status.bAcceptsStop);
    EXPECT_EQ(status.nCheckPoint, 0u);
    EXPECT_EQ(status.nReports, 3u);
}

TEST(TovSettings, KeysOfTovcomSrvIni)
{
    platform::test::CTestFolder folder("tovsettings");
    const fs::path& dir = folder.Path();
    fs::create_directories(dir / "INI");
    const STovPaths paths = MakeTovPaths(dir);
    EXPECT_EQ(paths.iniFile, dir / "INI" / "TovcomSrv.ini");
    EXPECT_EQ(paths.logDir, dir / "LOG");

    // Without an ini file every key keeps its default: High priority, port 102 and a RAM-to-ROM
    // copy time of 300000 ms.
    const STovSettings defaults = ReadTovSettings(paths); // no file
    EXPECT_EQ(defaults.ePriority, ETovPriority::High);
    EXPECT_FALSE(defaults.bFastAck);
    EXPECT_FALSE(defaults.bSupportNonRuviPLCs);
    EXPECT_EQ(defaults.nCopyRamToRomMs, 300000);
    EXPECT_FALSE(defaults.bLogServices);
    EXPECT_EQ(defaults.uIsoOnTcpPort, 102);

    // Uses CRLF line ends, a lower-case priority value and SupportNonRuviPLCs=2, which the test
    // expects to read as true.
    std::ofstream(paths.iniFile) << "[General]\r\nProcessPriorityClass=normal_priority_class\r\n"
                                    "FastAck=1\r\nSupportNonRuviPLCs=2\r\nLogServices=1\r\n"
                                    "ISOonTCPPort=10102\r\n"
                                    "[Timeout]\r\nCopyRamToRom=60000\r\n"
                                    "[Logfile]\r\nCOM1=1\r\nCOM2=0\r\n";
    const STovSettings s = ReadTovSettings(paths);
    EXPECT_EQ(s.ePriority, ETovPriority::Normal);
    EXPECT_TRUE(s.bFastAck);
    EXPECT_TRUE(s.bSupportNonRuviPLCs);
    EXPECT_EQ(s.nCopyRamToRomMs, 60000);
    EXPECT_TRUE(s.bLogServices);
    EXPECT_EQ(s.uIsoOnTcpPort, 10102);
    SetTovSettings(s);
    // COM port names match regardless of case, and ports absent from [Logfile] are off.
    EXPECT_TRUE(IsComPortTraceEnabled("COM1"));
    EXPECT_TRUE(IsComPortTraceEnabled("com1"));
    EXPECT_FALSE(IsComPortTraceEnabled("COM2"));
    EXPECT_FALSE(IsComPortTraceEnabled("COM3"));
    // Resets the global settings so that later tests see the defaults.
    SetTovSettings(STovSettings{});

    const struct
    {
        const char* text;
        ETovPriority priority;
    } priorities[] = {
        {"", ETovPriority::High},
        {"NORMAL_PRIORITY_CLASS", ETovPriority::Normal},
        {"Realtime_Priority_Class", ETovPriority::Realtime},
        {"HIGH_PRIORITY_CLASS", ETovPriority::High},
        {"IDLE_PRIORITY_CLASS", ETovPriority::High},
        {"NORMAL", ETovPriority::High},
    };
    // Empty text, unknown names and even IDLE_PRIORITY_CLASS fall back to High; the bare word
    // NORMAL is not accepted.
    for (const auto& p : priorities)
        EXPECT_EQ(ParsePriorityClass(p.text), p.priority) << p.text;
}

TEST(TovSettings, IsoOnTcpPortThatIsNoPortKeepsTheStandardPort)
{
    platform::test::CTestFolder folder("tovsettings");
    fs::create_directories(folder.Path() / "INI");
    const STovPaths paths = MakeTovPaths(folder.Path());
    // Each file of another length, so that the cached file is read again.
    for (const char* value : {"0", "-102", "65536", "no port"})
    {
        std::ofstream(paths.iniFile) << "[General]\r\nISOonTCPPort=" << value << "\r\n";
        // Zero, negative, above 65535 and non-numeric values all keep the standard port 102.
        EXPECT_EQ(ReadTovSettings(paths).uIsoOnTcpPort, 102) << value;
    }
}
