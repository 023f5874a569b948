/*
 * Tests the file, folder, dialog and registry helpers against real entries made in a scratch
 * folder owned by the fixture. SetUp points the registry environment variable at hklm.ini inside
 * that folder, and TearDown removes it, so the registry tests write and read their values there.
 * Make and Folder build the files, symlinks, FIFOs and paths that the helpers are checked against.
 * m_Windows holds the notifier whose posted messages one listing test reads.
 */
#include "editor/model/Files.h"
#include "editor/model/MainProcedures.h"
#include "editor/model/ProgramState.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/Registry.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace editor
{
namespace
{
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test
{
protected:
    // The third argument 1 overwrites any value already in the environment, so each test gets the
    // file of its own folder.
    void SetUp() override
    {
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
    }
    // Unsetting after each test keeps this test's path from reaching later tests in the same
    // process.
    void TearDown() override { ::unsetenv("RUVI_REGISTRY_HKLM"); }

    // Creates any missing parent folders, then writes the single byte x; the temporary stream
    // closes at the end of the statement, so the file is complete before the path is returned.
    fs::path Make(const std::string& name)
    {
        const fs::path path = m_Folder.Path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    // With the default empty sub, std::filesystem appends a trailing separator; a non-empty sub
    // such as p gives none, which the listing test relies on when it adds the slash itself.
    std::string Folder(const std::string& sub = "") const
    {
        return (m_Folder.Path() / sub).string();
    }

    test::CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-files"};
};

// StripNulls takes its argument by reference: seven bytes with a NUL at index 3 leave both the
// result and the caller's string as abc, and text without a NUL comes back unchanged.
TEST_F(FilesTest, StripNullsCutsTheCallersTextToo)
{
    std::string szText("abc\0def", 7);
    EXPECT_EQ(StripNulls(szText), "abc");
    EXPECT_EQ(szText, "abc");
    std::string szPlain = "plain";
    EXPECT_EQ(StripNulls(szPlain), "plain");
}

TEST_F(FilesTest, FileExistsOnlyForRegularFiles)
{
    const fs::path file = Make("p/Tagserver.ini");
    const fs::path readOnly = Make("p/ro.csv");
    // Read-only for the owner, to show that FileExists does not need write access.
    fs::permissions(readOnly, fs::perms::owner_read, fs::perm_options::replace);
    fs::create_symlink(file, m_Folder.Path() / "p/link.ini");
    fs::create_symlink(m_Folder.Path() / "p/gone", m_Folder.Path() / "p/dangling.ini");
    // mkfifo returns 0 on success; without the FIFO the case below would test a missing name
    // instead, so the test stops here.
    ASSERT_EQ(::mkfifo((m_Folder.Path() / "p/fifo.ini").c_str(), 0600), 0);

    // Regular files count whether read-only or reached through a symlink; a dangling link, a FIFO,
    // a folder, a missing name, an empty string and the character device /dev/null do not.
    const std::pair<std::string, bool> cases[] = {
        {file.string(), true},
        {readOnly.string(), true},
        {Folder("p/link.ini"), true},
        {Folder("p/dangling.ini"), false},
        {Folder("p/fifo.ini"), false},
        {Folder("p"), false},
        {Folder("p/missing.ini"), false},
        {"", false},
        {"/dev/null", false},
    };
    for (const auto& [path, exists] : cases)
        EXPECT_EQ(FileExists(path), exists) << path;
    // FolderExists is the counterpart: true for the folder, false for a regular file, a missing
    // name and an empty string.
    EXPECT_TRUE(FolderExists(Folder("p")));
    EXPECT_FALSE(FolderExists(file.string()));
    EXPECT_FALSE(FolderExists(Folder("none")));
    EXPECT_FALSE(FolderExists(""));
}

TEST_F(FilesTest, ListFilesGivesTheRegularFilesSortedWithoutRegardToCase)
{
    Make("p/b.csv");
    Make("p/A.INI");
    Make("p/.hidden");
    Make("p/Cell.Ini");
    fs::create_directories(m_Folder.Path() / "p/sub.ini");
    fs::create_symlink(m_Folder.Path() / "p/gone", m_Folder.Path() / "p/dangling.ini");
    ASSERT_EQ(::mkfifo((m_Folder.Path() / "p/fifo.ini").c_str(), 0600), 0);

    std::string szFolder = Folder("p");
    // ListFiles takes the folder by reference and appends a separator; the check after the second
    // call shows that a folder already ending in a slash gets no second one.
    const auto all = ListFiles(szFolder, "*.*");
    EXPECT_EQ(szFolder, Folder("p") + "/");
    ASSERT_TRUE(all.has_value());
    // Results are full paths sorted without regard to case, the dot first: .hidden, A.INI, b.csv,
    // Cell.Ini, though byte order would put Cell.Ini before b.csv. The folder sub.ini, the
    // dangling link and the FIFO are left out although their names match.
    EXPECT_EQ(*all, (std::vector<std::string>{szFolder + ".hidden", szFolder + "A.INI",
                                              szFolder + "b.csv", szFolder + "Cell.Ini"}));
    EXPECT_EQ(ListFiles(szFolder, "*"), all);
    EXPECT_EQ(szFolder, Folder("p") + "/");
    // Patterns match regardless of case, so *.ini finds A.INI and Cell.Ini, and ?.csv finds the
    // one-letter b.csv.
    EXPECT_EQ(*ListFiles(szFolder, "*.ini"),
              (std::vector<std::string>{szFolder + "A.INI", szFolder + "Cell.Ini"}));
    EXPECT_EQ(*ListFiles(szFolder, "?.csv"), (std::vector<std::string>{szFolder + "b.csv"}));
}

TEST_F(FilesTest, ListFilesOfAnEmptyOrMissingFolderIsEmpty)
{
    fs::create_directories(m_Folder.Path() / "subs/one");
    // A folder holding only a subfolder and a folder that does not exist both give an engaged
    // optional with an empty list, and neither posts a message.
    for (const std::string& folder : {Folder("subs"), Folder("missing")})
    {
        std::string szFolder = folder;
        const auto files = ListFiles(szFolder, "*.*");
        ASSERT_TRUE(files.has_value());
        EXPECT_TRUE(files->empty());
    }
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

TEST_F(FilesTest, SystemDirectoryIsTheCLibrarysFolder)
{
    const std::string szFolder = SystemDirectory();
    ASSERT_FALSE(szFolder.empty());
    // The returned folder carries no trailing separator.
    EXPECT_NE(szFolder.back(), '/');
    EXPECT_TRUE(FolderExists(szFolder));
    bool bHasLibC = false;
    for (const auto& entry : fs::directory_iterator(szFolder))
        bHasLibC = bHasLibC || entry.path().filename().string().rfind("libc.so", 0) == 0;
    EXPECT_TRUE(bHasLibC) << szFolder;
}

TEST_F(FilesTest, BrowseForFolder)
{
    test::CFakeFolderDialog dialog;
    dialog.SetChoice(std::nullopt);
    EXPECT_EQ(BrowseForFolder(dialog), "");
    dialog.SetChoice("/");
    EXPECT_EQ(BrowseForFolder(dialog, "Project"), "/");
    // The limit lies between 259 and 260 characters: a slash plus 258 letters is returned as
    // chosen, a slash plus 259 gives an empty string, just as cancelling with nullopt does.
    dialog.SetChoice("/" + std::string(258, 'a'));
    EXPECT_EQ(BrowseForFolder(dialog), "/" + std::string(258, 'a'));
    dialog.SetChoice("/" + std::string(259, 'a'));
    EXPECT_EQ(BrowseForFolder(dialog), "");
    // Without a title the dialog receives the default prompt shown here; the title Project is
    // passed through unchanged.
    EXPECT_EQ(dialog.Calls().front(), "ChooseFolder(Wählen Sie einen Ordner aus)");
    EXPECT_EQ(dialog.Calls()[1], "ChooseFolder(Project)");
}

TEST_F(FilesTest, GetRegValue)
{
    const auto hklm = platform::ERegistryRoot::LocalMachine;
    const std::string key = "SOFTWARE\\Ruvi GmbH\\Test";
    platform::SetRegistryString(hklm, key, "Empty", "");
    platform::SetRegistryString(hklm, key, "Text254", std::string(254, 'a'));
    platform::SetRegistryString(hklm, key, "Text255", std::string(255, 'a'));
    platform::SetRegistryString(hklm, key, "Text300", std::string(300, 'a'));
    platform::SetRegistryDword(hklm, key, "Number", 1234);
    // An empty string value is returned as empty, not replaced by dflt; 254 characters come back
    // while 255 and 300 fall back to dflt; a DWORD comes back as decimal text; key and value names
    // match regardless of case.
    const struct
    {
        std::string key, value, expected;
    } cases[] = {
        {"SOFTWARE\\Missing", "Empty", "dflt"},
        {key, "Missing", "dflt"},
        {key, "Empty", ""},
        {key, "Text254", std::string(254, 'a')},
        {key, "Text255", "dflt"},
        {key, "Text300", "dflt"},
        {key, "Number", "1234"},
        {"software\\ruvi gmbh\\test", "text254", std::string(254, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRegValue(hklm, c.key, c.value, "dflt"), c.expected) << c.key << " " << c.value;
}

TEST_F(FilesTest, OPCServerInstalledReadsTheServicesDisplayName)
{
    // The fresh store has no service key, so the first check is false; writing DisplayName under
    // gszServiceKey makes it true.
    EXPECT_FALSE(OPCServerInstalled());
    EXPECT_EQ(Main().gszServiceKey, "System\\CurrentControlSet\\Services\\RuviOpcServer");
    platform::SetRegistryString(platform::ERegistryRoot::LocalMachine, Main().gszServiceKey,
                                "DisplayName", "RUVI OPC Server");
    EXPECT_TRUE(OPCServerInstalled());
}
} // namespace
} // namespace editor
