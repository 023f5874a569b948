#pragma once
// Test support: the window tests' bounded wait that runs the Qt event loop
// between its polls, so that what other threads post (the OPC control's data
// changes) is handled while the test waits.

#include "desktop/tests/EventLoopWait.h"

namespace editor::test
{
using desktop::test::ProcessEventsUntil;
} // namespace editor::test
