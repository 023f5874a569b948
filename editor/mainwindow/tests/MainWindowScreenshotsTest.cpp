// Pictures of the tagforge window for people to look at: the empty window
// in English and German, the open Extras and Help menus, a device with its
// tags and the property grids, written as editor-main-<window>.png and
// editor-grid-<grid>.png into RUVI_SCREENSHOTS (unset: a temporary folder).

#include "desktop/TextWindow.h"
#include "editor/grids/ProjectTree.h"
#include "editor/grids/tests/ModalAnswerer.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/mainwindow/LibraryBinding.h"
#include "editor/mainwindow/MainWindow.h"
#include "editor/mainwindow/Settings.h"
#include "editor/mainwindow/tests/ProjectWindowFixture.h"
#include "editor/model/ProgramState.h"
#include "platform/ProgramFolder.h"
#include "platform/tests/TestFolder.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace editor::test
{
namespace
{
// Handed to StartTagforge as the window's IProgramExit; End is empty, so a call to it has no
// effect in these tests.
class CNoExit final : public IProgramExit
{
public:
    void End() override {}
};

// Each test gets its own window, started in its own test folder, with both registry hives pointed
// at ini files in that folder.
class MainWindowScreenshotsTest : public ::testing::Test
{
protected:
    MainWindowScreenshotsTest()
    {
        // The application object comes before any widget is made; ResetMain runs here and again in
        // the destructor, around each test's window.
        QtTestApp();
        ResetMain();
        ::setenv("RUVI_REGISTRY_HKCU", (m_Folder.Path() / "hkcu.ini").c_str(), 1);
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
        // The same folder is the last argument of StartTagforge below, next to this copy of the
        // program's ini file.
        std::filesystem::copy_file(TAGFORGE_INI, m_Folder.Path() / "Tagforge.INI");
        m_pWindow = StartTagforge({}, m_Libraries, m_Settings, m_Exit, m_Folder.Path());
    }
    ~MainWindowScreenshotsTest() override
    {
        // The window goes first, while the libraries, settings and exit object it was given still
        // exist; ResetMain then runs with no window left.
        m_pWindow.reset();
        ResetMain();
        ::unsetenv("RUVI_REGISTRY_HKCU");
        ::unsetenv("RUVI_REGISTRY_HKLM");
    }

    // The window with an open popup painted where it stands.
    void Save(const std::string& szFile, QWidget* pPopup = nullptr)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        Settle();
        QImage image = m_pWindow->grab().toImage();
        // A popup is a window of its own, so the main window's grab leaves it out. It is grabbed
        // separately and drawn at its offset from the window's top-left: a popup at global (110,
        // 60) over a window at (100, 40) lands at (10, 20) in the image.
        if (pPopup != nullptr)
        {
            QPainter painter(&image);
            painter.drawPixmap(pPopup->mapToGlobal(QPoint()) - m_pWindow->mapToGlobal(QPoint()),
                               pPopup->grab());
        }
        // A failed write ends the test with the file name in the message.
        ASSERT_TRUE(SaveScreenshot(image, szFile)) << szFile;
    }

    platform::test::CTestFolder m_Folder{"editor-main-shots"};
    CLibraryBinding m_Libraries{platform::GetExecutableFolder()};
    CRegistrySettings m_Settings;
    CNoExit m_Exit;
    std::unique_ptr<CMainWindow> m_pWindow;
};

TEST_F(MainWindowScreenshotsTest, EmptyWindowInEnglishAndGerman)
{
    ASSERT_NE(m_pWindow, nullptr);
    // At 15 twips a pixel, 12000 by 9000 is an outer size of 800 by 600 pixels.
    m_pWindow->Move({0, 0, 12000, 9000});
    Save("editor-main-empty.png");
    // Language action 1 is German and 2 English, as DemoAtBothSizesAndTheHelpWindow picks them;
    // the same window is saved again after the switch.
    m_pWindow->Action(EMenu::mnuLanguage, 1).trigger();
    Save("editor-main-empty-de.png");
}

TEST_F(MainWindowScreenshotsTest, ExtrasAndHelpMenus)
{
    ASSERT_NE(m_pWindow, nullptr);
    m_pWindow->Move({0, 0, 12000, 9000});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    // The menu of title 3 pops up at the bottom-left of menu bar action 3, where a click on that
    // title would open it.
    QMenu& extras = m_pWindow->MenuOfTitle(3);
    extras.popup(m_pWindow->menuBar()->mapToGlobal(
        m_pWindow->menuBar()->actionGeometry(&m_pWindow->Action(EMenu::mnuMain, 3)).bottomLeft()));
    // Settle lets the popup show before Save grabs it.
    Settle();
    Save("editor-main-extras.png", &extras);
    // Closed before the Help menu opens, so each picture holds one popup.
    extras.close();
    QMenu& help = m_pWindow->MenuOfTitle(4);
    help.popup(m_pWindow->menuBar()->mapToGlobal(
        m_pWindow->menuBar()->actionGeometry(&m_pWindow->Action(EMenu::mnuMain, 4)).bottomLeft()));
    Settle();
    Save("editor-main-help.png", &help);
    help.close();
}
// A device with its tags, filled through the grid interface, at two splitter
// positions and in both font sizes.
TEST_F(MainWindowScreenshotsTest, DeviceAndTags)
{
    ASSERT_NE(m_pWindow, nullptr);
    CMainWindow& window = *m_pWindow;
    CProjectTree& tree = window.Tree();
    // The tree is built by hand: each node names its parent's key, so "#1#1#1" and "#1#1#2" sit
    // under network "#1#1", which sits under the root "#1".
    tree.AddNode("", "#1", "OPC-Project", "ROOT", 0, true);
    tree.AddNode("#1", "#1#1", "Cell", "NET", 3, true);
    tree.AddNode("#1#1", "#1#1#1", "Oven", "DEVICE", 8, true);
    tree.AddNode("#1#1", "#1#1#2", "Filler", "DEVICE", 8, true);
    tree.Show();
    tree.SelectNode("#1#1#1");
    IGrid& device = window.Grid(EGrid::vsgTCPISODVC);
    const char* values[] = {"Oven.csv", "2", "127.0.0.3", "RW", "100", "OFF", "0", "960"};
    // Rows 1 to 8 of column 1 take values[0] to values[7]; row 0 is left as it is.
    for (int nRow = 1; nRow <= 8; ++nRow)
        device.SetCellText(nRow, 1, values[nRow - 1]);
    IGrid& tags = window.Grid(EGrid::vsgTags);
    // Width 0 leaves columns 0 and 4 to 7 without room; column 9, the last of the ten fields each
    // row below has, keeps its width.
    const int widths[] = {0, 3000, 1500, 1200, 0, 0, 0, 0, 1200};
    for (int nCol = 0; nCol < 9; ++nCol)
        tags.SetColumnWidth(nCol, widths[nCol]);
    for (const char* szRow : {"Temperature\tTemperature\tDB10.DBD0\tRO\t\t\t\t\t\tzone 1",
                              "Setpoint\tSetpoint\tDB10.DBD4\tRW\t\t\t\t\t190\tzone 1",
                              "Running\tRunning\tM0.0\tRO\t\t\t\t\t1\tconveyor"})
        tags.AddRow(szRow);
    // An empty last row, like the one the tags list keeps for typing a new tag.
    tags.AddRow("");
    window.Form().GridSwitcher().SetVisible(&window.Grid(EGrid::vsgTCPISODVC));
    window.TagsLabel().SetCaption("Oven.csv");
    window.Move({0, 0, 12000, 9000});
    Save("editor-main-device.png");
    // Size action 2 gives the 12 pt picture, and size action 1 later the 8 pt one.
    window.Action(EMenu::mnuSize, 2).trigger();
    Save("editor-main-device-12pt.png");
    window.SetSplitHorz(3500);
    window.SetSplitVert(4200);
    // 12015 twips is one pixel wider than the outer width used before.
    window.Move({0, 0, 12015, 9000});
    Save("editor-main-device-big.png");
    window.Action(EMenu::mnuSize, 1).trigger();
    Save("editor-main-device-big-8pt.png");
}

// The property grids of the demo and of the H1 and KVZ fixture in the real
// window, in English and German: each as its node shows it, the project
// grid with its editor open, the ISO station's PDU list open.
class GridScreenshotsTest : public CProjectWindowFixture
{
protected:
    // Each grid of the project by its network and device position.
    void Pictures(const std::vector<std::tuple<int, int, std::string>>& shown,
                  const std::string& szSuffix)
    {
        for (const auto& [nNetwork, nDevice, szName] : shown)
        {
            // A device of 0 is handed to Select as it is, so {kFurnace, 0} and {kFurnace, 1} give
            // two pictures of one network.
            Select(nNetwork, nDevice);
            Picture("editor-grid-" + szName + szSuffix + ".png");
        }
    }
};

TEST_F(GridScreenshotsTest, DemoGrids)
{
    OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
    for (const std::string szSuffix : {"", "-de"})
    {
        // The switch happens on the second pass only; the window then stays German.
        if (!szSuffix.empty())
            m_pWindow->Action(EMenu::mnuLanguage, 1).trigger();
        Select();
        // Row 4 of the project grid, the separator, is pictured with its editor open; Escape then
        // closes the editor.
        Open(4);
        Picture("editor-grid-vsgOPC" + szSuffix + ".png");
        Key(Qt::Key_Escape);
        Pictures({{kMixing, 0, "vsgMPINW"}, {kPressLine, 1, "vsgTCPRWDVC"}}, szSuffix);
        Select(kCell, 1);
        // The list's popup is a window of its own, so it is painted into the picture as the popup.
        QComboBox& list = OpenList(8);
        Picture("editor-grid-vsgTCPISODVC" + szSuffix + ".png", list.view()->window());
        list.hidePopup();
        Key(Qt::Key_Escape);
    }
}

TEST_F(GridScreenshotsTest, H1AndKvzGrids)
{
    OpenCopy(EDITOR_GRIDS_FIXTURES "/h1kvz", "Tagserver.ini");
    const std::vector<std::tuple<int, int, std::string>> shown = {{kFurnace, 0, "vsgH1NW"},
                                                                  {kFurnace, 1, "vsgH1DVC"},
                                                                  {kYard, 0, "vsgTCPKVZNW"},
                                                                  {kYard, 1, "vsgTCPKVZDVC"}};
    Pictures(shown, "");
    m_pWindow->Action(EMenu::mnuLanguage, 1).trigger();
    Pictures(shown, "-de");
}

// The demo as it first opens (splitters at their defaults) at 8 and 12
// points, in English and German: the RW station with its tags, and the help
// pages in the help window of our own.
TEST_F(GridScreenshotsTest, DemoAtBothSizesAndTheHelpWindow)
{
    for (const char* pszPage : {"Tagforge_D.html", "Tagforge_E.html"})
        fs::copy_file(platform::GetExecutableFolder() / pszPage, m_Folder.Path() / pszPage);
    for (const int nPoints : {8, 12})
    {
        // Each size starts from a new copy: the last pass's project folder is removed first.
        fs::remove_all(Project());
        // The font size is written before OpenCopy, so each size comes from a window started with
        // it.
        m_Settings.SaveSetting(kSettingsApp, "Settings", "Fontsize", std::to_string(nPoints));
        CMainWindow& window = OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
        window.Move({500, 500, 12000, 10000});
        // Every URL handed to the opener gets false back.
        window.ToolWindows().SetOpener([](const QUrl&) { return false; });
        for (const std::string szLanguage : {"en", "de"})
        {
            window.Action(EMenu::mnuLanguage, szLanguage == "de" ? 1 : 2).trigger();
            Select(kPressLine, 1);
            Picture("editor-main-demo-" + std::to_string(nPoints) + "pt-" + szLanguage + ".png");
            // The help window is pictured at 8 points only.
            if (nPoints != 8)
                continue;
            window.Action(EMenu::mnuHelp, 1).trigger();
            Settle();
            auto* pHelp =
                window.findChild<QWidget*>(QString::fromLatin1(desktop::CTextWindow::kObjectName));
            ASSERT_NE(pHelp, nullptr);
            EXPECT_TRUE(SaveScreenshot(pHelp->grab().toImage(), "editor-help-" + szLanguage + ".png"));
            pHelp->close();
            // Runs any deletion queued by the close, so the next language's findChild cannot
            // return the closed help window.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Each size pass ends in English.
        window.Action(EMenu::mnuLanguage, 2).trigger();
    }
}

// The demo project opened: the project grid, an ISO-on-TCP station with its
// tags, and the File menu with the recent entries.
TEST_F(MainWindowScreenshotsTest, OpenedDemo)
{
    ASSERT_NE(m_pWindow, nullptr);
    CMainWindow& window = *m_pWindow;
    const std::filesystem::path folder = m_Folder.Path() / "INI";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(EDITOR_EXAMPLES "/demo"))
        if (entry.path().extension() != ".md")
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    // An entry for the recent list shown in the File menu picture.
    window.Form().SetNewMRU("/opt/ruvi/bin/INI/Tagserver.ini");
    // Made before the load, so a box the load raises is answered; the menu queued below is
    // answered by it too.
    CModalAnswerer boxes;
    window.Form().OPCProjectLoadFromDisk((folder / "TAGSERVER.ini").string());
    window.Move({0, 0, 12000, 9000});
    Save("editor-main-open.png");

    CProjectTree& tree = window.Tree();
    const QList<QTreeWidgetItem*> oven =
        tree.findItems(QStringLiteral("Oven"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(oven.size(), 1);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(oven[0]).center());
    Settle();
    Save("editor-main-station.png");

    QMenu& file = window.MenuOfTitle(1);
    file.popup(window.menuBar()->mapToGlobal(
        window.menuBar()->actionGeometry(&window.Action(EMenu::mnuMain, 1)).bottomLeft()));
    Settle();
    Save("editor-main-recent.png", &file);
    file.close();
    Settle();

    // The Edit menu as the context menu of a network, then a rename in progress.
    const QList<QTreeWidgetItem*> cell =
        tree.findItems(QStringLiteral("Cell"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(cell.size(), 1);
    // The answer pictures the context menu and closes it, which lets the right-click below return.
    boxes.Queue(
        [this](QWidget* pMenu)
        {
            Save("editor-main-context.png", pMenu);
            pMenu->close();
        });
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(cell[0]).center());
    Settle();
    QTest::keyClick(&tree, Qt::Key_F2);
    auto* pEditor = tree.findChild<QLineEdit*>();
    ASSERT_NE(pEditor, nullptr);
    QTest::keyClicks(pEditor, "Packing hall");
    Save("editor-main-rename.png");
    // Escape cancels the rename, so the network keeps its name after the picture.
    QTest::keyClick(pEditor, Qt::Key_Escape);
    Settle();
    // Nothing left in the queue shows the context menu did come up and was answered.
    EXPECT_EQ(boxes.Pending(), 0u);
}
} // namespace
} // namespace editor::test
