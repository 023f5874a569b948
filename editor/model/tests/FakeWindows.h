#pragma once
// Test support for every editor folder: fakes of the window interfaces that
// record each call in order ("SetRedraw(0)", "AddRow(a|b)") and keep what a
// window would show. A shared journal, when given, gets every fake's calls
// with its name ("grid.SetRedraw(1)", "switcher.SetVisible(grid)"), so a test
// can check the order across windows.

#include "editor/model/Interfaces.h"

#include <deque>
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
    bool AskYesNo(std::string_view szQuestion) override;
    void SetWaitCursor(bool bWait) override;

    // The texts of the OK messages and of the questions, in order.
    const std::vector<std::string>& Messages() const { return m_Messages; }
    const std::vector<std::string>& Questions() const { return m_Questions; }
    bool WaitCursor() const { return m_bWaitCursor; }
    // Answers of the next questions in order; afterwards the default answer.
    void QueueAnswer(bool bYes) { m_Answers.push_back(bYes); }
    void SetDefaultAnswer(bool bYes) { m_bDefaultAnswer = bYes; }

private:
    std::vector<std::string> m_Messages;
    std::vector<std::string> m_Questions;
    std::deque<bool> m_Answers;
    bool m_bDefaultAnswer = true;
    bool m_bWaitCursor = false;
};

// A grid of text cells; row 0 is the header. A cell outside the grid raises
// run-time error 9, as the grid control does.
class CFakeGrid final : public IGrid, public CRecorder
{
public:
    CFakeGrid(std::string szName, std::vector<std::string> header, CJournal* pJournal = nullptr);

    void SetRedraw(bool bRedraw) override;
    int RowCount() const override;
    std::string CellText(int nRow, int nCol) const override;
    void SetCellText(int nRow, int nCol, std::string_view szText) override;
    void ReduceToHeader() override;
    void AddRow(std::string_view szTabSeparated) override;
    void SetColumnWidth(int nCol, int nTwips) override;
    void SelectCell(int nRow, int nCol) override;

    // Test set-up: a grid of that many rows (empty cells below the header).
    void SetRowCount(int nRows);
    bool Redraw() const { return m_bRedraw; }
    int ColumnWidth(int nCol) const;
    int SelectedRow() const { return m_nSelectedRow; }
    int SelectedCol() const { return m_nSelectedCol; }
    // The row's cells joined with "|".
    std::string RowText(int nRow) const;

private:
    void CheckCell(int nRow, int nCol) const;

    std::vector<std::vector<std::string>> m_Rows;
    std::vector<int> m_Widths;
    bool m_bRedraw = true;
    int m_nSelectedRow = -1;
    int m_nSelectedCol = -1;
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

    const std::vector<SNode>& Nodes() const { return m_Nodes; }
    bool Visible() const { return m_bVisible; }

private:
    std::vector<SNode> m_Nodes;
    bool m_bVisible = false;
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
