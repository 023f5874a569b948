/*
 * Implements test fakes of the editor's window interfaces. Each fake derives from CRecorder, which
 * logs every call as "Name(args)" in its own list and, when a journal is given, as
 * "name.Name(args)" in the shared journal; FailAt makes one chosen call raise after it is logged.
 * CFakeGrid keeps rows of string cells with row 0 as the header, plus a current cell, a selection
 * end and an in-cell editor. Its User* methods drive StartEdit, EditorKey, EndEdit and
 * MoveCurrent, and pass each event handler through GuardEvent under a label built from the grid's
 * name. CFakeProjectTree keeps nodes in the order they were added, addressed by a 1-based index
 * where 0 means none; CFakeWindows installs the notifier and switcher into the program state.
 */
#include "editor/model/tests/FakeWindows.h"

#include "editor/model/EventGuard.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace editor::test
{
// The entry goes into m_Calls and the journal before the failure check, so a failing call still
// shows in both. The match is on the call name alone, not its arguments, and m_szFailAt is cleared
// before raising, so only the first matching call fails.
void CRecorder::Record(const std::string& szCall, const std::string& szArguments) const
{
    const std::string szEntry = szCall + "(" + szArguments + ")";
    m_Calls.push_back(szEntry);
    if (m_pJournal != nullptr)
        m_pJournal->push_back(m_szName + "." + szEntry);
    if (!m_szFailAt.empty() && m_szFailAt == szCall)
    {
        m_szFailAt.clear();
        Raise(errInvalidCall);
    }
}

void CFakeNotifier::ShowMessage(std::string_view szText)
{
    m_Messages.emplace_back(szText);
    Record("ShowMessage", std::string(szText));
}

// Queued answers are used front first; once the queue is empty, m_bDefaultAnswer is returned and
// eDefault is only stored. Example: after QueueAnswer(false), two questions return false, then
// true.
bool CFakeNotifier::AskYesNo(std::string_view szQuestion, EDefaultAnswer eDefault)
{
    m_Questions.emplace_back(szQuestion);
    m_DefaultAnswers.push_back(eDefault);
    Record("AskYesNo", std::string(szQuestion));
    if (m_Answers.empty())
        return m_bDefaultAnswer;
    const bool bYes = m_Answers.front();
    m_Answers.pop_front();
    return bYes;
}

void CFakeNotifier::SetWaitCursor(bool bWait)
{
    m_bWaitCursor = bWait;
    Record("SetWaitCursor", bWait ? "1" : "0");
}

// The header row fixes ColCount; widths start at -1 until SetColumnWidth, and each alignment
// starts at ' '.
CFakeGrid::CFakeGrid(std::string szName, std::vector<std::string> header, CJournal* pJournal)
    : CRecorder(std::move(szName), pJournal), m_Widths(header.size(), -1),
      m_Alignment(header.size(), ' ')
{
    m_Rows.push_back(std::move(header));
}

// The bounds are the current row and column counts, and the header row 0 counts as a row, so
// column-only checks pass row 0.
void CFakeGrid::CheckCell(int nRow, int nCol) const
{
    if (nRow < 0 || nRow >= RowCount() || nCol < 0 || nCol >= ColCount())
        editor::Raise(errSubscript);
}

void CFakeGrid::RaiseEvent(std::string_view szEvent, const std::function<void()>& handler)
{
    GuardEvent(EventLabel(Name(), szEvent), handler);
}

void CFakeGrid::SetRedraw(bool bRedraw)
{
    m_bRedraw = bRedraw;
    Record("SetRedraw", bRedraw ? "1" : "0");
}

int CFakeGrid::RowCount() const
{
    return static_cast<int>(m_Rows.size());
}

// At least one row is kept, so the header stays and m_Rows.front() remains valid; new rows get
// empty cells as wide as the header. Example: five rows with the current row at 4, then
// SetRowCount(3), moves the current row to 2 and raises RowColChange.
void CFakeGrid::SetRowCount(int nRows)
{
    m_Rows.resize(static_cast<std::size_t>(std::max(nRows, 1)),
                  std::vector<std::string>(m_Rows.front().size()));
    if (m_nRow >= RowCount())
        MoveCurrent(RowCount() - 1, m_nCol);
}

int CFakeGrid::ColCount() const
{
    return static_cast<int>(m_Rows.front().size());
}

// Every row, m_Widths and m_Alignment are resized together, so a column index valid in one is
// valid in all; at least one column is kept.
void CFakeGrid::SetColCount(int nCols)
{
    Record("SetColCount", std::to_string(nCols));
    const auto size = static_cast<std::size_t>(std::max(nCols, 1));
    for (auto& row : m_Rows)
        row.resize(size);
    m_Widths.resize(size, -1);
    m_Alignment.resize(size, ' ');
    if (m_nCol >= ColCount())
        MoveCurrent(m_nRow, ColCount() - 1);
}

void CFakeGrid::SetFixedRows(int nRows)
{
    Record("SetFixedRows", std::to_string(nRows));
    m_nFixedRows = nRows;
}

void CFakeGrid::SetFixedCols(int nCols)
{
    Record("SetFixedCols", std::to_string(nCols));
    m_nFixedCols = nCols;
}

std::string CFakeGrid::CellText(int nRow, int nCol) const
{
    CheckCell(nRow, nCol);
    return m_Rows[nRow][nCol];
}

// The call is recorded before the bounds check, so an out-of-range write shows in the log before
// errSubscript is raised.
void CFakeGrid::SetCellText(int nRow, int nCol, std::string_view szText)
{
    Record("SetCellText",
           std::to_string(nRow) + "," + std::to_string(nCol) + "," + std::string(szText));
    CheckCell(nRow, nCol);
    m_Rows[nRow][nCol] = szText;
}

std::string CFakeGrid::Text() const
{
    return CellText(m_nRow, m_nCol);
}

void CFakeGrid::SetText(std::string_view szText)
{
    SetCellText(m_nRow, m_nCol, szText);
}

// Only row 0 remains; a current data row moves to row 0 and raises RowColChange.
void CFakeGrid::ReduceToHeader()
{
    Record("ReduceToHeader");
    m_Rows.resize(1);
    if (m_nRow > 0)
        MoveCurrent(0, m_nCol);
}

// Cells beyond the column count are dropped from the row but kept in the recorded text, and
// missing cells stay empty. Example: with two columns, "a\tb\tc" stores {"a","b"} and records
// "AddRow(a|b|c)"; an empty string stores one empty cell.
void CFakeGrid::AddRow(std::string_view szTabSeparated)
{
    std::vector<std::string> row(m_Rows.front().size());
    std::string szJoined;
    std::size_t col = 0;
    while (true)
    {
        const std::size_t tab = szTabSeparated.find('\t');
        const std::string_view cell = szTabSeparated.substr(0, tab);
        if (col < row.size())
            row[col] = cell;
        szJoined += (col == 0 ? "" : "|") + std::string(cell);
        ++col;
        if (tab == std::string_view::npos)
            break;
        szTabSeparated.remove_prefix(tab + 1);
    }
    m_Rows.push_back(std::move(row));
    Record("AddRow", szJoined);
}

// After the erase, a current row past the end moves to the new last row.
void CFakeGrid::RemoveRow(int nRow)
{
    Record("RemoveRow", std::to_string(nRow));
    CheckCell(nRow, 0);
    m_Rows.erase(m_Rows.begin() + nRow);
    if (m_nRow >= RowCount())
        MoveCurrent(RowCount() - 1, m_nCol);
}

// A width of 0 marks a column that StartEdit won't open and that EndEdit's move to the next column
// skips.
void CFakeGrid::SetColumnWidth(int nCol, int nTwips)
{
    Record("SetColumnWidth", std::to_string(nCol) + "," + std::to_string(nTwips));
    CheckCell(0, nCol);
    m_Widths[nCol] = nTwips;
}

void CFakeGrid::SetColumnAlignLeft(int nCol)
{
    Record("SetColumnAlignLeft", std::to_string(nCol));
    CheckCell(0, nCol);
    m_Alignment[nCol] = 'L';
}

void CFakeGrid::SetColumnAlignRight(int nCol)
{
    Record("SetColumnAlignRight", std::to_string(nCol));
    CheckCell(0, nCol);
    m_Alignment[nCol] = 'R';
}

char CFakeGrid::ColumnAlignment(int nCol) const
{
    CheckCell(0, nCol);
    return m_Alignment[nCol];
}

void CFakeGrid::SetTopRow(int nRow)
{
    Record("SetTopRow", std::to_string(nRow));
    CheckCell(nRow, 0);
    m_nTopRow = nRow;
}

void CFakeGrid::SetSelectionMode(EGridSelection selection)
{
    // The enum value indexes this table directly, so the enumerators are taken to be cell, block
    // and row with values 0 to 2.
    static constexpr const char* kNames[] = {"cell", "block", "row"};
    Record("SetSelectionMode", kNames[static_cast<int>(selection)]);
    m_Selection = selection;
}

void CFakeGrid::SetEditable(bool bEditable)
{
    Record("SetEditable", bEditable ? "1" : "0");
    m_bEditable = bEditable;
}

void CFakeGrid::SetFontSize(int nPoints)
{
    Record("SetFontSize", std::to_string(nPoints));
    m_nFontSize = nPoints;
}

void CFakeGrid::SetRow(int nRow)
{
    Record("SetRow", std::to_string(nRow));
    CheckCell(nRow, m_nCol);
    MoveCurrent(nRow, m_nCol);
}

void CFakeGrid::SetCol(int nCol)
{
    Record("SetCol", std::to_string(nCol));
    CheckCell(m_nRow, nCol);
    MoveCurrent(m_nRow, nCol);
}

void CFakeGrid::SelectCell(int nRow, int nCol)
{
    Record("SelectCell", std::to_string(nRow) + "," + std::to_string(nCol));
    CheckCell(nRow, nCol);
    MoveCurrent(nRow, nCol);
}

// The selection end is always reset to the target, even when the current cell doesn't change;
// RowColChange fires only on an actual move. Callers wanting a wider selection, such as
// UserShiftClick, set m_nRowSel and m_nColSel afterwards.
void CFakeGrid::MoveCurrent(int nRow, int nCol)
{
    m_nRowSel = nRow;
    m_nColSel = nCol;
    if (nRow == m_nRow && nCol == m_nCol)
        return;
    m_nRow = nRow;
    m_nCol = nCol;
    RaiseEvent("RowColChange", m_Events.RowColChange);
}

// Only rows below the fixed rows are sorted, stably, comparing the columns from the lower to the
// higher index as byte strings, so "10" sorts before "9". Either argument order works; the current
// cell is not moved and no event is raised.
void CFakeGrid::Sort(int nCol, int nEndCol)
{
    Record("Sort", std::to_string(nCol) + "," + std::to_string(nEndCol));
    CheckCell(0, nCol);
    CheckCell(0, nEndCol);
    const auto first = m_Rows.begin() + std::min(m_nFixedRows, RowCount());
    std::stable_sort(first, m_Rows.end(),
                     [&](const auto& a, const auto& b)
                     {
                         for (int col = std::min(nCol, nEndCol); col <= std::max(nCol, nEndCol);
                              ++col)
                             if (a[col] != b[col])
                                 return a[col] < b[col];
                         return false;
                     });
}

void CFakeGrid::SetToolTipText(std::string_view szText)
{
    // Only a changed text is recorded, so setting the same tip repeatedly leaves one entry.
    if (szText != m_szToolTip)
        Record("SetToolTipText", std::string(szText));
    m_szToolTip = szText;
}

void CFakeGrid::SetComboList(std::string_view szList)
{
    Record("SetComboList", std::string(szList));
    m_szComboList = szList;
}

void CFakeGrid::EditCell()
{
    Record("EditCell");
    StartEdit(0);
}

void CFakeGrid::StartEdit(char chOpening)
{
    // No editor opens while one is open, when the grid isn't editable, on a fixed cell, or in a
    // zero-width column.
    if (m_bEditing || !m_bEditable || m_nRow < m_nFixedRows || m_nCol < m_nFixedCols ||
        m_Widths[m_nCol] == 0)
        return;
    bool bCancel = false;
    RaiseEvent("BeforeEdit",
               [&]
               {
                   if (m_Events.BeforeEdit)
                       m_Events.BeforeEdit(m_nRow, m_nCol, bCancel);
               });
    // The BeforeEdit handler may cancel, or may itself have opened an editor, which is kept.
    if (bCancel || m_bEditing)
        return;
    m_bEditing = true;
    m_nEditRow = m_nRow;
    m_nEditCol = m_nCol;
    // A non-empty combo list makes a list editor. A typed character opens a text editor empty and
    // feeds that character in, while F2, EditCell or a double-click load the cell text selected so
    // the first key replaces it.
    m_bEditorIsList = !m_szComboList.empty();
    m_szEditor = chOpening != 0 && !m_bEditorIsList ? "" : CellText(m_nRow, m_nCol);
    m_bEditorSelected = chOpening == 0;
    if (chOpening != 0 && !m_bEditorIsList)
        EditorKey(static_cast<unsigned char>(chOpening));
}

void CFakeGrid::EditorKey(int nKeyAscii)
{
    // KeyPressEdit fires before any check, so it is raised even when no editor is open.
    RaiseEvent("KeyPressEdit",
               [&]
               {
                   if (m_Events.KeyPressEdit)
                       m_Events.KeyPressEdit(m_nEditRow, m_nEditCol, nKeyAscii);
               });
    if (!m_bEditing || nKeyAscii == 0)
        return;
    // Selected text is dropped by the first key: "abc" plus 'x' gives "x", and a Backspace then
    // leaves it empty.
    if (m_bEditorSelected)
    {
        m_bEditorSelected = false;
        m_szEditor.clear();
        if (nKeyAscii == 8)
            return;
    }
    if (nKeyAscii == 8)
    {
        // One character back, with its UTF-8 continuation bytes.
        while (!m_szEditor.empty() && (m_szEditor.back() & 0xC0) == 0x80)
            m_szEditor.pop_back();
        if (!m_szEditor.empty())
            m_szEditor.pop_back();
    }
    else
        m_szEditor += static_cast<char>(nKeyAscii);
}

// m_bEditing is cleared first, so handlers see the editor closed. Cancelling leaves the cell
// unchanged. Confirming writes m_Rows directly, with no SetCellText record, makes the edited cell
// current, then raises AfterEdit.
void CFakeGrid::EndEdit(bool bConfirm, int nMoveCols)
{
    if (!m_bEditing)
        return;
    m_bEditing = false;
    if (!bConfirm)
        return;
    m_Rows[m_nEditRow][m_nEditCol] = m_szEditor;
    MoveCurrent(m_nEditRow, m_nEditCol);
    RaiseEvent("AfterEdit",
               [&]
               {
                   if (m_Events.AfterEdit)
                       m_Events.AfterEdit(m_nEditRow, m_nEditCol);
               });
    // The move skips zero-width columns. Example: four columns, editing column 1 with column 2 at
    // width 0 and nMoveCols 1, goes to column 3; from column 3, index 4 is out of range and the
    // cell stays.
    int nNext = m_nEditCol + nMoveCols;
    while (nMoveCols != 0 && nNext >= 0 && nNext < ColCount() && m_Widths[nNext] == 0)
        nNext += nMoveCols;
    // The move happens only if the AfterEdit handler left the edited cell current and the target
    // is a non-fixed column.
    if (nMoveCols != 0 && m_nRow == m_nEditRow && m_nCol == m_nEditCol && m_nRow < RowCount() &&
        nNext >= m_nFixedCols && nNext < ColCount())
        MoveCurrent(m_nRow, nNext);
}

void CFakeGrid::UserKey(int nKeyCode)
{
    // With an editor open, Esc cancels, Tab and text-box Enter confirm and move right, list Enter
    // confirms in place, and text-box Backspace deletes. Any other key is ignored and raises no
    // KeyDown.
    if (m_bEditing)
    {
        if (nKeyCode == 27)
            EndEdit(false, 0);
        else if (nKeyCode == 9 || (nKeyCode == 13 && !m_bEditorIsList))
            EndEdit(true, 1);
        else if (nKeyCode == 13)
            EndEdit(true, 0);
        else if (nKeyCode == 8 && !m_bEditorIsList)
            EditorKey(8);
        return;
    }
    RaiseEvent("KeyDown",
               [&]
               {
                   if (m_Events.KeyDown)
                       m_Events.KeyDown(nKeyCode, 0);
               });
    // Without an editor, F2 opens one with its text selected; Enter, Esc and Backspace also raise
    // KeyPress, while other codes raise only KeyDown.
    if (nKeyCode == 113)
        StartEdit(0);
    else if (nKeyCode == 13 || nKeyCode == 27 || nKeyCode == 8)
        RaiseEvent("KeyPress",
                   [&]
                   {
                       if (m_Events.KeyPress)
                           m_Events.KeyPress(nKeyCode);
                   });
}

// Example: typing "ab" on a text cell raises KeyDown 65 and KeyPress 97; the editor then opens
// empty with "a", and 'b' makes "ab". A list editor ignores typed characters, and a zero byte
// opens nothing.
void CFakeGrid::UserType(std::string_view szText)
{
    for (const char ch : szText)
    {
        if (m_bEditing)
        {
            if (!m_bEditorIsList)
                EditorKey(static_cast<unsigned char>(ch));
            continue;
        }
        int nKeyCode = std::toupper(static_cast<unsigned char>(ch));
        RaiseEvent("KeyDown",
                   [&]
                   {
                       if (m_Events.KeyDown)
                           m_Events.KeyDown(nKeyCode, 0);
                   });
        int nKeyAscii = static_cast<unsigned char>(ch);
        RaiseEvent("KeyPress",
                   [&]
                   {
                       if (m_Events.KeyPress)
                           m_Events.KeyPress(nKeyAscii);
                   });
        if (nKeyCode != 0 && nKeyAscii != 0)
            StartEdit(static_cast<char>(nKeyAscii));
    }
}

// Pasting reaches only an open text editor; each byte goes through EditorKey, so pasted text
// replaces selected text and raises KeyPressEdit per byte.
void CFakeGrid::UserPaste(std::string_view szText)
{
    if (!m_bEditing || m_bEditorIsList)
        return;
    for (const char ch : szText)
        EditorKey(static_cast<unsigned char>(ch));
}

void CFakeGrid::PressMouse(int nButton, int nShift, int nRow, int nCol)
{
    // The mouse cell is set before MouseDown so a handler can read MouseRow and MouseCol; x and y
    // are passed as 0.
    CheckCell(nRow, nCol);
    m_nMouseRow = nRow;
    m_nMouseCol = nCol;
    RaiseEvent("MouseDown",
               [&]
               {
                   if (m_Events.MouseDown)
                       m_Events.MouseDown(nButton, nShift, 0, 0);
               });
}

void CFakeGrid::UserMouseDown(int nButton, int nRow, int nCol)
{
    PressMouse(nButton, 0, nRow, nCol);
    // Only a left press on a non-fixed cell moves the current cell. An open editor is confirmed
    // first; if the AfterEdit handler moved the current cell, the click does not override it.
    if (nButton != 1 || nRow < m_nFixedRows || nCol < m_nFixedCols)
        return;
    if (m_bEditing)
    {
        EndEdit(true, 0);
        if (m_nRow != m_nEditRow || m_nCol != m_nEditCol)
            return;
    }
    MoveCurrent(nRow, nCol);
}

// Example: with (2,1) current, a shift-click on (5,3) gives Row 5, Col 3, RowSel 2 and ColSel 1.
// MouseDown still fires while editing, but nothing moves.
void CFakeGrid::UserShiftClick(int nRow, int nCol)
{
    PressMouse(1, 1, nRow, nCol);
    if (m_bEditing || nRow < m_nFixedRows || nCol < m_nFixedCols)
        return;
    const int nAnchorRow = m_nRow;
    const int nAnchorCol = m_nCol;
    MoveCurrent(nRow, nCol);
    m_nRowSel = nAnchorRow;
    m_nColSel = nAnchorCol;
}

void CFakeGrid::UserDoubleClick(int nRow, int nCol)
{
    UserMouseDown(1, nRow, nCol);
    RaiseEvent("DblClick", m_Events.DblClick);
    // The editor opens only when the press actually made the clicked cell current, which a handler
    // can prevent.
    if (m_bEditOnDoubleClick && nRow >= m_nFixedRows && nCol >= m_nFixedCols && m_nRow == nRow &&
        m_nCol == nCol)
        StartEdit(0);
}

// Entries are split on '|'; an index past the end picks the last one and a negative index the
// first. Example: "a|b|c" with 1 gives "b", with 5 gives "c"; the choice is confirmed without
// moving.
void CFakeGrid::UserChoose(int nIndex)
{
    if (!m_bEditing || !m_bEditorIsList)
        return;
    std::string_view list = m_szComboList;
    for (int i = 0; i < nIndex && list.find('|') != std::string_view::npos; ++i)
        list.remove_prefix(list.find('|') + 1);
    m_szEditor = list.substr(0, list.find('|'));
    EndEdit(true, 0);
}

void CFakeGrid::UserFocus(bool bFocus)
{
    // Events fire only on a change; the grid starts unfocused, so a first UserFocus(false) does
    // nothing.
    if (bFocus == m_bFocus)
        return;
    m_bFocus = bFocus;
    RaiseEvent(bFocus ? "GotFocus" : "LostFocus", bFocus ? m_Events.GotFocus : m_Events.LostFocus);
}

int CFakeGrid::ColumnWidth(int nCol) const
{
    CheckCell(0, nCol);
    return m_Widths[nCol];
}

std::string CFakeGrid::RowText(int nRow) const
{
    CheckCell(nRow, 0);
    const auto& row = m_Rows[nRow];
    std::string szText;
    for (std::size_t i = 0; i < row.size(); ++i)
        szText += (i == 0 ? "" : "|") + row[i];
    return szText;
}

void CFakeGridSwitcher::SetVisible(IGrid* pGrid)
{
    m_pVisible = pGrid;
    const auto* pFake = dynamic_cast<const CRecorder*>(pGrid);
    // A fake grid is recorded by its name, any other grid as "grid", and nullptr as "none".
    Record("SetVisible", pGrid == nullptr ? "none" : pFake != nullptr ? pFake->Name() : "grid");
}

void CFakeLabel::SetCaption(std::string_view szCaption)
{
    m_szCaption = szCaption;
    Record("SetCaption", m_szCaption);
}

void CFakeProjectTree::Clear()
{
    m_Nodes.clear();
    m_nSelected = 0;
    m_bEditingLabel = false;
    Record("Clear");
}

void CFakeProjectTree::AddNode(std::string_view szParentKey, std::string_view szKey,
                               std::string_view szText, std::string_view szImage, int nTag,
                               bool bExpanded)
{
    // Recorded before the parent check, so a rejected add is logged. A parent must have been added
    // earlier, and an empty parent key makes a root. Duplicate keys are accepted, and IndexOf
    // finds the first.
    Record("AddNode", std::string(szParentKey) + "," + std::string(szKey) + "," +
                          std::string(szText) + "," + std::string(szImage) + "," +
                          std::to_string(nTag) + "," + (bExpanded ? "1" : "0"));
    if (!szParentKey.empty() && IndexOf(szParentKey) == 0)
        editor::Raise(errSubscript);
    m_Nodes.push_back({std::string(szParentKey), std::string(szKey), std::string(szText),
                       std::string(szImage), nTag, bExpanded});
}

void CFakeProjectTree::Show()
{
    m_bVisible = true;
    Record("Show");
}

void CFakeProjectTree::SetFontSize(int nPoints)
{
    Record("SetFontSize", std::to_string(nPoints));
    m_nFontSize = nPoints;
}

// Returns a 1-based position, or 0 when no node has the key.
int CFakeProjectTree::IndexOf(std::string_view szKey) const
{
    for (std::size_t i = 0; i < m_Nodes.size(); ++i)
        if (m_Nodes[i].szKey == szKey)
            return static_cast<int>(i) + 1;
    return 0;
}

STreeNode CFakeProjectTree::Node(int nIndex) const
{
    if (nIndex < 1 || nIndex > NodeCount())
        editor::Raise(errSubscript);
    const SNode& node = m_Nodes[nIndex - 1];
    return {node.szKey, node.szText, node.nTag, nIndex};
}

std::optional<STreeNode> CFakeProjectTree::SelectedNode() const
{
    if (m_nSelected == 0)
        return std::nullopt;
    return Node(m_nSelected);
}

void CFakeProjectTree::SelectNode(std::string_view szKey)
{
    Record("SelectNode", std::string(szKey));
    const int nIndex = IndexOf(szKey);
    if (nIndex == 0)
        editor::Raise(errSubscript);
    m_nSelected = nIndex;
}

void CFakeProjectTree::StartLabelEdit()
{
    Record("StartLabelEdit");
    // Label editing starts only when a node is selected.
    m_bEditingLabel = m_nSelected != 0;
}

void CFakeProjectTree::RaiseEvent(std::string_view szEvent, const std::function<void()>& handler)
{
    GuardEvent(EventLabel("tvwMain", szEvent), handler);
}

void CFakeProjectTree::NodeClicked()
{
    // Node raises errSubscript when nothing is selected; the node is copied before the event, so
    // handlers that change the tree don't alter what they receive.
    const STreeNode node = Node(m_nSelected);
    RaiseEvent("NodeClick",
               [&]
               {
                   if (m_Events.NodeClick)
                       m_Events.NodeClick(node);
               });
}

void CFakeProjectTree::UserPress(std::string_view szKey, int nButton)
{
    // MouseDown fires even for an unknown key; a known node is selected and gets NodeClick for
    // either button, even if it was already selected, with no SelectNode record.
    RaiseEvent("MouseDown",
               [&]
               {
                   if (m_Events.MouseDown)
                       m_Events.MouseDown(nButton, 0, 0, 0);
               });
    const int nIndex = IndexOf(szKey);
    if (nIndex == 0)
        return;
    m_nSelected = nIndex;
    NodeClicked();
}

namespace
{
// The nodes in the order the tree shows them: each node followed by its
// children, in the order they were added.
std::vector<int> ShownOrder(const std::vector<CFakeProjectTree::SNode>& nodes)
{
    // Nodes whose parent key matches no node never appear. Example: A (root), B (root) and C
    // (parent A) give 1, 3, 2.
    std::vector<int> order;
    std::function<void(const std::string&)> visit = [&](const std::string& szParent)
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].szParentKey == szParent)
            {
                order.push_back(static_cast<int>(i) + 1);
                visit(nodes[i].szKey);
            }
    };
    visit("");
    return order;
}
} // namespace

void CFakeProjectTree::UserKey(int nKeyCode)
{
    if (m_bEditingLabel)
        return;
    RaiseEvent("KeyDown",
               [&]
               {
                   if (m_Events.KeyDown)
                       m_Events.KeyDown(nKeyCode, 0);
               });
    // Only Up and Down move, within the shown order and clamped at both ends; no NodeClick fires
    // when the selection stays.
    if ((nKeyCode != 38 && nKeyCode != 40) || m_Nodes.empty())
        return;
    const std::vector<int> order = ShownOrder(m_Nodes);
    const auto it = std::find(order.begin(), order.end(), m_nSelected);
    // With no node selected the position is -1, so both Down and Up clamp to the first shown node.
    int nPos = it == order.end() ? -1 : static_cast<int>(it - order.begin());
    nPos = std::clamp(nPos + (nKeyCode == 40 ? 1 : -1), 0, static_cast<int>(order.size()) - 1);
    if (order[nPos] == m_nSelected)
        return;
    m_nSelected = order[nPos];
    NodeClicked();
}

void CFakeProjectTree::UserEndLabelEdit(std::string_view szText)
{
    if (!m_bEditingLabel)
        return;
    // The edit is closed before AfterLabelEdit; the index is taken beforehand and range-checked
    // afterwards, since the handler may cancel or change the nodes.
    m_bEditingLabel = false;
    const int nIndex = m_nSelected;
    bool bCancel = false;
    RaiseEvent("AfterLabelEdit",
               [&]
               {
                   if (m_Events.AfterLabelEdit)
                       m_Events.AfterLabelEdit(bCancel, szText);
               });
    if (!bCancel && nIndex >= 1 && nIndex <= NodeCount())
        m_Nodes[nIndex - 1].szText = szText;
}

std::optional<std::string> CFakeFolderDialog::ChooseFolder(std::string_view szTitle)
{
    // Every call returns the same choice until SetChoice changes it.
    Record("ChooseFolder", std::string(szTitle));
    return m_Choice;
}

CFakeWindows::CFakeWindows()
{
    // ResetMain runs before the fields are set, so it cannot overwrite them; the language is set
    // to 9 and the notifier and switcher members are installed.
    ResetMain();
    Main().gnLanguage = 9;
    Main().pNotifier = &notifier;
    Main().pGridSwitcher = &switcher;
}

CFakeWindows::~CFakeWindows()
{
    ResetMain();
}
} // namespace editor::test
