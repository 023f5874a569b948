#pragma once
// The process-wide settings from TovcomSrv.ini, set once by the start-up
// before the listener starts and only read afterwards.

#include "comserver/core/TovLog.h"
#include "comserver/core/TovPaths.h"
#include "platform/ProcessPriority.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

using ETovPriority = platform::EProcessPriority;

struct STovSettings
{
    STovPaths paths;
    ETovPriority ePriority = ETovPriority::High; // [General] ProcessPriorityClass
    bool bFastAck = false;                       // [General] FastAck
    bool bSupportNonRuviPLCs = false;            // [General] SupportNonRuviPLCs
    std::int32_t nCopyRamToRomMs = 300'000;      // [Timeout] CopyRamToRom
    bool bLogServices = false;                   // [General] LogServices
    // The CPUs' ISO-on-TCP port: 102, another one for CPUs (simulators) that
    // listen on an unprivileged port.
    std::uint16_t uIsoOnTcpPort = 102; // [General] ISOonTCPPort
};

// "NORMAL_PRIORITY_CLASS" and "REALTIME_PRIORITY_CLASS" in any case; any
// other text, an empty one too, gives high priority.
ETovPriority ParsePriorityClass(std::string_view text);

// The settings of the INI file of paths; a missing file gives the defaults.
STovSettings ReadTovSettings(const STovPaths& paths);

const STovSettings& TovSettings();
void SetTovSettings(const STovSettings& settings);

// [Logfile] <COM port name>: whether the byte trace of that port is written.
bool IsComPortTraceEnabled(std::string_view comPort);

// Gives the process the priority (platform/ProcessPriority.h). When Linux
// refuses, logs it at level E and answers false; the server goes on.
bool ApplyProcessPriority(ETovPriority ePriority);

// The services trace "Logfile Services.txt" that the variable services write to.
CTovComLog& ServicesTrace();
