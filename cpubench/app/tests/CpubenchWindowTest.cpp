// The program's windows offscreen with the real worker, tovcomsrv -debug and
// the simulated CPU: what the status dialog shows, and the mode buttons.

#include "cpubench/app/tests/WindowTestSupport.h"
#include "cpubench/core/Texts.h"
#include "desktop/TextWindow.h"
#include "platform/tests/ScopedVariable.h"
#include "platform/tests/TestFolder.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

#include <cstdlib>
#include <fstream>

using namespace cpubench;
using namespace cpubench::test;

// Runs once per line kind from the instantiation below. It connects to the simulated CPU and
// checks what the status dialog shows. It then stops the CPU through the confirmation box, and
// finally asks for RUN while the switch is at STOP.
TEST_P(CpubenchWindow, ShowsTheCpuAndStopsItAfterYes)
{
    m_Cpus[0].identity.hardware = {'V', 2, 0, 0}; // a park's Hardware=V2.0.0
    // A fatal failure inside Open ends the test here, since every later Control lookup needs a
    // connected dialog.
    Open("127.0.44.1");
    if (HasFatalFailure())
        return;
    // btn1003 becoming enabled marks that the worker has reported the CPU. The server's log is
    // printed only when this wait fails.
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }))
        << m_Server.Log();
    EXPECT_EQ(Dialog()->windowTitle().toStdString(), "Kiln 2");
    EXPECT_NE(Text("ctl1012"), "");
    EXPECT_EQ(Text("ctl1060"), "V 2.6.9");
    // The hardware set above comes back as its major and minor parts: 2 and 0 give "2.0".
    EXPECT_EQ(Text("ctl1061"), "2.0");
    EXPECT_TRUE(Control<QLabel>("ctl1067")->isVisible()) << "key switch at RUN-P";
    // With the CPU in RUN only the stop button is usable; btn1004 opens up once the CPU has
    // stopped.
    EXPECT_FALSE(Control<QPushButton>("btn1004")->isEnabled());
    EXPECT_EQ(Dialog()->Model().FindLed(kIdLedPower)->nState, kLedOn);

    // The steps are queued before the click, because the question box opens while the click is
    // handled and is answered by the steps' timer.
    CModalSteps steps;
    steps.ThenYes();
    QTest::mouseClick(Control<QPushButton>("btn1003"), Qt::LeftButton);
    // Only the stop question is expected here; any other modal window would be recorded as
    // unexpected.
    EXPECT_EQ(steps.Seen(), (std::vector<std::string>{"box:" + m_App.Text(kTextAskStop)}));
    ASSERT_TRUE(WaitFor([this] { return Cpu().State() == sim::ECpuState::Stop; }));
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1004")->isEnabled(); }));

    // At switch STOP the CPU refuses a start.
    Cpu().SetModeSwitch(sim::EModeSwitch::Stop);
    // ctl1066 is the STOP-switch indicator, shown once the worker has polled the new switch
    // position.
    ASSERT_TRUE(WaitFor([this] { return Control<QLabel>("ctl1066")->isVisible(); }));
    EXPECT_FALSE(Control<QPushButton>("btn1004")->isEnabled());
    steps.ThenYes();
    steps.ThenOk();
    // Seen()[0] is the stop question and [1] the run question, answered Yes. The third entry, the
    // box with text 166, comes from the worker, so the test waits on the count before checking it.
    m_App.RequestModeChange(kTextAskRun, kModeRun);
    ASSERT_TRUE(WaitFor([&] { return steps.Seen().size() >= 3; }));
    EXPECT_EQ(steps.Seen()[2], "box:" + m_App.Text(166));
}

// Every CpubenchWindow test runs for both line kinds, named by PrintLineKind.
INSTANTIATE_TEST_SUITE_P(Lines, CpubenchWindow, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);

namespace
{
// The status dialog without a PLC.
class CpubenchDialog : public CpubenchWindow
{
protected:
    // Fixed to ISO-on-TCP, since these tests never connect to a PLC.
    CpubenchDialog() : CpubenchWindow(tovcom::test::ELineKind::IsoOnTcp) {}
    // The action is looked up by its object name; callers use the result directly.
    QAction* MenuItem(const char* pszName) const
    {
        return Dialog()->findChild<QAction*>(QString::fromLatin1(pszName));
    }
};

bool IsWhite(QRgb pixel)
{
    // Above 0xE0 in all three channels, which leaves room for the softened edges of text.
    return qRed(pixel) > 0xE0 && qGreen(pixel) > 0xE0 && qBlue(pixel) > 0xE0;
}
} // namespace

TEST_F(CpubenchDialog, IsDarkGreyWithWhiteLabels)
{
    Start();
    ASSERT_NE(Dialog(), nullptr);
    const QImage image = Dialog()->grab().toImage();
    // The alpha byte is masked off; a pixel near the bottom-left corner must be the dark grey
    // 0x404040.
    EXPECT_EQ(image.pixel(2, image.height() - 3) & 0xFFFFFF, 0x404040U);
    auto* pLabel = Control<QLabel>("ctl1005"); // "PWR"
    // The label's rectangle in dialog coordinates, the coordinates the grabbed image uses.
    const QRect place(pLabel->mapTo(Dialog(), QPoint(0, 0)), pLabel->size());
    int nWhite = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            nWhite += IsWhite(image.pixel(x, y)) ? 1 : 0;
    // More than ten near-white pixels inside the label show that its text is drawn white.
    EXPECT_GT(nWhite, 10) << "the label's text is white";
}

TEST_F(CpubenchDialog, BroughtToTheFrontFarOffTheDesktopItComesBackCentred)
{
    Start();
    ASSERT_NE(Dialog(), nullptr);
    // virtualGeometry spans all screens, so a position beyond its right edge is off the desktop.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // Near the edge but on the desktop: left where it is.
    const QPoint nearEdge(desktop.right() - 150, desktop.top() + 20);
    Dialog()->move(nearEdge);
    // Bringing the dialog forward while it is still on the desktop must not move it.
    m_App.ShowStatusDialog(true);
    EXPECT_EQ(Dialog()->pos(), nearEdge);

    const QPoint off(desktop.right() + 400, desktop.top() + 20);
    Dialog()->move(off);
    // Showing it without bringing it forward keeps even an off-desktop position.
    m_App.ShowStatusDialog(false);
    EXPECT_EQ(Dialog()->pos(), off) << "only bringing it to the front moves it";
    m_App.ShowStatusDialog(true);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Within two pixels of the centre of the primary screen's available area, which allows for
    // rounding.
    EXPECT_LE((Dialog()->frameGeometry().center() - centre).manhattanLength(), 2);
}

TEST_F(CpubenchDialog, HelpOpensThePageOfTheLanguageOrSaysItIsMissing)
{
    // A fresh folder serves as CPUBENCH_ROOT. The help pages are missing at first and are written
    // further down.
    platform::test::CTestFolder folder("cpubench-help");
    ::setenv("CPUBENCH_ROOT", folder.Path().c_str(), 1);
    // A browser widget takes the opened page, so no desktop program starts.
    QTextBrowser opened;
    // Qt then calls opened.setSource with every file URL the program asks the desktop to open.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "setSource");
    Start();
    m_App.SetLanguage(kLangGerman);
    ASSERT_NE(Dialog(), nullptr);
    {
        CModalSteps steps;
        // With no page present, the help action shows one box naming the German page's path, and
        // Ok closes it.
        steps.ThenOk();
        MenuItem("menu57670")->trigger();
        EXPECT_EQ(steps.Seen(),
                  (std::vector<std::string>{
                      "box:" + InsertArgs(m_App.Text(kTextHelpMissing),
                                          {(folder.Path() / "cpubench_d.html").string()})}));
    }
    EXPECT_TRUE(opened.source().isEmpty());

    // Each temporary ofstream closes at the end of its statement, so the page is complete before
    // the menu is triggered.
    for (const char* pszPage : {"cpubench_d.html", "cpubench_e.html"})
        std::ofstream(folder.Path() / pszPage) << "<html><body>Cpubench</body></html>";
    // Builds the file URL the program is expected to hand to the browser.
    auto page = [&](const char* pszPage)
    { return QUrl::fromLocalFile(QString::fromStdString((folder.Path() / pszPage).string())); };
    MenuItem("menu57670")->trigger();
    EXPECT_EQ(opened.source(), page("cpubench_d.html"));
    m_App.SetLanguage(kLangEnglish);
    MenuItem("menu57670")->trigger();
    EXPECT_EQ(opened.source(), page("cpubench_e.html"));
    // Any language other than German falls back to the English page.
    m_App.SetLanguage(0x0400); // not German: the English page
    MenuItem("menu57670")->trigger();
    EXPECT_EQ(opened.source(), page("cpubench_e.html"));

    // The URL handler and the environment variable are process-wide, so both are reset for the
    // next test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ::unsetenv("CPUBENCH_ROOT");
}

// With no desktop viewer on the path the page opens in the help window of
// our own, and Qt's own texts follow the interface's language, German and
// then English.
TEST_F(CpubenchDialog, WithoutADesktopViewerHelpOpensInItsOwnWindowInTheLanguage)
{
    platform::test::CTestFolder folder("cpubench-help-window");
    const platform::test::CScopedVariable root("CPUBENCH_ROOT", folder.Path().string());
    // PATH is pointed at a folder that holds only the pages, so no desktop viewer is found;
    // CScopedVariable restores both variables afterwards.
    const platform::test::CScopedVariable path("PATH", folder.Path().string());
    std::ofstream(folder.Path() / "cpubench_d.html")
        << "<html><head><title>Cpubench Hilfe</title></head><body>Inhalt</body></html>";
    std::ofstream(folder.Path() / "cpubench_e.html")
        << "<html><head><title>Cpubench help</title></head><body>Content</body></html>";
    Start();
    m_App.SetLanguage(kLangGerman);
    ASSERT_NE(Dialog(), nullptr);
    // The visible top-level help window, or null while none is shown.
    const auto helpWindow = []() -> desktop::CTextWindow*
    {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pWindow = dynamic_cast<desktop::CTextWindow*>(pWidget);
                pWindow != nullptr && pWindow->isVisible())
                return pWindow;
        return nullptr;
    };
    // The Close button's text in the window's button box follows the installed Qt translations.
    const auto closeText = [](desktop::CTextWindow& window)
    {
        return window.findChild<QDialogButtonBox*>()
            ->button(QDialogButtonBox::Close)
            ->text()
            .toStdString();
    };
    MenuItem("menu57670")->trigger();
    desktop::CTextWindow* pHelp = helpWindow();
    ASSERT_NE(pHelp, nullptr);
    EXPECT_EQ(pHelp->windowTitle(), "Cpubench Hilfe");
    EXPECT_EQ(closeText(*pHelp), "Schlie\xC3\x9F" "en");
    pHelp->close();
    // Qt's own Yes/No texts on a presenter question must follow the language too. The step records
    // them and answers No.
    std::vector<std::string> buttons;
    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            auto* pBox = qobject_cast<QMessageBox*>(pWindow);
            buttons.push_back(pBox->button(QMessageBox::Yes)->text().toStdString() + "/" +
                              pBox->button(QMessageBox::No)->text().toStdString());
            pBox->button(QMessageBox::No)->click();
        });
    // Answering No makes AskYesNo return false.
    EXPECT_FALSE(m_Presenter.AskYesNo("?"));
    EXPECT_EQ(buttons, std::vector<std::string>{"&Ja/&Nein"});

    // The switch back must replace Qt's translations as well, so the next help window shows
    // English texts.
    m_App.SetLanguage(kLangEnglish);
    MenuItem("menu57670")->trigger();
    pHelp = helpWindow();
    ASSERT_NE(pHelp, nullptr);
    EXPECT_EQ(pHelp->windowTitle(), "Cpubench help");
    EXPECT_EQ(closeText(*pHelp), "Close");
    pHelp->close();
    // The closed windows are deleted now so that none outlives the test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
