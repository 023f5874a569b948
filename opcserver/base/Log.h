#pragma once
// The tag server's log: every component writes through Log into Log1.txt in
// the log folder, which rotates into Log2.txt past [General] LogfileSize.
// T lines need LogTrace, E lines LogError; L and X lines are always written
// and any other letter never. Until the shell has read [General], T, E and L
// are all written and the file rotates past 10000 KB.

#include "platform/LogWriter.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace tagserver
{
class CServerLog
{
public:
    explicit CServerLog(const std::filesystem::path& logFolder);

    // Closes the open file; the next line opens Log1.txt in the new folder.
    void SetFolder(const std::filesystem::path& logFolder);
    // The switches of [General]. A size of 0 (or less) rotates before every
    // line, so Log2.txt holds the line before the last.
    void ApplySettings(bool bLogTrace, bool bLogError, std::int32_t nLogfileSizeKb);

    void Write(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
               const char* szFormat, va_list args) __attribute__((format(printf, 6, 0)));
    // A console run's start: E lines also go to pFile as "tagserver: <text>",
    // and a log that cannot be written is said there. Null ends it.
    void SetEcho(std::FILE* pFile);

private:
    platform::CLogWriter m_Writer;
};

// The process's log; its folder is "LOG" in the program folder
// (TAGSERVER_ROOT or beside the program) until SetLogFolder names another.
CServerLog& ServerLog();
void SetLogFolder(const std::filesystem::path& logFolder);

// One line; it never fails towards the caller. szClass is the class text
// ("CBus::", "::" for free functions), szMethod the method, pThis the object
// (null for free functions).
void Log(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
         const char* szFormat, ...) __attribute__((format(printf, 5, 6)));
} // namespace tagserver
