#pragma once
// Test support: the fields of a log line that tests cannot fix, as the log
// writes them for the calling thread and an object.

#include "platform/LogWriter.h"

#include <cstdio>
#include <string>

namespace platform::test
{
// The calling thread's id, five digits at least.
inline std::string ThreadField()
{
    char text[16];
    std::snprintf(text, sizeof text, "%05d", static_cast<int>(platform::CurrentThreadId()));
    return text;
}

// An object's address ("this=").
inline std::string PointerField(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}
} // namespace platform::test
