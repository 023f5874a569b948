#pragma once
// The service shell of tovcomsrv: command line, service commands, the
// service and console runs, and the status reported to the service manager.

#include "platform/ServiceControl.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

inline constexpr const char* kTovServiceName = "TovcomHost";
inline constexpr const char* kTovProgramName = "tovcomsrv";
inline constexpr const char* kTovBanner = "S7 communication server 1.0";

enum class ETovOption
{
    Install,
    Help,
    Remove,
    Start,
    Stop,
    Debug,
    Service, // no option, or an argument that is no option
    Unknown, // "-" or "/" and a word that is none of the options
};

// The option of the first argument: "-" or "/" and an option word in any
// case; "-h" and "--help" ask for the usage too.
ETovOption ParseTovOption(int argc, const char* const* argv);

// The file of the console run's second argument: the text after its first
// character must begin with "stdout=" (any case); empty when it does not.
std::string GetRedirectTarget(const char* szArgument);

// "<text> (0x<error>)"; empty when there is no text or it would not fit 256 characters.
std::string GetSystemErrorText(int nError, std::string_view text);

// The entry routine: banner, option, closing line; answers 0. The usage
// asked for goes to standard output before anything else is done; an
// unknown option prints it on standard error and answers 2.
int TovcomSrvEntry(int argc, char** argv, platform::IServiceControl& control);

void PrintUsage(std::FILE* out);
void InstallServer(platform::IServiceControl& control, std::FILE* out);
void RemoveServer(platform::IServiceControl& control, std::FILE* out);
void StartServer(platform::IServiceControl& control, std::FILE* out);
void StopServer(platform::IServiceControl& control, std::FILE* out);

// Runs the server under the service manager (the foreground service run).
void ServiceMain(int argc, char** argv);
// Runs the server in the console until Ctrl+C, SIGTERM or SIGHUP.
void DebugServer(int argc, char** argv);

// The status record last reported to the service manager.
struct STovServiceStatus
{
    platform::EServiceState eState = platform::EServiceState::Stopped;
    bool bAcceptsStop = false;
    std::uint32_t nExitCode = 0;
    std::uint32_t nCheckPoint = 0;
    std::uint32_t nWaitHint = 0;
    std::uint32_t nReports = 0; // how many reports reached the manager
};

bool IsConsoleMode();
void SetConsoleMode(bool bConsole);
// In console mode does nothing and succeeds; else records the state and
// tells the service manager.
bool ReportServiceStatus(platform::EServiceState eState, std::uint32_t nExitCode,
                         std::uint32_t nWaitHint);
STovServiceStatus GetServiceStatus();
