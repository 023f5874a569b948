#pragma once
// Gives the allocator's free memory back to the system. The allocator keeps
// what a closed client's session freed for later use, so a server that
// served a heavy client would stay at its peak size for good.

namespace platform
{
// Trims the free memory of every allocator arena; cheap when little is free.
void ReturnFreeMemory();

// Trims when the scope ends: declared first in a function that serves one
// client, it runs after everything the function held was freed.
class CReturnFreeMemoryOnExit
{
public:
    CReturnFreeMemoryOnExit() = default;
    ~CReturnFreeMemoryOnExit() { ReturnFreeMemory(); }
    CReturnFreeMemoryOnExit(const CReturnFreeMemoryOnExit&) = delete;
    CReturnFreeMemoryOnExit& operator=(const CReturnFreeMemoryOnExit&) = delete;
};
} // namespace platform
