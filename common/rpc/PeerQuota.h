#pragma once
// A number of places (call slots, connections) shared by the peers of a
// server's socket: at most `total` are taken at once. A fifth of them is
// kept for root and the server's own user (the tag server is a client of
// the communication server), who may take any free place. Every other peer
// (a user id) shares the rest: while k such users hold places, each takes
// at most three quarters of the rest divided by k, so that users who keep
// their places busy never lock the others out, nor root.

#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/types.h>

namespace tov::rpc
{
// Root or the user the server runs as.
bool IsServerPeer(uid_t uid);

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
    // The places that only root and the server's user take.
    unsigned Reserve() const { return m_Reserve; }
    // What one other peer may hold while `users` other peers hold places.
    unsigned Share(unsigned users) const;

private:
    bool Free(uid_t peer) const;
    void Count(uid_t peer, bool bTake);

    const unsigned m_Total;
    const unsigned m_Reserve;
    std::mutex m_Lock;
    std::condition_variable m_Given;
    unsigned m_Taken = 0;
    unsigned m_TakenByOthers = 0; // by peers other than root and the server's user
    std::map<uid_t, unsigned> m_TakenBy;
};
} // namespace tov::rpc
