#pragma once
// What the file system knows about one file: its name split into folder,
// name and extension, sizes, attributes and the three file times as date
// serials of local time; the read-only attribute and the access and modify
// times can be changed through it. Linux has no 8.3 names, no compressed
// volumes and no shell: the short names are the long ones, the compressed
// size is the space the file's blocks take, and the type name and icon come
// from an optional provider (the GUI's).

#include "editor/forms/RegionalFormats.h"

#include <any>
#include <cstdint>
#include <string>

namespace editor
{
// The desktop's idea of a file: its type's description and its icon.
class IFileTypeProvider
{
public:
    virtual ~IFileTypeProvider() = default;
    // Empty text and an empty icon when it knows nothing of the file.
    virtual std::string TypeName(const std::string& szPath) const = 0;
    virtual std::any Icon(const std::string& szPath) const = 0;
};

class CFileInfo
{
public:
    static constexpr std::int32_t kAttrReadOnly = 0x01;
    static constexpr std::int32_t kAttrHidden = 0x02;
    static constexpr std::int32_t kAttrSystem = 0x04;
    static constexpr std::int32_t kAttrDirectory = 0x10;
    static constexpr std::int32_t kAttrArchive = 0x20;
    static constexpr std::int32_t kAttrTemporary = 0x100;
    static constexpr std::int32_t kAttrCompressed = 0x800;

    explicit CFileInfo(const CRegionalFormats& formats = CRegionalFormats::User(),
                       const IFileTypeProvider* pTypes = nullptr);

    const std::string& FullPathName() const { return m_szFullPathName; }
    // Made absolute and lexically normal, then read; an empty path or one
    // that cannot be made absolute changes nothing.
    void FullPathName(const std::string& szPath);

    const std::string& FileName() const { return m_szFileName; }
    const std::string& FilePath() const { return m_szFilePath; }
    const std::string& FileExtension() const { return m_szFileExtension; }
    const std::string& ShortPathName() const { return m_szShortPathName; }
    const std::string& ShortName() const { return m_szShortName; }
    const std::string& ShortPath() const { return m_szShortPath; }
    const std::string& DisplayName() const { return m_szDisplayName; }
    const std::string& TypeName() const { return m_szTypeName; }
    // The provider's icon of the last reading; the object owns it.
    const std::any& hIcon() const { return m_hIcon; }
    bool FileExists() const { return m_bFileExists; }
    bool PathExists() const { return m_bPathExists; }
    std::int32_t FileSize() const { return m_nFileSize; }
    std::int32_t FileSizeHigh() const { return m_nFileSizeHigh; }
    std::int32_t CompressedFileSize() const { return m_nCompressedFileSize; }
    std::int32_t CompressedFileSizeHigh() const { return m_nCompressedFileSizeHigh; }

    double CreationTime() const { return m_dCreationTime; }
    double LastAccessTime() const { return m_dLastAccessTime; }
    double ModifyTime() const { return m_dModifyTime; }
    // Linux cannot set a file's birth time: refused, nothing changes.
    void CreationTime(double dTime);
    void LastAccessTime(double dTime);
    void ModifyTime(double dTime);

    // 0x01 when the owner may not write, 0x02 for a name starting with ".",
    // 0x10 for a folder.
    std::int32_t Attributes() const { return m_nAttributes; }
    // Only the read-only bit can be applied (all write permissions taken, or
    // the owner's given back); a change of any other bit is refused.
    void Attributes(std::int32_t nAttributes);
    bool attrReadOnly() const { return (m_nAttributes & kAttrReadOnly) != 0; }
    bool attrHidden() const { return (m_nAttributes & kAttrHidden) != 0; }
    bool attrSystem() const { return (m_nAttributes & kAttrSystem) != 0; }
    bool attrArchive() const { return (m_nAttributes & kAttrArchive) != 0; }
    bool attrTemporary() const { return (m_nAttributes & kAttrTemporary) != 0; }
    bool attrCompressed() const { return (m_nAttributes & kAttrCompressed) != 0; }
    void attrReadOnly(bool bSet) { SetAttributeBit(kAttrReadOnly, bSet); }
    void attrHidden(bool bSet) { SetAttributeBit(kAttrHidden, bSet); }
    void attrSystem(bool bSet) { SetAttributeBit(kAttrSystem, bSet); }
    void attrArchive(bool bSet) { SetAttributeBit(kAttrArchive, bSet); }
    // These two have no effect.
    void attrTemporary(bool) {}
    void attrCompressed(bool) {}

    // Reads the file's information again; a file not found changes only
    // FileExists.
    void Refresh();

    // The user's short date, a blank and the long time.
    std::string FormatFileDate(double dTime) const;
    // "1,023 bytes", "4.88KB (5,000 bytes)", "977KB (1,000,000 bytes)".
    std::string FormatFileSize(std::int32_t nSize) const;

private:
    enum class ETime
    {
        Creation,
        LastAccess,
        Modify
    };
    void SetAttributeBit(std::int32_t nBit, bool bSet);
    bool ApplyAttributes(std::int32_t nAttributes) const;
    bool ApplyFileTime(double dTime, ETime kind) const;
    void SetTime(double dTime, ETime kind);

    const CRegionalFormats& m_formats;
    const IFileTypeProvider* m_pTypes;

    std::string m_szFullPathName;
    std::string m_szFileName;
    std::string m_szFilePath;
    std::string m_szFileExtension;
    std::string m_szShortPathName;
    std::string m_szShortName;
    std::string m_szShortPath;
    std::string m_szDisplayName;
    std::string m_szTypeName;
    std::any m_hIcon;
    bool m_bFileExists = false;
    bool m_bPathExists = false;
    std::int32_t m_nFileSize = 0;
    std::int32_t m_nFileSizeHigh = 0;
    std::int32_t m_nCompressedFileSize = 0;
    std::int32_t m_nCompressedFileSizeHigh = 0;
    std::int32_t m_nAttributes = 0;
    double m_dCreationTime = 0.0;
    double m_dLastAccessTime = 0.0;
    double m_dModifyTime = 0.0;
};
// The absolute, lexically normal form of a path as both file forms store it;
// false for an empty path or one the system cannot make absolute.
bool AbsoluteNormalPath(const std::string& szPath, std::string& szFull);
} // namespace editor
