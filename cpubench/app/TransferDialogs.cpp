/*
 * Provides the RAM-to-ROM copy dialog and the download/upload dialog. Both hand jobs to the
 * application's job list and take results back. While a job may run, each dialog registers a
 * shared object with the job list, and it unregisters that object both in done and in its
 * destructor. The registered objects hold the dialog through QPointer, so calls that arrive after
 * it is gone do nothing. CTransferUi runs each worker request on the user-interface thread and
 * waits for it, through a UiCaller when one is set. The transfer dialog refuses to close while
 * busy, until the worker calls EnableClose.
 */
#include "cpubench/app/TransferDialogs.h"

#include "cpubench/app/DialogParts.h"
#include "cpubench/app/DialogText.h"
#include "desktop/FileDialog.h"
#include "desktop/PlainText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace cpubench
{
namespace
{
// Text-table numbers for the copy dialog's status line.
constexpr std::int32_t kTextReady = 181;
constexpr std::int32_t kTextNoConnection = 182;
constexpr std::int32_t kTextError = 187;
// The copy-status answer that counts as done.
constexpr std::uint32_t kCopyStatusDone = 201;

// The Qt file-dialog chooser for .wld files, which ChooseFile gets through ChooserOr.
class CQtWldFileChooser : public IWldFileChooser
{
public:
    std::optional<QString> Choose(QWidget* pParent, bool bGerman, bool bSave) override
    {
        // Saving asks before a file is overwritten and gives a bare name the
        // extension of its type.
        desktop::CFileDialog dialog(bSave ? desktop::EFileChoice::Save : desktop::EFileChoice::Open,
                                    pParent);
        if (bSave)
            dialog.setDefaultSuffix(QStringLiteral("wld"));
        dialog.setNameFilter(bGerman ? QStringLiteral("WLD Dateien (*.wld)")
                                     : QStringLiteral("WLD files (*.wld)"));
        // Directories are listed so the user can move between them; the dot entries are hidden.
        dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
        dialog.selectFile(QStringLiteral("*.wld"));
        return dialog.Choose();
    }
};

// On the user-interface thread, waited for; directly when already there.
void RunOnUi(const UiCaller& caller, QObject* pContext, const std::function<void()>& call)
{
    // When a caller is set, every call goes through it. On the context's own thread, the call runs
    // directly, since a blocking queued call there would never return. From any other thread,
    // BlockingQueuedConnection waits until the call has run.
    if (caller)
        caller(call);
    else if (QThread::currentThread() == pContext->thread())
        call();
    else
        QMetaObject::invokeMethod(pContext, call, Qt::BlockingQueuedConnection);
}
} // namespace

// The copy dialog's registration: the worker only looks whether there is one;
// the copy results come as reports through the application.
class CCopyRegistration : public ITransferUi, public ICopyView
{
public:
    // Holds the dialog through a QPointer, so the forwards below do nothing once the dialog is
    // deleted.
    explicit CCopyRegistration(CDlgCopyProgram* pDialog, std::uint16_t nLangId)
        : m_pDialog(pDialog), m_nLangId(nLangId)
    {
    }
    // The progress, close and message requests are empty, because the copy dialog shows only
    // results and connection loss.
    void SetProgressRange(std::int32_t, std::int32_t) override {}
    void SetProgress(std::int32_t) override {}
    void EnableClose() override {}
    void ShowMessage(const std::string&) override {}
    std::uint16_t GetLanguage() const override { return m_nLangId; }
    void ConnectionGone() override
    {
        if (m_pDialog)
            m_pDialog->ConnectionGone();
    }
    void CopyResult(std::int32_t nCode, std::uint32_t dwStatus) override
    {
        if (m_pDialog)
            m_pDialog->CopyResult(nCode, dwStatus);
    }

private:
    QPointer<CDlgCopyProgram> m_pDialog;
    const std::uint16_t m_nLangId;
};

// The copy dialog: Start registers the dialog and sets the copy job, and the status line shows the
// outcome.
CDlgCopyProgram::CDlgCopyProgram(QWidget* pParent, CCpubenchApp& app)
    : QDialog(pParent), m_App(app), m_pStatus(new QLabel(this))
{
    const std::uint16_t nLangId = app.GetTextLanguage();
    setObjectName(QStringLiteral("dlg159"));
    setWindowTitle(ByLanguage(nLangId, "copy RAM to ROM", "RAM nach ROM kopieren"));
    auto* pDescription =
        new QLabel(ByLanguage(nLangId,
                              "This funktion copies memory \n from RAM to ROM. \n \n Do you "
                              "want to start?",
                              "Diese Funktion stoppt die CPU und kopiert den  \n Speicherinhalt "
                              "der CPU \nvom RAM ins ROM."),
                   this);
    pDescription->setObjectName(QStringLiteral("ctl1100"));
    m_pStatus->setObjectName(QStringLiteral("ctl1101"));
    m_pStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* pStart = new QPushButton(QStringLiteral("Start"), this);
    pStart->setObjectName(QStringLiteral("btn1"));
    pStart->setDefault(true);
    auto* pClose = new QPushButton(ByLanguage(nLangId, "Close", "Schließen"), this);
    pClose->setObjectName(QStringLiteral("btn2"));
    connect(pStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(pClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pDescription, 0, 0, 2, 1);
    pLayout->addWidget(pStart, 0, 1);
    pLayout->addWidget(pClose, 1, 1, Qt::AlignTop);
    pLayout->addWidget(m_pStatus, 2, 0, 1, 2);
    pLayout->setColumnStretch(0, 1);
    // Made once here, but handed to the application only when Start is pressed.
    m_pRegistration = std::make_shared<CCopyRegistration>(this, nLangId);
}

CDlgCopyProgram::~CDlgCopyProgram()
{
    // Both the destructor and done unregister, so a dialog deleted without done leaves no
    // registration behind.
    m_App.SetCopyView({});
    m_App.Jobs().SetCopyDialog(nullptr);
}

void CDlgCopyProgram::Start()
{
    m_App.SetCopyView(m_pRegistration);
    m_App.Jobs().SetCopyDialog(m_pRegistration);
    // Registration comes before the job is set, so the dialog is already in place when the job
    // runs.
    m_App.Jobs().SetCopyJob(0, 2, 2);
}

void CDlgCopyProgram::CopyResult(std::int32_t nCode, std::uint32_t dwStatus)
{
    const std::uint16_t nLangId = m_App.GetTextLanguage();
    // Counts as done when the status is 0, or when the code is kReportCopyResult + 1 and the
    // status is kCopyStatusDone. For example, code kReportCopyResult with status 201 is shown as
    // an error.
    const bool bDone =
        dwStatus == 0 || (nCode == kReportCopyResult + 1 && dwStatus == kCopyStatusDone);
    if (bDone)
    {
        m_pStatus->setText(TableText(kTextReady, nLangId));
        return;
    }
    m_pStatus->setText(TableText(kTextError, nLangId));
    // The status value itself is used as the text number of the message shown.
    desktop::CMessageBox box(QMessageBox::Information, TableText(kTextApplicationTitle, nLangId),
                             TableText(static_cast<std::int32_t>(dwStatus), nLangId),
                             QMessageBox::Ok, this);
    box.exec();
}

void CDlgCopyProgram::ConnectionGone()
{
    m_pStatus->setText(TableText(kTextNoConnection, m_App.GetTextLanguage()));
}

void CDlgCopyProgram::done(int nResult)
{
    // Every close path unregisters before the dialog ends, so the worker finds no copy dialog
    // afterwards.
    m_App.SetCopyView({});
    m_App.Jobs().SetCopyDialog(nullptr);
    QDialog::done(nResult);
}

// What the worker uses of a transfer dialog; a dialog that is gone is skipped.
class CTransferUi : public ITransferUi
{
public:
    // Holds the dialog through a QPointer together with the caller in use when the transfer
    // started.
    CTransferUi(CDlgBausteine* pDialog, std::uint16_t nLangId, UiCaller caller)
        : m_pDialog(pDialog), m_nLangId(nLangId), m_Caller(std::move(caller))
    {
    }
    void SetProgressRange(std::int32_t nLow, std::int32_t nHigh) override
    {
        // The bounds are captured by value, so the step does not depend on this call's frame.
        Run([=](CDlgBausteine& dialog) { dialog.m_pProgress->setRange(nLow, nHigh); });
    }
    void SetProgress(std::int32_t nPosition) override
    {
        Run([=](CDlgBausteine& dialog) { dialog.m_pProgress->setValue(nPosition); });
    }
    void EnableClose() override
    {
        Run(
            [](CDlgBausteine& dialog)
            {
                // Clearing m_bBusy lets reject and closeEvent close the dialog again.
                dialog.m_bBusy = false;
                dialog.m_pClose->setEnabled(true);
            });
    }
    void ShowMessage(const std::string& strText) override
    {
        Run(
            [&strText, this](CDlgBausteine& dialog)
            {
                desktop::CMessageBox box(QMessageBox::Information,
                                         TableText(kTextApplicationTitle, m_nLangId),
                                         QString::fromStdString(strText), QMessageBox::Ok, &dialog);
                box.exec();
            });
    }
    std::uint16_t GetLanguage() const override { return m_nLangId; }

private:
    void Run(const std::function<void(CDlgBausteine&)>& step)
    {
        // When the dialog is already gone, there is nothing to run and no thread to run it on.
        QObject* pContext = m_pDialog.data();
        if (pContext == nullptr)
            return;
        RunOnUi(m_Caller, pContext,
                [this, &step]
                {
                    // Checked again on the user-interface thread, since the dialog may have been
                    // deleted while the call was queued.
                    if (m_pDialog)
                        step(*m_pDialog);
                });
    }

    QPointer<CDlgBausteine> m_pDialog;
    const std::uint16_t m_nLangId;
    const UiCaller m_Caller;
};

// The download dialog when bDownload is set, the upload dialog otherwise. The file name, the
// option and the buttons feed Transfer.
CDlgBausteine::CDlgBausteine(QWidget* pParent, CCpubenchApp& app, std::uint16_t nLangId,
                             bool bDownload)
    : QDialog(pParent), m_App(app), m_nLangId(nLangId), m_bDownload(bDownload)
{
    // German templates; every other language gets the English texts.
    const bool bGerman = nLangId == kLangGerman;
    auto text = [bGerman](const char* pszEnglish, const char* pszGerman)
    { return QString::fromUtf8(bGerman ? pszGerman : pszEnglish); };
    setObjectName(bDownload ? QStringLiteral("dlg162") : QStringLiteral("dlg163"));
    setWindowTitle(bDownload ? QStringLiteral("Download") : QStringLiteral("Upload"));
    auto* pLabel = new QLabel(text("File:", "Datei:"), this);
    pLabel->setObjectName(QStringLiteral("ctl1097"));
    m_pFile = new QLineEdit(this);
    m_pFile->setObjectName(QStringLiteral("ctl1093"));
    pLabel->setBuddy(m_pFile);
    auto* pChoose = new QPushButton(QStringLiteral("..."), this);
    pChoose->setObjectName(QStringLiteral("btn1095"));
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("ctl1074"));
    // The option box exists only for a download. For an upload, m_pOption stays null, and Transfer
    // reads it only when m_bDownload is set.
    if (bDownload)
    {
        m_pOption = new QCheckBox(
            text("Stop PLC, Delete Blocks, Compress Memory", "CPU Stop, Bst-Löschen, Komprimieren"),
            this);
        m_pOption->setObjectName(QStringLiteral("ctl1098"));
        m_pOption->setChecked(true);
    }
    m_pTransfer =
        new QPushButton(bDownload ? text("Download", "Übertragen") : text("Upload", "Lesen"), this);
    m_pTransfer->setObjectName(bDownload ? QStringLiteral("btn1094") : QStringLiteral("btn1099"));
    // Transfer stays disabled until a name is entered. Neither button becomes the default on
    // focus, so pressing Enter does not start a transfer or close the dialog.
    m_pTransfer->setEnabled(false);
    m_pTransfer->setAutoDefault(false);
    m_pClose = new QPushButton(text("Close", "Schließen"), this);
    m_pClose->setObjectName(QStringLiteral("btn1"));
    m_pClose->setAutoDefault(false);

    connect(pChoose, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(m_pFile, &QLineEdit::textChanged, this, [this] { NameChanged(); });
    connect(m_pTransfer, &QPushButton::clicked, this, [this] { Transfer(); });
    // Close accepts, and done then unregisters the dialog.
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pLabel, 0, 0);
    pLayout->addWidget(m_pFile, 0, 1);
    pLayout->addWidget(pChoose, 0, 2);
    pLayout->addWidget(m_pProgress, 1, 0, 1, 3);
    if (m_pOption != nullptr)
        pLayout->addWidget(m_pOption, 2, 0, 1, 3);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pTransfer);
    pButtons->addWidget(m_pClose);
    pLayout->addLayout(pButtons, 3, 0, 1, 3);
    pLayout->setColumnStretch(1, 1);
    setMinimumWidth(440);
}

CDlgBausteine::~CDlgBausteine()
{
    // Clears the job list's dialog for this direction, in case the dialog is destroyed without
    // done.
    Register(nullptr);
}

void CDlgBausteine::Register(const std::shared_ptr<ITransferUi>& dialog)
{
    if (m_bDownload)
        m_App.Jobs().SetDownloadDialog(dialog);
    else
        m_App.Jobs().SetUploadDialog(dialog);
}

void CDlgBausteine::ChooseFile()
{
    // When the choice is cancelled, the field keeps its text. NameChanged runs in either case.
    if (const std::optional<QString> file =
            ChooserOr<CQtWldFileChooser>(m_pChooser)
                .Choose(this, m_nLangId == kLangGerman, !m_bDownload))
        m_pFile->setText(*file);
    NameChanged();
}

void CDlgBausteine::NameChanged()
{
    // Only an empty name disables Transfer; the name is not checked further.
    m_pTransfer->setEnabled(!m_pFile->text().isEmpty());
}

void CDlgBausteine::Transfer()
{
    const std::string strFile = m_pFile->text().toStdString();
    // The dialog is marked busy and Close is disabled before the job is set, so it cannot close
    // while the worker uses it.
    m_bBusy = true;
    m_pClose->setEnabled(false);
    // A new CTransferUi is made for each transfer, with the current m_Caller, and is kept in m_pUi
    // while it is registered.
    m_pUi = std::make_shared<CTransferUi>(this, m_nLangId, m_Caller);
    Register(m_pUi);
    if (m_bDownload)
        m_App.Jobs().SetDownloadJob(strFile, m_pOption->isChecked() ? 1 : 0);
    else
        m_App.Jobs().SetUploadJob(strFile);
    // Stays disabled until the file name is edited or chosen again, because only NameChanged
    // enables it.
    m_pTransfer->setEnabled(false);
}

void CDlgBausteine::reject()
{
    // Escape while the worker uses the dialog: it stays.
    if (!m_bBusy)
        QDialog::reject();
}

void CDlgBausteine::closeEvent(QCloseEvent* pEvent)
{
    // While busy, closing the window is ignored, as Escape is in reject.
    if (m_bBusy)
        pEvent->ignore();
    else
        QDialog::closeEvent(pEvent);
}

void CDlgBausteine::done(int nResult)
{
    // Unregisters on every close, before the base class ends the dialog.
    Register(nullptr);
    QDialog::done(nResult);
}
} // namespace cpubench
