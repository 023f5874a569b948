// Pictures of the editor's grids as a user sees them, for people to look at:
// each test writes editor-<window>.png into RUVI_SCREENSHOTS (unset: a
// temporary folder). scripts/screenshots runs them.

#include "editor/grids/FlexGrid.h"
#include "editor/grids/WarningsList.h"
#include "editor/grids/tests/GridPanel.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Texts.h"
#include "editor/model/tests/FakeWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace editor::test
{
namespace
{
// Each test fills the m_szName grid by hand, then calls Show to display it and Save to write the
// picture. m_Windows is a member so fake windows exist while the test runs.
class ScreenshotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application must exist before the first widget is constructed.
        QtTestApp();
        m_Window = std::make_unique<QWidget>();
        // m_szName is already set here, because member initializers run before SetUp.
        m_pGrid = new CFlexGrid(m_szName, m_Window.get());
        (new QVBoxLayout(m_Window.get()))->addWidget(m_pGrid);
    }

    void Show(int nWidth, int nHeight)
    {
        m_Window->resize(nWidth, nHeight);
        m_Window->show();
        QApplication::setActiveWindow(m_Window.get());
        // The grid gets the focus only after the window is exposed, so keys and editors act on a
        // shown widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
        m_pGrid->setFocus();
        Settle();
    }

    // The window with the open popup, if any, painted where it stands.
    void Save(const std::string& szFile, QWidget* pPopup = nullptr)
    {
        Settle();
        QImage image = m_Window->grab().toImage();
        // A combo popup is its own top-level window, so m_Window->grab() leaves it out.
        if (pPopup != nullptr && pPopup->isVisible())
        {
            // The popup's offset from the window's corner decides where it is painted. The canvas
            // grows to fit a popup that hangs past the window. For example, a 420×200 window with
            // an 80-pixel-high popup at y 150 gives a canvas 230 pixels high.
            const QPoint at = pPopup->mapToGlobal(QPoint()) - m_Window->mapToGlobal(QPoint());
            const QPixmap popup = pPopup->grab();
            QImage whole(std::max(image.width(), at.x() + popup.width()),
                         std::max(image.height(), at.y() + popup.height()), QImage::Format_RGB32);
            // Dark gray fills any part of the canvas that neither grab covers.
            whole.fill(Qt::darkGray);
            QPainter painter(&whole);
            painter.drawImage(0, 0, image);
            painter.drawPixmap(at, popup);
            painter.end();
            image = whole;
        }
        EXPECT_TRUE(SaveScreenshot(image, szFile)) << szFile;
    }

    CFakeWindows m_Windows;
    std::string m_szName = "vsgOPC";
    std::unique_ptr<QWidget> m_Window;
    CFlexGrid* m_pGrid = nullptr;
};

TEST_F(ScreenshotsTest, PropertyGridWithAnOpenList)
{
    IGrid& grid = *m_pGrid;
    grid.SetColCount(2);
    grid.SetRowCount(6);
    grid.SetFixedRows(2);
    grid.SetFixedCols(1);
    grid.SetColumnWidth(0, 3600);
    grid.SetColumnWidth(1, 1200);
    grid.SetColumnAlignLeft(0);
    grid.SetColumnAlignLeft(1);
    grid.SetCellText(0, 0, GetText(2));
    grid.SetCellText(0, 1, GetText(3));
    // Each of the five rows gets a label text by id and a fixed sample value.
    const int labels[] = {100, 103, 290, 291, 294};
    const char* values[] = {"OPC.ini", "1024", "0", "/", "0"};
    for (int row = 1; row <= 5; ++row)
    {
        grid.SetCellText(row, 0, GetText(labels[row - 1]));
        grid.SetCellText(row, 1, values[row - 1]);
    }
    // Rows 3 and 5 get the list 0|1 before editing, and every other row gets an empty list.
    grid.SetEvents({.BeforeEdit = [&](int nRow, int, bool&)
                    { grid.SetComboList(nRow == 3 || nRow == 5 ? "0|1" : ""); }});
    Show(420, 200);
    grid.SelectCell(3, 1);
    // Row 3 has a list, so its editor must be a combo box.
    grid.EditCell();
    auto* pCombo = qobject_cast<QComboBox*>(m_pGrid->Editor());
    ASSERT_NE(pCombo, nullptr);
    pCombo->showPopup();
    Settle();
    // The popup's window is passed in, not the view itself, so the whole popup frame is painted.
    Save("editor-grid-property.png", pCombo->view()->window());
    EXPECT_TRUE(pCombo->view()->isVisible());
}

TEST_F(ScreenshotsTest, TagGridWithRowsSelected)
{
    IGrid& grid = *m_pGrid;
    // There are ten columns. Headers fill columns 1 to 9, and column 0 is the fixed one.
    grid.SetColCount(10);
    grid.SetFixedCols(1);
    const int headers[] = {4, 5, 6, 116, 117, 118, 119, 136, 15};
    for (int col = 1; col <= 9; ++col)
        grid.SetCellText(0, col, GetText(headers[col - 1]));
    // Widths are set for columns 0 to 8 only, with 0 for column 0. Column 9 keeps its default
    // width.
    const int widths[] = {0, 1500, 1500, 1300, 900, 900, 900, 900, 1100};
    for (int col = 0; col < 9; ++col)
        grid.SetColumnWidth(col, widths[col]);
    const char* tags[] = {"Temperature\tDB10.DBD0\tRO\t\t\t0\t400\t\tOven zone 1",
                          "Setpoint\tDB10.DBD4\tRW\t1\t1\t0\t400\t190\tOven zone 1",
                          "Running\tM0.0\tRO\t\t\t\t\t1\tConveyor",
                          "Count\tMW10\tRO\t\t\t0\t32767\t\tPieces today",
                          "Fault\tI1.7\tRO\t\t\t\t\t0\tDoor open",
                          "Speed\tDB3.DBW2\tRW\t\t\t0\t100\t50\tBelt %"};
    for (const char* szTag : tags)
    {
        // The name before the first tab is put in front of the line. For example, "Running\tM0.0…"
        // becomes "Running\tRunning\tM0.0…".
        const std::string szRow = std::string(szTag).substr(0, std::string(szTag).find('\t'));
        grid.AddRow(szRow + "\t" + szTag);
    }
    // An empty row follows the six tags.
    grid.AddRow("");
    Show(760, 240);
    // The user selects rows 2 to 4 with a click and a shift-click.
    auto at = [&](int nRow, int nCol)
    { return m_pGrid->visualRect(m_pGrid->model()->index(nRow, nCol)).center(); };
    // The plain click sets the anchor at row 2, column 1. The shift-click then extends the
    // selection to row 4, column 9.
    QTest::mouseClick(m_pGrid->viewport(), Qt::LeftButton, {}, at(2, 1));
    QTest::mouseClick(m_pGrid->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(4, 9));
    // The shift-click moved the current cell; the selection's other corner
    // is where it began.
    EXPECT_EQ(grid.Row(), 4);
    EXPECT_EQ(grid.Col(), 9);
    EXPECT_EQ(grid.RowSel(), 2);
    EXPECT_EQ(grid.ColSel(), 1);
    Save("editor-grid-tags.png");
}

// The main window's grids as GUI_Init lays them out, each under its name.
class GridLayoutScreenshotsTest : public ::testing::Test
{
protected:
    void LayOut(int nLanguage)
    {
        // GUI_Init reads the language from the program state, so it is set first.
        Main().gnLanguage = nLanguage;
        GUI_Init(m_Panel.Grids(), m_Panel);
        SetGridHeaderTexts(m_Panel.Grids());
    }
    // The grids in boxes of four per line, each as high as its rows.
    void Arrange(std::size_t nGrids)
    {
        // The layout belongs to m_Panel. Adding a grid's box reparents the grid into that box.
        auto* pLayout = new QGridLayout(&m_Panel);
        for (std::size_t i = 0; i < nGrids; ++i)
        {
            const auto id = static_cast<EGrid>(i);
            auto* pBox = new QGroupBox(QString::fromUtf8(GridName(id)), &m_Panel);
            CFlexGrid& grid = m_Panel.Grid(id);
            // Tags and warnings get full-width rows and fixed widths of 1000 and 480. Every other
            // grid is 330 wide and as tall as its rows, plus 6 for property grids or 24 otherwise.
            const int nWide = id == EGrid::vsgTags ? 4 : id == EGrid::vsgWarnings ? 2 : 1;
            grid.setFixedSize(id == EGrid::vsgTags       ? 1000
                              : id == EGrid::vsgWarnings ? 480
                                                         : 330,
                              grid.verticalHeader()->defaultSectionSize() * grid.RowCount() +
                                  (IsPropertyGrid(id) ? 6 : 24));
            (new QVBoxLayout(pBox))->addWidget(&grid);
            const int nAt = static_cast<int>(i);
            if (id == EGrid::vsgTags)
                pLayout->addWidget(pBox, 3, 0, 1, nWide);
            else if (id == EGrid::vsgWarnings)
                pLayout->addWidget(pBox, 4, 0, 1, nWide);
            else
                pLayout->addWidget(pBox, nAt / 4, nAt % 4, Qt::AlignTop);
        }
        // Grids left out of the layout, and both labels, are hidden, so they are not painted loose
        // on the panel.
        for (std::size_t i = nGrids; i < kGridCount; ++i)
            m_Panel.Grid(static_cast<EGrid>(i)).hide();
        m_Panel.lblTags->hide();
        m_Panel.lblWarnings->hide();
    }
    void Save(QWidget& window, const std::string& szFile)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
        ASSERT_TRUE(SaveScreenshot(window.grab().toImage(), szFile)) << szFile;
    }

    // Declared before m_Panel so the application exists before the panel's widgets are made.
    QApplication& m_App = QtTestApp();
    CFakeWindows m_Windows;
    CGridPanel m_Panel;
};

TEST_F(GridLayoutScreenshotsTest, EmptyGridsInEnglish)
{
    LayOut(9);
    Arrange(kGridCount);
    Save(m_Panel, "editor-grids-empty.png");
}

TEST_F(GridLayoutScreenshotsTest, PropertyGridsInGerman)
{
    LayOut(7);
    Arrange(kPropertyGridCount);
    Save(m_Panel, "editor-grids-property-de.png");
}

TEST_F(GridLayoutScreenshotsTest, FilledWarningsList)
{
    LayOut(9);
    CGridSwitcher switcher(m_Panel.Grids(), m_Panel);
    // A local switcher is registered for this test. The last line puts back m_Windows.switcher
    // before the local one is destroyed.
    Main().pGridSwitcher = &switcher;
    auto* pLayout = new QVBoxLayout(&m_Panel);
    CFlexGrid& list = m_Panel.Grid(EGrid::vsgWarnings);
    pLayout->addWidget(&list);
    pLayout->addWidget(m_Panel.lblWarnings);
    // Events are set before Show, so the click on row 3 updates lblWarnings.
    list.SetEvents(WarningsListEvents(list, *m_Panel.lblWarnings));
    cWarnings warnings;
    warnings.AddWarning(wtProject, "Tagserver.ini", "Unknown key 'LogSize' in section [General]");
    warnings.AddWarning(wtNetwork, "Cell.ini", "Invalid IP address '127.0.0.300'");
    warnings.AddWarning(wtDevice, "Cell.ini", "Slot number 42 out of range in [Oven]");
    // These two tag warnings name files whose names differ only in case.
    warnings.AddWarning(wtTag, "oven.csv", "Line 7: invalid address 'DB1.DBX9'");
    warnings.AddWarning(wtTag, "Oven.csv", "Line 3: tag name is not unique");
    warnings.Show(list, *m_Panel.lblWarnings);
    m_Panel.resize(640, 220);
    m_Panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Panel));
    // Sorted by file, the clicked row's file under the list.
    const auto [pHeader, header] = list.CellPlace(0, 0);
    QTest::mouseDClick(pHeader, Qt::LeftButton, {}, header.center());
    // Row 3 is clicked after sorting, so the label shows the file of the row now at that position.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(list.model()->index(3, 1)).center());
    Settle();
    Save(m_Panel, "editor-warnings.png");
    Main().pGridSwitcher = &m_Windows.switcher;
}
} // namespace
} // namespace editor::test
