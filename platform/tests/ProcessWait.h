#pragma once
// Test support: bounded waits for a condition and for the end of a child
// process that a test started.

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace platform::test
{
// Polls every 10 ms until the condition holds, at most limit / 10 ms times
// (on a loaded machine the sleeps, and so the wait, grow longer).
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    constexpr std::chrono::milliseconds kPoll{10};
    for (auto n = limit / kPoll; n > 0; --n)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return condition();
}

// Kills the process (SIGKILL), waits for its end and forgets it.
inline void KillProcess(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// The exit code of the process (minus the signal that ended it), forgotten
// once it ended; -1000 when it did not end within the limit.
inline int WaitForProcessExit(pid_t& pid, std::chrono::milliseconds limit)
{
    int status = 0;
    if (pid <= 0 || !WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit))
        return -1000;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
} // namespace platform::test
