/*
 * Checks how program folders are found and how stored names, written with backslashes and in any
 * case, map to files inside a folder. Each test builds its files in a temporary folder named with
 * the process id and removes that folder at the end.
 */
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace platform;
namespace fs = std::filesystem;

TEST(ProgramFolder, ExecutableFolderAndRootOverride)
{
    // The test executable, platform_tests, is expected in the folder that GetExecutableFolder
    // returns.
    EXPECT_TRUE(fs::exists(GetExecutableFolder() / "platform_tests"));
    ::setenv("RUVI_TEST_ROOT", "/tmp/some-root", 1);
    EXPECT_EQ(GetProgramFolder("RUVI_TEST_ROOT"), fs::path("/tmp/some-root"));
    ::setenv("RUVI_TEST_ROOT", "", 1);
    // An empty variable counts as unset, as does a null name, and both give the executable folder.
    EXPECT_EQ(GetProgramFolder("RUVI_TEST_ROOT"), GetExecutableFolder());
    ::unsetenv("RUVI_TEST_ROOT");
    EXPECT_EQ(GetProgramFolder(nullptr), GetExecutableFolder());
}

TEST(ProgramFolder, ResolveInFolder)
{
    const fs::path dir = fs::temp_directory_path() / ("resolve-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "Sub" / "Net1.INI") << "x";
    std::ofstream(dir / "tags.csv") << "x";

    // Matching ignores case and accepts backslashes or slashes. The result takes the spelling
    // found on disk, and a missing last part keeps the stored spelling. Names that are empty,
    // absolute, a drive or share path, name dir itself or climb out of dir are refused.
    const struct
    {
        const char* stored;
        const char* expected; // relative to dir; nullptr: refused
    } cases[] = {
        {"tags.csv", "tags.csv"},
        {"TAGS.CSV", "tags.csv"},
        {"sub\\net1.ini", "Sub/Net1.INI"},
        {"SUB/NET1.ini", "Sub/Net1.INI"},
        {".\\new.csv", "new.csv"}, // a missing file keeps its spelling
        {"sub\\New.csv", "Sub/New.csv"},
        {"..\\etc\\passwd", nullptr},
        {"sub\\..\\..\\x", nullptr},
        {"/etc/passwd", nullptr},
        {"\\\\server\\share", nullptr},
        {"C:\\x.ini", nullptr},
        {"", nullptr},
        {".\\", nullptr},
    };
    for (const auto& c : cases)
    {
        auto resolved = ResolveInFolder(dir, c.stored);
        if (c.expected == nullptr)
            EXPECT_FALSE(resolved.has_value()) << c.stored;
        else
            EXPECT_EQ(resolved.value_or("<refused>"), dir / c.expected) << c.stored;
    }
    fs::remove_all(dir);
}

// A stored name with a Windows-1252 letter: the file named in UTF-8 first,
// then one named with the Windows-1252 bytes, else the UTF-8 form.
TEST(ProgramFolder, ResolveStoredName)
{
    const fs::path dir = fs::temp_directory_path() / ("stored-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Nets");
    std::ofstream(dir / "K\xc3\xbchler.csv") << "utf-8";
    std::ofstream(dir / "Nets" / "W\xe4rme.ini") << "windows";
    std::ofstream(dir / "Both\xc3\xa4.csv") << "utf-8";
    std::ofstream(dir / "Both\xe4.csv") << "windows";

    const struct
    {
        const char* stored; // UTF-8
        const char* expected;
    } cases[] = {
        {"K\xc3\xbchler.csv", "K\xc3\xbchler.csv"},      {"k\xc3\xbchler.CSV", "K\xc3\xbchler.csv"},
        {"NETS\\W\xc3\xa4rme.ini", "Nets/W\xe4rme.ini"}, {"Both\xc3\xa4.csv", "Both\xc3\xa4.csv"},
        {"Neu\xc3\xa4.csv", "Neu\xc3\xa4.csv"},          {"Tags.csv", "Tags.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveStoredName(dir, c.stored).value_or("<refused>"), dir / c.expected)
            << c.stored;
    // A name that climbs to the parent is refused here too, which gives an empty optional.
    EXPECT_FALSE(ResolveStoredName(dir, "..\\K\xc3\xbchler.csv"));
    fs::remove_all(dir);
}
