// The tray window offscreen: the icon and tip that the reports give, the
// activations and the tray menu's Exit, with a notification area of the
// test's own; and the start without any notification area.

#include "cpubench/app/tests/WindowTestSupport.h"
#include "cpubench/core/StatusModel.h"

#include <QAction>

#include <gmock/gmock.h>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
// Window fixture on an ISO-on-TCP line with a recording backend as the notification area, so every
// tray operation the presenter sends, with its icon and tip, lands in m_Backend.
class CpubenchTray : public CpubenchWindow
{
protected:
    CpubenchTray() : CpubenchWindow(tovcom::test::ELineKind::IsoOnTcp) {}
    void SetUp() override
    {
        CpubenchWindow::SetUp();
        // Set after the base SetUp and before any test starts the app; the last test swaps it for
        // nullptr before Start.
        m_Presenter.SetTrayBackend(&m_Backend);
    }
    // Dereferences without a check, so use it only after a start that made the tray window.
    CMainWnd& Tray() { return *m_Presenter.TrayWindow(); }
    QAction* MenuItem(const char* pszName)
    {
        // Returns null if no action has that object name; the callers trigger the result
        // unchecked.
        return Tray().Menu().findChild<QAction*>(QString::fromLatin1(pszName));
    }
    void SendRunLed(std::uint32_t nState)
    {
        SWorkerReport report;
        report.nConnection = m_App.GetCurrentConnection();
        report.nCode = kReportLed;
        // The LED id goes in the high 16 bits and the state in the low 16; with id 1 and state 2,
        // for example, dwValue is 0x00010002.
        report.dwValue = static_cast<std::uint32_t>(kIdLedRun) << 16 | nState;
        // Passed straight to the app the way the bridge handler would, and the checks right after
        // read the icon without WaitFor.
        m_App.OnPlcData(report);
    }

    CRecordingTrayBackend m_Backend;
};

std::string CpubenchClientName()
{
    // The name the server lists for this test process's client; it includes the process id.
    return "Cpubench - V7.0.8: PID: " + std::to_string(::getpid());
}
} // namespace

TEST_F(CpubenchTray, RunLedMovesTheIconAndTheConnectionNamesTheTip)
{
    Open("127.0.46.1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([this] { return m_Backend.m_nIcon == kIconRun; })) << m_Server.Log();
    // Add comes first, before any icon change.
    EXPECT_EQ(m_Backend.operations.front(), ETrayOperation::Add);
    EXPECT_EQ(m_Backend.m_strTip, "Kiln 2");

    CModalSteps steps;
    steps.ThenYes();
    // The queued Yes answers the stop question; the icon follows once the CPU reports stop.
    m_App.RequestModeChange(kTextAskStop, kModeStop);
    ASSERT_TRUE(WaitFor([this] { return m_Backend.m_nIcon == kIconStop; }));
    SendRunLed(kLedFlashingFast);
    EXPECT_EQ(m_Backend.m_nIcon, kIconFlashing);
    // A state that is not a known LED value sets the not-connected icon, while the tip keeps the
    // connection's name.
    SendRunLed(0xFFFF);
    EXPECT_EQ(m_Backend.m_nIcon, kIconNotConnected);
    EXPECT_EQ(m_Backend.m_strTip, "Kiln 2");
}

TEST_F(CpubenchTray, ExitFromTheTrayAsksAndOkEndsTheServersSession)
{
    Open("127.0.46.2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([this] { return m_Backend.m_nIcon == kIconRun; })) << m_Server.Log();
    EXPECT_THAT(ServerClientNames(m_Context, m_hClient), ::testing::Contains(CpubenchClientName()));

    {
        CModalSteps cancel;
        cancel.ThenAnswer(QMessageBox::Cancel);
        // Cancel on the exit question leaves both the tray window and the dialog in place.
        MenuItem("menu40013")->trigger();
        EXPECT_EQ(cancel.Seen(), (std::vector<std::string>{"box:" + m_App.Text(kTextAskExit)}));
    }
    ASSERT_NE(m_Presenter.TrayWindow(), nullptr) << "Cancel keeps the program";
    ASSERT_NE(Dialog(), nullptr);

    CModalSteps ok;
    ok.ThenOk();
    // With OK the program ends: both windows are gone, Delete is the last tray operation, and the
    // server no longer lists this client.
    MenuItem("menu40013")->trigger();
    EXPECT_EQ(ok.Seen().size(), 1U);
    EXPECT_EQ(m_Presenter.TrayWindow(), nullptr);
    EXPECT_EQ(m_Presenter.Dialog(), nullptr);
    EXPECT_EQ(m_Backend.operations.back(), ETrayOperation::Delete);
    EXPECT_THAT(ServerClientNames(m_Context, m_hClient),
                ::testing::Not(::testing::Contains(CpubenchClientName())));
}

TEST_F(CpubenchTray, EveryClickShowsOrRaisesTheStatusDialog)
{
    Start();
    ASSERT_NE(Dialog(), nullptr);
    // Each reason except Context should bring back a closed dialog and also restore a minimized
    // one.
    for (auto reason :
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
    {
        m_App.MinimizeToTray();
        EXPECT_EQ(Dialog(), nullptr) << "closed to the tray";
        Tray().OnActivated(reason);
        ASSERT_NE(Dialog(), nullptr) << reason;
        EXPECT_TRUE(Dialog()->isVisible());

        Dialog()->showMinimized();
        Tray().OnActivated(reason);
        EXPECT_FALSE(Dialog()->isMinimized()) << reason;
    }
    m_App.MinimizeToTray();
    // Context opens only the menu; the menu's "menu40012" action is what brings the dialog back.
    Tray().OnActivated(QSystemTrayIcon::Context);
    EXPECT_EQ(Dialog(), nullptr) << "the right button opens the menu only";
    MenuItem("menu40012")->trigger();
    EXPECT_NE(Dialog(), nullptr);
}

TEST_F(CpubenchTray, MenuSpeaksTheLanguageInUse)
{
    m_App.SetLanguage(kLangGerman);
    Start();
    // The menu takes its texts when it is about to show, so each language change here is followed
    // by this signal.
    emit Tray().Menu().aboutToShow();
    EXPECT_EQ(MenuItem("menu40012")->text().toStdString(), "Statusdialog &anzeigen");
    EXPECT_EQ(Tray().Menu().defaultAction(), MenuItem("menu40012"));
    m_App.SetLanguage(kLangEnglish);
    emit Tray().Menu().aboutToShow();
    EXPECT_EQ(MenuItem("menu40012")->text().toStdString(), "&Show status dialog");
    EXPECT_EQ(MenuItem("menu40013")->text().toStdString(), "&Exit");
    EXPECT_EQ(MenuItem("menu40014")->text().toStdString(), "&About Cpubench...");
}

TEST_F(CpubenchTray, HiddenStartShowsTheIconOnly)
{
    // -H starts hidden, so there is only the tray icon and no dialog.
    Start({"-D:Kiln", "-H"});
    EXPECT_EQ(Dialog(), nullptr);
    ASSERT_NE(m_Presenter.TrayWindow(), nullptr);
    EXPECT_EQ(m_Backend.operations.front(), ETrayOperation::Add);
}

TEST_F(CpubenchTray, WithoutNotificationAreaAHiddenStartShowsTheDialogMinimized)
{
    m_Presenter.SetTrayBackend(nullptr); // the platform's: offscreen has none
    // The offscreen platform reports no system tray, which is the case this test needs.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Start({"-D:Kiln", "-H"});
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isMinimized());
    Dialog()->showNormal();
    // With no tray to fall back to, "menu40001" minimizes the dialog instead of closing it.
    Dialog()->findChild<QAction*>(QStringLiteral("menu40001"))->trigger();
    ASSERT_NE(Dialog(), nullptr) << "without a tray the dialog stays within reach";
    EXPECT_TRUE(Dialog()->isMinimized());
}
