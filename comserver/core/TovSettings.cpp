/*
 * Reads TovcomSrv.ini into an STovSettings value, keeps one file-level copy of it for the process,
 * and provides helpers for priority and per-port trace. ReadTovSettings reads the priority text
 * through a direct profile read and the other keys through a cached INI load. SetTovSettings
 * stores the result and TovSettings returns a reference to it. IsComPortTraceEnabled reads the INI
 * file named in that stored copy, so it depends on SetTovSettings having run first.
 */
#include "comserver/core/TovSettings.h"

#include "platform/ErrorText.h"
#include "platform/IniFile.h"

#include <cstring>
#include <string>

namespace
{
STovSettings g_Settings;
} // namespace

ETovPriority ParsePriorityClass(std::string_view text)
{
    if (platform::EqualsNoCase(text, "NORMAL_PRIORITY_CLASS"))
        return ETovPriority::Normal;
    if (platform::EqualsNoCase(text, "REALTIME_PRIORITY_CLASS"))
        return ETovPriority::Realtime;
    return ETovPriority::High;
}

STovSettings ReadTovSettings(const STovPaths& paths)
{
    STovSettings settings;
    settings.paths = paths;
    char priority[1024];
    platform::GetPrivateProfileString("General", "ProcessPriorityClass", "", priority,
                                      sizeof priority, paths.iniFile);
    settings.ePriority = ParsePriorityClass(priority);
    const platform::CIniFile ini = platform::LoadIniCached(paths.iniFile);
    settings.bFastAck = ini.GetInt("General", "FastAck", 0) != 0;
    settings.bSupportNonRuviPLCs = ini.GetInt("General", "SupportNonRuviPLCs", 0) != 0;
    settings.nCopyRamToRomMs = ini.GetInt("Timeout", "CopyRamToRom", 300'000);
    settings.bLogServices = ini.GetInt("General", "LogServices", 0) != 0;
    // A value that is no port keeps the CPUs' standard port.
    const int port = ini.GetInt("General", "ISOonTCPPort", settings.uIsoOnTcpPort);
    if (port > 0 && port <= 0xFFFF)
        settings.uIsoOnTcpPort = static_cast<std::uint16_t>(port);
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
    // The port name itself is the key under [Logfile]. It is read through the profile reader on
    // each call, not from the cached INI.
    return platform::GetPrivateProfileInt("Logfile", key.c_str(), 0, g_Settings.paths.iniFile) != 0;
}

bool ApplyProcessPriority(ETovPriority ePriority)
{
    const int error = platform::SetProcessPriority(ePriority);
    if (error == 0)
        return true;
    LogMessage('E', "main::", "_tmain", nullptr, "cannot set %s: %s (0x%x)",
               platform::PriorityClassName(ePriority), platform::SystemErrorText(error).c_str(),
               error);
    return false;
}

CTovComLog& ServicesTrace()
{
    // Constructed on the first call; every caller shares this one log.
    static CTovComLog trace;
    return trace;
}
