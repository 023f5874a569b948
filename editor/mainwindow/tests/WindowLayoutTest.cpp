// The main window's layout as a table of sizes and splitter positions.

#include "editor/mainwindow/WindowLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace editor::test
{
namespace
{
// The inner width is the outer width less kFrameWidth. The previous tree is seeded at height 1000,
// which a first layout's tree handle takes (see TheTreeHandleTakesTheTreeAsItStood).
SLayoutInput Input(double dWidth, double dHeight, double dSplitX, double dSplitY)
{
    SLayoutInput input;
    input.dOuterWidth = dWidth;
    input.dOuterHeight = dHeight;
    input.dInnerWidth = dWidth - kFrameWidth;
    input.dSplitX = dSplitX;
    input.dSplitY = dSplitY;
    input.previous.tvwMain = {30, 510, 1000, 1000};
    return input;
}

TEST(WindowLayout, ListsAndLabelsEndOnOneLine)
{
    const std::pair<double, double> splits[] = {{2000, 2000}, {3000, 4500}, {2000.5, 2500}};
    for (const auto& [dX, dY] : splits)
    {
        const SWindowLayout layout = LayOutMainWindow(Input(12000, 10000, dX, dY));
        // The tree height is 10000 - 510 - 720 = 8770, so the lists and labels all end at 510 +
        // 8770 = 9280.
        const double dBottom = 510 + (10000 - 510 - 720);
        EXPECT_EQ(layout.tvwMain, (SBounds{30, 510, dX - 30, 10000 - 510 - 720}));
        EXPECT_EQ(layout.propertyGrids.dTop + layout.propertyGrids.dHeight, dBottom);
        EXPECT_EQ(layout.lblWarnings.dTop + layout.lblWarnings.dHeight, dBottom);
        EXPECT_EQ(layout.lblTags.dTop + layout.lblTags.dHeight, dBottom);
        EXPECT_EQ(layout.lblWarnings.dTop,
                  layout.vsgWarnings.dTop + layout.vsgWarnings.dHeight + 60);
        EXPECT_EQ(layout.lblTags.dTop, layout.vsgTags.dTop + layout.vsgTags.dHeight + 60);
        // The tag list starts under the 60-high handle at dY, and the device grids fill from 510
        // to dY: for dY 4500 their height is 3990.
        EXPECT_EQ(layout.vsgTags.dTop, dY + 60);
        EXPECT_EQ(layout.deviceGrids.dHeight, dY - 510);
        // Halves go to the even neighbour: 30 + 1970.5 + 60 is 2060.
        EXPECT_EQ(layout.propertyGrids.dLeft, std::nearbyint(dX + 60));
        // 150 is left at the right edge: with dX 3000 the left is 3060 and the width 12000 - 3060
        // - 150 = 8790.
        EXPECT_EQ(layout.propertyGrids.dWidth, 12000 - layout.propertyGrids.dLeft - 150);
        EXPECT_EQ(layout.imgSplitterVert, (SBounds{0, dY, 11880, 60}));
    }
    // The rounded half is pinned as a literal here, so a change in rounding cannot pass by
    // matching nearbyint on both sides.
    EXPECT_EQ(LayOutMainWindow(Input(12000, 10000, 2000.5, 2000)).propertyGrids.dLeft, 2060);
}

TEST(WindowLayout, TheTreeHandleTakesTheTreeAsItStood)
{
    const SWindowLayout layout = LayOutMainWindow(Input(12000, 10000, 2000, 2000));
    // On the first layout the handle is 1000 high, the seeded previous tree, not the new tree's
    // 8770.
    EXPECT_EQ(layout.imgSplitterHorz, (SBounds{2000, 510, 60, 1000}));
    SLayoutInput again = Input(12000, 10000, 2000, 2000);
    again.previous = layout;
    // With the first layout as the previous one, the handle takes that tree's height, 8770.
    EXPECT_EQ(LayOutMainWindow(again).imgSplitterHorz.dHeight, layout.tvwMain.dHeight);
}

TEST(WindowLayout, NegativeSizesKeepThePreviousBounds)
{
    // A stored splitter position beyond the window is used as stored.
    SLayoutInput input = Input(9000, 6000, 9500, 8000);
    // A split at 9500 in a 9000-wide window gives the property grids a width of 9000 - 9560 - 150,
    // below zero, so their previous bounds are kept.
    input.previous = LayOutMainWindow(Input(9000, 6000, 2000, 2000));
    const SWindowLayout layout = LayOutMainWindow(input);
    EXPECT_EQ(layout.tvwMain.dWidth, 9500 - 30);
    EXPECT_EQ(layout.propertyGrids, input.previous.propertyGrids) << "negative width";
    EXPECT_EQ(layout.vsgTags, input.previous.vsgTags);
    EXPECT_EQ(layout.imgSplitterVert.dTop, 8000);
}

// The separator spans the outer width under the toolbar row; the logo keeps
// its size 180 from the right edge; a negative width keeps the separator as it was.
TEST(WindowLayout, SeparatorAndLogoFollowTheWidth)
{
    const SHeaderLayout designed{{0, 330, 100, 120}, {0, 0, 1500, 330}};
    const SHeaderLayout wide = LayOutHeader(12000, 0, designed);
    EXPECT_EQ(wide.Frame1, (SBounds{0, 330, 12000, 120}));
    // The logo's left edge is 12000 - 180 - 1500 = 10320; at 9000 the same sum gives 7320.
    EXPECT_EQ(wide.picLogo1, (SBounds{10320, 0, 1500, 330}));
    EXPECT_EQ(LayOutHeader(9000, 0, wide).picLogo1.dLeft, 7320);
    // At -10 the logo still moves (-10 - 180 - 1500 = -1690), while the separator keeps its
    // earlier bounds.
    EXPECT_EQ(LayOutHeader(-10, 0, wide), (SHeaderLayout{wide.Frame1, {-1690, 0, 1500, 330}}));
}
} // namespace
} // namespace editor::test
