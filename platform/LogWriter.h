#pragma once
// The services' text log: one file that rotates into a second one past a size,
// a switch per level letter, a line layout per letter and a cut for the text.
// Lines from several threads never mix; each line reaches the file before
// Write returns, so the file is complete up to the last line when the
// process dies.

#include "platform/Clock.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace platform
{
// The small number the log shows for the calling thread (the kernel thread id).
std::uint32_t CurrentThreadId();

// What a layout may put into a line.
struct SLogFields
{
    char cLevel;
    SLocalTime time;
    std::uint32_t threadId;
    const char* szClass;  // class prefix such as "CTovBone::", never null
    const char* szMethod; // never null
    const void* pThis;
    // The formatted text, already cut; a line feed in it is the line end and
    // every other control character an escape (EscapedText.h).
    std::string_view text;
};

// Appends one line to line, without the data dump and without the line end.
using LogLayout = void (*)(std::string& line, const SLogFields& fields);

// Appends the part that every layout begins with: "-%c-; YYYY-MM-DD hh:mm:ss.mmm; ".
void AppendLogStamp(std::string& line, char cLevel, const SLocalTime& time);
// printf into the end of line.
void AppendFormat(std::string& line, const char* szFormat, ...)
    __attribute__((format(printf, 2, 3)));

class CLogWriter
{
public:
    CLogWriter();
    ~CLogWriter();
    CLogWriter(const CLogWriter&) = delete;
    CLogWriter& operator=(const CLogWriter&) = delete;

    // The file written and the one it rotates into; closes the open file, so
    // the next line opens the new one.
    void SetFiles(const std::filesystem::path& file1, const std::filesystem::path& file2);
    // A file longer than this is rotated before the next line (0: before every
    // line that follows a written one).
    void SetRotationBytes(std::uint64_t bytes);
    // The formatted text of a line holds at most this many characters.
    void SetTextLimit(std::size_t chars);
    // "\n" or "\r\n".
    void SetLineEnd(std::string_view lineEnd);
    // Letters are off until switched on.
    void SetLevel(char cLevel, bool bEnabled);
    bool IsLevelEnabled(char cLevel) const;
    // Layout of the lines of one letter; letters without one use the default layout.
    void SetLayout(char cLevel, LogLayout layout);
    void SetDefaultLayout(LogLayout layout);

    // One line; a switched-off letter costs only the check. With data, the
    // line ends in " " and "%02x " for each byte before the line end. A line
    // whose file cannot be opened is lost; the next line tries again.
    void Write(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
               const std::uint8_t* pData, std::uint32_t nLength, const char* szFormat, va_list args)
        __attribute__((format(printf, 8, 0)));
    void WriteLine(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
                   const char* szFormat, ...) __attribute__((format(printf, 6, 7)));

    // A console run: lines of letter cLevel also go to pFile as
    // "<prefix>: <text>" whether or not the letter is on for the file, and a
    // log file that cannot be opened is said there once with the system's
    // reason. A null file ends the echo.
    void SetEcho(std::FILE* pFile, char cLevel, std::string_view prefix);

    void Close();

private:
    bool OpenLocked();
    void EchoLocked(std::string_view text);
    void RotateIfDueLocked();
    void CloseLocked();

    std::array<std::atomic<bool>, 256> m_bLevels{};
    mutable std::mutex m_Lock; // opening, rotating and writing
    std::array<LogLayout, 256> m_Layouts{};
    LogLayout m_DefaultLayout;
    std::filesystem::path m_File1;
    std::filesystem::path m_File2;
    std::uint64_t m_nRotationBytes = 10'000ull * 1024;
    std::size_t m_nTextLimit = 399;
    std::string m_LineEnd = "\n";
    int m_Fd = -1;
    std::atomic<std::FILE*> m_pEcho{nullptr};
    std::atomic<char> m_cEchoLevel{'\0'};
    std::string m_EchoPrefix;
    bool m_bOpenFailureEchoed = false;
};

// "-%c-; <stamp>; %05d; %s": letter, time, thread and text, nothing else.
void LogLayoutShort(std::string& line, const SLogFields& fields);
} // namespace platform
