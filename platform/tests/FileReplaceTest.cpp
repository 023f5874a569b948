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
#include <optional>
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

    // A dangling link, relative to its folder, creates the file it names.
    const fs::path dangling = m_Folder.Path() / "dangling.ini";
    fs::create_symlink("sub/../created.ini", dangling);
    fs::create_directories(m_Folder.Path() / "sub");
    ASSERT_EQ(platform::ReplaceFile(dangling, "created"), 0);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ReadFile(m_Folder.Path() / "created.ini"), "created");
    EXPECT_EQ(FilesIn(m_Folder.Path()), 5u);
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
    // Then a second name makes each save write into the file itself.
    const fs::path second = disk.Path() / "second.ini";
    for (const bool bInPlace : {false, true})
    {
        if (bInPlace)
            fs::create_hard_link(file, second);
        for (const auto& [name, save] : saves)
        {
            SCOPED_TRACE(std::string(name) + (bInPlace ? " in place" : " beside"));
            errno = 0;
            EXPECT_FALSE(save());
            EXPECT_EQ(errno, ENOSPC);
            EXPECT_EQ(ReadFile(file), old);
            // The file (and its second name) and the filler.
            EXPECT_EQ(FilesIn(disk.Path()), bInPlace ? 3u : 2u);
        }
    }
    EXPECT_EQ(ReadFile(second), old);
    ::unsetenv("RUVI_REGISTRY_HKCU");
}

namespace
{
struct SFileState
{
    std::string text;
    ino_t inode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

// The file's content, inode, owner, group and mode; empty when it is missing.
std::optional<SFileState> StateOf(const fs::path& path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return SFileState{ReadFile(path), info.st_ino, info.st_uid, info.st_gid, info.st_mode & 07777};
}

void Make(const fs::path& path, const std::string& text, uid_t uid, gid_t gid, mode_t mode)
{
    Write(path, text);
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}
} // namespace

// Given up at any point before Commit, a replacement leaves the file as it
// was (or no file where there was none) and nothing of its own behind.
TEST_F(FileReplaceTest, AReplacementGivenUpLeavesTheFileAsItWas)
{
    const fs::path file = m_Folder.Path() / "card.wld";
    const fs::path second = m_Folder.Path() / "second.wld";
    const struct
    {
        const char* name;
        bool bExists, bSecondName, bWrite;
    } cases[] = {
        {"beside, begun", true, false, false},
        {"beside, written", true, false, true},
        {"in place, written", true, true, true},
        {"a new file, written", false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        fs::remove(second);
        if (c.bExists)
            Write(file, "the old content, longer than what comes");
        if (c.bSecondName)
            fs::create_hard_link(file, second);
        const std::size_t before = FilesIn(m_Folder.Path());
        {
            platform::CFileReplacement replacement;
            ASSERT_EQ(replacement.Begin(file), 0);
            if (c.bWrite)
            {
                ASSERT_EQ(replacement.Write("new"), 0);
            }
        }
        EXPECT_EQ(FilesIn(m_Folder.Path()), before);
        EXPECT_EQ(fs::exists(file), c.bExists);
        if (c.bExists)
        {
            EXPECT_EQ(ReadFile(file), "the old content, longer than what comes");
        }
    }
    // Once committed, the new content is the file's, under every name.
    Write(file, "old");
    fs::create_hard_link(file, second);
    platform::CFileReplacement replacement;
    ASSERT_EQ(replacement.Begin(file), 0);
    ASSERT_EQ(replacement.Write("new "), 0);
    ASSERT_EQ(replacement.Write("content"), 0);
    ASSERT_EQ(replacement.Commit(), 0);
    EXPECT_EQ(ReadFile(file), "new content");
    EXPECT_EQ(ReadFile(second), "new content");
    EXPECT_EQ(FilesIn(m_Folder.Path()), 2u);
}

// Every step meets the rights of the user the replacement began for, as
// root's own would not: what the user may not write is refused, and where
// the new file could not be the old one (made in a folder that is not the
// user's, given a group that is not the user's) the file itself takes the
// content and keeps its inode, owner and group.
TEST_F(FileReplaceTest, ActsWithTheRightsOfTheUserItBeganFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root; as uid " << ::geteuid()
                     << " every replacement is the own user's";
    constexpr uid_t kUser = 65534;
    const platform::SUserIdentity user{kUser, kUser, {}};
    const fs::path roots = m_Folder.Path();
    ASSERT_EQ(::chmod(roots.c_str(), 0755), 0);
    const fs::path users = roots / "user";
    fs::create_directories(users);
    ASSERT_EQ(::chown(users.c_str(), kUser, kUser), 0);

    const struct
    {
        const char* name;
        fs::path path;
        std::optional<SFileState> before; // text, -, uid, gid, mode
        int error;
        bool bSameInode;
    } cases[] = {
        {"root's file", roots / "a", SFileState{"old", 0, 0, 0, 0644}, EACCES, true},
        {"a new file in root's folder", roots / "b", std::nullopt, EACCES, false},
        {"the user's file in root's folder", roots / "c", SFileState{"old", 0, kUser, kUser, 0644},
         0, true},
        {"a group not the user's", users / "d", SFileState{"old", 0, kUser, 4242, 0664}, 0, true},
        {"the user's file in the user's folder", users / "e",
         SFileState{"old", 0, kUser, kUser, 0640}, 0, false},
        {"a new file in the user's folder", users / "f", std::nullopt, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.before)
            Make(c.path, c.before->text, c.before->uid, c.before->gid, c.before->mode);
        const std::optional<SFileState> before = StateOf(c.path);
        const std::size_t filesBefore = FilesIn(c.path.parent_path());
        platform::CFileReplacement replacement;
        const int error = replacement.Begin(c.path, 0644, &user);
        EXPECT_EQ(error, c.error);
        if (error == 0)
        {
            EXPECT_EQ(replacement.Write("new"), 0);
            EXPECT_EQ(replacement.Commit(), 0);
        }
        const std::optional<SFileState> after = StateOf(c.path);
        EXPECT_EQ(FilesIn(c.path.parent_path()), filesBefore + (!before && error == 0 ? 1 : 0));
        if (c.error != 0)
        {
            EXPECT_EQ(after.has_value(), before.has_value());
            if (before)
            {
                EXPECT_EQ(after->text, before->text);
            }
            continue;
        }
        ASSERT_TRUE(after);
        EXPECT_EQ(after->text, "new");
        const SFileState expected =
            before.value_or(SFileState{"", 0, kUser, kUser, 0644 & ~::umask(::umask(0))});
        EXPECT_EQ(after->uid, expected.uid);
        EXPECT_EQ(after->gid, expected.gid);
        EXPECT_EQ(after->mode, expected.mode);
        if (before)
        {
            EXPECT_EQ(after->inode == before->inode, c.bSameInode);
        }
    }
}
