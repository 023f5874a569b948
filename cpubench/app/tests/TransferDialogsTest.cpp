// The copy and WLD transfer dialogs and the language switch offscreen, with
// the real worker, tovcomsrv -debug and the simulated CPU.

#include "cpubench/app/TransferDialogs.h"
#include "cpubench/app/DlgConnectError.h"
#include "cpubench/app/tests/ModalSteps.h"
#include "cpubench/app/tests/WindowTestSupport.h"
#include "cpubench/core/Texts.h"
#include "desktop/QtTranslations.h"
#include "desktop/tests/PlainTextCheck.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
QString LabelText(QWidget* pWindow, const char* pszName)
{
    // The label is expected to exist; the lookup result is used directly.
    return pWindow->findChild<QLabel*>(QString::fromLatin1(pszName))->text();
}

// Shows no window. It records the German and save flags of each call and returns the answer the
// test set, where nullopt stands for cancelling.
class CFakeChooser : public IWldFileChooser
{
public:
    std::optional<QString> Choose(QWidget*, bool bGerman, bool bSave) override
    {
        calls.emplace_back(bGerman, bSave);
        return answer;
    }
    std::optional<QString> answer;
    std::vector<std::pair<bool, bool>> calls;
};

class TransferDialogs : public CpubenchWindow
{
protected:
    TransferDialogs() : CpubenchWindow(tovcom::test::ELineKind::IsoOnTcp) {}
    void SetUp() override
    {
        CpubenchWindow::SetUp();
        // The timeout named CpubenchCopyPause is set to zero after the base SetUp and before any
        // test body runs.
        platform::CTimeouts::Instance().Set("CpubenchCopyPause", 0);
    }
    void TriggerMenu(const char* pszName)
    {
        // trigger() runs the handler at once, so a modal dialog it opens runs its own event loop
        // inside this call. That is why steps are queued before it.
        Dialog()->findChild<QAction*>(QString::fromLatin1(pszName))->trigger();
    }
    // A transfer dialog: the file typed, the option as given, the transfer
    // pressed; the progress positions recorded until the result box.
    void Transfer(QWidget* pWindow, const char* pszButton, const std::string& strFile,
                  std::optional<bool> option, std::vector<int>& positions)
    {
        // ctl1093 takes the file name, ctl1098 is the option box and ctl1074 the progress bar.
        Child<QLineEdit>(pWindow, "ctl1093")->setText(QString::fromStdString(strFile));
        // With nullopt the option box keeps the state the dialog opened with.
        if (option)
            Child<QCheckBox>(pWindow, "ctl1098")->setChecked(*option);
        // Captures positions by reference, so the vector must live until the dialog is gone;
        // callers keep it across the menu trigger.
        QObject::connect(Child<QProgressBar>(pWindow, "ctl1074"), &QProgressBar::valueChanged,
                         [&positions](int nValue) { positions.push_back(nValue); });
        CModalSteps::Press(pWindow, pszButton);
        // While the transfer runs, both Close (btn1) and the transfer button must be disabled.
        EXPECT_FALSE(Child<QPushButton>(pWindow, "btn1")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(pWindow, pszButton)->isEnabled());
    }
    // The same path serves uploads and downloads, so a download reads what an upload wrote.
    std::string File() const { return (m_Folder.Path() / "kiln.wld").string(); }
    // The worker enables Close only after the result box.
    static void PressCloseOnceEnabled(QWidget* pWindow)
    {
        auto* pClose = Child<QPushButton>(pWindow, "btn1");
        // Polled every 10 ms. Close is pressed as soon as it is enabled, or after the
        // twenty-second bound in any case.
        CModalSteps::When(
            pWindow, [pClose] { return pClose->isEnabled(); },
            [pWindow] { CModalSteps::Press(pWindow, "btn1"); });
    }
};

// Started as an operator starts it on a desktop of one language, without a
// switch through the language menu.
class CDesktopStart : private CDesktopLocale, public TransferDialogs
{
protected:
    // CDesktopLocale is the first base, so it is constructed before TransferDialogs and the
    // program later starts under that locale.
    explicit CDesktopStart(const char* pszLang) : CDesktopLocale(pszLang) {}

    // The help page and both transfer dialogs with their no-connection
    // message are in the language of the windows.
    void ExpectOneLanguage(bool bGerman)
    {
        // The text language must follow the locale with no choice made in the language menu. The
        // first menu title serves as a sample of the windows' texts.
        EXPECT_EQ(m_App.GetTextLanguage(), bGerman ? kLangGerman : kLangEnglish);
        EXPECT_EQ(Dialog()->findChild<QMenuBar*>()->actions().front()->text(),
                  bGerman ? "&Datei" : "&File");

        ::setenv("CPUBENCH_ROOT", m_Folder.Path().c_str(), 1);
        for (const char* pszPage : {"cpubench_d.html", "cpubench_e.html"})
            std::ofstream(m_Folder.Path() / pszPage) << "<html><body>Cpubench</body></html>";
        QTextBrowser opened; // takes the page, so no desktop program starts
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "setSource");
        TriggerMenu("menu57670");
        // The handler is removed right after the trigger, so the page must have been handed over
        // within it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        ::unsetenv("CPUBENCH_ROOT");
        EXPECT_EQ(opened.source().fileName(), bGerman ? "cpubench_d.html" : "cpubench_e.html");

        // The box a transfer shows when there is no connection, in each language.
        const std::string strNoConnection =
            bGerman ? "Es besteht keine Verbindung zur CPU!" : "No Connection!";
        // One row per transfer dialog: the menu that opens it, its object name, its transfer
        // button and that button's English and German texts.
        const struct
        {
            const char* pszMenu;
            const char* pszDialog;
            const char* pszButton;
            const char* pszEnglish;
            const char* pszGerman;
        } dialogs[] = {{"menu40017", "dlg162", "btn1094", "Download", "Übertragen"},
                       {"menu40018", "dlg163", "btn1099", "Upload", "Lesen"}};
        for (const auto& d : dialogs)
        {
            SCOPED_TRACE(d.pszMenu);
            std::vector<int> positions;
            // Each dialog has its own steps, so nothing left over from one answers the next
            // dialog's windows.
            CModalSteps steps;
            steps.Then(
                [&](QWidget* pWindow)
                {
                    // The texts are checked while the dialog is first active; then the transfer
                    // starts with the option left as it is.
                    EXPECT_EQ(Child<QPushButton>(pWindow, d.pszButton)->text().toStdString(),
                              bGerman ? d.pszGerman : d.pszEnglish);
                    EXPECT_EQ(Child<QPushButton>(pWindow, "btn1")->text(),
                              bGerman ? "Schließen" : "Close");
                    EXPECT_EQ(LabelText(pWindow, "ctl1097"), bGerman ? "Datei:" : "File:");
                    Transfer(pWindow, d.pszButton, File(), std::nullopt, positions);
                });
            steps.ThenOk();
            // After the Ok the dialog is active again and counts as a new window, so it runs this
            // third step.
            steps.Then(PressCloseOnceEnabled);
            TriggerMenu(d.pszMenu);
            // The dialog is seen twice: once as it opens and once when it is active again after
            // the box.
            EXPECT_EQ(steps.Seen(), (std::vector<std::string>{d.pszDialog, "box:" + strNoConnection,
                                                              d.pszDialog}));
        }
    }
};

class EnglishDesktop : public CDesktopStart
{
protected:
    EnglishDesktop() : CDesktopStart("en_US.UTF-8") {}
};

class GermanDesktop : public CDesktopStart
{
protected:
    GermanDesktop() : CDesktopStart("de_DE.UTF-8") {}
};
} // namespace

TEST_F(EnglishDesktop, WithoutAConnectionTheTransferDialogsAndHelpAreEnglish)
{
    Start();
    ASSERT_NE(Dialog(), nullptr);
    ExpectOneLanguage(false);
}

TEST_F(GermanDesktop, WithAConnectionAndNoLanguageTheTransferDialogsAndHelpAreGerman)
{
    // "-D:Kiln" names a connection, but no server listens, so the transfers still find no
    // connection.
    Start({"-D:Kiln"}); // no server: the line never comes up
    ASSERT_NE(Dialog(), nullptr);
    ExpectOneLanguage(true);
}

TEST_F(TransferDialogs, CopyGivesReadyThenTheRefusalsTextAndWithoutConnectionNoConnection)
{
    Open("127.0.47.1");
    if (HasFatalFailure())
        return;
    // The worker has reported the CPU, so the copy runs over a live connection.
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    // The simulated CPU's RAM-to-ROM copy count is taken beforehand, so that exactly one copy can
    // be checked.
    const auto copies = Cpu().Counters().uCopiesRamToRom;
    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            // btn1 starts the copy, and ctl1101 shows the dialog's result.
            CModalSteps::Press(pWindow, "btn1");
            EXPECT_TRUE(WaitFor([&] { return LabelText(pWindow, "ctl1101") == "Ready."; }));
            EXPECT_EQ(Cpu().Counters().uCopiesRamToRom, copies + 1);
            // The injected fault makes the simulated CPU's PI service answer with an error word.
            // The second copy then shows "Error." and a box with the refusal's text.
            Faults().Add(sim::SFault::ErrorWord(0xD081).On(sim::ES7Service::PiService));
            CModalSteps::Press(pWindow, "btn1");
            EXPECT_TRUE(WaitFor([&] { return LabelText(pWindow, "ctl1101") == "Error."; }));
        });
    // Ok answers the refusal box, and btn2 closes the dialog once it is active again.
    steps.ThenOk();
    steps.ThenPress("btn2");
    TriggerMenu("menu40016");
    EXPECT_EQ(steps.Seen(),
              (std::vector<std::string>{"dlg159", "box:Wrong operation mode.", "dlg159"}));
    // Closing the dialog withdraws it from the jobs.
    EXPECT_EQ(m_App.Jobs().GetCopyDialog(), nullptr) << "Close withdraws the registration";
}

TEST_F(TransferDialogs, CopyWithoutConnectionIsAnsweredAndConsumed)
{
    // No connection is opened.
    Start();
    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            CModalSteps::Press(pWindow, "btn1");
            EXPECT_TRUE(WaitFor([&] { return LabelText(pWindow, "ctl1101") == "No connection."; }));
            // Once answered, the copy job's entry at index 2 is back at kCopyJobNone.
            EXPECT_EQ(m_App.Jobs().GetCopyJob()[2], kCopyJobNone);
            CModalSteps::Press(pWindow, "btn2");
        });
    TriggerMenu("menu40016");
    // Every step ran: the dialog appeared, and the step closed it.
    EXPECT_EQ(steps.Pending(), 0U);
}

TEST_F(TransferDialogs, UploadThenDownloadWithAndWithoutTheOptionEscapeIgnoredWhileBusy)
{
    // Fixes the language of the result texts checked below.
    m_App.SetLanguage(kLangEnglish); // whatever the desktop's language
    Open("127.0.47.9");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    std::vector<int> upload;
    CModalSteps steps;
    // The upload writes File(), which the downloads below read.
    steps.Then([&](QWidget* pWindow)
               { Transfer(pWindow, "btn1099", File(), std::nullopt, upload); });
    steps.ThenOk();
    steps.Then(
        [&](QWidget* pWindow)
        {
            // After the result box Close is enabled again, while the transfer button stays
            // disabled for the same name.
            EXPECT_TRUE(Child<QPushButton>(pWindow, "btn1")->isEnabled());
            EXPECT_FALSE(Child<QPushButton>(pWindow, "btn1099")->isEnabled());
            CModalSteps::Press(pWindow, "btn1");
        });
    TriggerMenu("menu40018");
    ASSERT_EQ(steps.Seen().size(), 3U);
    EXPECT_EQ(steps.Seen()[1], "box:\"" + File() + "\" successfuly uploaded!");
    ASSERT_FALSE(upload.empty());
    // Progress is reported from 0 up to 100.
    EXPECT_EQ(upload.front(), 0);
    EXPECT_EQ(upload.back(), 100);

    // Without the option the CPU goes on running; Escape while busy is ignored.
    const auto compressions = Cpu().Counters().uCompressions;
    std::vector<int> download;
    bool bOpenAfterEscape = false;
    steps.Then(
        [&](QWidget* pWindow)
        {
            // The option opens checked. It is cleared here, so the CPU must not be stopped.
            EXPECT_TRUE(Child<QCheckBox>(pWindow, "ctl1098")->isChecked());
            Transfer(pWindow, "btn1094", File(), false, download);
            // Escape during the transfer must not close the dialog; its visibility is read right
            // after the key.
            QTest::keyClick(pWindow, Qt::Key_Escape);
            bOpenAfterEscape = pWindow->isVisible();
        });
    steps.ThenOk();
    steps.Then(
        [&](QWidget* pWindow)
        {
            // After a finished download the same name keeps the button disabled. Any edit, here a
            // trailing space, enables it again.
            EXPECT_FALSE(Child<QPushButton>(pWindow, "btn1094")->isEnabled())
                << "disabled until the name changes";
            Child<QLineEdit>(pWindow, "ctl1093")->setText(QString::fromStdString(File()) + " ");
            EXPECT_TRUE(Child<QPushButton>(pWindow, "btn1094")->isEnabled());
            CModalSteps::Press(pWindow, "btn1");
        });
    TriggerMenu("menu40017");
    // Six windows in all: three from the upload and three from this download.
    ASSERT_EQ(steps.Seen().size(), 6U);
    EXPECT_EQ(steps.Seen()[4], "box:\"" + File() + "\" successfuly downloaded!");
    EXPECT_TRUE(bOpenAfterEscape);
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Run);
    // Without the option there is no memory compression, and the CPU stays in RUN.
    EXPECT_EQ(Cpu().Counters().uCompressions, compressions);
    // At least three positions means some value between 0 and 100 was reported.
    ASSERT_GE(download.size(), 3U) << "through intermediate values";
    EXPECT_EQ(download.front(), 0);
    EXPECT_EQ(download.back(), 100);

    // With it the CPU is stopped and cleared first.
    download.clear();
    // With the option set, the download leaves the CPU stopped and its compression count one
    // higher.
    steps.Then([&](QWidget* pWindow) { Transfer(pWindow, "btn1094", File(), true, download); });
    steps.ThenOk();
    steps.ThenPress("btn1");
    TriggerMenu("menu40017");
    // Three more windows, nine in all.
    EXPECT_EQ(steps.Seen().size(), 9U);
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Stop);
    EXPECT_EQ(Cpu().Counters().uCompressions, compressions + 1);
}

// A FIFO named as the file, with the clearing checked as the dialog opens
// it, is refused at once: the box comes, Close works and the worker goes on
// polling the CPU, whose program stays. Should the worker block in the FIFO,
// the test feeds it bytes after a bound, so that it fails instead of hanging.
TEST_F(TransferDialogs, DownloadOfAFifoIsRefusedAndCloseWorks)
{
    m_App.SetLanguage(kLangEnglish);
    Open("127.0.47.27");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    const std::string fifo = (m_Folder.Path() / "pipe.wld").string();
    // A named pipe in the test folder with mode 0600. Reading it blocks while no writer has it
    // open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Block lists and the compression count taken beforehand show that the refused download
    // changed nothing on the CPU.
    const auto obs = Cpu().ListBlocks(sim::kLetterOB);
    const auto fcs = Cpu().ListBlocks(sim::kLetterFC);
    const auto compressions = Cpu().Counters().uCompressions;
    std::vector<int> positions;
    CModalSteps steps;
    steps.Then(
        [&](QWidget* pWindow)
        {
            // The option starts checked, so a download that went ahead would stop and clear the
            // CPU.
            EXPECT_TRUE(Child<QCheckBox>(pWindow, "ctl1098")->isChecked());
            Transfer(pWindow, "btn1094", fifo, std::nullopt, positions);
            // If only one window has been seen when the wait ends, the result box never came. A
            // non-blocking writer then gives the FIFO bytes, so the test fails instead of hanging.
            CModalSteps::When(
                pWindow, [&] { return steps.Seen().size() > 1; },
                [&]
                {
                    // When the box did come, the FIFO is left alone.
                    if (steps.Seen().size() > 1)
                        return;
                    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                    // Exactly the twelve bytes of the string.
                    EXPECT_EQ(::write(fd, "not a record", 12), 12);
                    ::close(fd);
                });
        });
    steps.ThenOk();
    steps.Then(PressCloseOnceEnabled);
    TriggerMenu("menu40017");
    ASSERT_EQ(steps.Seen().size(), 3U) << ::testing::PrintToString(steps.Seen());
    EXPECT_EQ(steps.Seen()[1], "box:An error occurred while trying to download the file \"" + fifo +
                                   "\"! (Invalid Parameter 5)");
    // Only the starting position 0 was reported before the refusal.
    EXPECT_EQ(positions, std::vector<int>{0});
    EXPECT_EQ(Cpu().State(), sim::ECpuState::Run);
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterOB), obs);
    EXPECT_EQ(Cpu().ListBlocks(sim::kLetterFC), fcs);
    EXPECT_EQ(Cpu().Counters().uCompressions, compressions);

    // The worker's cycle goes on.
    Cpu().SetModeSwitch(sim::EModeSwitch::Stop);
    // The STOP indicator appearing shows that the worker still polls the CPU after the refusal.
    EXPECT_TRUE(WaitFor([this] { return Control<QLabel>("ctl1066")->isVisible(); }));
}

// Names as users give them and a PLC's texts show as typed: the order number
// in the status dialog, the connection's name in the diagnosis, and the
// result boxes of uploads into files named like markup, one an image named
// after a FIFO in the working folder, which nothing opens.
TEST_F(TransferDialogs, NamesAndPlcTextsThatLookLikeMarkupShowAsTyped)
{
    using desktop::test::ShownText;
    m_App.SetLanguage(kLangEnglish);
    // An order number that looks like markup must be shown literally in ctl1012.
    m_Cpus[0].identity.sOrderNumber = "RUVI <b>x<_b>";
    // The connection's name is set through the parameters callback before the connection opens.
    Open("127.0.47.41",
         [](SConnectionParameters& parameters) { parameters.szName = "<i>Kiln</i>"; });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    // ShownText gives what the label displays, so text read as rich text would come out different.
    EXPECT_EQ(ShownText(*Control<QLabel>("ctl1012")).toStdString(), "RUVI <b>x<_b>");
    TriggerMenu("menu40015");
    ASSERT_NE(m_App.Diagnosis(), nullptr);
    // The diagnosis handle is cast to reach its dialog. ctl1055 shows text 168 with the name
    // inserted as typed.
    CDlgConnectError* pDiagnosis = static_cast<CDiagnosisHandle*>(m_App.Diagnosis())->Dialog();
    EXPECT_EQ(ShownText(*Child<QLabel>(pDiagnosis, "ctl1055")).toStdString(),
              InsertArgs(m_App.Text(168), {"<i>Kiln</i>"}));

    // A FIFO named "p" in the folder; Opens() counts how often anything opened it.
    const desktop::test::CFifoTrap trap(m_Folder.Path(), "p");
    // Each name, %s included, must come back verbatim in the result box.
    for (const char* pszName : {"%s<b>bold<_b>.wld", "<img src=p>.wld"})
    {
        SCOPED_TRACE(pszName);
        const std::string strFile = (m_Folder.Path() / pszName).string();
        std::vector<int> positions;
        std::string strShown;
        CModalSteps steps;
        steps.Then([&](QWidget* pWindow)
                   { Transfer(pWindow, "btn1099", strFile, std::nullopt, positions); });
        steps.Then(
            [&](QWidget* pBox)
            {
                // qt_msgbox_label is the QMessageBox's text label.
                strShown = ShownText(*Child<QLabel>(pBox, "qt_msgbox_label")).toStdString();
                qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
            });
        steps.Then(PressCloseOnceEnabled);
        TriggerMenu("menu40018");
        EXPECT_EQ(steps.Pending(), 0U) << ::testing::PrintToString(steps.Seen());
        EXPECT_EQ(strShown, "\"" + strFile + "\" successfuly uploaded!");
        // The upload created a file with exactly that name.
        EXPECT_TRUE(std::filesystem::exists(strFile));
    }
    // Showing the names never opened the FIFO.
    EXPECT_EQ(trap.Opens(), 0);
}

TEST_F(TransferDialogs, UploadNamedWithoutExtensionWritesAWldFile)
{
    m_App.SetLanguage(kLangEnglish);
    Open("127.0.47.25");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    // The expected path: the bare name typed below with .wld added.
    const std::filesystem::path file = m_Folder.Path() / "oven-up.wld";
    CModalSteps steps;
    // btn1095 opens the file chooser from the upload dialog.
    steps.ThenPress("btn1095");
    steps.Then(
        [&](QWidget* pWindow)
        {
            // The save dialog, as the user types a bare name.
            auto* pChooser = qobject_cast<QFileDialog*>(pWindow);
            ASSERT_NE(pChooser, nullptr);
            // The directory is set so that the bare name resolves in the test folder.
            pChooser->setDirectory(QString::fromStdString(m_Folder.Path().string()));
            auto* pName = pChooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(pName, nullptr);
            pName->setText(QStringLiteral("oven-up"));
            static_cast<QDialog*>(pChooser)->accept(); // as its Save button
        });
    steps.Then(
        [&](QWidget* pWindow)
        {
            // The dialog's file field holds the name with .wld appended.
            EXPECT_EQ(Child<QLineEdit>(pWindow, "ctl1093")->text().toStdString(), file.string());
            CModalSteps::Press(pWindow, "btn1099");
        });
    steps.ThenOk();
    steps.ThenPress("btn1");
    TriggerMenu("menu40018");
    // Five windows: upload dialog, chooser, upload dialog again, result box, upload dialog once
    // more.
    ASSERT_EQ(steps.Seen().size(), 5U) << ::testing::PrintToString(steps.Seen());
    EXPECT_EQ(steps.Seen()[3], "box:\"" + file.string() + "\" successfuly uploaded!");
    EXPECT_GT(std::filesystem::file_size(file), 0U);
    // No file with the bare name was written.
    EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "oven-up"));
}

TEST_F(TransferDialogs, TextsByLanguageAndTheFileChooser)
{
    QtApp();
    // The dialogs are built directly with a language id, without Start.
    CDlgBausteineUebertragen english(nullptr, m_App, 1033);
    EXPECT_EQ(Child<QPushButton>(&english, "btn1094")->text(), "Download");
    EXPECT_EQ(Child<QPushButton>(&english, "btn1")->text(), "Close");
    EXPECT_EQ(Child<QCheckBox>(&english, "ctl1098")->text(),
              "Stop PLC, Delete Blocks, Compress Memory");
    EXPECT_EQ(Child<QLabel>(&english, "ctl1097")->text(), "File:");
    CDlgBausteineLesen german(nullptr, m_App, 1031);
    EXPECT_EQ(Child<QPushButton>(&german, "btn1099")->text(), "Lesen");
    EXPECT_EQ(Child<QPushButton>(&german, "btn1")->text(), "Schließen");
    // 2055 gives English texts, so only 1031 itself selects German here.
    CDlgBausteineUebertragen swiss(nullptr, m_App, 2055); // German, but not 1031
    EXPECT_EQ(Child<QPushButton>(&swiss, "btn1094")->text(), "Download");

    CFakeChooser chooser;
    // The fake replaces the chooser, so btn1095 shows no window.
    german.SetFileChooser(&chooser);
    auto* pTransfer = Child<QPushButton>(&german, "btn1099");
    // The transfer button is disabled before any file is chosen.
    EXPECT_FALSE(pTransfer->isEnabled());
    Child<QPushButton>(&german, "btn1095")->click();
    // The answer is still nullopt, so this click counts as cancelled and the field stays as it
    // was.
    EXPECT_FALSE(pTransfer->isEnabled()) << "cancelled";
    chooser.answer = QStringLiteral("/plant/new.wld");
    Child<QPushButton>(&german, "btn1095")->click();
    EXPECT_EQ(Child<QLineEdit>(&german, "ctl1093")->text(), "/plant/new.wld");
    EXPECT_TRUE(pTransfer->isEnabled());
    // Both calls pass German and save as true: the upload dialog asks for a file it may create.
    EXPECT_EQ(chooser.calls, (std::vector<std::pair<bool, bool>>{{true, true}, {true, true}}))
        << "German, and the upload may create its file";
}

// The upload's file chooser asks before it replaces a file named like markup,
// an image named after a FIFO in the working folder, in Qt's words of the
// language: the question shows the name as typed and opens nothing; No leaves
// the chooser open, Yes takes the file.
TEST_F(TransferDialogs, UploadChooserAsksToReplaceAMarkupNameAsTyped)
{
    using desktop::test::ShownText;
    const QString szName = QStringLiteral("<img src=p>.wld");
    const std::filesystem::path file = m_Folder.Path() / szName.toStdString();
    // The file exists beforehand, so the chooser asks before replacing it.
    std::ofstream(file) << "kept";
    const desktop::test::CFifoTrap trap(m_Folder.Path(), "p");
    // Per language, the question box's window title and text, joined by "|".
    const struct
    {
        std::uint16_t nLangId;
        std::string strQuestion;
    } languages[] = {
        {kLangEnglish, "Save As|<img src=p>.wld already exists.\nDo you want to replace it?"},
        {kLangGerman,
         "Speichern unter|Die Datei <img src=p>.wld existiert bereits.\nSoll sie \xc3\xbc"
         "berschrieben werden?"}};
    for (const auto& language : languages)
    {
        SCOPED_TRACE(language.nLangId);
        // As the program does with each change of language.
        ASSERT_TRUE(desktop::InstallQtTranslations(language.nLangId));
        CDlgBausteineLesen dialog(nullptr, m_App, language.nLangId);
        dialog.show();
        std::vector<std::string> questions;
        // Builds a step that records the question's title and shown text, then clicks the given
        // button.
        const auto answer = [&](QMessageBox::StandardButton button)
        {
            return [&, button](QWidget* pBox)
            {
                questions.push_back(
                    (pBox->windowTitle() + "|" + ShownText(*Child<QLabel>(pBox, "qt_msgbox_label")))
                        .toStdString());
                qobject_cast<QMessageBox*>(pBox)->button(button)->click();
            };
        };
        // Types the name into the chooser's own field and accepts.
        const auto typeAndSave = [&](QWidget* pChooser)
        {
            Child<QLineEdit>(pChooser, "fileNameEdit")->setText(szName);
            static_cast<QDialog*>(pChooser)->accept(); // as its Save button
        };
        CModalSteps steps;
        // The order expected: chooser, question answered No, chooser again, question answered Yes.
        steps.Then(
            [&](QWidget* pChooser)
            {
                qobject_cast<QFileDialog*>(pChooser)->setDirectory(
                    QString::fromStdString(m_Folder.Path().string()));
                typeAndSave(pChooser);
            });
        // After No the chooser is active again and counts as a new window for the third step.
        steps.Then(answer(QMessageBox::No));
        steps.Then(
            [&](QWidget* pChooser)
            {
                EXPECT_TRUE(pChooser->isVisible()) << "No goes back to the chooser";
                typeAndSave(pChooser);
            });
        steps.Then(answer(QMessageBox::Yes));
        Child<QPushButton>(&dialog, "btn1095")->click();
        // All four steps ran, and nothing was left unanswered.
        EXPECT_EQ(steps.Pending(), 0U) << ::testing::PrintToString(steps.Seen());
        // The same question was asked both times.
        EXPECT_EQ(questions,
                  (std::vector<std::string>{language.strQuestion, language.strQuestion}));
        // Yes puts the full path into the dialog's file field.
        EXPECT_EQ(Child<QLineEdit>(&dialog, "ctl1093")->text().toStdString(), file.string());
    }
    // Qt's translations go back to English for the tests that follow.
    desktop::InstallQtTranslations(kLangEnglish);
    EXPECT_EQ(trap.Opens(), 0);
}

TEST_F(TransferDialogs, ChoosingGermanRecreatesTheWindowsInPlace)
{
    m_App.SetLanguage(kLangEnglish);
    Open("127.0.47.17");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    // Opens the diagnosis window, so that its re-creation is checked too.
    TriggerMenu("menu40015");
    ASSERT_NE(m_App.Diagnosis(), nullptr);
    // A QPointer turns null once its widget is deleted, which shows the old windows are gone.
    QPointer<CDlgConnectError> pOldDiagnosis =
        static_cast<CDiagnosisHandle*>(m_App.Diagnosis())->Dialog();
    QPointer<CDlgCPU> pOld = Dialog();
    // Moved and made topmost, so that the new dialog can be compared against state that differs
    // from the defaults.
    pOld->move(pOld->pos() + QPoint(37, 23));
    pOld->SetTopmost(true);
    const QRect geometry = pOld->geometry();
    QAction* pGerman = pOld->findChild<QAction*>(QStringLiteral("language1031"));
    ASSERT_NE(pGerman, nullptr);
    // The action's data holds 1031 shifted left by 16, plus 4711 in the low 16 bits.
    EXPECT_EQ(pGerman->data().toLongLong(), (1031LL << 16) + 4711);
    EXPECT_TRUE(pGerman->isEnabled());
    // English is in use, so the German entry is not checked.
    EXPECT_FALSE(pGerman->isChecked());
    pGerman->trigger();
    // The old dialog is deleted and a new one is created; the wait also covers the deferred
    // deletion.
    ASSERT_TRUE(WaitFor([&] { return pOld.isNull() && Dialog() != nullptr; }));
    EXPECT_EQ(m_App.GetTextLanguage(), kLangGerman);
    // The new dialog takes over the old one's geometry, including the offset set above.
    EXPECT_EQ(Dialog()->geometry(), geometry);
    EXPECT_TRUE(Dialog()->IsTopmost());
    EXPECT_EQ(Dialog()->findChild<QMenuBar*>()->actions().front()->text(), "&Datei");
    ASSERT_NE(m_App.Diagnosis(), nullptr);
    EXPECT_TRUE(m_App.Diagnosis()->IsOpen());
    CDlgConnectError* pDiagnosis = static_cast<CDiagnosisHandle*>(m_App.Diagnosis())->Dialog();
    // The German title, followed by the connection's name.
    EXPECT_EQ(pDiagnosis->windowTitle().toStdString(), "Informationen zur CPU-Verbindung  Kiln");
    // The old diagnosis went with its dialog, and its going closed nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once the deferred deletions are delivered, the old diagnosis is gone.
    EXPECT_TRUE(pOldDiagnosis.isNull());
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Exactly one diagnosis window remains among the top-level widgets.
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget* pWindow)
                            { return dynamic_cast<CDlgConnectError*>(pWindow) != nullptr; }),
              1);
    ASSERT_NE(m_App.Diagnosis(), nullptr);
    EXPECT_TRUE(m_App.Diagnosis()->IsOpen());
    // The handle still points at the new diagnosis dialog, so deleting the old one did not reset
    // it.
    EXPECT_EQ(static_cast<CDiagnosisHandle*>(m_App.Diagnosis())->Dialog(), pDiagnosis);
    // The worker reports the CPU again to the new dialog.
    EXPECT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
}
