#pragma once
// The Qt side of the application object: the presenter that makes the
// status dialog and the message boxes, and the bridge that carries the
// worker's reports to the user-interface thread and waits until they are
// handled.

#include "cpubench/app/DlgCPU.h"
#include "cpubench/app/MainWnd.h"
#include "cpubench/core/CpubenchApp.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace cpubench
{
class CQtPresenter : public IAppPresenter
{
public:
    void SetApp(CCpubenchApp* pApp) { m_pApp = pApp; }
    std::unique_ptr<IStatusView> CreateStatusDialog() override;
    void CreateTray() override;
    ITrayView* Tray() override;
    // Removes the icon and ends the event loop.
    void DestroyTray() override;
    // The notification area for the tray window made later (tests); none: the system's.
    void SetTrayBackend(ITrayBackend* pBackend) { m_pTrayBackend = pBackend; }
    CMainWnd* TrayWindow() const { return m_pTray.get(); }
    std::unique_ptr<CPlcConnection> Connect(const SConnectionParameters& parameters,
                                            CTraceObject& trace) override;
    std::unique_ptr<IDiagnosisView> CreateDiagnosis() override;
    bool AskYesNo(const std::string& strText) override;
    void ShowMessage(const std::string& strText, EMessageIcon icon) override;
    void ShuttingDown() override;
    void SetBridge(class CReportBridge* pBridge) { m_pBridge = pBridge; }
    CDlgCPU* Dialog() const;

private:
    CCpubenchApp* m_pApp = nullptr;
    class CReportBridge* m_pBridge = nullptr;
    ITrayBackend* m_pTrayBackend = nullptr;
    std::unique_ptr<CMainWnd> m_pTray;
};

class CReportBridge : public IWorkerReportSink
{
public:
    using Handler = std::function<void(SWorkerReport&)>;
    using ErrorHandler = std::function<void(const std::string&)>;

    // pReceiver lives on the user-interface thread.
    explicit CReportBridge(QObject* pReceiver) : m_pReceiver(pReceiver) {}
    void SetHandlers(Handler handler, ErrorHandler errorHandler);
    // Afterwards reports are dropped, and a worker waiting for one is let go
    // (the user-interface thread may be waiting for the worker to end).
    void Close();

    // Runs the call on the user-interface thread and waits, as a report does.
    void Call(const std::function<void()>& call);
    void Report(SWorkerReport& report) override;
    void ShowError(const std::string& strText) override;

private:
    void Deliver(const std::function<void()>& call);

    QObject* const m_pReceiver;
    Handler m_Handler;
    ErrorHandler m_ErrorHandler;
    std::mutex m_Lock;
    std::condition_variable m_Done;
    bool m_bClosed = false; // under m_Lock
};
} // namespace cpubench
