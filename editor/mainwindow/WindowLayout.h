#pragma once
// Where SizeControls puts the main window's controls, in twips of the client
// area: a pure function of the window's sizes, the splitter positions and the
// bounds the controls had before.

namespace editor
{
struct SBounds
{
    double dLeft = 0;
    double dTop = 0;
    double dWidth = 0;
    double dHeight = 0;
    bool operator==(const SBounds&) const = default;
};

struct SWindowLayout
{
    SBounds imgSplitterHorz;
    SBounds imgSplitterVert;
    SBounds tvwMain;
    // The project grid and the five network grids.
    SBounds propertyGrids;
    SBounds vsgWarnings;
    SBounds lblWarnings;
    // The five device grids.
    SBounds deviceGrids;
    SBounds vsgTags;
    SBounds lblTags;
    bool operator==(const SWindowLayout&) const = default;
};

struct SLayoutInput
{
    // The outer size (client area plus the frame) and the client's width.
    double dOuterWidth = 0;
    double dOuterHeight = 0;
    double dInnerWidth = 0;
    // The tree splitter's left edge, the tag splitter's top edge, their thickness.
    double dSplitX = 2000;
    double dSplitY = 2000;
    double dThickness = 60;
    double dWarningsLabelHeight = 495;
    double dTagsLabelHeight = 495;
    // The bounds as they stand (the tree's left and top are kept).
    SWindowLayout previous;
};

// Steps 1 to 8 of SizeControls; a control whose width or height would be
// negative keeps its previous bounds.
SWindowLayout LayOutMainWindow(const SLayoutInput& input);

// Steps 3 and 4 of Form_Resize: the separator Frame1 under the toolbar row
// across the outer width (its height kept), the logo picLogo1 at the right
// end of the toolbar row (its size kept).
struct SHeaderLayout
{
    SBounds Frame1;
    SBounds picLogo1;
    bool operator==(const SHeaderLayout&) const = default;
};
SHeaderLayout LayOutHeader(double dOuterWidth, double dToolbarTop, const SHeaderLayout& previous);

// What the main window's outer size adds to its client area, in twips, so
// that its rectangle is the same under any window manager and menu bar.
constexpr int kFrameWidth = 120;
constexpr int kFrameHeight = 690;

// The smallest outer size of the main window.
constexpr double kMinOuterWidth = 9000;
constexpr double kMinOuterHeight = 6000;
} // namespace editor
