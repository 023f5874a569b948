/*
 * Holds one constant table per grid and the functions that read it. EGrid values index kGridNames
 * and kPropertyGrids directly, so both arrays must list the grids in the enum's order. GUI_Init
 * walks every grid through LayOutGrid, which picks the property-grid, tag-list or warnings-list
 * layout, and then sets up the rest of the window through the host. PropertyGridLayout and
 * PropertyGridRow map a grid row back to its label and model property, and SetGridHeaderTexts
 * fills the header rows separately so they follow the language.
 */
#include "editor/grids/GridLayout.h"

#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"

#include <string>

namespace editor
{
namespace
{
// Indexed by the EGrid value, so the names follow the enum order exactly.
constexpr std::array<std::string_view, kGridCount> kGridNames = {
    "vsgOPC",       "vsgMPINW",  "vsgH1NW",     "vsgTCPISONW",  "vsgTCPRWNW",
    "vsgTCPKVZNW",  "vsgMPIDVC", "vsgH1DVC",    "vsgTCPISODVC", "vsgTCPRWDVC",
    "vsgTCPKVZDVC", "vsgTags",   "vsgWarnings",
};

// Each table lists its rows in order from 1 with no gaps, since PropertyGridRow finds row n at
// index n - 1.
constexpr SGridRow kOPCRows[] = {
    {1, 100, "szFileName"},      {2, 103, "nLogFileSize"},       {3, 290, "nCaseSensitive"},
    {4, 291, "szUsedSeparator"}, {5, 294, "nSaveTagsUppercase"},
};

// Rows 1 and 2 of every network grid are the type and the file, both fixed;
// row 1 of every device grid is the tag file, fixed.
constexpr SGridRow kMPINWRows[] = {
    {1, 107, "szNetworkTypeName"}, {2, 100, "szFileName"},       {3, 111, "nMPI_Baudrate"},
    {4, 112, "nMPI_COMPort"},      {5, 113, "nMPI_MaxMPINo"},    {6, 114, "nMPI_OwnMPINo"},
    {7, 115, "nMPI_CyclicTime"},   {8, 120, "nMPI_MaxSimLines"},
};
// Row 4 shows the bind address under the only text there is for it.
constexpr SGridRow kH1NWRows[] = {
    {1, 107, "szNetworkTypeName"},   {2, 100, "szFileName"},     {3, 127, "szH1_LocalMACAddress"},
    {4, 123, "szH1_BindMACAddress"}, {5, 115, "nH1_CyclicTime"},
};
constexpr SGridRow kTCPISONWRows[] = {
    {1, 107, "szNetworkTypeName"}, {2, 100, "szFileName"}, {3, 131, "szTCPISO_LocalIP"}};
constexpr SGridRow kTCPRWNWRows[] = {
    {1, 107, "szNetworkTypeName"}, {2, 100, "szFileName"}, {3, 131, "szTCPRW_LocalIP"}};
constexpr SGridRow kTCPKVZNWRows[] = {
    {1, 107, "szNetworkTypeName"}, {2, 100, "szFileName"}, {3, 131, "szTCPKVZ_LocalIP"}};
constexpr SGridRow kMPIDVCRows[] = {
    {1, 106, "szTagFileName"},
    {2, 126, "nMPI_SlaveNo"},
    {3, 130, "szMPI_DynamicTags"},
    {4, 136, "szMPI_Simulation"},
};
constexpr SGridRow kH1DVCRows[] = {
    {1, 106, "szTagFileName"},    {2, 108, "szH1_PLCType"},          {3, 121, "szH1_LocalTSAP"},
    {4, 122, "szH1_RemoteTSAP"},  {5, 123, "szH1_RemoteMACAddress"}, {6, 124, "szH1_Active"},
    {7, 130, "szH1_DynamicTags"}, {8, 136, "szH1_Simulation"},
};
constexpr SGridRow kTCPISODVCRows[] = {
    {1, 106, "szTagFileName"},       {2, 140, "nTCPISO_SlotNo"},
    {3, 125, "szTCPISO_RemoteIP"},   {4, 130, "szTCPISO_DynamicTags"},
    {5, 115, "nTCPISO_CyclicTime"},  {6, 136, "szTCPISO_Simulation"},
    {7, 295, "nTCPISO_PingEnabled"}, {8, 297, "nTCPISO_MaxPDUSize"},
};
constexpr SGridRow kTCPRWDVCRows[] = {
    {1, 106, "szTagFileName"},          {2, 108, "szTCPRW_PLCType"},
    {3, 132, "nTCPRW_LocalPortRead"},   {4, 134, "nTCPRW_LocalPortWrite"},
    {5, 125, "szTCPRW_RemoteIP"},       {6, 133, "nTCPRW_RemotePortRead"},
    {7, 135, "nTCPRW_RemotePortWrite"}, {8, 130, "szTCPRW_DynamicTags"},
    {9, 136, "szTCPRW_Simulation"},     {10, 293, "nTCPRW_MaxGapSize"},
    {11, 295, "nTCPRW_PingEnabled"},
};
constexpr SGridRow kTCPKVZDVCRows[] = {
    {1, 106, "szTagFileName"},           {2, 108, "szTCPKVZ_PLCType"},
    {3, 132, "nTCPKVZ_LocalPortRead"},   {4, 134, "nTCPKVZ_LocalPortWrite"},
    {5, 125, "szTCPKVZ_RemoteIP"},       {6, 133, "nTCPKVZ_RemotePortRead"},
    {7, 135, "nTCPKVZ_RemotePortWrite"}, {8, 130, "szTCPKVZ_DynamicTags"},
    {9, 136, "szTCPKVZ_Simulation"},
};
// The row count adds the header row to the table's entries: kOPCRows has five entries, so vsgOPC
// gets six rows, with row 0 the header.
template <std::size_t N>
constexpr SPropertyGridLayout Layout(EGrid grid, int nFixedRows, const SGridRow (&rows)[N])
{
    return {grid, static_cast<int>(N) + 1, nFixedRows, rows};
}

// The position in this array is the grid's EGrid value, which PropertyGridLayout relies on. The
// fixed-row counts cover the header plus one leading row for the OPC and device grids and two for
// the network grids.
constexpr std::array<SPropertyGridLayout, kPropertyGridCount> kPropertyGrids = {
    Layout(EGrid::vsgOPC, 2, kOPCRows),
    Layout(EGrid::vsgMPINW, 3, kMPINWRows),
    Layout(EGrid::vsgH1NW, 3, kH1NWRows),
    Layout(EGrid::vsgTCPISONW, 3, kTCPISONWRows),
    Layout(EGrid::vsgTCPRWNW, 3, kTCPRWNWRows),
    Layout(EGrid::vsgTCPKVZNW, 3, kTCPKVZNWRows),
    Layout(EGrid::vsgMPIDVC, 2, kMPIDVCRows),
    Layout(EGrid::vsgH1DVC, 2, kH1DVCRows),
    Layout(EGrid::vsgTCPISODVC, 2, kTCPISODVCRows),
    Layout(EGrid::vsgTCPRWDVC, 2, kTCPRWDVCRows),
    Layout(EGrid::vsgTCPKVZDVC, 2, kTCPKVZDVCRows),
};

// Header texts of the tag list's columns 1 to 9 and of the warnings list.
constexpr int kTagHeaderIds[] = {4, 5, 6, 116, 117, 118, 119, 136, 15};
constexpr int kWarningHeaderIds[] = {7, 8, 9};

constexpr int kTreeIndentTwips = 300;

void LayOutPropertyGrid(IGrid& grid, const SPropertyGridLayout& layout)
{
    // Column 0 holds the labels and is fixed; only column 1 takes edits, cell by cell, and both
    // columns are left aligned.
    grid.SetRowCount(layout.nRows);
    grid.SetColCount(2);
    grid.SetFixedCols(1);
    grid.SetFixedRows(layout.nFixedRows);
    grid.SetSelectionMode(EGridSelection::Cell);
    grid.SetEditable(true);
    grid.SetColumnWidth(0, kLabelColumnWidth);
    grid.SetColumnWidth(1, kValueColumnWidth);
    grid.SetColumnAlignLeft(0);
    grid.SetColumnAlignLeft(1);
    // Only the label column is written here; the value cells are left as they are.
    for (const SGridRow& row : layout.rows)
        grid.SetCellText(row.nRow, 0, GetText(row.nLabelId));
}

// The tag list keeps its fixed header row as made; its widths come with
// every fill, by the device's type.
void LayOutTagList(IGrid& grid)
{
    // Starts with the header row alone. Columns 1, 2 and 9 align left and 4 to 8 align right;
    // columns 0 and 3 get no alignment here.
    grid.SetRowCount(1);
    grid.SetColCount(kTagColumns);
    grid.SetFixedCols(1);
    grid.SetSelectionMode(EGridSelection::Block);
    grid.SetEditable(true);
    for (const int nCol : {1, 2, 9})
        grid.SetColumnAlignLeft(nCol);
    for (int nCol = 4; nCol <= 8; ++nCol)
        grid.SetColumnAlignRight(nCol);
}

// A list to read: no editor, the row of the current cell marked.
void LayOutWarningsList(IGrid& grid)
{
    // Three columns, none fixed, with whole rows selected; column 2 keeps its default width.
    grid.SetRowCount(1);
    grid.SetColCount(kWarningColumns);
    grid.SetFixedCols(0);
    grid.SetSelectionMode(EGridSelection::Row);
    grid.SetEditable(false);
    grid.SetColumnWidth(0, 900);
    grid.SetColumnWidth(1, 2000);
}

void LayOutGrid(EGrid id, IGrid& grid)
{
    // Redraw is off while the many settings apply and on again at the end, so the grid repaints
    // once. A failure in between leaves it off, which GUI_Init's second lambda undoes.
    grid.SetRedraw(false);
    if (const SPropertyGridLayout* pLayout = PropertyGridLayout(id))
        LayOutPropertyGrid(grid, *pLayout);
    else if (id == EGrid::vsgTags)
        LayOutTagList(grid);
    else
        LayOutWarningsList(grid);
    // Each grid starts with the top-left cell current.
    grid.SelectCell(0, 0);
    grid.SetRedraw(true);
}
} // namespace

std::string_view GridName(EGrid grid)
{
    // No range check: grid must be one of the thirteen enum values.
    return kGridNames[static_cast<std::size_t>(grid)];
}

bool IsPropertyGrid(EGrid grid)
{
    // The eleven property grids are the first eleven enum values, vsgOPC to vsgTCPKVZDVC.
    return static_cast<std::size_t>(grid) < kPropertyGridCount;
}

bool IsDeviceGrid(EGrid grid)
{
    return grid >= EGrid::vsgMPIDVC && grid <= EGrid::vsgTCPKVZDVC;
}

EGrid NetworkGrid(int nNetworkType)
{
    // Only types 0 to 4 map onto the five network grids, which follow vsgMPINW in the enum: type 2
    // gives vsgTCPISONW, and anything else raises errSubscript.
    if (nNetworkType < 0 || nNetworkType > 4)
        Raise(errSubscript);
    return static_cast<EGrid>(static_cast<int>(EGrid::vsgMPINW) + nNetworkType);
}

EGrid DeviceGrid(int nDeviceType)
{
    if (nDeviceType < 0 || nDeviceType > 4)
        Raise(errSubscript);
    // Same scheme from vsgMPIDVC: type 3 gives vsgTCPRWDVC.
    return static_cast<EGrid>(static_cast<int>(EGrid::vsgMPIDVC) + nDeviceType);
}

const SPropertyGridLayout* PropertyGridLayout(EGrid grid)
{
    return IsPropertyGrid(grid) ? &kPropertyGrids[static_cast<std::size_t>(grid)] : nullptr;
}

const SGridRow* PropertyGridRow(EGrid grid, int nRow)
{
    const SPropertyGridLayout* pLayout = PropertyGridLayout(grid);
    // Rows 1 to nRows - 1 exist; row 0 is the header and has no entry. For vsgH1NW, nRows is 6, so
    // row 5 returns its fifth entry and row 6 returns nullptr.
    if (pLayout == nullptr || nRow < 1 || nRow >= pLayout->nRows)
        return nullptr;
    return &pLayout->rows[static_cast<std::size_t>(nRow - 1)];
}

IGrid& CMainGrids::operator[](EGrid grid) const
{
    IGrid* pGrid = m_Grids[static_cast<std::size_t>(grid)];
    if (pGrid == nullptr)
        Raise(errObjectNotSet);
    return *pGrid;
}

std::optional<EGrid> CMainGrids::Find(const IGrid* pControl) const
{
    // The null test keeps a null control from matching a grid slot that was never set.
    for (std::size_t i = 0; i < kGridCount; ++i)
        if (pControl != nullptr && m_Grids[i] == pControl)
            return static_cast<EGrid>(i);
    return std::nullopt;
}

void GUI_Init(const CMainGrids& grids, IGuiInitHost& host)
{
    // Points at the grid being laid out, so the second lambda knows which one may still have
    // redraw off. It is reset after the loop, so a failure in the later host steps leaves the
    // grids alone.
    IGrid* pLaying = nullptr;
    RunGuarded(
        "frmOPC.GUI_Init",
        [&]
        {
            for (std::size_t i = 0; i < kGridCount; ++i)
            {
                const auto id = static_cast<EGrid>(i);
                pLaying = &grids[id];
                LayOutGrid(id, *pLaying);
            }
            pLaying = nullptr;
            host.SetTreeStyle(kTreeIndentTwips);
            for (int nItem = 1; nItem <= 5; ++nItem)
                host.SetEditItemEnabled(nItem, false);
            host.SetEditItemVisible(6, false);
            host.SetToolbarButtonEnabled(6, false);
            host.SetFont();
        },
        [&]
        {
            // A grid whose layout failed half-way paints again all the same.
            if (pLaying == nullptr)
                return;
            IgnoringFailure([&] { pLaying->SetRedraw(true); });
        });
}

void SetGridHeaderTexts(const CMainGrids& grids)
{
    // The two texts are fetched once and written into row 0 of each of the eleven property grids.
    const std::string szProperty = GetText(2);
    const std::string szValue = GetText(3);
    for (std::size_t i = 0; i < kPropertyGridCount; ++i)
    {
        IGrid& grid = grids[static_cast<EGrid>(i)];
        grid.SetCellText(0, 0, szProperty);
        grid.SetCellText(0, 1, szValue);
    }
    IGrid& tags = grids[EGrid::vsgTags];
    // Column n takes kTagHeaderIds[n - 1]: column 4 gets text 116.
    for (int nCol = 1; nCol <= 9; ++nCol)
        tags.SetCellText(0, nCol, GetText(kTagHeaderIds[nCol - 1]));
    IGrid& warnings = grids[EGrid::vsgWarnings];
    for (int nCol = 0; nCol < kWarningColumns; ++nCol)
        warnings.SetCellText(0, nCol, GetText(kWarningHeaderIds[nCol]));
}
} // namespace editor
