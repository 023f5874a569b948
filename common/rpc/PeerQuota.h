#pragma once
// A number of places (call slots, connections) shared by the peers of a
// server's socket: at most `total` are taken at once, and no peer (a user
// id) takes more than three quarters of them, so one that keeps its places
// busy never locks the others out.

#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/types.h>

namespace tov::rpc
{
class CPeerQuota
{
public:
    explicit CPeerQuota(unsigned total);

    // Takes a place when one is free for this peer.
    bool TryTake(uid_t peer);
    // Waits until a place is free for this peer and takes it.
    void Take(uid_t peer);
    void Give(uid_t peer);

    unsigned Total() const { return m_Total; }
    unsigned Share() const { return m_Share; }

private:
    bool Free(uid_t peer) const;

    const unsigned m_Total;
    const unsigned m_Share;
    std::mutex m_Lock;
    std::condition_variable m_Given;
    unsigned m_Taken = 0;
    std::map<uid_t, unsigned> m_TakenBy;
};
} // namespace tov::rpc
