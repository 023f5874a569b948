// The tagforge window offscreen with the real libraries, the shipped
// language list and settings in a registry file of the test's own.

#include "desktop/TextWindow.h"
#include "desktop/tests/EventLoopWait.h"
#include "desktop/tests/PlainTextCheck.h"
#include "editor/mainwindow/MainWindow.h"
#include "editor/mainwindow/tests/MainWindowFixture.h"
#include "editor/mainwindow/tests/RecordingTools.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/Project.h"
#include "opcserver/tests/TagServerProcess.h"
#include "platform/Registry.h"
#include "platform/tests/ScopedVariable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace editor::test
{
namespace
{
class MainWindowTest : public CMainWindowFixture
{
protected:
    // Keeps the '&' mnemonic marker of the action's text, so expectations compare against strings
    // such as "&File" and "&Datei".
    static std::string Text(const QAction& action) { return action.text().toStdString(); }
    // A copy of the demo project in the folder; the path of its root file.
    std::string CopyDemo(const std::filesystem::path& folder) const
    {
        // Missing parents are made too. std::filesystem::copy_file with default options throws if
        // a target already exists, so copying the demo twice into one folder fails the test.
        std::filesystem::create_directories(folder);
        // Every file of the demo folder except its .md files is copied, so the folder holds only
        // what the editor loads and the tag server serves.
        for (const auto& entry : std::filesystem::directory_iterator(EDITOR_EXAMPLES "/demo"))
            if (entry.path().extension() != ".md")
                std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
        // The root project file keeps the demo's upper-case name; later saves of a new project
        // write "Tagserver.ini" instead.
        return (folder / "TAGSERVER.ini").string();
    }
    // File > Open through the dialog on a copy of the demo in the program's
    // INI folder; it loads without a question.
    std::string OpenDemo(CMainWindow& window)
    {
        // The INI folder sits under the fixture's own folder; that is where Open starts once the
        // folder exists, so the load raises no question.
        const std::string szRoot = CopyDemo(m_Folder.Path() / "INI");
        // The answer is queued before the trigger because the dialog is modal: the answerer hands
        // it the file as soon as the dialog shows.
        m_Boxes.ChooseFile(QString::fromStdString(szRoot));
        // Entry 2 of the File menu is Open; entry 1 is New project, 3 is Save and 4 is Save as, as
        // the tests below use them.
        window.Action(EMenu::mnuFile, 2).trigger();
        // Lets queued and posted events run, so the tree, grids and caption reflect the loaded
        // project before the caller checks them.
        Settle();
        return szRoot;
    }
    QTreeWidgetItem* Item(const char* szText) const
    {
        const QList<QTreeWidgetItem*> items = m_pWindow->Tree().findItems(
            QString::fromUtf8(szText), Qt::MatchExactly | Qt::MatchRecursive);
        // Matches exactly and through all levels. Zero matches or more than one both give null, so
        // a name that appears twice in the tree cannot be clicked by name.
        return items.size() == 1 ? items.front() : nullptr;
    }
    void ClickNode(const char* szText, Qt::MouseButton button = Qt::LeftButton)
    {
        QTreeWidgetItem* pItem = Item(szText);
        // Fails and returns from this helper only; the calling test goes on but is already marked
        // failed.
        ASSERT_NE(pItem, nullptr) << szText;
        CProjectTree& tree = m_pWindow->Tree();
        // The click goes to the viewport at the centre of the item's rectangle in viewport
        // coordinates, as a real mouse would, so the tree's own press and selection handling runs.
        QTest::mouseClick(tree.viewport(), button, {}, tree.visualItemRect(pItem).center());
        Settle();
    }
    // The next popup menu: its command of that text runs once the menu has
    // closed, as after a click on it.
    void ChooseLater(const QString& szText)
    {
        m_Boxes.Queue(
            [szText](QWidget* pWindow)
            {
                // The answerer hands over whatever window opens next; anything other than a menu
                // fails here.
                auto* pMenu = qobject_cast<QMenu*>(pWindow);
                ASSERT_NE(pMenu, nullptr);
                // Closing first lets the menu's own event loop return. The trigger is queued so
                // the command runs after that, outside the popup, as after a real click.
                pMenu->close();
                // Mnemonic markers are removed before the comparison, so "Add PLC" matches an
                // action text with an '&'. Every action whose text matches is triggered.
                for (QAction* pAction : pMenu->actions())
                    if (pAction->text().remove('&') == szText)
                        QMetaObject::invokeMethod(pAction, &QAction::trigger, Qt::QueuedConnection);
            });
    }
    // The texts of the item's children.
    std::vector<std::string> Children(const char* szText) const
    {
        std::vector<std::string> texts;
        // A missing or ambiguous node also gives an empty list, just like a node without children.
        if (const QTreeWidgetItem* pItem = Item(szText))
            for (int i = 0; i < pItem->childCount(); ++i)
                texts.push_back(pItem->child(i)->text(0).toStdString());
        return texts;
    }
    // The grid shown in the property pane (the only visible one of the eleven).
    std::vector<EGrid> VisibleGrids() const
    {
        std::vector<EGrid> visible;
        // The grids are indexed by the EGrid values 0 to kGridCount - 1.
        for (std::size_t i = 0; i < kGridCount; ++i)
        {
            const auto grid = static_cast<EGrid>(i);
            // The tag list and the warnings list can show beside a property grid, so they are left
            // out. The result then holds exactly one grid when the pane shows a single property
            // grid.
            if (grid != EGrid::vsgTags && grid != EGrid::vsgWarnings &&
                m_pWindow->Grid(grid).isVisible())
                visible.push_back(grid);
        }
        return visible;
    }
};

TEST_F(MainWindowTest, EnglishThenGerman)
{
    // The window starts in English with no project loaded: the tree and the project grid are
    // hidden and the first Edit command is disabled.
    CMainWindow& window = Start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle().toStdString(), "Tagforge");
    EXPECT_EQ(Text(window.Action(EMenu::mnuMain, 1)), "&File");
    EXPECT_EQ(Text(window.Action(EMenu::mnuMain, 4)), "&?");
    // Passes if the fifth main-menu entry is either hidden or absent from the menu bar.
    EXPECT_FALSE(window.Action(EMenu::mnuMain, 5).isVisible() &&
                 window.menuBar()->actions().contains(&window.Action(EMenu::mnuMain, 5)));
    EXPECT_EQ(Text(window.Action(EMenu::mnuLanguage, 1)), "&Deutsch");
    EXPECT_EQ(Text(window.Action(EMenu::mnuLanguage, 2)), "&English");
    EXPECT_TRUE(window.Action(EMenu::mnuLanguage, 2).isChecked());
    EXPECT_FALSE(window.Action(EMenu::mnuLanguage, 1).isChecked());
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).CellText(0, 0), "Property");
    EXPECT_TRUE(window.Grid(EGrid::vsgOPC).isHidden());
    EXPECT_TRUE(window.Tree().isHidden());
    EXPECT_FALSE(window.Action(EMenu::mnuEdit, 1).isEnabled());
    // The help page path is built from the fixture folder and ends in _E for English.
    EXPECT_EQ(Main().gszHelpFile, (m_Folder.Path() / "Tagforge_E.html").string());

    // Entry 1 of the language menu is German. Switching retranslates menus, grid headers, toolbar
    // tips and the help page at once, without a restart.
    window.Action(EMenu::mnuLanguage, 1).trigger();

    // The program stores German as language number 7; the same value is written to the registry in
    // the test of the missing parser library.
    EXPECT_EQ(Main().gnLanguage, 7);
    EXPECT_TRUE(window.Action(EMenu::mnuLanguage, 1).isChecked());
    EXPECT_FALSE(window.Action(EMenu::mnuLanguage, 2).isChecked());
    EXPECT_EQ(Text(window.Action(EMenu::mnuMain, 1)), "&Datei");
    EXPECT_EQ(window.MenuOfTitle(1).title().toStdString(), "&Datei");
    EXPECT_EQ(Text(window.Action(EMenu::mnuFile, 1)), "Neues Projekt");
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).CellText(0, 0), "Eigenschaft");
    // The tag file row of a station grid is translated too, not only the header cell.
    EXPECT_EQ(window.Grid(EGrid::vsgTCPRWDVC).CellText(1, 0), "Dateiname f\xC3\xBCr Tags");
    EXPECT_EQ(window.Grid(EGrid::vsgWarnings).CellText(0, 0), "Typ");
    EXPECT_EQ(window.Toolbar().actions()[5]->toolTip().toStdString(),
              "Markierte Tags l\xC3\xB6schen");
    // The help page follows the language: _D for German.
    EXPECT_EQ(Main().gszHelpFile, (m_Folder.Path() / "Tagforge_D.html").string());
    // The streamed message is evaluated only when the check fails, and Seen() is non-empty then,
    // so indexing [0] is valid.
    EXPECT_TRUE(m_Boxes.Seen().empty()) << m_Boxes.Seen()[0];
}

TEST_F(MainWindowTest, BiggerFontAndASecondStartRestoresTheSettings)
{
    CMainWindow& window = Start();
    // Entry 2 of the size menu is the larger font, which must reach all kGridCount grids and the
    // tree (12 points); the two size entries are exclusive.
    window.Action(EMenu::mnuSize, 2).trigger();
    for (std::size_t i = 0; i < kGridCount; ++i)
        EXPECT_EQ(window.Grid(static_cast<EGrid>(i)).FontSize(), 12);
    EXPECT_EQ(window.Tree().FontSize(), 12);
    EXPECT_TRUE(window.Action(EMenu::mnuSize, 2).isChecked());
    EXPECT_FALSE(window.Action(EMenu::mnuSize, 1).isChecked());
    window.Action(EMenu::mnuLanguage, 1).trigger();
    // The rectangle is in twips: left 300, top 450, width 13500, height 9690.
    window.Move({300, 450, 13500, 9690});
    Settle();
    EXPECT_EQ(window.Rect(), (SWindowRect{300, 450, 13500, 9690}));
    // Closing saves the language, font size and window rectangle into the test's registry file and
    // ends the program once.
    Close();
    EXPECT_EQ(m_Exit.nEnds, 1);

    // A second window reads those settings back, so the rectangle, German and the large font come
    // back without any action.
    CMainWindow& again = Start();
    EXPECT_EQ(again.Rect(), (SWindowRect{300, 450, 13500, 9690}));
    EXPECT_EQ(Main().gnLanguage, 7);
    EXPECT_TRUE(again.Action(EMenu::mnuLanguage, 1).isChecked());
    EXPECT_EQ(again.windowTitle().toStdString(), "Tagforge");
    // The Extras title is expected to be the same text in both languages, so this shows the menu
    // was built, not which language is active.
    EXPECT_EQ(Text(again.Action(EMenu::mnuMain, 3)), "E&xtras");
    EXPECT_EQ(again.Grid(EGrid::vsgOPC).FontSize(), 12);
    EXPECT_TRUE(again.Action(EMenu::mnuSize, 2).isChecked());
}

TEST_F(MainWindowTest, ReconfigureFollowsTheTagServersRegistration)
{
    // Each Start makes a new window, and m_pWindow follows the latest, so the second Start sees
    // the registration written between the two.
    EXPECT_FALSE(Start().Action(EMenu::mnuExtras, 10).isEnabled());
    EXPECT_FALSE(m_pWindow->Enabled(8));
    // The registration is a DisplayName value under the services key in the LocalMachine root of
    // the test's registry file.
    ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::LocalMachine,
                                            "System\\CurrentControlSet\\Services\\RuviOpcServer",
                                            "DisplayName", "Ruvi OPC Server"));
    EXPECT_TRUE(Start().Action(EMenu::mnuExtras, 10).isEnabled());
    EXPECT_TRUE(m_pWindow->Enabled(8));
}

TEST_F(MainWindowTest, WithoutTheParserLibraryTheStartEnds)
{
    // The bin folder holds only a link to the editor's own library, so the parser library the
    // start looks for beside it is missing.
    const std::filesystem::path folder = m_Folder.Path() / "bin";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(platform::GetExecutableFolder() / "Tagforge.so",
                                    folder / "Tagforge.so");
    // The language is stored beforehand as 7, so the failure message shows in German.
    const std::string szStored = "Software\\ROZIZUDOVARE\\Settings";
    ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::CurrentUser, szStored,
                                            "Language", "7"));
    // CLibraryBinding looks for its libraries in this folder alone.
    CLibraryBinding libraries(folder);
    CModalAnswerer& answerer = m_Boxes;
    // The single error box is answered with Ok; the start must then return null rather than a
    // window.
    answerer.PressButton(QMessageBox::Ok);

    EXPECT_EQ(StartTagforge({}, libraries, m_Settings, m_Exit, m_Folder.Path()), nullptr);

    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0], "Tagforge|Die Datei 'Tagparse.so' konnte nicht im Verzeichnis " +
                                      folder.string() +
                                      " gefunden werden. Die Anwendung wird beendet.");
    EXPECT_EQ(m_Exit.nEnds, 1);
    // An aborted start leaves the stored language as it was and writes no window position: the
    // "Left" setting stays unset and the default "-" comes back.
    EXPECT_EQ(m_Settings.GetSetting("ROZIZUDOVARE", "Settings", "Language", "-"), "7");
    EXPECT_EQ(m_Settings.GetSetting("ROZIZUDOVARE", "Settings", "Left", "-"), "-");
}
TEST_F(MainWindowTest, TooSmallAWindowGrowsBackAndTheListsFollowTheSplitters)
{
    CMainWindow& window = Start();
    // 6000 by 3000 twips is below the minimum size, so the window grows back to 9000 by 6000.
    window.Move({0, 0, 6000, 3000});
    Settle();
    EXPECT_EQ(window.Rect(), (SWindowRect{0, 0, 9000, 6000}));
    // Splitter positions are in twips. 3000 twips plus a 60-twip gap is 3060 / 15 = 204 pixels for
    // the grids' left edge. For the tag list, (2505 + 60) / 15 = 171 pixels from the top.
    window.SetSplitHorz(3000);
    window.SetSplitVert(2505);
    // 12000 by 9000 twips is 800 by 600 pixels at 15 twips per pixel.
    window.Move({0, 0, 12000, 9000});
    Settle();
    // 3000 + 60 twips: the grids begin at pixel 204, the tag list under the bar.
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).geometry().left(), 204);
    EXPECT_EQ(window.Grid(EGrid::vsgTags).geometry().top(), 171);
    // The tree's width is (3000 - 30) / 15 = 198 pixels.
    EXPECT_EQ(window.Tree().geometry(), QRect(2, 34, 198, 518));
    // The separator spans the outer width, the logo ends 180 twips before it.
    EXPECT_EQ(window.Frame1().geometry(), QRect(0, 22, 800, 8));
    // The logo ends at pixel 788, which is 12 pixels (180 twips) before the 800-pixel width.
    EXPECT_EQ(window.Logo().geometry(), QRect(688, 0, 100, 22));
}
TEST_F(MainWindowTest, SplitterDragsMoveTheBarAndLayOutOnRelease)
{
    // The stored split of 2000 twips is read at start: 2000 / 15 = 133.3, so the handle sits at
    // pixel 133.
    m_Settings.SaveSetting(kSettingsApp, "Settings", "SplitHorz", "2000");
    CMainWindow& window = Start();
    window.Move({0, 0, 12000, 9000});
    Settle();
    QWidget& handle = window.SplitterHandle(true);
    QWidget& bar = window.SplitterBar(true);
    const QRect tree = window.Tree().geometry();
    EXPECT_EQ(handle.x(), 133);
    // A right-button press starts a drag as well as a left one; the bar is shown during the drag
    // and the panes stay put until release.
    QTest::mousePress(&handle, Qt::RightButton, {}, QPoint(2, 10));
    EXPECT_TRUE(bar.isVisible());
    // The bar is clamped between 2000 twips and the outer width minus 2000: with 12000 twips that
    // is 133 to 10000 / 15 = 666.7, shown as 667.
    QTest::mouseMove(&handle, QPoint(-100, 10));
    EXPECT_EQ(bar.x(), 133) << "stops at 2000 twips";
    QTest::mouseMove(&handle, QPoint(700, 10));
    EXPECT_EQ(bar.x(), 667) << "stops at the outer width - 2000 (10000 twips)";
    QTest::mouseMove(&handle, QPoint(100, 10));
    EXPECT_EQ(bar.x(), 233);
    EXPECT_EQ(window.Tree().geometry(), tree) << "only the bar moves";
    // On release the split becomes 233 * 15 = 3495 twips. The tree gets (3495 - 30) / 15 = 231
    // pixels and the grids start at (3495 + 60) / 15 = 237.
    QTest::mouseRelease(&handle, Qt::RightButton, {}, QPoint(100, 10));
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(window.SplitHorz(), 233 * 15);
    EXPECT_EQ(window.Tree().width(), (233 * 15 - 30) / 15);
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).x(), 237);

    // The tag splitter: a press and release without a move lays out unchanged.
    QWidget& tagHandle = window.SplitterHandle(false);
    const QRect tags = window.Grid(EGrid::vsgTags).geometry();
    // A press and release at the same point must not shift the tag list, even by rounding.
    QTest::mousePress(&tagHandle, Qt::LeftButton, {}, QPoint(400, 2));
    QTest::mouseRelease(&tagHandle, Qt::LeftButton, {}, QPoint(400, 2));
    EXPECT_EQ(window.Grid(EGrid::vsgTags).geometry(), tags);
    QTest::mousePress(&tagHandle, Qt::LeftButton, {}, QPoint(400, 2));
    // Dragging the tag splitter 100 pixels down moves the top of the tag list by exactly 100
    // pixels.
    QTest::mouseMove(&tagHandle, QPoint(400, 100));
    QTest::mouseRelease(&tagHandle, Qt::LeftButton, {}, QPoint(400, 100));
    EXPECT_EQ(window.Grid(EGrid::vsgTags).y(), tags.y() + 100);
}

using Texts = std::vector<std::string>;

TEST_F(MainWindowTest, OpenTheDemoAndBrowseItsTree)
{
    CMainWindow& window = Start();
    const std::string szRoot = OpenDemo(window);
    // Only the file dialog has come and gone; a load that raised a question would add a box here.
    EXPECT_EQ(m_Boxes.Seen().size(), 1u) << "the file dialog alone";
    EXPECT_EQ(m_Boxes.Pending(), 0u);
    // The caption carries the full path of the root file in brackets.
    EXPECT_EQ(window.windowTitle().toStdString(), "Tagforge - (" + szRoot + ")");
    EXPECT_TRUE(window.Tree().isVisible());
    EXPECT_EQ(Children("OPC-Project"), (Texts{"Cell", "PressLine", "Mixing"}));
    EXPECT_EQ(Children("Cell"), (Texts{"Oven", "Filler", "Packer"}));
    EXPECT_EQ(Children("PressLine"), (Texts{"Press"}));
    EXPECT_EQ(Children("Mixing"), (Texts{"Mixer", "Dosing"}));
    EXPECT_EQ(VisibleGrids(), std::vector<EGrid>{EGrid::vsgOPC});
    // Row 1, column 1 of the project grid holds the root file name without its folder.
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).CellText(1, 1), "TAGSERVER.ini");
    // Entry 11 of the File menu is the first recent-project entry.
    EXPECT_EQ(Text(window.Action(EMenu::mnuFile, 11)), szRoot);

    // One row per node: which property grid its click shows, and the value expected in the given
    // row of column 1.
    struct SNodeGrid
    {
        const char* szNode;
        EGrid grid;
        int nRow;
        const char* szValue;
    };
    const SNodeGrid nodes[] = {
        {"Cell", EGrid::vsgTCPISONW, 2, "Cell.ini"},
        {"Oven", EGrid::vsgTCPISODVC, 3, "127.0.0.3"},
        {"Filler", EGrid::vsgTCPISODVC, 1, "Filler.csv"},
        {"PressLine", EGrid::vsgTCPRWNW, 2, "PressLine.ini"},
        {"Press", EGrid::vsgTCPRWDVC, 1, "Press.csv"},
        {"Mixing", EGrid::vsgMPINW, 2, "Mixing.ini"},
        {"Dosing", EGrid::vsgMPIDVC, 1, "Dosing.csv"},
        {"OPC-Project", EGrid::vsgOPC, 1, "TAGSERVER.ini"},
    };
    // Nodes are clicked in table order. The root comes last, so the loop also checks that
    // returning to the root hides the last device grid.
    for (const SNodeGrid& node : nodes)
    {
        ClickNode(node.szNode);
        EXPECT_EQ(VisibleGrids(), std::vector<EGrid>{node.grid}) << node.szNode;
        EXPECT_EQ(window.Grid(node.grid).CellText(node.nRow, 1), node.szValue) << node.szNode;
    }
    // A station shows its tags, and the Edit menu and delete button follow the node.
    ClickNode("Filler");
    IGrid& tags = window.Grid(EGrid::vsgTags);
    EXPECT_TRUE(window.Grid(EGrid::vsgTags).isVisible());
    EXPECT_EQ(tags.CellText(1, 1), "Level");
    EXPECT_EQ(tags.CellText(3, 2), "DB5,W6");
    // On a device the fourth Edit command is enabled and the third is not. Toolbar tag 6 is 2 on a
    // device, against 1 on a network and 0 with tags marked, as later tests show.
    EXPECT_TRUE(window.Action(EMenu::mnuEdit, 4).isEnabled());
    EXPECT_FALSE(window.Action(EMenu::mnuEdit, 3).isEnabled());
    EXPECT_EQ(static_cast<IToolbar&>(window).Tag(6), 2);
    EXPECT_EQ(Main().gnActNetwork, 1);
    EXPECT_EQ(Main().gnActDevice, 2);
    // A key move clicks the next node.
    QTest::keyClick(&window.Tree(), Qt::Key_Down);
    Settle();
    EXPECT_EQ(Main().gnActDevice, 3);
    EXPECT_EQ(tags.CellText(1, 1), "Outputs");
    // Still only the file dialog; the streamed back() is only read when the check fails and a box
    // exists.
    EXPECT_EQ(m_Boxes.Seen().size(), 1u) << m_Boxes.Seen().back();
}

// Save as writes the opened project into another folder, which the tag
// server then serves.
TEST_F(MainWindowTest, SaveAsAndTheTagServerBrowsesTheProject)
{
    CMainWindow& window = Start();
    OpenDemo(window);
    // The server process gets its own folder; its INI folder is the target of Save as.
    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    const std::string szFolder = server.IniFolder().string();
    m_Boxes.ChooseFile(QString::fromStdString(szFolder));
    // Queued behind the folder choice: the second answer meets the question about saving an
    // unchanged project.
    m_Boxes.PressButton(QMessageBox::Yes); // save the unchanged project all the same
    window.Action(EMenu::mnuFile, 4).trigger();
    Settle();
    // The project path is the chosen folder with a trailing slash.
    EXPECT_EQ(Main().gszProjectPath, szFolder + "/");
    EXPECT_EQ(Text(window.Action(EMenu::mnuFile, 11)), szFolder + "/TAGSERVER.ini");
    for (const char* szFile : {"TAGSERVER.ini", "Cell.ini", "Mixing.ini", "Oven.csv", "Dosing.csv"})
        EXPECT_TRUE(std::filesystem::exists(server.IniFolder() / szFile)) << szFile;

    ASSERT_TRUE(server.StartDebug()) << server.Output();
    std::vector<std::string> lines;
    // The OPC client prints one tab-separated line per item; the part before the first tab is the
    // item's name.
    ASSERT_EQ(tagserver::test::RunOpcClient("browse Filler", lines), 0);
    std::vector<std::string> browsed;
    for (const auto& line : lines)
        browsed.push_back(line.substr(0, line.find('\t')));
    // Sorted because the server's browse order is not what is checked.
    std::sort(browsed.begin(), browsed.end());
    EXPECT_EQ(browsed, (Texts{"Bottles", "Level", "Target"}));
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(m_Boxes.Pending(), 0u);
}

// Open and the Save as folder chooser with names like markup, an image named
// after a FIFO in the working folder: Open takes any name and the load answers
// a missing one; the folder chooser refuses a folder that does not exist and
// stays open, and its Delete key deletes nothing. Every box shows the name as
// typed, and nothing opens the FIFO.
TEST_F(MainWindowTest, FileDialogsShowNamesLikeMarkupAsTyped)
{
    CMainWindow& window = Start();
    OpenDemo(window);
    // The trap makes a FIFO named "p" in the fixture folder and counts opens of it, so any label
    // that read "<img src=p>" as an image would be counted.
    const desktop::test::CFifoTrap trap(m_Folder.Path(), "p");
    const QString szFolder = QString::fromStdString(m_Folder.Path().string());
    const std::filesystem::path markup = m_Folder.Path() / "<img src=p>";
    std::vector<std::string> boxes;
    // Records each message box as "title|shown text" and rejects it, so the run goes on without a
    // real answer.
    const auto noteBox = [&](QWidget* pBox)
    {
        boxes.push_back(
            (pBox->windowTitle() + "|" +
             desktop::test::ShownText(*pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))))
                .toStdString());
        qobject_cast<QDialog*>(pBox)->reject();
    };
    // Later, so that the box it may bring is answered.
    const auto later = [](void (*pStep)(QFileDialog&, const std::string&), std::string szArgument)
    {
        return [pStep, szArgument](QWidget* pDialog)
        {
            QTimer::singleShot(1, pDialog,
                               [pStep, szArgument, pDialog]
                               { pStep(*qobject_cast<QFileDialog*>(pDialog), szArgument); });
        };
    };
    const auto typeAndAccept = [](QFileDialog& chooser, const std::string& szName)
    {
        // The chooser's name field is found by its Qt object name and filled before the dialog is
        // accepted, as if typed.
        chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromStdString(szName));
        static_cast<QDialog&>(chooser).accept();
    };
    // The folder clicked once the list shows it, then the Delete key.
    const auto pressDelete = [](QFileDialog& chooser, const std::string& szPath)
    {
        // The chooser's file list and its file-system model are looked up by object name.
        auto* pList = chooser.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        auto* pModel = qobject_cast<QFileSystemModel*>(pList->model());
        // The chooser must be the active window for the click and the key to reach its list.
        QApplication::setActiveWindow(&chooser);
        // The model fills its listing asynchronously, so the click is retried until the folder's
        // row is the only selected one, for up to ten seconds.
        EXPECT_TRUE(desktop::test::ProcessEventsUntil(
            [&]
            {
                const QModelIndex folder = pModel->index(QString::fromStdString(szPath));
                QTest::mouseClick(pList->viewport(), Qt::LeftButton, {},
                                  pList->visualRect(folder).center());
                return pList->selectionModel()->selectedRows() == QModelIndexList{folder};
            },
            std::chrono::seconds(10)));
        QTest::keyClick(pList, Qt::Key_Delete);
        // After the Delete key the chooser is cancelled, so nothing is chosen.
        chooser.reject();
    };

    // Open makes no folder; the folder chooser does (README relies on it).
    const auto makesFolders = [](QWidget* pDialog)
    { return pDialog->findChild<QToolButton*>(QStringLiteral("newFolderButton"))->isEnabled(); };
    m_Boxes.Queue(
        [&](QWidget* pDialog)
        {
            EXPECT_FALSE(makesFolders(pDialog));
            // Open is pointed at the fixture folder, where no file of that name exists, so the
            // load reports a missing file; that box is queued next.
            qobject_cast<QFileDialog*>(pDialog)->setDirectory(szFolder);
            later(typeAndAccept, "<img src=p>.ini")(pDialog);
        });
    m_Boxes.Queue(noteBox);
    window.Action(EMenu::mnuFile, 2).trigger();
    Settle();
    // Remembers which project is open after that failed load, so the Save as part can show it was
    // left alone.
    const std::string szOpened = Main().gOPC->szFullName();

    m_Boxes.Queue(
        [&](QWidget* pDialog)
        {
            qobject_cast<QFileDialog*>(pDialog)->setDirectory(szFolder);
            EXPECT_TRUE(makesFolders(pDialog));
            // The folder chooser refuses a name that does not exist; Qt's own warning box is noted
            // and the chooser stays open.
            later(typeAndAccept, "<img src=p>")(pDialog);
        });
    m_Boxes.Queue(noteBox);
    m_Boxes.Queue(
        [&](QWidget* pDialog)
        {
            // The folder is made only now, so the list can show it and the Delete key has
            // something to act on.
            std::filesystem::create_directory(markup);
            later(pressDelete, markup.string())(pDialog);
        });
    window.Action(EMenu::mnuFile, 4).trigger();
    Settle();

    // Both boxes show the markup name as literal text, including Qt's own warning with its
    // multi-line message.
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Tagforge|The following file does not exist: " + m_Folder.Path().string() +
                             "/<img src=p>.ini",
                         "W\xc3\xa4hlen Sie einen Ordner aus|<img src=p>\nDirectory not found.\n"
                         "Please verify the correct directory name was given."}));
    EXPECT_EQ(Main().gOPC->szFullName(), szOpened) << "the project stays";
    EXPECT_TRUE(std::filesystem::is_directory(markup));
    EXPECT_EQ(m_Boxes.Pending(), 0u);
    // Entries starting with "unanswered:" would mean a box that found no queued answer.
    for (const std::string& szSeen : m_Boxes.Seen())
        EXPECT_EQ(szSeen.rfind("unanswered:", 0), std::string::npos) << szSeen;
    EXPECT_EQ(trap.Opens(), 0);
}

TEST_F(MainWindowTest, RecentEntryGoneNewProjectSaveAndClose)
{
    CMainWindow& window = Start();
    // The recent entry names a folder that was never made.
    const std::string szGone = (m_Folder.Path() / "gone" / "Tagserver.ini").string();
    window.Form().SetNewMRU(szGone);
    // Entry 10 of the File menu becomes visible once the recent list holds an entry.
    EXPECT_TRUE(window.Action(EMenu::mnuFile, 10).isVisible());
    m_Boxes.PressButton(QMessageBox::Ok);
    window.Action(EMenu::mnuFile, 11).trigger();
    Settle();
    ASSERT_EQ(m_Boxes.Seen().size(), 1u);
    EXPECT_NE(m_Boxes.Seen()[0].find("The following file does not exist: " + szGone),
              std::string::npos);
    // Without a project Save is disabled when the menu opens.
    emit window.MenuOfTitle(1).aboutToShow();
    EXPECT_FALSE(window.Action(EMenu::mnuFile, 3).isEnabled());

    window.Action(EMenu::mnuFile, 1).trigger();
    Settle();
    // The new project's root has no networks, and its property grid is shown.
    EXPECT_EQ(Children("OPC-Project"), Texts{});
    EXPECT_TRUE(window.Grid(EGrid::vsgOPC).isVisible());
    emit window.MenuOfTitle(1).aboutToShow();
    EXPECT_TRUE(window.Action(EMenu::mnuFile, 3).isEnabled());
    // Save of a project without a folder first asks whether to save the changed project (Yes),
    // then reports that no path was chosen (Ok).
    m_Boxes.PressButton(QMessageBox::Yes);
    m_Boxes.PressButton(QMessageBox::Ok);
    window.Action(EMenu::mnuFile, 3).trigger();
    Settle();
    ASSERT_EQ(m_Boxes.Seen().size(), 3u);
    EXPECT_NE(m_Boxes.Seen()[1].find("The current project was changed"), std::string::npos);
    EXPECT_NE(m_Boxes.Seen()[2].find("You did not select a project path yet"), std::string::npos);

    // Closing the changed project asks; No ends the program.
    m_Boxes.PressButton(QMessageBox::No);
    window.close();
    Settle();
    ASSERT_EQ(m_Boxes.Seen().size(), 4u);
    EXPECT_NE(m_Boxes.Seen()[3].find("The current project was changed"), std::string::npos);
    EXPECT_EQ(m_Exit.nEnds, 1);
}

// Add a station from the context menu, rename one by typing, delete one;
// the saved project is what the tag server then serves.
TEST_F(MainWindowTest, AddRenameAndDeleteStations)
{
    CMainWindow& window = Start();
    OpenDemo(window);
    CProjectTree& tree = window.Tree();

    // Both answers are queued before the right-click, because the context menu and what follows it
    // block until answered.
    ChooseLater(QStringLiteral("Add PLC"));
    CreateNamed(QStringLiteral("Sealer"));
    ClickNode("Cell", Qt::RightButton);
    Settle();
    EXPECT_EQ(Children("Cell"), (Texts{"Oven", "Filler", "Packer", "Sealer"}));
    // The right-clicked network becomes current and its grid shows.
    EXPECT_EQ(tree.currentItem(), Item("Cell"));
    EXPECT_TRUE(window.Grid(EGrid::vsgTCPISONW).isVisible());

    ClickNode("Filler");
    // F2 opens the inline editor; the typed text becomes the name, and Return commits it.
    QTest::keyClick(&tree, Qt::Key_F2);
    auto* pEditor = tree.findChild<QLineEdit*>();
    ASSERT_NE(pEditor, nullptr);
    QTest::keyClicks(pEditor, "Bottler");
    QTest::keyClick(pEditor, Qt::Key_Return);
    Settle();
    EXPECT_EQ(Children("Cell"), (Texts{"Oven", "Bottler", "Packer", "Sealer"}));
    // A renamed station's tag file name follows its new name.
    EXPECT_EQ(window.Grid(EGrid::vsgTCPISODVC).CellText(1, 1), "Bottler.csv");

    ClickNode("Packer");
    m_Boxes.PressButton(QMessageBox::Yes);
    // With the question answered Yes, the Delete key removes the current station. The root becomes
    // current and its grid shows.
    QTest::keyClick(&tree, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(Children("Cell"), (Texts{"Oven", "Bottler", "Sealer"}));
    EXPECT_EQ(tree.currentItem(), Item("OPC-Project"));
    EXPECT_TRUE(window.Grid(EGrid::vsgOPC).isVisible());

    m_Boxes.PressButton(QMessageBox::Yes);
    window.Action(EMenu::mnuFile, 3).trigger();
    Settle();
    const std::filesystem::path ini = m_Folder.Path() / "INI";
    const std::string szCell = platform::test::ReadFile(ini / "Cell.ini");
    EXPECT_NE(szCell.find("[Sealer]"), std::string::npos);
    EXPECT_NE(szCell.find("[Bottler]"), std::string::npos);
    // The saved network file has sections for the added and renamed stations and none for the
    // deleted one or the old name.
    EXPECT_EQ(szCell.find("Packer"), std::string::npos);
    EXPECT_EQ(szCell.find("Filler"), std::string::npos);
    // The old tag file stays beside the new one.
    EXPECT_TRUE(std::filesystem::exists(ini / "Filler.csv"));
    EXPECT_TRUE(std::filesystem::exists(ini / "Bottler.csv"));
    EXPECT_EQ(m_Boxes.Pending(), 0u);
    // Five boxes in all from the open, the menu, the add, the delete question and the save
    // question.
    ASSERT_EQ(m_Boxes.Seen().size(), 5u);

    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    // The saved INI folder is copied as it is into the server's folder.
    for (const auto& entry : std::filesystem::directory_iterator(ini))
        std::filesystem::copy_file(entry.path(), server.IniFolder() / entry.path().filename());
    ASSERT_TRUE(server.StartDebug()) << server.Output();
    // Returns the sorted names of a branch, or an empty list when the client fails.
    const auto browse = [](const std::string& szBranch)
    {
        std::vector<std::string> lines;
        Texts names;
        if (tagserver::test::RunOpcClient("browse " + szBranch, lines) == 0)
            for (const auto& line : lines)
                names.push_back(line.substr(0, line.find('\t')));
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(browse("Bottler"), (Texts{"Bottles", "Level", "Target"}));
    // Browsing the root shows each station of all networks, including the added and renamed ones,
    // and not Packer.
    EXPECT_EQ(browse(""), (Texts{"Bottler", "Dosing", "Mixer", "Oven", "Press", "Sealer"}));
    EXPECT_EQ(server.Stop(), 0);
}

// A delete chosen in the context menu rebuilds the tree under the press that
// opened it: the root ends selected and shown, and the tree goes on working.
TEST_F(MainWindowTest, DeleteFromTheContextMenu)
{
    CMainWindow& window = Start();
    OpenDemo(window);
    // With the delete question off, choosing the command deletes the network straight away.
    Main().gbQueryOnDelete = false;
    // The answerer picks that entry from the context menu the right-click opens.
    m_Boxes.ChooseMenuItem(QStringLiteral("Delete network"));
    ClickNode("PressLine", Qt::RightButton);
    EXPECT_EQ(Children("OPC-Project"), (Texts{"Cell", "Mixing"}));
    EXPECT_EQ(window.Tree().currentItem(), Item("OPC-Project"));
    EXPECT_EQ(VisibleGrids(), std::vector<EGrid>{EGrid::vsgOPC});
    // Deleting the network resets the active network to 0.
    EXPECT_EQ(Main().gnActNetwork, 0);
    ClickNode("Dosing");
    EXPECT_EQ(VisibleGrids(), std::vector<EGrid>{EGrid::vsgMPIDVC});
    // The file dialog and the context menu.
    EXPECT_EQ(m_Boxes.Seen().size(), 2u);
}

class ToolsWindowTest : public MainWindowTest
{
protected:
    CMainWindow& StartWithTools()
    {
        // The help pages are copied next to the settings, because the help file path points into
        // the fixture folder.
        for (const char* szPage : {"Tagforge_D.html", "Tagforge_E.html"})
            std::filesystem::copy_file(platform::GetExecutableFolder() / szPage,
                                       m_Folder.Path() / szPage);
        CMainWindow& window = Start();
        // m_Launcher records the programs the window would start, instead of starting them.
        window.Form().SetTools(window.ToolWindows(), m_Launcher);
        // The opener records the local path of each URL and reports success, so no viewer starts.
        window.ToolWindows().SetOpener(
            [this](const QUrl& url)
            {
                m_Opened.push_back(url.toLocalFile().toStdString());
                return true;
            });
        return window;
    }
    // The form that opens next: its name recorded, then closed by its close button.
    void CloseNextForm(const char* szCloseButton)
    {
        m_Boxes.Queue(
            [this, szCloseButton](QWidget* pWindow)
            {
                m_Forms.push_back(pWindow->objectName().toStdString());
                // The close button is looked up by object name; a form without one is closed
                // directly.
                auto* pClose = pWindow->findChild<QAbstractButton*>(szCloseButton);
                if (pClose != nullptr)
                    pClose->click();
                else
                    pWindow->close();
            });
    }

    // Extras, Settle answers as without a project: text 266 alone, no form.
    void ExpectSettleWantsAProject(CMainWindow& window)
    {
        // Counts only the boxes raised by this call.
        const std::size_t nSeen = m_Boxes.Seen().size();
        m_Boxes.PressButton(QMessageBox::Ok);
        window.Action(EMenu::mnuExtras, 11).trigger();
        Settle();
        EXPECT_EQ(std::vector<std::string>(m_Boxes.Seen().begin() + nSeen, m_Boxes.Seen().end()),
                  (std::vector<std::string>{
                      "Tagforge|You need to load an OPC project before You can use this feature"}));
    }

    // "name:x" (checked) or "name:-" per row of frmSettle's list.
    static std::vector<std::string> SettleRows(const QWidget& settle)
    {
        std::vector<std::string> rows;
        // The list is looked up by its object name; each top-level row's column 0 is the file
        // name.
        const auto* pList = settle.findChild<QTreeWidget*>("ListView1");
        for (int n = 0; n < pList->topLevelItemCount(); ++n)
            rows.push_back(pList->topLevelItem(n)->text(0).toStdString() +
                           (pList->topLevelItem(n)->checkState(0) == Qt::Checked ? ":x" : ":-"));
        return rows;
    }
    // The text windows open now.
    static std::vector<desktop::CTextWindow*> TextWindows()
    {
        std::vector<desktop::CTextWindow*> windows;
        // Only visible text windows count, so windows already closed are left out.
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pWindow = dynamic_cast<desktop::CTextWindow*>(pWidget);
                pWindow != nullptr && pWindow->isVisible())
                windows.push_back(pWindow);
        return windows;
    }
    static void CloseTextWindows()
    {
        for (desktop::CTextWindow* pWindow : TextWindows())
            pWindow->close();
        // Runs pending deferred deletions now, so closed windows are destroyed before the next
        // step.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The variables that scripts/run writes into its env file for the run
    // folder, set as sourcing that file sets them, for the scope of the result.
    static std::vector<std::unique_ptr<platform::test::CScopedVariable>> RunEnvironment(
        const std::filesystem::path& run)
    {
        // The command sources the run script's library and writes the env file for the run folder.
        // It then sources that file and prints NAME=value for each exported name it declares.
        const std::string szCommand =
            "bash -c '. \"$0/lib/runenv.sh\" && run_environment \"$1\" > \"$1/env\" && "
            ". \"$1/env\" && for n in $(sed -n \"s/^export \\([A-Z_]*\\)=.*/\\1/p\" \"$1/env\"); "
            "do printf \"%s=%s\\n\" \"$n\" \"${!n}\"; done' " RUVI_SCRIPTS " " +
            run.string();
        std::vector<std::unique_ptr<platform::test::CScopedVariable>> variables;
        FILE* pOutput = ::popen(szCommand.c_str(), "r");
        // An empty result means popen failed; callers assert that the list is not empty.
        if (pOutput == nullptr)
            return variables;
        char szLine[1024];
        while (std::fgets(szLine, sizeof szLine, pOutput) != nullptr)
        {
            std::string strLine(szLine);
            // The line is cut after its last non-newline character, so the trailing newline never
            // joins the value.
            strLine.erase(strLine.find_last_not_of('\n') + 1);
            const std::size_t nEqual = strLine.find('=');
            // Lines without '=' are skipped; a value may itself hold '=' because only the first
            // one splits.
            if (nEqual != std::string::npos)
                variables.push_back(std::make_unique<platform::test::CScopedVariable>(
                    strLine.substr(0, nEqual), strLine.substr(nEqual + 1)));
        }
        ::pclose(pOutput);
        return variables;
    }
    // Text windows are closed after every test so none stays open for the next.
    ~ToolsWindowTest() override { CloseTextWindows(); }

    // Only the programs: the window's own forms and viewer stay.
    CRecordingTools m_Launcher;
    std::vector<std::string> m_Opened;
    std::vector<std::string> m_Forms;
};

TEST_F(ToolsWindowTest, LogFileAndHelpPages)
{
    CMainWindow& window = StartWithTools();
    // Extras entries 5 and 7 stay hidden.
    EXPECT_FALSE(window.Action(EMenu::mnuExtras, 5).isVisible());
    EXPECT_FALSE(window.Action(EMenu::mnuExtras, 7).isVisible());
    std::filesystem::create_directories(m_Folder.Path() / "LOG");
    std::ofstream(m_Folder.Path() / "LOG" / "Log1.txt") << "started\n";
    // The log file goes to the opener as a path, not to the launcher as a program.
    window.Action(EMenu::mnuLog, 1).trigger();
    EXPECT_TRUE(m_Launcher.Take().empty());

    // Help opens the English page, then the German page after the switch; the log file comes first
    // in the recorded list.
    window.Action(EMenu::mnuHelp, 1).trigger();
    window.Action(EMenu::mnuLanguage, 1).trigger();
    window.Action(EMenu::mnuHelp, 1).trigger();
    EXPECT_EQ(m_Opened, (std::vector<std::string>{(m_Folder.Path() / "LOG" / "Log1.txt").string(),
                                                  (m_Folder.Path() / "Tagforge_E.html").string(),
                                                  (m_Folder.Path() / "Tagforge_D.html").string()}));
    EXPECT_TRUE(TextWindows().empty());
    // With the German page gone, help shows an error box instead of calling the opener, which
    // keeps three entries.
    std::filesystem::remove(m_Folder.Path() / "Tagforge_D.html");
    m_Boxes.PressButton(QMessageBox::Ok);
    window.Action(EMenu::mnuHelp, 1).trigger();
    EXPECT_EQ(m_Opened.size(), 3u);
    ASSERT_EQ(m_Boxes.Seen().size(), 1u);
    EXPECT_EQ(m_Boxes.Seen()[0], "Tagforge|Die PDF-Datei kann nicht ge\xC3\xB6"
                                 "ffnet werden. Bitte installieren Sie den Adobe PDF Reader.");
}

// Without a desktop viewer on the path (nor a terminal), help, the logs of
// scripts/run's tag server and the services' state open in the text window.
TEST_F(ToolsWindowTest, WithoutADesktopViewerTheTextWindowShowsHelpLogsAndServices)
{
    CMainWindow& window = StartWithTools();
    // The real desktop viewer replaces the recording opener here.
    window.ToolWindows().SetOpener(desktop::DesktopViewer);
    // The tag server of scripts/run logs into its run folder, which the
    // environment it writes names.
    const std::filesystem::path run = m_Folder.Path() / "run";
    std::filesystem::create_directories(run / "LOG");
    std::ofstream(run / "LOG" / "Log1.txt") << "Tagserver started\r\n";
    std::vector<std::unique_ptr<platform::test::CScopedVariable>> environment =
        RunEnvironment(run);
    ASSERT_FALSE(environment.empty());
    const std::filesystem::path noPrograms = m_Folder.Path() / "no-programs";
    std::filesystem::create_directory(noPrograms);
    // PATH points at an empty folder, so no external viewer or terminal can be found and the text
    // window is used.
    const platform::test::CScopedVariable path("PATH", noPrograms.string());

    window.Action(EMenu::mnuHelp, 1).trigger();
    ASSERT_EQ(TextWindows().size(), 1u);
    EXPECT_EQ(TextWindows()[0]->windowTitle(), "Tagforge - project editor");
    // The text window is parented to the main window.
    EXPECT_EQ(TextWindows()[0]->parentWidget(), &window);
    EXPECT_TRUE(TextWindows()[0]->Browser().toPlainText().contains("Check online value"));
    CloseTextWindows();
    // In German the German page, and Qt's own button in German too.
    window.Action(EMenu::mnuLanguage, 1).trigger();
    window.Action(EMenu::mnuHelp, 1).trigger();
    ASSERT_EQ(TextWindows().size(), 1u);
    EXPECT_EQ(TextWindows()[0]->windowTitle(), "Tagforge - Projekteditor");
    EXPECT_TRUE(TextWindows()[0]->Browser().toPlainText().contains("Onlinewert pr\xC3\xBC" "fen"));
    // The dialog's Close button is a Qt standard button, so its German text shows that Qt's own
    // translations were loaded.
    const auto* pClose = TextWindows()[0]->findChild<QDialogButtonBox*>()->button(
        QDialogButtonBox::Close);
    EXPECT_EQ(pClose->text().toStdString(), "Schlie\xC3\x9F" "en");
    CloseTextWindows();
    window.Action(EMenu::mnuLanguage, 2).trigger();

    window.Action(EMenu::mnuLog, 1).trigger();
    // The environment is dropped only after the trigger, which has already found the log through
    // it.
    environment.clear();
    ASSERT_EQ(TextWindows().size(), 1u);
    EXPECT_EQ(TextWindows()[0]->windowTitle().toStdString(), (run / "LOG" / "Log1.txt").string());
    EXPECT_EQ(TextWindows()[0]->Browser().toPlainText().trimmed(), "Tagserver started");
    CloseTextWindows();

    // The launcher reports failure to start a program, so the services' state is run and shown in
    // the text window.
    m_Launcher.bStarts = false;
    window.Action(EMenu::mnuExtras, 8).trigger();
    ASSERT_EQ(TextWindows().size(), 1u);
    desktop::CTextWindow& output = *TextWindows()[0];
    EXPECT_EQ(output.windowTitle(), "systemctl status TovcomHost RuviOpcServer");
    // The status command runs asynchronously; the wait ends when the window reports it has
    // finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return output.Finished(); }));
    EXPECT_FALSE(output.Browser().toPlainText().isEmpty());
    EXPECT_EQ(m_Boxes.Seen().size(), 0u);
}

// The clean-up on the demo beside the communication server's settings, in
// German: the suite's own files stay unticked, and Enter on the question
// (Nein) deletes nothing.
TEST_F(ToolsWindowTest, SettleSparesTheSuitesFilesAndAsksWithNoAsDefault)
{
    CMainWindow& window = StartWithTools();
    window.Action(EMenu::mnuLanguage, 1).trigger();
    const std::filesystem::path project = m_Folder.Path() / "plant";
    CopyDemo(project);
    // The communication server's settings file sits in the project folder; Settle must leave it
    // unticked.
    std::ofstream(project / "TovcomSrv.ini") << "[General]\r\n";
    std::ofstream(project / "old.bak") << "x";
    m_Boxes.ChooseFile(QString::fromStdString((project / "TAGSERVER.ini").string()));
    window.Action(EMenu::mnuFile, 2).trigger();
    Settle();
    ASSERT_TRUE(Main().gOPC);
    // With the delete question on, deleting asks first.
    Main().gbQueryOnDelete = true;

    std::vector<std::string> rows;
    std::string szQuestion;
    m_Boxes.Queue(
        [&](QWidget* pWindow)
        {
            rows = SettleRows(*pWindow);
            // After this answer, so that the question is answered in turn.
            QMetaObject::invokeMethod(
                pWindow,
                [pWindow]
                {
                    // cmdAction1 starts the delete of the ticked files; cmdAction0 then closes the
                    // form.
                    pWindow->findChild<QAbstractButton*>("cmdAction1")->click();
                    pWindow->findChild<QAbstractButton*>("cmdAction0")->click();
                },
                Qt::QueuedConnection);
        });
    m_Boxes.Queue(
        [&](QWidget* pBox)
        {
            auto* pQuestion = qobject_cast<QMessageBox*>(pBox);
            // Records "yes text/no text/default" of the question.
            szQuestion = pQuestion->button(QMessageBox::Yes)->text().toStdString() + "/" +
                         pQuestion->button(QMessageBox::No)->text().toStdString() + "/" +
                         (pQuestion->defaultButton() == pQuestion->button(QMessageBox::No)
                              ? "No"
                              : "Yes");
            // Return presses the default button, which is No, so nothing is deleted.
            QTest::keyClick(pBox, Qt::Key_Return);
        });
    window.Action(EMenu::mnuExtras, 11).trigger();
    EXPECT_EQ(m_Boxes.Pending(), 0u);
    EXPECT_EQ(szQuestion, "&Ja/&Nein/No");
    // Project, suite and settings files are shown unticked; only the stray backup is ticked.
    for (const char* pszKept : {"plcsim.ini:-", "TovcomSrv.ini:-", "TAGSERVER.ini:-", "Oven.csv:-",
                                "old.bak:x"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), pszKept), rows.end()) << pszKept;
    EXPECT_TRUE(std::filesystem::exists(project / "old.bak"));
    window.Action(EMenu::mnuLanguage, 2).trigger();
}

// A tag file copied from Windows keeps the Windows-1252 name that its
// network file names: the editor reads it, so Settle shows it as part of the
// project and Delete Files keeps it.
TEST_F(ToolsWindowTest, SettleKeepsTheTagFileOfAWindowsName)
{
    CMainWindow& window = StartWithTools();
    const std::filesystem::path project = m_Folder.Path() / "plant";
    const std::string szRoot = CopyDemo(project);
    // The name holds a single non-UTF-8 byte, as the test's own comment says of Windows-1252.
    const std::string szWindows = "F\xfcller.csv";
    std::filesystem::rename(project / "Filler.csv", project / szWindows);
    std::string szCell = platform::test::ReadFile(project / "Cell.ini");
    // 20 is the length of "Variables=Filler.csv": ten characters of key and ten of file name.
    szCell.replace(szCell.find("Variables=Filler.csv"), 20, "Variables=" + szWindows);
    // Written in binary so the single byte and the line ends reach the file unchanged.
    std::ofstream(project / "Cell.ini", std::ios::binary) << szCell;
    std::ofstream(project / "old.bak") << "x";
    m_Boxes.ChooseFile(QString::fromStdString(szRoot));
    window.Action(EMenu::mnuFile, 2).trigger();
    Settle();
    ASSERT_TRUE(Main().gOPC);
    // Filler is device 2 of network 1; its three tags show the renamed file was read.
    ASSERT_EQ(Main().gOPC->Networks().Network(1)->Devices().Device(2)->Tags().Count(), 3);
    // Deletes without asking, so the form's two clicks run the delete at once.
    Main().gbQueryOnDelete = false;

    std::vector<std::string> rows;
    m_Boxes.Queue(
        [&](QWidget* pWindow)
        {
            rows = SettleRows(*pWindow);
            pWindow->findChild<QAbstractButton*>("cmdAction1")->click();
            pWindow->findChild<QAbstractButton*>("cmdAction0")->click();
        });
    window.Action(EMenu::mnuExtras, 11).trigger();
    EXPECT_EQ(m_Boxes.Pending(), 0u);
    // Shown under the name it reads as, as the tree shows it.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "F\xc3\xbcller.csv:-"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "old.bak:x"), rows.end());
    EXPECT_TRUE(std::filesystem::exists(project / szWindows));
    EXPECT_FALSE(std::filesystem::exists(project / "old.bak"));
}

// File, New project leaves the project without a folder: Settle answers as
// without a project and lists no folder.
TEST_F(ToolsWindowTest, SettleAfterNewProjectNeedsAFolder)
{
    CMainWindow& window = StartWithTools();
    OpenDemo(window);
    ASSERT_FALSE(Main().gszProjectPath.empty());
    // New project keeps a project object (gOPC) but leaves it without a folder.
    window.Action(EMenu::mnuFile, 1).trigger();
    Settle();
    ASSERT_TRUE(Main().gOPC);
    ExpectSettleWantsAProject(window);
}

// Save as answered No writes nothing, yet the project's folder is the one
// chosen, where another project and the user keep their files: Settle
// answers as without a project and lists nothing there. Once Save writes the
// project into it, the folder is the project's.
TEST_F(ToolsWindowTest, SettleAfterSaveAsAnsweredNoListsNothing)
{
    CMainWindow& window = StartWithTools();
    OpenDemo(window);
    const std::filesystem::path other = m_Folder.Path() / "other";
    std::filesystem::create_directory(other);
    std::ofstream(other / "Line.ini") << "[General]\r\n";
    std::ofstream(other / "Kiln.csv") << "Heat;MW0;RW\r\n";
    std::ofstream(other / "notes.txt") << "mine";
    m_Boxes.ChooseFile(QString::fromStdString(other.string()));
    // The folder is chosen, then the save question is answered No, so the path is set but nothing
    // is written.
    m_Boxes.PressButton(QMessageBox::No);
    window.Action(EMenu::mnuFile, 4).trigger();
    Settle();
    ASSERT_EQ(Main().gszProjectPath, other.string() + "/");
    ExpectSettleWantsAProject(window);

    m_Boxes.PressButton(QMessageBox::Yes);
    window.Action(EMenu::mnuFile, 3).trigger();
    Settle();
    std::vector<std::string> rows;
    m_Boxes.Queue(
        [&](QWidget* pWindow)
        {
            rows = SettleRows(*pWindow);
            // Only cmdAction0 is clicked, which closes the form without deleting.
            pWindow->findChild<QAbstractButton*>("cmdAction0")->click();
        });
    window.Action(EMenu::mnuExtras, 11).trigger();
    EXPECT_EQ(m_Boxes.Pending(), 0u);
    // The other project's and the user's files are ticked as not belonging to this project, yet
    // closing leaves them in place.
    for (const char* pszRow : {"Kiln.csv:x", "Line.ini:x", "notes.txt:x", "TAGSERVER.ini:-"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), pszRow), rows.end()) << pszRow;
    for (const char* pszName : {"Line.ini", "Kiln.csv", "notes.txt"})
        EXPECT_TRUE(std::filesystem::exists(other / pszName)) << pszName;
}

// Open starts in the program's INI folder where it exists, else in the
// project's folder; Save as in the project's folder, else in the home folder.
TEST_F(ToolsWindowTest, OpenAndSaveAsStartWhereTheProjectIs)
{
    CMainWindow& window = StartWithTools();
    // HOME points at the fixture folder, the fallback for Save as without a project folder.
    const platform::test::CScopedVariable home("HOME", m_Folder.Path().string());
    std::vector<std::string> folders;
    // Queues a handler that records the folder a dialog starts in and cancels it.
    const auto cancelNoting = [&]
    {
        m_Boxes.Queue(
            [&](QWidget* pDialog)
            {
                folders.push_back(
                    qobject_cast<QFileDialog*>(pDialog)->directory().absolutePath().toStdString());
                qobject_cast<QDialog*>(pDialog)->reject();
            });
    };
    const std::string szRoot = CopyDemo(m_Folder.Path() / "plant");
    // A fresh project without a path: Save as starts in HOME.
    Main().gOPC = std::make_shared<cOPC>();
    cancelNoting();
    window.Action(EMenu::mnuFile, 4).trigger();
    // This Open is answered by a file choice, so its start folder is not recorded; it loads the
    // plant project.
    m_Boxes.ChooseFile(QString::fromStdString(szRoot));
    window.Action(EMenu::mnuFile, 2).trigger();
    Settle();
    cancelNoting();
    window.Action(EMenu::mnuFile, 2).trigger();
    cancelNoting();
    window.Action(EMenu::mnuFile, 4).trigger();
    // Once the program's INI folder exists, Open starts there instead of in the project folder.
    std::filesystem::create_directory(m_Folder.Path() / "INI");
    cancelNoting();
    window.Action(EMenu::mnuFile, 2).trigger();
    const std::string szPlant = (m_Folder.Path() / "plant").string();
    // Expected in order: HOME for Save as without a project, plant for Open and Save as, then INI
    // for Open.
    EXPECT_EQ(folders, (std::vector<std::string>{m_Folder.Path().string(), szPlant, szPlant,
                                                 (m_Folder.Path() / "INI").string()}));
    EXPECT_EQ(m_Boxes.Pending(), 0u);
}

TEST_F(ToolsWindowTest, EachFormOpensFromItsCommandAndCloses)
{
    CMainWindow& window = StartWithTools();
    CloseNextForm("cmdAction1");
    // Extras 12 opens frmOptions, Help 2 frmInfo and Help 4 frmFileInfo; each closes through the
    // button named here.
    window.Action(EMenu::mnuExtras, 12).trigger();
    CloseNextForm("cmdAction0");
    window.Action(EMenu::mnuHelp, 2).trigger();
    CloseNextForm("cmdAction1");
    window.Action(EMenu::mnuHelp, 4).trigger();
    EXPECT_EQ(m_Forms, (std::vector<std::string>{"frmOptions", "frmInfo", "frmFileInfo"}));
    EXPECT_EQ(m_Boxes.Pending(), 0u);
}

// Settle on a loaded project, and Reconfigure once it is saved, through
// Tagparse.so to a stand-in service manager.
TEST_F(ToolsWindowTest, ReconfigureAfterASaveAndSettle)
{
    const std::filesystem::path standIn = m_Folder.Path() / "systemctl";
    // The script answers "show" with a loaded unit whose active state is read from the .state file
    // beside it; "stop" and "start" rewrite that file.
    std::ofstream(standIn) << "#!/bin/sh\n"
                              "case \"$1\" in\n"
                              "show) echo LoadState=loaded; echo \"ActiveState=$(cat \"$0.state\")\" ;;\n"
                              "stop) echo inactive >\"$0.state\" ;;\n"
                              "start) echo active >\"$0.state\" ;;\n"
                              "esac\n";
    std::ofstream(standIn.string() + ".state") << "active\n";
    // Owner read, write and execute, so the script can run.
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    // Gone again however the test ends, so no later test meets the stand-in.
    struct SEnvironment
    {
        // RUVI_SYSTEMCTL names the script to use as the service manager; the timeout setting
        // shortens the service poll.
        SEnvironment(const char* pszSystemctl)
        {
            ::setenv("RUVI_SYSTEMCTL", pszSystemctl, 1);
            ::setenv("RUVI_TIMEOUTS", "ServicePoll=1", 1);
        }
        ~SEnvironment()
        {
            ::unsetenv("RUVI_SYSTEMCTL");
            ::unsetenv("RUVI_TIMEOUTS");
        }
    } environment(standIn.c_str());
    const std::filesystem::path project = m_Folder.Path() / "INI";
    // The demo is copied as a folder tree into INI, where the project is set up by hand below.
    std::filesystem::copy(EDITOR_EXAMPLES "/demo", project);
    ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::LocalMachine,
                                            "System\\CurrentControlSet\\Services\\RuviOpcServer",
                                            "DisplayName", "Ruvi OPC Server"));
    CMainWindow& window = StartWithTools();
    // Toolbar button 7 is enabled by the service registration written above.
    ASSERT_TRUE(window.Toolbar().actions()[7]->isEnabled());
    // The project is set up without a dialog: path with a trailing slash, file name, then Refresh
    // reads it.
    Main().gszProjectPath = project.string() + "/";
    Main().gOPC = std::make_shared<cOPC>();
    Main().gOPC->szFileName("TAGSERVER.ini");
    Main().gOPC->Refresh();

    CloseNextForm("cmdAction0");
    window.Action(EMenu::mnuExtras, 11).trigger();
    // Writes the project before Reconfigure, as the test's own comment requires.
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    std::vector<std::string> lines;
    m_Boxes.Queue(
        [&](QWidget* pWindow)
        {
            m_Forms.push_back(pWindow->objectName().toStdString());
            // cmdAction0 runs the reconfiguration; the list then holds its progress lines, and
            // cmdAction1 closes the form.
            pWindow->findChild<QAbstractButton*>("cmdAction0")->click();
            auto* pList = pWindow->findChild<QListWidget*>("List1");
            for (int n = 0; n < pList->count(); ++n)
                lines.push_back(pList->item(n)->text().toStdString());
            pWindow->findChild<QAbstractButton*>("cmdAction1")->click();
        });
    window.Toolbar().actions()[7]->trigger();
    EXPECT_EQ(m_Forms, (std::vector<std::string>{"frmSettle", "frmReconfig"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"Stopping (local) OPC server", "Service stopped",
                                               "Starting (local) OPC server", "Service started"}));
    // Stopped then started, so the state file ends as it began.
    EXPECT_EQ(platform::test::ReadFile(standIn.string() + ".state"), "active\n");
}

// The toolbar: Open, the delete button on a tag and on a network, Save, New.
TEST_F(ToolsWindowTest, ToolbarRunsTheFileCommandsAndDeletes)
{
    CMainWindow& window = StartWithTools();
    const QList<QAction*> buttons = window.Toolbar().actions();
    const std::string szRoot = CopyDemo(m_Folder.Path() / "INI");
    m_Boxes.ChooseFile(QString::fromStdString(szRoot));
    // Toolbar buttons: 1 New, 2 Open, 3 Save, 5 Delete, 7 Reconfigure.
    buttons[2]->trigger();
    Settle();
    EXPECT_EQ(Children("OPC-Project"), (Texts{"Cell", "PressLine", "Mixing"}));

    // Two tags of Oven's list selected with a click and a Shift+click: the
    // button deletes those two, though its question takes the focus. While
    // the question is open the list keeps them marked and the label names
    // the current one, not the first row in view.
    ClickNode("Oven");
    CFlexGrid& tags = window.Grid(EGrid::vsgTags);
    ASSERT_EQ(tags.CellText(2, 1), "Setpoint");
    ASSERT_EQ(tags.CellText(3, 1), "Heating");
    QTest::mouseClick(tags.viewport(), Qt::LeftButton, {},
                      tags.visualRect(tags.model()->index(2, 1)).center());
    // Shift+click extends the selection from row 2 to row 3, so the current row is 3 and the
    // anchor stays at 2.
    QTest::mouseClick(tags.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      tags.visualRect(tags.model()->index(3, 1)).center());
    QApplication::setActiveWindow(&window);
    tags.setFocus();
    Settle();
    ASSERT_TRUE(tags.hasFocus());
    EXPECT_EQ(tags.Row(), 3);
    EXPECT_EQ(tags.RowSel(), 2);
    // With tags marked, toolbar tag 6 is 0, so the delete button acts on tags.
    EXPECT_EQ(static_cast<IToolbar&>(window).Tag(6), 0);
    std::vector<int> marked;
    std::string szLabel;
    m_Boxes.Queue(
        [&](QWidget* pBox)
        {
            // Read while the question is open, to show it has not cleared the marked rows or moved
            // the label.
            for (const QModelIndex& index : tags.selectionModel()->selectedIndexes())
                marked.push_back(index.row());
            szLabel = window.TagsLabel().text().toStdString();
            qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::Yes)->click();
        });
    buttons[5]->trigger();
    Settle();
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<int>{2, 3}));
    EXPECT_EQ(szLabel, "Heating");
    std::vector<std::string> names;
    for (const auto& pTag : ActDevice().Tags())
        names.push_back(pTag->szTag());
    // Setpoint and Heating are gone; the rest keep their order.
    EXPECT_EQ(names, (std::vector<std::string>{"Temperature", "Batches"}));
    EXPECT_EQ(tags.CellText(1, 1), "Temperature");
    EXPECT_EQ(tags.CellText(2, 1), "Batches");

    // A network node: the button asks and deletes the network.
    ClickNode("PressLine");
    // On a network node the delete button acts on the network.
    EXPECT_EQ(static_cast<IToolbar&>(window).Tag(6), 1);
    m_Boxes.PressButton(QMessageBox::Yes);
    buttons[5]->trigger();
    Settle();
    EXPECT_EQ(Children("OPC-Project"), (Texts{"Cell", "Mixing"}));

    // Save of the changed project asks first; Yes writes it in place.
    m_Boxes.PressButton(QMessageBox::Yes);
    buttons[3]->trigger();
    Settle();
    const std::string szProject = platform::test::ReadFile(szRoot);
    EXPECT_EQ(szProject.find("[PressLine]"), std::string::npos);
    // The tag file is rewritten with only the remaining tags, with CRLF line ends.
    EXPECT_EQ(platform::test::ReadFile(m_Folder.Path() / "INI" / "Oven.csv"),
              "Temperature;DB20,REAL0;RO\r\nBatches;MW10;RO\r\n");
    buttons[1]->trigger();
    Settle();
    // New project gives the default root file name and no networks.
    EXPECT_EQ(Main().gOPC->szFileName(), "Tagserver.ini");
    EXPECT_EQ(Main().gOPC->Networks().Count(), 0);
    EXPECT_EQ(m_Boxes.Pending(), 0u);
}

// The caption and the recent list name only a project the user holds: New
// names none and enters none; Save as into another folder names the project
// there.
TEST_F(MainWindowTest, CaptionAndRecentListFollowNewAndSaveAs)
{
    CMainWindow& window = Start();
    const std::string szRoot = OpenDemo(window);
    EXPECT_EQ(window.windowTitle().toStdString(), "Tagforge - (" + szRoot + ")");
    const auto recent = [&] { return Text(window.Action(EMenu::mnuFile, 11)); };
    EXPECT_EQ(recent(), szRoot);

    window.Action(EMenu::mnuFile, 1).trigger();
    Settle();
    // After New the caption names no project.
    EXPECT_EQ(window.windowTitle().toStdString(), "Tagforge");
    // Save of the new project: 214, and no bare file name in the list.
    m_Boxes.PressButton(QMessageBox::Yes);
    m_Boxes.PressButton(QMessageBox::Ok);
    window.Action(EMenu::mnuFile, 3).trigger();
    Settle();
    EXPECT_EQ(recent(), szRoot);
    EXPECT_FALSE(window.Action(EMenu::mnuFile, 12).isVisible());

    const std::filesystem::path plant = m_Folder.Path() / "plant";
    std::filesystem::create_directories(plant);
    m_Boxes.ChooseFile(QString::fromStdString(plant.string()));
    // Save as into the plant folder writes Tagserver.ini there, puts it first in the recent list
    // and moves the old root to the second entry.
    m_Boxes.PressButton(QMessageBox::Yes);
    window.Action(EMenu::mnuFile, 4).trigger();
    Settle();
    const std::string szNew = (plant / "Tagserver.ini").string();
    EXPECT_TRUE(std::filesystem::exists(szNew));
    EXPECT_EQ(window.windowTitle().toStdString(), "Tagforge - (" + szNew + ")");
    EXPECT_EQ(recent(), szNew);
    EXPECT_EQ(Text(window.Action(EMenu::mnuFile, 12)), szRoot);
    EXPECT_EQ(m_Boxes.Pending(), 0u);
}

// The warnings list of a load: a click shows the cell's text in the label, a
// double-click on a header sorts by that column.
TEST_F(MainWindowTest, WarningsListSortsAndShowsTheCellInItsLabel)
{
    CMainWindow& window = Start();
    const std::string szRoot = CopyDemo(m_Folder.Path() / "INI");
    // Three bad lines are appended: an unknown access code, a name with a slash and an extra
    // field. Each should become a load warning.
    std::ofstream(m_Folder.Path() / "INI" / "Oven.csv", std::ios::app)
        << "zeta;MW2;RX\r\nb/ad;MW1;RO\r\nAlpha;MB3;RO;XYZ=1\r\n";
    m_Boxes.ChooseFile(QString::fromStdString(szRoot));
    // The load asks one question about the refused lines; Yes goes on loading.
    m_Boxes.PressButton(QMessageBox::Yes);
    window.Action(EMenu::mnuFile, 2).trigger();
    Settle();
    CFlexGrid& list = window.Grid(EGrid::vsgWarnings);
    ASSERT_TRUE(list.isVisible());
    ASSERT_GE(list.RowCount(), 4);
    const auto click = [&](int nRow, int nCol)
    {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualRect(list.model()->index(nRow, nCol)).center());
        Settle();
    };
    const auto texts = [&]
    {
        std::vector<std::string> column;
        // Row 0 is the header, so the data rows start at 1.
        for (int nRow = 1; nRow < list.RowCount(); ++nRow)
            column.push_back(list.CellText(nRow, 2));
        return column;
    };
    EXPECT_EQ(window.WarningsLabel().text().toStdString(), "");
    click(1, 1);
    EXPECT_EQ(window.WarningsLabel().text().toStdString(), list.CellText(1, 1));
    EXPECT_NE(list.CellText(1, 1), "");
    click(2, 2);
    EXPECT_EQ(window.WarningsLabel().text().toStdString(), list.CellText(2, 2));

    std::vector<std::string> sorted = texts();
    // Asserted first, so the sort check cannot pass on a list that was already in order.
    ASSERT_FALSE(std::is_sorted(sorted.begin(), sorted.end()));
    std::sort(sorted.begin(), sorted.end());
    // Returns the header widget and the rectangle of column 2's header cell within it.
    const auto [pHeader, header] = list.CellPlace(0, 2);
    QTest::mouseDClick(pHeader, Qt::LeftButton, {}, header.center());
    Settle();
    EXPECT_EQ(texts(), sorted);
    // After the sort the current row is the first data row.
    EXPECT_EQ(list.Row(), 1);
    EXPECT_EQ(m_Boxes.Pending(), 0u);
}

// 300 tags whose names are too long: the load asks its one question, with no
// box for a line, and the lines are listed as load warnings.
TEST_F(MainWindowTest, RefusedTagLinesBecomeWarningsNotBoxes)
{
    CMainWindow& window = Start();
    const std::string szRoot = CopyDemo(m_Folder.Path() / "INI");
    {
        std::ofstream oven(m_Folder.Path() / "INI" / "Oven.csv", std::ios::app);
        for (int n = 0; n < 300; ++n)
            oven << std::string(40, 'T') << n << ";MW" << 2 * n << ";RO\r\n";
    }
    const std::size_t nSeen = m_Boxes.Seen().size();
    m_Boxes.ChooseFile(QString::fromStdString(szRoot));
    // No answers the load's single question.
    m_Boxes.PressButton(QMessageBox::No);
    window.Action(EMenu::mnuFile, 2).trigger();
    Settle();
    EXPECT_EQ(m_Boxes.Seen().size(), nSeen + 2) << "the file dialog and question 202";
    // Each of the 300 refused lines is listed as a warning, beside any others.
    EXPECT_GE(Main().gLoadWarnings().Count(), 300);
    EXPECT_EQ(m_Boxes.Pending(), 0u);
}
} // namespace
} // namespace editor::test
