#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;
using platform::test::ReadFile;

class FileReplaceTest : public ::testing::Test
{
protected:
    platform::test::CTestFolder m_Folder{"filereplace"};
};

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Only the file itself remains in the folder: no temporary is left behind.
std::size_t FilesIn(const fs::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}
} // namespace

TEST_F(FileReplaceTest, ReplacesWholeKeepsPermissionsAndFollowsLinks)
{
    const fs::path file = m_Folder.Path() / "a.ini";
    Write(file, "old contents that are longer than the new ones");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(platform::ReplaceFile(file, "new"), 0);
    EXPECT_EQ(ReadFile(file), "new");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const fs::path link = m_Folder.Path() / "link.ini";
    fs::create_symlink(file, link);
    ASSERT_EQ(platform::ReplaceFile(link, "through the link"), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(file), "through the link");
    EXPECT_EQ(FilesIn(m_Folder.Path()), 2u);
}

TEST_F(FileReplaceTest, RefusesWhatIsNotARegularFile)
{
    const fs::path fifo = m_Folder.Path() / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::ReplaceFile(fifo, "x"), EINVAL);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(platform::ReplaceFile(m_Folder.Path(), "x"), EINVAL);
    EXPECT_NE(platform::ReplaceFile(m_Folder.Path() / "missing" / "a.ini", "x"), 0);
}

// Every save of settings and of the registry stand-in on a full disk
// answers the failure and keeps the old file whole.
TEST_F(FileReplaceTest, SavesOnAFullDiskKeepTheOldFileAndFail)
{
    const platform::test::CSmallTmpfs disk(m_Folder.Path() / "disk");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    const fs::path file = disk.Path() / "settings.ini";
    const std::string old = "[General]\r\nFirst=1\r\nSecond=2\r\nThird=3\r\n";
    Write(file, old);
    ASSERT_TRUE(disk.Fill());
    const std::string more(8192, 'x');

    ::setenv("RUVI_REGISTRY_HKCU", file.c_str(), 1);
    const std::vector<std::pair<const char*, std::function<bool()>>> saves = {
        {"ReplaceFile", [&] { return platform::ReplaceFile(file, more) == 0; }},
        {"CIniFile::Save",
         [&]
         {
             platform::CIniFile ini;
             ini.Load(file);
             ini.SetValue("General", "More", more);
             return ini.Save(file);
         }},
        {"WritePrivateProfileString",
         [&] { return platform::WritePrivateProfileString("General", "More", more.c_str(), file); }},
        {"SetRegistryString",
         [&]
         {
             return platform::SetRegistryString(platform::ERegistryRoot::CurrentUser, "General",
                                                "More", more);
         }},
    };
    for (const auto& [name, save] : saves)
    {
        errno = 0;
        EXPECT_FALSE(save()) << name;
        EXPECT_EQ(errno, ENOSPC) << name;
        EXPECT_EQ(ReadFile(file), old) << name;
        EXPECT_EQ(FilesIn(disk.Path()), 2u) << name; // the file and the filler
    }
    ::unsetenv("RUVI_REGISTRY_HKCU");
}
