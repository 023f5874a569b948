/*
 * Tests OpenAsUser, which opens a path with the access of a given uid, primary gid and
 * supplementary groups. As root, the cases check that the user gets exactly the opens its
 * permission bits allow and EACCES otherwise, and that a file it creates belongs to it. They also
 * check that another thread, during the opens, and the calling thread, after them, keep root's
 * access. In a child with no right to change users, OpenAsUser still serves the own uid and
 * refuses another uid with EPERM. The last test checks RunAsUnprivilegedUser itself: a non-root
 * uid, no groups once it changed users, and failures reported for an early exit and for a hang.
 */
#include "platform/UserIdentity.h"

#include "platform/tests/TestFolder.h"
#include "platform/tests/UnprivilegedChild.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::OpenAsUser;
using platform::SUserIdentity;

namespace
{
constexpr uid_t kOther = 65534; // nobody

// The identity fields are uid, primary gid and supplementary groups; this identity has no extra
// groups.
const SUserIdentity kOtherUser{kOther, kOther, {}};

class UserIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A non-root process cannot act as another user through OpenAsUser, so these cases are
        // skipped.
        if (::geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root; as uid " << ::geteuid()
                         << " only the own uid is served (OwnUidOnlyWithoutTheRights)";
        // Another user must be able to walk into the test's folder.
        fs::permissions(m_Folder.Path(), fs::perms(0755));
    }
    fs::path File(const char* name, mode_t mode, uid_t owner) const
    {
        const fs::path path = m_Folder.Path() / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        EXPECT_GE(fd, 0);
        // fchmod sets the full mode, since the umask may have cleared bits of the mode given to
        // open.
        EXPECT_EQ(::fchmod(fd, mode), 0);
        EXPECT_EQ(::fchown(fd, owner, owner), 0);
        ::close(fd);
        return path;
    }
    static int Open(const SUserIdentity& user, const fs::path& path, int flags, int& error)
    {
        const int fd = OpenAsUser(user, path.c_str(), flags);
        // errno is taken before close can change it. Since the descriptor is already closed, only
        // the result's sign means anything to callers.
        error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        return fd;
    }

    platform::test::CTestFolder m_Folder{"useridentity"};
};
} // namespace

TEST_F(UserIdentityTest, OpensExactlyWhatTheUserCould)
{
    const fs::path rootsOnly = File("roots", 0600, 0);
    const fs::path others = File("others", 0600, kOther);
    const fs::path groupWritable = File("group", 0660, 0);
    ::chown(groupWritable.c_str(), 0, 4242);
    fs::create_directories(m_Folder.Path() / "closed");
    // Owned by root with mode 0755, the folder lets the user enter but not create files.
    fs::permissions(m_Folder.Path() / "closed", fs::perms(0755));

    const struct
    {
        const char* what;
        SUserIdentity user;
        fs::path path;
        int flags;
        int error; // 0: opened
    } cases[] = {
        {"root's file", kOtherUser, rootsOnly, O_RDONLY, EACCES},
        {"own file", kOtherUser, others, O_RDWR, 0},
        {"a group's file, not a member", kOtherUser, groupWritable, O_RDWR, EACCES},
        {"a group's file, member", {kOther, kOther, {4242}}, groupWritable, O_RDWR, 0},
        {"a group's file, primary group", {kOther, 4242, {}}, groupWritable, O_RDWR, 0},
        {"new file in root's folder", kOtherUser, m_Folder.Path() / "closed" / "new",
         O_RDWR | O_CREAT, EACCES},
        {"root itself", {0, 0, {0}}, rootsOnly, O_RDWR, 0},
    };
    for (const auto& c : cases)
    {
        int error = 0;
        Open(c.user, c.path, c.flags, error);
        EXPECT_EQ(error, c.error) << c.what;
    }
    // The refused create left no file behind.
    EXPECT_FALSE(fs::exists(m_Folder.Path() / "closed" / "new"));

    // A file made for the user belongs to the user.
    int error = 0;
    // The folder is opened to everyone so the user may create the file.
    fs::permissions(m_Folder.Path(), fs::perms(0777));
    Open(kOtherUser, m_Folder.Path() / "made", O_RDWR | O_CREAT, error);
    EXPECT_EQ(error, 0);
    struct stat info
    {
    };
    ASSERT_EQ(::stat((m_Folder.Path() / "made").c_str(), &info), 0);
    // The new file's owner is the user's uid, not root.
    EXPECT_EQ(info.st_uid, kOther);
}

TEST_F(UserIdentityTest, OnlyTheCallingThreadAndOnlyForTheOpen)
{
    const fs::path rootsOnly = File("roots", 0600, 0);
    std::atomic<bool> bStop{false};
    std::atomic<int> nFailures{0};
    // Another thread keeps its identity all the while.
    std::thread other(
        [&]
        {
            while (!bStop.load())
            {
                // Root's file opens for this thread only while its identity stays root, so any
                // failure means the other thread's switch reached it.
                const int fd = ::open(rootsOnly.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    ++nFailures;
                else
                    ::close(fd);
            }
        });
    // 200 opens as the user give the other thread many chances to overlap a switch.
    for (int i = 0; i < 200; ++i)
    {
        int error = 0;
        Open(kOtherUser, rootsOnly, O_RDONLY, error);
        EXPECT_EQ(error, EACCES);
    }
    bStop.store(true);
    other.join();
    EXPECT_EQ(nFailures.load(), 0);
    // And this thread has its own again.
    const int fd = ::open(rootsOnly.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

// A process without the rights to change identity: its own uid only.
TEST(UserIdentity, OwnUidOnlyWithoutTheRights)
{
    platform::test::CTestFolder folder("useridentity");
    fs::permissions(folder.Path(), fs::perms(0777));
    // Returns 1 when the own uid cannot create its file and 2 when another uid is not refused with
    // EPERM.
    const auto check = [&]() -> int
    {
        const uid_t self = ::geteuid();
        const fs::path path = folder.Path() / ("own-" + std::to_string(self));
        const int own = OpenAsUser({self, ::getegid(), {}}, path.c_str(), O_RDWR | O_CREAT);
        if (own < 0)
            return 1;
        ::close(own);
        // Picks any uid other than the own: 65533 when the child already runs as nobody.
        const uid_t other = self == kOther ? kOther - 1 : kOther;
        errno = 0;
        if (OpenAsUser({other, other, {}}, path.c_str(), O_RDONLY) >= 0 || errno != EPERM)
            return 2;
        return 0;
    };
    EXPECT_EQ(platform::test::RunAsUnprivilegedUser([&] { return std::to_string(check()); }), "0");
}

// The child runs as the other user, without root's groups, and what goes
// wrong in it fails the test: an exit of its own and a child that hangs.
TEST(UnprivilegedChild, RunsAsTheUserAndReportsWhatWentWrong)
{
    using platform::test::RunAsUnprivilegedUser;
    // Never root; and a child that changed users kept none of root's groups.
    const std::string uid = RunAsUnprivilegedUser([] { return std::to_string(::getuid()); });
    EXPECT_NE(uid, "0");
    // Only a child that could change users runs as nobody. One that could not keeps a non-root uid
    // and whatever groups it had, so the groups check is skipped.
    if (uid == std::to_string(platform::test::kUnprivilegedUid))
    {
        EXPECT_EQ(RunAsUnprivilegedUser([] { return std::to_string(::getgroups(0, nullptr)); }),
                  "0");
    }
    // An exit of the child's own, without returning text, is reported as a failure that names the
    // exit code.
    EXPECT_NONFATAL_FAILURE(RunAsUnprivilegedUser([]() -> std::string { ::_exit(3); }),
                            "ended with 3");
    EXPECT_NONFATAL_FAILURE(RunAsUnprivilegedUser(
                                []
                                {
                                    ::pause();
                                    // pause waits for a signal; the return only gives the lambda
                                    // its std::string type.
                                    return std::string();
                                },
                                std::chrono::seconds(0)),
                            "did not end within 0 s");
}
