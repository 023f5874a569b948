/*
 * Runs the worker loop. Start launches a thread that holds a shared reference to the worker, Run
 * calls Cycle every kCycleMs until the stop event is set, and each Cycle hands its trace to the
 * sink. Other threads queue a connection or a mode command under m_StateLock, and RunSteps takes
 * them over at the start of a cycle. The copy job and the transfer jobs come from the CJobBoard,
 * and their results go to the sink or to the posting dialog. Stop marks the worker ended so it
 * refuses further connections, then joins the thread or detaches it.
 */
#include "cpubench/core/WorkerThread.h"

#include "cpubench/core/SzlAnswers.h"
#include "cpubench/core/Texts.h"
#include "cpubench/core/WldFileCopy.h"
#include "platform/Clock.h"

#include <array>
#include <cstdio>
#include <exception>

namespace cpubench
{
namespace
{
constexpr std::uint32_t kCycleMs = 1000;
constexpr std::uint32_t kStopMs = 5000;

std::string FormatMessage(const char* pszFormat, const std::string& a, const std::string& b = {})
{
    // The first call with a null buffer only measures the text; a negative result gives an empty
    // string. The second call gets size()+1 bytes because snprintf also writes the terminator at
    // text[size()]. Both strings are always passed, and a format with one %s ignores the second.
    const int n = std::snprintf(nullptr, 0, pszFormat, a.c_str(), b.c_str());
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pszFormat, a.c_str(), b.c_str());
    return text;
}

const char* NoConnectionText(bool bGerman)
{
    return bGerman ? "Es besteht keine Verbindung zur CPU!" : "No Connection!";
}

// The end of a transfer: the bar full after success, Close, the result.
void FinishTransfer(ITransferUi& dialog, bool bDone, const std::string& strMessage)
{
    // The bar is set to 100 only on success, so after a failure it stays where the transfer left
    // it.
    if (bDone)
        dialog.SetProgress(100);
    dialog.EnableClose();
    dialog.ShowMessage(strMessage);
}
} // namespace

std::shared_ptr<CWorkerThread> CWorkerThread::Create(std::shared_ptr<IWorkerReportSink> sink,
                                                     std::shared_ptr<CJobBoard> jobs)
{
    // The constructor is private, so make_shared cannot reach it and new is used.
    return std::shared_ptr<CWorkerThread>(new CWorkerThread(std::move(sink), std::move(jobs)));
}

CWorkerThread::CWorkerThread(std::shared_ptr<IWorkerReportSink> sink,
                             std::shared_ptr<CJobBoard> jobs)
    : m_pSink(std::move(sink)), m_pJobs(std::move(jobs))
{
}

CWorkerThread::~CWorkerThread()
{
    // The last reference goes either on the thread that stopped the worker
    // (joined there) or on a worker that outlived Stop (detached).
    if (m_Thread.joinable())
    {
        // Setting the event first makes the loop's wait return, so the join cannot block for a
        // whole cycle.
        m_StopEvent.Set();
        m_Thread.join();
    }
}

void CWorkerThread::Start()
{
    m_StopEvent.Reset();
    // Reset lets a stopped worker start again. The lambda holds a shared_ptr to the worker, which
    // keeps it alive while the thread runs even after Stop detaches.
    m_Thread = std::thread([self = shared_from_this()] { self->Run(); });
}

void CWorkerThread::Run()
{
    // A first cycle runs at once; after that, Wait returns true when stop is set and false after
    // kCycleMs.
    do
        Cycle();
    while (!m_StopEvent.Wait(platform::Timeout("WorkerCycle", kCycleMs)));
    std::unique_ptr<CPlcConnection> current;
    std::unique_ptr<CPlcConnection> pending;
    {
        std::lock_guard lock(m_StateLock);
        // The connections are moved out under the lock and destroyed outside it, so closing
        // sessions never holds m_StateLock. m_bEnded makes a later SetConnection refuse, and its
        // caller keeps the connection.
        current = std::move(m_pCurrent);
        pending = std::move(m_pPending);
        m_bEnded = true;
    }
    // Their destructors close the sessions.
    current.reset();
    pending.reset();
    // Tells Stop that the loop and the session closing are over.
    m_Finished.Set();
}

void CWorkerThread::Stop()
{
    {
        std::lock_guard lock(m_StateLock);
        // Ended is set before the event, so a SetConnection arriving while the loop is still in a
        // cycle is refused.
        m_bEnded = true;
    }
    m_StopEvent.Set();
    if (!m_Thread.joinable())
        return;
    // A thread that does not finish within kStopMs is detached; the shared_ptr held by its lambda
    // keeps the object alive until Run returns.
    if (m_Finished.Wait(platform::Timeout("WorkerStop", kStopMs)))
        m_Thread.join();
    else
        m_Thread.detach(); // it holds itself and goes when its call returns
}

bool CWorkerThread::SetConnection(std::unique_ptr<CPlcConnection>& connection)
{
    // A pending connection that is replaced lands here and is destroyed when the function returns,
    // after the lock has been released.
    std::unique_ptr<CPlcConnection> replaced;
    {
        std::lock_guard lock(m_StateLock);
        if (m_bEnded)
            return false;
        replaced = std::move(m_pPending);
        m_pPending = std::move(connection);
        // The flags are cleared so that the new connection is identified again and its failures
        // are reported afresh.
        ResendStatesLocked();
    }
    return true;
}

std::int32_t CWorkerThread::RequestMode(std::int32_t nMode)
{
    std::lock_guard lock(m_StateLock);
    // Order matters: with a connection pending but no current one, the answer is 160, not 159.
    if (m_pPending)
        return 160; // the new connection's state is not known yet
    if (!m_pCurrent)
        return 159;
    // Only one mode command can wait; RunSteps clears it after sending it.
    if (m_nPendingMode != 0)
        return 161;
    m_nPendingMode = nMode;
    return 0;
}

void CWorkerThread::ResendStates()
{
    std::lock_guard lock(m_StateLock);
    ResendStatesLocked();
}

void CWorkerThread::ResendStatesLocked()
{
    m_bIdentificationDone = false;
    m_bConnectFailureReported = false;
    m_bModeSwitchFailureReported = false;
    m_bLedFailureReported = false;
}

void CWorkerThread::SetLanguage(std::uint16_t nLangId)
{
    // 0 means no request; the next Cycle takes the value and puts 0 back.
    m_nRequestedLanguage.exchange(nLangId);
}

bool CWorkerThread::IsLineUp()
{
    // m_pCurrent is read here without the lock because only the worker replaces it.
    return m_pCurrent && m_pCurrent->IsLineUp();
}

bool CWorkerThread::CanPoll()
{
    // The cheap checks come first; the lock is taken only to see whether a connection or a mode
    // command is queued.
    if (!IsLineUp() || m_StopEvent.IsSet())
        return false;
    std::lock_guard lock(m_StateLock);
    return !m_pPending && m_nPendingMode == 0;
}

void CWorkerThread::Report(std::int32_t nCode, std::uint32_t dwValue)
{
    SWorkerReport report;
    report.nCode = nCode;
    report.dwValue = dwValue;
    Report(std::move(report));
}

void CWorkerThread::Report(SWorkerReport report)
{
    // Stop may be waiting on the user-interface thread, which then handles no report.
    if (m_StopEvent.IsSet())
        return;
    // Stamping the serial lets the receiver tell which connection a report came from.
    report.nConnection = m_pCurrent ? m_pCurrent->GetSerial() : 0;
    m_pSink->Report(report);
}

void CWorkerThread::Cycle()
{
    // exchange takes each request only once.
    const std::uint16_t nLanguage = m_nRequestedLanguage.exchange(0);
    if (nLanguage != 0)
        m_nThreadLanguage = nLanguage;

    // A fresh trace for each cycle; its ownership moves into the report, so the receiver keeps the
    // entries.
    auto trace = std::make_unique<CTraceObject>();
    try
    {
        RunSteps(*trace);
    }
    catch (const std::exception& error)
    {
        // A std::exception ends the remaining steps of this cycle, but the trace entries gathered
        // up to that point are still reported below.
        m_pSink->ShowError(error.what());
    }
    catch (...)
    {
        // Anything else ends the cycle without a word; the next one starts normally.
    }
    if (trace->GetCount() > 0)
    {
        SWorkerReport report;
        report.nCode = kReportTrace;
        report.pTrace = std::move(trace);
        Report(std::move(report));
    }
}

void CWorkerThread::RunSteps(CTraceObject& trace)
{
    std::unique_ptr<CPlcConnection> replaced;
    {
        std::lock_guard lock(m_StateLock);
        if (m_pPending)
        {
            // The swap happens under the lock. A mode command queued for the old connection is
            // dropped, and the old connection is closed after the lock is released.
            replaced = std::move(m_pCurrent);
            m_pCurrent = std::move(m_pPending);
            ResendStatesLocked();
            m_nPendingMode = 0;
        }
    }
    replaced.reset(); // closes its session

    if (!m_pCurrent)
    {
        const auto job = m_pJobs->GetCopyJob();
        // Without a connection, a copy job whose third value is below 0x80 and has a dialog is
        // cleared and answered with no connection.
        if (m_pJobs->GetCopyDialog() && job[2] < 0x80)
        {
            m_pJobs->SetCopyJob(job[0], job[1], kCopyJobNone);
            Report(kReportNoConnection);
        }
    }
    else
    {
        // A connect is attempted only when there is no session. exchange returns the previous
        // flag, so only the first failure of a series is reported, and the traces of later
        // failures are discarded.
        if (!m_pCurrent->HasSession() && !m_pCurrent->Connect(&trace))
        {
            if (!m_bConnectFailureReported.exchange(true))
            {
                m_bIdentificationDone = false;
                Report(kReportNoConnection);
            }
            else
                trace.RemoveAll(); // a series of failed attempts is reported once
        }
        std::int32_t nMode = 0;
        {
            std::lock_guard lock(m_StateLock);
            // The mode is read under the lock, but the command runs outside it, so RequestMode is
            // not blocked during ChangeMode.
            nMode = m_nPendingMode;
        }
        if (nMode != 0 && IsLineUp())
        {
            const std::int32_t nMessage = m_pCurrent->ChangeMode(nMode, &trace);
            {
                std::lock_guard lock(m_StateLock);
                m_nPendingMode = 0;
            }
            Report(kReportModeCommand, static_cast<std::uint32_t>(nMessage));
        }
        const auto job = m_pJobs->GetCopyJob();
        if (job[2] < 0x80 && m_pJobs->GetCopyDialog() && IsLineUp())
        {
            const std::int32_t nMessage = m_pCurrent->CopyRamToRom(&trace);
            m_pJobs->SetCopyJob(job[0], job[1], kCopyJobNone);
            // Only the low 16 bits of the message id are sent.
            Report(kReportCopyResult, static_cast<std::uint32_t>(nMessage) & 0xFFFF);
        }
    }

    // Transfers posted without any connection get the no-connection answer
    // too, so that their dialogs can be closed again.
    if (const auto dialog = m_pJobs->GetDownloadDialog())
        if (const SDownloadJob job = m_pJobs->GetDownloadJob(); !job.strFile.empty())
        {
            DownloadStep(*dialog, job, trace);
            // The job is cleared whatever the outcome, so each posted transfer runs once.
            m_pJobs->SetDownloadJob("", 0);
        }
    if (const auto dialog = m_pJobs->GetUploadDialog())
        if (const std::string file = m_pJobs->GetUploadJob(); !file.empty())
        {
            UploadStep(*dialog, file, trace);
            m_pJobs->SetUploadJob("");
        }

    if (!m_pCurrent)
        return;
    if (IsLineUp())
        Poll(trace);
    // Poll may find the line down. The disconnect and the cleared flags make identification run
    // again and failures be reported afresh once the line is back.
    if (!IsLineUp())
    {
        m_pCurrent->Disconnect(&trace);
        m_bIdentificationDone = false;
        m_bModeSwitchFailureReported = false;
        m_bLedFailureReported = false;
    }
}

void CWorkerThread::Poll(CTraceObject& trace)
{
    // Poll runs only with the line up, so a later connect failure is reported again.
    m_bConnectFailureReported = false;
    if (!m_bIdentificationDone)
    {
        SWorkerReport connection;
        connection.nCode = kReportConnection;
        connection.strName = m_pCurrent->GetName();
        connection.strDescription = m_pCurrent->GetDescription();
        connection.strParameterString = m_pCurrent->GetParameterString();
        connection.parameters = m_pCurrent->GetParameters();
        // The connection report is always sent, even when the identification read below fails.
        Report(std::move(connection));
        std::string order;
        std::uint32_t dwVersion = 0;
        if (m_pCurrent->ReadIdentification(order, dwVersion, &trace))
        {
            SWorkerReport orderNumber;
            orderNumber.nCode = kReportOrderNumber;
            orderNumber.strText = order;
            Report(std::move(orderNumber));
            Report(kReportFirmware, dwVersion);
        }
        if (CanPoll() && m_pCurrent->ReadHardwareVersion(dwVersion, &trace))
            Report(kReportHardware, dwVersion);
        // Identification counts as done only if polling is still possible; a queued connection or
        // mode command, or a lost line, makes it run again next cycle.
        m_bIdentificationDone = CanPoll();
    }
    if (CanPoll())
    {
        std::array<std::int32_t, kLedCount> states{};
        // The flag goes through a local and is read back afterwards, so ReadLeds can carry it from
        // one cycle to the next.
        bool bReported = m_bLedFailureReported;
        m_pCurrent->ReadLeds(kLedTable.data(), states.data(), kLedCount, &trace, bReported);
        m_bLedFailureReported = bReported;
        // The loop stops as soon as CanPoll fails. A state of -1 is masked to 0xFFFF, the unknown
        // state; for example, control 5 with state 1 gives 0x00050001.
        for (std::size_t i = 0; i < kLedCount && CanPoll(); ++i)
            Report(kReportLed, static_cast<std::uint32_t>(kLedTable[i].nControlId) << 16 |
                                   (static_cast<std::uint32_t>(states[i]) & 0xFFFF));
    }
    if (CanPoll())
    {
        bool bReported = m_bModeSwitchFailureReported;
        std::uint16_t uPosition = 0;
        const bool bRead = m_pCurrent->ReadModeSwitch(bReported, uPosition, &trace);
        m_bModeSwitchFailureReported = bReported;
        Report(kReportModeSwitch, bRead ? uPosition : 0);
    }
    if (!IsLineUp())
    {
        Report(kReportNoConnection);
        // Everything is reported again once the line comes back.
        ResendStates();
    }
}

bool CWorkerThread::StartTransfer(ITransferUi& dialog, bool bGerman)
{
    if (!IsLineUp())
    {
        // Without a connection, the dialog gets only the message and Close; its progress bar is
        // left unset.
        dialog.ShowMessage(NoConnectionText(bGerman));
        dialog.EnableClose();
        return false;
    }
    dialog.SetProgressRange(0, 100);
    dialog.SetProgress(0);
    return true;
}

void CWorkerThread::DownloadStep(ITransferUi& dialog, const SDownloadJob& job, CTraceObject& trace)
{
    // The message language comes from the dialog, not from SetLanguage.
    const bool bGerman = dialog.GetLanguage() == kLangGerman;
    if (!StartTransfer(dialog, bGerman))
        return;
    // The program goes only for a file that the library will take whole, and
    // the library then reads the bytes that were checked, whatever happens
    // to the user's file meanwhile. Their copy goes before the result box.
    const bool bClear = job.nOption == 1;
    // With option 1, the file is first checked into a memory copy, then the program is cleared and
    // the copy's path is downloaded. Otherwise the user's path is downloaded directly and result
    // starts at 0.
    TovResult result = 0;
    bool bDone = false;
    {
        CWldFileCopy checked;
        result = bClear ? CPlcConnection::CheckWldFile(job.strFile, checked, &trace) : 0;
        // A failed check leaves its code in result, and the download is skipped.
        if (result == 0 && (!bClear || m_pCurrent->ClearProgram(&trace)))
        {
            result =
                m_pCurrent->DownloadWldFile(bClear ? checked.Path() : job.strFile, &trace, &dialog);
            bDone = result == 0;
        }
    }
    FinishTransfer(
        dialog, bDone,
        bDone ? FormatMessage(bGerman ? "Der Download der Datei \"%s\" wurde erfolgreich "
                                        "abgeschlossen!"
                                      : "\"%s\" successfuly downloaded!",
                              job.strFile)
              : FormatMessage(bGerman ? "Beim Download der Datei \"%s\" ist ein Fehler "
                                        "aufgetreten! (%s)"
                                      : "An error occurred while trying to download the file "
                                        "\"%s\"! (%s)",
                              job.strFile, CPlcConnection::GetErrorText(result)));
}

void CWorkerThread::UploadStep(ITransferUi& dialog, const std::string& strFile, CTraceObject& trace)
{
    const bool bGerman = dialog.GetLanguage() == kLangGerman;
    if (!StartTransfer(dialog, bGerman))
        return;
    // The upload returns only a bool, so its failure message carries no error text.
    const bool bDone = m_pCurrent->UploadWldFile(strFile, &trace, &dialog);
    FinishTransfer(
        dialog, bDone,
        FormatMessage(
            bDone ? (bGerman ? "Der Upload der Datei \"%s\" wurde erfolgreich abgeschlossen!"
                             : "\"%s\" successfuly uploaded!")
                  : (bGerman ? "Beim Upload der Datei \"%s\" ist ein Fehler aufgetreten!"
                             : "An error occurred while trying to upload the file \"%s\"!"),
            strFile));
}
} // namespace cpubench
