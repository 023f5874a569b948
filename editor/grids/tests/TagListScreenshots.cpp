// Pictures of the tag list for people to look at: the demo oven's tags with
// several rows selected, and the tag popup open on a row.

#include "editor/grids/tests/TagListWindow.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace editor::test
{
namespace
{
TEST(TagListScreenshots, OvenTagsWithRowsSelected)
{
    CTagListWindow window;
    window.Click(1, 1);
    window.Click(3, 1, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(SaveScreenshot(window.Window().grab().toImage(), "editor-tags-selected.png"));
}

TEST(TagListScreenshots, TagPopupMenu)
{
    CTagListWindow window;
    // The picture is taken while the menu is open, then the menu is closed.
    window.Answerer().Queue(
        [&](QWidget* pMenu)
        {
            QImage image = window.Window().grab().toImage();
            const QPoint at = pMenu->mapToGlobal(QPoint()) - window.Window().mapToGlobal(QPoint());
            QPainter painter(&image);
            painter.drawPixmap(at, pMenu->grab());
            painter.end();
            EXPECT_TRUE(SaveScreenshot(image, "editor-tags-popup.png"));
            pMenu->close();
        });
    window.Click(2, 2, Qt::RightButton);
    EXPECT_EQ(window.popupRows, std::vector<int>{2});
}
} // namespace
} // namespace editor::test
