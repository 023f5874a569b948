/*
 * Implements CEvent with one flag guarded by a mutex and a condition variable that wakes waiters
 * once Set raises it.
 */
#include "platform/Event.h"

#include <chrono>

namespace platform
{
void CEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Signalled = true;
    }
    // Manual reset wakes all waiters; auto reset wakes one, which clears the flag in Wait.
    if (m_ManualReset)
        m_Changed.notify_all();
    else
        m_Changed.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Signalled = false;
}

bool CEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Signalled;
}

bool CEvent::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    const auto signalled = [this] { return m_Signalled; };
    if (timeoutMs == kInfinite)
        m_Changed.wait(lock, signalled);
    else if (!m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled))
        return false;
    // Still under the lock, so only one waiter consumes an auto-reset signal.
    if (!m_ManualReset)
        m_Signalled = false;
    return true;
}
} // namespace platform
