/*
 * Reads one file's metadata into fields and writes back the few things Linux can change.
 * FullPathName normalises a path and calls Refresh. Refresh fills every field from one statx call
 * and the optional type provider. The time and attribute setters try the change on disk with
 * utimensat or chmod, then call Refresh only when the change succeeded, so the fields always
 * mirror the disk. FormatFileDate and FormatFileSize turn the stored values into text with the
 * regional formats given at construction.
 */
#include "editor/forms/FileInfo.h"

#include "editor/model/TextRules.h"
#include "platform/DateSerial.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace editor
{
namespace
{
void SplitSize(std::uint64_t nSize, std::int32_t& nLow, std::int32_t& nHigh)
{
    // Low and high 32 bits, each reinterpreted as signed. 5 GiB (0x140000000) gives low 0x40000000
    // and high 1. 3 GiB gives low 0xC0000000, which reads as -1073741824, and high 0.
    nLow = static_cast<std::int32_t>(static_cast<std::uint32_t>(nSize));
    nHigh = static_cast<std::int32_t>(static_cast<std::uint32_t>(nSize >> 32));
}

double ToDate(const struct statx_timestamp& time)
{
    // Whole seconds only; the nanoseconds are dropped.
    return platform::DateSerialFromTime(static_cast<std::time_t>(time.tv_sec), true);
}
} // namespace

bool AbsoluteNormalPath(const std::string& szPath, std::string& szFull)
{
    if (szPath.empty())
        return false;
    std::error_code error;
    // Relative paths resolve against the current folder. lexically_normal then folds "." and ".."
    // without touching the disk, so "a/../b" in /home/u becomes "/home/u/b". szFull is left
    // untouched on failure.
    const std::filesystem::path full = std::filesystem::absolute(szPath, error);
    if (error)
        return false;
    szFull = full.lexically_normal().string();
    return true;
}

CFileInfo::CFileInfo(const CRegionalFormats& formats, const IFileTypeProvider* pTypes)
    : m_formats(formats), m_pTypes(pTypes)
{
}

void CFileInfo::FullPathName(const std::string& szPath)
{
    // On failure the previous path and everything read from it stay as they were.
    if (!AbsoluteNormalPath(szPath, m_szFullPathName))
        return;
    Refresh();
}

void CFileInfo::Refresh()
{
    const std::size_t nSlash = m_szFullPathName.rfind('/');
    const std::string szName =
        nSlash == std::string::npos ? m_szFullPathName : m_szFullPathName.substr(nSlash + 1);
    struct statx stx
    {
    };
    // A path that names no file (a folder path ending in "/") is not found,
    // as it names no entry of a folder.
    if (szName.empty() || nSlash == std::string::npos ||
        ::statx(AT_FDCWD, m_szFullPathName.c_str(), AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    {
        m_bFileExists = false;
        return;
    }
    SplitSize(stx.stx_size, m_nFileSize, m_nFileSizeHigh);
    m_nAttributes = 0;
    // Only the owner's write bit decides read-only.
    if ((stx.stx_mode & S_IWUSR) == 0)
        m_nAttributes |= kAttrReadOnly;
    if (szName.front() == '.')
        m_nAttributes |= kAttrHidden;
    if (S_ISDIR(stx.stx_mode))
        m_nAttributes |= kAttrDirectory;
    m_bFileExists = true;
    m_bPathExists = true;

    // The birth time where the file system keeps one, else the last write.
    m_dCreationTime = ToDate((stx.stx_mask & STATX_BTIME) != 0 ? stx.stx_btime : stx.stx_mtime);
    m_dLastAccessTime = ToDate(stx.stx_atime);
    m_dModifyTime = ToDate(stx.stx_mtime);

    // Linux stores names as they are given and looks them up with regard to
    // case, so the resolved folder is already its stored form.
    m_szFileName = szName;
    m_szFilePath = m_szFullPathName.substr(0, nSlash + 1);
    m_szFullPathName = m_szFilePath + m_szFileName;
    // The text after the last dot: "a.tar.gz" gives "gz", ".bashrc" gives "bashrc", and a name
    // with no dot gives "".
    const std::size_t nPoint = m_szFileName.rfind('.');
    m_szFileExtension =
        nPoint == std::string::npos ? std::string() : m_szFileName.substr(nPoint + 1);

    // No 8.3 names: the short forms are the long ones.
    m_szShortName = UCase(m_szFileName);
    m_szShortPathName = m_szFullPathName;
    m_szShortPath = m_szFilePath;
    // stx_blocks counts 512-byte units whatever the block size, so a 100-byte file on 4 KiB blocks
    // reports 8 blocks, or 4096 bytes.
    SplitSize(stx.stx_blocks * 512, m_nCompressedFileSize, m_nCompressedFileSizeHigh);

    // Cleared first, so an icon from an earlier reading does not survive when there is no
    // provider.
    m_hIcon.reset();
    m_szDisplayName = m_szFileName;
    m_szTypeName = m_pTypes != nullptr ? m_pTypes->TypeName(m_szFullPathName) : std::string();
    if (m_pTypes != nullptr)
        m_hIcon = m_pTypes->Icon(m_szFullPathName);
    // Without a provider text, the type becomes the upper-cased extension plus " File". A name
    // with no extension trims to plain "File".
    if (Trim(m_szTypeName).empty())
        m_szTypeName = std::string(Trim(UCase(m_szFileExtension) + " File"));
}

void CFileInfo::CreationTime(double dTime)
{
    SetTime(dTime, ETime::Creation);
}
void CFileInfo::LastAccessTime(double dTime)
{
    SetTime(dTime, ETime::LastAccess);
}
void CFileInfo::ModifyTime(double dTime)
{
    SetTime(dTime, ETime::Modify);
}

void CFileInfo::SetTime(double dTime, ETime kind)
{
    if (ApplyFileTime(dTime, kind))
        Refresh();
}

bool CFileInfo::ApplyFileTime(double dTime, ETime kind) const
{
    // Creation is always refused. A file not read as existing is refused before any system call.
    if (!m_bFileExists || kind == ETime::Creation)
        return false;
    const auto time = platform::TimeFromDateSerial(dTime, true);
    if (!time)
        return false;
    // UTIME_OMIT leaves the other timestamp alone. Slot 0 is the access time and slot 1 the modify
    // time, set to whole seconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    times[kind == ETime::LastAccess ? 0 : 1] = {*time, 0};
    return ::utimensat(AT_FDCWD, m_szFullPathName.c_str(), times, 0) == 0;
}

void CFileInfo::SetAttributeBit(std::int32_t nBit, bool bSet)
{
    // Only the read-only bit can get through ApplyAttributes; any other bit is refused there.
    Attributes(bSet ? (m_nAttributes | nBit) : (m_nAttributes & ~nBit));
}

void CFileInfo::Attributes(std::int32_t nAttributes)
{
    if (nAttributes == m_nAttributes)
        return;
    if (ApplyAttributes(nAttributes))
        Refresh();
}

bool CFileInfo::ApplyAttributes(std::int32_t nAttributes) const
{
    // The XOR marks the bits that would change. With 0x02 held, asking for 0x03 changes only 0x01
    // and goes ahead, while asking for 0x00 changes 0x02 and is refused.
    if (!m_bFileExists || ((nAttributes ^ m_nAttributes) & ~kAttrReadOnly) != 0)
        return false;
    struct stat st
    {
    };
    // Reads the mode fresh from disk, so permission bits this class does not track are kept.
    if (::stat(m_szFullPathName.c_str(), &st) != 0)
        return false;
    // Read-only takes every write permission; writable again gives the owner's back.
    const mode_t mode = (nAttributes & kAttrReadOnly) != 0
                            ? st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)
                            : st.st_mode | S_IWUSR;
    // The mask keeps the permission and setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    return ::chmod(m_szFullPathName.c_str(), mode & 07777) == 0;
}

std::string CFileInfo::FormatFileDate(double dTime) const
{
    const auto calendar = platform::CalendarFromDateSerial(dTime);
    // A serial that gives no calendar date formats as an empty string.
    if (!calendar)
        return {};
    return m_formats.FormatDateTime(platform::ToTm(*calendar));
}

std::string CFileInfo::FormatFileSize(std::int32_t nSize) const
{
    // Negative sizes also land here and print as bytes.
    if (nSize < 1024)
        return m_formats.FormatGrouped(nSize) + " bytes";
    struct SRange
    {
        std::int32_t nBelowKB;
        double dDivisor;
        int nDecimals;
        const char* szUnit;
    };
    // Rows are chosen by whole kilobytes (nSize >> 10), and the first row the size is below wins.
    // 5000 gives 4 KB, so it takes the first row: 5000/1024 with 2 decimals is "4.88KB". 1,000,000
    // gives 976 KB and takes the third row, rounding 976.56 to "977KB". No int32 size reaches
    // INT32_MAX KB, so the loop always finds a row.
    static constexpr SRange kRanges[] = {
        {10, 1024.0, 2, "KB"},
        {100, 1024.0, 1, "KB"},
        {1000, 1024.0, 0, "KB"},
        {10000, 1048576.0, 2, "MB"},
        {100000, 1048576.0, 1, "MB"},
        {1000000, 1048576.0, 0, "MB"},
        {INT32_MAX, 1073741824.0, 2, "GB"},
    };
    const std::int32_t nKB = nSize >> 10;
    const SRange* pRange = &kRanges[6];
    for (const SRange& range : kRanges)
        if (nKB < range.nBelowKB)
        {
            pRange = &range;
            break;
        }
    return m_formats.FormatFixed(nSize / pRange->dDivisor, pRange->nDecimals) + pRange->szUnit +
           " (" + m_formats.FormatGrouped(nSize) + " bytes)";
}
} // namespace editor
