// The tagforge window offscreen with the real libraries, the shipped
// language list and settings in a registry file of the test's own.

#include "editor/mainwindow/MainWindow.h"
#include "editor/mainwindow/tests/MainWindowFixture.h"
#include "platform/Registry.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>

namespace editor::test
{
namespace
{
class MainWindowTest : public CMainWindowFixture
{
protected:
    static std::string Text(const QAction& action) { return action.text().toStdString(); }
};

TEST_F(MainWindowTest, EnglishThenGerman)
{
    CMainWindow& window = Start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle().toStdString(), "Tagforge");
    EXPECT_EQ(Text(window.Action(EMenu::mnuMain, 1)), "&File");
    EXPECT_EQ(Text(window.Action(EMenu::mnuMain, 4)), "&?");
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
    EXPECT_EQ(Main().gszHelpFile, (m_Folder.Path() / "Tagforge_E.html").string());

    window.Action(EMenu::mnuLanguage, 1).trigger();

    EXPECT_EQ(Main().gnLanguage, 7);
    EXPECT_TRUE(window.Action(EMenu::mnuLanguage, 1).isChecked());
    EXPECT_FALSE(window.Action(EMenu::mnuLanguage, 2).isChecked());
    EXPECT_EQ(Text(window.Action(EMenu::mnuMain, 1)), "&Datei");
    EXPECT_EQ(window.MenuOfTitle(1).title().toStdString(), "&Datei");
    EXPECT_EQ(Text(window.Action(EMenu::mnuFile, 1)), "Neues Projekt");
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).CellText(0, 0), "Eigenschaft");
    EXPECT_EQ(window.Grid(EGrid::vsgTCPRWDVC).CellText(1, 0), "Dateiname f\xC3\xBCr Tags");
    EXPECT_EQ(window.Grid(EGrid::vsgWarnings).CellText(0, 0), "Typ");
    EXPECT_EQ(window.Toolbar().actions()[5]->toolTip().toStdString(),
              "Markierte Tags l\xC3\xB6schen");
    EXPECT_EQ(Main().gszHelpFile, (m_Folder.Path() / "Tagforge_D.html").string());
    EXPECT_TRUE(m_Boxes.Seen().empty()) << m_Boxes.Seen()[0];
}

TEST_F(MainWindowTest, BiggerFontAndASecondStartRestoresTheSettings)
{
    CMainWindow& window = Start();
    window.Action(EMenu::mnuSize, 2).trigger();
    for (std::size_t i = 0; i < kGridCount; ++i)
        EXPECT_EQ(window.Grid(static_cast<EGrid>(i)).FontSize(), 12);
    EXPECT_EQ(window.Tree().FontSize(), 12);
    EXPECT_TRUE(window.Action(EMenu::mnuSize, 2).isChecked());
    EXPECT_FALSE(window.Action(EMenu::mnuSize, 1).isChecked());
    window.Action(EMenu::mnuLanguage, 1).trigger();
    window.Move({300, 450, 13500, 9690});
    Settle();
    EXPECT_EQ(window.Rect(), (SWindowRect{300, 450, 13500, 9690}));
    Close();
    EXPECT_EQ(m_Exit.nEnds, 1);

    CMainWindow& again = Start();
    EXPECT_EQ(again.Rect(), (SWindowRect{300, 450, 13500, 9690}));
    EXPECT_EQ(Main().gnLanguage, 7);
    EXPECT_TRUE(again.Action(EMenu::mnuLanguage, 1).isChecked());
    EXPECT_EQ(again.windowTitle().toStdString(), "Tagforge");
    EXPECT_EQ(Text(again.Action(EMenu::mnuMain, 3)), "E&xtras");
    EXPECT_EQ(again.Grid(EGrid::vsgOPC).FontSize(), 12);
    EXPECT_TRUE(again.Action(EMenu::mnuSize, 2).isChecked());
}

TEST_F(MainWindowTest, ReconfigureFollowsTheTagServersRegistration)
{
    EXPECT_FALSE(Start().Action(EMenu::mnuExtras, 10).isEnabled());
    EXPECT_FALSE(m_pWindow->Enabled(8));
    ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::LocalMachine,
                                            "System\\CurrentControlSet\\Services\\RuviOpcServer",
                                            "DisplayName", "Ruvi OPC Server"));
    EXPECT_TRUE(Start().Action(EMenu::mnuExtras, 10).isEnabled());
    EXPECT_TRUE(m_pWindow->Enabled(8));
}

TEST_F(MainWindowTest, WithoutTheParserLibraryTheStartEnds)
{
    const std::filesystem::path folder = m_Folder.Path() / "bin";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(platform::GetExecutableFolder() / "Tagforge.so",
                                    folder / "Tagforge.so");
    const std::string szStored = "Software\\ROZIZUDOVARE\\Settings";
    ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::CurrentUser, szStored,
                                            "Language", "7"));
    CLibraryBinding libraries(folder);
    CModalAnswerer& answerer = m_Boxes;
    answerer.PressButton(QMessageBox::Ok);

    EXPECT_EQ(StartTagforge({}, libraries, m_Settings, m_Exit, m_Folder.Path()), nullptr);

    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0], "Tagforge|Die Datei 'Tagparse.so' konnte nicht im Verzeichnis " +
                                      folder.string() +
                                      " gefunden werden. Die Anwendung wird beendet.");
    EXPECT_EQ(m_Exit.nEnds, 1);
    EXPECT_EQ(m_Settings.GetSetting("ROZIZUDOVARE", "Settings", "Language", "-"), "7");
    EXPECT_EQ(m_Settings.GetSetting("ROZIZUDOVARE", "Settings", "Left", "-"), "-");
}
TEST_F(MainWindowTest, TooSmallAWindowGrowsBackAndTheListsFollowTheSplitters)
{
    CMainWindow& window = Start();
    window.Move({0, 0, 6000, 3000});
    Settle();
    EXPECT_EQ(window.Rect(), (SWindowRect{0, 0, 9000, 6000}));
    window.SetSplitHorz(3000);
    window.SetSplitVert(2505);
    window.Move({0, 0, 12000, 9000});
    Settle();
    // 3000 + 60 twips: the grids begin at pixel 204, the tag list under the bar.
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).geometry().left(), 204);
    EXPECT_EQ(window.Grid(EGrid::vsgTags).geometry().top(), 171);
    EXPECT_EQ(window.Tree().geometry(), QRect(2, 34, 198, 518));
    // The separator spans the outer width, the logo ends 180 twips before it.
    EXPECT_EQ(window.Frame1().geometry(), QRect(0, 22, 800, 8));
    EXPECT_EQ(window.Logo().geometry(), QRect(688, 0, 100, 22));
}
TEST_F(MainWindowTest, SplitterDragsMoveTheBarAndLayOutOnRelease)
{
    CMainWindow& window = Start();
    window.Move({0, 0, 12000, 9000});
    Settle();
    QWidget& handle = window.SplitterHandle(true);
    QWidget& bar = window.SplitterBar(true);
    const QRect tree = window.Tree().geometry();
    EXPECT_EQ(handle.x(), 133);
    QTest::mousePress(&handle, Qt::RightButton, {}, QPoint(2, 10));
    EXPECT_TRUE(bar.isVisible());
    QTest::mouseMove(&handle, QPoint(-100, 10));
    EXPECT_EQ(bar.x(), 133) << "stops at 2000 twips";
    QTest::mouseMove(&handle, QPoint(700, 10));
    EXPECT_EQ(bar.x(), 667) << "stops at the outer width - 2000 (10000 twips)";
    QTest::mouseMove(&handle, QPoint(100, 10));
    EXPECT_EQ(bar.x(), 233);
    EXPECT_EQ(window.Tree().geometry(), tree) << "only the bar moves";
    QTest::mouseRelease(&handle, Qt::RightButton, {}, QPoint(100, 10));
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(window.SplitHorz(), 233 * 15);
    EXPECT_EQ(window.Tree().width(), (233 * 15 - 30) / 15);
    EXPECT_EQ(window.Grid(EGrid::vsgOPC).x(), 237);

    // The tag splitter: a press and release without a move lays out unchanged.
    QWidget& tagHandle = window.SplitterHandle(false);
    const QRect tags = window.Grid(EGrid::vsgTags).geometry();
    QTest::mousePress(&tagHandle, Qt::LeftButton, {}, QPoint(400, 2));
    QTest::mouseRelease(&tagHandle, Qt::LeftButton, {}, QPoint(400, 2));
    EXPECT_EQ(window.Grid(EGrid::vsgTags).geometry(), tags);
    QTest::mousePress(&tagHandle, Qt::LeftButton, {}, QPoint(400, 2));
    QTest::mouseMove(&tagHandle, QPoint(400, 100));
    QTest::mouseRelease(&tagHandle, Qt::LeftButton, {}, QPoint(400, 100));
    EXPECT_EQ(window.Grid(EGrid::vsgTags).y(), tags.y() + 100);
}
} // namespace
} // namespace editor::test
