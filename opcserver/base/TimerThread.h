#pragma once
// The periodic thread that drives the PLC drivers: every pass calls the
// project's timer routine, then pauses for what is left of [General]
// CyclicTime, measured on the millisecond part of the local time of the
// process clock (so a pass longer than a second counts modulo one second).

#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace tagserver
{
// The pause after a pass that began and ended at the given wall-clock
// instants: CyclicTime less the elapsed milliseconds (their millisecond parts'
// difference, plus 1000 when negative); 0 or less means no pause.
std::int32_t TimerPause(std::int32_t nCyclicTime, std::int64_t startUnixMs, std::int64_t endUnixMs);

// Set by a driver to skip the pause after the current pass; cleared by the
// timer thread at the start of every pass.
void SetNoPause();
bool IsNoPause();

class CTimerThread
{
public:
    explicit CTimerThread(std::function<void()> onTimerEvent);
    // Stops the thread: waits at most "TimerThreadStop" (5000 ms) for its end.
    ~CTimerThread();
    CTimerThread(const CTimerThread&) = delete;
    CTimerThread& operator=(const CTimerThread&) = delete;

    // Starts the thread; true when it runs.
    bool CreateTimerThread(std::int32_t nCyclicTime);
    std::uint64_t Passes() const { return m_nPasses.load(); }

private:
    void Run();

    std::function<void()> m_OnTimerEvent;
    std::int32_t m_nCyclicTime = 5;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nPasses{0};
    platform::CEvent m_Ended{false, false};
    std::thread m_Thread;
};
} // namespace tagserver
