#pragma once
// CLog: the text log of one TCP connection (or ping), written only while
// enabled. Each call opens the file, appends its text with one write and
// closes it again, so several objects and processes may share a file; a file
// past its size limit is moved to the backup name (extension "bak") first.

#include <cstdint>
#include <string>

namespace tagserver
{
class CLog
{
public:
    static constexpr std::int32_t kDefaultSizeLimit = 1'400'000;
    static constexpr std::size_t kMaxFileName = 259;

    CLog() = default;
    virtual ~CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // The path is cut to 259 characters; the backup name is derived from it.
    void SetFileName(const std::string& path);
    const std::string& GetFileName() const { return m_strFileName; }
    const std::string& GetBackupFileName() const { return m_strBackupFileName; }

    void SetEnabled(bool bEnabled) { m_iEnabled = bEnabled ? 1 : 0; }
    bool IsEnabled() const { return m_iEnabled != 0; }
    void SetSizeLimit(std::int32_t lBytes) { m_lSizeLimit = lBytes; }
    void SetTimePrefix(bool bPrefix) { m_iTimePrefix = bPrefix ? 1 : 0; }

    // "[ Mon Dec  7 09:05:07 2026,042]: " (with the time prefix), then the
    // text. Returns the number of bytes written (0 when nothing was written).
    int WriteFormatted(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    // The bytes as "%02x ", 16 a line, each line under the text of a
    // prefixed line; then a line end.
    void Dump(const std::uint8_t* pData, std::uint32_t nCount);

private:
    bool Append(const std::string& text);

    std::int32_t m_iTimePrefix = 1;
    std::int32_t m_iEnabled = 0;
    std::int32_t m_iDumpBytesPerLine = 16;
    std::int32_t m_lSizeLimit = kDefaultSizeLimit;
    std::string m_strFileName;
    std::string m_strBackupFileName;
};

// "Mon Dec  7 09:05:07 2026": the 24 characters of the time prefix.
std::string FormatPrefixTime(int year, int month, int day, int hour, int minute, int second);
} // namespace tagserver
