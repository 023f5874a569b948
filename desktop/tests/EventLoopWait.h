#pragma once
// Test support for every window test: a wait bounded by time that runs the
// Qt event loop of the test's thread between its looks at the condition, so
// that what comes through the loop (a command's end, what other threads post)
// is handled while the test waits. processEvents returns at once when nothing
// is pending, so a bound by count would end early on a fast or a loaded
// machine alike.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace desktop::test
{
// The pending events run, then the condition is asked, until it holds or the
// limit has passed.
inline bool ProcessEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace desktop::test
