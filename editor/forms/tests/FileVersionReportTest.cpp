#include "editor/forms/FileVersionReport.h"

#include "editor/forms/tests/FormatsFixture.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/VersionResource.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace editor
{
namespace
{
using platform::test::CTestFolder;
using platform::test::ReadFile;
namespace fs = std::filesystem;

constexpr const char* kMissing = "existiert nicht";

std::string ProjectVersion()
{
    const auto text = platform::VersionText(RUVI_VERSION_MS, RUVI_VERSION_LS);
    return std::string(text.View().begin(), text.View().end());
}

// A program folder with the built libraries, a plain file, a long name and
// a sub-folder; an executable folder with opcclient stored as "OpcClient";
// a registration file.
class FileVersionReport : public ::testing::Test
{
protected:
    FileVersionReport()
    {
        m_places = {m_folder.Path() / "program", m_folder.Path() / "bin",
                    m_folder.Path() / "opc-servers.ini"};
        fs::create_directories(m_places.programFolder / "LOG");
        fs::create_directories(m_places.programFolder / "sub");
        fs::create_directories(m_places.executableFolder);
        fs::copy_file(TAGFORGE_LIBRARY, m_places.programFolder / "Tagforge.so");
        fs::copy_file(TAGPARSE_LIBRARY, m_places.programFolder / "Tagparse.so");
        std::ofstream(m_places.programFolder / "plain.txt") << "text";
        std::ofstream(m_places.programFolder / kLongName) << "long";
        fs::copy_file(OPCCLIENT_PROGRAM, m_places.executableFolder / "OpcClient");
        std::ofstream(m_places.registrationFile) << "[RUVI.OPCServer.1]\n";
    }
    std::vector<fs::path> Files() const
    {
        return {m_places.programFolder / "Tagforge.so", m_places.programFolder / "Tagparse.so",
                m_places.programFolder / "plain.txt", m_places.programFolder / kLongName};
    }

    static constexpr const char* kLongName = "a-file-name-of-forty-characters-long.txt";
    CTestFolder m_folder{"version-report"};
    SFileVersionPlaces m_places;
};

TEST_F(FileVersionReport, RowsForTheProgramFolderAndTheOpcLayer)
{
    const auto rows = FileVersionRows(Files(), m_places, test::GermanFormats(), kMissing);
    ASSERT_EQ(rows.size(), 6u);
    const std::string szVersion = ProjectVersion();
    const std::pair<const char*, std::string> kExpected[] = {
        {"Tagforge.so", szVersion}, {"Tagparse.so", szVersion}, {"plain.txt", ""}, {kLongName, ""},
        {"OpcClient", szVersion},   {"opc-servers.ini", ""}};
    const std::regex date(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].szName, kExpected[i].first);
        EXPECT_EQ(rows[i].szVersion, kExpected[i].second) << rows[i].szName;
        EXPECT_TRUE(std::regex_match(rows[i].szDate, date)) << rows[i].szDate;
    }
    EXPECT_EQ(std::string(kLongName).size(), 40u);
}

TEST_F(FileVersionReport, TheProgramFolderListedByName)
{
    test::CFakeWindows windows;
    fs::copy_file(m_places.executableFolder / "OpcClient", m_places.programFolder / ".hidden");
    const auto rows = GetFileVersions(m_places, test::GermanFormats());
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.szName);
    // Files only, sorted without regard to case, dot-files too; then the OPC rows.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", kLongName, "plain.txt", "Tagforge.so",
                                               "Tagparse.so", "OpcClient", "opc-servers.ini"}));
    EXPECT_EQ(rows[0].szVersion, ProjectVersion());
    EXPECT_TRUE(windows.notifier.Messages().empty());

    fs::remove(m_places.registrationFile);
    EXPECT_EQ(GetFileVersions(m_places, test::GermanFormats()).back(),
              (SFileVersionRow{"opc-servers.ini", "does not exist", ""}));
}

TEST_F(FileVersionReport, MissingOpcPlacesAndFilesThatCannotBeRead)
{
    fs::remove(m_places.executableFolder / "OpcClient");
    fs::remove(m_places.registrationFile);
    auto files = Files();
    files.insert(files.begin(), m_places.programFolder / "vanished.so");
    const auto rows = FileVersionRows(files, m_places, test::GermanFormats(), kMissing);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (SFileVersionRow{"", "30.12.1899 00:00:00", ""}));
    EXPECT_EQ(rows[1].szName, "Tagforge.so");
    EXPECT_EQ(rows[5], (SFileVersionRow{"opcclient", kMissing, ""}));
    EXPECT_EQ(rows[6], (SFileVersionRow{"opc-servers.ini", kMissing, ""}));
}

TEST(FileVersionReportText, PaddedCellsInWindows1252WithCrLf)
{
    const std::vector<SFileVersionRow> rows = {
        {"Tagforge.so", "17.12.2012 11:41:44", "1.00.0000"},
        {"a-file-name-of-forty-characters-long.txt", "01.02.2013 03:04:05", ""},
        {"Grüße.txt", "", "a-version-of-eighteen+"},
        {"exactly-thirty-two-characters-xx", "a-date-of-20-chars-x", ""},
    };
    const std::string szExpected =
        "Tagforge.so                     17.12.2012 11:41:44 1.00.0000         \r\n"
        "a-file-name-of-forty-characters-long.txt01.02.2013 03:04:05                   \r\n"
        "Gr\xfc\xdf"
        "e.txt                                           a-version-of-eighteen+\r\n"
        "exactly-thirty-two-characters-xxa-date-of-20-chars-x                  \r\n";
    EXPECT_EQ(VersionsFileText(rows), szExpected);
    EXPECT_EQ(VersionsFileText({}), "");
}

TEST_F(FileVersionReport, SaveReplacesTheFileAndNeedsTheLogFolder)
{
    const std::vector<SFileVersionRow> rows = {{"one", "1", "1"}, {"two", "2", "2"}};
    EXPECT_EQ(SaveVersionsFile(m_places, rows), 0);
    EXPECT_EQ(VersionsFilePath(m_places), m_places.programFolder / "LOG" / "VERSIONS.TXT");
    EXPECT_EQ(ReadFile(VersionsFilePath(m_places)), VersionsFileText(rows));
    EXPECT_EQ(SaveVersionsFile(m_places, {rows[1]}), 0);
    EXPECT_EQ(ReadFile(VersionsFilePath(m_places)), VersionsFileText({rows[1]}));

    fs::remove_all(m_places.programFolder / "LOG");
    EXPECT_EQ(SaveVersionsFile(m_places, rows), 76);
    EXPECT_FALSE(fs::exists(m_places.programFolder / "LOG"));
}
TEST_F(FileVersionReport, SaveAnnouncesThePathOrReportsTheRuntimeError)
{
    test::CFakeWindows windows;
    const std::vector<SFileVersionRow> rows = {{"one", "1", "1"}};
    EXPECT_TRUE(SaveFileVersions(m_places, rows));
    ASSERT_EQ(windows.notifier.Messages().size(), 1u);
    EXPECT_EQ(windows.notifier.Messages()[0], "File successfully saved as (" +
                                                  m_places.programFolder.generic_string() +
                                                  "/LOG/VERSIONS.TXT)");

    fs::remove_all(m_places.programFolder / "LOG");
    EXPECT_FALSE(SaveFileVersions(m_places, rows));
    ASSERT_EQ(windows.notifier.Messages().size(), 2u);
    EXPECT_EQ(windows.notifier.Messages()[1],
              "Runtime error 76 in procedure frmFileInfo.Save : Path not found");
}
} // namespace
} // namespace editor
