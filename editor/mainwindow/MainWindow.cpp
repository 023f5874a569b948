/*
 * Builds the Qt main window and passes its events to frmOPC. The constructor creates the client
 * widget, the project tree, the labels, the splitter handles and bars, one CFlexGrid per EGrid,
 * the menus and the toolbar. It then hands frmOPC the grids and itself as the visibility, menu,
 * toolbar and view interfaces. Menu items are found by (EMenu, index) in m_Actions. Toolbar
 * buttons are found by slot in m_pButtons. Every menu, toolbar and close event runs inside
 * GuardEvent. Layout is worked out in twips by LayOutHeader and LayOutMainWindow, which run again
 * on each resize and at the end of each splitter drag. StartTagforge sets the application name,
 * builds the window, then runs Form_Load, and gives back no window when the load fails.
 */
#include "editor/mainwindow/MainWindow.h"

#include "desktop/FileDialog.h"
#include "desktop/QtTranslations.h"
#include "editor/forms/CreateDialog.h"
#include "editor/forms/OnlineDialog.h"
#include "editor/forms/TestDialog.h"
#include "editor/grids/FormCodes.h"
#include "editor/model/EventGuard.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace editor
{
namespace
{
// The control names of the menu arrays, as their handlers are named.
const char* MenuName(EMenu menu)
{
    // The array is indexed by the enum's underlying value, so the order here decides the name of
    // each EMenu. Only the values 0 to 8 have a name.
    static constexpr const char* kNames[] = {"mnuMain",   "mnuFile", "mnuEdit",
                                             "mnuExtras", "mnuSize", "mnuLanguage",
                                             "mnuLog",    "mnuHelp", "mnuTest"};
    return kNames[static_cast<int>(menu)];
}

// The toolbar's row at the top of the client area, as designed.
constexpr double kToolbarHeight = 330;

// The toolbar's buttons are numbered 1 to 8, as their handler knows them.
std::size_t ButtonSlot(int nButton)
{
    // The slot is the button number itself, so button 3 is m_pButtons[3]. Numbers outside 1 to 8
    // raise the subscript error rather than read another slot.
    if (nButton < 1 || nButton > 8)
        Raise(errSubscript);
    return static_cast<std::size_t>(nButton);
}

int Pixels(double dTwips)
{
    // lround rounds half away from zero, so a distance of 2.5 pixels becomes 3.
    return static_cast<int>(std::lround(dTwips / kTwipsPerPixel));
}

void Place(QWidget* pWidget, const SBounds& bounds)
{
    // Each field is rounded on its own, so left plus width in pixels can differ by one from the
    // rounded right edge.
    pWidget->setGeometry(Pixels(bounds.dLeft), Pixels(bounds.dTop), Pixels(bounds.dWidth),
                         Pixels(bounds.dHeight));
}

// The separator under the toolbar row: an etched horizontal line.
QWidget* MakeSeparator(QWidget* pParent)
{
    auto* pFrame = new QFrame(pParent);
    pFrame->setFrameShape(QFrame::HLine);
    pFrame->setFrameShadow(QFrame::Sunken);
    return pFrame;
}

// The product's name at the right end of the toolbar row.
QWidget* MakeLogo(QWidget* pParent)
{
    // Bold, italic, dark blue text, aligned right so that it ends at the right edge of the bounds
    // that Place gives the label.
    auto* pLogo = new QLabel(QStringLiteral("Ruvi OPC"), pParent);
    pLogo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = pLogo->font();
    font.setBold(true);
    font.setItalic(true);
    pLogo->setFont(font);
    QPalette palette = pLogo->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    pLogo->setPalette(palette);
    return pLogo;
}

// A splitter's grab handle: it catches the mouse with the split cursor; any
// button drags. It is drawn as a splitter of the desktop's style, so that
// users find it without hunting for the cursor.
class CSplitterHandle final : public QWidget
{
public:
    // bTree selects the tree's splitter, which moves along x. Otherwise it is the tag splitter,
    // which moves along y. The three callbacks lead to the window's SplitterDown, SplitterMove and
    // SplitterUp.
    CSplitterHandle(QWidget* pParent, bool bTree, std::function<void()> down,
                    std::function<void(int)> move, std::function<void()> up)
        : QWidget(pParent), m_bTree(bTree), m_Down(std::move(down)), m_Move(std::move(move)),
          m_Up(std::move(up))
    {
        setCursor(bTree ? Qt::SplitHCursor : Qt::SplitVCursor);
    }

protected:
    // No button is checked, so a right or middle press starts a drag too.
    void mousePressEvent(QMouseEvent*) override { m_Down(); }
    void mouseMoveEvent(QMouseEvent* pEvent) override
    {
        // The position is relative to the handle. SplitterMove adds the handle's own offset to
        // turn it into a client coordinate.
        const QPoint pos = pEvent->position().toPoint();
        m_Move(m_bTree ? pos.x() : pos.y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_Up(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The Mid color is filled first so that the handle stays visible under styles whose
        // CE_Splitter draws little or nothing.
        painter.fillRect(rect(), palette().color(QPalette::Mid));
        QStyleOption option;
        option.initFrom(this);
        // State_Horizontal is set only for the tree's handle, so the style draws its grip for a
        // side-by-side split.
        option.state.setFlag(QStyle::State_Horizontal, m_bTree);
        style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
    }

private:
    bool m_bTree;
    std::function<void()> m_Down;
    std::function<void(int)> m_Move;
    std::function<void()> m_Up;
};

// A splitter's drag bar: gray, shown only while its splitter is dragged.
QWidget* MakeBar(QWidget* pParent)
{
    auto* pBar = new QWidget(pParent);
    // A widget without auto-fill paints no background, so the gray would not show without it.
    pBar->setAutoFillBackground(true);
    QPalette palette = pBar->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    pBar->setPalette(palette);
    // The bar stays hidden until SplitterDown places it over its handle.
    pBar->hide();
    return pBar;
}
} // namespace

CMainWindow::CMainWindow(IEditorLibraries& libraries, ISettingsStore& settings, IProgramExit& exit,
                         const std::filesystem::path& programFolder)
    : m_pClient(new QWidget(this)), m_pTree(new CProjectTree("tvwMain", m_pClient)),
      m_pTagsLabel(new CFormLabel(m_pClient)), m_pWarningsLabel(new CFormLabel(m_pClient)),
      m_pHandleHorz(new CSplitterHandle(
          m_pClient, true, [this] { SplitterDown(true); },
          [this](int nPos) { SplitterMove(true, nPos); }, [this] { SplitterUp(true); })),
      m_pHandleVert(new CSplitterHandle(
          m_pClient, false, [this] { SplitterDown(false); },
          [this](int nPos) { SplitterMove(false, nPos); }, [this] { SplitterUp(false); })),
      m_pBarHorz(MakeBar(m_pClient)), m_pBarVert(MakeBar(m_pClient)),
      m_pFrame1(MakeSeparator(m_pClient)), m_pLogo1(MakeLogo(m_pClient)),
      m_Notifier(this, QStringLiteral("Tagforge")), m_ToolWindows(this)
{
    // The tree's previous layout starts at the designed top-left with no size. LayOutMainWindow
    // gets it as input.previous on the first resize.
    setCentralWidget(m_pClient);
    m_Layout.tvwMain = {30, 510, 0, 0};
    CMainGrids grids;
    // m_pGrids is indexed by the enum value, and SizeControls relies on this when it places each
    // grid by id.
    for (std::size_t i = 0; i < kGridCount; ++i)
    {
        const auto id = static_cast<EGrid>(i);
        m_pGrids[i] = new CFlexGrid(std::string(GridName(id)), m_pClient);
        grids.Set(id, *m_pGrids[i]);
    }
    // The lists are made with their columns: the texts of a language chosen
    // at start reach their headers before the first layout.
    Grid(EGrid::vsgTags).SetColCount(kTagColumns);
    // The tag list edits on a double-click, as users of such lists expect.
    Grid(EGrid::vsgWarnings).SetColCount(kWarningColumns);
    // The tag list edits on a double-click, as users of such lists expect.
    Grid(EGrid::vsgTags).SetEditOnDoubleClick(true);
    // Menus and toolbar come before frmOPC, so every item and button already exists when frmOPC
    // reaches them through these interfaces. Otherwise Action would raise the subscript error.
    BuildMenus();
    BuildToolbar();
    // The window is passed four times: as IControlVisibility, IMenus, IToolbar and IMainView.
    m_pForm = std::make_unique<frmOPC>(SMainControls{grids, *m_pTree, *m_pTagsLabel,
                                                     *m_pWarningsLabel, *this, *this, *this, *this},
                                       libraries, settings, exit, programFolder);
    m_pForm->SetTools(m_ToolWindows, ProgramLauncher());
    // These globals point into this window and its form. The destructor clears them only while
    // they still point here.
    Main().pNotifier = &m_Notifier;
    Main().pGridSwitcher = &m_pForm->GridSwitcher();
}

CMainWindow::~CMainWindow()
{
    // The check avoids clearing a notifier or switcher that another window set after this one.
    if (Main().pNotifier == &m_Notifier)
        Main().pNotifier = nullptr;
    if (Main().pGridSwitcher == &m_pForm->GridSwitcher())
        Main().pGridSwitcher = nullptr;
}

QAction* CMainWindow::AddAction(QMenu& menu, EMenu id, int nIndex, const QString& szCaption)
{
    QAction* pAction = menu.addAction(szCaption);
    // Assigning to m_Actions[id][nIndex] replaces any action already stored at that index, without
    // removing it from the menu.
    m_Actions[id][nIndex] = pAction;
    connect(pAction, &QAction::triggered, this,
            [this, pAction, id, nIndex](bool bChecked)
            {
                // The handler sets the check marks itself.
                if (pAction->isCheckable())
                    pAction->setChecked(!bChecked);
                // Qt has already toggled a checkable action when triggered fires. The line above
                // undoes that, so only the handler's SetChecked changes the mark.
                OnMenu(id, nIndex);
            });
    return pAction;
}

void CMainWindow::BuildMenus()
{
    // Title n is stored at m_pTitleMenus[n - 1] for MenuOfTitle. Its aboutToShow calls
    // mnuMain_Click(n), so the form can adjust the items just before the menu opens.
    const auto title = [this](int nIndex, const QString& szCaption)
    {
        auto* pMenu = new QMenu(szCaption, this);
        m_pTitleMenus[static_cast<std::size_t>(nIndex - 1)] = pMenu;
        connect(pMenu, &QMenu::aboutToShow, this,
                [this, nIndex] { OnMenu(EMenu::mnuMain, nIndex); });
        // The fifth title is the tag list's popup, never in the menu bar.
        m_Actions[EMenu::mnuMain][nIndex] =
            nIndex <= 4 ? menuBar()->addMenu(pMenu) : pMenu->menuAction();
        return pMenu;
    };
    // Titles and most items start with empty text and get their captions through SetCaption.
    QMenu& file = *title(1, {});
    for (int nIndex = 1; nIndex <= 4; ++nIndex)
        AddAction(file, EMenu::mnuFile, nIndex);
    // Index 10 is the separator above the recent entries 11 to 14. It is hidden with them because
    // the list starts empty.
    m_Actions[EMenu::mnuFile][10] = file.addSeparator();
    for (int nIndex = 11; nIndex <= 14; ++nIndex)
        AddAction(file, EMenu::mnuFile, nIndex)->setVisible(false);
    m_Actions[EMenu::mnuFile][10]->setVisible(false);
    // Index 20 separates the recent entries from End at 21. ItemCount(mnuFile) is therefore 21,
    // not the number of items.
    m_Actions[EMenu::mnuFile][20] = file.addSeparator();
    AddAction(file, EMenu::mnuFile, 21);

    QMenu& edit = *title(2, {});
    for (int nIndex = 1; nIndex <= 5; ++nIndex)
        AddAction(edit, EMenu::mnuEdit, nIndex);
    AddAction(edit, EMenu::mnuEdit, 6, QStringLiteral("Testen"));

    QMenu& extras = *title(3, {});
    AddAction(extras, EMenu::mnuExtras, 1);
    AddAction(extras, EMenu::mnuExtras, 2);
    // Extras item 3 is the language submenu. Item 1 is its only entry at build time, and AddItem
    // appends the rest.
    m_pLanguageMenu = extras.addMenu(QString());
    m_Actions[EMenu::mnuExtras][3] = m_pLanguageMenu->menuAction();
    AddAction(*m_pLanguageMenu, EMenu::mnuLanguage, 1, QStringLiteral("__"))->setCheckable(true);
    // Extras item 4 is the size submenu, with two checkable entries.
    QMenu* pSize = extras.addMenu(QString());
    m_Actions[EMenu::mnuExtras][4] = pSize->menuAction();
    AddAction(*pSize, EMenu::mnuSize, 1)->setCheckable(true);
    AddAction(*pSize, EMenu::mnuSize, 2)->setCheckable(true);
    AddAction(extras, EMenu::mnuExtras, 5);
    // Extras item 6 is the log submenu. Its two captions are fixed here, with access keys on the
    // digits.
    QMenu* pLog = extras.addMenu(QString());
    m_Actions[EMenu::mnuExtras][6] = pLog->menuAction();
    AddAction(*pLog, EMenu::mnuLog, 1, QStringLiteral("LOG&1.TXT"));
    AddAction(*pLog, EMenu::mnuLog, 2, QStringLiteral("LOG&2.TXT"));
    for (int nIndex = 7; nIndex <= 12; ++nIndex)
        AddAction(extras, EMenu::mnuExtras, nIndex);

    QMenu& help = *title(4, QStringLiteral("&?"));
    for (int nIndex = 1; nIndex <= 4; ++nIndex)
        AddAction(help, EMenu::mnuHelp, nIndex);

    // Title 5 holds the tag list's single command and opens only through PopupMenu.
    AddAction(*title(5, {}), EMenu::mnuTest, 1);
}

void CMainWindow::BuildToolbar()
{
    m_pToolbar = new QToolBar(m_pClient);
    m_pToolbar->setFloatable(false);
    m_pToolbar->setMovable(false);
    m_pToolbar->setIconSize(QSize(16, 16));
    // Pairs of slot and standard icon, in rising slot order. The loop below depends on that order.
    const std::pair<int, QStyle::StandardPixmap> buttons[] = {{2, QStyle::SP_FileIcon},
                                                              {3, QStyle::SP_DialogOpenButton},
                                                              {4, QStyle::SP_DialogSaveButton},
                                                              {6, QStyle::SP_TrashIcon},
                                                              {8, QStyle::SP_BrowserReload}};
    std::size_t nNext = 0;
    // The loop walks slots 1 to 8 alongside the pairs. Slot 1 gets a separator. Slots 2, 3 and 4
    // get buttons. Slot 5 gets a separator, slot 6 a button, slot 7 a separator and slot 8 a
    // button.
    for (int nSlot = 1; nSlot <= 8; ++nSlot)
    {
        if (nNext < std::size(buttons) && buttons[nNext].first == nSlot)
        {
            // A separator is stored in its slot too, so the toolbar interface methods act on it
            // without error.
            m_pButtons[nSlot] =
                m_pToolbar->addAction(style()->standardIcon(buttons[nNext].second), QString());
            // The buttons take no focus: the tag list keeps it for the delete.
            m_pToolbar->widgetForAction(m_pButtons[nSlot])->setFocusPolicy(Qt::NoFocus);
            connect(m_pButtons[nSlot], &QAction::triggered, this,
                    [this, nSlot] { OnToolbarButton(nSlot); });
            ++nNext;
        }
        else
            m_pButtons[nSlot] = m_pToolbar->addSeparator();
    }
}

// Gives nullptr both for a menu without items and for an index never built.
QAction* CMainWindow::Find(EMenu menu, int nIndex) const
{
    const auto items = m_Actions.find(menu);
    if (items == m_Actions.end())
        return nullptr;
    const auto item = items->second.find(nIndex);
    return item == items->second.end() ? nullptr : item->second;
}

QAction& CMainWindow::Action(EMenu menu, int nIndex) const
{
    QAction* pAction = Find(menu, nIndex);
    // An index that was never built raises the subscript error, as an array control would.
    if (pAction == nullptr)
        Raise(errSubscript);
    return *pAction;
}

QMenu& CMainWindow::MenuOfTitle(int nIndex) const
{
    if (nIndex < 1 || nIndex > 5)
        Raise(errSubscript);
    return *m_pTitleMenus[static_cast<std::size_t>(nIndex - 1)];
}

void CMainWindow::OnMenu(EMenu menu, int nIndex)
{
    // The event label joins the control name and "Click", for example "mnuFile" and "Click".
    GuardEvent(EventLabel(MenuName(menu), "Click"),
               [&]
               {
                   switch (menu)
                   {
                   case EMenu::mnuMain:
                       m_pForm->mnuMain_Click(nIndex);
                       break;
                   case EMenu::mnuFile:
                       m_pForm->mnuFile_Click(nIndex);
                       break;
                   case EMenu::mnuEdit:
                       m_pForm->mnuEdit_Click(nIndex);
                       break;
                   case EMenu::mnuSize:
                       m_pForm->mnuSize_Click(nIndex);
                       break;
                   case EMenu::mnuLanguage:
                       m_pForm->mnuLanguage_Click(nIndex);
                       break;
                   case EMenu::mnuTest:
                       // The online view is created on the first use of the tag list's command and
                       // then kept.
                       m_pForm->mnuTest_Click(nIndex, OnlineView().Form());
                       break;
                   case EMenu::mnuExtras:
                       m_pForm->mnuExtras_Click(nIndex);
                       break;
                   case EMenu::mnuLog:
                       m_pForm->mnuLog_Click(nIndex);
                       break;
                   case EMenu::mnuHelp:
                       m_pForm->mnuHelp_Click(nIndex);
                       break;
                   default:
                       break;
                   }
               });
}

frmOnline& CMainWindow::OnlineView()
{
    if (!m_pOnline)
        m_pOnline = std::make_unique<frmOnline>();
    return *m_pOnline;
}

void CMainWindow::OnToolbarButton(int nButton)
{
    GuardEvent(EventLabel("Toolbar1", "ButtonClick"),
               [&] { m_pForm->Toolbar1_ButtonClick(nButton); });
}

int CMainWindow::ItemCount(EMenu menu) const
{
    const auto items = m_Actions.find(menu);
    // The map is ordered, so this gives the highest index in use. For mnuFile it is 21 even though
    // eleven items exist.
    return items == m_Actions.end() || items->second.empty() ? 0 : items->second.rbegin()->first;
}

void CMainWindow::AddItem(EMenu menu)
{
    // Only the language submenu grows at run time. Any other menu raises invalid call.
    if (menu != EMenu::mnuLanguage)
        Raise(errInvalidCall);
    // The new entry takes the next index: a second call after the build makes item 3. It starts
    // hidden until the form shows it.
    QAction* pAction = AddAction(*m_pLanguageMenu, menu, ItemCount(menu) + 1);
    pAction->setCheckable(true);
    pAction->setVisible(false);
}

std::string CMainWindow::Caption(EMenu menu, int nIndex) const
{
    return Action(menu, nIndex).text().toStdString();
}

void CMainWindow::SetCaption(EMenu menu, int nIndex, std::string_view szCaption)
{
    QAction& action = Action(menu, nIndex);
    // A title's text is set both on its QMenu and on the action that stands for it in the bar.
    if (menu == EMenu::mnuMain)
        MenuOfTitle(nIndex).setTitle(FromUtf8(szCaption));
    action.setText(FromUtf8(szCaption));
}

std::string CMainWindow::Tag(EMenu menu, int nIndex) const
{
    // The tag is kept as the action's data, as a string.
    return Action(menu, nIndex).data().toString().toStdString();
}

void CMainWindow::SetTag(EMenu menu, int nIndex, std::string_view szTag)
{
    Action(menu, nIndex).setData(FromUtf8(szTag));
}

void CMainWindow::SetEnabled(EMenu menu, int nIndex, bool bEnabled)
{
    Action(menu, nIndex).setEnabled(bEnabled);
}

void CMainWindow::SetVisible(EMenu menu, int nIndex, bool bVisible)
{
    Action(menu, nIndex).setVisible(bVisible);
}

bool CMainWindow::Checked(EMenu menu, int nIndex) const
{
    return Action(menu, nIndex).isChecked();
}

void CMainWindow::SetChecked(EMenu menu, int nIndex, bool bChecked)
{
    QAction& action = Action(menu, nIndex);
    // The action is made checkable first, so SetChecked also works on items that were built
    // without a check mark.
    action.setCheckable(true);
    action.setChecked(bChecked);
}

bool CMainWindow::Enabled(int nButton) const
{
    return m_pButtons[ButtonSlot(nButton)]->isEnabled();
}

void CMainWindow::SetEnabled(int nButton, bool bEnabled)
{
    m_pButtons[ButtonSlot(nButton)]->setEnabled(bEnabled);
}

int CMainWindow::Tag(int nButton) const
{
    return m_ButtonTags[ButtonSlot(nButton)];
}

void CMainWindow::SetTag(int nButton, int nTag)
{
    // Button tags live in their own array indexed by slot, apart from the QActions.
    m_ButtonTags[ButtonSlot(nButton)] = nTag;
}

void CMainWindow::SetToolTip(int nButton, std::string_view szToolTip)
{
    m_pButtons[ButtonSlot(nButton)]->setToolTip(FromUtf8(szToolTip));
}

void CMainWindow::SetTitle(std::string_view szTitle)
{
    setWindowTitle(FromUtf8(szTitle));
}

void CMainWindow::SetLanguage(std::int32_t nLanguage)
{
    // The language number is narrowed to 16 bits before the Qt translations are installed.
    desktop::InstallQtTranslations(static_cast<std::uint16_t>(nLanguage));
}

void CMainWindow::ProcessEvents()
{
    QApplication::processEvents();
}

SWindowRect CMainWindow::Rect() const
{
    // The position is the frame's, in twips. The size is the client area's plus the frame
    // constants, the same outer size that Move takes.
    return {pos().x() * kTwipsPerPixel, pos().y() * kTwipsPerPixel,
            m_pClient->width() * kTwipsPerPixel + kFrameWidth,
            m_pClient->height() * kTwipsPerPixel + kFrameHeight};
}

void CMainWindow::Move(const SWindowRect& rect)
{
    move(Pixels(rect.nLeft), Pixels(rect.nTop));
    // Before the window is shown the menu bar may not have its final height yet, so its size hint
    // stands in. Its height is added because resize sizes the whole main window.
    const int nMenuHeight =
        menuBar()->isVisible() ? menuBar()->height() : menuBar()->sizeHint().height();
    // A rectangle smaller than the frame gives a size of 0 rather than a negative one.
    resize(std::max(Pixels(rect.nWidth - kFrameWidth), 0),
           std::max(Pixels(rect.nHeight - kFrameHeight), 0) + nMenuHeight);
}

double CMainWindow::GridRowsHeight(int nRows, int nFontSize) const
{
    const CFlexGrid& grid = Grid(EGrid::vsgTCPRWDVC);
    // Example: 3 rows of 20 pixels with a 1-pixel frame give 62 pixels, then converted to twips.
    return (nRows * grid.RowHeight(nFontSize) + 2 * grid.frameWidth()) * kTwipsPerPixel;
}

std::optional<std::string> CMainWindow::RunFileDialog(desktop::CFileDialog& dialog)
{
    const std::optional<QString> szChosen = dialog.Choose();
    // A cancelled dialog gives nullopt, which callers take as no choice.
    if (!szChosen)
        return std::nullopt;
    return szChosen->toStdString();
}

std::optional<std::string> CMainWindow::ChooseFolder(std::string_view szTitle)
{
    // Save as starts in the project's folder, else in the user's home.
    const QString szProject = FromUtf8(Main().gszProjectPath);
    // The project's folder is used only when it is set and still exists.
    desktop::CFileDialog dialog(
        desktop::EFileChoice::Folder, this, FromUtf8(szTitle),
        !szProject.isEmpty() && QDir(szProject).exists() ? szProject : QDir::homePath());
    return RunFileDialog(dialog);
}

std::optional<std::string> CMainWindow::ChooseOpenFile(std::string_view szFolder,
                                                       std::string_view szFileName,
                                                       std::string_view szFilterText)
{
    // Any name: the load answers a file that does not exist.
    desktop::CFileDialog dialog(desktop::EFileChoice::Open, this, QString(), FromUtf8(szFolder));
    // The name in any letter case: a root file copied from Windows may be
    // spelt "TAGSERVER.ini".
    QString szPattern;
    // Each letter becomes a bracket of both cases, so "ab.ini" turns into "[aA][bB].[iI][nN][iI]"
    // and any spelling matches.
    for (const QChar ch : FromUtf8(szFileName))
        szPattern +=
            ch.isLetter() ? QStringLiteral("[%1%2]").arg(ch.toLower(), ch.toUpper()) : QString(ch);
    // The bracket pattern stays out of the filter's visible text.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(FromUtf8(szFilterText) + QStringLiteral(" (") + szPattern +
                         QStringLiteral(")"));
    dialog.selectFile(FromUtf8(szFileName));
    return RunFileDialog(dialog);
}

SCreateResult CMainWindow::ShowCreateForm(std::int32_t nMode)
{
    // The form is created once, with this window as parent, and reused with a new mode on each
    // call.
    if (m_pCreate == nullptr)
        m_pCreate = new frmCreate(this);
    m_pCreate->Form().nMode(nMode);
    m_pCreate->Show();
    // The results are read after Show returns, from the same form object.
    const CCreateForm& form = m_pCreate->Form();
    return {form.bCancel(), form.szName(), form.nType()};
}

void CMainWindow::ShowTestForm()
{
    frmTest().Show();
}

void CMainWindow::PopupMenu(int nTitle, int nX, int nY)
{
    // Title 5 opens over the tag grid, and every other title over the tree. The coordinates are
    // twips relative to that viewport.
    QWidget* pWhere = nTitle == 5 ? Grid(EGrid::vsgTags).viewport() : m_pTree->viewport();
    // exec blocks until the menu closes.
    MenuOfTitle(nTitle).exec(pWhere->mapToGlobal(QPoint(Pixels(nX), Pixels(nY))));
}

void CMainWindow::PostTabKey()
{
    // The event is posted, not sent, so the grid handles it after the current event finishes. Qt
    // takes ownership of the posted event.
    QApplication::postEvent(&Grid(EGrid::vsgTags),
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

bool CMainWindow::IsNormalState() const
{
    // Normal means none of minimized, maximized or full screen is set.
    return (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) ==
           0;
}

void CMainWindow::SetTreeVisible(bool bVisible)
{
    m_pTree->setVisible(bVisible);
}

void CMainWindow::SetTreeStyle(int nIndentTwips)
{
    m_pTree->setRootIsDecorated(true);
    m_pTree->setIndentation(Pixels(nIndentTwips));
}

void CMainWindow::SetGridVisible(EGrid grid, bool bVisible)
{
    Grid(grid).setVisible(bVisible);
}

void CMainWindow::SetLabelVisible(EListLabel label, bool bVisible)
{
    (label == EListLabel::lblTags ? m_pTagsLabel : m_pWarningsLabel)->setVisible(bVisible);
}

void CMainWindow::closeEvent(QCloseEvent* pEvent)
{
    // bCancel starts false, so the close goes ahead unless Form_Unload sets it.
    bool bCancel = false;
    GuardEvent(EventLabel("Form", "Unload"), [&] { m_pForm->Form_Unload(bCancel); });
    if (bCancel)
        pEvent->ignore();
    else
        pEvent->accept();
}

void CMainWindow::resizeEvent(QResizeEvent* pEvent)
{
    // The base resizeEvent runs first, so the client widget already has its new size below.
    QMainWindow::resizeEvent(pEvent);
    // The outer size never goes below its minimum: the window grows back.
    const int nMinWidth = Pixels(kMinOuterWidth - kFrameWidth);
    const int nMinHeight = Pixels(kMinOuterHeight - kFrameHeight);
    // If the client area is too small, the window grows by the shortfall and returns. The resize
    // that follows brings a new event, and that event does the layout. Example: a minimum of 600
    // pixels against a client 550 wide adds 50.
    if (m_pClient->width() < nMinWidth || m_pClient->height() < nMinHeight)
    {
        resize(width() + std::max(nMinWidth - m_pClient->width(), 0),
               height() + std::max(nMinHeight - m_pClient->height(), 0));
        return;
    }
    const double dOuterWidth = m_pClient->width() * kTwipsPerPixel + kFrameWidth;
    // The header layout takes the outer width and the toolbar's top in twips, and gets the
    // previous header as its starting point.
    m_Header = LayOutHeader(dOuterWidth, m_pToolbar->y() * kTwipsPerPixel, m_Header);
    Place(m_pFrame1, m_Header.Frame1);
    Place(m_pLogo1, m_Header.picLogo1);
    // The logo lies on the toolbar row, above the toolbar.
    m_pLogo1->raise();
    SizeControls();
}

void CMainWindow::SizeControls()
{
    const double dInnerWidth = m_pClient->width() * kTwipsPerPixel;
    const double dInnerHeight = m_pClient->height() * kTwipsPerPixel;
    // The toolbar fills the top row at its designed height, apart from LayOutMainWindow.
    m_pToolbar->setGeometry(0, 0, m_pClient->width(), Pixels(kToolbarHeight));
    SLayoutInput input;
    input.dOuterWidth = dInnerWidth + kFrameWidth;
    input.dOuterHeight = dInnerHeight + kFrameHeight;
    input.dInnerWidth = dInnerWidth;
    // Both split positions hold what the last drag set. LayOutMainWindow decides what a position
    // of 0 means.
    input.dSplitX = m_dSplitHorz;
    input.dSplitY = m_dSplitVert;
    input.previous = m_Layout;
    m_Layout = LayOutMainWindow(input);
    Place(m_pHandleHorz, m_Layout.imgSplitterHorz);
    Place(m_pHandleVert, m_Layout.imgSplitterVert);
    // The tag splitter's handle lies beneath the tree.
    m_pHandleVert->lower();
    Place(m_pTree, m_Layout.tvwMain);
    for (std::size_t i = 0; i < kGridCount; ++i)
    {
        const auto id = static_cast<EGrid>(i);
        // All device grids share one set of bounds, and all property grids share another. Which
        // grid shows is left to SetGridVisible.
        Place(m_pGrids[i], id == EGrid::vsgTags       ? m_Layout.vsgTags
                           : id == EGrid::vsgWarnings ? m_Layout.vsgWarnings
                           : IsDeviceGrid(id)         ? m_Layout.deviceGrids
                                                      : m_Layout.propertyGrids);
    }
    Place(m_pWarningsLabel, m_Layout.lblWarnings);
    Place(m_pTagsLabel, m_Layout.lblTags);
}

void CMainWindow::SplitterDown(bool bTree)
{
    QWidget* pBar = bTree ? m_pBarHorz : m_pBarVert;
    // The bar starts exactly over its handle and is raised above the tree and the grids.
    pBar->setGeometry((bTree ? m_pHandleHorz : m_pHandleVert)->geometry());
    // Above the tree and the grids while it moves.
    pBar->raise();
    pBar->show();
    m_bSplitterMoving = true;
}

void CMainWindow::SplitterMove(bool bTree, int nPosition)
{
    // Mouse moves outside a drag are ignored.
    if (!m_bSplitterMoving)
        return;
    const QWidget* pHandle = bTree ? m_pHandleHorz : m_pHandleVert;
    // The handle's offset plus the mouse offset inside it gives the client coordinate, converted
    // to twips.
    const double dPosition =
        static_cast<double>((bTree ? pHandle->x() : pHandle->y()) + nPosition) * kTwipsPerPixel;
    // The far limit compares the client coordinate with the outer size.
    const double dOuter = bTree ? m_pClient->width() * kTwipsPerPixel + kFrameWidth
                                : m_pClient->height() * kTwipsPerPixel + kFrameHeight;
    // The position is kept 2000 twips from each edge. With an outer width of 12000, 11000 becomes
    // 10000 and 1500 becomes 2000.
    const double dAt = dPosition < 2000 ? 2000 : std::min(dPosition, dOuter - 2000);
    QWidget* pBar = bTree ? m_pBarHorz : m_pBarVert;
    if (bTree)
        pBar->move(Pixels(dAt), pBar->y());
    else
        pBar->move(pBar->x(), Pixels(dAt));
    (bTree ? m_dSplitDrag.first : m_dSplitDrag.second) = dAt;
}

void CMainWindow::SplitterUp(bool bTree)
{
    if (m_bSplitterMoving)
    {
        // A press without any move leaves the drag position at 0, so the splitter keeps its place.
        if (bTree && m_dSplitDrag.first > 0)
            m_dSplitHorz = m_dSplitDrag.first;
        if (!bTree && m_dSplitDrag.second > 0)
            m_dSplitVert = m_dSplitDrag.second;
    }
    // The drag position is reset before the layout, so the next drag starts from 0.
    m_dSplitDrag = {0, 0};
    SizeControls();
    (bTree ? m_pBarHorz : m_pBarVert)->hide();
    m_bSplitterMoving = false;
}

void CApplicationExit::End()
{
    // exit leaves the application's event loop with code 0.
    QApplication::exit(0);
}

std::unique_ptr<CMainWindow> StartTagforge(const std::vector<std::string>& args,
                                           IEditorLibraries& libraries, ISettingsStore& settings,
                                           IProgramExit& exit,
                                           const std::filesystem::path& programFolder)
{
    // Windows without a title of their own, message boxes among them, show it.
    QCoreApplication::setApplicationName(QStringLiteral("Tagforge"));
    // The application name is set first, so windows without a title of their own show it.
    auto pWindow = std::make_unique<CMainWindow>(libraries, settings, exit, programFolder);
    // When Form_Load fails, the window is destroyed here and the caller gets nullptr.
    if (!pWindow->Form().Form_Load(args))
        return nullptr;
    return pWindow;
}
} // namespace editor
