/*
 * Runs the wait for a connect. DoConnect starts a CConnectThread and polls it with a timer while
 * the dialog runs modally. Once the dialog closes, it either takes the connection and trace from
 * the thread or aborts the thread into the trace. A tick accepts when the thread has finished and
 * rejects when no thread could be started; Abort rejects as well. ConnectOutcome then decides the
 * result and whether a CDlgConnectError shows the trace before DoConnect returns.
 */
#include "cpubench/app/DlgTryConnect.h"

#include "cpubench/app/DialogText.h"
#include "platform/Clock.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>

namespace cpubench
{
CDlgTryConnect::CDlgTryConnect(QWidget* pParent, std::uint16_t nLangId,
                               const SConnectionParameters& parameters, ITovcomLibrary& library)
    : QDialog(pParent), m_nLangId(nLangId), m_Parameters(parameters), m_Library(library)
{
    setObjectName(QStringLiteral("dlg143"));
    setWindowTitle(ByLanguage(nLangId, "Connection establishment", "Verbindungsaufbau"));
    auto* pIcon = new QLabel(this);
    const int nSize = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    pIcon->setPixmap(
        style()->standardIcon(QStyle::SP_DriveNetIcon, nullptr, this).pixmap(nSize, nSize));
    auto* pText = new QLabel(ByLanguage(nLangId, "Connection to PLC is being established ...",
                                        "Verbindung zur CPU wird aufgebaut ..."),
                             this);
    // A bar without end stands for the animation.
    auto* pBusy = new QProgressBar(this);
    pBusy->setObjectName(QStringLiteral("ctl1043"));
    pBusy->setRange(0, 0);
    pBusy->setTextVisible(false);
    auto* pAbort = new QPushButton(ByLanguage(nLangId, "Abort", "Abbrechen"), this);
    pAbort->setObjectName(QStringLiteral("btn2"));
    connect(pAbort, &QPushButton::clicked, this, &QDialog::reject);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pIcon, 0, 0, 2, 1, Qt::AlignTop);
    pLayout->addWidget(pText, 0, 1);
    pLayout->addWidget(pBusy, 1, 1);
    pLayout->addWidget(pAbort, 2, 1, Qt::AlignRight);
    setFixedWidth(sizeHint().width() + 40);
}

CDlgTryConnect::~CDlgTryConnect()
{
    // A thread still held has ended or was never taken: this frees it.
    if (m_pThread)
        m_pThread->Abort(nullptr);
}

EConnectResult CDlgTryConnect::DoConnect(std::unique_ptr<CPlcConnection>& connection,
                                         CTraceObject& trace, CDlgConnectError::SEvents errorEvents)
{
    // Start may return null; m_pThread then stays empty and the first tick rejects.
    m_pThread = CConnectThread::Start(m_Parameters, m_Library);
    if (m_pThread)
        m_nTimer = startTimer(static_cast<int>(platform::Timeout(kConnectPollName, kConnectPollMs)),
                              Qt::PreciseTimer);
    // Without a thread the first tick cancels.
    else
        m_nTimer = startTimer(0);
    // exec runs its own event loop, in which the timer's ticks arrive.
    const bool bOk = exec() == QDialog::Accepted;
    // Stopped right after exec so no further tick reaches OnTimer once the dialog has closed.
    killTimer(m_nTimer);
    bool bTaken = false;
    // Accepting requires a finished thread; success also needs TakeConnection to succeed and the
    // connection to be non-null.
    if (bOk)
        bTaken = m_pThread->TakeConnection(connection, trace) && connection != nullptr;
    else if (m_pThread)
    {
        // The abort writes into the caller's trace before the thread is released, so the error
        // dialog can show it.
        m_pThread->Abort(&trace);
        m_pThread.reset();
    }
    const SConnectOutcome outcome = ConnectOutcome(bOk, bTaken);
    // A headline of 0 means no error dialog is shown.
    if (outcome.nHeadline != 0)
    {
        // The error dialog is modal under this dialog's parent and carries the caller's events.
        CDlgConnectError error(parentWidget(), m_nLangId, std::move(errorEvents));
        error.SetHeadline(LoadText(outcome.nHeadline, TextLanguageOf(m_nLangId)));
        error.Fill(trace);
        error.exec();
    }
    return outcome.eResult;
}

void CDlgTryConnect::timerEvent(QTimerEvent* pEvent)
{
    // Ticks of other timers go to the base class.
    if (pEvent->timerId() != m_nTimer)
        return QDialog::timerEvent(pEvent);
    OnTimer();
}

void CDlgTryConnect::OnTimer()
{
    if (!m_pThread)
        reject();
    else if (m_pThread->IsFinished())
        accept();
}
} // namespace cpubench
