/*
 * Tests the file-version report and the file-information form that shows it. The report is built
 * from a list of files plus an OPC client program and a registration file, and it can also list a
 * whole program folder. It is written as padded Windows-1252 text to LOG/VERSIONS.TXT. The fixture
 * builds a temporary program folder, executable folder and registration file, and FileInfoFormTest
 * puts a fake grid and a form over the same places. All dates use the German regional formats, so
 * they read as day, month, year and a 24-hour time. Saved files are checked against a golden file
 * whose date and version placeholders are filled from the test's own files.
 */
#include "editor/forms/FileVersionReport.h"

#include "editor/forms/FileInfo.h"
#include "editor/forms/FileInfoForm.h"

#include "editor/forms/tests/FormatsFixture.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/VersionResource.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace editor
{
namespace
{
using platform::test::CTestFolder;
using platform::test::ReadFile;
namespace fs = std::filesystem;

// This marker is passed in place of the form's own "does not exist" text, so the tests can show
// that FileVersionRows writes whatever missing-marker it is given into the date column.
constexpr const char* kMissing = "existiert nicht";

// Builds the version text expected from the built libraries and OpcClient, using the same two
// build macros that feed the version resource.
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
    // m_places is filled in the order programFolder, executableFolder, registrationFile. LOG must
    // exist for saving to succeed, "sub" checks that sub-folders are left out of the listing, and
    // OpcClient is stored with capitals so that its present and missing rows can be told apart.
    // The registration file has no version resource, so its row's version stays empty.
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
    // These are passed to FileVersionRows unsorted, and the expected rows in the first test follow
    // this same order.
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
    // Four given files plus the two OPC places make six rows. The OPC rows always come last, after
    // the given files in their given order.
    const auto rows = FileVersionRows(Files(), m_places, test::GermanFormats(), kMissing);
    ASSERT_EQ(rows.size(), 6u);
    const std::string szVersion = ProjectVersion();
    const std::pair<const char*, std::string> kExpected[] = {
        {"Tagforge.so", szVersion}, {"Tagparse.so", szVersion}, {"plain.txt", ""}, {kLongName, ""},
        {"OpcClient", szVersion},   {"opc-servers.ini", ""}};
    // Every row carries a date, even the plain text files that have no version.
    const std::regex date(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].szName, kExpected[i].first);
        EXPECT_EQ(rows[i].szVersion, kExpected[i].second) << rows[i].szName;
        EXPECT_TRUE(std::regex_match(rows[i].szDate, date)) << rows[i].szDate;
    }
    // This guards the fixture: the name must be longer than the 32-column name cell, which the
    // text test depends on.
    EXPECT_EQ(std::string(kLongName).size(), 40u);
}

TEST_F(FileVersionReport, TheProgramFolderListedByName)
{
    test::CFakeWindows windows;
    // The dot-file is a copy of OpcClient, so it has a version resource. The check on rows[0]
    // shows that dot-files are versioned as well as listed.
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
    // The file that does not exist is put first. Its row keeps the date column but loses its name,
    // as rows[0] shows.
    files.insert(files.begin(), m_places.programFolder / "vanished.so");
    const auto rows = FileVersionRows(files, m_places, test::GermanFormats(), kMissing);
    ASSERT_EQ(rows.size(), 7u);
    // A file that cannot be read gives an empty name, this fixed date and an empty version, rather
    // than being dropped from the rows.
    EXPECT_EQ(rows[0], (SFileVersionRow{"", "30.12.1899 00:00:00", ""}));
    EXPECT_EQ(rows[1].szName, "Tagforge.so");
    // The missing OPC client row uses the lowercase name "opcclient", not the stored file name
    // "OpcClient".
    EXPECT_EQ(rows[5], (SFileVersionRow{"opcclient", kMissing, ""}));
    EXPECT_EQ(rows[6], (SFileVersionRow{"opc-servers.ini", kMissing, ""}));
}

// Columns are padded to 32, 20 and 18 characters, and each line ends with CR LF. Longer cells are
// not cut, so the 40-character name and the 22-character version run straight into the next
// column. The umlauts are expected as the single Windows-1252 bytes 0xFC and 0xDF, and no rows
// give an empty text.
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
    // A result of 0 means success. The second save with one row must replace the file's contents,
    // not append to them.
    EXPECT_EQ(SaveVersionsFile(m_places, rows), 0);
    EXPECT_EQ(VersionsFilePath(m_places), m_places.programFolder / "LOG" / "VERSIONS.TXT");
    EXPECT_EQ(ReadFile(VersionsFilePath(m_places)), VersionsFileText(rows));
    EXPECT_EQ(SaveVersionsFile(m_places, {rows[1]}), 0);
    EXPECT_EQ(ReadFile(VersionsFilePath(m_places)), VersionsFileText({rows[1]}));

    fs::remove_all(m_places.programFolder / "LOG");
    // Without LOG, the save returns 76 and does not create the folder.
    EXPECT_EQ(SaveVersionsFile(m_places, rows), 76);
    EXPECT_FALSE(fs::exists(m_places.programFolder / "LOG"));
}
TEST_F(FileVersionReport, SaveAnnouncesThePathOrReportsTheRuntimeError)
{
    test::CFakeWindows windows;
    const std::vector<SFileVersionRow> rows = {{"one", "1", "1"}};
    EXPECT_TRUE(SaveFileVersions(m_places, rows));
    ASSERT_EQ(windows.notifier.Messages().size(), 1u);
    // The path in the message uses forward slashes, as generic_string gives them.
    EXPECT_EQ(windows.notifier.Messages()[0], "File successfully saved as (" +
                                                  m_places.programFolder.generic_string() +
                                                  "/LOG/VERSIONS.TXT)");

    fs::remove_all(m_places.programFolder / "LOG");
    // SaveFileVersions turns the 76 into false and posts a single runtime-error message naming
    // frmFileInfo.Save.
    EXPECT_FALSE(SaveFileVersions(m_places, rows));
    ASSERT_EQ(windows.notifier.Messages().size(), 2u);
    EXPECT_EQ(windows.notifier.Messages()[1],
              "Runtime error 76 in procedure frmFileInfo.Save : Path not found");
}
// The window's list on the fake grid: a form over the fixture.
class FileInfoFormTest : public FileVersionReport
{
protected:
    // Row 0 is the header, so each column starts with its caption.
    std::vector<std::string> Column(int nCol) const
    {
        std::vector<std::string> cells;
        for (int nRow = 0; nRow < m_grid.RowCount(); ++nRow)
            cells.push_back(m_grid.CellText(nRow, nCol));
        return cells;
    }
    // The golden file's lines with each line's date from its file's own
    // creation time and the project's version; with their dates.
    std::vector<std::pair<std::string, std::string>> GoldenLines() const
    {
        // These are listed in the order of the golden file's lines, which is the grid's initial
        // name order.
        const fs::path kFiles[] = {
            m_places.programFolder / kLongName,      m_places.programFolder / "plain.txt",
            m_places.programFolder / "Tagforge.so",  m_places.programFolder / "Tagparse.so",
            m_places.executableFolder / "OpcClient", m_places.registrationFile};
        std::vector<std::pair<std::string, std::string>> lines;
        std::string szText = ReadFile(fs::path(EDITOR_FORMS_GOLDEN) / "VERSIONS.TXT");
        for (const fs::path& file : kFiles)
        {
            // Takes one CRLF-terminated line per file. The date placeholder is 19 characters, the
            // same length as a German date and time, so the replacement keeps the columns aligned.
            const std::size_t nEnd = szText.find("\r\n") + 2;
            std::string szLine = szText.substr(0, nEnd);
            szText.erase(0, nEnd);
            CFileInfo info(test::GermanFormats());
            info.FullPathName(file.string());
            const std::string szDate = info.FormatFileDate(info.CreationTime());
            szLine.replace(szLine.find("DD.MM.YYYY hh:mm:ss"), 19, szDate);
            // Only lines whose file has a version carry the version placeholder. The other lines
            // keep their blank version cell.
            if (const std::size_t nAt = szLine.find("V.VV.VVVV"); nAt != std::string::npos)
                szLine.replace(nAt, 9, ProjectVersion());
            lines.emplace_back(szDate, szLine);
        }
        // The golden file must have exactly one line per listed file.
        EXPECT_EQ(szText, "");
        return lines;
    }

    // These members are built after the base fixture has created the files. m_grid must be
    // declared before m_form, because the form holds a reference to it.
    test::CFakeWindows m_windows;
    test::CFakeGrid m_grid{kFileInfoGridName, {"", "", ""}};
    CFileInfoForm m_form{m_grid, m_places, test::GermanFormats()};
};

TEST_F(FileInfoFormTest, TheListIsLaidOutFilledAndNeverEdited)
{
    const SFileInfoCaptions captions = m_form.GUI_Init();
    EXPECT_EQ(captions.szTitle, "File information");
    EXPECT_EQ(captions.szSave, "&Save");
    EXPECT_EQ(captions.szClose, "&Close");
    // GUI_Init leaves only the fixed header row, and Save stays disabled until rows have been
    // loaded.
    EXPECT_TRUE(m_grid.Redraw());
    EXPECT_EQ(m_grid.RowCount(), 1);
    EXPECT_EQ(m_grid.FixedRows(), 1);
    EXPECT_EQ(m_grid.FixedCols(), 0);
    EXPECT_EQ(m_grid.RowText(0), "Filename|Date|Version");
    EXPECT_EQ(m_grid.ColumnWidth(0), 3000);
    EXPECT_EQ(m_grid.ColumnWidth(1), 1800);
    EXPECT_FALSE(m_form.SaveEnabled());

    m_form.GetFileVersions();
    EXPECT_TRUE(m_form.SaveEnabled());
    // The form's rows are the same rows that the free function produces for these places.
    EXPECT_EQ(m_form.Rows(), GetFileVersions(m_places, test::GermanFormats()));
    EXPECT_EQ(Column(0),
              (std::vector<std::string>{"Filename", kLongName, "plain.txt", "Tagforge.so",
                                        "Tagparse.so", "OpcClient", "opc-servers.ini"}));
    m_grid.SelectCell(2, 0);
    // After this key and some typing, the grid must still have no editor open and the cell must
    // keep its text.
    m_grid.UserKey(113);
    m_grid.UserType("x");
    EXPECT_FALSE(m_grid.EditorOpen());
    EXPECT_EQ(m_grid.CellText(2, 0), "plain.txt");
    EXPECT_TRUE(m_windows.notifier.Messages().empty());
}

TEST_F(FileInfoFormTest, MissingOpcPlacesGiveTwoDoesNotExistRows)
{
    fs::remove(m_places.executableFolder / "OpcClient");
    fs::remove(m_places.registrationFile);
    m_form.GUI_Init();
    m_form.GetFileVersions();
    const auto rows = m_form.Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4], (SFileVersionRow{"opcclient", "does not exist", ""}));
    EXPECT_EQ(rows[5], (SFileVersionRow{"opc-servers.ini", "does not exist", ""}));
}

TEST_F(FileInfoFormTest, SavedInTheOrderShownAfterAHeaderDoubleClick)
{
    m_form.GUI_Init();
    m_form.GetFileVersions();
    // Current cell in the date column, double-click on its header: by date.
    m_grid.SelectCell(3, 1);
    m_grid.UserDoubleClick(0, 1);
    EXPECT_EQ(m_grid.Row(), 3);
    EXPECT_EQ(m_grid.RowText(0), "Filename|Date|Version");
    m_form.Save();
    auto lines = GoldenLines();
    // The stable sort on the date text keeps name order among equal dates, which is the order the
    // saved file must have.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string szExpected;
    for (const auto& line : lines)
        szExpected += line.second;
    EXPECT_EQ(ReadFile(VersionsFilePath(m_places)), szExpected);

    // By name, from the current cell's column to the clicked one; a second
    // save replaces the file. A double-click below the header sorts nothing.
    m_grid.SelectCell(1, 0);
    // After this name sort the order is case-sensitive, with capitals first. This differs from the
    // case-blind order of the folder listing.
    m_grid.UserDoubleClick(0, 0);
    EXPECT_EQ(Column(0),
              (std::vector<std::string>{"Filename", "OpcClient", "Tagforge.so", "Tagparse.so",
                                        kLongName, "opc-servers.ini", "plain.txt"}));
    // A double-click below the header leaves the rows as they were.
    m_grid.UserDoubleClick(4, 1);
    EXPECT_EQ(m_grid.CellText(1, 0), "OpcClient");
    m_form.Save();
    EXPECT_EQ(ReadFile(VersionsFilePath(m_places)), VersionsFileText(m_form.Rows()));
    EXPECT_EQ(ReadFile(VersionsFilePath(m_places)).substr(0, 9), "OpcClient");
    // One success message is expected for each of the two saves.
    ASSERT_EQ(m_windows.notifier.Messages().size(), 2u);

    fs::remove_all(m_places.programFolder / "LOG");
    m_form.Save();
    EXPECT_EQ(m_windows.notifier.Messages().back(),
              "Runtime error 76 in procedure frmFileInfo.Save : Path not found");
}

TEST_F(FileInfoFormTest, AHandlerErrorIsReportedUnderTheWindowsName)
{
    m_form.GUI_Init();
    // The fake grid fails on its Sort call. The handler reports the error under the form's name
    // and handler name, and no exception escapes the double-click.
    m_grid.FailAt("Sort");
    m_grid.UserDoubleClick(0, 0);
    EXPECT_EQ(m_windows.notifier.Messages(),
              (std::vector<std::string>{"Runtime error 5 in procedure "
                                        "frmFileInfo.vsgFileInfo_DblClick : Invalid procedure "
                                        "call or argument"}));
}
} // namespace
} // namespace editor
