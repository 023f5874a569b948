#pragma once
// What the model asks of the editor's windows. The main window and its grids
// implement these with Qt; the model calls nothing else of a window, so its
// tests run on the recording fakes of editor/model/tests/.

#include <optional>
#include <string>
#include <string_view>

namespace editor
{
// Message boxes and the cursor.
class IUserNotifier
{
public:
    virtual ~IUserNotifier() = default;
    // A message box with an OK button only.
    virtual void ShowMessage(std::string_view szText) = 0;
    // A Yes/No message box with an empty title; true exactly for Yes.
    virtual bool AskYesNo(std::string_view szQuestion) = 0;
    // The hourglass while on, the normal cursor again when off.
    virtual void SetWaitCursor(bool bWait) = 0;
};

// One of the main window's grids. Rows and columns count from 0; row 0 is the
// header row, and column 0 of the property grids holds the row labels.
class IGrid
{
public:
    virtual ~IGrid() = default;
    // Repainting off while a fill runs, on again afterwards.
    virtual void SetRedraw(bool bRedraw) = 0;
    virtual int RowCount() const = 0;
    virtual std::string CellText(int nRow, int nCol) const = 0;
    virtual void SetCellText(int nRow, int nCol, std::string_view szText) = 0;
    // Removes every row below the header row 0.
    virtual void ReduceToHeader() = 0;
    // Appends a row whose cells are the TAB-separated parts of the text.
    virtual void AddRow(std::string_view szTabSeparated) = 0;
    virtual void SetColumnWidth(int nCol, int nTwips) = 0;
    // Makes the cell the current cell and the whole selection.
    virtual void SelectCell(int nRow, int nCol) = 0;
};

// The main window's choice of the one visible grid (with its label).
class IGridSwitcher
{
public:
    virtual ~IGridSwitcher() = default;
    // Shows the grid and hides all others; nullptr hides them all.
    virtual void SetVisible(IGrid* pGrid) = 0;
};

class ILabel
{
public:
    virtual ~ILabel() = default;
    virtual void SetCaption(std::string_view szCaption) = 0;
};

// The project tree of the main window.
class IProjectTree
{
public:
    virtual ~IProjectTree() = default;
    // Removes every node.
    virtual void Clear() = 0;
    // Adds a node as the last child of the node with the key szParentKey (the
    // empty key: a root node). nTag is the node's kind (0 project, 1 to 5
    // network, 6 to 10 device); szImage one of "ROOT", "NET", "DEVICE".
    virtual void AddNode(std::string_view szParentKey, std::string_view szKey,
                         std::string_view szText, std::string_view szImage, int nTag,
                         bool bExpanded) = 0;
    // Makes the tree visible.
    virtual void Show() = 0;
};

// The main window's folder-selection dialog (file-system folders only).
class IFolderDialog
{
public:
    virtual ~IFolderDialog() = default;
    // The chosen folder's path; nullopt when the user cancels.
    virtual std::optional<std::string> ChooseFolder(std::string_view szTitle) = 0;
};
} // namespace editor
