#pragma once
// Acting on a file for another user of the machine: a server that opens a
// file at a path its client names does so with the client's identity, so
// that the client reaches exactly the files it could reach itself.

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
} // namespace platform
