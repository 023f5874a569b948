/*
 * Wraps std::thread so Run starts only on Resume; Resume on a joinable thread returns 0 without a
 * new thread, and Wait skips the join when called from the thread itself, where join would throw.
 */
#include "opcserver/base/Thread.h"

#include "platform/ThreadPriority.h"

#include <system_error>

namespace tagserver
{
CThread::~CThread()
{
    Wait();
}

int CThread::Resume()
{
    if (m_Thread.joinable())
        return 0;
    try
    {
        m_Thread = std::thread([this] { Run(); });
    }
    catch (const std::system_error& error)
    {
        return error.code().value();
    }
    return 0;
}

int CThread::SetTimeCriticalPriority()
{
    return platform::SetTimeCriticalPriority(m_Thread);
}

void CThread::Wait()
{
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}
} // namespace tagserver
