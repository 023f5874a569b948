/*
 * Tests CFileInfo, which reads a file's names, type, size, attributes and times once FullPathName
 * is set, and formats sizes and dates with the formats it was built with. Each fixture test makes
 * real files in its own test folder and checks the answers against the path and stat. A path is
 * stored absolute and normalized. After the file vanishes, the object keeps its last values and
 * its setters stop touching the disk. The FileInfoFormat tests need no file and check the English
 * and German texts only.
 */
#include "editor/forms/FileInfo.h"

#include "editor/forms/tests/FormatsFixture.h"
#include "platform/DateSerial.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

namespace editor
{
namespace
{
using platform::test::CTestFolder;
using test::EnglishFormats;
using test::GermanFormats;

class FileInfo : public ::testing::Test
{
protected:
    // Writes szContent into a new file of the test folder and returns its full path; the default
    // "data" is four bytes, the FileSize the name test expects.
    std::string Make(const std::string& szName, const std::string& szContent = "data")
    {
        const auto path = m_folder.Path() / szName;
        std::ofstream(path, std::ios::binary) << szContent;
        return path.string();
    }
    // Ends in a slash because FilePath and ShortPath keep the trailing separator they are compared
    // with.
    std::string Folder() const { return m_folder.Path().string() + "/"; }
    static mode_t Mode(const std::string& szPath)
    {
        struct stat st
        {
        };
        ::stat(szPath.c_str(), &st);
        // st_mode also holds the file-type bits; masking with 07777 leaves only the permission
        // bits the read-only test compares, such as 0444.
        return st.st_mode & 07777;
    }

    CTestFolder m_folder{"file-info"};
};

// A serial of local time, whole seconds.
double Local(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
{
    // The serial counts days with the time of day as fraction, so one second is 1/86400.
    return platform::DateSerialFromCalendar({nYear, nMonth, nDay, nHour, nMinute, nSecond, 0});
}

TEST_F(FileInfo, NamesOfAFileGivenWithDotsAndDoubleDots)
{
    ::mkdir((Folder() + "sub").c_str(), 0755);
    const std::string szPath = Make("a.b.txt");
    CFileInfo info(EnglishFormats());
    // The sub/.. and ./ parts must vanish: the stored full name equals the plain path Make
    // returned.
    info.FullPathName(Folder() + "sub/.././a.b.txt");
    ASSERT_TRUE(info.FileExists());
    EXPECT_TRUE(info.PathExists());
    EXPECT_EQ(info.FullPathName(), szPath);
    EXPECT_EQ(info.FileName(), "a.b.txt");
    EXPECT_EQ(info.FilePath(), Folder());
    EXPECT_EQ(info.FileExtension(), "txt");
    EXPECT_EQ(info.ShortName(), "A.B.TXT");
    EXPECT_EQ(info.ShortPathName(), szPath);
    EXPECT_EQ(info.ShortPath(), Folder());
    EXPECT_EQ(info.DisplayName(), "a.b.txt");
    EXPECT_EQ(info.TypeName(), "TXT File");
    EXPECT_FALSE(info.hIcon().has_value());
    EXPECT_EQ(info.FileSize(), 4);
    EXPECT_EQ(info.FileSizeHigh(), 0);
    EXPECT_EQ(info.Attributes(), 0);
}

TEST_F(FileInfo, RelativePathsLongNamesAndOddCharacters)
{
    // 240 letters, then a space, a tab and a two-byte UTF-8 letter; FileName must return the name
    // unchanged.
    const std::string szName = std::string(240, 'n') + " \t\xc3\xa4.dat";
    const std::string szPath = Make(szName);
    const std::string szCwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(m_folder.Path().c_str()), 0);
    CFileInfo info(EnglishFormats());
    // The relative path is resolved at this call, so the working directory is restored at once,
    // before an ASSERT could end the test with it still changed.
    info.FullPathName("./" + szName);
    ASSERT_EQ(::chdir(szCwd.c_str()), 0);
    ASSERT_TRUE(info.FileExists());
    EXPECT_EQ(info.FullPathName(), szPath);
    EXPECT_EQ(info.FileName(), szName);
    EXPECT_EQ(info.TypeName(), "DAT File");
}

TEST_F(FileInfo, TypeNamesWithoutProvider)
{
    const struct
    {
        const char* szName;
        const char* szExtension;
        const char* szType;
        std::int32_t nAttributes;
    } kCases[] = {{"README", "", "File", 0},
                  {"x.dat", "dat", "DAT File", 0},
                  {".profile", "profile", "PROFILE File", CFileInfo::kAttrHidden},
                  {"trailing.", "", "File", 0}};
    // The extension is the text after the last dot: ".profile" gives "profile" and is reported
    // hidden, while "trailing." gives no extension and the bare "File" type.
    for (const auto& c : kCases)
    {
        CFileInfo info(EnglishFormats());
        info.FullPathName(Make(c.szName));
        EXPECT_EQ(info.FileExtension(), c.szExtension) << c.szName;
        EXPECT_EQ(info.TypeName(), c.szType) << c.szName;
        EXPECT_EQ(info.Attributes(), c.nAttributes) << c.szName;
    }
}

TEST_F(FileInfo, TypeNameAndIconFromAProvider)
{
    struct CProvider : IFileTypeProvider
    {
        std::string TypeName(const std::string& szPath) const override
        {
            // A blank answer counts as none: for table.csv the provider gives "  " and the type
            // falls back to "CSV File".
            return szPath.ends_with(".txt") ? "Plain text document" : "  ";
        }
        std::any Icon(const std::string&) const override { return std::string("text-icon"); }
    } provider;
    CFileInfo info(EnglishFormats(), &provider);
    info.FullPathName(Make("notes.txt"));
    EXPECT_EQ(info.TypeName(), "Plain text document");
    EXPECT_EQ(std::any_cast<std::string>(info.hIcon()), "text-icon");
    info.FullPathName(Make("table.csv"));
    EXPECT_EQ(info.TypeName(), "CSV File");
}

TEST_F(FileInfo, FoldersSizesAndBlocks)
{
    CFileInfo folder(EnglishFormats());
    ::mkdir((Folder() + "sub").c_str(), 0755);
    folder.FullPathName(Folder() + "sub");
    EXPECT_TRUE(folder.FileExists());
    EXPECT_EQ(folder.Attributes(), CFileInfo::kAttrDirectory);

    // A sparse file of 5 GiB + 7 bytes: its size needs the high part, its blocks are few.
    const std::string szPath = Make("big.bin", "");
    // 5 GiB + 7 is 2^32 + 2^30 + 7 bytes, so the high 32-bit part is 1 and the low part 2^30 + 7.
    ASSERT_EQ(::truncate(szPath.c_str(), (5ll << 30) + 7), 0);
    CFileInfo big(EnglishFormats());
    big.FullPathName(szPath);
    EXPECT_EQ(big.FileSizeHigh(), 1);
    EXPECT_EQ(big.FileSize(), (1 << 30) + 7);
    struct stat st
    {
    };
    ::stat(szPath.c_str(), &st);
    // The compressed size is the allocated space, stat's 512-byte blocks; a file made only by
    // truncate holds few, so its high part is 0.
    EXPECT_EQ(big.CompressedFileSize(), static_cast<std::int32_t>(st.st_blocks * 512));
    EXPECT_EQ(big.CompressedFileSizeHigh(), 0);
}

TEST_F(FileInfo, PathsThatChangeNothingOrFindNothing)
{
    CFileInfo info(EnglishFormats());
    // The object has no path yet, so the empty path leaves it empty.
    info.FullPathName("");
    EXPECT_EQ(info.FullPathName(), "");
    info.FullPathName(Folder() + "missing.txt");
    EXPECT_FALSE(info.FileExists());
    EXPECT_EQ(info.FileName(), ""); // the report's test for a missing file
    // A path ending in a slash names the folder, so no file is found.
    info.FullPathName(Folder());
    EXPECT_FALSE(info.FileExists());

    // Found once, then gone: only FileExists changes.
    const std::string szPath = Make("gone.txt", "12345");
    info.FullPathName(szPath);
    ASSERT_TRUE(info.FileExists());
    const double dModify = info.ModifyTime();
    std::filesystem::remove(szPath);
    // The file is gone, so Refresh turns only FileExists false; name, size and times stay as last
    // read.
    info.Refresh();
    EXPECT_FALSE(info.FileExists());
    EXPECT_TRUE(info.PathExists());
    EXPECT_EQ(info.FileName(), "gone.txt");
    EXPECT_EQ(info.FileSize(), 5);
    EXPECT_EQ(info.ModifyTime(), dModify);
    // On a missing file the setters take nothing: neither the read-only flag nor the new modify
    // time shows afterwards.
    info.attrReadOnly(true);
    info.ModifyTime(Local(2012, 12, 17, 11, 41, 44));
    EXPECT_EQ(info.Attributes(), 0);
    EXPECT_EQ(info.ModifyTime(), dModify);
}

TEST_F(FileInfo, TimesAreLocalSerialsAndAccessAndModifyCanBeSet)
{
    const std::string szPath = Make("times.txt");
    CFileInfo info(EnglishFormats());
    info.FullPathName(szPath);
    const double dNow = platform::DateSerialFromTime(std::time(nullptr), true);
    // The file was just made, so its creation time lies within 60 seconds, 60/86400 of a day, of
    // now.
    EXPECT_NEAR(info.CreationTime(), dNow, 60.0 / 86400);
    const double dSeconds = info.CreationTime() * 86400;
    // Whole seconds: the serial times 86400 lies within a millisecond of an integer.
    EXPECT_NEAR(dSeconds, std::round(dSeconds), 1e-3); // whole seconds

    const double dModify = Local(2012, 12, 17, 11, 41, 44);
    const double dAccess = Local(2013, 1, 2, 3, 4, 5);
    info.ModifyTime(dModify);
    info.LastAccessTime(dAccess);
    EXPECT_NEAR(info.ModifyTime(), dModify, 1e-9);
    EXPECT_NEAR(info.LastAccessTime(), dAccess, 1e-9);
    EXPECT_EQ(GermanFormats().FormatDateTime(
                  platform::ToTm(*platform::CalendarFromDateSerial(info.ModifyTime()))),
              "17.12.2012 11:41:44");
    struct stat st
    {
    };
    ::stat(szPath.c_str(), &st);
    // Read back as local time, the set serial must equal the mtime stat now reports.
    EXPECT_EQ(st.st_mtime, *platform::TimeFromDateSerial(dModify, true));

    // Linux keeps no settable birth time: refused, file and object unchanged.
    const double dBefore = info.CreationTime();
    info.CreationTime(Local(2000, 1, 1, 0, 0, 0));
    EXPECT_EQ(info.CreationTime(), dBefore);
    ::stat(szPath.c_str(), &st);
    EXPECT_EQ(st.st_mtime, *platform::TimeFromDateSerial(dModify, true));
}

TEST_F(FileInfo, OnlyTheReadOnlyAttributeCanBeApplied)
{
    const std::string szPath = Make("attr.txt");
    // Group write is set too, so clearing read-only later shows which write bits come back.
    ASSERT_EQ(::chmod(szPath.c_str(), 0664), 0);
    CFileInfo info(EnglishFormats());
    info.FullPathName(szPath);
    ASSERT_FALSE(info.attrReadOnly());

    info.attrReadOnly(true);
    EXPECT_TRUE(info.attrReadOnly());
    EXPECT_EQ(info.Attributes(), CFileInfo::kAttrReadOnly);
    // Read-only clears every write bit, 0664 becoming 0444; setting it again changes nothing.
    EXPECT_EQ(Mode(szPath), 0444u);
    info.attrReadOnly(true);
    EXPECT_EQ(Mode(szPath), 0444u);

    using Setter = void (CFileInfo::*)(bool);
    for (Setter set :
         {static_cast<Setter>(&CFileInfo::attrHidden), static_cast<Setter>(&CFileInfo::attrSystem),
          static_cast<Setter>(&CFileInfo::attrArchive),
          static_cast<Setter>(&CFileInfo::attrTemporary),
          static_cast<Setter>(&CFileInfo::attrCompressed)})
    {
        (info.*set)(true);
        // Only read-only is applied; each other attribute setter leaves Attributes unchanged.
        EXPECT_EQ(info.Attributes(), CFileInfo::kAttrReadOnly);
    }
    // Assigning hidden alone neither sets hidden nor clears read-only: the mode stays 0444.
    info.Attributes(CFileInfo::kAttrHidden);
    EXPECT_EQ(info.Attributes(), CFileInfo::kAttrReadOnly);
    EXPECT_EQ(Mode(szPath), 0444u);

    info.attrReadOnly(false);
    EXPECT_EQ(info.Attributes(), 0);
    // Clearing read-only restores only the owner's write bit, 0444 to 0644, not the group bit of
    // 0664.
    EXPECT_EQ(Mode(szPath), 0644u);
}

TEST(FileInfoFormat, FileSizes)
{
    const struct
    {
        std::int32_t nSize;
        const char* szText;
    } kCases[] = {
        {0, "0 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1.00KB (1,024 bytes)"},
        {5000, "4.88KB (5,000 bytes)"},
        {10239, "10.00KB (10,239 bytes)"},
        {10240, "10.0KB (10,240 bytes)"},
        {10496, "10.3KB (10,496 bytes)"},
        {1000000, "977KB (1,000,000 bytes)"},
        {1048575, "1.00MB (1,048,575 bytes)"},
        {104857600, "100MB (104,857,600 bytes)"},
        {2147483647, "2.00GB (2,147,483,647 bytes)"},
        {-1, "-1 bytes"},
        {-2147483647 - 1, "-2,147,483,648 bytes"},
    };
    // Under 1024 the text is plain bytes; above, two decimals below 10 units, one below 100, none
    // beyond, with the exact count in parentheses. 5000/1024 = 4.88; 10239 bytes, 9.999 KB, rounds
    // to "10.00KB"; 10496 bytes, 10.25 KB, gives "10.3KB"; 1000000 bytes, 976.6 KB, gives "977KB".
    // Negative sizes stay in bytes.
    const CFileInfo english(EnglishFormats());
    for (const auto& c : kCases)
        EXPECT_EQ(english.FormatFileSize(c.nSize), c.szText);
    // German formats swap the decimal comma and the thousands dot; "KB" and "bytes" stay.
    EXPECT_EQ(CFileInfo(GermanFormats()).FormatFileSize(5000), "4,88KB (5.000 bytes)");
}

TEST(FileInfoFormat, FileDates)
{
    const double dTime = Local(2012, 12, 17, 11, 41, 44);
    EXPECT_EQ(CFileInfo(GermanFormats()).FormatFileDate(dTime), "17.12.2012 11:41:44");
    EXPECT_EQ(CFileInfo(EnglishFormats()).FormatFileDate(dTime), "12/17/2012 11:41:44 AM");
    // Serial 0 is midnight of 30 December 1899; 1e12 days cannot become a date and gives empty
    // text.
    EXPECT_EQ(CFileInfo(GermanFormats()).FormatFileDate(0.0), "30.12.1899 00:00:00");
    EXPECT_EQ(CFileInfo(GermanFormats()).FormatFileDate(1e12), "");
}
} // namespace
} // namespace editor
