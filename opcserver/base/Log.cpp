/*
 * Sets up one CLogWriter for the tag server: a 400-character text limit, CR LF line ends, a trace
 * layout for T lines, a rotation size and the enabled letters. Every Log call goes through the
 * process-wide instance that ServerLog creates on first use.
 */
#include "opcserver/base/Log.h"

#include "platform/ProgramFolder.h"

#include <string>

namespace tagserver
{
namespace
{
constexpr std::size_t kTextLimit = 400;
constexpr std::int32_t kStartLogfileSizeKb = 10000;

// "-%c-; <stamp>; %05d; %s%s; this=%p: %s"
void LayoutTrace(std::string& line, const platform::SLogFields& f)
{
    // Only T lines get this layout, with thread, class, method and object pointer after the stamp;
    // other letters use the writer's own layout, which the tests show as stamp and thread only.
    platform::AppendLogStamp(line, f.cLevel, f.time);
    platform::AppendFormat(line, "%05d; %s%s; this=%p: ", static_cast<int>(f.threadId), f.szClass,
                           f.szMethod, f.pThis);
    line.append(f.text);
}

std::uint64_t RotationBytes(std::int32_t nLogfileSizeKb)
{
    // A size of 0 or less gives 0 bytes; 1 KB gives 1024. The value is widened to 64 bits before
    // the multiply, so large sizes cannot overflow int32.
    return nLogfileSizeKb > 0 ? static_cast<std::uint64_t>(nLogfileSizeKb) * 1024 : 0;
}
} // namespace

CServerLog::CServerLog(const std::filesystem::path& logFolder)
{
    m_Writer.SetTextLimit(kTextLimit);
    m_Writer.SetLineEnd("\r\n");
    m_Writer.SetLayout('T', &LayoutTrace);
    m_Writer.SetRotationBytes(RotationBytes(kStartLogfileSizeKb));
    // ApplySettings later changes only T and E, so L and X stay on.
    for (const char cLevel : {'T', 'E', 'L', 'X'})
        m_Writer.SetLevel(cLevel, true);
    SetFolder(logFolder);
}

void CServerLog::SetFolder(const std::filesystem::path& logFolder)
{
    m_Writer.SetFiles(logFolder / "Log1.txt", logFolder / "Log2.txt");
}

void CServerLog::ApplySettings(bool bLogTrace, bool bLogError, std::int32_t nLogfileSizeKb)
{
    m_Writer.SetLevel('T', bLogTrace);
    m_Writer.SetLevel('E', bLogError);
    m_Writer.SetRotationBytes(RotationBytes(nLogfileSizeKb));
}

void CServerLog::SetEcho(std::FILE* pFile)
{
    m_Writer.SetEcho(pFile, 'E', "tagserver");
}

void CServerLog::Write(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
                       const char* szFormat, va_list args)
{
    m_Writer.Write(cLevel, szClass, szMethod, pThis, nullptr, 0, szFormat, args);
}

CServerLog& ServerLog()
{
    static CServerLog log(platform::GetProgramFolder("TAGSERVER_ROOT") / "LOG");
    return log;
}

void SetLogFolder(const std::filesystem::path& logFolder)
{
    ServerLog().SetFolder(logFolder);
}

void Log(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
         const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    ServerLog().Write(cLevel, szClass, szMethod, pThis, szFormat, args);
    va_end(args);
}
} // namespace tagserver
