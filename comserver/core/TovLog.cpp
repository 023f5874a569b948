/*
 * Writes the process-wide log through one lazily built writer and keeps the plain trace files.
 * Every LogMessage call first runs ReadLogSettings, which reads the level switches and file names
 * once, and again after SetLogPaths clears its flag. The hour timers derive a millisecond count
 * from the local time. CTovComLog guards its file with its own mutex, so trace output from several
 * threads never interleaves within one write.
 */
#include "comserver/core/TovLog.h"

#include "comserver/core/TovPaths.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/LogWriter.h"

#include <atomic>
#include <cstdarg>

namespace
{
// "-%c-; <stamp>; Thread=%05d; this=%p; %s%s; %s": the lines of a method.
void LayoutMethod(std::string& line, const platform::SLogFields& f)
{
    platform::AppendLogStamp(line, f.cLevel, f.time);
    platform::AppendFormat(line, "Thread=%05d; this=%p; %s%s; ", static_cast<int>(f.threadId),
                           f.pThis, f.szClass, f.szMethod);
    line.append(f.text);
}

struct STovLogState
{
    STovLogState()
    {
        // Rotation after 10,000 KiB (10,240,000 bytes); L lines get the short layout, every other
        // level the method layout.
        writer.SetRotationBytes(10'000ull * 1024);
        writer.SetTextLimit(399);
        writer.SetLineEnd("\n");
        writer.SetDefaultLayout(&LayoutMethod);
        writer.SetLayout('L', &platform::LogLayoutShort);
    }

    std::mutex lock; // reading the switches, changing the paths
    std::atomic<bool> bRead{false};
    bool bPathsSet = false;
    std::filesystem::path iniFile;
    std::filesystem::path logFolder;
    std::atomic<bool> bExtendedErrors{false};
    platform::CLogWriter writer;
};

STovLogState& State()
{
    // Built on first use, thread-safely by the language rules, so logging works from any point of
    // start-up.
    static STovLogState state;
    return state;
}

void FormatTimeOfDay(char (&buffer)[16])
{
    const platform::SLocalTime t = platform::ToLocalTime(platform::Clock().UnixMs());
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second,
                  t.millisecond);
}
} // namespace

void SetLogPaths(const std::filesystem::path& iniFile, const std::filesystem::path& logFolder)
{
    STovLogState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    s.iniFile = iniFile;
    s.logFolder = logFolder;
    s.bPathsSet = true;
    s.writer.Close();
    // Cleared so the next log line reads the switches again from the new file.
    s.bRead.store(false);
}

void ReadLogSettings()
{
    STovLogState& s = State();
    // Fast path without the lock; the acquire pairs with the release at the end, so a thread that
    // sees true also sees the levels and files already set.
    if (s.bRead.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(s.lock);
    // Checked again under the lock because another thread may have finished reading while this one
    // waited.
    if (s.bRead.load(std::memory_order_relaxed))
        return;
    if (!s.bPathsSet)
    {
        const STovPaths paths = MakeTovPaths(GetTovProgramFolder());
        s.iniFile = paths.iniFile;
        s.logFolder = paths.logDir;
    }
    platform::CIniFile ini;
    ini.Load(s.iniFile); // a missing file gives the defaults
    // Defaults when the key or the file is missing: trace and state off, error and information on.
    s.writer.SetLevel('T', ini.GetInt("General", "LogTrace", 0) != 0);
    s.writer.SetLevel('E', ini.GetInt("General", "LogError", 1) != 0);
    s.writer.SetLevel('L', ini.GetInt("General", "LogInfo", 1) != 0);
    s.writer.SetLevel('S', ini.GetInt("General", "LogState", 0) != 0);
    s.bExtendedErrors.store(ini.GetInt("General", "LogExtendedErros", 0) != 0);
    s.writer.SetFiles(s.logFolder / "NetLog1.txt", s.logFolder / "NetLog2.txt");
    s.bRead.store(true, std::memory_order_release);
}

void SetLogEcho(std::FILE* pFile, std::string_view prefix)
{
    State().writer.SetEcho(pFile, 'E', prefix);
}

bool IsLogExtendedErrors()
{
    ReadLogSettings();
    return State().bExtendedErrors.load();
}

void LogMessage(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
                const char* szFormat, ...)
{
    ReadLogSettings();
    va_list args;
    va_start(args, szFormat);
    State().writer.Write(cLevel, szClass, szMethod, pThis, nullptr, 0, szFormat, args);
    va_end(args);
}

void LogMessageDump(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
                    const std::uint8_t* pData, std::uint32_t nLength, const char* szFormat, ...)
{
    ReadLogSettings();
    // The writer is never handed a null data pointer; with no data the length passed is 0.
    static constexpr std::uint8_t kNone[1] = {0};
    va_list args;
    va_start(args, szFormat);
    State().writer.Write(cLevel, szClass, szMethod, pThis, pData ? pData : kNone,
                         pData ? nLength : 0, szFormat, args);
    va_end(args);
}

std::uint32_t GetMsOfHour(std::uint32_t& mark)
{
    const platform::SLocalTime t = platform::ToLocalTime(platform::Clock().UnixMs());
    // Ranges from 0 to 3,599,999; 12:34:56.789 gives 2,096,789.
    mark = static_cast<std::uint32_t>(t.minute * 60'000 + t.second * 1'000 + t.millisecond);
    return mark;
}

bool IsTimeElapsed(std::uint32_t mark, std::uint32_t limit)
{
    std::uint32_t now = 0;
    GetMsOfHour(now);
    // Unsigned arithmetic: with mark 3,599,000 and now 1,000, now - mark wraps, and adding
    // 3,600,000 brings it back to 2,000.
    const std::uint32_t elapsed = now < mark ? now - mark + 3'600'000u : now - mark;
    return elapsed > limit;
}

std::uint32_t GetElapsedMs(std::uint32_t mark)
{
    std::uint32_t now = 0;
    // Plain unsigned difference: mark 1,000 and now 5,500 give 4,500.
    return GetMsOfHour(now) - mark;
}

CTovComLog::~CTovComLog()
{
    Close();
}

void CTovComLog::SetFileName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!name.empty())
        m_strFileName = name;
}

void CTovComLog::Open()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Opening twice keeps the first file; without a name nothing opens.
    if (m_pFile != nullptr || m_strFileName.empty())
        return;
    m_pFile = std::fopen(m_strFileName.c_str(), "a");
    if (m_pFile == nullptr)
        return;
    char time[16];
    FormatTimeOfDay(time);
    std::fprintf(m_pFile, "\n========== open Log at %s ==========\n", time);
    std::fflush(m_pFile);
}

void CTovComLog::Close()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    CloseLocked();
}

// Expects m_Lock held by the caller, as Close does.
void CTovComLog::CloseLocked()
{
    if (m_pFile == nullptr)
        return;
    char time[16];
    FormatTimeOfDay(time);
    std::fprintf(m_pFile, "\n========== close Log at %s ==========\n", time);
    std::fclose(m_pFile);
    m_pFile = nullptr;
}

bool CTovComLog::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_pFile != nullptr;
}

void CTovComLog::WriteLine(bool bRaw, const char* szText)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_pFile == nullptr)
        return;
    if (bRaw)
    {
        std::fputs(szText ? szText : "", m_pFile);
    }
    else
    {
        char time[16];
        FormatTimeOfDay(time);
        std::fprintf(m_pFile, "\n%s: %s", time, szText ? szText : "");
    }
    std::fflush(m_pFile);
}

void CTovComLog::WriteByte(int nDirection, std::uint8_t byte)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_pFile == nullptr)
        return;
    // m_nLastDirection starts at -1, so the first byte always opens a line with the time; bytes
    // that continue a line are not flushed here.
    if (nDirection == m_nLastDirection)
    {
        std::fprintf(m_pFile, "%02x ", byte);
        return;
    }
    char time[16];
    FormatTimeOfDay(time);
    std::fprintf(m_pFile, "\n%s: %s %02x ", time, nDirection == kReceived ? "Rcv<=- " : "Snd-=> ",
                 byte);
    m_nLastDirection = nDirection;
    std::fflush(m_pFile);
}
