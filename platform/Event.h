#pragma once
// A Windows-style event: manual reset stays set until Reset, auto reset
// releases one waiter and clears itself.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform
{
class CEvent
{
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    explicit CEvent(bool manualReset = false, bool initialState = false)
        : m_ManualReset(manualReset), m_Signalled(initialState)
    {
    }
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was signalled within timeoutMs (real time).
    bool Wait(std::uint32_t timeoutMs = kInfinite);

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    const bool m_ManualReset;
    bool m_Signalled;
};
} // namespace platform
