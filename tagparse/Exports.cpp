/*
 * Makes the parser library's C entry points by handing each call to the tagparse checks, the
 * service commands or the time conversion. The two service commands lock one mutex and use one
 * CServiceCommands for the whole process, so one command's last known service state carries into
 * the next call. Each command builds a new systemd service control and returns the no-manager code
 * if none can be made. Utc2LocalTime copies its eight pointed-to fields into one SSystemTime,
 * converts it in place and writes it back only when the conversion succeeds.
 */
#include "tagparse/Tagparse.h"

#include "tagparse/LocalTime.h"
#include "tagparse/ServiceCommands.h"
#include "tagparse/Validation.h"

#include <mutex>

namespace
{
// The service commands share their status record and run one at a time.
std::mutex s_ServiceLock;
// Lives as long as the library does, so the state one command ends on is where the next command's
// query starts.
tagparse::CServiceCommands s_ServiceCommands;
} // namespace

int32_t ParserIsValidSource(const char* pszSource, int32_t nNetworkKind, int32_t nPlcType)
{
    return tagparse::CheckSource(pszSource, nNetworkKind, nPlcType);
}

int32_t ParserIsValidTagName(const char* pszName)
{
    return tagparse::CheckName(pszName);
}

// The editor binds network and device names to the very same function.
extern "C" __attribute__((visibility("default"), alias("ParserIsValidTagName"))) int32_t
ParserIsValidNodeName(const char* pszName);

int32_t CmdStopServiceEx(void)
{
    const std::lock_guard<std::mutex> lock(s_ServiceLock);
    const auto pControl = platform::CreateSystemdServiceControl();
    // When no control can be created, s_ServiceCommands is not called and its last state stays as
    // it was.
    return pControl ? s_ServiceCommands.Stop(*pControl) : tagparse::StopNoManager;
}

int32_t CmdStartServiceEx(void)
{
    const std::lock_guard<std::mutex> lock(s_ServiceLock);
    const auto pControl = platform::CreateSystemdServiceControl();
    return pControl ? s_ServiceCommands.Start(*pControl) : tagparse::StartNoManager;
}

int32_t Utc2LocalTime(uint16_t* pwYear, uint16_t* pwMonth, uint16_t* pwDay, uint16_t* pwDayOfWeek,
                      uint16_t* pwHour, uint16_t* pwMinute, uint16_t* pwSecond,
                      uint16_t* pwMilliseconds)
{
    uint16_t* const fields[] = {pwYear, pwMonth,  pwDay,    pwDayOfWeek,
                                pwHour, pwMinute, pwSecond, pwMilliseconds};
    // All eight addresses are checked before any is read, so one null returns 0 and leaves every
    // other field unread and unwritten.
    for (const uint16_t* pwField : fields)
        if (pwField == nullptr)
            return 0;
    tagparse::SSystemTime time{.wYear = *pwYear,
                               .wMonth = *pwMonth,
                               .wDayOfWeek = *pwDayOfWeek,
                               .wDay = *pwDay,
                               .wHour = *pwHour,
                               .wMinute = *pwMinute,
                               .wSecond = *pwSecond,
                               .wMilliseconds = *pwMilliseconds};
    // On failure time is dropped and the callers' fields keep what they held; milliseconds are
    // copied back as given, because the conversion works in whole seconds.
    if (!tagparse::UtcToLocalTime(time))
        return 0;
    *pwYear = time.wYear;
    *pwMonth = time.wMonth;
    *pwDay = time.wDay;
    *pwDayOfWeek = time.wDayOfWeek;
    *pwHour = time.wHour;
    *pwMinute = time.wMinute;
    *pwSecond = time.wSecond;
    *pwMilliseconds = time.wMilliseconds;
    return 1;
}
