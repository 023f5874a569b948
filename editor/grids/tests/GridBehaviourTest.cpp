// One behaviour table for the grid, run against the widget (driven by QTest
// under the offscreen platform) and against the model's fake, so handler
// tests on the fake hold for the real grid.

#include "editor/grids/FlexGrid.h"
#include "editor/grids/FormCodes.h"
#include "editor/grids/MessageNotifier.h"
#include "editor/grids/tests/ModalAnswerer.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/FakeWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace editor::test
{
namespace
{
using ::testing::ElementsAre;

// What a user does to a grid, and what the user sees.
class IGridDriver
{
public:
    virtual ~IGridDriver() = default;
    virtual IGrid& Grid() = 0;
    virtual void Type(const std::string& szText) = 0;
    virtual void Paste(const std::string& szText) = 0;
    // 13 Enter, 27 Esc, 9 Tab, 113 F2, 46 Delete.
    virtual void Key(int nKeyCode) = 0;
    virtual void DoubleClick(int nRow, int nCol) = 0;
    virtual void MouseDown(int nButton, int nRow, int nCol) = 0;
    virtual void Choose(int nIndex) = 0;
    virtual bool EditorOpen() = 0;
    virtual bool EditorIsList() = 0;
    virtual std::string EditorText() = 0;
    // The texts of the message boxes shown so far.
    virtual std::vector<std::string> Messages() = 0;
};

// Drives the model's fake grid directly through its User* calls. Messages come from the fake
// windows' notifier. m_Windows is declared before m_Grid, so it is constructed first.
class CFakeDriver final : public IGridDriver
{
public:
    // The test grid is named vsgTest, which the error texts show as frmOPC.vsgTest_AfterEdit and
    // frmOPC.vsgTest_KeyDown.
    CFakeDriver() : m_Grid("vsgTest", {"", "", ""}) {}
    IGrid& Grid() override { return m_Grid; }
    void Type(const std::string& szText) override { m_Grid.UserType(szText); }
    void Paste(const std::string& szText) override { m_Grid.UserPaste(szText); }
    void Key(int nKeyCode) override { m_Grid.UserKey(nKeyCode); }
    void DoubleClick(int nRow, int nCol) override { m_Grid.UserDoubleClick(nRow, nCol); }
    void MouseDown(int nButton, int nRow, int nCol) override
    {
        m_Grid.UserMouseDown(nButton, nRow, nCol);
    }
    void Choose(int nIndex) override { m_Grid.UserChoose(nIndex); }
    bool EditorOpen() override { return m_Grid.EditorOpen(); }
    bool EditorIsList() override { return m_Grid.EditorIsList(); }
    std::string EditorText() override { return m_Grid.EditorText(); }
    std::vector<std::string> Messages() override { return m_Windows.notifier.Messages(); }

private:
    CFakeWindows m_Windows;
    CFakeGrid m_Grid;
};

// Drives a real CFlexGrid in a shown window through QTest. For its lifetime it points
// Main().pNotifier at a real CMessageNotifier, so handler messages become modal boxes that
// m_Answerer answers and records.
class CQtDriver final : public IGridDriver
{
public:
    // The notifier has no parent widget and the title "Tagforge". The answerer later sees boxes as
    // "Tagforge|text".
    CQtDriver() : m_Notifier(nullptr, "Tagforge")
    {
        m_Window = std::make_unique<QWidget>();
        // The window owns the grid as its Qt child, so m_Window's unique_ptr deletes it. m_pGrid
        // is only a non-owning handle.
        m_pGrid = new CFlexGrid("vsgTest", m_Window.get());
        (new QVBoxLayout(m_Window.get()))->addWidget(m_pGrid);
        m_Window->resize(480, 240);
        m_Window->show();
        // Key clicks reach only an active, exposed window, so the constructor waits for exposure
        // before giving the grid focus.
        QApplication::setActiveWindow(m_Window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
        m_pGrid->setFocus();
        Main().pNotifier = &m_Notifier;
    }
    // Restores the fake windows' notifier, so later tests that use the fake see messages in
    // m_Windows.notifier again.
    ~CQtDriver() override { Main().pNotifier = &m_Windows.notifier; }

    IGrid& Grid() override { return *m_pGrid; }
    void Type(const std::string& szText) override
    {
        // Each character is sent and settled on its own. The first key can then open the editor,
        // and the next ones go into it.
        for (const char ch : szText)
        {
            QTest::keyClick(Focus(), ch);
            Settle();
        }
    }
    void Paste(const std::string& szText) override
    {
        // Pasting goes through the system clipboard and Ctrl+V on the current key target, so the
        // editor receives it when open.
        QApplication::clipboard()->setText(QString::fromStdString(szText));
        QTest::keyClick(Focus(), Qt::Key_V, Qt::ControlModifier);
        Settle();
    }
    void Key(int nKeyCode) override
    {
        // Only 13, 27, 9 and 113 have their own keys. Every other code, 46 included, becomes
        // Delete.
        const Qt::Key key = nKeyCode == 13    ? Qt::Key_Return
                            : nKeyCode == 27  ? Qt::Key_Escape
                            : nKeyCode == 9   ? Qt::Key_Tab
                            : nKeyCode == 113 ? Qt::Key_F2
                                              : Qt::Key_Delete;
        QTest::keyClick(Focus(), key);
        Settle();
    }
    void DoubleClick(int nRow, int nCol) override
    {
        // CellPlace gives the widget that paints the cell and the cell's rectangle. The click
        // lands on its centre.
        const auto [pWidget, rect] = m_pGrid->CellPlace(nRow, nCol);
        QTest::mouseDClick(pWidget, Qt::LeftButton, {}, rect.center());
        Settle();
    }
    void MouseDown(int nButton, int nRow, int nCol) override
    {
        const auto [pWidget, rect] = m_pGrid->CellPlace(nRow, nCol);
        // Button 2 means the right button. Any other value presses the left one.
        const Qt::MouseButton button = nButton == 2 ? Qt::RightButton : Qt::LeftButton;
        QTest::mousePress(pWidget, button, {}, rect.center());
        QTest::mouseRelease(pWidget, button, {}, rect.center());
        Settle();
    }
    void Choose(int nIndex) override
    {
        // Does nothing unless a combo editor is open. setCurrentIndex does not emit activated, so
        // the signal is emitted by hand to act like a user's pick.
        if (auto* pCombo = qobject_cast<QComboBox*>(m_pGrid->Editor()))
        {
            pCombo->setCurrentIndex(nIndex);
            emit pCombo->activated(nIndex);
        }
        Settle();
    }
    bool EditorOpen() override { return m_pGrid->Editor() != nullptr; }
    bool EditorIsList() override { return qobject_cast<QComboBox*>(m_pGrid->Editor()) != nullptr; }
    std::string EditorText() override
    {
        // A closed editor or a combo editor reports "", just as the fake does for a non-text
        // editor.
        auto* pEdit = qobject_cast<QLineEdit*>(m_pGrid->Editor());
        return pEdit != nullptr ? pEdit->text().toStdString() : std::string();
    }
    std::vector<std::string> Messages() override
    {
        std::vector<std::string> texts;
        // Each seen box is "title|text", and the part after the first '|' is kept. For example,
        // "Tagforge|checked" becomes "checked". Without a '|', find gives npos, npos + 1 wraps to
        // 0, and the whole text is kept.
        for (const std::string& szSeen : m_Answerer.Seen())
            texts.push_back(szSeen.substr(szSeen.find('|') + 1));
        return texts;
    }
    CModalAnswerer& Answerer() { return m_Answerer; }

private:
    // KeyTarget chooses the receiver from the window, the grid and the open editor, if there is
    // one. So keys follow the editor once it opens.
    QWidget* Focus() const
    {
        return editor::test::KeyTarget(*m_Window, *m_pGrid, m_pGrid->Editor());
    }

    // m_App is declared first, so the QApplication exists before any member creates widgets or
    // boxes.
    QApplication& m_App = QtTestApp();
    CFakeWindows m_Windows;
    CMessageNotifier m_Notifier;
    CModalAnswerer m_Answerer;
    std::unique_ptr<QWidget> m_Window;
    CFlexGrid* m_pGrid = nullptr;
};

// Each test runs twice, once with "fake" and once with "qt". The same expectations must hold for
// both drivers.
class GridBehaviourTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // Any parameter other than "qt" selects the fake driver.
        if (std::string(GetParam()) == "qt")
        {
            auto pQt = std::make_unique<CQtDriver>();
            // m_pQt stays null for the fake. ExpectBoxes uses it to tell the two apart.
            m_pQt = pQt.get();
            m_pDriver = std::move(pQt);
        }
        else
            m_pDriver = std::make_unique<CFakeDriver>();
        // A property-grid-like layout: header row, labels in column 0.
        IGrid& grid = Grid();
        // Four rows and three columns: header row 0, labels in column 0, and editable cells at
        // rows 1..3 and columns 1..2. The start cell is (1,1).
        grid.SetColCount(3);
        grid.SetRowCount(4);
        grid.SetFixedRows(1);
        grid.SetFixedCols(1);
        // Widths are set in twips. Column 2 keeps the grid's default width.
        grid.SetColumnWidth(0, 1500);
        grid.SetColumnWidth(1, 1500);
        grid.SetCellText(0, 1, "Value");
        grid.SetCellText(0, 2, "Other");
        for (int row = 1; row < 4; ++row)
            grid.SetCellText(row, 0, "Label " + std::to_string(row));
        grid.SelectCell(1, 1);
    }

    IGrid& Grid() { return m_pDriver->Grid(); }
    // OK for every box the test expects.
    void ExpectBoxes(int nCount)
    {
        // The fake shows no blocking boxes, so the loop does nothing when m_pQt is null. With Qt,
        // one OK press is arranged per expected box before the action that shows them.
        for (int i = 0; m_pQt != nullptr && i < nCount; ++i)
            m_pQt->Answerer().PressButton(QMessageBox::Ok);
    }

    std::unique_ptr<IGridDriver> m_pDriver;
    CQtDriver* m_pQt = nullptr;
};

// Typing, F2 and EditCell each ask BeforeEdit, so it runs three times. Each request is cancelled,
// so no editor opens and the typed "a" is not written.
TEST_P(GridBehaviourTest, CancelledBeforeEditOpensNothing)
{
    int nBefore = 0;
    Grid().SetEvents({.BeforeEdit = [&](int nRow, int nCol, bool& bCancel)
                      {
                          EXPECT_EQ(nRow, 1);
                          EXPECT_EQ(nCol, 1);
                          ++nBefore;
                          bCancel = true;
                      }});
    m_pDriver->Type("a");
    m_pDriver->Key(113);
    Grid().EditCell();
    // Three requests, one for each way of asking for an editor.
    EXPECT_EQ(nBefore, 3);
    EXPECT_FALSE(m_pDriver->EditorOpen());
    EXPECT_EQ(Grid().CellText(1, 1), "");
}

// The handler lets through only digits and backspace (8) and sets every other key to 0. seen
// records each key before it is filtered.
TEST_P(GridBehaviourTest, KeyPressEditSeesEveryCharacterTypedOrPasted)
{
    std::vector<int> seen;
    Grid().SetEvents({.KeyPressEdit = [&](int nRow, int nCol, int& nKeyAscii)
                      {
                          EXPECT_EQ(nRow, 1);
                          EXPECT_EQ(nCol, 1);
                          seen.push_back(nKeyAscii);
                          if (nKeyAscii != 8 && (nKeyAscii < '0' || nKeyAscii > '9'))
                              nKeyAscii = 0;
                      }});
    m_pDriver->Type("a1"); // "a" opens the editor and is its first character
    // "a" opened the editor but was zeroed, so only "1" remains.
    EXPECT_EQ(m_pDriver->EditorText(), "1");
    m_pDriver->Key(13);
    EXPECT_EQ(Grid().CellText(1, 1), "1");
    Grid().SelectCell(1, 1);
    m_pDriver->Key(113); // F2: the old text, selected
    EXPECT_EQ(m_pDriver->EditorText(), "1");
    m_pDriver->Paste("x9");
    // The pasted "x9" passes the handler one character at a time. "x" is dropped, and "9" replaces
    // the selected "1".
    EXPECT_EQ(m_pDriver->EditorText(), "9");
    m_pDriver->Key(13);
    EXPECT_EQ(Grid().CellText(1, 1), "9");
    EXPECT_THAT(seen, ElementsAre('a', '1', 'x', '9'));
}

// Trace: "5" with Enter reports (1,1) while (1,1) is still current, then moves to column 2. F2
// with Enter reports the unchanged "5". "7" with Esc reports nothing, leaves "5" and stays in
// column 1. "8" with Tab reports "8" and then moves.
TEST_P(GridBehaviourTest, AfterEditOncePerConfirmNoneAfterEscape)
{
    std::vector<std::string> after;
    Grid().SetEvents({.AfterEdit = [&](int nRow, int nCol)
                      {
                          after.push_back(std::to_string(nRow) + "," + std::to_string(nCol) +
                                          " at " + std::to_string(Grid().Row()) + "," +
                                          std::to_string(Grid().Col()) + " " + Grid().Text());
                      }});
    m_pDriver->Type("5");
    m_pDriver->Key(13); // Enter confirms and moves on, as Tab does
    EXPECT_EQ(Grid().Col(), 2);
    Grid().SelectCell(1, 1);
    m_pDriver->Key(113);
    m_pDriver->Key(13); // unchanged, still reported
    Grid().SelectCell(1, 1);
    m_pDriver->Type("7");
    m_pDriver->Key(27);
    EXPECT_FALSE(m_pDriver->EditorOpen());
    EXPECT_EQ(Grid().CellText(1, 1), "5");
    EXPECT_EQ(Grid().Col(), 1);
    m_pDriver->Type("8");
    m_pDriver->Key(9); // Tab: AfterEdit on the edited cell, then the move
    EXPECT_THAT(after, ElementsAre("1,1 at 1,1 5", "1,1 at 1,1 5", "1,1 at 1,1 8"));
    EXPECT_EQ(Grid().Row(), 1);
    EXPECT_EQ(Grid().Col(), 2);
}

// When AfterEdit moves the current cell, the Tab that confirmed the edit does not move it again.
// (3,1) stays current.
TEST_P(GridBehaviourTest, AHandlerThatMovesKeepsItsCell)
{
    Grid().SetEvents({.AfterEdit = [&](int, int) { Grid().SelectCell(3, 1); }});
    m_pDriver->Type("8");
    m_pDriver->Key(9);
    EXPECT_EQ(Grid().Row(), 3);
    EXPECT_EQ(Grid().Col(), 1);
}

// A column of width 0 is hidden: Tab passes over it, and nothing typed or
// asked for opens an editor there.
TEST_P(GridBehaviourTest, AHiddenColumnIsPassedOverAndNeverEdited)
{
    int nBefore = 0;
    Grid().SetEvents({.BeforeEdit = [&](int, int, bool&) { ++nBefore; }});
    Grid().SetColCount(4);
    Grid().SetColumnWidth(2, 0);
    Grid().SetColumnWidth(3, 1500);
    m_pDriver->Type("8");
    m_pDriver->Key(9);
    EXPECT_EQ(Grid().CellText(1, 1), "8");
    EXPECT_EQ(Grid().Col(), 3);
    Grid().SelectCell(1, 2);
    m_pDriver->Type("9");
    Grid().EditCell();
    EXPECT_FALSE(m_pDriver->EditorOpen());
    EXPECT_EQ(Grid().CellText(1, 2), "");
    // The one BeforeEdit call comes from typing "8" at (1,1). The hidden cell never asks.
    EXPECT_EQ(nBefore, 1);
}

// A BeforeEdit that sets a combo list "0|1" makes the editor a list. Picking index 1 writes "1",
// closes the editor and reports one AfterEdit.
TEST_P(GridBehaviourTest, ChoiceListOpensAListAndPickingConfirms)
{
    int nAfter = 0;
    Grid().SetEvents({.BeforeEdit = [&](int, int, bool&) { Grid().SetComboList("0|1"); },
                      .AfterEdit = [&](int, int) { ++nAfter; }});
    Grid().EditCell();
    EXPECT_TRUE(m_pDriver->EditorIsList());
    m_pDriver->Choose(1);
    EXPECT_FALSE(m_pDriver->EditorOpen());
    EXPECT_EQ(Grid().CellText(1, 1), "1");
    EXPECT_EQ(nAfter, 1);
    // Enter on the closed list confirms its entry and stays.
    Grid().EditCell();
    m_pDriver->Key(13);
    EXPECT_FALSE(m_pDriver->EditorOpen());
    EXPECT_EQ(nAfter, 2);
    EXPECT_EQ(Grid().Col(), 1);
}

// A header double-click reports MouseRow 0 and the clicked column. It neither opens an editor nor
// changes the current row 1.
TEST_P(GridBehaviourTest, HeaderAnswersMouseRowZeroAndIsNeverCurrentByHand)
{
    std::vector<std::string> clicks;
    Grid().SetEvents({.DblClick = [&]
                      {
                          clicks.push_back(std::to_string(Grid().MouseRow()) + "," +
                                           std::to_string(Grid().MouseCol()));
                      }});
    m_pDriver->DoubleClick(0, 2);
    EXPECT_THAT(clicks, ElementsAre("0,2"));
    EXPECT_FALSE(m_pDriver->EditorOpen());
    EXPECT_EQ(Grid().Row(), 1);
    // The program may make (0, 0) current; typing then edits nothing.
    Grid().SelectCell(0, 0);
    EXPECT_EQ(Grid().Row(), 0);
    EXPECT_EQ(Grid().Col(), 0);
    m_pDriver->Type("x");
    EXPECT_FALSE(m_pDriver->EditorOpen());
}

// The right press at (2,2) reports row 2 but leaves (1,1) current. Delete and F2 fire KeyDown
// while no editor is open. After F2 opens one, Delete and Esc go to the editor and fire no
// KeyDown.
TEST_P(GridBehaviourTest, RightPressNeverMovesAndKeysGoToTheOpenEditor)
{
    std::vector<std::string> events;
    Grid().SetEvents({
        .KeyDown = [&](int& nKeyCode, int)
        { events.push_back("KeyDown " + std::to_string(nKeyCode)); },
        .MouseDown =
            [&](int nButton, int, int, int)
        {
            events.push_back("MouseDown " + std::to_string(nButton) + " " +
                             std::to_string(Grid().MouseRow()));
        },
    });
    m_pDriver->MouseDown(2, 2, 2);
    EXPECT_EQ(Grid().Row(), 1);
    EXPECT_EQ(Grid().Col(), 1);
    m_pDriver->Key(46);
    m_pDriver->Key(113);
    m_pDriver->Key(46); // into the editor: no KeyDown
    m_pDriver->Key(27);
    EXPECT_THAT(events, ElementsAre("MouseDown 2 2", "KeyDown 46", "KeyDown 113"));
}

// Both handlers fail: the first AfterEdit raises errOverflow, and KeyDown on Delete throws a
// foreign exception. Each failure becomes one box named after the grid and event, with the foreign
// exception shown as error 51. Editing still works afterwards, so the second confirm writes "6".
TEST_P(GridBehaviourTest, AnEscapingErrorIsReportedAndTheGridGoesOn)
{
    int nAfter = 0;
    Grid().SetEvents({
        .AfterEdit =
            [&](int, int)
        {
            if (++nAfter == 1)
                Raise(errOverflow);
        },
        .KeyDown =
            [&](int& nKeyCode, int)
        {
            if (nKeyCode == 46)
                throw std::runtime_error("not ours");
        },
    });
    // Two boxes are expected, one for each failing handler.
    ExpectBoxes(2);
    m_pDriver->Type("4");
    m_pDriver->Key(13);
    Grid().SelectCell(1, 1);
    m_pDriver->Key(46);
    m_pDriver->Type("6");
    m_pDriver->Key(13);
    EXPECT_EQ(nAfter, 2);
    EXPECT_EQ(Grid().CellText(1, 1), "6");
    EXPECT_THAT(
        m_pDriver->Messages(),
        ElementsAre("Runtime error 6 in procedure frmOPC.vsgTest_AfterEdit : Overflow",
                    "Runtime error 51 in procedure frmOPC.vsgTest_KeyDown : Internal error"));
}

// Rows b1, B2, a3, b4 are sorted on column 1 by byte value, 'B' (66) < 'a' (97) < 'b' (98). The
// two b rows keep their insertion order 1, 4, and header row 0 is not moved.
TEST_P(GridBehaviourTest, SortIsStableOrdinalBelowTheFixedRows)
{
    IGrid& grid = Grid();
    // One row leaves only the header, so the appended rows start at row 1.
    grid.SetRowCount(1);
    for (const char* szRow : {"\tb\t1", "\tB\t2", "\ta\t3", "\tb\t4"})
        grid.AddRow(szRow);
    grid.Sort(1, 1);
    std::string szOrder;
    for (int row = 1; row < grid.RowCount(); ++row)
        szOrder += grid.CellText(row, 1) + grid.CellText(row, 2) + " ";
    EXPECT_EQ(szOrder, "B2 a3 b1 b4 ");
    EXPECT_EQ(grid.CellText(0, 1), "Value");
}

// Row 4 lies outside rows 0..3 and raises errSubscript.
TEST_P(GridBehaviourTest, CellsOutsideRaiseSubscriptOutOfRange)
{
    try
    {
        Grid().CellText(4, 0);
        FAIL();
    }
    catch (const CRuntimeError& error)
    {
        EXPECT_EQ(error.Number(), errSubscript);
    }
    // The row has four tab fields but the grid has three columns, so "dropped" is discarded. The
    // row becomes row 4, and the count becomes 5.
    Grid().AddRow("\tx\ty\tdropped");
    EXPECT_EQ(Grid().RowCount(), 5);
    EXPECT_EQ(Grid().CellText(4, 2), "y");
    Grid().RemoveRow(4);
    Grid().ReduceToHeader();
    EXPECT_EQ(Grid().RowCount(), 1);
}

// Focus belongs to the grid as a whole: its editor, its list popups and the
// boxes its handlers show do not take it away.
TEST(FlexGridFocusTest, GotAndLostFocusForTheGridAsAWhole)
{
    QtTestApp();
    CFakeWindows windows;
    CMessageNotifier notifier(nullptr, "Tagforge");
    Main().pNotifier = &notifier;
    CModalAnswerer answerer;
    QWidget window;
    auto* pGrid = new CFlexGrid("vsgTags", &window);
    auto* pOther = new QLineEdit(&window);
    auto* pLayout = new QVBoxLayout(&window);
    pLayout->addWidget(pGrid);
    pLayout->addWidget(pOther);
    std::vector<std::string> events;
    pGrid->SetColCount(3);
    pGrid->SetRowCount(3);
    pGrid->SelectCell(1, 1);
    pGrid->SetEvents({
        .AfterEdit = [&](int, int) { Notifier().ShowMessage("checked"); },
        .GotFocus = [&] { events.push_back("GotFocus"); },
        .LostFocus = [&] { events.push_back("LostFocus"); },
    });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();
    pOther->setFocus();
    Settle();
    events.clear(); // the window's first focus may have gone to the grid
    pGrid->setFocus();
    QTest::keyClick(pGrid, Qt::Key_F2);
    // The OK press is arranged before Return shows the box, so the modal box does not block the
    // test.
    answerer.PressButton(QMessageBox::Ok);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
    // The window is activated again after the box, so the following focus changes register.
    QApplication::setActiveWindow(&window);
    pGrid->setFocus();
    pOther->setFocus();
    EXPECT_THAT(answerer.Seen(), ElementsAre("Tagforge|checked"));
    EXPECT_THAT(events, ElementsAre("GotFocus", "LostFocus"));
    // Restores the fake notifier that was replaced at the start.
    Main().pNotifier = &windows.notifier;
}

// The parameter text names each instance, such as Grids/GridBehaviourTest.X/fake.
INSTANTIATE_TEST_SUITE_P(Grids, GridBehaviourTest, ::testing::Values("fake", "qt"),
                         [](const auto& info) { return std::string(info.param); });
} // namespace
// A last column of a set width shows its longest text whole, in our font too,
// and keeps the set width while its texts fit; a column before it is not widened.
TEST(FlexGridWidthTest, ALastColumnOfASetWidthWidensToItsLongestText)
{
    // 600 twips become 600 / kTwipsPerPixel pixels. "ab" fits, so column 1 keeps that width. Its
    // longer text then widens it to at least the text's advance in the grid's own font. Column 0
    // is not the last column, so it stays at 600 twips despite its long label.
    QtTestApp();
    CFlexGrid grid("vsgMPINW");
    grid.SetColCount(2);
    grid.SetRowCount(3);
    grid.SetColumnWidth(0, 600);
    grid.SetColumnWidth(1, 600);
    grid.SetCellText(1, 1, "ab");
    EXPECT_EQ(grid.columnWidth(1), 600 / kTwipsPerPixel);
    grid.SetCellText(2, 0, "a label much wider than forty pixels");
    grid.SetCellText(2, 1, "ISO over TCP/IP and more");
    EXPECT_EQ(grid.columnWidth(0), 600 / kTwipsPerPixel);
    EXPECT_GE(grid.columnWidth(1),
              grid.fontMetrics().horizontalAdvance("ISO over TCP/IP and more"));
}

} // namespace editor::test
