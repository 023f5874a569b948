/*
 * Turns a file's version-information block into texts. FullPathName normalises the path and calls
 * Refresh, which reads the block through the platform layer and passes it to ReadBlock. ReadBlock
 * parses the fixed information with ReadFixedInfo and then the string table with ReadStrings. Each
 * step assigns only what it finds, so fields from an earlier file stay when the new block lacks
 * them, and a file without a block only clears Available.
 */
#include "editor/forms/FileVersionInfo.h"

#include "editor/forms/FileInfo.h"

#include "platform/VersionResource.h"

#include <cstdio>

namespace editor
{
namespace
{
// Little-endian 32-bit word at byte nAt; the caller must make sure four bytes exist there, because
// span indexing is unchecked.
std::uint32_t Word32(std::span<const std::uint8_t> bytes, std::size_t nAt)
{
    return static_cast<std::uint32_t>(bytes[nAt]) |
           (static_cast<std::uint32_t>(bytes[nAt + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[nAt + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[nAt + 3]) << 24);
}

std::string VersionText(std::uint32_t dwHigh, std::uint32_t dwLow)
{
    const auto text = platform::VersionText(dwHigh, dwLow);
    return std::string(text.View().begin(), text.View().end());
}

std::string FlagWords(std::uint32_t dwFlags)
{
    // Bit i of the flags selects kWords[i]; e.g. 0x5 gives "Debug Patched", and bits above the
    // sixth are ignored.
    static constexpr const char* kWords[] = {"Debug",   "PreRel", "Patched",
                                             "Private", "Info",   "Special"};
    std::string szText;
    for (std::size_t i = 0; i < std::size(kWords); ++i)
        if ((dwFlags & (1u << i)) != 0)
            szText += (szText.empty() ? "" : " ") + std::string(kWords[i]);
    return szText;
}

std::string OsName(std::uint32_t dwOS)
{
    // Matches the whole 32-bit value, so only these five exact values have names and all others
    // give "Unknown".
    switch (dwOS)
    {
    case 0x00010001:
        return "DOS-Win16";
    case 0x00010004:
        return "DOS-Win32";
    case 0x00020002:
        return "OS/2-16 PM-16";
    case 0x00030003:
        return "OS/2-16 PM-32";
    case 0x00040004:
        return "NT-Win32";
    default:
        return "Unknown";
    }
}

const char* TypeName(std::uint32_t dwType)
{
    static constexpr const char* kNames[] = {"Application", "DLL",     "Driver", "Font",
                                             "VxD",         "Unknown", "Lib"};
    // Types 1 to 7 index kNames from zero, e.g. 2 gives "DLL"; 0 and anything above 7 give
    // "Unknown".
    return dwType >= 1 && dwType <= 7 ? kNames[dwType - 1] : "Unknown";
}

// Driver (3) and font (4) subtypes; nullptr keeps the field.
const char* SubTypeName(std::uint32_t dwType, std::uint32_t dwSubType)
{
    static constexpr const char* kDrivers[] = {
        "Unknown",     "Printer drv", "Keyboard drv", "Language drv", "Display drv", "Mouse drv",
        "Network drv", "System drv",  "Installable",  "Sound drv",    "Comm drv"};
    static constexpr const char* kFonts[] = {"Raster Font", "Vector Font", "TrueType Font"};
    // Driver subtypes start at 0 and font subtypes at 1: type 3 with subtype 0 gives "Unknown",
    // type 4 with subtype 3 gives "TrueType Font".
    if (dwType == 3 && dwSubType < std::size(kDrivers))
        return kDrivers[dwSubType];
    if (dwType == 4 && dwSubType >= 1 && dwSubType <= std::size(kFonts))
        return kFonts[dwSubType - 1];
    return nullptr;
}

std::string StringPath(std::uint16_t wLanguage, std::uint16_t wCodePage)
{
    // Language, then code page, as four hex digits each; e.g. (1033, 1252) gives
    // "\StringFileInfo\040904E4\".
    return "\\StringFileInfo\\" + CFileVersionInfo::FmtHex(wLanguage, 4) +
           CFileVersionInfo::FmtHex(wCodePage, 4) + "\\";
}
} // namespace

void CFileVersionInfo::FullPathName(const std::string& szPath)
{
    if (!AbsoluteNormalPath(szPath, m_szFullPathName))
        return;
    // Reached only when the path was made absolute, so a rejected path keeps the old name and
    // fields.
    Refresh();
}

void CFileVersionInfo::Refresh()
{
    const auto block = platform::ReadVersionBlock(m_szFullPathName);
    // A missing or empty block only clears Available; the texts from a previous read stay.
    if (!block || block->empty())
    {
        m_bAvailable = false;
        return;
    }
    m_bAvailable = true;
    ReadBlock(*block);
}

void CFileVersionInfo::ReadBlock(std::span<const std::uint8_t> block)
{
    // Without fixed information the fixed fields keep their values.
    const auto fixed = platform::QueryVersionValue(block, "\\");
    // The size and signature check guards ReadFixedInfo's reads at fixed offsets.
    if (fixed && fixed->value.size() >= platform::kFixedFileInfoSize &&
        Word32(fixed->value, 0) == platform::kFixedFileInfoSignature)
        ReadFixedInfo(fixed->value);
    ReadStrings(block);
}

void CFileVersionInfo::ReadFixedInfo(std::span<const std::uint8_t> fixed)
{
    // Offsets 4 to 40 are consecutive 32-bit fields; 8/12 and 16/20 form the file and product
    // versions.
    const std::uint32_t dwStructure = Word32(fixed, 4);
    m_szVerStructure = std::to_string(platform::HighHalf(dwStructure)) + "." +
                       std::to_string(platform::LowHalf(dwStructure));
    m_szVerFile = VersionText(Word32(fixed, 8), Word32(fixed, 12));
    m_szVerProduct = VersionText(Word32(fixed, 16), Word32(fixed, 20));
    m_szFileFlags = FlagWords(Word32(fixed, 28));
    m_szFileOS = OsName(Word32(fixed, 32));
    const std::uint32_t dwType = Word32(fixed, 36);
    m_szFileType = TypeName(dwType);
    // An unknown subtype leaves m_szFileSubType as it was, while the type and the other fixed
    // texts are replaced.
    if (const char* szSubType = SubTypeName(dwType, Word32(fixed, 40)))
        m_szFileSubType = szSubType;
}

void CFileVersionInfo::ReadStrings(std::span<const std::uint8_t> block)
{
    const auto translation = platform::QueryVersionValue(block, "\\VarFileInfo\\Translation");
    // Without a translation entry, none of the string fields change.
    if (!translation || translation->wLength == 0 || translation->value.size() < 4)
        return;
    // Only the first entry counts: its low 16 bits are the language and its high 16 bits the code
    // page.
    const std::uint32_t dwFirst = Word32(translation->value, 0);
    const auto wLanguage = static_cast<std::uint16_t>(dwFirst & 0xFFFF);
    const auto wCodePage = static_cast<std::uint16_t>(dwFirst >> 16);
    m_szLanguage = platform::VersionLanguageName(wLanguage);

    std::string szPath = StringPath(wLanguage, wCodePage);
    m_szCompanyName = GetStdValue(block, szPath + "CompanyName");
    // CompanyName serves as the probe. If it is empty under the file's language, the same code
    // page is tried under 1033, and that path is kept for all other values only when it yields a
    // company name.
    if (m_szCompanyName.empty())
    {
        // The strings may stand under US English only.
        const std::string szFallback = StringPath(1033, wCodePage);
        m_szCompanyName = GetStdValue(block, szFallback + "CompanyName");
        if (!m_szCompanyName.empty())
            szPath = szFallback;
    }
    // CompanyName is absent here because the probe above already set it; every listed field is
    // overwritten, with empty text when its value is missing.
    const std::pair<std::string*, const char*> kValues[] = {
        {&m_szComments, "Comments"},
        {&m_szFileDescription, "FileDescription"},
        {&m_szFileVersion, "FileVersion"},
        {&m_szInternalName, "InternalName"},
        {&m_szLegalCopyright, "LegalCopyright"},
        {&m_szLegalTrademarks, "LegalTrademarks"},
        {&m_szOriginalFilename, "OriginalFilename"},
        {&m_szProductName, "ProductName"},
        {&m_szProductVersion, "ProductVersion"},
        {&m_szPrivateBuild, "PrivateBuild"},
        {&m_szSpecialBuild, "SpecialBuild"},
        {&m_szLegalTrademarks1, "LegalTrademarks1"},
        {&m_szLegalTrademarks2, "LegalTrademarks2"},
    };
    for (const auto& [pField, szKey] : kValues)
        *pField = GetStdValue(block, szPath + szKey);
}

std::string CFileVersionInfo::PredefinedName(int nIndex)
{
    static constexpr const char* kNames[] = {
        "Language",          "Comments",         "Company Name",    "File Description",
        "File Version",      "Internal Name",    "Legal Copyright", "Legal Trademarks",
        "Original Filename", "Product Name",     "Product Version", "Private Build",
        "Special Build",     "LegalTrademarks1", "LegalTrademarks2"};
    return nIndex >= 0 && nIndex < static_cast<int>(std::size(kNames)) ? kNames[nIndex] : "";
}

std::string CFileVersionInfo::PredefinedValue(int nIndex) const
{
    // Must follow the order of PredefinedName's kNames, since both are indexed the same way.
    const std::string* kValues[] = {
        &m_szLanguage,         &m_szComments,         &m_szCompanyName,     &m_szFileDescription,
        &m_szFileVersion,      &m_szInternalName,     &m_szLegalCopyright,  &m_szLegalTrademarks,
        &m_szOriginalFilename, &m_szProductName,      &m_szProductVersion,  &m_szPrivateBuild,
        &m_szSpecialBuild,     &m_szLegalTrademarks1, &m_szLegalTrademarks2};
    return nIndex >= 0 && nIndex < static_cast<int>(std::size(kValues)) ? *kValues[nIndex] : "";
}

std::string CFileVersionInfo::FmtHex(std::int32_t nValue, std::int16_t nDigits)
{
    if (nDigits < 0)
        return {};
    // Eight hex digits plus a terminator cover every 32-bit value; a negative value prints in
    // two's complement, e.g. -1 as "FFFFFFFF".
    char szHex[9];
    std::snprintf(szHex, sizeof szHex, "%X", static_cast<std::uint32_t>(nValue));
    // Prefixing nDigits zeros and keeping the last nDigits characters both pads and truncates:
    // (255, 4) joins "0000FF" and keeps "00FF"; (0x12345, 2) keeps "45"; nDigits 0 gives empty
    // text.
    const std::string szJoined = std::string(static_cast<std::size_t>(nDigits), '0') + szHex;
    return szJoined.substr(szJoined.size() - static_cast<std::size_t>(nDigits));
}

std::string CFileVersionInfo::GetStdValue(std::span<const std::uint8_t> block,
                                          std::string_view szPath)
{
    const auto value = platform::QueryVersionValue(block, szPath);
    if (!value || value->wLength == 0)
        return {};
    return platform::VersionValueText(*value);
}
} // namespace editor
