#pragma once
// The editor's main window on Qt: the menu bar, the toolbar, the project
// tree, the thirteen grids and the two list labels, placed absolutely in the
// client area. It implements the window interfaces of frmOPC and routes the
// menu commands to its procedures.

#include "editor/grids/FlexGrid.h"
#include "editor/grids/FormLabel.h"
#include "editor/grids/MessageNotifier.h"
#include "editor/grids/ProjectTree.h"
#include "editor/mainwindow/MainForm.h"
#include "editor/mainwindow/ToolWindows.h"
#include "editor/mainwindow/WindowLayout.h"

#include <QMainWindow>

#include <array>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QToolBar;

namespace desktop
{
class CFileDialog;
}

namespace editor
{
class frmCreate;
class frmOnline;

class CMainWindow final : public QMainWindow,
                          public IMenus,
                          public IToolbar,
                          public IMainView,
                          public IControlVisibility
{
public:
    CMainWindow(IEditorLibraries& libraries, ISettingsStore& settings, IProgramExit& exit,
                const std::filesystem::path& programFolder);
    ~CMainWindow() override;

    frmOPC& Form() { return *m_pForm; }
    // The forms and the viewer of the tools and help commands.
    CToolWindows& ToolWindows() { return m_ToolWindows; }
    CFlexGrid& Grid(EGrid grid) const { return *m_pGrids[static_cast<std::size_t>(grid)]; }
    CProjectTree& Tree() const { return *m_pTree; }
    CFormLabel& TagsLabel() const { return *m_pTagsLabel; }
    CFormLabel& WarningsLabel() const { return *m_pWarningsLabel; }
    QToolBar& Toolbar() const { return *m_pToolbar; }
    // The action of a menu item (for tests and pictures); error 9 for none.
    QAction& Action(EMenu menu, int nIndex) const;
    // The drop-down menu under a title of the menu bar (1 File to 4 Help,
    // 5 the tag list's popup).
    QMenu& MenuOfTitle(int nIndex) const;
    // The online view of a tag, one for the editor run, made at first use.
    frmOnline& OnlineView();

    // IMenus
    int ItemCount(EMenu menu) const override;
    void AddItem(EMenu menu) override;
    std::string Caption(EMenu menu, int nIndex) const override;
    void SetCaption(EMenu menu, int nIndex, std::string_view szCaption) override;
    std::string Tag(EMenu menu, int nIndex) const override;
    void SetTag(EMenu menu, int nIndex, std::string_view szTag) override;
    void SetEnabled(EMenu menu, int nIndex, bool bEnabled) override;
    void SetVisible(EMenu menu, int nIndex, bool bVisible) override;
    bool Checked(EMenu menu, int nIndex) const override;
    void SetChecked(EMenu menu, int nIndex, bool bChecked) override;

    // IToolbar
    bool Enabled(int nButton) const override;
    void SetEnabled(int nButton, bool bEnabled) override;
    int Tag(int nButton) const override;
    void SetTag(int nButton, int nTag) override;
    void SetToolTip(int nButton, std::string_view szToolTip) override;

    // IMainView
    void SetTitle(std::string_view szTitle) override;
    void SetLanguage(std::int32_t nLanguage) override;
    void ProcessEvents() override;
    SWindowRect Rect() const override;
    void Move(const SWindowRect& rect) override;
    bool IsNormalState() const override;
    void Show() override { show(); }
    void Hide() override { hide(); }
    void SetTreeVisible(bool bVisible) override;
    void SetTreeStyle(int nIndentTwips) override;
    double SplitHorz() const override { return m_dSplitHorz; }
    void SetSplitHorz(double dLeft) override { m_dSplitHorz = dLeft; }
    double SplitVert() const override { return m_dSplitVert; }
    void SetSplitVert(double dTop) override { m_dSplitVert = dTop; }
    double GridRowsHeight(int nRows, int nFontSize) const override;
    std::optional<std::string> ChooseFolder(std::string_view szTitle) override;
    std::optional<std::string> ChooseOpenFile(std::string_view szFolder,
                                              std::string_view szFileName,
                                              std::string_view szFilterText) override;
    SCreateResult ShowCreateForm(std::int32_t nMode) override;
    void ShowTestForm() override;
    void PopupMenu(int nTitle, int nX, int nY) override;
    void PostTabKey() override;

    // IControlVisibility
    void SetGridVisible(EGrid grid, bool bVisible) override;
    void SetLabelVisible(EListLabel label, bool bVisible) override;

    // The splitters' grab handles and drag bars (for tests and pictures).
    QWidget& SplitterHandle(bool bTree) const { return *(bTree ? m_pHandleHorz : m_pHandleVert); }
    QWidget& SplitterBar(bool bTree) const { return *(bTree ? m_pBarHorz : m_pBarVert); }
    // The separator under the toolbar row and the product logo at its right.
    QWidget& Frame1() const { return *m_pFrame1; }
    QWidget& Logo() const { return *m_pLogo1; }

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QAction* AddAction(QMenu& menu, EMenu id, int nIndex, const QString& szCaption = {});
    void BuildMenus();
    void BuildToolbar();
    void SizeControls();
    QAction* Find(EMenu menu, int nIndex) const;
    // The chosen path of a file dialog run modally; nullopt on Cancel.
    static std::optional<std::string> RunFileDialog(desktop::CFileDialog& dialog);
    void OnMenu(EMenu menu, int nIndex);
    void OnToolbarButton(int nButton);
    // A drag of a splitter: bTree the tree splitter (x), else the tag
    // splitter (y); positions in pixels of the handle.
    void SplitterDown(bool bTree);
    void SplitterMove(bool bTree, int nPosition);
    void SplitterUp(bool bTree);

    QWidget* m_pClient;
    QToolBar* m_pToolbar = nullptr;
    CProjectTree* m_pTree;
    std::array<CFlexGrid*, kGridCount> m_pGrids{};
    CFormLabel* m_pTagsLabel;
    CFormLabel* m_pWarningsLabel;
    QWidget* m_pHandleHorz;
    QWidget* m_pHandleVert;
    QWidget* m_pBarHorz;
    QWidget* m_pBarVert;
    QWidget* m_pFrame1;
    QWidget* m_pLogo1;
    // As designed: the separator 120 high, the logo 1500 by 330.
    SHeaderLayout m_Header{{0, 330, 0, 120}, {0, 0, 1500, 330}};
    bool m_bSplitterMoving = false;
    // Where the bars were dragged (twips), 0 while not moved.
    std::pair<double, double> m_dSplitDrag{0, 0};
    std::map<EMenu, std::map<int, QAction*>> m_Actions;
    std::array<QMenu*, 5> m_pTitleMenus{};
    QMenu* m_pLanguageMenu = nullptr;
    std::array<QAction*, 9> m_pButtons{}; // slot 1 to 8
    std::array<int, 9> m_ButtonTags{};
    // The tree stands at 30, 510 as designed; the rest follows it.
    SWindowLayout m_Layout;
    double m_dSplitHorz = 2000;
    double m_dSplitVert = 2000;
    CMessageNotifier m_Notifier;
    // Made at its first use and kept for the run.
    frmCreate* m_pCreate = nullptr;
    CToolWindows m_ToolWindows;
    std::unique_ptr<frmOPC> m_pForm;
    // Without an owner, as the tag list's command shows it.
    std::unique_ptr<frmOnline> m_pOnline;
};

// The program's window exit: the event loop ends.
class CApplicationExit final : public IProgramExit
{
public:
    void End() override;
};

// Builds the main window and runs its start-up with the command line's
// words; nullptr when the start ended (a library missing).
std::unique_ptr<CMainWindow> StartTagforge(const std::vector<std::string>& args,
                                           IEditorLibraries& libraries, ISettingsStore& settings,
                                           IProgramExit& exit,
                                           const std::filesystem::path& programFolder);
} // namespace editor
