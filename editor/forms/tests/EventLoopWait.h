#pragma once
// Test support: a bounded wait that runs the Qt event loop of the test's
// thread between its polls, so that what other threads post (the OPC
// control's data changes) is handled while the test waits.

#include "platform/tests/ProcessWait.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace editor::test
{
// The posted events run, then the condition asked, as platform::test::WaitUntil polls.
inline bool ProcessEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit)
{
    return platform::test::WaitUntil(
        [&]
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return condition();
        },
        limit);
}
} // namespace editor::test
