#pragma once
// The structure of the main window's thirteen grids, from one table per grid:
// counts, fixed rows and columns, widths, alignment and the row labels of the
// property grids, each row with the model property its value column shows
// (the editing handlers key their row rules on it). GUI_Init lays the grids
// out from it; no Qt here.

#include "editor/model/Interfaces.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace editor
{
// The grids in the order the layout, the switching and the fonts walk them
// (the switching takes the tag list after the warnings list).
enum class EGrid
{
    vsgOPC,
    vsgMPINW,
    vsgH1NW,
    vsgTCPISONW,
    vsgTCPRWNW,
    vsgTCPKVZNW,
    vsgMPIDVC,
    vsgH1DVC,
    vsgTCPISODVC,
    vsgTCPRWDVC,
    vsgTCPKVZDVC,
    vsgTags,
    vsgWarnings,
};
constexpr std::size_t kGridCount = 13;
constexpr std::size_t kPropertyGridCount = 11;

// The control name ("vsgTCPISODVC"), as error reports name the grid.
std::string_view GridName(EGrid grid);
bool IsPropertyGrid(EGrid grid);
bool IsDeviceGrid(EGrid grid);
// The grid that shows a network of that type (0 MPI to 4 TCP KVZ), or a
// device of that type.
EGrid NetworkGrid(int nNetworkType);
EGrid DeviceGrid(int nDeviceType);

// One row of a property grid: its label's text id and the model property
// its value column shows.
struct SGridRow
{
    int nRow;
    int nLabelId;
    std::string_view szProperty;
};

struct SPropertyGridLayout
{
    EGrid grid;
    int nRows;
    // The header row and the leading rows that are not edited in the grid.
    int nFixedRows;
    std::span<const SGridRow> rows;
};

// The layout of a property grid; nullptr for the tag and warnings lists.
const SPropertyGridLayout* PropertyGridLayout(EGrid grid);
// The row of a property grid; nullptr for a row it does not have.
const SGridRow* PropertyGridRow(EGrid grid, int nRow);

constexpr int kLabelColumnWidth = 3600;
constexpr int kValueColumnWidth = 1200;
constexpr int kTagColumns = 10;
constexpr int kWarningColumns = 3;

// The thirteen grids of the main window, by identity.
class CMainGrids
{
public:
    void Set(EGrid grid, IGrid& control) { m_Grids[static_cast<std::size_t>(grid)] = &control; }
    // Error 91 for a grid that was never set.
    IGrid& operator[](EGrid grid) const;
    // Which of the thirteen the control is; nullopt for any other.
    std::optional<EGrid> Find(const IGrid* pControl) const;

private:
    std::array<IGrid*, kGridCount> m_Grids{};
};

// What GUI_Init does beyond the grids; the main window implements it.
class IGuiInitHost
{
public:
    virtual ~IGuiInitHost() = default;
    // The tree: lines also between root nodes, buttons, pictures and text,
    // indentation in twips, labels edited only when the program starts it.
    virtual void SetTreeStyle(int nIndentTwips) = 0;
    // Items of the Edit menu by their 1-based index.
    virtual void SetEditItemEnabled(int nIndex, bool bEnabled) = 0;
    virtual void SetEditItemVisible(int nIndex, bool bVisible) = 0;
    // Buttons of the toolbar by their 1-based index.
    virtual void SetToolbarButtonEnabled(int nIndex, bool bEnabled) = 0;
    // The main window's SetFont: the font size on the grids and the tree.
    virtual void SetFont() = 0;
};

// Lays out every grid, then sets the tree's style, disables Edit items 1 to
// 5 and the delete button, hides Edit item 6 and applies the font. A failing
// step is reported as "frmOPC.GUI_Init" and the later steps do not run.
void GUI_Init(const CMainGrids& grids, IGuiInitHost& host);

// The header rows of every grid in the current language, for the main
// window's GetStaticTexts (column 0 of the tag list stays empty). Errors go
// to the caller.
void SetGridHeaderTexts(const CMainGrids& grids);
} // namespace editor
