/*
 * Drives CCpubenchApp through fakes of its presenter, its status, copy and diagnosis views, and
 * the library, then checks what those fakes recorded. One fake presenter also serves as the tray
 * view. Every fake keeps its calls in public fields such as counters, the last title, icon and
 * tip, and the questions and messages, so the tests read those fields directly. Worker reports are
 * built by Report(), which stamps the app's current connection number, and are fed in by Send() as
 * if the worker had posted them. SetUp makes the server open call fail and sets a long worker
 * cycle, so no CPU data arrives. TearDown shuts the app down and resets the shared timeouts, so
 * tests that already called Shutdown get a second call.
 */
#include "cpubench/core/CpubenchApp.h"

#include "cpubench/core/Texts.h"
#include "cpubench/core/tests/FakeTovcomLibrary.h"
#include "platform/Clock.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace cpubench
{
namespace
{
using test::CFakeTovcomLibrary;

// Sink handed to the app that drops every report and error it is given.
class CNullSink : public IWorkerReportSink
{
public:
    void Report(SWorkerReport&) override {}
    void ShowError(const std::string&) override {}
};

// The destructor bumps a counter owned by the presenter, so each destruction of a status view by
// the app is counted there.
class CFakeStatusView : public IStatusView
{
public:
    explicit CFakeStatusView(int& nClosed) : m_nClosed(nClosed) {}
    ~CFakeStatusView() override { ++m_nClosed; }
    CStatusModel& Model() override { return m_Model; }
    void ModelChanged() override { ++m_nRedraws; }
    void SetTitle(const std::string& strTitle) override { m_strTitle = strTitle; }
    void SetTopmost(bool bTopmost) override { m_bTopmost = bTopmost; }
    void ShowMinimized() override { m_bMinimized = true; }
    void Activate() override { ++m_nActivated; }
    bool IsTopmost() const override { return m_bTopmost; }
    SRect Geometry() const override { return m_Rect; }
    void SetGeometry(const SRect& rect) override { m_Rect = rect; }

    // Starting geometry, different from the one the language test sets, so a re-created dialog
    // visibly carries the old rectangle or not.
    SRect m_Rect{10, 20, 110, 220};
    int m_nActivated = 0;

    CStatusModel m_Model;
    int m_nRedraws = 0;
    std::string m_strTitle;
    bool m_bTopmost = false;
    bool m_bMinimized = false;
    int& m_nClosed; // the presenter's count of status dialogs closed
};

// Counts the notices that the connection is gone and keeps each copy result as a (code, status)
// pair in arrival order.
class CFakeCopyView : public ICopyView
{
public:
    void ConnectionGone() override { ++m_nGone; }
    void CopyResult(std::int32_t nCode, std::uint32_t dwStatus) override
    {
        m_Results.emplace_back(nCode, dwStatus);
    }
    int m_nGone = 0;
    std::vector<std::pair<std::int32_t, std::uint32_t>> m_Results;
};

// Starts open and with Update set. Tests clear m_bOpen to play a user closing the window and clear
// m_bUpdate to stop refreshes. Each Fill appends the trace's entry count, so m_Rows is the history
// of fills.
class CFakeDiagnosis : public IDiagnosisView
{
public:
    explicit CFakeDiagnosis(int& nClosed) : m_nClosed(nClosed) {}
    ~CFakeDiagnosis() override { ++m_nClosed; }
    bool IsOpen() const override { return m_bOpen; }
    bool IsUpdateSet() const override { return m_bUpdate; }
    void SetHeadline(const std::string& strHeadline) override { m_strHeadline = strHeadline; }
    void Fill(const CTraceObject& trace) override { m_Rows.push_back(trace.GetCount()); }
    void Show() override { ++m_nShown; }

    bool m_bOpen = true;
    bool m_bUpdate = true;
    std::string m_strHeadline;
    std::vector<std::size_t> m_Rows; // the entries at each fill
    int m_nShown = 0;
    int& m_nClosed; // the presenter's count of windows closed
};

// Tray() returns this object, so tray icon and tip calls land in m_nIcon and m_strTip. The Create
// methods keep a raw pointer to the newest view while the app owns it. The pointer is not cleared
// when that view is destroyed, so tests read it only while the app still holds the view.
class CFakePresenter : public IAppPresenter, public ITrayView
{
public:
    explicit CFakePresenter(CFakeTovcomLibrary& library) : m_Library(library) {}
    // The connect dialog connected at once (the worker's session comes later).
    std::unique_ptr<CPlcConnection> Connect(const SConnectionParameters& parameters,
                                            CTraceObject& trace) override
    {
        ++m_nConnects;
        // The entry is added before the success check, so a refused connect leaves it in the trace
        // as well.
        trace.Add(kTraceInfo, 109, 0, kCodeServer);
        // Clearing m_bConnects plays a connect dialog that did not connect. The app gets nullptr
        // and must keep its previous connection.
        if (!m_bConnects)
            return nullptr;
        return std::make_unique<CPlcConnection>(parameters, m_Library);
    }
    std::unique_ptr<IDiagnosisView> CreateDiagnosis() override
    {
        auto view = std::make_unique<CFakeDiagnosis>(m_nDiagnosesClosed);
        m_pDiagnosis = view.get();
        ++m_nDiagnoses;
        return view;
    }
    std::unique_ptr<IStatusView> CreateStatusDialog() override
    {
        auto view = std::make_unique<CFakeStatusView>(m_nStatusClosed);
        m_pStatus = view.get();
        return view;
    }
    void ShuttingDown() override { ++m_nShuttingDown; }
    void CreateTray() override { ++m_nTraysCreated; }
    ITrayView* Tray() override { return this; }
    void DestroyTray() override { ++m_nTraysDestroyed; }
    // kIconUnchanged keeps the icon and an empty optional keeps the tip, so one call can change
    // either one alone.
    void SetTrayIcon(std::int32_t nIcon, const std::optional<std::string>& tip) override
    {
        if (nIcon != kIconUnchanged)
            m_nIcon = nIcon;
        if (tip)
            m_strTip = *tip;
    }
    bool IsAvailable() const override { return m_bTrayAvailable; }
    // Keeps every question in order. The answer is m_bAnswerYes, which defaults to No.
    bool AskYesNo(const std::string& strText) override
    {
        m_Questions.push_back(strText);
        return m_bAnswerYes;
    }
    void ShowMessage(const std::string& strText, EMessageIcon icon) override
    {
        m_Messages.emplace_back(strText, icon);
    }

    CFakeTovcomLibrary& m_Library;
    bool m_bConnects = true;
    int m_nConnects = 0;
    CFakeDiagnosis* m_pDiagnosis = nullptr;
    int m_nDiagnoses = 0;
    int m_nDiagnosesClosed = 0;
    CFakeStatusView* m_pStatus = nullptr;
    int m_nStatusClosed = 0;
    int m_nShuttingDown = 0;
    int m_nTraysCreated = 0;
    int m_nTraysDestroyed = 0;
    // Off by default, so most tests run as if there were no notification area.
    bool m_bTrayAvailable = false;
    std::int32_t m_nIcon = 0;
    std::string m_strTip;
    bool m_bAnswerYes = false;
    std::vector<std::string> m_Questions;
    std::vector<std::pair<std::string, EMessageIcon>> m_Messages;
};

class CpubenchApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A long cycle so the worker does not start a new cycle while a test runs.
        platform::CTimeouts::Instance().Set("WorkerCycle", 3600000);
        // No server: the worker's connect ends before it reads anything of a CPU.
        m_Library.SetResult(test::ETovCall::ServerOpen, 0xE0000016);
    }
    // CTimeouts is a singleton shared by all tests, so its values are reset after the app is down.
    void TearDown() override
    {
        m_App.Shutdown();
        platform::CTimeouts::Instance().Reset();
    }

    void Start(std::vector<const char*> args)
    {
        // Puts a program path in front as argv[0], as a real command line has one, so tests pass
        // only the options.
        args.insert(args.begin(), "/opt/ruvi/bin/cpubench");
        m_App.Start(args);
    }
    SWorkerReport Report(std::int32_t nCode, std::uint32_t dwValue = 0)
    {
        SWorkerReport report;
        // Marks the report as coming from the live connection. Tests overwrite nConnection to play
        // a report from a replaced one.
        report.nConnection = m_App.GetCurrentConnection();
        report.nCode = nCode;
        report.dwValue = dwValue;
        return report;
    }
    void Send(SWorkerReport report) { m_App.OnPlcData(report); }
    // Id in the upper 16 bits and state in the lower 16, so Led(id, 0xFFFF) keeps the id and sets
    // every state bit.
    static std::uint32_t Led(std::int32_t nId, std::uint32_t nState)
    {
        return static_cast<std::uint32_t>(nId) << 16 | nState;
    }
    // Valid only once the app has created a status dialog.
    CStatusModel& Model() { return m_Presenter.m_pStatus->m_Model; }

    CFakeTovcomLibrary m_Library;
    CFakePresenter m_Presenter{m_Library};
    // Declared after the library and the presenter, so it is built after them and destroyed before
    // them.
    cpubench::CCpubenchApp m_App{m_Presenter, std::make_shared<CNullSink>(), m_Library};
};

TEST_F(CpubenchApp, StartWithoutConnectionShowsTheDialogAndKeepsTheLanguage)
{
    Start({"-H", "-T", "-L:ENU"}); // count only together with D
    ASSERT_NE(m_Presenter.m_pStatus, nullptr);
    EXPECT_FALSE(m_Presenter.m_pStatus->m_bMinimized);
    EXPECT_FALSE(m_Presenter.m_pStatus->m_bTopmost);
    EXPECT_EQ(m_App.GetLanguage(), m_App.GetTextLanguage());
    // Zero means no connection was handed to the worker. With -D the number is nonzero.
    EXPECT_EQ(m_App.GetCurrentConnection(), 0U);
}

TEST_F(CpubenchApp, StartWithConnectionHandsItToTheWorkerAndFollowsHTL)
{
    Start({"-D:Kiln", "-H", "-T", "-L:ENU"});
    EXPECT_NE(m_App.GetCurrentConnection(), 0U);
    // -L:ENU gives the id 1033 and the English text table.
    EXPECT_EQ(m_App.GetLanguage(), 1033);
    EXPECT_EQ(m_App.GetTextLanguage(), kLangEnglish);
    ASSERT_NE(m_Presenter.m_pStatus, nullptr);
    EXPECT_TRUE(m_Presenter.m_pStatus->m_bMinimized);
    EXPECT_TRUE(m_Presenter.m_pStatus->m_bTopmost);
    EXPECT_EQ(m_Presenter.m_nIcon, kIconNotConnected);
    EXPECT_EQ(m_Presenter.m_strTip, "Cpubench <not connected>");

    m_App.Shutdown();
    // After Shutdown the worker is gone, so OpenConnection returns false.
    EXPECT_FALSE(m_App.OpenConnection({})) << "after Shutdown the worker takes none";
}

TEST_F(CpubenchApp, HiddenStartWithANotificationAreaShowsTheIconOnly)
{
    // With a notification area, -H together with -D shows only the tray icon and creates no status
    // dialog.
    m_Presenter.m_bTrayAvailable = true;
    Start({"-D:Kiln", "-H"});
    EXPECT_EQ(m_Presenter.m_nTraysCreated, 1);
    EXPECT_EQ(m_Presenter.m_pStatus, nullptr);
    EXPECT_EQ(m_Presenter.m_nIcon, kIconNotConnected);

    m_App.ShowStatusDialog(true);
    ASSERT_NE(m_App.StatusDialog(), nullptr);
    // With a tray available, minimizing destroys the dialog instead of minimizing it.
    m_App.MinimizeToTray();
    EXPECT_EQ(m_App.StatusDialog(), nullptr) << "closed to the tray";

    m_App.Shutdown();
    // A second Shutdown must not destroy the tray again.
    m_App.Shutdown();
    EXPECT_EQ(m_Presenter.m_nTraysDestroyed, 1);
}

TEST_F(CpubenchApp, WithoutANotificationAreaMinimizeKeepsTheDialog)
{
    Start({});
    ASSERT_NE(m_Presenter.m_pStatus, nullptr);
    // Without a tray, minimizing only minimizes and the dialog stays.
    m_App.MinimizeToTray();
    EXPECT_NE(m_App.StatusDialog(), nullptr);
    EXPECT_TRUE(m_Presenter.m_pStatus->m_bMinimized);
}

TEST_F(CpubenchApp, StartWithConnectionAndNoLanguageKeepsTheWindowsLanguage)
{
    // The user default (no L, or an L that no language has) is the language
    // of the windows, not the id 0x0400.
    Start({"-D:Kiln", "-L:XYZ"});
    EXPECT_EQ(m_App.GetLanguage(), m_App.GetTextLanguage());
    // Only -H minimizes, so -D alone leaves the dialog normal.
    EXPECT_FALSE(m_Presenter.m_pStatus->m_bMinimized);
}

TEST_F(CpubenchApp, CpuReportsFillTheStatusDialogAndLightPower)
{
    // The dialog must exist before OpenConnection, so that Model() is valid and the title and tray
    // tip are set.
    m_App.ShowStatusDialog(false);
    ASSERT_TRUE(m_App.OpenConnection({}));
    SWorkerReport connection = Report(kReportConnection);
    connection.strName = "Kiln";
    connection.strParameterString = "-D:Kiln -R:2";
    Send(std::move(connection));
    EXPECT_EQ(m_Presenter.m_pStatus->m_strTitle, "Kiln");
    EXPECT_EQ(m_Presenter.m_strTip, "Kiln");
    EXPECT_EQ(m_App.GetParameterString(), "-D:Kiln -R:2");

    SWorkerReport ident = Report(kReportOrderNumber);
    ident.strText = "RUVI 315-2AG10-0AB0";
    Send(std::move(ident));
    // Byte 0 is the letter and bytes 1 to 3 are the three numbers, so this value reads "V 2.6.9".
    Send(Report(kReportFirmware, 'V' | 2U << 8 | 6U << 16 | 9U << 24));
    // Bytes 2 and 3 give "3.1". The low half is zero and does not appear.
    Send(Report(kReportHardware, 0U | 3U << 16 | 1U << 24));
    EXPECT_EQ(Model().GetIdentification(), "RUVI 315-2AG10-0AB0");
    EXPECT_EQ(Model().GetFirmware(), "V 2.6.9");
    EXPECT_EQ(Model().GetHardware(), "3.1");
    EXPECT_TRUE(Model().IsFirmwareLabelVisible());
    EXPECT_EQ(Model().FindLed(kIdLedPower)->nState, kLedOn);

    // A RUN-P key switch plus a RUN LED that is on give the run icon and enable Stop.
    Send(Report(kReportModeSwitch, kKeyRunP));
    Send(Report(kReportLed, Led(kIdLedRun, kLedOn)));
    EXPECT_EQ(m_Presenter.m_nIcon, kIconRun);
    EXPECT_TRUE(Model().IsStopEnabled());

    // Losing the connection resets the display: the not-connected icon, an unknown key switch and
    // an empty name.
    Send(Report(kReportNoConnection));
    EXPECT_EQ(m_Presenter.m_nIcon, kIconNotConnected);
    EXPECT_EQ(Model().GetKeySwitch(), kKeyUnknown);
    EXPECT_EQ(m_App.GetConnectionName(), "");
    EXPECT_EQ(m_Presenter.m_pStatus->m_strTitle, "Kiln") << "a reset keeps the title";
    // The RUN LED moves the icon only: the tip stays the unconnected one.
    Send(Report(kReportLed, Led(kIdLedRun, 0xFFFF)));
    EXPECT_EQ(m_Presenter.m_strTip, "Cpubench <not connected>");
}

TEST_F(CpubenchApp, RunLedDrivesTheTrayUnknownLeavesPowerAlone)
{
    m_App.ShowStatusDialog(false);
    ASSERT_TRUE(m_App.OpenConnection({}));
    // Pairs of RUN LED state and expected tray icon. Both flashing speeds share one icon, and
    // 0xFFFF gives the not-connected icon.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {{kLedOn, kIconRun},
                                                            {kLedFlashingSlowly, kIconFlashing},
                                                            {kLedFlashingFast, kIconFlashing},
                                                            {kLedOff, kIconStop},
                                                            {0xFFFF, kIconNotConnected}};
    for (const auto& [nState, nIcon] : cases)
    {
        Send(Report(kReportLed, Led(kIdLedRun, nState)));
        EXPECT_EQ(m_Presenter.m_nIcon, nIcon) << nState;
    }
    // After a reset, an unknown RUN state leaves POWER unknown, while an LED report for another id
    // lights POWER.
    m_App.ResetConnectionDisplay();
    Send(Report(kReportLed, Led(kIdLedRun, 0xFFFF)));
    EXPECT_EQ(Model().FindLed(kIdLedPower)->nState, kLedUnknown);
    Send(Report(kReportLed, Led(1020, kLedOff)));
    EXPECT_EQ(Model().FindLed(kIdLedPower)->nState, kLedOn);
}

TEST_F(CpubenchApp, ReportsOfAReplacedConnectionChangeNothing)
{
    m_App.ShowStatusDialog(false);
    auto pCopy = std::make_shared<CFakeCopyView>();
    m_App.SetCopyView(pCopy);
    ASSERT_TRUE(m_App.OpenConnection({}));
    // Keeps the first connection's number. The second OpenConnection replaces that connection.
    const std::uint64_t nOld = m_App.GetCurrentConnection();
    ASSERT_TRUE(m_App.OpenConnection({}));
    const int nRedraws = m_Presenter.m_pStatus->m_nRedraws;
    // The icon is zeroed so that any tray icon call caused by the old reports would show.
    m_Presenter.m_nIcon = 0;
    // Covers every code from kReportTrace to kReportCopyResult, plus one code past that range.
    for (std::int32_t nCode = kReportTrace; nCode <= kReportCopyResult + 1; ++nCode)
    {
        // The LED code carries a RUN-on value that would move the icon. Every other code carries
        // the same plain value.
        SWorkerReport report = Report(nCode, nCode == kReportLed ? Led(kIdLedRun, kLedOn) : 160);
        report.nConnection = nOld;
        report.strName = "Old";
        report.strText = "Old";
        Send(std::move(report));
    }
    EXPECT_EQ(m_Presenter.m_pStatus->m_nRedraws, nRedraws);
    EXPECT_EQ(m_Presenter.m_nIcon, 0);
    EXPECT_EQ(m_App.GetConnectionName(), "");
    EXPECT_TRUE(m_Presenter.m_Messages.empty());
    EXPECT_EQ(pCopy->m_nGone, 0);
    EXPECT_TRUE(pCopy->m_Results.empty());

    // The current one reaches the copy dialog and the message box.
    Send(Report(kReportCopyResult, 7));
    Send(Report(kReportNoConnection));
    // A mode command with a nonzero value shows that text as an exclamation message. The one with
    // value 0 shows none, so one message remains.
    Send(Report(kReportModeCommand, 161));
    Send(Report(kReportModeCommand, 0));
    EXPECT_EQ(pCopy->m_Results.size(), 1U);
    EXPECT_EQ(pCopy->m_nGone, 1);
    ASSERT_EQ(m_Presenter.m_Messages.size(), 1U);
    EXPECT_EQ(m_Presenter.m_Messages[0].first, m_App.Text(161));
    EXPECT_EQ(m_Presenter.m_Messages[0].second, EMessageIcon::Exclamation);
}

TEST_F(CpubenchApp, ModeChangeAsksFirstAndShowsTheWorkersRefusal)
{
    m_App.RequestModeChange(kTextAskStop, kModeStop); // No
    ASSERT_EQ(m_Presenter.m_Questions.size(), 1U);
    EXPECT_EQ(m_Presenter.m_Questions[0], m_App.Text(kTextAskStop));
    EXPECT_TRUE(m_Presenter.m_Messages.empty());

    m_Presenter.m_bAnswerYes = true;
    m_App.RequestModeChange(kTextAskRun, kModeRun); // the worker has no connection
    ASSERT_EQ(m_Presenter.m_Messages.size(), 1U);
    EXPECT_EQ(m_Presenter.m_Messages[0].first, m_App.Text(kTextModeNoConnection));
    EXPECT_EQ(m_Presenter.m_Messages[0].second, EMessageIcon::Stop);

    // After Shutdown a mode change neither asks nor shows anything, so both counts stay at their
    // earlier values.
    m_App.Shutdown();
    m_App.RequestModeChange(kTextAskMres, kModeMres);
    EXPECT_EQ(m_Presenter.m_Questions.size(), 2U) << "without a worker nothing is asked";
    EXPECT_EQ(m_Presenter.m_Messages.size(), 2U);
}

TEST_F(CpubenchApp, ShutdownClosesTheDialogOnce)
{
    Start({});
    ASSERT_NE(m_App.StatusDialog(), nullptr);
    m_App.Shutdown();
    EXPECT_EQ(m_App.StatusDialog(), nullptr);
    m_App.Shutdown();
    // Two Shutdown calls still give one close, one ShuttingDown and one tray destruction.
    EXPECT_EQ(m_Presenter.m_nStatusClosed, 1);
    EXPECT_EQ(m_Presenter.m_nShuttingDown, 1);
    EXPECT_EQ(m_Presenter.m_nTraysDestroyed, 1);
}

TEST_F(CpubenchApp, ConnectDialogRunsOnlyWithTheStatusDialogAndItsTraceIsKept)
{
    // Without a status dialog the worker connects on its own and the presenter's Connect is not
    // called.
    ASSERT_TRUE(m_App.OpenConnection({}));
    EXPECT_EQ(m_Presenter.m_nConnects, 0) << "without a status dialog the worker connects";
    m_App.ShowStatusDialog(false);
    const std::uint64_t nFirst = m_App.GetCurrentConnection();
    // A refused connect returns false and keeps nFirst as the current connection.
    m_Presenter.m_bConnects = false;
    EXPECT_FALSE(m_App.OpenConnection({}));
    EXPECT_EQ(m_App.GetCurrentConnection(), nFirst) << "a failed connect leaves all as it was";
    m_Presenter.m_bConnects = true;
    ASSERT_TRUE(m_App.OpenConnection({}));
    EXPECT_NE(m_App.GetCurrentConnection(), nFirst);
    EXPECT_EQ(m_Presenter.m_nConnects, 2);
    // The trace was restarted by the connect and holds only the entry that the fake Connect added.
    EXPECT_EQ(m_App.ConnectionTrace().GetCount(), 1U) << "the connect's entries start the trace";
}

TEST_F(CpubenchApp, DiagnosisFollowsTraceAndConnectionReportsWhileUpdateIsSet)
{
    m_App.ShowConnectionDiagnosis(false);
    EXPECT_EQ(m_Presenter.m_pDiagnosis, nullptr) << "no status dialog, no diagnosis";
    m_App.ShowStatusDialog(false);
    ASSERT_TRUE(m_App.OpenConnection({}));
    m_App.ShowConnectionDiagnosis(true);
    EXPECT_EQ(m_Presenter.m_pDiagnosis, nullptr) << "a refresh opens none";

    m_App.ShowConnectionDiagnosis(false);
    CFakeDiagnosis* pDiagnosis = m_Presenter.m_pDiagnosis;
    ASSERT_NE(pDiagnosis, nullptr);
    EXPECT_EQ(pDiagnosis->m_nShown, 1);
    EXPECT_EQ(pDiagnosis->m_strHeadline, "Informations on PLC connection  ") << "no name yet";
    // One fill on opening, with the connect trace's single entry.
    EXPECT_EQ(pDiagnosis->m_Rows, (std::vector<std::size_t>{1}));

    SWorkerReport connection = Report(kReportConnection);
    connection.strName = "Kiln";
    Send(std::move(connection));
    EXPECT_EQ(pDiagnosis->m_strHeadline, InsertArgs(m_App.Text(168), {"Kiln"}));
    SWorkerReport trace = Report(kReportTrace);
    trace.pTrace = std::make_unique<CTraceObject>();
    trace.pTrace->Add(kTraceSuccess, 110, 0, kCodeServer);
    Send(std::move(trace));
    // The connection report refills with the same trace, giving 1. The trace report then adds its
    // entry and refills, giving 2.
    EXPECT_EQ(pDiagnosis->m_Rows, (std::vector<std::size_t>{1, 1, 2}));
    EXPECT_EQ(pDiagnosis->m_nShown, 1) << "refreshes do not show it again";

    // With Update cleared, neither trace reports nor connection reports refill the list.
    pDiagnosis->m_bUpdate = false;
    Send(Report(kReportTrace));
    connection = Report(kReportConnection);
    Send(std::move(connection));
    EXPECT_EQ(pDiagnosis->m_Rows.size(), 3U) << "without Update the list stays";

    // Closed by the user: the next command makes a new one.
    pDiagnosis->m_bOpen = false;
    m_App.ShowConnectionDiagnosis(false);
    EXPECT_EQ(m_Presenter.m_nDiagnoses, 2);
    EXPECT_EQ(m_Presenter.m_pDiagnosis->m_nShown, 1);
    // Closing the status dialog also drops the diagnosis.
    m_App.CloseStatusDialog();
    EXPECT_EQ(m_App.Diagnosis(), nullptr) << "it goes with the status dialog";
}

TEST_F(CpubenchApp, ShortcutNeedsAConnectionAndASecondOneTakesTheNextName)
{
    platform::test::CTestFolder folder("cpubench-shortcut");
    // Without a connection the shortcut fails and a stop message is shown.
    EXPECT_FALSE(m_App.CreateShortcut(folder.Path(), 0, false, false));
    ASSERT_EQ(m_Presenter.m_Messages.size(), 1U);
    EXPECT_EQ(m_Presenter.m_Messages[0].first, m_App.Text(176));
    EXPECT_EQ(m_Presenter.m_Messages[0].second, EMessageIcon::Stop);

    ASSERT_TRUE(m_App.OpenConnection({}));
    SWorkerReport connection = Report(kReportConnection);
    connection.strName = "Kiln";
    // A parameter string with a leading space and a quoted option.
    connection.strParameterString = " \"-D:Kiln\"";
    connection.parameters.szName = "Kiln";
    Send(std::move(connection));
    EXPECT_TRUE(m_App.CreateShortcut(folder.Path(), 1033, true, false));
    // The second shortcut with the same name gets the numbered file name shown below.
    EXPECT_TRUE(m_App.CreateShortcut(folder.Path(), 1033, true, false));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Link to Cpubench - [Kiln].desktop"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "cpubench (2).desktop"));
    // Successful shortcuts show no message, so only the first failure's message remains.
    EXPECT_EQ(m_Presenter.m_Messages.size(), 1U);
}

TEST_F(CpubenchApp, InstalledLanguageRecreatesTheWindowsInPlaceOthersAreOnlyRemembered)
{
    Start({});
    CFakeStatusView* pFirst = m_Presenter.m_pStatus;
    // Geometry and topmost are set here so the re-created dialog can be checked for carrying them
    // over.
    pFirst->m_Rect = {40, 50, 240, 350};
    pFirst->m_bTopmost = true;
    m_App.ShowConnectionDiagnosis(false);
    // An id without an installed text table is stored but rebuilds no window.
    m_App.SetLanguage(0x0400);
    EXPECT_EQ(m_App.GetLanguage(), 0x0400);
    EXPECT_EQ(m_Presenter.m_pStatus, pFirst) << "not installed: nothing re-created";
    EXPECT_EQ(m_Presenter.m_nDiagnoses, 1);

    // An installed language destroys and rebuilds both windows. The new status dialog takes the
    // old geometry and topmost flag and is activated once, and an open diagnosis is reopened.
    m_App.SetLanguage(kLangGerman);
    EXPECT_EQ(m_App.GetTextLanguage(), kLangGerman);
    CFakeStatusView* pSecond = m_Presenter.m_pStatus;
    EXPECT_EQ(pSecond->m_Rect.left, 40);
    EXPECT_EQ(pSecond->m_Rect.bottom, 350);
    EXPECT_TRUE(pSecond->m_bTopmost);
    EXPECT_EQ(pSecond->m_nActivated, 1);
    EXPECT_EQ(m_Presenter.m_nDiagnoses, 2) << "the open diagnosis comes back";
    EXPECT_EQ(m_Presenter.m_nDiagnosesClosed, 1) << "the old one closed once";
    EXPECT_EQ(m_App.Diagnosis(), m_Presenter.m_pDiagnosis);
    EXPECT_EQ(m_Presenter.m_pDiagnosis->m_nShown, 1);
    EXPECT_EQ(m_Presenter.m_strTip, m_App.Text(kTextNotConnected)) << "the tip follows";

    // A closed diagnosis stays closed.
    m_Presenter.m_pDiagnosis->m_bOpen = false;
    m_App.SetLanguage(kLangEnglish);
    EXPECT_EQ(m_Presenter.m_nDiagnoses, 2);
    EXPECT_EQ(m_Presenter.m_nDiagnosesClosed, 2);
    EXPECT_EQ(m_App.Diagnosis(), nullptr);
}

// The horizontal edge lies at 100 visible pixels: with 100 visible the window stays, with 99 it
// counts as off. Vertically, 199 visible pixels count as off at either edge.
TEST(CpubenchPlacement, FarOffTheDesktopIsCentredAgain)
{
    const SRect desktop{0, 0, 1920, 1080};
    EXPECT_FALSE(IsOffDesktop({100, 100, 300, 400}, desktop));
    EXPECT_FALSE(IsOffDesktop({-150, 0, 100, 300}, desktop));
    EXPECT_TRUE(IsOffDesktop({-150, 0, 99, 300}, desktop));
    EXPECT_TRUE(IsOffDesktop({1821, 0, 2000, 300}, desktop));
    EXPECT_TRUE(IsOffDesktop({0, -300, 200, 199}, desktop));
    EXPECT_TRUE(IsOffDesktop({0, 881, 200, 1200}, desktop));
}
} // namespace
} // namespace cpubench
