#pragma once
// The editor's stop and start of the OPC server's service, with the result
// codes it words for the engineer. Each call blocks while the service reports
// that it is stopping or starting, but no longer than the bound.

#include "platform/ServiceControl.h"

#include <cstdint>

namespace tagparse
{
inline constexpr const char* OpcServiceName = "RuviOpcServer";

enum EStopResult : std::int32_t
{
    StopDone = 0,
    StopNotStopped = 3,
    StopRefused = 4, // also when the service is not running
    StopNoService = 5,
    StopNoManager = 6,
};

enum EStartResult : std::int32_t
{
    StartDone = 0,
    StartWasRunning = 1,
    StartNotRunning = 4,
    StartRefused = 5,
    StartNoService = 6,
    StartNoManager = 7,
};

// Polls once a second (named time-out "ServicePoll"); a service still pending
// after "ServiceCommandBound" (above systemd's own start and stop time-outs)
// counts as not stopped or not running.
inline constexpr std::uint32_t ServiceCommandBoundMs = 300'000;

class CServiceCommands
{
public:
    EStopResult Stop(platform::IServiceControl& control);
    EStartResult Start(platform::IServiceControl& control);

    // The last state that a query or control reported.
    platform::EServiceState LastState() const { return m_eLastState; }

private:
    void WaitWhile(platform::IServiceControl& control, platform::EServiceState ePending);

    platform::EServiceState m_eLastState = platform::EServiceState::Stopped;
};
} // namespace tagparse
