/*
 * Backs the event with a non-blocking eventfd: Set adds one to its counter, which makes it
 * readable, and Clear reads the counter back to zero.
 */
#include "platform/WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform
{
CWakeEvent::CWakeEvent() : m_Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

void CWakeEvent::Set()
{
    const std::uint64_t one = 1;
    while (m_Fd >= 0 && ::write(m_Fd, &one, sizeof one) < 0 && errno == EINTR)
    {
    }
}

void CWakeEvent::Clear()
{
    std::uint64_t count = 0;
    // Only EINTR retries; reading a zero counter fails with EAGAIN and ends the loop.
    while (m_Fd >= 0 && ::read(m_Fd, &count, sizeof count) < 0 && errno == EINTR)
    {
    }
}
} // namespace platform
