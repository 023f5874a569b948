#pragma once
// Test support for every editor folder: fakes of the window interfaces that
// record each call in order ("SetRedraw(0)", "AddRow(a|b)") and keep what a
// window would show. A shared journal, when given, gets every fake's calls
// with its name ("grid.SetRedraw(1)", "switcher.SetVisible(grid)"), so a test
// can check the order across windows.

#include "editor/model/Interfaces.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace editor::test
{
using CJournal = std::vector<std::string>;

class CRecorder
{
public:
    explicit CRecorder(std::string szName, CJournal* pJournal = nullptr)
        : m_szName(std::move(szName)), m_pJournal(pJournal)
    {
    }
    const std::string& Name() const { return m_szName; }
    const std::vector<std::string>& Calls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // The next call of that name (as "AddRow") raises run-time error 5 after
    // it was recorded.
    void FailAt(std::string szCall) { m_szFailAt = std::move(szCall); }

protected:
    void Record(const std::string& szCall, const std::string& szArguments = "") const;

private:
    std::string m_szName;
    CJournal* m_pJournal;
    mutable std::vector<std::string> m_Calls;
    mutable std::string m_szFailAt;
};

class CFakeNotifier final : public IUserNotifier, public CRecorder
{
public:
    explicit CFakeNotifier(CJournal* pJournal = nullptr) : CRecorder("notifier", pJournal) {}

    void ShowMessage(std::string_view szText) override;
    bool AskYesNo(std::string_view szQuestion, EDefaultAnswer eDefault) override;
    void SetWaitCursor(bool bWait) override;

    // The texts of the OK messages and of the questions, in order.
    const std::vector<std::string>& Messages() const { return m_Messages; }
    const std::vector<std::string>& Questions() const { return m_Questions; }
    // The default button of each question, in the same order.
    const std::vector<EDefaultAnswer>& DefaultAnswers() const { return m_DefaultAnswers; }
    bool WaitCursor() const { return m_bWaitCursor; }
    // Answers of the next questions in order; afterwards the default answer.
    void QueueAnswer(bool bYes) { m_Answers.push_back(bYes); }
    void SetDefaultAnswer(bool bYes) { m_bDefaultAnswer = bYes; }
    // Forgets the calls, messages, questions and queued answers so far.
    void Clear()
    {
        ClearCalls();
        m_Messages.clear();
        m_Questions.clear();
        m_DefaultAnswers.clear();
        m_Answers.clear();
    }

private:
    std::vector<std::string> m_Messages;
    std::vector<std::string> m_Questions;
    std::vector<EDefaultAnswer> m_DefaultAnswers;
    std::deque<bool> m_Answers;
    bool m_bDefaultAnswer = true;
    bool m_bWaitCursor = false;
};

// A grid of text cells; row 0 is the header. A cell outside the grid raises
// run-time error 9, as the grid control does. The User* calls act as the
// user would on the real grid and raise the same events, in the same order
// and under the same guard, so handler tests run here and on CFlexGrid.
class CFakeGrid final : public IGrid, public CRecorder
{
public:
    CFakeGrid(std::string szName, std::vector<std::string> header, CJournal* pJournal = nullptr);

    void SetRedraw(bool bRedraw) override;
    int RowCount() const override;
    // Not recorded: tests size the grid with it before the calls they check.
    void SetRowCount(int nRows) override;
    int ColCount() const override;
    void SetColCount(int nCols) override;
    void SetFixedRows(int nRows) override;
    void SetFixedCols(int nCols) override;
    std::string CellText(int nRow, int nCol) const override;
    void SetCellText(int nRow, int nCol, std::string_view szText) override;
    std::string Text() const override;
    void SetText(std::string_view szText) override;
    void ReduceToHeader() override;
    void AddRow(std::string_view szTabSeparated) override;
    void RemoveRow(int nRow) override;
    void SetColumnWidth(int nCol, int nTwips) override;
    void SetColumnAlignLeft(int nCol) override;
    void SetColumnAlignRight(int nCol) override;
    int Row() const override { return m_nRow; }
    int Col() const override { return m_nCol; }
    int SelectedRow() const { return m_nRow; }
    int SelectedCol() const { return m_nCol; }
    void SetRow(int nRow) override;
    void SetCol(int nCol) override;
    int RowSel() const override { return m_nRowSel; }
    int ColSel() const override { return m_nColSel; }
    void SelectCell(int nRow, int nCol) override;
    int MouseRow() const override { return m_nMouseRow; }
    int MouseCol() const override { return m_nMouseCol; }
    int TopRow() const override { return std::max(m_nTopRow, m_nFixedRows); }
    void SetTopRow(int nRow) override;
    void Sort(int nCol, int nEndCol) override;
    void SetToolTipText(std::string_view szText) override;
    void SetComboList(std::string_view szList) override;
    void EditCell() override;
    void SetEvents(SGridEvents events) override { m_Events = std::move(events); }
    void SetSelectionMode(EGridSelection selection) override;
    void SetEditable(bool bEditable) override;
    void SetFontSize(int nPoints) override;
    int FontSize() const override { return m_nFontSize; }

    // The user: keys by code with no editor open (F2 113, Enter 13, Esc 27,
    // Tab 9, Delete 46) or into the open editor (Tab, and Enter in a text
    // box, confirm and move on; Enter in a list confirms; Esc cancels).
    void UserKey(int nKeyCode);
    // Characters typed: the first one opens the editor when none is open.
    void UserType(std::string_view szText);
    void UserPaste(std::string_view szText);
    void UserDoubleClick(int nRow, int nCol);
    void UserMouseDown(int nButton, int nRow, int nCol);
    // A left press with Shift: the cell becomes current, the selection
    // reaches from it back to the cell that was current.
    void UserShiftClick(int nRow, int nCol);
    // Picks an entry of the open choice list by its position.
    void UserChoose(int nIndex);
    void UserFocus(bool bFocus);
    // A double-click on a data cell opens the editor (the tag list).
    void SetEditOnDoubleClick(bool bOn) { m_bEditOnDoubleClick = bOn; }
    bool EditorOpen() const { return m_bEditing; }
    bool EditorIsList() const { return m_bEditorIsList; }
    const std::string& EditorText() const { return m_szEditor; }

    bool Redraw() const { return m_bRedraw; }
    int ColumnWidth(int nCol) const;
    // 'L' left, 'R' right, ' ' as the grid aligns by itself.
    char ColumnAlignment(int nCol) const;
    EGridSelection SelectionMode() const { return m_Selection; }
    bool Editable() const { return m_bEditable; }
    int FixedRows() const { return m_nFixedRows; }
    int FixedCols() const { return m_nFixedCols; }
    const std::string& ToolTipText() const { return m_szToolTip; }
    // The row's cells joined with "|".
    std::string RowText(int nRow) const;

private:
    void CheckCell(int nRow, int nCol) const;
    // The pointer over the cell and its MouseDown event (button, shift).
    void PressMouse(int nButton, int nShift, int nRow, int nCol);
    void RaiseEvent(std::string_view szEvent, const std::function<void()>& handler);
    void StartEdit(char chOpening);
    void EditorKey(int nKeyAscii);
    void EndEdit(bool bConfirm, int nMoveCols);
    void MoveCurrent(int nRow, int nCol);

    std::vector<std::vector<std::string>> m_Rows;
    std::vector<int> m_Widths;
    std::vector<char> m_Alignment;
    SGridEvents m_Events;
    EGridSelection m_Selection = EGridSelection::Block;
    bool m_bEditable = true;
    int m_nFontSize = 8;
    int m_nTopRow = 0;
    bool m_bRedraw = true;
    int m_nFixedRows = 1;
    int m_nFixedCols = 0;
    int m_nRow = 0;
    int m_nCol = 0;
    int m_nRowSel = 0;
    int m_nColSel = 0;
    int m_nMouseRow = 0;
    int m_nMouseCol = 0;
    std::string m_szToolTip;
    std::string m_szComboList;
    bool m_bEditing = false;
    bool m_bEditorIsList = false;
    // F2 and EditCell open the editor with its text selected: the first
    // character replaces it.
    bool m_bEditorSelected = false;
    bool m_bEditOnDoubleClick = false;
    bool m_bFocus = false;
    int m_nEditRow = 0;
    int m_nEditCol = 0;
    std::string m_szEditor;
};

class CFakeGridSwitcher final : public IGridSwitcher, public CRecorder
{
public:
    explicit CFakeGridSwitcher(CJournal* pJournal = nullptr) : CRecorder("switcher", pJournal) {}
    void SetVisible(IGrid* pGrid) override;
    // The grid made visible last, nullptr for none.
    IGrid* Visible() const { return m_pVisible; }

private:
    IGrid* m_pVisible = nullptr;
};

class CFakeLabel final : public ILabel, public CRecorder
{
public:
    explicit CFakeLabel(CJournal* pJournal = nullptr) : CRecorder("label", pJournal) {}
    void SetCaption(std::string_view szCaption) override;
    const std::string& Caption() const { return m_szCaption; }

private:
    std::string m_szCaption = "(unset)";
};

// A tree of nodes in the order added; the User* calls raise the tree's
// events as the real tree does.
class CFakeProjectTree final : public IProjectTree, public CRecorder
{
public:
    struct SNode
    {
        std::string szParentKey;
        std::string szKey;
        std::string szText;
        std::string szImage;
        int nTag = 0;
        bool bExpanded = false;
    };

    explicit CFakeProjectTree(CJournal* pJournal = nullptr) : CRecorder("tree", pJournal) {}
    void Clear() override;
    void AddNode(std::string_view szParentKey, std::string_view szKey, std::string_view szText,
                 std::string_view szImage, int nTag, bool bExpanded) override;
    void Show() override;
    int NodeCount() const override { return static_cast<int>(m_Nodes.size()); }
    STreeNode Node(int nIndex) const override;
    std::optional<STreeNode> SelectedNode() const override;
    void SelectNode(std::string_view szKey) override;
    void StartLabelEdit() override;
    void SetEvents(STreeEvents events) override { m_Events = std::move(events); }
    void SetFontSize(int nPoints) override;
    int FontSize() const override { return m_nFontSize; }

    // A press of the button (1 left, 2 right) on the node with that key.
    void UserPress(std::string_view szKey, int nButton);
    // A key by code: Up 38 and Down 40 move the selection.
    void UserKey(int nKeyCode);
    // Ends the open label edit with that text.
    void UserEndLabelEdit(std::string_view szText);
    bool EditingLabel() const { return m_bEditingLabel; }

    const std::vector<SNode>& Nodes() const { return m_Nodes; }
    bool Visible() const { return m_bVisible; }

private:
    int IndexOf(std::string_view szKey) const;
    void RaiseEvent(std::string_view szEvent, const std::function<void()>& handler);
    void NodeClicked();

    std::vector<SNode> m_Nodes;
    STreeEvents m_Events;
    int m_nSelected = 0;
    int m_nFontSize = 8;
    bool m_bVisible = false;
    bool m_bEditingLabel = false;
};

class CFakeFolderDialog final : public IFolderDialog, public CRecorder
{
public:
    explicit CFakeFolderDialog(CJournal* pJournal = nullptr) : CRecorder("folders", pJournal) {}
    std::optional<std::string> ChooseFolder(std::string_view szTitle) override;
    // What the next dialogs answer; nullopt is Cancel.
    void SetChoice(std::optional<std::string> choice) { m_Choice = std::move(choice); }

private:
    std::optional<std::string> m_Choice;
};

// Installs a fake notifier and grid switcher into the program state, which it
// resets before and after.
class CFakeWindows
{
public:
    CFakeWindows();
    ~CFakeWindows();
    CFakeWindows(const CFakeWindows&) = delete;
    CFakeWindows& operator=(const CFakeWindows&) = delete;

    CJournal journal;
    CFakeNotifier notifier{&journal};
    CFakeGridSwitcher switcher{&journal};
};
} // namespace editor::test
