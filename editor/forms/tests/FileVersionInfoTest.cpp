/*
 * Tests CFileVersionInfo, which reads a version block from bytes passed to ReadBlock or from a
 * file named by FullPathName. It turns the fixed information into texts and looks up strings under
 * the block's first translation. Block builds such bytes with the platform builder: a root holding
 * the fixed information, a StringFileInfo with its tables and an optional translation; Version
 * fills in the version numbers. Several tests show that a value a later block lacks keeps what an
 * earlier read set.
 */
#include "editor/forms/FileVersionInfo.h"

#include "platform/VersionResource.h"
#include "platform/tests/TestFolder.h"
#include "platform/tests/VersionImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace editor
{
namespace
{
using platform::CVersionBlockBuilder;
using platform::SFixedFileInfo;

using CBuilder = CVersionBlockBuilder<4096>;

// One string table: its name, such as u"040904E4", and its key and value pairs in order.
struct SStrings
{
    const char16_t* szTable;
    std::vector<std::pair<std::u16string_view, std::u16string_view>> values;
};

// A block with the given fixed information, string tables and translation
// (none when wLanguage is 0xFFFF).
std::vector<std::uint8_t> Block(const SFixedFileInfo& fixed, const std::vector<SStrings>& tables,
                                std::uint16_t wLanguage = 0x0409, std::uint16_t wCodePage = 1252)
{
    CBuilder block;
    block.BeginRoot(fixed);
    block.Begin(u"StringFileInfo");
    for (const SStrings& table : tables)
    {
        block.Begin(table.szTable);
        for (const auto& [szKey, szValue] : table.values)
            block.String(szKey, szValue);
        block.End();
    }
    block.End();
    if (wLanguage != 0xFFFF)
        block.Translation(wLanguage, wCodePage);
    block.End();
    // A builder failure marks the calling test failed; the bytes are still returned.
    EXPECT_FALSE(block.Failed());
    return block.Bytes();
}

// File and product versions get the same pair; tests that check the product version overwrite
// dwProductVersionLS.
SFixedFileInfo Version(std::uint32_t dwMS, std::uint32_t dwLS)
{
    SFixedFileInfo fixed;
    fixed.dwFileVersionMS = dwMS;
    fixed.dwFileVersionLS = dwLS;
    fixed.dwProductVersionMS = dwMS;
    fixed.dwProductVersionLS = dwLS;
    return fixed;
}

TEST(FileVersionInfo, FixedInformationAsTexts)
{
    const struct
    {
        std::uint32_t dwMS, dwLS, dwFlags, dwOS, dwType, dwSubType;
        const char *szVersion, *szFlags, *szOS, *szType, *szSubType;
    } kCases[] = {
        {0x00070000, 0x00000008, 0x09, 0x00040004, 1, 0, "7.00.0008", "Debug Private", "NT-Win32",
         "Application", ""},
        {0x00050001, 0x0A280000, 0x3F, 0x00010001, 2, 0, "5.01.260000",
         "Debug PreRel Patched Private Info Special", "DOS-Win16", "DLL", ""},
        {0x0002000A, 0x0001007B, 0x40, 0, 3, 6, "2.10.01123", "", "Unknown", "Driver",
         "Network drv"},
        {0x00030005, 0x00009C40, 0, 0x00030003, 4, 3, "3.05.-25536", "", "OS/2-16 PM-32", "Font",
         "TrueType Font"},
        {0x00010000, 0, 0, 0x00010004, 9, 0, "1.00.0000", "", "DOS-Win32", "Unknown", ""},
    };
    for (const auto& c : kCases)
    {
        SFixedFileInfo fixed = Version(c.dwMS, c.dwLS);
        // Product LS 0x00010002 makes each VerProduct end in ".0102", "01" from its high word and
        // "02" from its low word.
        fixed.dwProductVersionLS = 0x00010002;
        fixed.dwFileFlags = c.dwFlags;
        fixed.dwFileOS = c.dwOS;
        fixed.dwFileType = c.dwType;
        fixed.dwFileSubtype = c.dwSubType;
        CFileVersionInfo info;
        info.ReadBlock(Block(fixed, {}));
        EXPECT_EQ(info.VerStructure(), "1.0");
        // 0x00070000 and 0x00000008 give "7.00.0008", and LS 0x0001007B gives "01123" after the
        // second dot. In the 0x00009C40 case, 40000 comes out signed, as -25536.
        EXPECT_EQ(info.VerFile(), c.szVersion);
        EXPECT_EQ(info.VerProduct().substr(info.VerProduct().size() - 5), ".0102");
        // Each named flag bit adds a word: 0x09 gives two, 0x3F six, while 0x40 adds none.
        EXPECT_EQ(info.FileFlags(), c.szFlags);
        EXPECT_EQ(info.FileOS(), c.szOS);
        EXPECT_EQ(info.FileType(), c.szType);
        EXPECT_EQ(info.FileSubType(), c.szSubType);
    }
}

TEST(FileVersionInfo, SubTypeKeepsItsValueOutsideDriversAndFonts)
{
    SFixedFileInfo font = Version(0x00010000, 0);
    font.dwFileType = 4;
    font.dwFileSubtype = 1;
    CFileVersionInfo info;
    info.ReadBlock(Block(font, {}));
    EXPECT_EQ(info.FileSubType(), "Raster Font");
    // An unknown font subtype, 9, does not replace the text: "Raster Font" from the previous read
    // stays.
    font.dwFileSubtype = 9;
    info.ReadBlock(Block(font, {}));
    EXPECT_EQ(info.FileSubType(), "Raster Font");
    // A type without subtypes does not clear it either.
    font.dwFileType = 1;
    info.ReadBlock(Block(font, {}));
    EXPECT_EQ(info.FileType(), "Application");
    EXPECT_EQ(info.FileSubType(), "Raster Font");
}

TEST(FileVersionInfo, StringsOfTheFirstTranslationWithoutRegardToCase)
{
    CFileVersionInfo info;
    // The table is named in lower case, "040904b0", yet it matches the translation 0x0409 with
    // code page 1200, 04B0 in hex.
    info.ReadBlock(Block(Version(0x00010000, 0),
                         {{u"040904b0",
                           {{u"CompanyName", u"Ruvi GmbH"},
                            {u"FileVersion", u"1.00.0000"},
                            {u"LegalTrademarks2", u"Zwei \u00e4"},
                            {u"Comments", u""}}}},
                         0x0409, 1200));
    EXPECT_EQ(info.Language(), "English (United States)");
    EXPECT_EQ(info.CompanyName(), "Ruvi GmbH");
    EXPECT_EQ(info.FileVersion(), "1.00.0000");
    EXPECT_EQ(info.Comments(), "");
    EXPECT_EQ(info.ProductName(), "");
    // PredefinedValue numbers the texts: 0 is the language, 2 the company name, 14
    // LegalTrademarks2. 15 and -1 lie outside and give empty text, as they do for PredefinedName.
    EXPECT_EQ(info.PredefinedValue(14), "Zwei \u00e4");
    EXPECT_EQ(info.PredefinedValue(2), "Ruvi GmbH");
    EXPECT_EQ(info.PredefinedValue(0), "English (United States)");
    EXPECT_EQ(info.PredefinedValue(15), "");
    EXPECT_EQ(info.PredefinedValue(-1), "");
    EXPECT_EQ(CFileVersionInfo::PredefinedName(4), "File Version");
    EXPECT_EQ(CFileVersionInfo::PredefinedName(13), "LegalTrademarks1");
    EXPECT_EQ(CFileVersionInfo::PredefinedName(15), "");
    EXPECT_EQ(CFileVersionInfo::PredefinedName(-1), "");
}

TEST(FileVersionInfo, FallbackToUsEnglishStrings)
{
    // German first translation, strings only under US English of the same code page.
    CFileVersionInfo info;
    // Code page 1252 is 04E4 in hex; no table 040704E4 exists, so the lookups use 040904E4.
    info.ReadBlock(Block(Version(0x00010000, 0),
                         {{u"040904E4", {{u"CompanyName", u"Ruvi"}, {u"FileVersion", u"2.00"}}}},
                         0x0407, 1252));
    EXPECT_EQ(info.Language(), "German (Germany)");
    EXPECT_EQ(info.CompanyName(), "Ruvi");
    EXPECT_EQ(info.FileVersion(), "2.00");

    // Neither path has CompanyName: the first path stays for the other values.
    CFileVersionInfo first;
    // Both tables lack CompanyName, so it is empty, while FileVersion comes from the 040704E4
    // table: 3.00, not 4.00.
    first.ReadBlock(Block(
        Version(0x00010000, 0),
        {{u"040704E4", {{u"FileVersion", u"3.00"}}}, {u"040904E4", {{u"FileVersion", u"4.00"}}}},
        0x0407, 1252));
    EXPECT_EQ(first.CompanyName(), "");
    EXPECT_EQ(first.FileVersion(), "3.00");
}

TEST(FileVersionInfo, WithoutTranslationTheStringsKeepTheirValues)
{
    CFileVersionInfo info;
    info.ReadBlock(Block(Version(0x00010000, 0), {{u"040904E4", {{u"FileVersion", u"1.0"}}}}));
    ASSERT_EQ(info.FileVersion(), "1.0");
    // A block without translation still updates VerFile to 2.00.0000 but leaves the strings and
    // the language from the previous read.
    info.ReadBlock(
        Block(Version(0x00020000, 0), {{u"040904E4", {{u"FileVersion", u"2.0"}}}}, 0xFFFF));
    EXPECT_EQ(info.VerFile(), "2.00.0000");
    EXPECT_EQ(info.FileVersion(), "1.0");
    EXPECT_EQ(info.Language(), "English (United States)");

    // A language without a name gives empty text; a code page of 0x8000 or more its four digits.
    info.ReadBlock(
        Block(Version(0x00010000, 0), {{u"7777FDE9", {{u"CompanyName", u"X"}}}}, 0x7777, 0xFDE9));
    // 0x7777 has no language name, yet the table 7777FDE9 is still found through the translation,
    // so CompanyName is "X".
    EXPECT_EQ(info.Language(), "");
    EXPECT_EQ(info.CompanyName(), "X");
}

TEST(FileVersionInfo, BlockWithoutFixedInformation)
{
    CBuilder builder;
    // Without BeginRoot there is no fixed information: the fixed texts are empty while the strings
    // are read.
    builder.Begin(u"VS_VERSION_INFO");
    builder.Begin(u"StringFileInfo");
    builder.Begin(u"040904E4");
    builder.String(u"CompanyName", u"Ruvi");
    builder.End();
    builder.End();
    builder.Translation(0x0409, 1252);
    builder.End();
    CFileVersionInfo info;
    info.ReadBlock(builder.Bytes());
    EXPECT_EQ(info.VerFile(), "");
    EXPECT_EQ(info.FileType(), "");
    EXPECT_EQ(info.CompanyName(), "Ruvi");
}

TEST(FileVersionInfo, FmtHex)
{
    const struct
    {
        std::int32_t nValue;
        std::int16_t nDigits;
        const char* szText;
    } kCases[] = {{1033, 4, "0409"},   {-1, 4, "FFFF"},       {255, 10, "00000000FF"},
                  {255, 0, ""},        {-1, -1, ""},          {0x4E4, 4, "04E4"},
                  {-32768, 4, "8000"}, {0x12345678, 2, "78"}, {-1, 8, "FFFFFFFF"}};
    // Prints the low nDigits hex digits in two's complement, zero-padded: -1 with 4 gives FFFF,
    // 0x12345678 with 2 gives 78, 255 with 10 gives 00000000FF. A digit count of zero or less
    // gives empty text.
    for (const auto& c : kCases)
        EXPECT_EQ(CFileVersionInfo::FmtHex(c.nValue, c.nDigits), c.szText);
}

TEST(FileVersionInfo, FilesOnDisk)
{
    platform::test::CTestFolder folder("file-version");
    const auto withVersion = folder.Path() / "libwith.so";
    // The block sits in a note of kVersionNoteType inside a generated ELF image, where
    // FullPathName must find it.
    platform::test::WriteBytes(
        withVersion,
        platform::test::MakeElf(
            true, platform::test::Note("RUVI", platform::kVersionNoteType,
                                       Block(Version(0x00020003, 0x00040005),
                                             {{u"040904E4", {{u"CompanyName", u"Ruvi"}}}}))));
    CFileVersionInfo info;
    // The "." component is dropped: the stored name is the plain path.
    info.FullPathName((folder.Path() / "." / "libwith.so").string());
    EXPECT_EQ(info.FullPathName(), withVersion.string());
    EXPECT_TRUE(info.Available());
    // MS 0x00020003 and LS 0x00040005 give "2.03.0405".
    EXPECT_EQ(info.VerFile(), "2.03.0405");
    EXPECT_EQ(info.FileVersion(), ""); // present resource, no FileVersion value

    // Another file only turns Available false; an empty path changes nothing.
    const auto plain = folder.Path() / "plain.txt";
    platform::test::WriteBytes(plain, {'t', 'e', 'x', 't'});
    // plain.txt holds no version block: Available turns false, while the texts keep the earlier
    // file's values.
    info.FullPathName(plain.string());
    EXPECT_FALSE(info.Available());
    EXPECT_EQ(info.VerFile(), "2.03.0405");
    EXPECT_EQ(info.CompanyName(), "Ruvi");
    info.FullPathName("");
    EXPECT_EQ(info.FullPathName(), plain.string());
    ASSERT_EQ(::mkfifo((folder.Path() / "fifo").c_str(), 0600), 0);
    // A FIFO with no writer: the call must come back with Available false rather than wait on it.
    info.FullPathName((folder.Path() / "fifo").string());
    EXPECT_FALSE(info.Available());
}

TEST(FileVersionInfo, OurBuiltLibraryCarriesTheProjectsVersion)
{
    CFileVersionInfo info;
    // All three version texts of this library must equal VersionText of the version numbers the
    // test is given.
    info.FullPathName(TAGPARSE_LIBRARY);
    ASSERT_TRUE(info.Available());
    const auto version = platform::VersionText(RUVI_VERSION_MS, RUVI_VERSION_LS);
    const std::string szVersion(version.View().begin(), version.View().end());
    EXPECT_EQ(info.FileVersion(), szVersion);
    EXPECT_EQ(info.VerFile(), szVersion);
    EXPECT_EQ(info.ProductVersion(), szVersion);
    EXPECT_EQ(info.FileType(), "DLL");
    EXPECT_EQ(info.FileOS(), "Unknown");
    EXPECT_EQ(info.FileFlags(), "");
    EXPECT_EQ(info.Language(), "English (United States)");
    EXPECT_EQ(info.OriginalFilename(), "Tagparse.so");
    EXPECT_EQ(info.InternalName(), "Tagparse");
    EXPECT_EQ(info.CompanyName(), "Ruvi GmbH");
}
} // namespace
} // namespace editor
