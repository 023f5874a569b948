#pragma once
// Test support: work that may hang (a blocking open or read, a call that
// never returns) runs in a forked child with a time bound, so that a fault
// fails the test instead of holding the whole test program.

#include "platform/tests/ProcessWait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace platform::test
{
// Runs the work in a forked child and returns the text the work returned.
// The child first runs enter (when given), whose non-empty text is a failure
// to set the child up. The child ends with _exit, so no destructor or exit
// handler of the test runs twice; the work reports through its text alone (a
// gtest assertion in it counts for nothing) and touches only what the
// forking thread may use: a lock another thread held at the fork stays held
// in the child. A child that cannot be set up, fails or outlives the limit
// (then killed) fails the test, named by who.
inline std::string RunInBoundedChild(const std::function<std::string()>& work,
                                     std::chrono::seconds limit, const std::string& who,
                                     const std::function<std::string()>& enter = {})
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    pid_t child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        std::string text = enter ? enter() : std::string();
        int code = text.empty() ? 0 : 125;
        if (code == 0)
        {
            try
            {
                text = work();
            }
            catch (...) // it must not unwind into the rest of the test program
            {
                text = "the work threw";
                code = 124;
            }
        }
        for (std::size_t done = 0; done < text.size();)
        {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(126);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    if (child < 0)
    {
        ::close(fds[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return {};
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&wait, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            ::close(fds[0]);
            KillProcess(child);
            ADD_FAILURE() << who << " did not end within " << limit.count()
                          << " s; so far: " << text;
            return text;
        }
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const int code = WaitForProcessExit(child, limit);
    if (code != 0)
    {
        KillProcess(child);
        ADD_FAILURE() << who << " ended with " << code << ": " << text;
    }
    return text;
}
} // namespace platform::test
