// The tag list in real widgets on a copy of the demo project, driven by QTest:
// the oven's tags typed, renamed, deleted, sorted and saved.

#include "editor/grids/tests/TagListWindow.h"

#include <QHeaderView>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <vector>

namespace editor::test
{
namespace
{
using Strings = std::vector<std::string>;

Strings OvenTags()
{
    Strings names;
    for (const auto& pTag : ActDevice().Tags())
        names.push_back(pTag->szTag());
    return names;
}

TEST(TagListWidgetTest, TheOvensTagsEditedAsAUserDoes)
{
    CTagListWindow window;
    CFlexGrid& tags = window.Tags();
    ASSERT_EQ(tags.RowCount(), 6);

    // A new tag typed into the empty row, one Enter after each cell; Enter
    // outside the editor moves on as well.
    window.Click(5, 1);
    window.Type("Level");
    window.Key(Qt::Key_Return);
    EXPECT_EQ(tags.Col(), 2);
    window.Type("mw30");
    window.Key(Qt::Key_Return);
    window.Type("rw");
    window.Key(Qt::Key_Return);
    EXPECT_EQ(tags.Col(), 8);
    window.Key(Qt::Key_Return);
    EXPECT_EQ(tags.Col(), 9);
    EXPECT_EQ(tags.CellText(5, 0), "Level");
    EXPECT_EQ(tags.CellText(5, 2), "MW30");
    EXPECT_EQ(tags.CellText(5, 3), "RW");

    // One renamed.
    window.Click(1, 1);
    window.Type("OvenTemperature");
    window.Key(Qt::Key_Return);
    EXPECT_EQ(tags.CellText(1, 0), "OvenTemperature");

    // Columns 4 to 8 (shown for a KVZ device) take no letter but E and e;
    // Delete in an editor edits.
    ASSERT_TRUE(ActDevice().nDeviceType(4));
    ActDevice().Tags().Show(tags, 4);
    window.Click(2, 4);
    window.Type("1xEq5");
    auto* pEdit = qobject_cast<QLineEdit*>(tags.Editor());
    ASSERT_NE(pEdit, nullptr);
    EXPECT_EQ(pEdit->text().toStdString(), "1E5");
    window.Key(Qt::Key_Home);
    window.Key(Qt::Key_Delete);
    EXPECT_EQ(pEdit->text().toStdString(), "E5");
    window.Key(Qt::Key_Escape);
    EXPECT_EQ(OvenTags().size(), 5U);
    ASSERT_TRUE(ActDevice().nDeviceType(2));
    ActDevice().Tags().Show(tags, 2);

    // Two selected with Shift and deleted with Delete, the question answered.
    Main().gbQueryOnDelete = true;
    window.Answerer().PressButton(QMessageBox::Yes);
    window.Click(3, 2);
    window.Click(4, 2, Qt::LeftButton, Qt::ShiftModifier);
    window.Key(Qt::Key_Delete);
    EXPECT_EQ(window.Answerer().Seen(),
              Strings{"|Do you really want to delete the selected tags ?"});
    EXPECT_EQ(OvenTags(), (Strings{"OvenTemperature", "Setpoint", "Level"}));
    EXPECT_EQ(tags.RowCount(), 5);

    // A right click on a tag row opens the popup on that row.
    window.Answerer().Cancel();
    window.Click(2, 3, Qt::RightButton);
    EXPECT_EQ(window.popupRows, std::vector<int>{2});
    EXPECT_EQ(tags.Row(), 2);
    EXPECT_EQ(tags.Col(), 3);
    EXPECT_EQ(window.Answerer().Seen().back(), "QMenu");

    // A header double-click sorts.
    const auto [pHeader, header] = tags.CellPlace(0, 1);
    QTest::mouseDClick(pHeader, Qt::LeftButton, {}, header.center());
    Settle();
    EXPECT_EQ(tags.CellText(1, 1), "Level");
    EXPECT_EQ(tags.CellText(2, 1), "OvenTemperature");
    EXPECT_EQ(tags.CellText(4, 0), "");

    Main().gOPC->bDataDirty(true);
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    EXPECT_EQ(platform::test::ReadFile(window.Folder() / "Oven.csv"),
              "OvenTemperature;DB20,REAL0;RO\r\nSetpoint;DB20,REAL4;RW\r\nLevel;MW30;RW\r\n");
}
} // namespace
} // namespace editor::test
