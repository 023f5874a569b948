#pragma once
// What the model asks of the editor's windows. The main window and its grids
// implement these with Qt; the model calls nothing else of a window, so its
// tests run on the recording fakes of editor/model/tests/.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace editor
{
// Message boxes and the cursor.
// The button of a Yes/No question that Enter presses.
enum class EDefaultAnswer
{
    Yes,
    No,
};

class IUserNotifier
{
public:
    virtual ~IUserNotifier() = default;
    // A message box with an OK button only.
    virtual void ShowMessage(std::string_view szText) = 0;
    // A Yes/No message box with an empty title; true exactly for Yes.
    virtual bool AskYesNo(std::string_view szQuestion,
                          EDefaultAnswer eDefault = EDefaultAnswer::Yes) = 0;
    // The hourglass while on, the normal cursor again when off.
    virtual void SetWaitCursor(bool bWait) = 0;
};

// The key and character codes of the form runtime that the handlers test.
inline constexpr int kBackspace = 8;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyDelete = 46;
inline constexpr int kKeyF2 = 113;

// The handlers of a grid's events; an unset one is no handler. Each runs
// under the event guard (EventGuard.h): an error that escapes it is reported
// as "frmOPC.<grid>_<event> : " and the grid goes on. Key and character codes
// are those of the form runtime (above); a handler may set a code to 0 to
// drop the key. Buttons: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl,
// 4 Alt; positions in twips.
struct SGridEvents
{
    // Before an editor opens on the cell; setting the flag opens none.
    std::function<void(int nRow, int nCol, bool& bCancel)> BeforeEdit;
    // Every character bound for the open editor, one at a time.
    std::function<void(int nRow, int nCol, int& nKeyAscii)> KeyPressEdit;
    // Once per confirmed edit (changed or not), never after Esc; the edited
    // cell is current.
    std::function<void(int nRow, int nCol)> AfterEdit;
    std::function<void()> DblClick;
    // Keys while no editor is open.
    std::function<void(int& nKeyCode, int nShift)> KeyDown;
    std::function<void(int& nKeyAscii)> KeyPress;
    std::function<void(int nButton, int nShift, int nX, int nY)> MouseDown;
    std::function<void(int nButton, int nShift, int nX, int nY)> MouseMove;
    // After the current cell has changed.
    std::function<void()> RowColChange;
    // Focus of the grid as a whole (its editor and popups are part of it).
    std::function<void()> GotFocus;
    std::function<void()> LostFocus;
};

// What the user selects in a grid: one cell, a block of cells over several
// rows, or the whole row of the current cell.
enum class EGridSelection
{
    Cell,
    Block,
    Row,
};

// One of the main window's grids. Rows and columns count from 0; row 0 is the
// header row, and column 0 of the property grids holds the row labels. A cell
// outside the grid raises run-time error 9, as the grid control does.
class IGrid
{
public:
    virtual ~IGrid() = default;
    // Repainting off while a fill runs, on again afterwards.
    virtual void SetRedraw(bool bRedraw) = 0;
    virtual int RowCount() const = 0;
    // Rows added empty or removed at the end; the header stays.
    virtual void SetRowCount(int nRows) = 0;
    virtual int ColCount() const = 0;
    virtual void SetColCount(int nCols) = 0;
    // Fixed rows and columns: drawn as headers, never current by the user's
    // hand and never edited.
    virtual void SetFixedRows(int nRows) = 0;
    virtual void SetFixedCols(int nCols) = 0;
    virtual std::string CellText(int nRow, int nCol) const = 0;
    virtual void SetCellText(int nRow, int nCol, std::string_view szText) = 0;
    // The current cell's text (during an edit event: the cell being edited).
    virtual std::string Text() const = 0;
    virtual void SetText(std::string_view szText) = 0;
    // Removes every row below the header row 0.
    virtual void ReduceToHeader() = 0;
    // Appends a row whose cells are the TAB-separated parts of the text.
    virtual void AddRow(std::string_view szTabSeparated) = 0;
    virtual void RemoveRow(int nRow) = 0;
    // Width 0 hides the column; a last column whose width was never set
    // fills the rest of the grid.
    virtual void SetColumnWidth(int nCol, int nTwips) = 0;
    virtual void SetColumnAlignLeft(int nCol) = 0;
    virtual void SetColumnAlignRight(int nCol) = 0;
    // The current cell; setting it reduces the selection to that cell.
    virtual int Row() const = 0;
    virtual int Col() const = 0;
    virtual void SetRow(int nRow) = 0;
    virtual void SetCol(int nCol) = 0;
    // The corner of the one selection opposite the current cell.
    virtual int RowSel() const = 0;
    virtual int ColSel() const = 0;
    // Makes the cell the current cell and the whole selection.
    virtual void SelectCell(int nRow, int nCol) = 0;
    // The cell under the mouse pointer at the last mouse event.
    virtual int MouseRow() const = 0;
    virtual int MouseCol() const = 0;
    // The first row in view below the fixed rows.
    virtual int TopRow() const = 0;
    // Scrolls so that the row is the first in view below the fixed rows.
    virtual void SetTopRow(int nRow) = 0;
    // Sorts the rows below the fixed rows: stable, ascending, by the texts
    // of the columns nCol to nEndCol compared byte by byte.
    virtual void Sort(int nCol, int nEndCol) = 0;
    // The tooltip over the grid; empty for none.
    virtual void SetToolTipText(std::string_view szText) = 0;
    // The choices of the next editor, separated by "|"; empty: a text box.
    virtual void SetComboList(std::string_view szList) = 0;
    // Opens the editor on the current cell (BeforeEdit first).
    virtual void EditCell() = 0;
    virtual void SetEvents(SGridEvents events) = 0;

    // Appearance: what the user may select, whether cells are edited at all
    // (off: a list to read), and the font size in points.
    virtual void SetSelectionMode(EGridSelection selection) = 0;
    virtual void SetEditable(bool bEditable) = 0;
    virtual void SetFontSize(int nPoints) = 0;
    virtual int FontSize() const = 0;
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

// A node of the project tree; nIndex counts the nodes from 1 in the order
// they were added.
struct STreeNode
{
    std::string szKey;
    std::string szText;
    int nTag = 0;
    int nIndex = 0;
};

// The handlers of the tree's events, guarded like a grid's ("frmOPC.<tree>_<event>").
struct STreeEvents
{
    // Per click on a node (either button, after MouseDown) and per move of
    // the selection by a key, and when the program calls it.
    std::function<void(const STreeNode& node)> NodeClick;
    std::function<void(int nButton, int nShift, int nX, int nY)> MouseDown;
    std::function<void(int& nKeyCode, int nShift)> KeyDown;
    // The end of a label edit; setting the flag keeps the old text.
    std::function<void(bool& bCancel, std::string_view szNewText)> AfterLabelEdit;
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
    virtual int NodeCount() const = 0;
    // The node at a 1-based position; error 9 outside.
    virtual STreeNode Node(int nIndex) const = 0;
    virtual std::optional<STreeNode> SelectedNode() const = 0;
    // Selects the node with that key, without a node click; error 9 for none.
    virtual void SelectNode(std::string_view szKey) = 0;
    // Starts the user's edit of the selected node's text (the only way one starts).
    virtual void StartLabelEdit() = 0;
    virtual void SetEvents(STreeEvents events) = 0;
    // The font size of the nodes in points.
    virtual void SetFontSize(int nPoints) = 0;
    virtual int FontSize() const = 0;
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
