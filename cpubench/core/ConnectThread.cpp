/*
 * Runs one connect on a thread of its own. Start puts a new connection into state it shares with
 * the thread. Run connects outside the lock, then records the end and the result under the lock
 * and signals. The owner polls IsFinished, collects the result with TakeConnection or gives up
 * with Abort; the shared_ptr keeps the state and its connection alive for a thread whose owner is
 * gone.
 */
#include "cpubench/core/ConnectThread.h"

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace cpubench
{
namespace
{
constexpr std::int32_t kTextCancelled = 118;
constexpr std::int32_t kTextFailed = 119;

// Counts from just before a thread is created until after Run has dropped its reference.
std::atomic<std::size_t> g_nRunning{0};
} // namespace

std::unique_ptr<CConnectThread> CConnectThread::Start(const SConnectionParameters& parameters,
                                                      ITovcomLibrary& library)
{
    auto shared = std::make_shared<SShared>();
    shared->connection = std::make_unique<CPlcConnection>(parameters, library);
    std::unique_ptr<CConnectThread> thread(new CConnectThread(shared));
    // Counted before the thread exists, so a thread that ends at once cannot decrement first;
    // undone when std::thread cannot be created.
    ++g_nRunning;
    try
    {
        thread->m_Thread = std::thread(Run, std::move(shared));
    }
    catch (const std::system_error&)
    {
        --g_nRunning;
        return nullptr;
    }
    return thread;
}

void CConnectThread::Run(std::shared_ptr<SShared> shared)
{
    // The connection stays where it is until the thread has ended, so it is
    // used without the lock.
    CPlcConnection* pConnection = nullptr;
    {
        std::lock_guard lock(shared->lock);
        pConnection = shared->connection.get();
    }
    const bool bConnected = pConnection->Connect(&shared->trace);
    {
        std::lock_guard lock(shared->lock);
        // Both flags change under one lock, so readers never see an end without its result.
        shared->bFailed = !bConnected;
        shared->bEnded = true;
    }
    shared->ended.notify_all();
    // An abandoned connect closes its session here, with the last reference.
    shared.reset();
    --g_nRunning;
}

CConnectThread::~CConnectThread()
{
    Abort(nullptr);
}

bool CConnectThread::IsFinished() const
{
    std::lock_guard lock(m_Shared->lock);
    return m_Shared->bEnded;
}

bool CConnectThread::TakeConnection(std::unique_ptr<CPlcConnection>& connection,
                                    CTraceObject& trace)
{
    std::lock_guard lock(m_Shared->lock);
    trace.Append(m_Shared->trace);
    // While the connect runs bFailed is still false, so this returns true without handing anything
    // over; callers check IsFinished first.
    if (m_Shared->bEnded && !m_Shared->bFailed)
        connection = std::move(m_Shared->connection);
    return !m_Shared->bFailed;
}

void CConnectThread::Abort(CTraceObject* pTrace)
{
    // After a join or a detach the thread is no longer joinable, so a second Abort and the
    // destructor return here.
    if (!m_Thread.joinable())
        return;
    std::unique_lock lock(m_Shared->lock);
    if (pTrace != nullptr)
        pTrace->Append(m_Shared->trace);
    const auto limit =
        std::chrono::milliseconds(platform::Timeout(kConnectAbortWaitName, kConnectAbortWaitMs));
    // The predicate also covers a connect that ended before the wait began.
    const bool bEnded = m_Shared->ended.wait_for(lock, limit, [&] { return m_Shared->bEnded; });
    lock.unlock();
    if (bEnded)
        m_Thread.join();
    else
        m_Thread.detach();
}

std::size_t CConnectThread::Running()
{
    return g_nRunning;
}

SConnectOutcome ConnectOutcome(bool bEndedWithOk, bool bTaken)
{
    if (!bEndedWithOk)
        return {EConnectResult::Cancelled, kTextCancelled};
    if (!bTaken)
        return {EConnectResult::Failed, kTextFailed};
    return {EConnectResult::Connected, 0};
}
} // namespace cpubench
