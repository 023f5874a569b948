#pragma once
// Who made the call that runs on this thread: the process at the other end of
// the connection, as the system tells it (its uid, gid and groups), for the
// operations that act on files in the caller's name.

#include "platform/UserIdentity.h"

namespace tov::rpc
{
struct SCaller
{
    bool bIdentified = false; // false: the system could not tell who it is
    platform::SUserIdentity identity;
};

// The caller of this thread's call; null on a thread that serves no
// connection (a call made inside the process).
const SCaller* CurrentCaller();

// The identity of the process at the other end of a Unix-domain socket at
// the time it connected; false when the system cannot tell.
bool PeerIdentity(int fd, platform::SUserIdentity& identity);

// Makes the peer of fd the caller of this thread's calls while it lives.
class CCallerScope
{
public:
    explicit CCallerScope(int fd);
    ~CCallerScope();
    CCallerScope(const CCallerScope&) = delete;
    CCallerScope& operator=(const CCallerScope&) = delete;

private:
    SCaller m_Caller;
    const SCaller* m_pOuter;
};
} // namespace tov::rpc
