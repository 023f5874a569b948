/*
 * Reads the process settings from the ini file into one file-level STovSettings, which
 * SetTovSettings replaces and TovSettings returns by reference. IsComPortTraceEnabled reads the
 * ini named in those settings. ApplyProcessPriority maps a priority class onto Linux scheduling
 * and nice values and logs any failure. ServicesTrace hands out one shared log.
 */
#include "comserver/TovSettings.h"

#include "platform/IniFile.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/resource.h>

namespace
{
STovSettings g_Settings;

constexpr int kHighNice = -10;
constexpr int kRealtimePriority = 10;

// High and any value outside the enum share the high class name.
const char* PriorityClassName(ETovPriority ePriority)
{
    switch (ePriority)
    {
    case ETovPriority::Normal:
        return "NORMAL_PRIORITY_CLASS";
    case ETovPriority::Realtime:
        return "REALTIME_PRIORITY_CLASS";
    case ETovPriority::High:
        break;
    }
    return "HIGH_PRIORITY_CLASS";
}
} // namespace

ETovPriority ParsePriorityClass(std::string_view text)
{
    if (platform::EqualsNoCase(text, "NORMAL_PRIORITY_CLASS"))
        return ETovPriority::Normal;
    if (platform::EqualsNoCase(text, "REALTIME_PRIORITY_CLASS"))
        return ETovPriority::Realtime;
    // Matching ignores case; any other text, as when the key is absent, gives High.
    return ETovPriority::High;
}

STovSettings ReadTovSettings(const STovPaths& paths)
{
    STovSettings settings;
    settings.paths = paths;
    char priority[1024];
    // The priority comes from a direct profile read, the other keys from the cached ini.
    platform::GetPrivateProfileString("General", "ProcessPriorityClass", "", priority,
                                      sizeof priority, paths.iniFile);
    settings.ePriority = ParsePriorityClass(priority);
    const platform::CIniFile ini = platform::LoadIniCached(paths.iniFile);
    settings.bFastAck = ini.GetInt("General", "FastAck", 0) != 0;
    settings.bSupportNonRuviPLCs = ini.GetInt("General", "SupportNonRuviPLCs", 0) != 0;
    settings.nCopyRamToRomMs = ini.GetInt("Timeout", "CopyRamToRom", 300'000);
    settings.bLogServices = ini.GetInt("General", "LogServices", 0) != 0;
    return settings;
}

const STovSettings& TovSettings()
{
    return g_Settings;
}

void SetTovSettings(const STovSettings& settings)
{
    g_Settings = settings;
}

bool IsComPortTraceEnabled(std::string_view comPort)
{
    const std::string key(comPort);
    // The file named in the current global settings is read on each call, so SetTovSettings must
    // have set the paths first.
    return platform::GetPrivateProfileInt("Logfile", key.c_str(), 0, g_Settings.paths.iniFile) != 0;
}

bool ApplyProcessPriority(ETovPriority ePriority)
{
    int rc = 0;
    sched_param param{};
    // Normal leaves realtime scheduling and resets nice to 0; High only sets nice to -10; Realtime
    // switches to round-robin at priority 10.
    switch (ePriority)
    {
    case ETovPriority::Normal:
        rc = ::sched_setscheduler(0, SCHED_OTHER, &param);
        if (rc == 0)
            rc = ::setpriority(PRIO_PROCESS, 0, 0);
        break;
    case ETovPriority::High:
        rc = ::setpriority(PRIO_PROCESS, 0, kHighNice);
        break;
    case ETovPriority::Realtime:
        param.sched_priority = kRealtimePriority;
        rc = ::sched_setscheduler(0, SCHED_RR, &param);
        break;
    }
    if (rc == 0)
        return true;
    // errno is saved before logging can change it.
    const int error = errno;
    LogMessage('E', "main::", "_tmain", nullptr, "cannot set %s: %s (0x%x)",
               PriorityClassName(ePriority), std::strerror(error), error);
    return false;
}

CTovComLog& ServicesTrace()
{
    static CTovComLog trace;
    return trace;
}
