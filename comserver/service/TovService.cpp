/*
 * Dispatches the command line to three kinds of work. Service-manager commands (install, remove,
 * start, stop) go through an IServiceControl and print their outcome to a stream. The service run
 * and the console run both install stop-signal handlers and then call tov::_tmain, which blocks
 * until ServiceStop. ReportServiceStatus keeps the last status record under a lock and notifies
 * the manager. Console mode, set by the console run, turns every status report into a no-op, so
 * the same server code runs in both modes.
 */
#include "comserver/service/TovService.h"

#include "comserver/core/TovLog.h"
#include "comserver/service/TovMain.h"
#include "packaging/UnitTemplates.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/ServiceCommands.h"
#include "platform/StdoutRedirect.h"
#include "platform/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

using platform::EServiceResult;
using platform::EServiceState;

namespace
{
// Read by ReportServiceStatus from any thread, hence atomic.
std::atomic<bool> g_bConsoleMode{false};
std::mutex g_StatusLock;
// Guarded by g_StatusLock, as is g_nCheckPoint. GetServiceStatus hands out copies only.
STovServiceStatus g_Status;
// The next check point for a pending state. It starts at 1, so the first StartPending or
// StopPending report carries 1 and the next carries 2.
std::uint32_t g_nCheckPoint = 1;

// The manager's error as the commands show it.
std::string ControlErrorText(const platform::IServiceControl& control)
{
    return GetSystemErrorText(control.LastError(), control.LastErrorText());
}

bool OpenService(platform::IServiceControl& control, EServiceState& state, std::FILE* out)
{
    return platform::OpenServiceForCommand(control, kTovServiceName, state, out);
}

bool StopAndWait(platform::IServiceControl& control, std::FILE* out)
{
    return platform::StopAndWaitCommand(control, kTovServiceName, kTovServiceName, out);
}

void ConsoleControlHandler(int)
{
    std::printf("Stopping %s.\n", kTovServiceName);
    std::fflush(stdout);
    tov::ServiceStop();
}

// Stop handler of the service run. It marks StopPending under the lock, stops the listener so that
// _tmain returns in its thread, then records Stopped and reports it. The lock is not held across
// ServiceStop or the report, because ReportServiceStatus takes the same non-recursive mutex
// itself.
void ServiceControlHandler(int)
{
    {
        std::lock_guard<std::mutex> lock(g_StatusLock);
        g_Status.eState = EServiceState::StopPending;
    }
    tov::ServiceStop();
    EServiceState state;
    {
        std::lock_guard<std::mutex> lock(g_StatusLock);
        g_Status.eState = EServiceState::Stopped;
        state = g_Status.eState;
    }
    ReportServiceStatus(state, 0, 0);
}

} // namespace

ETovOption ParseTovOption(int argc, const char* const* argv)
{
    // Anything not starting with '-' or '/' is the plain service run, and so is a missing
    // argument. For example, "--help" leaves the word "-help", which matches below. "--debug"
    // leaves "-debug", which matches nothing and gives Unknown. A lone "-" gives Unknown too,
    // because its word is empty.
    if (argc < 2 || argv[1] == nullptr || (argv[1][0] != '-' && argv[1][0] != '/'))
        return ETovOption::Service;
    const std::string_view word = argv[1] + 1;
    const struct
    {
        const char* word;
        ETovOption option;
    } words[] = {
        {"install", ETovOption::Install}, {"RegServer", ETovOption::Install},
        {"?", ETovOption::Help},          {"help", ETovOption::Help},
        {"h", ETovOption::Help},          {"-help", ETovOption::Help},
        {"remove", ETovOption::Remove},   {"UnRegServer", ETovOption::Remove},
        {"start", ETovOption::Start},     {"stop", ETovOption::Stop},
        {"debug", ETovOption::Debug},
    };
    // Matching ignores case, so "/INSTALL" and "-regserver" both give Install.
    for (const auto& w : words)
        if (platform::EqualsNoCase(word, w.word))
            return w.option;
    return ETovOption::Unknown;
}

std::string GetRedirectTarget(const char* szArgument)
{
    static constexpr std::string_view kPrefix = "stdout=";
    // Only the first character is skipped, whatever it is. "xstdout=/tmp/out.txt" gives
    // "/tmp/out.txt", while "stdout=/tmp/out.txt" leaves "tdout=..." and gives an empty result.
    // "xstdout=" also gives an empty result, because nothing follows the prefix.
    if (szArgument == nullptr || szArgument[0] == '\0')
        return {};
    const std::string_view rest = szArgument + 1;
    if (rest.size() < kPrefix.size() ||
        !platform::EqualsNoCase(rest.substr(0, kPrefix.size()), kPrefix))
        return {};
    return std::string(rest.substr(kPrefix.size()));
}

std::string GetSystemErrorText(int nError, std::string_view text)
{
    return platform::FormatErrorText(nError, text);
}

void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "%s -?        to diplay usage help\n", kTovProgramName);
    std::fprintf(out, "%s -help     to diplay usage help\n", kTovProgramName);
    std::fprintf(out, "%s -start    to start the service\n", kTovProgramName);
    std::fprintf(out, "%s -stop     to stop the service\n", kTovProgramName);
    std::fprintf(out, "%s -install  to install the service\n", kTovProgramName);
    std::fprintf(out, "%s -remove   to remove the service\n", kTovProgramName);
}

void InstallServer(platform::IServiceControl& control, std::FILE* out)
{
    std::error_code ec;
    // The running executable's own path is what the installed service will start. If it cannot be
    // read, nothing is installed.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
    {
        std::fprintf(out, "Unable to install %s - %s\n", kTovServiceName,
                     GetSystemErrorText(ec.value(), ec.message()).c_str());
        return;
    }
    const platform::SServiceDefinition definition{
        kTovServiceName, kTovServiceName, program,
        std::string(packaging::UnitTemplate(kTovServiceName))};
    // Only ManagerUnavailable is told apart. Every other result is reported as the creation
    // failing, with the manager's last error.
    switch (control.Install(definition))
    {
    case EServiceResult::Ok:
        std::fprintf(out, "%s installed.\n", kTovServiceName);
        break;
    case EServiceResult::ManagerUnavailable:
        std::fprintf(out, "OpenSCManager failed - %s\n", ControlErrorText(control).c_str());
        break;
    default:
        std::fprintf(out, "CreateService failed - %s\n", ControlErrorText(control).c_str());
        break;
    }
}

void RemoveServer(platform::IServiceControl& control, std::FILE* out)
{
    EServiceState state;
    if (!OpenService(control, state, out))
        return;
    // The stop result is ignored: removal goes ahead whether the service was running or not.
    StopAndWait(control, out);
    if (control.Remove(kTovServiceName) == EServiceResult::Ok)
        std::fprintf(out, "%s removed.\n", kTovServiceName);
    else
        std::fprintf(out, "DeleteService failed - %s\n", ControlErrorText(control).c_str());
}

void StartServer(platform::IServiceControl& control, std::FILE* out)
{
    platform::StartServiceCommand(control, kTovServiceName, kTovServiceName, out);
}

void StopServer(platform::IServiceControl& control, std::FILE* out)
{
    EServiceState state;
    if (!OpenService(control, state, out))
        return;
    if (!StopAndWait(control, out))
        std::fprintf(out, "%s is not running.\n", kTovServiceName);
}

void ServiceMain(int argc, char** argv)
{
    platform::CStopSignals signals;
    // The stop handler must be in place before StartPending is reported. If the signals cannot be
    // set up, nothing is reported at all.
    if (!signals.Start(&ServiceControlHandler))
        return;
    // 3000 ms is the wait hint for the start. Stopped is reported afterwards on every path, even
    // when this report failed.
    if (ReportServiceStatus(EServiceState::StartPending, 0, 3000))
        tov::_tmain(argc, argv);
    ReportServiceStatus(EServiceState::Stopped, 0, 0);
}

void DebugServer(int argc, char** argv)
{
    // Console mode is set first, so every ReportServiceStatus during the run does nothing and
    // succeeds.
    SetConsoleMode(true);
    platform::CStopSignals signals;
    signals.Start(&ConsoleControlHandler);

    platform::CStdoutRedirect redirect;
    const std::string target = argc > 2 ? GetRedirectTarget(argv[2]) : std::string();
    if (argc > 2 && !target.empty())
    {
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::absolute(target, ec);
        std::printf("Output is redirect to '%s'\n", file.c_str());
        if (redirect.Open(file))
        {
            const platform::SLocalTime t = platform::ToLocalTime(platform::Clock().UnixMs());
            // year % 100 prints only the last two digits of the year.
            std::printf("\n%02d/%02d/%02d %02d:%02d:%02d: %s %s\n", t.month, t.day, t.year % 100,
                        t.hour, t.minute, t.second, kTovProgramName, kTovBanner);
        }
        else
        {
            // errno is saved at once, before the printf calls can change it.
            const int error = errno;
            std::printf("Could not open file '%s'; OS-Error: %li\n", file.c_str(),
                        static_cast<long>(error));
            std::printf("OS ErrorText:%s\n",
                        GetSystemErrorText(error, std::strerror(error)).c_str());
        }
    }
    std::printf("Debugging %s.\n", kTovServiceName);
    std::fflush(stdout);
    // Whatever stops the start is said on the console too: the log folder
    // may not exist, and stdout may go to a file.
    SetLogEcho(stderr, kTovProgramName);
    tov::_tmain(argc, argv);
    // Torn down in reverse order of setup: the echo, then the signal handlers, then the redirect.
    SetLogEcho(nullptr, {});
    signals.Stop();
    redirect.Restore();
}

int TovcomSrvEntry(int argc, char** argv, platform::IServiceControl& control)
{
    const ETovOption eOption = ParseTovOption(argc, argv);
    // An unknown option returns 2 before the locale, the time zone or the banner are touched.
    if (eOption == ETovOption::Unknown)
    {
        PrintUsage(stderr);
        return 2;
    }
    // The character locale comes from the environment. tzset loads the time zone before any local
    // time is formatted, as in DebugServer's timestamp.
    std::setlocale(LC_CTYPE, "");
    ::tzset();
    std::printf("\n%s %s\n", kTovProgramName, kTovBanner);
    switch (eOption)
    {
    // Cannot be reached, since Unknown has already returned above.
    case ETovOption::Unknown:
        break;
    case ETovOption::Install:
        InstallServer(control, stdout);
        break;
    case ETovOption::Help:
        PrintUsage(stdout);
        break;
    case ETovOption::Remove:
        RemoveServer(control, stdout);
        break;
    case ETovOption::Start:
        StartServer(control, stdout);
        break;
    case ETovOption::Stop:
        StopServer(control, stdout);
        break;
    case ETovOption::Debug:
        DebugServer(argc, argv);
        break;
    case ETovOption::Service:
        std::printf("\nStartServiceCtrlDispatcher being called.\n");
        std::printf("This may take several seconds.  Please wait.\n");
        std::fflush(stdout);
        ServiceMain(argc, argv);
        break;
    }
    std::printf("\nBy! %s %s \n", kTovProgramName, kTovBanner);
    return 0;
}

bool IsConsoleMode()
{
    return g_bConsoleMode.load();
}

void SetConsoleMode(bool bConsole)
{
    g_bConsoleMode.store(bConsole);
}

bool ReportServiceStatus(EServiceState eState, std::uint32_t nExitCode, std::uint32_t nWaitHint)
{
    // Console mode records nothing, not even the report count, and answers true.
    if (IsConsoleMode())
        return true;
    {
        std::lock_guard<std::mutex> lock(g_StatusLock);
        g_Status.eState = eState;
        // Only a start in progress refuses stop requests.
        g_Status.bAcceptsStop = eState != EServiceState::StartPending;
        g_Status.nExitCode = nExitCode;
        g_Status.nWaitHint = nWaitHint;
        // The final states Running and Stopped carry check point 0. Pending states take the next
        // counter value: StartPending and then StopPending give 1 and 2.
        g_Status.nCheckPoint = eState == EServiceState::Running || eState == EServiceState::Stopped
                                   ? 0
                                   : g_nCheckPoint++;
        // Counted for each recorded report, before the notification and whatever it answers.
        ++g_Status.nReports;
    }
    return platform::NotifyServiceManager(eState);
}

STovServiceStatus GetServiceStatus()
{
    std::lock_guard<std::mutex> lock(g_StatusLock);
    return g_Status;
}
