/*
 * Computes the main window's control bounds without touching any widget. Each control starts from
 * its previous bounds and takes new ones only when their width and height are both non-negative.
 * The tree is placed first; the grid column's left edge and width come from the tree as placed,
 * and each label sits under its grid as placed, so a refused step passes its kept bounds on.
 */
#include "editor/mainwindow/WindowLayout.h"

#include <cmath>

namespace editor
{
namespace
{
// Nearest whole number, halves to the even neighbour.
double Whole(double dValue)
{
    return std::nearbyint(dValue);
}

void Place(SBounds& control, const SBounds& bounds)
{
    if (bounds.dWidth >= 0 && bounds.dHeight >= 0)
        control = bounds;
}
} // namespace

SWindowLayout LayOutMainWindow(const SLayoutInput& in)
{
    SWindowLayout out = in.previous;
    const double T = in.dThickness;
    const SBounds tree = in.previous.tvwMain;
    Place(out.imgSplitterHorz, {in.dSplitX, tree.dTop, T, tree.dHeight});
    Place(out.imgSplitterVert, {0, in.dSplitY, in.dInnerWidth, T});
    // With the tree at left 100, top 500, dSplitX 2000 and outer height 6000, it becomes {100,
    // 500, 1900, 4780}; at outer width 9000 and T 60, GL is 2060 and GW is 6790.
    Place(out.tvwMain,
          {tree.dLeft, tree.dTop, in.dSplitX - tree.dLeft, in.dOuterHeight - tree.dTop - 720});
    const SBounds& newTree = out.tvwMain;
    const double GL = Whole(newTree.dLeft + newTree.dWidth + T);
    const double GW = Whole(in.dOuterWidth - GL - 150);
    const double GT = Whole(newTree.dTop);
    Place(out.propertyGrids, {GL, GT, GW, newTree.dHeight});
    Place(out.vsgWarnings, {GL, GT, GW, newTree.dHeight - in.dWarningsLabelHeight - 60});
    Place(out.lblWarnings,
          {GL, out.vsgWarnings.dTop + out.vsgWarnings.dHeight + 60, GW, in.dWarningsLabelHeight});
    Place(out.deviceGrids, {GL, GT, GW, in.dSplitY - GT});
    // The tag grid fills what the device grids leave under the splitter, less its label and a 60
    // gap.
    Place(out.vsgTags,
          {GL, in.dSplitY + T, GW,
           out.propertyGrids.dHeight - out.deviceGrids.dHeight - T - in.dTagsLabelHeight - 60});
    Place(out.lblTags, {GL, out.vsgTags.dTop + out.vsgTags.dHeight + 60, GW, in.dTagsLabelHeight});
    return out;
}

SHeaderLayout LayOutHeader(double dOuterWidth, double dToolbarTop, const SHeaderLayout& previous)
{
    SHeaderLayout out = previous;
    // Frame1 keeps its height and spans the outer width at top 330; the logo keeps its size and
    // sits 180 from the right edge.
    Place(out.Frame1, {0, 330, dOuterWidth, previous.Frame1.dHeight});
    const SBounds& logo = previous.picLogo1;
    Place(out.picLogo1, {dOuterWidth - logo.dWidth - 180, dToolbarTop, logo.dWidth, logo.dHeight});
    return out;
}
} // namespace editor
