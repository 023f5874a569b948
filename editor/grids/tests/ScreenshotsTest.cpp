// Pictures of the editor's grids as a user sees them, for people to look at:
// each test writes editor-<window>.png into RUVI_SCREENSHOTS (unset: a
// temporary folder). scripts/screenshots runs them.

#include "editor/grids/FlexGrid.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/model/Texts.h"
#include "editor/model/tests/FakeWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace editor::test
{
namespace
{
class ScreenshotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtTestApp();
        m_Window = std::make_unique<QWidget>();
        m_pGrid = new CFlexGrid(m_szName, m_Window.get());
        (new QVBoxLayout(m_Window.get()))->addWidget(m_pGrid);
    }

    void Show(int nWidth, int nHeight)
    {
        m_Window->resize(nWidth, nHeight);
        m_Window->show();
        QApplication::setActiveWindow(m_Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
        m_pGrid->setFocus();
        Settle();
    }

    // The window with the open popup, if any, painted where it stands.
    void Save(const std::string& szFile, QWidget* pPopup = nullptr)
    {
        Settle();
        QImage image = m_Window->grab().toImage();
        if (pPopup != nullptr && pPopup->isVisible())
        {
            const QPoint at = pPopup->mapToGlobal(QPoint()) - m_Window->mapToGlobal(QPoint());
            const QPixmap popup = pPopup->grab();
            QImage whole(std::max(image.width(), at.x() + popup.width()),
                         std::max(image.height(), at.y() + popup.height()), QImage::Format_RGB32);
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
    const int labels[] = {100, 103, 290, 291, 294};
    const char* values[] = {"OPC.ini", "1024", "0", "/", "0"};
    for (int row = 1; row <= 5; ++row)
    {
        grid.SetCellText(row, 0, GetText(labels[row - 1]));
        grid.SetCellText(row, 1, values[row - 1]);
    }
    grid.SetEvents({.BeforeEdit = [&](int nRow, int, bool&)
                    { grid.SetComboList(nRow == 3 || nRow == 5 ? "0|1" : ""); }});
    Show(420, 200);
    grid.SelectCell(3, 1);
    grid.EditCell();
    auto* pCombo = qobject_cast<QComboBox*>(m_pGrid->Editor());
    ASSERT_NE(pCombo, nullptr);
    pCombo->showPopup();
    Settle();
    Save("editor-grid-property.png", pCombo->view()->window());
    EXPECT_TRUE(pCombo->view()->isVisible());
}

TEST_F(ScreenshotsTest, TagGridWithRowsSelected)
{
    IGrid& grid = *m_pGrid;
    grid.SetColCount(10);
    grid.SetFixedCols(1);
    const int headers[] = {4, 5, 6, 116, 117, 118, 119, 136, 15};
    for (int col = 1; col <= 9; ++col)
        grid.SetCellText(0, col, GetText(headers[col - 1]));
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
        const std::string szRow = std::string(szTag).substr(0, std::string(szTag).find('\t'));
        grid.AddRow(szRow + "\t" + szTag);
    }
    grid.AddRow("");
    Show(760, 240);
    // The user selects rows 2 to 4 with a click and a shift-click.
    auto at = [&](int nRow, int nCol)
    { return m_pGrid->visualRect(m_pGrid->model()->index(nRow, nCol)).center(); };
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
} // namespace
} // namespace editor::test
