#include "platform/RegularFile.h"
#include "platform/IniFile.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using platform::EFileRead;

namespace
{
class RegularFileTest : public ::testing::Test
{
protected:
    std::filesystem::path PathOf(const char* szName) const { return m_Folder.Path() / szName; }

    platform::test::CTestFolder m_Folder{"regular-file"};
};
} // namespace

// Only a regular file within the bound is read; a FIFO or a device would
// block or never end, and none of them is opened for reading.
TEST_F(RegularFileTest, OnlyRegularFilesWithinTheBoundAreRead)
{
    std::ofstream(PathOf("small.ini")) << "[General]\nKey=1\n";
    std::ofstream(PathOf("large.ini")) << std::string(101, 'x');
    std::filesystem::create_directory(PathOf("folder"));
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", PathOf("zero"));
    std::filesystem::create_symlink(PathOf("small.ini"), PathOf("link.ini"));

    struct SCase
    {
        const char* szName;
        EFileRead eResult;
        std::size_t nBytes;
    };
    for (const SCase& c :
         {SCase{"small.ini", EFileRead::Ok, 16}, SCase{"link.ini", EFileRead::Ok, 16},
          SCase{"large.ini", EFileRead::TooLarge, 0}, SCase{"missing.ini", EFileRead::Missing, 0},
          SCase{"missing/file.ini", EFileRead::Missing, 0},
          SCase{"folder", EFileRead::NotRegular, 0}, SCase{"fifo", EFileRead::NotRegular, 0},
          SCase{"zero", EFileRead::NotRegular, 0}})
    {
        std::string text = "left over";
        EXPECT_EQ(platform::ReadRegularFile(PathOf(c.szName), 100, text), c.eResult) << c.szName;
        EXPECT_EQ(text.size(), c.nBytes) << c.szName;
        EXPECT_EQ(platform::CheckRegularFile(PathOf(c.szName), 100), c.eResult) << c.szName;
    }
    EXPECT_STREQ(platform::FileReadText(EFileRead::NotRegular), "not a regular file");

    // The INI files of every program are read the same way.
    platform::CIniFile ini;
    EXPECT_TRUE(ini.Load(PathOf("small.ini")));
    EXPECT_EQ(ini.GetInt("General", "Key", 0), 1);
    for (const char* szName : {"fifo", "zero", "folder"})
    {
        EXPECT_FALSE(ini.Load(PathOf(szName))) << szName;
        EXPECT_FALSE(ini.HasSection("General")) << szName;
    }
}
