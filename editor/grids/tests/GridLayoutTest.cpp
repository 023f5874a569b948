// The main window's grid layouts, the switching between the grids and the
// warnings list's handlers, over recording fakes with the real English texts.

#include "editor/grids/GridLayout.h"
#include "editor/grids/GridSwitcher.h"
#include "editor/grids/WarningsList.h"
#include "editor/model/ProgramState.h"
#include "editor/model/tests/FakeWindows.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace editor::test
{
namespace
{
// Records each host call into the shared journal as "host.Name(args)", with booleans written as 1
// or 0. For example, the test expects "host.SetEditItemEnabled(1,0)".
class CFakeInitHost final : public IGuiInitHost, public CRecorder
{
public:
    explicit CFakeInitHost(CJournal* pJournal) : CRecorder("host", pJournal) {}
    void SetTreeStyle(int nIndentTwips) override
    {
        Record("SetTreeStyle", std::to_string(nIndentTwips));
    }
    void SetEditItemEnabled(int nIndex, bool bEnabled) override
    {
        Record("SetEditItemEnabled", std::to_string(nIndex) + "," + (bEnabled ? "1" : "0"));
    }
    void SetEditItemVisible(int nIndex, bool bVisible) override
    {
        Record("SetEditItemVisible", std::to_string(nIndex) + "," + (bVisible ? "1" : "0"));
    }
    void SetToolbarButtonEnabled(int nIndex, bool bEnabled) override
    {
        Record("SetToolbarButtonEnabled", std::to_string(nIndex) + "," + (bEnabled ? "1" : "0"));
    }
    void SetFont() override { Record("SetFont"); }
};

// Records the visibility calls in order and keeps the state they leave.
class CFakeVisibility final : public IControlVisibility, public CRecorder
{
public:
    CFakeVisibility() : CRecorder("visibility") {}
    void SetGridVisible(EGrid grid, bool bVisible) override
    {
        Record(std::string(GridName(grid)), bVisible ? "1" : "0");
        m_Visible[std::string(GridName(grid))] = bVisible;
    }
    void SetLabelVisible(EListLabel label, bool bVisible) override
    {
        const char* pszName = label == EListLabel::lblTags ? "lblTags" : "lblWarnings";
        Record(pszName, bVisible ? "1" : "0");
        m_Visible[pszName] = bVisible;
    }
    // The names of the visible controls, sorted.
    std::string Shown() const
    {
        // std::map iterates in key order, so names come out sorted, such as "lblTags vsgMPIDVC
        // vsgTags", joined by single spaces.
        std::string szShown;
        for (const auto& [name, bVisible] : m_Visible)
            if (bVisible)
                szShown += (szShown.empty() ? "" : " ") + name;
        return szShown;
    }

private:
    std::map<std::string, bool> m_Visible;
};

class GridLayoutTest : public ::testing::Test
{
protected:
    // Builds one fake per grid in enum order, each named after its grid. Fake() indexes m_Fakes by
    // the enum value, which relies on that order.
    GridLayoutTest()
    {
        for (std::size_t i = 0; i < kGridCount; ++i)
        {
            const auto id = static_cast<EGrid>(i);
            // The fakes share m_Windows.journal, so the order of calls across grids and the host
            // can be checked. unique_ptr keeps each fake at a fixed address while the vector
            // grows, so the references that m_Grids holds stay valid.
            m_Fakes.push_back(std::make_unique<CFakeGrid>(
                std::string(GridName(id)), std::vector<std::string>(2), &m_Windows.journal));
            m_Grids.Set(id, *m_Fakes.back());
        }
    }
    CFakeGrid& Fake(EGrid grid) { return *m_Fakes[static_cast<std::size_t>(grid)]; }
    std::vector<std::string> Labels(EGrid grid)
    {
        std::vector<std::string> labels;
        // Labels are read from column 0, from row 1 to the last row. For example, vsgOPC with 6
        // rows gives 5 labels.
        for (int nRow = 1; nRow < Fake(grid).RowCount(); ++nRow)
            labels.push_back(Fake(grid).CellText(nRow, 0));
        return labels;
    }

    // m_Windows comes first, because the fakes and m_Host point into its journal.
    CFakeWindows m_Windows;
    std::vector<std::unique_ptr<CFakeGrid>> m_Fakes;
    CMainGrids m_Grids;
    CFakeInitHost m_Host{&m_Windows.journal};
};

struct SLayoutCase
{
    EGrid grid;
    int nRows;
    int nCols;
    int nFixedRows;
    int nFixedCols;
    // One entry per column. -1 means no width was set.
    std::vector<int> widths; // -1 unset
    std::string szAlignment; // per column: L, R or blank
    EGridSelection selection;
    bool bEditable;
    std::vector<std::string> labels;
};

TEST_F(GridLayoutTest, LaysOutEveryGridFromItsTable)
{
    const std::vector<int> property = {3600, 1200};
    // One expected layout per grid. Labels are listed from row 1 on.
    const SLayoutCase cases[] = {
        {EGrid::vsgOPC,
         6,
         2,
         2,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Filename", "Logfile size (KB)", "Use case sensitive tags", "Used separator",
          "Save tags in uppercase"}},
        {EGrid::vsgMPINW,
         9,
         2,
         3,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Network type", "Filename", "Baudrate", "COM-Port", "Highest MPI slave no.",
          "Local MPI slave no.", "Cyclic time (ms)", "Simultaneous MPI Lines"}},
        {EGrid::vsgH1NW,
         6,
         2,
         3,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Network type", "Filename", "Local MAC address", "Remote MAC address",
          "Cyclic time (ms)"}},
        {EGrid::vsgTCPISONW,
         4,
         2,
         3,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Network type", "Filename", "Local IP address"}},
        {EGrid::vsgTCPRWNW,
         4,
         2,
         3,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Network type", "Filename", "Local IP address"}},
        {EGrid::vsgTCPKVZNW,
         4,
         2,
         3,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Network type", "Filename", "Local IP address"}},
        {EGrid::vsgMPIDVC,
         5,
         2,
         2,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Filename for Tags", "MPI slave no.", "Dynamic tags", "Simulation"}},
        {EGrid::vsgH1DVC,
         9,
         2,
         2,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Filename for Tags", "PLC type", "Local TSAP", "Remote TSAP", "Remote MAC address",
          "Connection type", "Dynamic tags", "Simulation"}},
        {EGrid::vsgTCPISODVC,
         9,
         2,
         2,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Filename for Tags", "Slot no.", "Remote IP address", "Dynamic tags", "Cyclic time (ms)",
          "Simulation", "Ping enabled", "Max PDU Size"}},
        {EGrid::vsgTCPRWDVC,
         12,
         2,
         2,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Filename for Tags", "PLC type", "Local port no. read", "Local port no. write",
          "Remote IP address", "Remote port no. read", "Remote port no. write", "Dynamic tags",
          "Simulation", "Max clipping between two reads", "Ping enabled"}},
        {EGrid::vsgTCPKVZDVC,
         10,
         2,
         2,
         1,
         property,
         "LL",
         EGridSelection::Cell,
         true,
         {"Filename for Tags", "PLC type", "Local port no. read", "Local port no. write",
          "Remote IP address", "Remote port no. read", "Remote port no. write", "Dynamic tags",
          "Simulation"}},
        {EGrid::vsgTags,
         1,
         10,
         1,
         1,
         std::vector<int>(10, -1),
         " LL RRRRRL",
         EGridSelection::Block,
         true,
         {}},
        {EGrid::vsgWarnings, 1, 3, 1, 0, {900, 2000, -1}, "   ", EGridSelection::Row, false, {}},
    };
    GUI_Init(m_Grids, m_Host);

    // A successful layout shows no message.
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
    for (const SLayoutCase& c : cases)
    {
        SCOPED_TRACE(std::string(GridName(c.grid)));
        const CFakeGrid& grid = Fake(c.grid);
        EXPECT_EQ(grid.RowCount(), c.nRows);
        EXPECT_EQ(grid.ColCount(), c.nCols);
        EXPECT_EQ(grid.FixedRows(), c.nFixedRows);
        EXPECT_EQ(grid.FixedCols(), c.nFixedCols);
        std::vector<int> widths;
        std::string szAlignment;
        for (int nCol = 0; nCol < grid.ColCount(); ++nCol)
        {
            widths.push_back(grid.ColumnWidth(nCol));
            szAlignment += grid.ColumnAlignment(nCol);
        }
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(szAlignment, c.szAlignment);
        EXPECT_EQ(grid.SelectionMode(), c.selection);
        EXPECT_EQ(grid.Editable(), c.bEditable);
        EXPECT_EQ(Labels(c.grid), c.labels);
        // After layout every grid has (0,0) current and painting on. The last two calls are
        // SelectCell(0,0) and then SetRedraw(1).
        EXPECT_EQ(grid.Row(), 0);
        EXPECT_EQ(grid.Col(), 0);
        EXPECT_TRUE(grid.Redraw());
        // Painting is off for the whole layout of the grid.
        EXPECT_EQ(grid.Calls().front(), "SetRedraw(0)");
        EXPECT_EQ(grid.Calls().back(), "SetRedraw(1)");
        EXPECT_EQ(grid.Calls()[grid.Calls().size() - 2], "SelectCell(0,0)");
    }
    // The grids in their order, then the tree, the menu, the button and the font.
    std::vector<std::string> order;
    // Keeps only the start of each grid's layout and the host's calls. This shows that the grids
    // are laid out one after another, before any host call.
    for (const std::string& szEntry : m_Windows.journal)
        if (szEntry.ends_with(".SetRedraw(0)") || szEntry.starts_with("host."))
            order.push_back(szEntry);
    EXPECT_EQ(order, (std::vector<std::string>{"vsgOPC.SetRedraw(0)",
                                               "vsgMPINW.SetRedraw(0)",
                                               "vsgH1NW.SetRedraw(0)",
                                               "vsgTCPISONW.SetRedraw(0)",
                                               "vsgTCPRWNW.SetRedraw(0)",
                                               "vsgTCPKVZNW.SetRedraw(0)",
                                               "vsgMPIDVC.SetRedraw(0)",
                                               "vsgH1DVC.SetRedraw(0)",
                                               "vsgTCPISODVC.SetRedraw(0)",
                                               "vsgTCPRWDVC.SetRedraw(0)",
                                               "vsgTCPKVZDVC.SetRedraw(0)",
                                               "vsgTags.SetRedraw(0)",
                                               "vsgWarnings.SetRedraw(0)",
                                               "host.SetTreeStyle(300)",
                                               "host.SetEditItemEnabled(1,0)",
                                               "host.SetEditItemEnabled(2,0)",
                                               "host.SetEditItemEnabled(3,0)",
                                               "host.SetEditItemEnabled(4,0)",
                                               "host.SetEditItemEnabled(5,0)",
                                               "host.SetEditItemVisible(6,0)",
                                               "host.SetToolbarButtonEnabled(6,0)",
                                               "host.SetFont()"}));
    // The rows the model's editing rules key on.
    EXPECT_EQ(PropertyGridRow(EGrid::vsgH1NW, 4)->szProperty, "szH1_BindMACAddress");
    // PropertyGridRow counts label rows from 1. Row 12 of vsgTCPRWDVC is past its 11 labels and
    // gives nullptr, and the tags grid has no property rows at all.
    EXPECT_EQ(PropertyGridRow(EGrid::vsgTCPRWDVC, 11)->nLabelId, 295);
    EXPECT_EQ(PropertyGridRow(EGrid::vsgTCPRWDVC, 12), nullptr);
    EXPECT_EQ(PropertyGridRow(EGrid::vsgTags, 1), nullptr);
}

// A second layout keeps the values in column 1 and rewrites the labels in the language set by
// gnLanguage. It empties the tags and warnings lists to their header. The tags grid keeps its
// width of 3000 twips, but the warnings column goes back to 2000 and the current row to 0.
TEST_F(GridLayoutTest, SecondRunKeepsValuesAndEmptiesTheLists)
{
    GUI_Init(m_Grids, m_Host);
    Fake(EGrid::vsgMPINW).SetCellText(3, 1, "38400");
    Fake(EGrid::vsgTCPRWDVC).SetCellText(11, 1, "1");
    Fake(EGrid::vsgTags).SetColumnWidth(1, 3000);
    Fake(EGrid::vsgTags).AddRow("Oven\tOven\tDB1.DBW0");
    Fake(EGrid::vsgTags).AddRow("\t\t");
    Fake(EGrid::vsgWarnings).AddRow("Tag\ta.csv\tbad");
    Fake(EGrid::vsgWarnings).SetColumnWidth(1, 4000);
    Fake(EGrid::vsgWarnings).SelectCell(1, 2);
    Main().gnLanguage = 7;

    GUI_Init(m_Grids, m_Host);

    EXPECT_EQ(Fake(EGrid::vsgMPINW).CellText(3, 1), "38400");
    EXPECT_EQ(Fake(EGrid::vsgMPINW).CellText(3, 0), "Baudrate");
    EXPECT_EQ(Fake(EGrid::vsgTCPRWDVC).CellText(11, 1), "1");
    EXPECT_EQ(Fake(EGrid::vsgTCPRWDVC).CellText(1, 0), "Dateiname f\xC3\xBCr Tags");
    EXPECT_EQ(Fake(EGrid::vsgTags).RowCount(), 1);
    EXPECT_EQ(Fake(EGrid::vsgTags).ColumnWidth(1), 3000);
    EXPECT_EQ(Fake(EGrid::vsgWarnings).RowCount(), 1);
    EXPECT_EQ(Fake(EGrid::vsgWarnings).ColumnWidth(1), 2000);
    EXPECT_EQ(Fake(EGrid::vsgWarnings).Row(), 0);
}

// The failure stops the whole layout with one error-5 message. vsgMPINW, laid out before, is
// complete. vsgH1NW gets painting back, but its 5 label cells stay empty, because its 6 rows were
// set before the widths. Later grids and the host receive no call.
TEST_F(GridLayoutTest, FailingStepEndsTheLayoutAndPaintsAgain)
{
    Fake(EGrid::vsgH1NW).FailAt("SetColumnWidth");
    GUI_Init(m_Grids, m_Host);

    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{"Runtime error 5 in procedure frmOPC.GUI_Init : Invalid "
                                        "procedure call or argument"}));
    EXPECT_EQ(Fake(EGrid::vsgMPINW).RowCount(), 9);
    EXPECT_TRUE(Fake(EGrid::vsgH1NW).Redraw());
    EXPECT_TRUE(Labels(EGrid::vsgH1NW) == std::vector<std::string>(5)) << "no labels written";
    EXPECT_TRUE(Fake(EGrid::vsgTCPISONW).Calls().empty());
    EXPECT_TRUE(m_Host.Calls().empty()) << "neither menu, button nor font";
}

// Property grids get "Property|Value" and the warnings list "Type|File|Text". The tags grid's
// header text begins at column 1, so the "key" set in (0,0) stays.
TEST_F(GridLayoutTest, HeaderTexts)
{
    GUI_Init(m_Grids, m_Host);
    Fake(EGrid::vsgTags).SetCellText(0, 0, "key");
    SetGridHeaderTexts(m_Grids);

    // The first kPropertyGridCount enum values are the property grids.
    for (std::size_t i = 0; i < kPropertyGridCount; ++i)
    {
        const CFakeGrid& grid = Fake(static_cast<EGrid>(i));
        EXPECT_EQ(grid.RowText(0), "Property|Value") << grid.Name();
    }
    EXPECT_EQ(Fake(EGrid::vsgTags).RowText(0),
              "key|Tag|Destination|Access right|Hyst. LB|Hyst UB|LBound|UBound|Simulation|Comment");
    EXPECT_EQ(Fake(EGrid::vsgWarnings).RowText(0), "Type|File|Text");
}

class GridSwitcherTest : public GridLayoutTest
{
protected:
    CFakeVisibility m_Visibility;
    CGridSwitcher m_Switcher{m_Grids, m_Visibility};
};

TEST_F(GridSwitcherTest, ShowsTheGridWithItsCompanions)
{
    // A network or project grid is shown alone. A device grid comes with vsgTags and lblTags, and
    // the warnings list with lblWarnings.
    const std::pair<EGrid, std::string> cases[] = {
        {EGrid::vsgOPC, "vsgOPC"},
        {EGrid::vsgMPINW, "vsgMPINW"},
        {EGrid::vsgH1NW, "vsgH1NW"},
        {EGrid::vsgTCPISONW, "vsgTCPISONW"},
        {EGrid::vsgTCPRWNW, "vsgTCPRWNW"},
        {EGrid::vsgTCPKVZNW, "vsgTCPKVZNW"},
        {EGrid::vsgMPIDVC, "lblTags vsgMPIDVC vsgTags"},
        {EGrid::vsgH1DVC, "lblTags vsgH1DVC vsgTags"},
        {EGrid::vsgTCPISODVC, "lblTags vsgTCPISODVC vsgTags"},
        {EGrid::vsgTCPRWDVC, "lblTags vsgTCPRWDVC vsgTags"},
        {EGrid::vsgTCPKVZDVC, "lblTags vsgTCPKVZDVC vsgTags"},
        {EGrid::vsgWarnings, "lblWarnings vsgWarnings"},
    };
    for (const auto& [grid, szShown] : cases)
    {
        m_Switcher.SetVisible(&m_Grids[grid]);
        EXPECT_EQ(m_Visibility.Shown(), szShown) << GridName(grid);
    }
    // A null control hides every grid and label.
    m_Switcher.SetVisible(nullptr);
    EXPECT_EQ(m_Visibility.Shown(), "");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

// Each switch sets all 15 controls, even when nothing changes: the 12 grids in enum order, then
// vsgTags, then lblWarnings and lblTags.
TEST_F(GridSwitcherTest, SetsEveryControlInItsOrder)
{
    m_Switcher.SetVisible(&m_Grids[EGrid::vsgWarnings]);
    m_Switcher.SetVisible(&m_Grids[EGrid::vsgTCPISODVC]);
    EXPECT_EQ(m_Visibility.Shown(), "lblTags vsgTCPISODVC vsgTags") << "a device after warnings";
    m_Visibility.ClearCalls();

    m_Switcher.SetVisible(&m_Grids[EGrid::vsgTCPISODVC]);

    EXPECT_EQ(m_Visibility.Shown(), "lblTags vsgTCPISODVC vsgTags") << "twice the same";
    EXPECT_EQ(
        m_Visibility.Calls(),
        (std::vector<std::string>{"vsgOPC(0)", "vsgMPINW(0)", "vsgH1NW(0)", "vsgTCPISONW(0)",
                                  "vsgTCPRWNW(0)", "vsgTCPKVZNW(0)", "vsgMPIDVC(0)", "vsgH1DVC(0)",
                                  "vsgTCPISODVC(1)", "vsgTCPRWDVC(0)", "vsgTCPKVZDVC(0)",
                                  "vsgWarnings(0)", "vsgTags(1)", "lblWarnings(0)", "lblTags(1)"}));
}

// Neither the tags grid nor a grid outside m_Grids makes a call. The foreign fake shares the name
// vsgOPC, so the switch matches the object, not its name.
TEST_F(GridSwitcherTest, OtherControlsChangeNothing)
{
    m_Switcher.SetVisible(&m_Grids[EGrid::vsgMPIDVC]);
    m_Visibility.ClearCalls();
    CFakeGrid foreign("vsgOPC", std::vector<std::string>(2));

    m_Switcher.SetVisible(&m_Grids[EGrid::vsgTags]);
    m_Switcher.SetVisible(&foreign);

    EXPECT_TRUE(m_Visibility.Calls().empty());
    EXPECT_EQ(m_Visibility.Shown(), "lblTags vsgMPIDVC vsgTags");
}

// The failing call is the last recorded. The switch reports error 5 under modMain.SetVisible and
// sets no further controls.
TEST_F(GridSwitcherTest, FailureIsReportedAndEndsTheSwitch)
{
    m_Visibility.FailAt("vsgH1NW");
    m_Switcher.SetVisible(&m_Grids[EGrid::vsgOPC]);
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{"Runtime error 5 in procedure modMain.SetVisible : Invalid "
                                        "procedure call or argument"}));
    EXPECT_EQ(m_Visibility.Calls().back(), "vsgH1NW(0)");
}

class WarningsListTest : public GridLayoutTest
{
protected:
    // The file and text of the first two warnings differ only in case, which lets the sorts show
    // the ordinal order.
    WarningsListTest()
    {
        GUI_Init(m_Grids, m_Host);
        m_List.SetEvents(WarningsListEvents(m_List, m_Label));
        m_Warnings.AddWarning(wtTag, "oven.csv", "b: bad address");
        m_Warnings.AddWarning(wtTag, "Oven.csv", "B: bad address");
        m_Warnings.AddWarning(wtDevice, "oven.csv", "a: no slot");
        m_Warnings.AddWarning(wtProject, "Tagserver.ini", "A: no separator");
        m_Warnings.AddWarning(wtNetwork, "Cell.ini", "c: no address");
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int nRow = 1; nRow < m_List.RowCount(); ++nRow)
            rows.push_back(m_List.RowText(nRow));
        return rows;
    }

    // Bound after the base constructor has built the fakes.
    CFakeGrid& m_List = Fake(EGrid::vsgWarnings);
    CFakeLabel m_Label;
    cWarnings m_Warnings;
};

// With (3,2) current, a click on header column 2 sorts the text column alone, byte by byte: "A:" <
// "B:" < "a:" < "b:" < "c:". Row 1 then becomes current and topmost.
TEST_F(WarningsListTest, HeaderDoubleClickSortsFromTheCurrentColumnToTheClickedOne)
{
    m_Warnings.Show(m_List, m_Label);
    EXPECT_EQ(m_Label.Caption(), "");
    m_List.SelectCell(3, 2);
    m_List.UserDoubleClick(0, 2);

    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "OPC|Tagserver.ini|A: no separator", "Tag|Oven.csv|B: bad address",
                          "Device|oven.csv|a: no slot", "Tag|oven.csv|b: bad address",
                          "Network|Cell.ini|c: no address"}));
    EXPECT_EQ(m_List.Row(), 1);
    EXPECT_EQ(m_List.TopRow(), 1);
    EXPECT_TRUE(m_List.Redraw());
    // From the type column to the file column: the type decides first.
    m_List.SelectCell(2, 0);
    m_List.UserDoubleClick(0, 1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Device|oven.csv|a: no slot", "Network|Cell.ini|c: no address",
                          "OPC|Tagserver.ini|A: no separator", "Tag|Oven.csv|B: bad address",
                          "Tag|oven.csv|b: bad address"}));
    // The collection keeps its order: the next Show lists it again.
    m_Warnings.Show(m_List, m_Label);
    EXPECT_EQ(m_List.RowText(1), "Tag|oven.csv|b: bad address");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

// A double-click on a data row neither sorts nor moves. On a list with only its header, the click
// only switches painting off and on.
TEST_F(WarningsListTest, DataRowDoubleClickAndEmptyListChangeNothing)
{
    m_Warnings.Show(m_List, m_Label);
    m_List.SelectCell(2, 1);
    m_List.UserDoubleClick(2, 1);
    EXPECT_EQ(m_List.RowText(1), "Tag|oven.csv|b: bad address");
    EXPECT_EQ(m_List.Row(), 2);

    cWarnings().Show(m_List, m_Label);
    m_List.ClearCalls();
    m_List.UserDoubleClick(0, 2);
    EXPECT_EQ(m_List.Calls(), (std::vector<std::string>{"SetRedraw(0)", "SetRedraw(1)"}));
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
    EXPECT_EQ(m_List.ToolTipText(), "");
}

// The failing Sort is reported under the handler's name, and the cleanup switches painting back
// on.
TEST_F(WarningsListTest, SortFailureIsReportedAndPaintingComesBack)
{
    m_Warnings.Show(m_List, m_Label);
    m_List.FailAt("Sort");
    m_List.UserDoubleClick(0, 2);
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{"Runtime error 5 in procedure frmOPC.vsgWarnings_DblClick "
                                        ": Invalid procedure call or argument"}));
    EXPECT_TRUE(m_List.Redraw());
}

// A mouse press on (2,1) and then (2,2) makes each cell current, and the label shows its text.
TEST_F(WarningsListTest, LabelFollowsTheCurrentCell)
{
    m_Warnings.Show(m_List, m_Label);
    m_List.UserMouseDown(1, 2, 1);
    EXPECT_EQ(m_Label.Caption(), "Oven.csv");
    m_List.UserMouseDown(1, 2, 2);
    EXPECT_EQ(m_Label.Caption(), "B: bad address");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}
} // namespace
} // namespace editor::test
