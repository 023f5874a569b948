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
// it; a regular file, also through a link, is opened and blocks as usual.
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
        {PathOf("missing.wld"), false}, // created only by CreateOrEmpty
    };
    for (const EFileOpen eMode : {EFileOpen::Read, EFileOpen::ReadWrite, EFileOpen::CreateOrEmpty})
    {
        std::ofstream(PathOf("card.wld")) << "card";
        std::filesystem::remove(PathOf("link.wld"));
        std::filesystem::create_symlink(PathOf("card.wld"), PathOf("link.wld"));
        std::filesystem::remove(PathOf("missing.wld"));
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
                    if (eMode != EFileOpen::CreateOrEmpty)
                        return std::string(bytes, std::fread(bytes, 1, sizeof bytes, file.get()));
                    return std::fputs("new", file.get()) >= 0 ? "written" : "not written";
                },
                std::chrono::seconds(20), c.path.string());
            SCOPED_TRACE(c.path.string() + " in mode " + std::to_string(static_cast<int>(eMode)));
            const bool bMissing = c.path == PathOf("missing.wld");
            if (c.bRegular || (bMissing && eMode == EFileOpen::CreateOrEmpty))
                EXPECT_EQ(answer, eMode == EFileOpen::CreateOrEmpty ? "written" : "card");
            else
                EXPECT_EQ(answer, std::strerror(bMissing ? ENOENT : EINVAL));
        }
        // A file to be written anew was emptied first, also through its link.
        if (eMode == EFileOpen::CreateOrEmpty)
        {
            EXPECT_EQ(platform::test::ReadFile(PathOf("card.wld")), "new");
            EXPECT_EQ(platform::test::ReadFile(PathOf("missing.wld")), "new");
        }
        EXPECT_TRUE(std::filesystem::is_fifo(PathOf("fifo")));
    }
}
