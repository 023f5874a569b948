// The connection dialogs offscreen: the parameter dialog with its checks and
// the settings store, the connect dialog against tovcomsrv -debug and the
// simulated CPUs, the error dialog and the connection diagnosis.

#include "cpubench/app/DlgConnectError.h"
#include "cpubench/app/DlgCreateAdapter.h"
#include "cpubench/app/DlgCreateLink.h"
#include "cpubench/app/tests/ModalSteps.h"
#include "cpubench/app/tests/WindowTestSupport.h"
#include "cpubench/core/tests/ExecSplit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>

#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
void SetText(QWidget* pWindow, const char* pszName, const QString& text)
{
    QWidget* pField = Child<QWidget>(pWindow, pszName);
    if (auto* pCombo = qobject_cast<QComboBox*>(pField))
        pCombo->setCurrentText(text);
    else
        static_cast<QLineEdit*>(pField)->setText(text);
}

QString FieldText(QWidget* pWindow, const char* pszName)
{
    QWidget* pField = Child<QWidget>(pWindow, pszName);
    if (auto* pCombo = qobject_cast<QComboBox*>(pField))
        return pCombo->currentText();
    return static_cast<QLineEdit*>(pField)->text();
}

// Column 1 of every row of the error or diagnosis list.
std::vector<std::string> Events(QWidget* pWindow)
{
    std::vector<std::string> events;
    auto* pList = Child<QTreeWidget>(pWindow, "ctl1053");
    for (int i = 0; i < pList->topLevelItemCount(); ++i)
        events.push_back(pList->topLevelItem(i)->text(1).toStdString());
    return events;
}

class CFakePorts : public IComPortLister
{
public:
    std::vector<std::string> PortNames() override { return {"COM4", "COM3", "Other", "COM5"}; }
};

class ConnectionDialogs : public CpubenchWindow
{
protected:
    explicit ConnectionDialogs(tovcom::test::ELineKind kind = tovcom::test::ELineKind::Mpi)
        : CpubenchWindow(kind)
    {
    }
    void TriggerMenu(const char* pszName)
    {
        Dialog()->findChild<QAction*>(QString::fromLatin1(pszName))->trigger();
    }
    std::string AppText(std::int32_t nId) const { return m_App.Text(nId); }
};

class IsoConnectionDialogs : public ConnectionDialogs
{
protected:
    IsoConnectionDialogs() : ConnectionDialogs(tovcom::test::ELineKind::IsoOnTcp) {}
};
} // namespace

// A new MPI connection is entered in the parameter dialog, connected, and then expected to come
// back unchanged the next time the dialog opens.
TEST_F(ConnectionDialogs, NewMpiConnectionConnectsAndIsShownAtTheNextOpening)
{
    StartPlcsAndServer("127.0.46.1");
    ASSERT_FALSE(HasFatalFailure());
    Start();
    // The station number is taken as decimal text from the path of the simulated CPU, so the field
    // and the later check compare the same string.
    const QString station = QString::number(Path().ucStation);
    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            // A fresh user sees the Ethernet controls.
            EXPECT_TRUE(Child<QWidget>(pWindow, "ctl1084")->isVisible());
            EXPECT_FALSE(Child<QWidget>(pWindow, "ctl1034")->isVisible());
            EXPECT_EQ(FieldText(pWindow, "ctl1036"), "187500");
            EXPECT_TRUE(Child<QLineEdit>(pWindow, "ctl1036")->isReadOnly());
            // Index 0 of ctl1092 switches to MPI: the Ethernet control ctl1084 hides and the port
            // list ctl1034 shows.
            Child<QComboBox>(pWindow, "ctl1092")->setCurrentIndex(0);
            EXPECT_FALSE(Child<QWidget>(pWindow, "ctl1084")->isVisible());
            EXPECT_TRUE(Child<QWidget>(pWindow, "ctl1034")->isVisible());
            // The server's port COM3 is offered.
            EXPECT_NE(Child<QComboBox>(pWindow, "ctl1034")->findText("COM3"), -1);
            SetText(pWindow, "ctl1040", "Kiln");
            SetText(pWindow, "ctl1043", "Kiln 2");
            SetText(pWindow, "ctl1034", "COM3");
            SetText(pWindow, "ctl1039", "38400");
            SetText(pWindow, "ctl1037", "0");
            SetText(pWindow, "ctl1041", station);
            Child<QCheckBox>(pWindow, "ctl1042")->setChecked(true);
            CModalSteps::Press(pWindow, "btn1");
        });
    // The connect dialog is left to close by itself once the connection is made.
    steps.ThenWait();        // the connect dialog
    steps.ThenPress("btn2"); // then, connected, the shortcut dialog
    // Triggering the menu opens the modal chain, and each queued step handles the next window in
    // order: parameters (dlg137), connect (dlg143), shortcut (dlg147).
    TriggerMenu("menu40003");
    EXPECT_EQ(steps.Seen(), (std::vector<std::string>{"dlg137", "dlg143", "dlg147"}));
    // btn1003 turns enabled only once the status dialog is connected, and the server log is
    // printed if it never does.
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }))
        << m_Server.Log();
    EXPECT_EQ(Dialog()->windowTitle().toStdString(), "Kiln 2");
    EXPECT_EQ(Text("ctl1060"), "V 2.6.9");

    // Shown again at the next opening; Cancel stores nothing.
    steps.Then(
        [&](QWidget* pWindow)
        {
            EXPECT_EQ(Child<QComboBox>(pWindow, "ctl1092")->currentIndex(), 0);
            EXPECT_TRUE(Child<QWidget>(pWindow, "ctl1034")->isVisible());
            EXPECT_EQ(FieldText(pWindow, "ctl1040"), "Kiln");
            EXPECT_EQ(FieldText(pWindow, "ctl1034"), "COM3");
            EXPECT_EQ(FieldText(pWindow, "ctl1041"), station);
            EXPECT_EQ(FieldText(pWindow, "ctl1037"), "0");
            SetText(pWindow, "ctl1040", "Other");
            CModalSteps::Press(pWindow, "btn2");
        });
    // The second opening only edits ctl1040 and cancels, so the store read below must still hold
    // the first opening's values.
    TriggerMenu("menu40003");
    EXPECT_EQ(steps.Pending(), 0U);
    CRegistryZugriff store;
    EXPECT_EQ(store.GetAdapterName(), "Kiln");
    EXPECT_EQ(store.GetVerbindungstyp(), "0");
}

// Finish validates each field, shows a message box for the first wrong one, and returns focus to
// that field.
TEST_F(ConnectionDialogs, FinishChecksTheFieldsAndFocusesTheFirstWrongOne)
{
    QtApp();
    CFakePorts ports;
    CDlgCreateAdapter dialog(nullptr, kLangEnglish, ports);
    auto* pPorts = Child<QComboBox>(&dialog, "ctl1034");
    // Of the four fake names only COM3 and COM4 are expected to be listed, in sorted order.
    ASSERT_EQ(pPorts->count(), 2);
    EXPECT_EQ(pPorts->itemText(0), "COM3");
    EXPECT_EQ(pPorts->itemText(1), "COM4");

    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            Child<QComboBox>(pWindow, "ctl1092")->setCurrentIndex(0);
            SetText(pWindow, "ctl1039", "100");
            CModalSteps::Press(pWindow, "btn1");
        });
    // The message box about the rate of 100 is dismissed with OK.
    steps.ThenOk();
    // The box is gone: the rate has the focus, the dialog is open. (Once
    // the box's own loop has ended and the box with it.)
    QWidget* pFocus = nullptr;
    steps.Then(
        [&](QWidget* pWindow)
        {
            // The next step waits until the dialog has no QMessageBox child left, so the focus it
            // reads is the dialog's own and not the box's.
            CModalSteps::When(
                pWindow, [pWindow] { return pWindow->findChildren<QMessageBox*>().isEmpty(); },
                [&, pWindow]
                {
                    pFocus = pWindow->focusWidget();
                    // An Ethernet slot typed, not chosen: slot 0, the
                    // store keeps the text.
                    Child<QComboBox>(pWindow, "ctl1092")->setCurrentIndex(1);
                    SetText(pWindow, "ctl1039", "152000");
                    auto* pSlot = Child<QComboBox>(pWindow, "ctl1091");
                    pSlot->lineEdit()->clear();
                    QTest::keyClicks(pSlot->lineEdit(), "7x");
                    SetText(pWindow, "ctl1085", "192.168.0.1");
                    CModalSteps::Press(pWindow, "btn1");
                });
        });
    // The three steps are: the dialog with rate 100, the box, then the same dialog again with
    // valid Ethernet values.
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(pFocus, Child<QComboBox>(&dialog, "ctl1039"));
    ASSERT_EQ(steps.Seen().size(), 3U);
    EXPECT_EQ(steps.Seen()[1], "box:Enter an integer between 110 and 256000.");
    const SConnectionParameters parameters = AdapterParameters(dialog.Input());
    // The typed slot "7x" yields slot 0 in the parameters, while the store keeps the raw text.
    EXPECT_EQ(parameters.iSlot, 0U);
    EXPECT_EQ(parameters.iConnectionType, kConnectionEthernet);
    EXPECT_EQ(parameters.dwRemoteIP, 0xC0A80001U);
    EXPECT_EQ(parameters.lComBaudrate, 152000U);
    CRegistryZugriff store;
    EXPECT_EQ(store.GetSlot(), "7x");
    EXPECT_EQ(store.GetRemoteIP(), "-1062731775");
    EXPECT_EQ(store.GetPortBoudRate(), "152000");
}

// Before the dialog is built, the store is seeded with port COM7, which the fake lister does not
// offer, and slot "3".
TEST_F(ConnectionDialogs, GermanListsAreFixedAndAStoredPortNoLongerThereSelectsNothing)
{
    QtApp();
    {
        CRegistryZugriff store;
        store.SetCOMPort("COM7");
        store.SetSlot("3");
    }
    CFakePorts ports;
    CDlgCreateAdapter dialog(nullptr, kLangGerman, ports);
    EXPECT_FALSE(Child<QComboBox>(&dialog, "ctl1034")->isEditable());
    EXPECT_FALSE(Child<QComboBox>(&dialog, "ctl1091")->isEditable());
    // COM7 is not in the list, so nothing is selected and the index is −1.
    EXPECT_EQ(Child<QComboBox>(&dialog, "ctl1034")->currentIndex(), -1);
    EXPECT_EQ(Child<QComboBox>(&dialog, "ctl1091")->currentText(), "3");
    // The German rate list is expected to hold five entries.
    EXPECT_EQ(Child<QComboBox>(&dialog, "ctl1039")->count(), 5);
    EXPECT_EQ(dialog.windowTitle(), "Neuen Adapter anlegen");
}

// With no server running, the connect fails and the error dialog (dlg148) lists the steps up to
// the failure.
TEST_F(ConnectionDialogs, WithoutServerTheErrorDialogShowsTheFailedSteps)
{
    Start(); // no server: its socket is missing
    CModalSteps steps;
    // The connect dialog closes by itself when the attempt fails.
    steps.ThenWait();
    std::vector<std::string> events;
    std::string strHeadline;
    steps.Then(
        [&](QWidget* pWindow)
        {
            strHeadline = Child<QLabel>(pWindow, "ctl1055")->text().toStdString();
            events = Events(pWindow);
            // ctl1064 is hidden in the error dialog, while the diagnosis dialog shows it (see the
            // diagnosis test).
            EXPECT_FALSE(Child<QWidget>(pWindow, "ctl1064")->isVisible());
            CModalSteps::Press(pWindow, "btn1");
        });
    EXPECT_FALSE(m_App.OpenConnection(ParametersFor(Path())));
    EXPECT_EQ(steps.Seen(), (std::vector<std::string>{"dlg143", "dlg148"}));
    EXPECT_EQ(strHeadline, AppText(119));
    EXPECT_EQ(events, (std::vector<std::string>{AppText(109), AppText(111),
                                                "Error code of the server: 0xe0000016"}));
    // A failed open leaves no current connection (0).
    EXPECT_EQ(m_App.GetCurrentConnection(), 0U);
}

// Abort is pressed while the CPU withholds its Setup answer. The error dialog must then appear
// within the abort wait, while the connect thread is left running.
TEST_F(IsoConnectionDialogs, AbortedConnectShowsCancelledWithinTheAbortBound)
{
    // The connect hangs until the CPU drops the connection, however long the
    // machine takes to press Abort.
    m_strTimeouts = "Rfc1006Transfer=60000";
    StartPlcsAndServer("127.0.46.9");
    ASSERT_FALSE(HasFatalFailure());
    Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::Setup));
    // The abort wait is set to 200 ms, which keeps shownAfter below kConnectAbortWaitMs.
    platform::CTimeouts::Instance().Set(kConnectAbortWaitName, 200);
    Start();
    std::chrono::steady_clock::time_point aborted;
    std::chrono::steady_clock::duration shownAfter{};
    std::string strHeadline;
    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            // Abort once the line's connect hangs: the CPU has its setup.
            CModalSteps::When(
                pWindow, [this] { return Stats().Requests(sim::ES7Service::Setup) > 0; },
                [&aborted, pWindow]
                {
                    aborted = std::chrono::steady_clock::now();
                    // btn2 is the connect dialog's Abort; the time of the press is kept to measure
                    // how long the error dialog takes.
                    CModalSteps::Press(pWindow, "btn2");
                });
        });
    steps.Then(
        [&](QWidget* pWindow)
        {
            shownAfter = std::chrono::steady_clock::now() - aborted;
            strHeadline = Child<QLabel>(pWindow, "ctl1055")->text().toStdString();
            CModalSteps::Press(pWindow, "btn1");
        });
    EXPECT_FALSE(m_App.OpenConnection(ParametersFor(Path())));
    EXPECT_EQ(strHeadline, AppText(118));
    // Its own bound, not the default wait of five seconds.
    EXPECT_LT(shownAfter, std::chrono::milliseconds(kConnectAbortWaitMs));
    // The aborted connect thread still runs (one thread) until the CPU drops its connections,
    // after which the count must reach 0.
    EXPECT_EQ(CConnectThread::Running(), 1U);
    IsoPlc().Iso().DropConnections();
    EXPECT_TRUE(WaitFor([] { return CConnectThread::Running() == 0; })) << m_Server.Log();
}

// Even an instant connect keeps the connect dialog up for one poll period, set to 300 ms here.
TEST_F(IsoConnectionDialogs, ConnectThatSucceedsAtOnceStillShowsTheDialogForATimerPeriod)
{
    StartPlcsAndServer("127.0.46.17");
    ASSERT_FALSE(HasFatalFailure());
    Start();
    platform::CTimeouts::Instance().Set(kConnectPollName, 300);
    CModalSteps steps;
    steps.ThenWait();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_App.OpenConnection(ParametersFor(Path()))) << m_Server.Log();
    // 290 ms rather than 300 leaves 10 ms below the poll period set above.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(290));
    EXPECT_EQ(steps.Seen(), (std::vector<std::string>{"dlg143"}));
}

// The diagnosis dialog follows the connection trace while ctl1064 (Update) is checked, and a
// failed connect's error dialog also closes it.
TEST_F(IsoConnectionDialogs, DiagnosisFollowsTheTraceWhileUpdateIsSetAndAnErrorDialogClosesIt)
{
    Open("127.0.46.25");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    // menu40015 opens the diagnosis; the app then holds a CDiagnosisHandle whose Dialog() is the
    // window under test.
    TriggerMenu("menu40015");
    auto* pHandle = static_cast<CDiagnosisHandle*>(m_App.Diagnosis());
    ASSERT_NE(pHandle, nullptr);
    CDlgConnectError* pDiagnosis = pHandle->Dialog();
    ASSERT_TRUE(pDiagnosis->isVisible());
    EXPECT_EQ(pDiagnosis->windowTitle().toStdString(), InsertArgs(AppText(168), {"Kiln"}));
    EXPECT_TRUE(Child<QWidget>(pDiagnosis, "ctl1064")->isVisible());
    std::vector<std::string> events = Events(pDiagnosis);
    // Only the first six rows are fixed connect steps; later rows depend on what the worker has
    // done since.
    ASSERT_GE(events.size(), 6U);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6),
              (std::vector<std::string>{AppText(109), AppText(110), AppText(112), AppText(113),
                                        AppText(115), AppText(116)}));

    // A mode command adds entries: the list follows them.
    const std::size_t nRows = events.size();
    CModalSteps steps;
    // Both mode questions are answered Yes, in the order the two requests below are made.
    steps.ThenYes(); // the stop question
    steps.ThenYes(); // the run question
    m_App.RequestModeChange(kTextAskStop, kModeStop);
    ASSERT_TRUE(WaitFor([&] { return Events(pDiagnosis).size() > nRows; }));
    // The run request waits for btn1004 to become enabled after the stop has taken effect.
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1004")->isEnabled(); }));

    // Without Update the list stays; set again, it is refilled at once.
    auto* pUpdate = Child<QCheckBox>(pDiagnosis, "ctl1064");
    pUpdate->setChecked(false);
    const std::size_t nFrozen = Events(pDiagnosis).size();
    // The trace count is read before the run request, so the wait below proves new entries arrived
    // while the list stayed frozen.
    const std::size_t nTrace = m_App.ConnectionTrace().GetCount();
    m_App.RequestModeChange(kTextAskRun, kModeRun);
    ASSERT_TRUE(WaitFor([&] { return m_App.ConnectionTrace().GetCount() > nTrace; }));
    EXPECT_EQ(Events(pDiagnosis).size(), nFrozen);
    pUpdate->setChecked(true);
    // Checking Update again refills the list at once, with no wait needed.
    EXPECT_GT(Events(pDiagnosis).size(), nFrozen);

    // A connect that fails: closing its error dialog closes the diagnosis.
    SConnectionParameters nowhere = ParametersFor(Path());
    nowhere.dwRemoteIP = 0x7F002E63; // 127.0.46.99: no PLC there
    steps.ThenWait();
    steps.ThenPress("btn1");
    // The failing connect shows the connect dialog (waited for) and its error dialog (closed with
    // btn1). Closing that error dialog drops the diagnosis.
    EXPECT_FALSE(m_App.OpenConnection(nowhere));
    EXPECT_EQ(steps.Seen(),
              (std::vector<std::string>{"box:" + AppText(kTextAskStop),
                                        "box:" + AppText(kTextAskRun), "dlg143", "dlg148"}));
    EXPECT_EQ(m_App.Diagnosis(), nullptr);
    // Deferred deletions are flushed so that a dialog removed through deleteLater is gone from the
    // status dialog's children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(WaitFor([&] { return Dialog()->findChildren<CDlgConnectError*>().isEmpty(); }));
}

namespace
{
// The folder chooser hands out the queued answers front first and records every title it was asked
// with. An empty queue answers nullopt, as if the user cancelled.
class CFakeFolders : public IFolderChooser
{
public:
    std::optional<QString> Choose(QWidget*, const QString& title) override
    {
        titles.push_back(title.toStdString());
        if (answers.empty())
            return std::nullopt;
        const QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<QString> answers;
    std::vector<std::string> titles;
};

// As the user picks an entry from the list.
void Pick(QComboBox* pCombo, int nCode)
{
    // setCurrentIndex alone does not emit activated, which Qt sends only for user interaction, so
    // the signal is emitted by hand to run the dialog's handler.
    pCombo->setCurrentIndex(pCombo->findData(nCode));
    emit pCombo->activated(pCombo->currentIndex());
}

// This counts the entries carrying the given data code, so the tests can check that a folder entry
// is absent or appears only once.
int CountData(QComboBox* pCombo, int nCode)
{
    int n = 0;
    for (int i = 0; i < pCombo->count(); ++i)
        n += pCombo->itemData(i).toInt() == nCode ? 1 : 0;
    return n;
}
} // namespace

// In the shortcut dialog, missing folders are left out, a browse can fail or succeed, and Finish
// without a connection shows a box and keeps the dialog open.
TEST_F(ConnectionDialogs, ShortcutDialogBrowsesAndWithoutConnectionStaysOpen)
{
    Start();
    SLinkFolders folders;
    folders.desktop = m_Folder.Path() / "Desktop";
    folders.userStartup = m_Folder.Path() / "autostart";
    // The desktop, all-users start-up and program-group folders are never created, so their
    // entries must be missing from ctl1045.
    folders.allStartup = m_Folder.Path() / "no-such-folder";
    folders.programGroup = m_Folder.Path() / "Ruvi OPC";
    folders.strLogonName = "operator";
    CFakeFolders chooser;
    CDlgCreateLink dialog(Dialog(), m_App, folders, &chooser);
    auto* pFolder = Child<QComboBox>(&dialog, "ctl1045");
    EXPECT_EQ(pFolder->currentData().toInt(), kFolderUserStartup);
    EXPECT_EQ(pFolder->currentText().trimmed().toStdString(), "Start-up (operator)");
    // Missing folders are left out; the user's start-up folder is made on Finish.
    for (int nCode : {kFolderDesktop, kFolderAllStartup, kFolderProgramGroup})
        EXPECT_EQ(CountData(pFolder, nCode), 0) << nCode;
    EXPECT_EQ(Child<QComboBox>(&dialog, "ctl1048")->currentText().toStdString(), AppText(169));
    EXPECT_EQ(Child<QComboBox>(&dialog, "ctl1046")->currentData().toInt(), kLangEnglish);

    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            // A cancelled browse leaves "Another folder ..." selected: no path.
            Pick(pFolder, kFolderAnother);
            EXPECT_EQ(pFolder->currentData().toInt(), kFolderAnother);
            // Finish with no folder path selected leads to box 170.
            CModalSteps::Press(pWindow, "btn1");
        });
    steps.ThenOk();
    steps.Then(
        [&](QWidget* pWindow)
        {
            chooser.answers = {QStringLiteral("/plant/a"), QStringLiteral("/plant/b")};
            // Two browses in a row: the second path replaces the first rather than adding a second
            // browsed entry.
            Pick(pFolder, kFolderAnother);
            Pick(pFolder, kFolderAnother);
            EXPECT_EQ(CountData(pFolder, kFolderBrowsed), 1);
            EXPECT_EQ(pFolder->currentData().toInt(), kFolderBrowsed);
            EXPECT_EQ(pFolder->currentText(), "/plant/b");
            CModalSteps::Press(pWindow, "btn1");
        });
    // Finish with a browsed folder but no connection leads to box 176.
    steps.ThenOk();
    steps.Then(
        [&](QWidget* pWindow)
        {
            EXPECT_TRUE(pWindow->isVisible()) << "no connection: the dialog stays";
            CModalSteps::Press(pWindow, "btn2");
        });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(steps.Seen(), (std::vector<std::string>{"dlg147", "box:" + AppText(170), "dlg147",
                                                      "box:" + AppText(176), "dlg147"}));
    // The chooser was called three times: once for the cancelled browse and twice for the two
    // successful ones.
    EXPECT_EQ(chooser.titles.size(), 3U);
    EXPECT_EQ(chooser.titles[0], AppText(107));
}

// The desktop entry written for the connected link must start the program, which then appears as a
// client of the server.
TEST_F(IsoConnectionDialogs, EntryFromTheDialogStartsTheProgramWithThatConnection)
{
    Open("127.0.46.33");
    if (HasFatalFailure())
        return;
    // The dialog needs the app's parameter string, which is only filled after the connection is
    // made.
    ASSERT_TRUE(WaitFor([this] { return !m_App.GetParameterString().empty(); }));
    SLinkFolders folders;
    folders.desktop = m_Folder.Path() / "Desktop";
    folders.userStartup = m_Folder.Path() / "autostart";
    folders.allStartup = m_Folder.Path() / "no-such-folder";
    // A fresh home: none of these folders exists yet.
    CDlgCreateLink dialog(Dialog(), m_App, folders);
    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            auto* pFolder = Child<QComboBox>(pWindow, "ctl1045");
            EXPECT_EQ(CountData(pFolder, kFolderDesktop), 0);
            EXPECT_EQ(pFolder->currentData().toInt(), kFolderUserStartup);
            CModalSteps::Press(pWindow, "btn1");
        });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted) << ::testing::PrintToString(steps.Seen());
    const std::filesystem::path entry = folders.userStartup / "Link to Cpubench - [Kiln 2].desktop";
    std::ifstream in(entry);
    const std::string strText((std::istreambuf_iterator<char>(in)), {});
    // SplitExec splits the entry's command line. Argument 0 is the program, which is replaced by
    // CPUBENCH_PATH, and the rest are passed on.
    std::vector<std::string> arguments = SplitExec(strText);
    ASSERT_GT(arguments.size(), 1U) << strText;

    // The entry names this test's program: the same arguments start cpubench.
    QStringList qtArguments;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        qtArguments << QString::fromStdString(arguments[i]);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the started program run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CPUBENCH_PATH), qtArguments);
    ASSERT_TRUE(program.waitForStarted(5000));
    // The started program is expected to register with the server under its name, version and
    // process id.
    const std::string strClient = "Cpubench - V7.0.8: PID: " + std::to_string(program.processId());
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    const bool bSeen = WaitFor(
        [&]
        {
            const auto names = ServerClientNames(context, hClient);
            return std::find(names.begin(), names.end(), strClient) != names.end();
        });
    // The program is stopped and the server context closed before the result is checked, so a
    // failure does not leave the process running.
    program.terminate();
    program.waitForFinished(10000);
    TovServerClose(&context);
    EXPECT_TRUE(bSeen) << m_Server.Log();
}
