#pragma once
// The small dialog that waits for a connect: a busy bar in place of the
// animation and Abort. The connect runs on its own thread; a timer of one
// second ("CpubenchConnectPoll") looks whether it has ended, so the dialog
// stays at least that long. A failed or cancelled connect is shown with its
// trace in the connection error dialog.

#include "cpubench/app/DlgConnectError.h"
#include "cpubench/core/ConnectThread.h"

#include <QDialog>

#include <cstdint>
#include <memory>

namespace cpubench
{
constexpr std::uint32_t kConnectPollMs = 1000;
constexpr const char* kConnectPollName = "CpubenchConnectPoll";

class CDlgTryConnect : public QDialog
{
public:
    CDlgTryConnect(QWidget* pParent, std::uint16_t nLangId, const SConnectionParameters& parameters,
                   ITovcomLibrary& library);
    ~CDlgTryConnect() override;

    // Runs the dialog and, unless connected, the error dialog with the
    // trace (its events those of the application). The connection when the
    // answer is Connected.
    EConnectResult DoConnect(std::unique_ptr<CPlcConnection>& connection, CTraceObject& trace,
                             CDlgConnectError::SEvents errorEvents);

private:
    void OnTimer();

    const std::uint16_t m_nLangId;
    const SConnectionParameters m_Parameters;
    ITovcomLibrary& m_Library;
    std::unique_ptr<CConnectThread> m_pThread;
    int m_nTimer = 0;

protected:
    void timerEvent(QTimerEvent* pEvent) override;
};
} // namespace cpubench
