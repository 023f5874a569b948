#include "platform/RegularFile.h"
#include "platform/IniFile.h"
#include "platform/tests/BoundedChild.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Data files that a user names: a FIFO, a device, a folder or a link to a
// device is refused at once in every mode (run in a child, so that a blocking
// open or read fails the test instead of holding it), nothing is written into
// it; a regular file, also through a link, is opened and blocks as usual;
// a missing file is not made.
TEST_F(RegularFileTest, DataFilesAreRegularFilesOnly)
{
    using platform::EFileOpen;
    std::filesystem::create_directory(PathOf("folder"));
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", PathOf("null"));
    const struct
    {
        std::filesystem::path path;
        bool bRegular;
    } cases[] = {
        {PathOf("card.wld"), true},     {PathOf("link.wld"), true}, {PathOf("fifo"), false},
        {"/dev/zero", false},           {PathOf("folder"), false},  {PathOf("null"), false},
        {PathOf("missing.wld"), false},
    };
    std::ofstream(PathOf("card.wld")) << "card";
    std::filesystem::create_symlink(PathOf("card.wld"), PathOf("link.wld"));
    for (const EFileOpen eMode : {EFileOpen::Read, EFileOpen::ReadWrite})
    {
        for (const auto& c : cases)
        {
            const std::string answer = platform::test::RunInBoundedChild(
                [&]() -> std::string
                {
                    const platform::FilePtr file = platform::OpenRegularFile(c.path, eMode);
                    if (!file)
                        return std::strerror(errno);
                    const int flags = ::fcntl(::fileno(file.get()), F_GETFL);
                    if (flags < 0 || (flags & O_NONBLOCK) != 0)
                        return "opened without blocking";
                    char bytes[8] = {};
                    return std::string(bytes, std::fread(bytes, 1, sizeof bytes, file.get()));
                },
                std::chrono::seconds(20), c.path.string());
            SCOPED_TRACE(c.path.string() + " in mode " + std::to_string(static_cast<int>(eMode)));
            const bool bMissing = c.path == PathOf("missing.wld");
            if (c.bRegular)
                EXPECT_EQ(answer, "card");
            else
                EXPECT_EQ(answer, std::strerror(bMissing ? ENOENT : EINVAL));
        }
        EXPECT_TRUE(std::filesystem::is_fifo(PathOf("fifo")));
    }
}

// Files of the kernel's interface file systems look regular but hold no
// stored bytes: writing /proc/self/comm renames the process, a read of /sys
// answers the moment's value. They are refused in every mode, also through a
// link, and nothing is written into them (each open runs in a child, so the
// name the test reads back is the child's own).
TEST_F(RegularFileTest, KernelInterfaceFilesAreNoDataFiles)
{
    using platform::EFileOpen;
    std::filesystem::create_symlink("/proc/self/comm", PathOf("comm.wld"));
    for (const EFileOpen eMode : {EFileOpen::Read, EFileOpen::ReadWrite})
        for (const std::filesystem::path& path :
             {std::filesystem::path("/proc/self/comm"), PathOf("comm.wld")})
        {
            const std::string answer = platform::test::RunInBoundedChild(
                [&]() -> std::string
                {
                    const std::string before = platform::test::ReadFile("/proc/self/comm");
                    const platform::FilePtr file = platform::OpenRegularFile(path, eMode);
                    std::string text = file ? "opened" : std::strerror(errno);
                    if (file && eMode != EFileOpen::Read)
                    {
                        std::fputs("renamed", file.get());
                        std::fflush(file.get());
                    }
                    return text + (platform::test::ReadFile("/proc/self/comm") == before
                                       ? ", name kept"
                                       : ", name changed");
                },
                std::chrono::seconds(20), path.string());
            EXPECT_EQ(answer, std::string(std::strerror(EINVAL)) + ", name kept")
                << path << " in mode " << static_cast<int>(eMode);
        }

    // Read-only files of /sys are refused for reading; none is opened for writing.
    const platform::FilePtr seqnum =
        platform::OpenRegularFile("/sys/kernel/uevent_seqnum", EFileOpen::Read);
    EXPECT_FALSE(seqnum);
    EXPECT_EQ(errno, EINVAL);

    // A caller that opens in its own way gets the same answer for the open file.
    std::ofstream(PathOf("card.wld")) << "card";
    for (const std::filesystem::path& path :
         {std::filesystem::path("/proc/self/comm"),
          std::filesystem::path("/sys/kernel/uevent_seqnum"), PathOf("card.wld")})
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        EXPECT_EQ(platform::AcceptRegularFile(fd), path == PathOf("card.wld") ? 0 : EINVAL) << path;
        ::close(fd);
    }
}
