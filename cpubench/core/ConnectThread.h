#pragma once
// A connect of its own thread, so that the user interface stays responsive
// and can give up waiting: the thread opens the session, creates the adapter
// and connects the line; the caller polls IsFinished and then takes the
// connection, or aborts. A connect cannot be interrupted: an aborted one
// goes on in the background and then closes its session and frees itself.

#include "cpubench/core/ConnectionParameters.h"
#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/TovcomLibrary.h"
#include "cpubench/core/TraceObject.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace cpubench
{
// How long Abort waits for a connect that is still running.
constexpr std::uint32_t kConnectAbortWaitMs = 5000;
constexpr const char* kConnectAbortWaitName = "CpubenchConnectAbort";

class CConnectThread
{
public:
    // The thread, already connecting with a copy of the parameters; nullptr
    // when no thread can be made.
    static std::unique_ptr<CConnectThread> Start(const SConnectionParameters& parameters,
                                                 ITovcomLibrary& library = TovcomLibrary());
    // Aborts without a trace when the caller has not.
    ~CConnectThread();
    CConnectThread(const CConnectThread&) = delete;
    CConnectThread& operator=(const CConnectThread&) = delete;

    // The connect has ended, well or not.
    bool IsFinished() const;
    // Moves the entries made so far into trace; once the connect has ended
    // well, hands the connection over. False when the connect failed.
    bool TakeConnection(std::unique_ptr<CPlcConnection>& connection, CTraceObject& trace);
    // Moves the entries made so far into pTrace (when given), then waits for
    // the thread at most the abort wait. A connect still running is left to
    // end in the background. The object does nothing more afterwards.
    void Abort(CTraceObject* pTrace);

    // Connect threads of the process that have not ended, abandoned ones
    // included.
    static std::size_t Running();

private:
    // What the object and its thread share; the thread keeps it alive when
    // the object is gone.
    struct SShared
    {
        std::mutex lock;
        std::condition_variable ended;
        bool bEnded = false;
        bool bFailed = false;
        std::unique_ptr<CPlcConnection> connection;
        CTraceObject trace;
    };

    explicit CConnectThread(std::shared_ptr<SShared> shared) : m_Shared(std::move(shared)) {}
    static void Run(std::shared_ptr<SShared> shared);

    std::shared_ptr<SShared> m_Shared;
    std::thread m_Thread;
};

// How a connect through the connect dialog came out.
enum class EConnectResult
{
    Connected = 1,
    Failed = 2,
    Cancelled = 3,
};

struct SConnectOutcome
{
    EConnectResult eResult;
    std::int32_t nHeadline; // text of the error dialog; 0: none is shown
};

// The dialog ended with OK once the connect had finished; bTaken: the
// connection was handed over.
SConnectOutcome ConnectOutcome(bool bEndedWithOk, bool bTaken);
} // namespace cpubench
