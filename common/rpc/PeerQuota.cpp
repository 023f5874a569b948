/*
 * Counts the places each peer uid holds, under one mutex, and decides in Free whether a peer may
 * take one more. Root and the server's user need only a free place; every other peer must also
 * stay outside the reserve and within its share. TryTake and Take check and count under the lock
 * in one step. Give uncounts and wakes every waiting Take to check again.
 */
#include "common/rpc/PeerQuota.h"

#include <algorithm>
#include <unistd.h>

namespace tov::rpc
{
bool IsServerPeer(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

CPeerQuota::CPeerQuota(unsigned total)
    : m_Total(total), m_Reserve(total > 1 ? std::max(1u, total / 5) : 0)
{
}

unsigned CPeerQuota::Share(unsigned users) const
{
    const unsigned open = m_Total - m_Reserve;
    // Example with total 20: open is 16; one user may hold 16*3/4 = 12, four users 48/16 = 3 each;
    // the share is never below 1.
    return std::max(1u, open * 3 / (4 * std::max(1u, users)));
}

bool CPeerQuota::Free(uid_t peer) const
{
    if (m_Taken >= m_Total)
        return false;
    if (IsServerPeer(peer))
        return true;
    if (m_TakenByOthers >= m_Total - m_Reserve)
        return false;
    const auto it = m_TakenBy.find(peer);
    const unsigned held = it == m_TakenBy.end() ? 0 : it->second;
    unsigned users = 0;
    for (const auto& [uid, count] : m_TakenBy)
        users += IsServerPeer(uid) ? 0 : 1;
    // A peer that holds nothing yet is counted as one more user, since taking a place would make
    // it one.
    return held < Share(held == 0 ? users + 1 : users);
}

void CPeerQuota::Count(uid_t peer, bool bTake)
{
    const unsigned others = IsServerPeer(peer) ? 0 : 1;
    if (bTake)
    {
        ++m_Taken;
        m_TakenByOthers += others;
        ++m_TakenBy[peer];
        return;
    }
    --m_Taken;
    m_TakenByOthers -= others;
    if (--m_TakenBy[peer] == 0)
        m_TakenBy.erase(peer);
}

bool CPeerQuota::TryTake(uid_t peer)
{
    std::lock_guard guard(m_Lock);
    if (!Free(peer))
        return false;
    Count(peer, true);
    return true;
}

void CPeerQuota::Take(uid_t peer)
{
    std::unique_lock guard(m_Lock);
    m_Given.wait(guard, [&] { return Free(peer); });
    Count(peer, true);
}

void CPeerQuota::Give(uid_t peer)
{
    {
        std::lock_guard guard(m_Lock);
        // A Give for a peer with nothing counted does nothing, so an unmatched Give cannot push
        // the counts below zero.
        if (!m_TakenBy.contains(peer))
            return;
        Count(peer, false);
    }
    m_Given.notify_all();
}
} // namespace tov::rpc
