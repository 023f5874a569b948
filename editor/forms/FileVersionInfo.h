#pragma once
// The version resource of one file as texts: whether it has one, the numeric
// versions and the kind of file from the fixed information, the language of
// the first translation and the standard string values. Our programs and
// shared libraries carry the resource in an ELF note (platform/VersionResource.h);
// every other file has none.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace editor
{
class CFileVersionInfo
{
public:
    // Made absolute and lexically normal, then read; an empty path or one
    // that cannot be made absolute changes nothing.
    void FullPathName(const std::string& szPath);
    const std::string& FullPathName() const { return m_szFullPathName; }

    bool Available() const { return m_bAvailable; }
    const std::string& FileFlags() const { return m_szFileFlags; }
    const std::string& FileOS() const { return m_szFileOS; }
    const std::string& FileType() const { return m_szFileType; }
    const std::string& FileSubType() const { return m_szFileSubType; }
    const std::string& VerFile() const { return m_szVerFile; }
    const std::string& VerProduct() const { return m_szVerProduct; }
    const std::string& VerStructure() const { return m_szVerStructure; }

    // Index 0 to 14: "Language", "Comments", "Company Name", ...; any other
    // index gives empty text.
    static std::string PredefinedName(int nIndex);
    std::string PredefinedValue(int nIndex) const;

    const std::string& Comments() const { return m_szComments; }
    const std::string& CompanyName() const { return m_szCompanyName; }
    const std::string& FileDescription() const { return m_szFileDescription; }
    const std::string& FileVersion() const { return m_szFileVersion; }
    const std::string& InternalName() const { return m_szInternalName; }
    const std::string& Language() const { return m_szLanguage; }
    const std::string& LegalCopyright() const { return m_szLegalCopyright; }
    const std::string& LegalTrademarks() const { return m_szLegalTrademarks; }
    const std::string& OriginalFilename() const { return m_szOriginalFilename; }
    const std::string& ProductName() const { return m_szProductName; }
    const std::string& ProductVersion() const { return m_szProductVersion; }
    const std::string& PrivateBuild() const { return m_szPrivateBuild; }
    const std::string& SpecialBuild() const { return m_szSpecialBuild; }

    // Reads the file's version resource again; it only overwrites what it finds.
    void Refresh();
    // The fields from a version-information block held in memory, as Refresh
    // takes them from the file's.
    void ReadBlock(std::span<const std::uint8_t> block);

    // Upper-case hexadecimal, the last nDigits characters of the value's
    // digits after nDigits zeros: (1033, 4) "0409", (-1, 4) "FFFF",
    // (255, 10) "00000000FF"; a negative count gives empty text.
    static std::string FmtHex(std::int32_t nValue, std::int16_t nDigits);
    // The text value at a query path of a block, such as
    // "\StringFileInfo\040904E4\CompanyName"; empty when missing or empty.
    static std::string GetStdValue(std::span<const std::uint8_t> block, std::string_view szPath);

private:
    void ReadFixedInfo(std::span<const std::uint8_t> fixed);
    void ReadStrings(std::span<const std::uint8_t> block);

    std::string m_szFullPathName;
    bool m_bAvailable = false;
    std::string m_szVerStructure;
    std::string m_szVerFile;
    std::string m_szVerProduct;
    std::string m_szFileFlags;
    std::string m_szFileOS;
    std::string m_szFileType;
    std::string m_szFileSubType;
    std::string m_szLanguage;
    std::string m_szComments;
    std::string m_szCompanyName;
    std::string m_szFileDescription;
    std::string m_szFileVersion;
    std::string m_szInternalName;
    std::string m_szLegalCopyright;
    std::string m_szLegalTrademarks;
    std::string m_szOriginalFilename;
    std::string m_szProductName;
    std::string m_szProductVersion;
    std::string m_szPrivateBuild;
    std::string m_szSpecialBuild;
    std::string m_szLegalTrademarks1;
    std::string m_szLegalTrademarks2;
};
} // namespace editor
