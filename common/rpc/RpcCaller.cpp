/*
 * Keeps a per-thread pointer to the caller that a CCallerScope built from a socket peer's
 * credentials. Scopes nest: each one saves the outer pointer and puts it back as it ends, so a
 * scope must end on the thread that made it, in reverse order of creation.
 */
#include "common/rpc/RpcCaller.h"

#include <cerrno>
#include <sys/socket.h>

namespace tov::rpc
{
namespace
{
thread_local const SCaller* t_pCaller = nullptr;
} // namespace

const SCaller* CurrentCaller()
{
    return t_pCaller;
}

bool PeerIdentity(int fd, platform::SUserIdentity& identity)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    identity.uid = peer.uid;
    identity.gid = peer.gid;
    // The supplementary groups, as they were when the peer connected.
    std::vector<gid_t> groups(64);
    for (;;)
    {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0)
        {
            groups.resize(bytes / sizeof(gid_t));
            break;
        }
        // On ERANGE with a larger size in bytes, the buffer grows and the call is tried again; any
        // other failure, or no growth, gives up.
        if (errno != ERANGE || bytes / sizeof(gid_t) <= groups.size())
            return false;
        groups.resize(bytes / sizeof(gid_t));
    }
    identity.groups = std::move(groups);
    return true;
}

CCallerScope::CCallerScope(int fd) : m_pOuter(t_pCaller)
{
    m_Caller.bIdentified = PeerIdentity(fd, m_Caller.identity);
    t_pCaller = &m_Caller;
}

CCallerScope::~CCallerScope()
{
    t_pCaller = m_pOuter;
}
} // namespace tov::rpc
