#include "platform/UserIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
namespace
{
// The C library changes the groups of every thread at once; the system call
// changes only the calling thread's, as the file-system ids are.
bool SetThreadGroups(const std::vector<gid_t>& groups)
{
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

std::vector<gid_t> ThreadGroups()
{
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return groups;
}

// setfsuid and setfsgid answer the previous id whether or not they changed
// it; asking again with an invalid id tells which one holds.
bool SetFsUid(uid_t uid)
{
    ::setfsuid(uid);
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid;
}

bool SetFsGid(gid_t gid)
{
    ::setfsgid(gid);
    return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
}

class CThreadIdentity
{
public:
    CThreadIdentity()
        : m_Uid(static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)))),
          m_Gid(static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)))), m_Groups(ThreadGroups())
    {
    }
    ~CThreadIdentity()
    {
        // The uid first: it gives back the rights to set the others.
        SetFsUid(m_Uid);
        SetFsGid(m_Gid);
        SetThreadGroups(m_Groups);
    }
    CThreadIdentity(const CThreadIdentity&) = delete;
    CThreadIdentity& operator=(const CThreadIdentity&) = delete;

    bool Take(const SUserIdentity& user)
    {
        // The groups before the uid: a changed uid loses the right to set them.
        return SetThreadGroups(user.groups) && SetFsGid(user.gid) && SetFsUid(user.uid);
    }

private:
    uid_t m_Uid;
    gid_t m_Gid;
    std::vector<gid_t> m_Groups;
};
} // namespace

int RunAsUser(const SUserIdentity& user, const std::function<int()>& work)
{
    {
        CThreadIdentity identity;
        if (identity.Take(user))
            return work();
    }
    // Without the rights to change identity the process serves its own uid only.
    return user.uid == ::geteuid() ? work() : EPERM;
}

int OpenAsUser(const SUserIdentity& user, const char* path, int flags, mode_t mode)
{
    int fd = -1;
    const int error = RunAsUser(user,
                                [&]
                                {
                                    fd = ::open(path, flags | O_CLOEXEC, mode);
                                    return fd < 0 ? errno : 0;
                                });
    errno = error;
    return fd;
}
} // namespace platform
