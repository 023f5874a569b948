/*
 * Tests of cWarning and the cWarnings list: a new warning's default values and its type names, and
 * how Show fills a grid through fakes that record their calls in one journal. They also check the
 * message reported when Show fails, and that 1-based positions outside the list throw
 * CRuntimeError with errSubscript. The last test covers the load and save lists that Main() holds
 * for the program.
 */
#include "editor/model/Warnings.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/FakeWindows.h"

#include <gtest/gtest.h>

namespace editor
{
namespace
{
// Returns the number of the CRuntimeError the call throws, or 0 if it returns normally; any other
// exception passes on to the test.
int ErrorOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const CRuntimeError& error)
    {
        return error.Number();
    }
    return 0;
}

class WarningsTest : public ::testing::Test
{
protected:
    test::CFakeWindows windows;
    // The grid and the label write into the same journal as the windows, so a single list shows
    // the order of calls across all of them.
    test::CFakeGrid grid{"grid", {"Type", "File", "Text"}, &windows.journal};
    test::CFakeLabel label{&windows.journal};
};

TEST_F(WarningsTest, ANewWarningAndTheTypeNames)
{
    cWarning warning;
    EXPECT_EQ(warning.nType(), 0);
    EXPECT_EQ(warning.szFileName(), "");
    EXPECT_EQ(warning.szText(), "");
    // Types 5 and -1 have no name and give an empty string.
    const std::pair<int, const char*> names[] = {{0, "OPC"}, {1, "Network"}, {2, "Device"},
                                                 {3, "Tag"}, {5, ""},        {-1, ""}};
    for (const auto& [nType, szName] : names)
    {
        warning.nType(nType);
        EXPECT_EQ(warning.szType(), szName);
    }
}

TEST_F(WarningsTest, ShowFillsTheGridInListOrderClearsTheLabelAndMakesItVisible)
{
    cWarnings warnings;
    warnings.AddWarning(wtTag, "Oven.csv", "The target is empty (X;;RO)");
    warnings.AddWarning(wtDevice, "Cell.ini", "Error writing file");
    warnings.AddWarning(5, "x", "odd type");
    warnings.Show(grid, label);

    // Row 0 is the header, so three warnings give four rows.
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.RowText(1), "Tag|Oven.csv|The target is empty (X;;RO)");
    EXPECT_EQ(grid.RowText(2), "Device|Cell.ini|Error writing file");
    EXPECT_EQ(grid.RowText(3), "|x|odd type");
    // Redraw goes off after the grid is reduced to its header, and comes back on only as the last
    // step, after the label is cleared and the grid is made visible.
    EXPECT_EQ(windows.journal,
              (test::CJournal{"grid.ReduceToHeader()", "grid.SetRedraw(0)",
                              "grid.AddRow(Tag|Oven.csv|The target is empty (X;;RO))",
                              "grid.AddRow(Device|Cell.ini|Error writing file)",
                              "grid.AddRow(|x|odd type)", "label.SetCaption()",
                              "switcher.SetVisible(grid)", "grid.SetRedraw(1)"}));
}

TEST_F(WarningsTest, ShowOfAnEmptyListLeavesTheHeaderRow)
{
    // Rows left over from an earlier fill must be removed down to the header.
    grid.SetRowCount(3);
    cWarnings().Show(grid, label);
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(label.Caption(), "");
    EXPECT_EQ(windows.switcher.Visible(), &grid);
    EXPECT_TRUE(grid.Redraw());
}

TEST_F(WarningsTest, AFailingShowIsReportedAndRepaintsAgain)
{
    cWarnings warnings;
    warnings.AddWarning(wtTag, "a.csv", "t");
    // The grid throws at its first AddRow.
    grid.FailAt("AddRow");
    warnings.Show(grid, label);
    // Even after the failure, redraw is switched back on. The error is reported with number 5 and
    // the procedure name, and the grid is never made visible.
    EXPECT_TRUE(grid.Redraw());
    EXPECT_EQ(windows.notifier.Messages(),
              (std::vector<std::string>{
                  "Runtime error 5 in procedure cWarnings.Show : Invalid procedure call or "
                  "argument"}));
    EXPECT_EQ(windows.switcher.Visible(), nullptr);
}

TEST_F(WarningsTest, PositionsOutsideTheListFailToTheCaller)
{
    cWarnings warnings;
    warnings.AddWarning(wtProject, "Tagserver.ini", "a");
    warnings.AddWarning(wtNetwork, "Cell.ini", "b");
    // Positions start at 1, so 2 is the second warning, and 0 fails just like a position past the
    // end.
    EXPECT_EQ(warnings.Warning(2)->szText(), "b");
    EXPECT_EQ(ErrorOf([&] { warnings.Warning(0); }), errSubscript);
    EXPECT_EQ(ErrorOf([&] { warnings.Warning(3); }), errSubscript);
    EXPECT_EQ(ErrorOf([&] { warnings.Remove(3); }), errSubscript);
    // Removing the first entry moves the second to position 1.
    warnings.Remove(1);
    ASSERT_EQ(warnings.Count(), 1);
    EXPECT_EQ(warnings.Warning(1)->szText(), "b");
    auto pWarning = std::make_shared<cWarning>();
    pWarning->szText("c");
    warnings.Add(pWarning);
    std::string szTexts;
    // Iteration follows list order, so Add appends after the existing entry.
    for (const auto& p : warnings)
        szTexts += p->szText();
    EXPECT_EQ(szTexts, "bc");
}

TEST_F(WarningsTest, TheProgramsListsAreMadeOnFirstUseAndReplacedEmpty)
{
    // Each list is made on first use. NewLoadWarnings replaces only the load list with an empty
    // one and leaves the save list untouched.
    Main().gLoadWarnings().AddWarning(wtTag, "a.csv", "x");
    Main().gSaveWarnings().AddWarning(wtTag, "a.csv", "y");
    EXPECT_EQ(Main().gLoadWarnings().Count(), 1);
    Main().NewLoadWarnings();
    EXPECT_EQ(Main().gLoadWarnings().Count(), 0);
    EXPECT_EQ(Main().gSaveWarnings().Count(), 1);
    Main().NewSaveWarnings();
    EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
}
} // namespace
} // namespace editor
