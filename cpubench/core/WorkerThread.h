#pragma once
// Cpubench's worker: all PLC traffic after start-up runs here. In a cycle of
// one second it takes over a newly chosen connection, connects and
// reconnects it, runs the mode command, the copy job and the memory-card
// transfers that the user interface posted, polls the CPU's identification,
// LEDs and mode switch, and reports everything to a sink that returns only
// when the user interface has handled the report.

#include "cpubench/core/ConnectionParameters.h"
#include "cpubench/core/JobBoard.h"
#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/TraceObject.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cpubench
{
// What the worker reports, by code.
enum EWorkerReport : std::int32_t
{
    kReportTrace = 0,        // the cycle's trace entries (pTrace)
    kReportNoConnection = 1, // the connection is not usable
    kReportConnection = 2,   // the line is up: the connection's texts and parameters
    kReportOrderNumber = 3,  // strText
    kReportFirmware = 4,     // dwValue: letter and three numbers, least significant first
    kReportHardware = 5,     // dwValue, as the firmware
    kReportLed = 6,          // dwValue: control id << 16 | state (0xFFFF unknown)
    kReportModeSwitch = 7,   // dwValue: position, 0 when the read failed
    kReportModeCommand = 8,  // dwValue: message id
    kReportCopyResult = 9,   // dwValue: message id
};

struct SWorkerReport
{
    // The serial number of the worker's current connection, 0 when it has none.
    std::uint64_t nConnection = 0;
    std::int32_t nCode = kReportTrace;
    std::uint32_t dwValue = 0;
    std::unique_ptr<CTraceObject> pTrace; // code 0: the receiver takes the entries
    std::string strText;                  // code 3
    // Code 2: what the windows show of the connection.
    std::string strName;
    std::string strDescription;
    std::string strParameterString;
    SConnectionParameters parameters;
};

class IWorkerReportSink
{
public:
    virtual ~IWorkerReportSink() = default;
    // Returns when the user interface has handled the report.
    virtual void Report(SWorkerReport& report) = 0;
    // A failure that ended a cycle, shown in a message box with an OK button.
    virtual void ShowError(const std::string& strText) = 0;
};

class CWorkerThread : public std::enable_shared_from_this<CWorkerThread>
{
public:
    // Not started yet; Start runs the cycle loop on a thread of its own.
    static std::shared_ptr<CWorkerThread> Create(std::shared_ptr<IWorkerReportSink> sink,
                                                 std::shared_ptr<CJobBoard> jobs);
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    void Start();
    // Ends the loop: waits for the thread at most the time-out "WorkerStop"
    // (5000 ms); a worker still inside a library call ends and frees itself
    // later. Final: no connection is taken afterwards.
    void Stop();

    // Queues the connection for the next cycle (a connection still pending
    // is deleted). False once the worker has ended: the caller keeps it.
    bool SetConnection(std::unique_ptr<CPlcConnection>& connection);
    // Queues a mode command (1-4): 0, or the message to show: 160 while a
    // connection is pending, 159 without a connection, 161 while a command
    // is pending.
    std::int32_t RequestMode(std::int32_t nMode);
    // Everything is read and reported again with the next cycle that has the line up.
    void ResendStates();
    // The user-interface language for the connection's texts, taken by the
    // next cycle. It changes nothing the worker does here: the connection's
    // narrow texts are UTF-8 whatever the language (no code page to choose),
    // its trace holds text ids that the windows load, and each transfer
    // message follows the language of the dialog that posted the job.
    void SetLanguage(std::uint16_t nLangId);
    std::uint16_t GetThreadLanguage() const { return m_nThreadLanguage.load(); }

    // One cycle; the loop runs it every second, tests step by step.
    void Cycle();
    // A current connection with its line up and nothing queued or stopping.
    bool CanPoll();

private:
    CWorkerThread(std::shared_ptr<IWorkerReportSink> sink, std::shared_ptr<CJobBoard> jobs);
    void Run();
    void RunSteps(CTraceObject& trace);
    void ResendStatesLocked();
    bool IsLineUp();
    void Report(std::int32_t nCode, std::uint32_t dwValue = 0);
    void Report(SWorkerReport report);
    void Poll(CTraceObject& trace);
    // The start of a transfer step: false, after the message, without a connection.
    bool StartTransfer(ITransferUi& dialog, bool bGerman);
    void DownloadStep(ITransferUi& dialog, const SDownloadJob& job, CTraceObject& trace);
    void UploadStep(ITransferUi& dialog, const std::string& strFile, CTraceObject& trace);

    const std::shared_ptr<IWorkerReportSink> m_pSink;
    const std::shared_ptr<CJobBoard> m_pJobs;

    std::mutex m_StateLock;                     // the connections, the pending mode, ended
    std::unique_ptr<CPlcConnection> m_pCurrent; // replaced only by the worker
    std::unique_ptr<CPlcConnection> m_pPending;
    std::int32_t m_nPendingMode = 0;
    bool m_bEnded = false;

    std::atomic<bool> m_bIdentificationDone{false};
    std::atomic<bool> m_bConnectFailureReported{false};
    std::atomic<bool> m_bModeSwitchFailureReported{false};
    std::atomic<bool> m_bLedFailureReported{false};
    std::atomic<std::uint16_t> m_nRequestedLanguage{0};
    std::atomic<std::uint16_t> m_nThreadLanguage{0};

    platform::CEvent m_StopEvent{true, false};
    platform::CEvent m_Finished{true, false};
    std::thread m_Thread;
};
} // namespace cpubench
