#pragma once
// Acting on a file for another user of the machine: a server that opens a
// file at a path its client names does so with the client's identity, so
// that the client reaches exactly the files it could reach itself.

#include <functional>
#include <sys/types.h>
#include <vector>

namespace platform
{
struct SUserIdentity
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary groups
};

// open(2) of path as user: the calling thread takes the user's file-system
// uid, gid and groups for the open only and its own again afterwards; other
// threads keep theirs. A process that cannot take another identity (no
// CAP_SETUID/CAP_SETGID) opens only for a user of its own uid and refuses
// any other with EPERM. -1 with errno on failure.
int OpenAsUser(const SUserIdentity& user, const char* path, int flags, mode_t mode = 0666);

// The same for any work on files: the calling thread takes the user's
// file-system uid, gid and groups while the work runs (every system call of
// it meets the user's rights, also the ones root would pass) and its own
// again afterwards. The work's answer (0 or an errno value); EPERM without
// running it where OpenAsUser refuses the user.
int RunAsUser(const SUserIdentity& user, const std::function<int()>& work);
} // namespace platform
