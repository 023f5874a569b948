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
// The ordinary user the work runs as when the test may change users (as root
// in CI): nobody.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// Makes that user the owner of the path (a file or folder of the test's), so
// that its permission bits, and not its owner, decide what the user may do.
// A test that may not give a file away runs its work as itself, the owner.
inline bool GiveToUnprivilegedUser(const std::filesystem::path& path)
{
    return ::chown(path.c_str(), kUnprivilegedUid, kUnprivilegedGid) == 0 || errno == EPERM;
}

// Runs the work in a forked child that gave up its groups and changed to
// kUnprivilegedUid for good, and returns the text the work returned; the rules
// of RunInBoundedChild hold. A child without the right to change users is an
// ordinary user already and runs the work as it is; any other failure to
// change fails the test.
inline std::string RunAsUnprivilegedUser(const std::function<std::string()>& work,
                                         std::chrono::seconds limit = std::chrono::seconds(60))
{
    return RunInBoundedChild(
        work, limit, "the work as an ordinary user",
        []() -> std::string
        {
            if (::setgroups(0, nullptr) != 0)
                return errno == EPERM ? std::string()
                                      : std::string("cannot drop the groups: ") + std::strerror(errno);
            if (::setresgid(kUnprivilegedGid, kUnprivilegedGid, kUnprivilegedGid) != 0 ||
                ::setresuid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) != 0)
                return std::string("cannot drop root's rights: ") + std::strerror(errno);
            return {};
        });
}
} // namespace platform::test
