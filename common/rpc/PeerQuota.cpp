#include "common/rpc/PeerQuota.h"

#include <algorithm>

namespace tov::rpc
{
CPeerQuota::CPeerQuota(unsigned total) : m_Total(total), m_Share(std::max(1u, total - total / 4)) {}

bool CPeerQuota::Free(uid_t peer) const
{
    if (m_Taken >= m_Total)
        return false;
    const auto it = m_TakenBy.find(peer);
    return it == m_TakenBy.end() || it->second < m_Share;
}

bool CPeerQuota::TryTake(uid_t peer)
{
    std::lock_guard guard(m_Lock);
    if (!Free(peer))
        return false;
    ++m_Taken;
    ++m_TakenBy[peer];
    return true;
}

void CPeerQuota::Take(uid_t peer)
{
    std::unique_lock guard(m_Lock);
    m_Given.wait(guard, [&] { return Free(peer); });
    ++m_Taken;
    ++m_TakenBy[peer];
}

void CPeerQuota::Give(uid_t peer)
{
    {
        std::lock_guard guard(m_Lock);
        const auto it = m_TakenBy.find(peer);
        if (it == m_TakenBy.end())
            return;
        --m_Taken;
        if (--it->second == 0)
            m_TakenBy.erase(it);
    }
    m_Given.notify_all();
}
} // namespace tov::rpc
