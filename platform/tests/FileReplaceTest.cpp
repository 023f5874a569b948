#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#include "platform/tests/Ext2Image.h"
#include "platform/tests/ProcessWait.h"
#include "platform/tests/ReplacementFeatures.h"
#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TestFolder.h"
#include "platform/tests/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <sys/xattr.h>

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
        {"WritePrivateProfileString", [&]
         { return platform::WritePrivateProfileString("General", "More", more.c_str(), file); }},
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

namespace
{
// A file written with a hole between two runs of data: holes bytes that no
// block holds, which a write in place must be given space for.
std::string WriteWithHole(const fs::path& path, std::size_t data, std::size_t hole)
{
    const std::string text =
        std::string(data, 'a') + std::string(hole, '\0') + std::string(data, 'b');
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(data, 'a');
    }
    fs::resize_file(path, data + hole);
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(data, 'b');
    return text;
}
} // namespace

// Where the file system reserves no space (ext2, NFSv3, many FUSE file
// systems), a replacement in place on a full disk still leaves every old
// byte: what needs space (the part beyond the old length, the holes the new
// content covers) is written before any old byte is. With space again, the
// same replacement goes through under both names.
TEST_F(FileReplaceTest, InPlaceWithoutReservationAFullDiskKeepsEveryOldByte)
{
    const struct
    {
        const char* name;
        std::function<std::string(const fs::path&)> make; // the old file; its content
        std::size_t newLength;
    } cases[] = {
        {"longer",
         [](const fs::path& path)
         {
             Write(path, std::string(3000, 'o'));
             return std::string(3000, 'o');
         },
         3000 + 40000},
        {"with a hole, as long",
         [](const fs::path& path) { return WriteWithHole(path, 3000, 40000); }, 46000},
        {"with a hole, shorter",
         [](const fs::path& path) { return WriteWithHole(path, 3000, 40000); }, 30000},
    };
    const std::string skipped = platform::test::ForEachDiskWithoutReservations(
        m_Folder.Path(),
        [&](const platform::test::CTestMount& disk, bool bExt2)
        {
            SCOPED_TRACE(bExt2 ? "ext2" : "tmpfs without reservations");
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.name);
                const fs::path file = disk.Path() / "card.wld";
                const fs::path second = disk.Path() / "backup.wld";
                fs::remove(disk.Path() / ".filler");
                fs::remove(file);
                fs::remove(second);
                const std::string old = c.make(file);
                fs::create_hard_link(file, second);
                ASSERT_TRUE(disk.Fill());
                const std::string more(c.newLength, 'n');
                EXPECT_EQ(platform::ReplaceFile(file, more), ENOSPC);
                EXPECT_EQ(ReadFile(file), old);
                EXPECT_EQ(fs::file_size(file), old.size());
                EXPECT_EQ(FilesIn(disk.Path()), 3u + (bExt2 ? 1u : 0u)); // lost+found on ext2

                fs::remove(disk.Path() / ".filler");
                EXPECT_EQ(platform::ReplaceFile(file, more), 0);
                EXPECT_EQ(ReadFile(second), more);
            }
        });
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

namespace
{
// A POSIX ACL as the kernel stores it in system.posix_acl_access or
// system.posix_acl_default: version 2, then (tag, permissions, id) entries,
// sorted by tag and id.
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr uid_t kNamedUser = 4242; // another user than the file's

std::string
Acl(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries)
{
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size)
    {
        for (int n = 0; n < size; ++n)
            bytes.push_back(static_cast<char>((value >> (8 * n)) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries)
    {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

// The attribute's value, or "none".
std::string Attribute(const fs::path& path, const char* szName)
{
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), szName, value, sizeof value);
    return size < 0 ? "none" : std::string(value, static_cast<std::size_t>(size));
}

bool SetAttribute(const fs::path& path, const char* szName, const std::string& value)
{
    return ::setxattr(path.c_str(), szName, value.data(), value.size(), 0) == 0;
}
} // namespace

// A replaced file keeps exactly its access rules on both paths: an ACL entry
// for another user stays and the group keeps its own rights (with an ACL the
// group bits of the mode are its mask), and so do user attributes. A file
// without an ACL gets none from its folder's default ACL. Each replacement
// runs as an ordinary user who owns file and folder, as a user's save does.
TEST_F(FileReplaceTest, AReplacedFileKeepsExactlyItsAccessRules)
{
    const fs::path folder = m_Folder.Path() / "user";
    fs::create_directories(folder);
    const std::string acl = Acl({{kUserObj, 6, kNoId},
                                 {kUser, 6, kNamedUser},
                                 {kGroupObj, 4, kNoId},
                                 {kMask, 6, kNoId},
                                 {kOther, 0, kNoId}});
    const fs::path probe = folder / "probe";
    Write(probe, "");
    if (!SetAttribute(probe, "system.posix_acl_access", acl))
        GTEST_SKIP() << "the test folder's file system keeps no POSIX ACL: "
                     << std::strerror(errno);
    // tmpfs keeps user attributes only from Linux 6.6 on.
    const bool bUserAttributes = SetAttribute(probe, "user.origin", "x");
    const int userError = errno;
    fs::remove(probe);

    const struct
    {
        const char* name;
        bool bAcl, bSecondName, bDefaultAcl;
    } cases[] = {
        {"an ACL, beside", true, false, false},
        {"an ACL, in place", true, true, false},
        {"no ACL, in a folder with a default ACL", false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "project.ini";
        const fs::path second = folder / "second.ini";
        fs::remove(file);
        fs::remove(second);
        ::removexattr(folder.c_str(), "system.posix_acl_default");
        Write(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        ASSERT_TRUE(!c.bAcl || SetAttribute(file, "system.posix_acl_access", acl));
        ASSERT_TRUE(!bUserAttributes || SetAttribute(file, "user.origin", "plant 7"));
        if (c.bSecondName)
            fs::create_hard_link(file, second);
        ASSERT_TRUE(!c.bDefaultAcl || SetAttribute(folder, "system.posix_acl_default", acl));
        ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(file));
        ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(folder));
        struct stat before
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        const std::string outcome = platform::test::RunAsUnprivilegedUser(
            [&] { return std::to_string(platform::ReplaceFile(file, "new")); });
        EXPECT_EQ(outcome, "0");
        struct stat after
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(file), "new");
        EXPECT_EQ(after.st_ino == before.st_ino, c.bSecondName);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(Attribute(file, "system.posix_acl_access"), c.bAcl ? acl : "none");
        EXPECT_EQ(Attribute(file, "user.origin"), bUserAttributes ? "plant 7" : "none");
        EXPECT_EQ(FilesIn(folder), c.bSecondName ? 2u : 1u);
    }
    if (!bUserAttributes)
        GTEST_SKIP() << "user attributes not checked: the test folder's file system keeps none ("
                     << std::strerror(userError) << ")";
}

// Links are followed by the kernel, so its refusals hold: on a mount without
// links (nosymfollow) a replacement through a link there is refused on
// either path and its target stays as it was, and a dangling one creates
// nothing. A link on another mount leads into it as before.
TEST_F(FileReplaceTest, ALinkIsFollowedOnlyWhereTheKernelFollowsIt)
{
    const platform::test::CSmallTmpfs disk(m_Folder.Path() / "nosymfollow", 64 * 1024,
                                           MS_NOSYMFOLLOW);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    const fs::path target = disk.Path() / "target.ini";
    Write(target, "old");
    fs::create_symlink("target.ini", disk.Path() / "link.ini");
    fs::create_symlink("missing.ini", disk.Path() / "dangling.ini");
    fs::create_hard_link(target, disk.Path() / "second.ini");
    fs::create_symlink("second.ini", disk.Path() / "link-to-second.ini");
    for (const char* szLink : {"link.ini", "link-to-second.ini", "dangling.ini"})
    {
        SCOPED_TRACE(szLink);
        EXPECT_EQ(platform::ReplaceFile(disk.Path() / szLink, "new"), ELOOP);
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(FilesIn(disk.Path()), 5u);
    }
    const fs::path outside = m_Folder.Path() / "outside.ini";
    fs::create_symlink(target, outside);
    EXPECT_EQ(platform::ReplaceFile(outside, "new"), 0);
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(FilesIn(disk.Path()), 5u);
}

namespace
{
// Begins a replacement of the file in a child, writes part of the new
// content and kills the child before Commit.
void KillMidway(const fs::path& file)
{
    pid_t child = ::fork();
    if (child == 0)
    {
        platform::CFileReplacement replacement;
        if (replacement.Begin(file) == 0 && replacement.Write("part of the new") == 0)
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(platform::test::WaitForProcessExit(child, std::chrono::seconds(20)), -SIGKILL);
}

// The folder's names besides the file's, each as "random" for one with the
// random part of a new file's name, else itself.
std::vector<std::string> OthersIn(const fs::path& folder, const std::string& name)
{
    const std::regex random("\\." + name + "\\.new-[0-9a-f]{16}");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (const std::string other = entry.path().filename().string(); other != name)
            names.push_back(std::regex_match(other, random) ? "random" : other);
    return names;
}

// Whether the folder's file system makes unnamed files.
bool MakesUnnamedFiles(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
} // namespace

// A replacement killed between Begin and Commit leaves the file as it was
// and nothing of its own where the file system makes unnamed files (the
// suite's tmpfs, the test folder's where it does); elsewhere at most one
// file whose name nobody could foresee.
TEST_F(FileReplaceTest, AReplacementKilledBeforeCommitLeavesNoFile)
{
    const platform::test::CSmallTmpfs disk(m_Folder.Path() / "tmpfs");
    const fs::path local = m_Folder.Path() / "local";
    fs::create_directories(local);
    const struct
    {
        const char* name;
        fs::path folder;
        bool bUnnamedFile;
    } cases[] = {
        {"tmpfs", disk.Path(), true},
        {"the test folder", local, true},
        {"the test folder, no unnamed files", local, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.folder == disk.Path() && !disk.Mounted())
            continue;
        for (const auto& entry : fs::directory_iterator(c.folder))
            fs::remove(entry.path());
        const platform::test::CReplacementFeaturesScope features(
            {.bReserve = true, .bUnnamedFile = c.bUnnamedFile, .randomPart = {}});
        Write(c.folder / "card.wld", "old");
        KillMidway(c.folder / "card.wld");
        EXPECT_EQ(ReadFile(c.folder / "card.wld"), "old");
        if (c.bUnnamedFile && MakesUnnamedFiles(c.folder))
            EXPECT_EQ(OthersIn(c.folder, "card.wld"), std::vector<std::string>{});
        else
            EXPECT_EQ(OthersIn(c.folder, "card.wld"), std::vector<std::string>{"random"});
    }
    if (!disk.Mounted())
        GTEST_SKIP() << "not checked on tmpfs: " << disk.Reason();
}

// In a shared sticky folder another user may make a file under the name a
// new file would get first; the replacement takes another name, with or
// without unnamed files, and leaves the other user's file alone.
TEST_F(FileReplaceTest, ANameTakenFirstIsTriedAnew)
{
    const fs::path shared = m_Folder.Path() / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    for (const bool bUnnamedFile : {true, false})
    {
        SCOPED_TRACE(bUnnamedFile ? "unnamed file" : "named file");
        for (const auto& entry : fs::directory_iterator(shared))
            fs::remove(entry.path());
        std::uint64_t next = 0;
        // The same name twice, then others.
        const platform::test::CReplacementFeaturesScope features(
            {.bReserve = true, .bUnnamedFile = bUnnamedFile, .randomPart = [&] {
                 return ++next <= 2 ? std::uint64_t{1} : next;
             }});
        const fs::path taken = shared / ".card.wld.new-0000000000000001";
        Write(taken, "another user's");
        ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(taken));
        Write(shared / "card.wld", "old");
        EXPECT_EQ(platform::ReplaceFile(shared / "card.wld", "new"), 0);
        EXPECT_EQ(ReadFile(shared / "card.wld"), "new");
        EXPECT_EQ(ReadFile(taken), "another user's");
        EXPECT_EQ(FilesIn(shared), 2u);
        EXPECT_EQ(next, 3u);
    }
}
