#pragma once
// The signals that ask a service or console program to stop (SIGINT from
// Ctrl+C, SIGTERM from the service manager, SIGHUP when the terminal goes),
// handled on a thread of their own, so the handler may take locks and log.

#include <functional>
#include <signal.h>
#include <thread>

namespace platform
{
class CStopSignals
{
public:
    using Handler = std::function<void(int nSignal)>;

    CStopSignals() = default;
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Blocks the three signals in the calling thread, and so in every thread
    // it starts afterwards (call it before any other thread exists), and calls
    // handler for each one that arrives. False when that cannot be set up.
    bool Start(Handler handler);
    // Ends the thread and unblocks the signals again (in the thread that
    // called Start); signals that arrived meanwhile are dropped.
    void Stop();

private:
    void Run();

    Handler m_Handler;
    sigset_t m_OldMask{};
    int m_SignalFd = -1;
    int m_WakeFd = -1;
    std::thread m_Thread;
};
} // namespace platform
