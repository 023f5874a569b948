#pragma once
// The console's service commands of the service programs (-start, -stop):
// the manager asked, the pending states shown with a dot per poll, and the
// texts the programs print.

#include "platform/ServiceControl.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace platform
{
// "<text> (0x<error>)"; empty when there is no text or it would not fit 256 characters.
std::string FormatErrorText(int nError, std::string_view text);

// The service's state; false after "OpenSCManager failed - ..." or
// "OpenService failed - ..." was printed.
bool OpenServiceForCommand(IServiceControl& control, const std::string& service,
                           EServiceState& state, std::FILE* out);
// Starts the service and waits while it is pending; display names it in the texts.
void StartServiceCommand(IServiceControl& control, const std::string& service,
                         const char* display, std::FILE* out);
// Sends the stop and waits while it is pending; false (nothing printed) when
// the manager refused the stop.
bool StopAndWaitCommand(IServiceControl& control, const std::string& service,
                        const char* display, std::FILE* out);
} // namespace platform
