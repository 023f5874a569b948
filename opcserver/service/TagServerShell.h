#pragma once
// The tag server's shell: its folders and [General] settings, the command
// line, the service commands, and the service and console runs around the
// server's life cycle (TagServerMain.h).

#include "platform/ServiceControl.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace tagserver
{
inline constexpr const char* kServiceName = "RuviOpcServer";
inline constexpr const char* kDisplayName = "RUVI OPC Server";
inline constexpr const char* kProgramName = "Tagserver.exe";
inline constexpr const char* kBanner = "OPC server for S7 PLCs 7.0";
inline constexpr const char* kRegistryKey = "SOFTWARE\\Ruvi GmbH\\Ruvi OPC";
inline constexpr const char* kRootVariable = "TAGSERVER_ROOT";
// The service's key as the service manager keeps it on Windows; the editor
// takes a "DisplayName" there as the sign that the server is installed.
inline constexpr const char* kServiceRegistryKey =
    "System\\CurrentControlSet\\Services\\RuviOpcServer";

struct SFolders
{
    std::filesystem::path root;
    std::filesystem::path project; // ProjectPath (text values only), else root/INI
    std::filesystem::path log;     // root/LOG
    std::filesystem::path projectFile;
};

// The folders for a program root; ProjectPath is read from the HKLM store.
SFolders MakeFolders(const std::filesystem::path& root);

struct SGlobalSettings
{
    bool bLogTrace = false;
    bool bLogError = true;
    std::int32_t nLogfileSize = 10000; // KB
    std::int32_t nCyclicTime = 5;      // ms
    bool bCaseSensitive = false;
    std::string strUsedSeparator = "/";
    std::string strUsedPropertySeparator = "#";
    std::int32_t nMinUpdateTime = 20; // ms
    // Group whose members may use the OPC socket (mode 0660); empty keeps the server's own.
    std::string strSocketGroup;
};

// [General] of the project file, read in the order the keys are listed; a
// missing file gives one E line and the defaults.
SGlobalSettings ReadGlobalSettings(const std::filesystem::path& projectFile);

// The process-wide folders and settings, set once by TagServerEntry.
const SFolders& Folders();
const SGlobalSettings& GlobalSettings();
void SetFolders(SFolders folders);
void SetGlobalSettings(SGlobalSettings settings);

// The first character of a separator setting; '\0' when it is empty.
char FirstCharacter(const std::string& text);

enum class ETagOption
{
    RegServer,
    Help,
    UnRegServer,
    Start,
    Stop,
    Debug,
    Service, // no option, or an argument that is no option
    Unknown, // "-" or "/" and a word that is none of the options
};

// The second argument: "-" or "/" and an option word in any case; "-h" and
// "--help" ask for the usage too.
ETagOption ParseTagOption(int argc, const char* const* argv);

// "<text> (0x<error>)" for errno nError; empty when the system has no text.
std::string GetSystemErrorText(int nError);

void ShowUsage(std::FILE* out);
// commandLine holds the option (-RegServer, -UnRegServer); an explicit
// registration also installs (removes) the service unit.
void CmdInstallService(platform::IServiceControl& control, const std::string& commandLine,
                       std::FILE* out);
void CmdRemoveService(platform::IServiceControl& control, const std::string& commandLine,
                      std::FILE* out);
void CmdStartService(platform::IServiceControl& control, std::FILE* out);
void CmdStopService(platform::IServiceControl& control, std::FILE* out);

// The program: folders, settings, log, banner, the option's action; answers
// 0. The usage asked for goes to standard output before any folder, log or
// socket is touched; an unknown option prints it on standard error and
// answers 2.
int TagServerEntry(int argc, char** argv, platform::IServiceControl& control);

// The foreground service run and the console run (-debug).
void ServiceMain(int argc, char** argv);
void DebugServer(int argc, char** argv);

bool IsConsoleMode();
void SetConsoleMode(bool bConsole);
// In console mode does nothing and succeeds; else tells the service manager.
bool ReportServiceStatus(platform::EServiceState eState, std::uint32_t nExitCode,
                         std::uint32_t nWaitHint);
} // namespace tagserver
