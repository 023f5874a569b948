/*
 * Formats log lines and writes them under one mutex. Write checks the level switch and the echo
 * before taking the lock. It then cuts the text to the limit, echoes it, escapes it and lays it
 * out with the letter's layout or the default. After the hex dump and line end, the whole line
 * goes out in write calls. The file opens at the first line and is checked for deletion and size
 * before each line. A write failure closes it, so the next line reopens it.
 */
#include "platform/LogWriter.h"

#include "platform/ErrorText.h"
#include "platform/EscapedText.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
std::uint32_t CurrentThreadId()
{
    return static_cast<std::uint32_t>(gettid());
}

void AppendFormat(std::string& line, const char* szFormat, ...)
{
    char small[256];
    va_list args;
    va_start(args, szFormat);
    va_list again;
    va_copy(again, args);
    // This first try formats into the stack buffer. It spends args, so the copy serves the second
    // try.
    const int n = std::vsnprintf(small, sizeof small, szFormat, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small)
    {
        line.append(small, static_cast<std::size_t>(n));
    }
    else if (n > 0)
    {
        // A 300-character result gives n = 300. The line grows by 301 so vsnprintf has room for
        // its terminator, then shrinks by one. A negative n appends nothing.
        const std::size_t at = line.size();
        line.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(line.data() + at, static_cast<std::size_t>(n) + 1, szFormat, again);
        line.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}

void AppendLogStamp(std::string& line, char cLevel, const SLocalTime& t)
{
    AppendFormat(line, "-%c-; %04d-%02d-%02d %02d:%02d:%02d.%03d; ", cLevel, t.year, t.month, t.day,
                 t.hour, t.minute, t.second, t.millisecond);
}

void LogLayoutShort(std::string& line, const SLogFields& f)
{
    AppendLogStamp(line, f.cLevel, f.time);
    // Thread 42 shows as "00042; ".
    AppendFormat(line, "%05d; ", static_cast<int>(f.threadId));
    line.append(f.text);
}

CLogWriter::CLogWriter() : m_DefaultLayout(&LogLayoutShort) {}

CLogWriter::~CLogWriter()
{
    Close();
}

void CLogWriter::SetFiles(const std::filesystem::path& file1, const std::filesystem::path& file2)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Closing here makes the next Write open the new file1.
    CloseLocked();
    m_File1 = file1;
    m_File2 = file2;
}

void CLogWriter::SetRotationBytes(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nRotationBytes = bytes;
}

void CLogWriter::SetTextLimit(std::size_t chars)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nTextLimit = chars;
}

void CLogWriter::SetLineEnd(std::string_view lineEnd)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_LineEnd = lineEnd;
}

void CLogWriter::SetLevel(char cLevel, bool bEnabled)
{
    // This takes no lock, so a switched-off letter costs Write one relaxed load. The unsigned char
    // cast maps negative chars to 128..255.
    m_bLevels[static_cast<unsigned char>(cLevel)].store(bEnabled, std::memory_order_relaxed);
}

bool CLogWriter::IsLevelEnabled(char cLevel) const
{
    return m_bLevels[static_cast<unsigned char>(cLevel)].load(std::memory_order_relaxed);
}

void CLogWriter::SetLayout(char cLevel, LogLayout layout)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Layouts[static_cast<unsigned char>(cLevel)] = layout;
}

void CLogWriter::SetDefaultLayout(LogLayout layout)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_DefaultLayout = layout;
}

void CLogWriter::WriteLine(char cLevel, const char* szClass, const char* szMethod,
                           const void* pThis, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    Write(cLevel, szClass, szMethod, pThis, nullptr, 0, szFormat, args);
    va_end(args);
}

void CLogWriter::Write(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
                       const std::uint8_t* pData, std::uint32_t nLength, const char* szFormat,
                       va_list args)
{
    const bool bToFile = IsLevelEnabled(cLevel);
    const bool bEcho = m_pEcho.load() != nullptr && cLevel == m_cEchoLevel.load();
    if (!bToFile && !bEcho)
        return;
    const std::uint32_t threadId = CurrentThreadId();
    // Time and thread are taken before the lock, so a line that waits for it still carries the
    // moment of its call.
    const SLocalTime time = ToLocalTime(Clock().UnixMs());

    std::lock_guard<std::mutex> lock(m_Lock);
    // The extra byte is for vsnprintf's terminator. n is the untruncated length, hence the min
    // below.
    std::vector<char> text(m_nTextLimit + 1);
    int n = std::vsnprintf(text.data(), text.size(), szFormat ? szFormat : "", args);
    if (n < 0)
        n = 0;
    const std::size_t nText = std::min<std::size_t>(static_cast<std::size_t>(n), m_nTextLimit);
    // The echo comes before the file check, so it also serves letters that are off for the file.
    if (bEcho)
        EchoLocked(std::string_view(text.data(), nText));
    if (!bToFile)
        return;

    // The file stays text: a line break of the message ends in the line end,
    // any other control character shows as an escape.
    std::string strText;
    strText.reserve(nText);
    AppendEscapedLines(strText, std::string_view(text.data(), nText), m_LineEnd);
    const SLogFields fields{
        cLevel, time, threadId, szClass ? szClass : "", szMethod ? szMethod : "", pThis, strText};
    std::string line;
    // This reserves 96 bytes for the stamp and layout fields and 3 per dumped byte.
    line.reserve(strText.size() + 96 + 3 * static_cast<std::size_t>(nLength));
    const LogLayout layout = m_Layouts[static_cast<unsigned char>(cLevel)];
    (layout ? layout : m_DefaultLayout)(line, fields);
    if (pData != nullptr)
    {
        line.push_back(' ');
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::uint32_t i = 0; i < nLength; ++i)
        {
            // Each byte becomes two lower-case digits and a space, 0x1F as "1f ".
            line.push_back(kHex[pData[i] >> 4]);
            line.push_back(kHex[pData[i] & 0x0F]);
            line.push_back(' ');
        }
    }
    line.append(m_LineEnd);

    if (m_Fd < 0 && !OpenLocked())
        return;
    // Rotation leaves the file closed when its reopen fails, hence the second check.
    RotateIfDueLocked();
    if (m_Fd < 0)
        return;
    const char* p = line.data();
    std::size_t left = line.size();
    // write may take only part of the line; the loop goes on with the rest and retries an
    // interrupted call.
    while (left > 0)
    {
        const ssize_t written = ::write(m_Fd, p, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            // A failing file (disk full, removed folder) is reopened at the next line.
            CloseLocked();
            return;
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
}

void CLogWriter::Close()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    CloseLocked();
}

void CLogWriter::SetEcho(std::FILE* pFile, char cLevel, std::string_view prefix)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_EchoPrefix = prefix;
    m_cEchoLevel.store(cLevel);
    m_pEcho.store(pFile);
    // A new echo target hears of the next open failure again.
    m_bOpenFailureEchoed = false;
}

void CLogWriter::EchoLocked(std::string_view text)
{
    std::FILE* pEcho = m_pEcho.load();
    if (pEcho == nullptr)
        return;
    std::string strText;
    // Line breaks in echoed text end in "\n" whatever the file's line end is.
    AppendEscapedLines(strText, text, "\n");
    std::fprintf(pEcho, "%s: %s\n", m_EchoPrefix.c_str(), strText.c_str());
    std::fflush(pEcho);
}

bool CLogWriter::OpenLocked()
{
    // With no file set, lines are dropped without any echo.
    if (m_File1.empty())
        return false;
    // O_APPEND puts each write at the end, even when another writer has appended meanwhile.
    m_Fd = ::open(m_File1.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_Fd < 0 && !m_bOpenFailureEchoed)
    {
        // Said once: the operator of a console run learns why the log stays empty.
        m_bOpenFailureEchoed = m_pEcho.load() != nullptr;
        EchoLocked("cannot write the log" + ErrorSuffix(errno, m_File1.string()));
    }
    return m_Fd >= 0;
}

void CLogWriter::RotateIfDueLocked()
{
    struct stat st
    {
    };
    if (::fstat(m_Fd, &st) != 0)
        return;
    // A link count of 0 means the open file no longer has a name in any folder.
    if (st.st_nlink == 0)
    {
        // Someone deleted the file: lines would go nowhere, so start a new one.
        CloseLocked();
        OpenLocked();
        return;
    }
    // With the default 10'000 * 1024 = 10,240,000 bytes, a file of 10,240,001 bytes rotates; with
    // 0, any non-empty file does.
    if (static_cast<std::uint64_t>(st.st_size) <= m_nRotationBytes)
        return;
    // The file is closed before the rename, the old second file is removed, and OpenLocked creates
    // file1 anew.
    CloseLocked();
    ::unlink(m_File2.c_str());
    ::rename(m_File1.c_str(), m_File2.c_str());
    OpenLocked();
}

void CLogWriter::CloseLocked()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    // -1 marks the closed state that Write and OpenLocked test.
    m_Fd = -1;
}
} // namespace platform
