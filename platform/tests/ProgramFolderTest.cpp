#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace platform;
namespace fs = std::filesystem;

TEST(ProgramFolder, ExecutableFolderAndRootOverride)
{
    EXPECT_TRUE(fs::exists(GetExecutableFolder() / "platform_tests"));
    ::setenv("RUVI_TEST_ROOT", "/tmp/some-root", 1);
    EXPECT_EQ(GetProgramFolder("RUVI_TEST_ROOT"), fs::path("/tmp/some-root"));
    ::setenv("RUVI_TEST_ROOT", "", 1);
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
