/*
 * Writes a connection's text log. WriteFormatted and Dump each build one complete string,
 * optionally behind a local-time prefix, and hand it to Append. Append first moves the file to the
 * backup name once it has grown past the size limit, then appends the string with a single write.
 * While the object is disabled nothing is built or written, and nothing reaches disk until
 * SetFileName has given a path, since Append refuses an empty name.
 */
#include "opcserver/net/ConnectionLog.h"

#include "platform/Clock.h"
#include "platform/LogWriter.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tagserver
{
namespace
{
// Width of "[%25s,%03u]: ", under which the dump lines start.
constexpr std::size_t kPrefixWidth = 33;

// 0 = Sunday, for a date of the proleptic Gregorian calendar.
int WeekDay(int year, int month, int day)
{
    static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // Jan and Feb count as months of the previous year, so a leap day falls at that year's end.
    // Example, 7 Dec 2026: 2026 + 506 - 20 + 5 + kMonthOffset[11] (4) + 7 = 2528, and 2528 % 7 =
    // 1, Monday.
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[(month + 11) % 12] + day) % 7;
}
} // namespace

std::string FormatPrefixTime(int year, int month, int day, int hour, int minute, int second)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text;
    // %2d pads single-digit days with a space, so a four-digit year gives 24 characters. In
    // WriteFormatted, "%25s" adds one leading space, so the whole prefix is 1 + 25 + 1 + 3 + 3 =
    // 33 characters, matching kPrefixWidth.
    platform::AppendFormat(text, "%s %s %2d %02d:%02d:%02d %04d", kDays[WeekDay(year, month, day)],
                           kMonths[(month + 11) % 12], day, hour, minute, second, year);
    return text;
}

void CLog::SetFileName(const std::string& path)
{
    // The backup name is derived from the cut path: "a/conn.log" gives "a/conn.bak", and a name
    // without an extension gets ".bak" appended.
    m_strFileName = path.substr(0, kMaxFileName);
    m_strBackupFileName = std::filesystem::path(m_strFileName).replace_extension("bak").string();
}

int CLog::WriteFormatted(const char* szFormat, ...)
{
    if (m_iEnabled == 0)
        return 0;
    std::string text;
    if (m_iTimePrefix == 1)
    {
        const platform::SLocalTime t = platform::ToLocalTime(platform::Clock().UnixMs());
        platform::AppendFormat(
            text, "[%25s,%03u]: ",
            FormatPrefixTime(t.year, t.month, t.day, t.hour, t.minute, t.second).c_str(),
            static_cast<unsigned>(t.millisecond));
    }
    const std::size_t nPrefix = text.size();
    va_list args;
    va_start(args, szFormat);
    va_list again;
    // The first vsnprintf only measures and consumes args, so the copy feeds the second call. That
    // call writes n characters plus a terminating NUL into the extra byte, which the final resize
    // removes again. An empty or failing format leaves just the prefix.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, szFormat, args);
    va_end(args);
    if (n > 0)
    {
        text.resize(nPrefix + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data() + nPrefix, static_cast<std::size_t>(n) + 1, szFormat, again);
        text.resize(nPrefix + static_cast<std::size_t>(n));
    }
    va_end(again);
    // The count returned includes the prefix.
    return Append(text) ? static_cast<int>(text.size()) : 0;
}

void CLog::Dump(const std::uint8_t* pData, std::uint32_t nCount)
{
    if (m_iEnabled == 0)
        return;
    static constexpr char kHex[] = "0123456789abcdef";
    // Each byte takes three characters, and with a null pointer or no bytes only the line end is
    // written. When prefixes are on, each new line starts with the 33 spaces of the prefix.
    const std::uint32_t nPerLine = m_iDumpBytesPerLine > 0 ? m_iDumpBytesPerLine : 16;
    std::string text;
    for (std::uint32_t i = 0; pData != nullptr && i < nCount; ++i)
    {
        if (i % nPerLine == 0)
        {
            if (i > 0)
                text.push_back('\n');
            if (m_iTimePrefix == 1)
                text.append(kPrefixWidth, ' ');
        }
        text.push_back(kHex[pData[i] >> 4]);
        text.push_back(kHex[pData[i] & 0x0F]);
        text.push_back(' ');
    }
    text.push_back('\n');
    Append(text);
}

bool CLog::Append(const std::string& text)
{
    if (m_strFileName.empty())
        return false;
    struct stat st
    {
    };
    // The file is moved before appending, so it can exceed the limit by one write. The old backup
    // is deleted first so the rename has the name free.
    if (::stat(m_strFileName.c_str(), &st) == 0 && st.st_size > m_lSizeLimit)
    {
        ::unlink(m_strBackupFileName.c_str());
        ::rename(m_strFileName.c_str(), m_strBackupFileName.c_str());
    }
    const int fd = ::open(m_strFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // One write per call: lines of objects sharing the file stay whole.
    const bool bWritten =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return bWritten;
}
} // namespace tagserver
