/*
 * Runs the timer callback in a loop on its own thread, pausing after each pass for the rest of the
 * cycle time, and counts the passes. The pause uses only the millisecond parts of the clock
 * readings, and a process-wide flag lets a pass skip it. The destructor raises the stop flag,
 * waits up to 5000 ms for the end event, logs the outcome and then joins.
 */
#include "opcserver/base/TimerThread.h"

#include "opcserver/base/Log.h"
#include "platform/Clock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace tagserver
{
namespace
{
std::atomic<bool> g_bNoPause{false};
constexpr const char* kClass = "TimerThread::";
} // namespace

std::int32_t TimerPause(std::int32_t nCyclicTime, std::int64_t startUnixMs, std::int64_t endUnixMs)
{
    const auto millis = [](std::int64_t unixMs)
    { return static_cast<std::int32_t>(((unixMs % 1000) + 1000) % 1000); };
    std::int32_t nElapsed = millis(endUnixMs) - millis(startUnixMs);
    if (nElapsed < 0)
        nElapsed += 1000;
    return nCyclicTime - nElapsed;
}

void SetNoPause()
{
    g_bNoPause.store(true);
}

bool IsNoPause()
{
    return g_bNoPause.load();
}

CTimerThread::CTimerThread(std::function<void()> onTimerEvent)
    : m_OnTimerEvent(std::move(onTimerEvent))
{
}

CTimerThread::~CTimerThread()
{
    if (!m_Thread.joinable())
        return;
    m_bStop.store(true);
    if (m_Ended.Wait(platform::Timeout("TimerThreadStop", 5000)))
        Log('T', kClass, "~DeleteTimerThread", this, "Thread normal termination");
    else
        Log('E', kClass, "~DeleteTimerThread", this, "Thread didnt normal terminate");
    // Joined in either case: the thread still uses this object until its pass ends.
    m_Thread.join();
}

bool CTimerThread::CreateTimerThread(std::int32_t nCyclicTime)
{
    m_nCyclicTime = nCyclicTime;
    try
    {
        m_Thread = std::thread(&CTimerThread::Run, this);
    }
    catch (const std::system_error&)
    {
        Log('E', kClass, "CreateTimerThread", this, "Create TimerThread failed");
        return false;
    }
    return true;
}

void CTimerThread::Run()
{
    Log('T', kClass, "CreateTimerThread", this, "TimerThread created, ThreadID=%d ",
        static_cast<int>(::syscall(SYS_gettid)));
    Log('T', kClass, "TimerThread", this, "Entry");
    platform::IClock& clock = platform::Clock();
    while (!m_bStop.load())
    {
        // Cleared before the callback, so only a SetNoPause made during this pass skips this
        // pass's pause.
        g_bNoPause.store(false);
        const std::int64_t start = clock.UnixMs();
        if (m_OnTimerEvent)
            m_OnTimerEvent();
        const std::int64_t end = clock.UnixMs();
        ++m_nPasses;
        const std::int32_t nPause = TimerPause(m_nCyclicTime, start, end);
        if (nPause > 0 && !g_bNoPause.load())
            clock.SleepMs(static_cast<std::uint32_t>(nPause));
    }
    m_Ended.Set();
}
} // namespace tagserver
