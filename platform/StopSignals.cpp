/*
 * Turns SIGINT, SIGTERM and SIGHUP into reads on a signalfd, served by a thread that polls it
 * together with an eventfd. Start blocks the signals, opens both descriptors and starts the
 * thread. Stop writes the eventfd to wake and end the thread, drains any signals still queued,
 * restores the earlier mask and closes both descriptors.
 */
#include "platform/StopSignals.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform
{
namespace
{
sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

CStopSignals::~CStopSignals()
{
    Stop();
}

bool CStopSignals::Start(Handler handler)
{
    if (m_Thread.joinable())
        return false;
    const sigset_t set = StopSet();
    // The signals must be blocked, or their default action would run instead of queuing them for
    // the signalfd.
    if (::pthread_sigmask(SIG_BLOCK, &set, &m_OldMask) != 0)
        return false;
    m_SignalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    m_WakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_SignalFd < 0 || m_WakeFd < 0)
    {
        Stop();
        return false;
    }
    m_Handler = std::move(handler);
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void CStopSignals::Stop()
{
    if (m_Thread.joinable())
    {
        const std::uint64_t one = 1;
        // Retries the wake-up write when a signal interrupts it; the thread ends as soon as it
        // sees the eventfd readable.
        while (::write(m_WakeFd, &one, sizeof one) < 0 && errno == EINTR)
        {
        }
        m_Thread.join();
        // A stop signal that came after the thread ended would, once
        // unblocked, end the process with the signal's default action.
        pollfd pending{m_SignalFd, POLLIN, 0};
        signalfd_siginfo info{};
        while (::poll(&pending, 1, 0) > 0 && ::read(m_SignalFd, &info, sizeof info) > 0)
        {
        }
    }
    if (m_SignalFd >= 0 || m_WakeFd >= 0)
        ::pthread_sigmask(SIG_SETMASK, &m_OldMask, nullptr);
    if (m_SignalFd >= 0)
        ::close(m_SignalFd);
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
    m_SignalFd = -1;
    m_WakeFd = -1;
}

void CStopSignals::Run()
{
    pollfd fds[2] = {{m_SignalFd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake descriptor is checked before reading a signal, so Stop ends the thread even
        // with signals still queued; Stop drains those afterwards.
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info{};
        if (::read(m_SignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            m_Handler(static_cast<int>(info.ssi_signo));
    }
}
} // namespace platform
