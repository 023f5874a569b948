/*
 * Acts as the command-line front end of the server. TagServerEntry parses the first argument; help
 * and unknown options only print usage. Every other option first derives the folders from the
 * program root and the registry, then reads [General] from the project file into shared globals,
 * then configures the log. After that the entry dispatches to registration, unregistration, start,
 * stop, a console debug run or a service run. Registration goes through the OPC layer together
 * with a service registration and a polkit rule file. Console mode turns ReportServiceStatus into
 * a no-op, so the same _tmain serves both the debug and the service run.
 */
#include "opcserver/service/TagServerShell.h"

#include "opcserver/base/Log.h"
#include "opcserver/service/TagServerMain.h"

#include "opcda/Application.h"
#include "opcda/OpcRegistration.h"
#include "opcda/OpcServiceRegistration.h"
#include "packaging/UnitTemplates.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"
#include "platform/ServiceCommands.h"
#include "platform/StdoutRedirect.h"
#include "platform/StopSignals.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

using platform::EServiceState;

namespace tagserver
{
namespace
{
// g_Lock guards g_Folders and g_Settings; both are set once in TagServerEntry before anything
// reads them.
std::mutex g_Lock;
SFolders g_Folders;
SGlobalSettings g_Settings;
std::atomic<bool> g_bConsoleMode{false};
std::mutex g_StatusLock;
// Counter of pending status reports; changed only under g_StatusLock.
std::uint32_t g_nCheckPoint = 1;

// Joins with single spaces and no quoting: {"tagserver","-RegServer"} gives "tagserver
// -RegServer", and an argument containing a space cannot be told apart afterwards.
std::string JoinArguments(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i)
    {
        if (i > 0)
            line += ' ';
        line += argv[i];
    }
    return line;
}

// The layer's registration with the option of the command line; the
// result of processCommandLine.
long RunRegistration(platform::IServiceControl& control, const std::string& commandLine)
{
    // A read_symlink failure leaves the program path empty rather than throwing. The result stays
    // -1 when initialise fails, and the layer is terminated and released in either case.
    opcda::Application* pApp = opcda::Application::getApp();
    ApplySettings(*pApp);
    pApp->setServiceName(kServiceName);
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    opcda::COpcServiceRegistration service(control, program,
                                           std::string(packaging::UnitTemplate(kServiceName)),
                                           &LogLayerLine);
    opcda::COpcFileRegistration registration(&LogLayerLine, &service);
    pApp->setRegistration(&registration);
    long result = -1;
    if (pApp->initialize(CreateMyCreator()) >= 0)
        result = pApp->processCommandLine(commandLine);
    pApp->terminate();
    opcda::Application::releaseApp();
    return result;
}

// The polkit rule that lets the sockets' group restart the service (the
// editor's Reconfigure OPC Server): RUVI_POLKIT_RULES_DIR moves its folder.
std::filesystem::path PolkitRuleFile()
{
    // A set, non-empty variable replaces the folder; the file name is always "50-" followed by the
    // service name and ".rules".
    const char* folder = std::getenv("RUVI_POLKIT_RULES_DIR");
    return std::filesystem::path(folder && *folder ? folder : "/etc/polkit-1/rules.d") /
           (std::string("50-") + kServiceName + ".rules");
}

// Replaced whole, readable by polkit.
void WritePolkitRule(std::FILE* out)
{
    // A failed write is printed and logged, but does not stop the installation.
    const std::string_view text = packaging::PolkitRule(kServiceName);
    const std::filesystem::path file = PolkitRuleFile();
    const int error = platform::ReplaceFile(file, text, 0644);
    if (error == 0)
        return;
    const std::string message =
        "The polkit rule could not be written" + platform::ErrorSuffix(error, file.string());
    std::fprintf(out, "%s.\n", message.c_str());
    Log('E', "SERVICE::", "CmdInstallService", nullptr, "%s", message.c_str());
}

void RemovePolkitRule(std::FILE* out)
{
    const std::filesystem::path file = PolkitRuleFile();
    // A rule that is already absent (ENOENT) counts as removed.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT)
        return;
    const std::string message =
        "The polkit rule could not be removed" + platform::ErrorSuffix(errno, file.string());
    std::fprintf(out, "%s.\n", message.c_str());
    Log('E', "SERVICE::", "CmdRemoveService", nullptr, "%s", message.c_str());
}

std::string ControlErrorText(const platform::IServiceControl& control)
{
    return platform::FormatErrorText(control.LastError(), control.LastErrorText());
}

// Runs on a stop signal in debug mode: announces the stop, then sets EndEvent.
void ConsoleControlHandler(int)
{
    std::printf("Stopping %s.\n", kDisplayName);
    std::fflush(stdout);
    SignalEndEvent();
}

// Reports StopPending before setting EndEvent, so the manager learns of the stop before _tmain
// begins tearing down.
void ServiceControlHandler(int)
{
    ReportServiceStatus(EServiceState::StopPending, 0, 0);
    SignalEndEvent();
}
} // namespace

// The project folder defaults to root/INI. A ProjectPath string value in the registry replaces it,
// and appending "" gives it a trailing separator. The project file is looked up in that folder,
// and root-relative project folder/Tagserver.ini is used when the lookup finds nothing.
SFolders MakeFolders(const std::filesystem::path& root)
{
    SFolders folders;
    folders.root = root;
    folders.project = root / "INI";
    platform::CRegistry registry;
    if (registry.Open(platform::ERegistryRoot::LocalMachine, kRegistryKey,
                      platform::KEY_QUERY_VALUE) &&
        registry.Query("ProjectPath") && registry.GetType() == platform::REG_SZ)
        folders.project = std::filesystem::path(registry.GetValue()) / "";
    registry.Close();
    folders.log = root / "LOG";
    folders.projectFile =
        platform::ResolveInFolder(folders.project, "Tagserver.ini").value_or(folders.project /
                                                                             "Tagserver.ini");
    return folders;
}

// Every key falls back to its default when absent or unreadable, for example CyclicTime 5 ms,
// separator "/", property separator "#" and an empty socket group. Text values are limited by the
// 256-byte buffer.
SGlobalSettings ReadGlobalSettings(const std::filesystem::path& projectFile)
{
    // Not opened when it is a FIFO or a device: that open or read would never end.
    if (platform::CheckRegularFile(projectFile, platform::kMaxConfigFileBytes) !=
        platform::EFileRead::Ok)
        Log('E', "SERVICE::", "main", nullptr, "The Configuration-File %s could not be opened",
            projectFile.c_str());
    // A failed check is only logged; the settings are still read and fall back to their defaults
    // where nothing is read.
    const auto readInt = [&](const char* key, std::int32_t defaultValue)
    { return platform::GetPrivateProfileInt("General", key, defaultValue, projectFile); };
    const auto readText = [&](const char* key, const char* defaultValue)
    {
        char buffer[256];
        platform::GetPrivateProfileString("General", key, defaultValue, buffer, sizeof buffer,
                                          projectFile);
        return std::string(buffer);
    };
    SGlobalSettings settings;
    settings.bLogTrace = readInt("LogTrace", 0) != 0;
    settings.bLogError = readInt("LogError", 1) != 0;
    settings.nLogfileSize = readInt("LogfileSize", 10000);
    settings.nCyclicTime = readInt("CyclicTime", 5);
    settings.bCaseSensitive = readInt("CaseSensitive", 0) != 0;
    settings.strUsedSeparator = readText("UsedSeparator", "/");
    settings.strUsedPropertySeparator = readText("UsedPropertySeparator", "#");
    settings.nMinUpdateTime = readInt("MinUpdateTime", 20);
    settings.strSocketGroup = readText("SocketGroup", "");
    return settings;
}

// The lock covers only the read of the reference; callers then use the global directly, which is
// why it is set before any reader runs.
const SFolders& Folders()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Folders;
}

const SGlobalSettings& GlobalSettings()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Settings;
}

void SetFolders(SFolders folders)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Folders = std::move(folders);
}

void SetGlobalSettings(SGlobalSettings settings)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Settings = std::move(settings);
}

char FirstCharacter(const std::string& text)
{
    return text.empty() ? '\0' : text.front();
}

// Only argv[1] is looked at. A missing argument, or one not starting with '-' or '/', means a
// service run. The rest of the word is compared without case, so "/regserver", "-RegServer" and
// "--help" (through "-help") are recognised. Any other word gives Unknown.
ETagOption ParseTagOption(int argc, const char* const* argv)
{
    if (argc < 2 || argv[1] == nullptr || (argv[1][0] != '-' && argv[1][0] != '/'))
        return ETagOption::Service;
    const std::string_view word = argv[1] + 1;
    const struct
    {
        const char* word;
        ETagOption option;
    } words[] = {
        {"RegServer", ETagOption::RegServer}, {"?", ETagOption::Help},
        {"help", ETagOption::Help},           {"UnRegServer", ETagOption::UnRegServer},
        {"start", ETagOption::Start},         {"stop", ETagOption::Stop},
        {"debug", ETagOption::Debug},         {"h", ETagOption::Help},
        {"-help", ETagOption::Help},
    };
    for (const auto& w : words)
        if (platform::EqualsNoCase(word, w.word))
            return w.option;
    return ETagOption::Unknown;
}

// Gives an empty string when the C library has no text; otherwise the text followed by the code in
// hex, for example errno 2 gives the text followed by " (0x2)".
std::string GetSystemErrorText(int nError)
{
    const char* text = std::strerror(nError);
    if (text == nullptr || *text == '\0')
        return {};
    char code[16];
    std::snprintf(code, sizeof code, " (0x%x)", static_cast<unsigned>(nError));
    return text + std::string(code);
}

void ShowUsage(std::FILE* out)
{
    // The name the program is started by here, not the one of its banner.
    constexpr const char* szName = "tagserver";
    std::fprintf(out, "%s -?             to diplay usage help\n", szName);
    std::fprintf(out, "%s -help          to diplay usage help\n", szName);
    std::fprintf(out, "%s -start         to start the service\n", szName);
    std::fprintf(out, "%s -stop          to stop the service\n", szName);
    std::fprintf(out, "%s -regserver     to register the service\n", szName);
    std::fprintf(out, "%s -unregserver   to unregister the service\n", szName);
}

// A result of 1 means the layer registered the service: the display name is stored, the polkit
// rule written and success reported. 0 prints nothing, and any other value prints the service
// control's last error.
void CmdInstallService(platform::IServiceControl& control, const std::string& commandLine,
                       std::FILE* out)
{
    Log('T', "SERVICE::", "CmdInstallService", nullptr, "Entry");
    const long result = RunRegistration(control, commandLine);
    if (result == 1)
    {
        platform::SetRegistryString(platform::ERegistryRoot::LocalMachine, kServiceRegistryKey,
                                    "DisplayName", kDisplayName);
        WritePolkitRule(out);
        std::fprintf(out, "%s installed.\n", kDisplayName);
        Log('T', "SERVICE::", "CmdInstallService", nullptr, "%s installed.\n", kDisplayName);
    }
    else if (result != 0)
    {
        const std::string text = ControlErrorText(control);
        std::fprintf(out, "CreateService failed - %s.\n", text.c_str());
        Log('E', "SERVICE::", "CmdInstallService", nullptr, "CreateService failed - %s\n.",
            text.c_str());
    }
    Log('T', "SERVICE::", "CmdInstallService", nullptr, "Exit");
}

// Same result handling as the installation, undoing each of its steps.
void CmdRemoveService(platform::IServiceControl& control, const std::string& commandLine,
                      std::FILE* out)
{
    Log('T', "SERVICE::", "CmdRemoveService", nullptr, "Entry");
    Log('L', "SERVICE::", "CmdRemoveService", nullptr, "OPC-Server unregisterd as NT-Service");
    const long result = RunRegistration(control, commandLine);
    if (result == 1)
    {
        platform::DeleteRegistryValue(platform::ERegistryRoot::LocalMachine, kServiceRegistryKey,
                                      "DisplayName");
        RemovePolkitRule(out);
        std::fprintf(out, "%s removed.\n", kDisplayName);
        Log('T', "SERVICE::", "CmdRemoveService", nullptr, "%s removed.\n", kDisplayName);
    }
    else if (result != 0)
    {
        const std::string text = ControlErrorText(control);
        std::fprintf(out, "DeleteService failed - %s\n", text.c_str());
        Log('E', "SERVICE::", "CmdRemoveService", nullptr, "DeleteService failed - %s.\n",
            text.c_str());
    }
    Log('T', "SERVICE::", "CmdRemoveService", nullptr, "Exit");
}

void CmdStartService(platform::IServiceControl& control, std::FILE* out)
{
    Log('L', "SERVICE::", "CmdStartService", nullptr, "OPC-Server (NT-Service) started");
    platform::StartServiceCommand(control, kServiceName, kDisplayName, out);
}

// "not running" is printed only when the service could be opened but stopping and waiting did not
// succeed.
void CmdStopService(platform::IServiceControl& control, std::FILE* out)
{
    Log('L', "SERVICE::", "CmdStopService", nullptr, "OPC-Server (NT-Service) stopped");
    EServiceState state;
    if (platform::OpenServiceForCommand(control, kServiceName, state, out) &&
        !platform::StopAndWaitCommand(control, kServiceName, kDisplayName, out))
        std::fprintf(out, "%s is not running.\n", kDisplayName);
}

// Without stop signal handlers the function returns without reporting any status. _tmain runs only
// when the StartPending report succeeds, and Stopped is reported in every other case.
void ServiceMain(int argc, char** argv)
{
    platform::CStopSignals signals;
    if (!signals.Start(&ServiceControlHandler))
        return;
    if (ReportServiceStatus(EServiceState::StartPending, 0, 30000))
        _tmain(argc, argv);
    ReportServiceStatus(EServiceState::Stopped, 0, 0);
}

// Stop signals print a message and set EndEvent; redirection and echo are undone in reverse order
// after _tmain.
void DebugServer(int argc, char** argv)
{
    platform::CStopSignals signals;
    signals.Start(&ConsoleControlHandler);

    platform::CStdoutRedirect redirect;
    static constexpr std::string_view kPrefix = "stdout=";
    // The file name keeps its case: lowering it would name another file here.
    const std::string_view option = argc > 2 && argv[2][0] != '\0' ? argv[2] + 1 : "";
    if (option.size() >= kPrefix.size() &&
        platform::EqualsNoCase(option.substr(0, kPrefix.size()), kPrefix))
    {
        std::error_code ec;
        const std::filesystem::path file =
            std::filesystem::absolute(std::string(option.substr(kPrefix.size())), ec);
        std::printf("Output is redirect to '%s'\n", file.c_str());
        if (redirect.Open(file))
        {
            // The start line is dated month/day/two-digit year in local time, which is why
            // TagServerEntry calls tzset first.
            const platform::SLocalTime t = platform::ToLocalTime(platform::Clock().UnixMs());
            std::printf("\n%02d/%02d/%02d %02d:%02d:%02d: %s %s\n", t.month, t.day, t.year % 100,
                        t.hour, t.minute, t.second, kProgramName, kBanner);
        }
        else
        {
            const int error = errno;
            std::printf("Could not open file '%s'; OS-Error: %li\n", file.c_str(),
                        static_cast<long>(error));
            std::printf("OS ErrorText:%s\n", GetSystemErrorText(error).c_str());
        }
    }
    std::printf("Debugging %s.\n", kDisplayName);
    std::fflush(stdout);
    // Whatever stops the start is said on the console too: the log folder
    // may not exist, and stdout may go to a file.
    ServerLog().SetEcho(stderr);
    _tmain(argc, argv);
    ServerLog().SetEcho(nullptr);
    signals.Stop();
    redirect.Restore();
}

// Help prints usage on stdout and returns 0; an unknown option prints it on stderr and returns 2.
// Both return before folders, settings or the log exist. Every other option returns 0, whatever
// its command did.
int TagServerEntry(int argc, char** argv, platform::IServiceControl& control)
{
    const ETagOption eOption = ParseTagOption(argc, argv);
    if (eOption == ETagOption::Help || eOption == ETagOption::Unknown)
    {
        ShowUsage(eOption == ETagOption::Help ? stdout : stderr);
        return eOption == ETagOption::Help ? 0 : 2;
    }
    // Order matters: the project file path comes from the folders, the log settings come from the
    // global settings, and the log folder is set before the first Log.
    SetFolders(MakeFolders(platform::GetProgramFolder(kRootVariable)));
    const SFolders& folders = Folders();
    SetLogFolder(folders.log);
    SetGlobalSettings(ReadGlobalSettings(folders.projectFile));
    const SGlobalSettings& settings = GlobalSettings();
    ServerLog().ApplySettings(settings.bLogTrace, settings.bLogError, settings.nLogfileSize);
    Log('T', "SERVICE::", "main", nullptr, "Entry, strRootPath=%s, strIniPath=%s",
        folders.root.c_str(), folders.project.c_str());

    std::setlocale(LC_CTYPE, "");
    ::tzset();
    std::printf("\n%s %s\n", kProgramName, kBanner);
    std::fflush(stdout);
    const std::string commandLine = JoinArguments(argc, argv);
    switch (eOption)
    {
    case ETagOption::RegServer:
        CmdInstallService(control, commandLine, stdout);
        break;
    case ETagOption::Help:
    case ETagOption::Unknown:
        break;
    case ETagOption::UnRegServer:
        CmdRemoveService(control, commandLine, stdout);
        break;
    case ETagOption::Start:
        CmdStartService(control, stdout);
        break;
    case ETagOption::Stop:
        CmdStopService(control, stdout);
        break;
    case ETagOption::Debug:
        // Console mode is set before the run, so _tmain's status reports skip the service manager.
        SetConsoleMode(true);
        DebugServer(argc, argv);
        break;
    case ETagOption::Service:
        std::printf("\nStartServiceCtrlDispatcher being called.\n");
        std::printf("This may take several seconds.  Please wait.\n");
        std::fflush(stdout);
        Log('T', "SERVICE::", "main", nullptr, "Start OPCServer");
        Log('L', "SERVICE::", "main", nullptr,
            "OPC-Server started as NT-Service, RootPath=%s, IniPath=%s", folders.root.c_str(),
            folders.project.c_str());
        ServiceMain(argc, argv);
        break;
    }
    std::fflush(stdout);
    Log('T', "SERVICE::", "main", nullptr, "Exit");
    Log('L', "SERVICE::", "main", nullptr, "OPC-Server terminated\n\n");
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

// In console mode this returns true without notifying anything. Otherwise StartPending and
// StopPending each advance the check point, and the result is whatever the service manager
// notification returns. The two numeric arguments are not used.
bool ReportServiceStatus(EServiceState eState, std::uint32_t, std::uint32_t)
{
    if (IsConsoleMode())
        return true;
    {
        // The check point counts the pending reports, as the service manager expects.
        std::lock_guard<std::mutex> lock(g_StatusLock);
        if (eState != EServiceState::Running && eState != EServiceState::Stopped)
            ++g_nCheckPoint;
    }
    return platform::NotifyServiceManager(eState);
}
} // namespace tagserver
