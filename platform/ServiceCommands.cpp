/*
 * Runs the console's start and stop commands against an IServiceControl, printing to out. Each
 * command queries or sends the request, then WaitWhilePending polls while the service stays
 * pending, printing a dot per round before the final text. Errors carry the control's last error
 * as "text (0xcode)".
 */
#include "platform/ServiceCommands.h"

namespace platform
{
namespace
{
std::string ControlErrorText(const IServiceControl& control)
{
    return FormatErrorText(control.LastError(), control.LastErrorText());
}

EServiceState PrintWhilePending(IServiceControl& control, const std::string& service,
                                EServiceState pending, std::FILE* out)
{
    return WaitWhilePending(control, service, pending,
                            [out]
                            {
                                std::fputs(".", out);
                                std::fflush(out);
                            });
}
} // namespace

std::string FormatErrorText(int nError, std::string_view text)
{
    // The bound counts 14 for the code part: a 243-character text gives 257 and so an empty
    // result, while 242 still fits.
    if (text.empty() || text.size() + 14 > 256)
        return {};
    char code[16];
    // Negative codes print in their unsigned form; the longest, " (0xffffffff)", fits code with
    // its terminator.
    std::snprintf(code, sizeof code, " (0x%x)", static_cast<unsigned>(nError));
    return std::string(text) + code;
}

bool OpenServiceForCommand(IServiceControl& control, const std::string& service,
                           EServiceState& state, std::FILE* out)
{
    // ManagerUnavailable gets its own text; every other failure, such as NotInstalled, prints the
    // OpenService one.
    switch (control.QueryState(service, state))
    {
    case EServiceResult::Ok:
        return true;
    case EServiceResult::ManagerUnavailable:
        std::fprintf(out, "OpenSCManager failed - %s\n", ControlErrorText(control).c_str());
        return false;
    default:
        std::fprintf(out, "OpenService failed - %s\n", ControlErrorText(control).c_str());
        return false;
    }
}

void StartServiceCommand(IServiceControl& control, const std::string& service,
                         const char* display, std::FILE* out)
{
    EServiceState state;
    if (!OpenServiceForCommand(control, service, state, out))
        return;
    if (state == EServiceState::Running)
    {
        std::fprintf(out, "%s is running.\n", display);
        return;
    }
    if (control.Start(service) != EServiceResult::Ok)
    {
        std::fprintf(out, "\n%s failed to start: %s\n", display, ControlErrorText(control).c_str());
        return;
    }
    std::fprintf(out, "Starting %s.", display);
    std::fflush(out);
    // Anything but Running after the wait, including a state left pending by a failed query, reads
    // as a failure.
    if (PrintWhilePending(control, service, EServiceState::StartPending, out) ==
        EServiceState::Running)
        std::fprintf(out, "\n%s started.\n", display);
    else
        std::fprintf(out, "\n%s failed to start.\n", display);
}

bool StopAndWaitCommand(IServiceControl& control, const std::string& service,
                        const char* display, std::FILE* out)
{
    // The control's error stays in LastError for the caller to print.
    if (control.Stop(service) != EServiceResult::Ok)
        return false;
    std::fprintf(out, "Stopping %s.", display);
    std::fflush(out);
    if (PrintWhilePending(control, service, EServiceState::StopPending, out) ==
        EServiceState::Stopped)
        std::fprintf(out, "\n%s stopped.\n", display);
    else
        std::fprintf(out, "\n%s failed to stop.\n", display);
    return true;
}
} // namespace platform
