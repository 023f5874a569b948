#pragma once
// Test support: work that must meet the file permissions as an ordinary user
// meets them. Root passes every permission check, and the tests run as root
// in CI; the work runs in a child process that gave root's rights up for
// good, so a failure path that rests on a permission runs there as well.

#include "platform/tests/BoundedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <unistd.h>

namespace platform::test
{
struct SUnprivilegedUser
{
    uid_t uid;
    gid_t gid;
};

// The user the work runs as: nobody (65534) under root, else the test's own
// user, who has no rights to give up.
inline SUnprivilegedUser UnprivilegedUser()
{
    if (::geteuid() == 0)
        return {65534, 65534};
    return {::geteuid(), ::getegid()};
}

// Makes the user the owner of the path (a file or folder of the test's), so
// that its permission bits, and not its owner, decide what the user may do.
inline bool GiveToUnprivilegedUser(const std::filesystem::path& path)
{
    const SUnprivilegedUser user = UnprivilegedUser();
    return ::chown(path.c_str(), user.uid, user.gid) == 0;
}

// Runs the work in a forked child as UnprivilegedUser(), without
// supplementary groups, and returns the text the work returned; the rules of
// RunInBoundedChild hold. A child that cannot drop its rights fails the test.
inline std::string RunAsUnprivilegedUser(const std::function<std::string()>& work,
                                         std::chrono::seconds limit = std::chrono::seconds(60))
{
    const SUnprivilegedUser user = UnprivilegedUser();
    return RunInBoundedChild(
        work, limit, "the work as uid " + std::to_string(user.uid),
        [user]() -> std::string
        {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                 ::setresuid(user.uid, user.uid, user.uid) != 0))
                return std::string("cannot drop root's rights: ") + std::strerror(errno);
            return {};
        });
}
} // namespace platform::test
