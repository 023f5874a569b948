// The thirteen grids as real widgets with the real texts: their layouts in
// English and German, the switching, and the warnings list driven by mouse.

#include "editor/grids/FormCodes.h"
#include "editor/grids/WarningsList.h"
#include "editor/grids/tests/GridPanel.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/model/ProgramState.h"
#include "editor/model/tests/FakeWindows.h"

#include <QHeaderView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor::test
{
namespace
{
// Fixture: one fresh panel with all grids and both labels in a vertical layout, and Main()'s grid
// switcher pointed at this fixture's switcher over the panel, so switching in the code under test
// shows and hides these widgets.
class MainGridsTest : public ::testing::Test
{
protected:
    MainGridsTest()
    {
        auto* pLayout = new QVBoxLayout(m_Panel.get());
        for (std::size_t i = 0; i < kGridCount; ++i)
            pLayout->addWidget(&m_Panel->Grid(static_cast<EGrid>(i)));
        pLayout->addWidget(m_Panel->lblWarnings);
        pLayout->addWidget(m_Panel->lblTags);
        Main().pGridSwitcher = &m_Switcher;
    }
    // Puts back the fake windows' switcher, so that no later test reaches this fixture's panel
    // after it is destroyed.
    ~MainGridsTest() override { Main().pGridSwitcher = &m_Windows.switcher; }

    // The language is set before GUI_Init, because the grid texts differ by Main().gnLanguage (9
    // gives the English cases, 7 the German ones); the header texts are filled afterwards.
    void LayOut(int nLanguage)
    {
        Main().gnLanguage = nLanguage;
        GUI_Init(m_Panel->Grids(), *m_Panel);
        SetGridHeaderTexts(m_Panel->Grids());
    }
    // A fixed size keeps the cell positions of the clicks stable; the panel is made active and
    // must be exposed before any mouse event is sent.
    void Show()
    {
        m_Panel->resize(700, 500);
        m_Panel->show();
        QApplication::setActiveWindow(m_Panel.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Panel.get()));
        Settle();
    }
    // The centre in viewport coordinates, the point that a click on viewport() expects.
    QPoint CellCenter(const CFlexGrid& grid, int nRow, int nCol) const
    {
        return grid.visualRect(grid.model()->index(nRow, nCol)).center();
    }
    // The widgets shown, by name.
    std::string Shown() const
    {
        std::string szShown;
        // isHidden is tested rather than isVisible, so the answer does not depend on whether the
        // window itself is shown yet.
        for (std::size_t i = 0; i < kGridCount; ++i)
            if (!m_Panel->Grid(static_cast<EGrid>(i)).isHidden())
                szShown += std::string(GridName(static_cast<EGrid>(i))) + " ";
        if (!m_Panel->lblWarnings->isHidden())
            szShown += "lblWarnings ";
        if (!m_Panel->lblTags->isHidden())
            szShown += "lblTags ";
        return szShown;
    }

    // MakePanel runs as m_Panel's initializer, so QtTestApp() is called before the fixture builds
    // any widget.
    static std::unique_ptr<CGridPanel> MakePanel()
    {
        QtTestApp();
        return std::make_unique<CGridPanel>();
    }

    // Order matters: m_Switcher binds to the panel's grids, so it must be declared, and thus
    // built, after m_Panel.
    CFakeWindows m_Windows;
    std::unique_ptr<CGridPanel> m_Panel = MakePanel();
    CGridSwitcher m_Switcher{m_Panel->Grids(), *m_Panel};
};

TEST_F(MainGridsTest, LaidOutInEnglishAndGerman)
{
    struct SCase
    {
        int nLanguage;
        std::string szProperty;
        std::string szTagFile;
        std::string szTagHeader;
        std::string szWarningType;
    };
    // The tag header "Tag" is the same in both languages; the other texts differ.
    const SCase cases[] = {{9, "Property", "Filename for Tags", "Tag", "Type"},
                           {7, "Eigenschaft", "Dateiname f\xC3\xBCr Tags", "Tag", "Typ"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.nLanguage);
        LayOut(c.nLanguage);
        // Only the first kPropertyGridCount ids are property grids; each has two columns and its
        // layout's row count.
        for (std::size_t i = 0; i < kPropertyGridCount; ++i)
        {
            const auto id = static_cast<EGrid>(i);
            const CFlexGrid& grid = m_Panel->Grid(id);
            const SPropertyGridLayout& layout = *PropertyGridLayout(id);
            EXPECT_EQ(grid.RowCount(), layout.nRows) << grid.Name();
            EXPECT_EQ(grid.ColCount(), 2);
            EXPECT_EQ(grid.CellText(0, 0), c.szProperty);
            // The expected widths are twip values converted by kTwipsPerPixel.
            EXPECT_EQ(grid.columnWidth(0), 3600 / kTwipsPerPixel);
            EXPECT_EQ(grid.columnWidth(1), 1200 / kTwipsPerPixel);
            // Fixed rows cannot be selected; the first value row can.
            const auto flags = [&](int nRow)
            { return grid.model()->flags(grid.model()->index(nRow, 1)); };
            EXPECT_FALSE(flags(layout.nFixedRows - 1) & Qt::ItemIsSelectable);
            EXPECT_TRUE(flags(layout.nFixedRows) & Qt::ItemIsEditable);
            EXPECT_EQ(grid.Row(), 0);
        }
        EXPECT_EQ(m_Panel->Grid(EGrid::vsgTCPRWDVC).CellText(1, 0), c.szTagFile);
        const CFlexGrid& tags = m_Panel->Grid(EGrid::vsgTags);
        // The tags and warnings lists start with their header row only.
        EXPECT_EQ(tags.RowCount(), 1);
        EXPECT_EQ(tags.ColCount(), 10);
        EXPECT_EQ(tags.CellText(0, 0), "");
        EXPECT_EQ(tags.CellText(0, 1), c.szTagHeader);
        const CFlexGrid& warnings = m_Panel->Grid(EGrid::vsgWarnings);
        EXPECT_EQ(warnings.RowCount(), 1);
        EXPECT_EQ(warnings.CellText(0, 0), c.szWarningType);
        EXPECT_EQ(warnings.columnWidth(1), 2000 / kTwipsPerPixel);
    }
    // Hysteresis and bounds right, the name left, whatever the text.
    CFlexGrid& tags = m_Panel->Grid(EGrid::vsgTags);
    // Ten tab-separated fields fill the ten columns of one new row, row 1.
    tags.AddRow("k\t12\tDB1.DBW0\tRW\t1\t1\t0\t9\t5\t7");
    const auto align = [&](int nCol)
    { return tags.model()->index(1, nCol).data(Qt::TextAlignmentRole).value<Qt::Alignment>(); };
    EXPECT_TRUE(align(1) & Qt::AlignLeft);
    EXPECT_TRUE(align(4) & Qt::AlignRight);
    EXPECT_TRUE(align(8) & Qt::AlignRight);
    EXPECT_TRUE(align(9) & Qt::AlignLeft);
    // Laying out and adding a row raise no message.
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

TEST_F(MainGridsTest, FontSizeReachesEveryGrid)
{
    // Set before LayOut: the panel's SetFont copies nFontSize to every grid, and the test expects
    // that to happen during the layout.
    m_Panel->nFontSize = 12;
    LayOut(9);
    for (std::size_t i = 0; i < kGridCount; ++i)
        EXPECT_EQ(m_Panel->Grid(static_cast<EGrid>(i)).FontSize(), 12);
}

TEST_F(MainGridsTest, WarningsListShownSortedAndRead)
{
    LayOut(9);
    CFlexGrid& list = m_Panel->Grid(EGrid::vsgWarnings);
    // Binds the list's mouse handlers to lblWarnings, so a click puts the clicked cell's text in
    // the label.
    list.SetEvents(WarningsListEvents(list, *m_Panel->lblWarnings));
    cWarnings warnings;
    // File names differing only in case show how the sort orders upper and lower case.
    warnings.AddWarning(wtTag, "oven.csv", "b: bad address");
    warnings.AddWarning(wtTag, "Oven.csv", "B: bad address");
    warnings.AddWarning(wtDevice, "Cell.ini", "a: no slot");
    warnings.AddWarning(wtProject, "Tagserver.ini", "A: no separator");
    warnings.AddWarning(wtNetwork, "cell.ini", "c: no address");
    // Another grid is made visible first, so the shown-widgets check proves that showing the
    // warnings switches away from it.
    m_Switcher.SetVisible(&m_Panel->Grid(EGrid::vsgTCPISODVC));
    // A stale caption, which showing the warnings must clear.
    m_Panel->lblWarnings->SetCaption("old");

    warnings.Show(list, *m_Panel->lblWarnings);
    Show();

    EXPECT_EQ(Shown(), "vsgWarnings lblWarnings ");
    EXPECT_EQ(m_Panel->lblWarnings->text(), "");
    // Unsorted, row 2 is the second warning added; clicking its file column shows "Oven.csv".
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CellCenter(list, 2, 1));
    EXPECT_EQ(m_Panel->lblWarnings->text(), "Oven.csv");
    // CellPlace gives the header widget and the rectangle of header cell (0, 1); double-clicking
    // it sorts by file.
    const auto [pHeader, header] = list.CellPlace(0, 1);
    QTest::mouseDClick(pHeader, Qt::LeftButton, {}, header.center());
    Settle();

    std::vector<std::string> files;
    for (int nRow = 1; nRow < list.RowCount(); ++nRow)
        files.push_back(list.CellText(nRow, 1));
    // Byte order puts upper case first: 'C' 67, 'O' 79, 'T' 84, then 'c' 99, 'o' 111.
    EXPECT_EQ(files, (std::vector<std::string>{"Cell.ini", "Oven.csv", "Tagserver.ini", "cell.ini",
                                               "oven.csv"}));
    // After sorting, the first data row is current and at the top, and the label follows it.
    EXPECT_EQ(list.Row(), 1);
    EXPECT_EQ(list.TopRow(), 1);
    EXPECT_EQ(m_Panel->lblWarnings->text(), "Cell.ini");
    // A read-only list: typing opens no editor.
    QTest::keyClick(&list, Qt::Key_X);
    EXPECT_EQ(list.Editor(), nullptr);
    // Sorted, row 5 is "oven.csv"; its column 2 holds the message.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CellCenter(list, 5, 2));
    EXPECT_EQ(m_Panel->lblWarnings->text(), "b: bad address");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}
} // namespace
} // namespace editor::test
