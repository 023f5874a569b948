#pragma once
// Test support: a clock of the test's own for the life of a scope; the
// system clock again after it, however the test ends.

#include "platform/Clock.h"

namespace platform::test
{
class CClockScope
{
public:
    explicit CClockScope(IClock* pClock) { SetClock(pClock); }
    ~CClockScope() { SetClock(nullptr); }
    CClockScope(const CClockScope&) = delete;
    CClockScope& operator=(const CClockScope&) = delete;
};
} // namespace platform::test
