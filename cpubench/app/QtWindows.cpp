/*
 * Implements the Qt presenter, which the application calls to make its dialogs, tray and message
 * boxes, and the bridge, which moves worker calls to the user-interface thread. Message boxes and
 * connection dialogs are owned by the status dialog, which is found through the application's
 * status handle. DestroyTray removes the icon, defers deleting the tray window and ends the event
 * loop. Deliver queues each call to the receiver's thread and blocks the worker until the call has
 * run or Close is called; ShuttingDown closes the bridge, which releases a waiting worker.
 */
#include "cpubench/app/QtWindows.h"

#include "cpubench/app/DlgConnectError.h"
#include "cpubench/app/DlgTryConnect.h"
#include "cpubench/core/Texts.h"
#include "desktop/PlainText.h"
#include "desktop/QtTranslations.h"

#include <QApplication>
#include <QThread>

namespace cpubench
{
std::unique_ptr<IStatusView> CQtPresenter::CreateStatusDialog()
{
    // Made at start and at each change of language: Qt's own texts follow.
    desktop::InstallQtTranslations(m_pApp->GetTextLanguage());
    auto* pDialog = new CDlgCPU(*m_pApp, m_pApp->GetTextLanguage());
    // With a bridge, the dialog's calls from other threads go through Call. They are waited for
    // like reports and are dropped after Close.
    if (CReportBridge* pBridge = m_pBridge)
        pDialog->SetUiCaller([pBridge](const std::function<void()>& call) { pBridge->Call(call); });
    pDialog->show();
    return std::make_unique<CStatusViewHandle>(pDialog);
}

void CQtPresenter::CreateTray()
{
    // A second call keeps the existing tray window.
    if (!m_pTray)
        m_pTray = std::make_unique<CMainWnd>(*m_pApp, *this, m_pTrayBackend);
}

ITrayView* CQtPresenter::Tray()
{
    return m_pTray ? &m_pTray->Icon() : nullptr;
}

void CQtPresenter::DestroyTray()
{
    if (m_pTray)
    {
        // The icon is removed now, because deleting the window happens only later in the event
        // loop.
        m_pTray->Icon().Remove();
        // Shutdown may run inside one of the window's own menu commands.
        m_pTray.release()->deleteLater();
    }
    // The event loop is ended even when no tray was ever made.
    QCoreApplication::quit();
}

CDlgCPU* CQtPresenter::Dialog() const
{
    // Every status view the application holds is made by CreateStatusDialog above, which is what
    // makes this static_cast hold. The result is null when there is no status dialog.
    auto* pHandle = static_cast<CStatusViewHandle*>(m_pApp->StatusDialog());
    return pHandle ? pHandle->Dialog() : nullptr;
}

std::unique_ptr<CPlcConnection> CQtPresenter::Connect(const SConnectionParameters& parameters,
                                                      CTraceObject& trace)
{
    CDlgTryConnect dialog(Dialog(), m_pApp->GetTextLanguage(), parameters, m_pApp->Library());
    std::unique_ptr<CPlcConnection> connection;
    CCpubenchApp* pApp = m_pApp;
    // Closing the error dialog closes the diagnosis too; the error dialog
    // has no "Update" box.
    const CDlgConnectError::SEvents errorEvents{
        .closed = [pApp] { pApp->CloseConnectionDiagnosis(); },
        .updateSet = {},
    };
    // Any result other than Connected drops the connection and returns null.
    if (dialog.DoConnect(connection, trace, errorEvents) != EConnectResult::Connected)
        return nullptr;
    return connection;
}

std::unique_ptr<IDiagnosisView> CQtPresenter::CreateDiagnosis()
{
    CDlgCPU* pOwner = Dialog();
    // The diagnosis needs the status dialog as its owner. Without one, nothing is made.
    if (pOwner == nullptr)
        return nullptr;
    CCpubenchApp* pApp = m_pApp;
    auto* pDialog =
        new CDlgConnectError(pOwner, m_pApp->GetTextLanguage(),
                             {.closed = [pApp] { pApp->CloseConnectionDiagnosis(); },
                              .updateSet = [pApp] { pApp->ShowConnectionDiagnosis(true); }});
    pDialog->ShowAsDiagnosis();
    return std::make_unique<CDiagnosisHandle>(pDialog);
}

bool CQtPresenter::AskYesNo(const std::string& strText)
{
    desktop::CMessageBox box(
        QMessageBox::Question, QString::fromStdString(m_pApp->Text(kTextApplicationTitle)),
        QString::fromStdString(strText), QMessageBox::Yes | QMessageBox::No, Dialog());
    // No is the default, so pressing Enter alone does not answer yes.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CQtPresenter::ShowMessage(const std::string& strText, EMessageIcon icon)
{
    // Stop maps to Critical, Exclamation maps to Warning, and every other value maps to
    // Information.
    const QMessageBox::Icon qtIcon = icon == EMessageIcon::Stop          ? QMessageBox::Critical
                                     : icon == EMessageIcon::Exclamation ? QMessageBox::Warning
                                                                         : QMessageBox::Information;
    desktop::CMessageBox box(qtIcon, QString::fromStdString(m_pApp->Text(kTextApplicationTitle)),
                             QString::fromStdString(strText), QMessageBox::Ok, Dialog());
    box.exec();
}

void CReportBridge::SetHandlers(Handler handler, ErrorHandler errorHandler)
{
    m_Handler = std::move(handler);
    m_ErrorHandler = std::move(errorHandler);
}

void CQtPresenter::ShuttingDown()
{
    if (m_pBridge)
        m_pBridge->Close();
}

void CReportBridge::Close()
{
    std::lock_guard lock(m_Lock);
    m_bClosed = true;
    m_Done.notify_all();
}

// A blocking queued call that Close can end: the worker waits until the
// user-interface thread has run the call, or until the bridge is closed.
void CReportBridge::Deliver(const std::function<void()>& call)
{
    // On the receiver's own thread, a queued call followed by a wait would never wake. So the call
    // runs directly here.
    if (QThread::currentThread() == m_pReceiver->thread())
    {
        // Close is called on this thread too.
        if (!m_bClosed)
            call();
        return;
    }
    // The done flag is shared with the queued lambda, so it stays alive even if Close lets the
    // worker leave this frame first.
    auto pDone = std::make_shared<bool>(false);
    {
        std::lock_guard lock(m_Lock);
        if (m_bClosed)
            return;
    }
    QMetaObject::invokeMethod(
        m_pReceiver,
        [this, &call, pDone]
        {
            {
                std::lock_guard lock(m_Lock);
                // Closed: the worker has stopped waiting and call is gone.
                if (m_bClosed)
                    return;
            }
            call();
            std::lock_guard lock(m_Lock);
            *pDone = true;
            m_Done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_Lock);
    // Wakes when the call has run or the bridge is closed. The predicate also covers spurious
    // wakeups.
    m_Done.wait(lock, [&] { return *pDone || m_bClosed; });
}

void CReportBridge::Call(const std::function<void()>& call)
{
    Deliver(call);
}

void CReportBridge::Report(SWorkerReport& report)
{
    // The report is captured by reference. The worker stays in Deliver until the handler has run
    // or the bridge is closed.
    Deliver([this, &report] { m_Handler(report); });
}

void CReportBridge::ShowError(const std::string& strText)
{
    Deliver([this, &strText] { m_ErrorHandler(strText); });
}
} // namespace cpubench
