#include "platform/FileReplace.h"

#include "platform/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace platform
{
namespace
{
namespace fs = std::filesystem;

// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

// The file that a write of the path replaces: links followed to their file,
// a dangling one to the name it points at. 0, or the errno value.
int WriteTarget(const fs::path& path, fs::path& target)
{
    target = path;
    for (int nLinks = 0; nLinks <= kMaxLinks; ++nLinks)
    {
        struct stat info
        {
        };
        if (::lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        std::error_code ec;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            return ec.value();
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return ELOOP;
}

// A name beside the target that no other replacement, of this process or
// another, uses; cut so that it stays a valid name however long the target's is.
fs::path TemporaryBeside(const fs::path& target)
{
    static std::atomic<unsigned> s_nNext{0};
    return target.parent_path() / ("." + target.filename().string().substr(0, 200) + ".new-" +
                                   std::to_string(::getpid()) + "-" + std::to_string(++s_nNext));
}

int WriteAll(int fd, std::string_view bytes)
{
    for (std::size_t done = 0; done < bytes.size();)
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int CloseChecked(int& fd)
{
    return ::close(std::exchange(fd, -1)) == 0 ? 0 : errno;
}

// The rename itself lasts once the folder is on disk; a folder that cannot
// be synced leaves the file written all the same.
void SyncFolder(const fs::path& target)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
}
} // namespace

CFileReplacement::~CFileReplacement()
{
    Abandon();
}

int CFileReplacement::Act(const std::function<int()>& step) const
{
    return m_User ? RunAsUser(*m_User, step) : step();
}

int CFileReplacement::Begin(const fs::path& path, mode_t mode, const SUserIdentity* pUser,
                            ERight eRight)
{
    if (pUser != nullptr)
        m_User = *pUser;
    const int error = Act([&] { return Open(path, mode, eRight); });
    return error == 0 ? 0 : GiveUp(error);
}

int CFileReplacement::Open(const fs::path& path, mode_t mode, ERight eRight)
{
    if (path.empty())
        return ENOENT;
    if (const int error = WriteTarget(path, m_Target); error != 0)
        return error;
    if (!m_Target.has_filename())
        return EINVAL;
    struct stat old
    {
    };
    if (::stat(m_Target.c_str(), &old) != 0)
        return errno == ENOENT ? CreateTemporary(mode) : errno;
    // Looked at before the open: opening a device may already act on it.
    if (!S_ISREG(old.st_mode))
        return EINVAL;
    // The right to write, asked of the file itself by an open that changes nothing.
    const int access = eRight == ERight::ReadWrite ? O_RDWR : O_WRONLY;
    m_fdTarget = ::open(m_Target.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fdTarget < 0)
        return errno;
    if (const int error = AcceptRegularFile(m_fdTarget); error != 0)
        return error;
    if (::fstat(m_fdTarget, &old) != 0)
        return errno;
    if (old.st_nlink == 1 && CreateTemporary(0600) == 0 && TakeOver(old) == 0)
        return CloseChecked(m_fdTarget);
    DropTemporary();
    m_bInPlace = true;
    return 0;
}

int CFileReplacement::CreateTemporary(mode_t mode)
{
    m_Temporary = TemporaryBeside(m_Target);
    m_fdTemporary =
        ::open(m_Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (m_fdTemporary >= 0)
        return 0;
    m_Temporary.clear();
    return errno;
}

// The new file as the old one: its owner, group and mode, or an error where
// the caller may not give them.
int CFileReplacement::TakeOver(const struct stat& old) const
{
    struct stat mine
    {
    };
    if (::fstat(m_fdTemporary, &mine) != 0)
        return errno;
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(m_fdTemporary, old.st_uid, old.st_gid) != 0)
        return errno;
    // After the owner: a change of owner clears the set-id bits. The system
    // drops a set-group-id bit silently where the group is not the caller's.
    if (::fchmod(m_fdTemporary, old.st_mode & 07777) != 0 || ::fstat(m_fdTemporary, &mine) != 0)
        return errno;
    return (mine.st_mode & 07777) == (old.st_mode & 07777) ? 0 : EPERM;
}

void CFileReplacement::DropTemporary()
{
    if (m_fdTemporary >= 0)
        ::close(std::exchange(m_fdTemporary, -1));
    if (!m_Temporary.empty())
        ::unlink(m_Temporary.c_str());
    m_Temporary.clear();
}

int CFileReplacement::Write(std::string_view bytes)
{
    if (m_nError != 0)
        return m_nError;
    if (m_bInPlace && m_fdTarget >= 0)
    {
        m_strCollected.append(bytes);
        return 0;
    }
    if (m_fdTemporary < 0)
        return GiveUp(EBADF);
    const int error = WriteAll(m_fdTemporary, bytes);
    return error == 0 ? 0 : GiveUp(error);
}

int CFileReplacement::Commit()
{
    if (m_nError != 0)
        return m_nError;
    if (m_fdTarget < 0 && m_fdTemporary < 0)
        return GiveUp(EBADF);
    const int error = Act([&] { return m_bInPlace ? CommitInPlace() : CommitBeside(); });
    if (error != 0)
        return GiveUp(error);
    Abandon();
    return 0;
}

int CFileReplacement::CommitBeside()
{
    if (::fsync(m_fdTemporary) != 0)
        return errno;
    if (const int error = CloseChecked(m_fdTemporary); error != 0)
        return error;
    if (::rename(m_Temporary.c_str(), m_Target.c_str()) != 0)
        return errno;
    m_Temporary.clear();
    SyncFolder(m_Target);
    return 0;
}

int CFileReplacement::CommitInPlace()
{
    const auto length = static_cast<off_t>(m_strCollected.size());
    // Reserved first, so that a full disk refuses before the file changed.
    if (length > 0 && ::fallocate(m_fdTarget, FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    if (const int error = WriteAll(m_fdTarget, m_strCollected); error != 0)
        return error;
    if (::ftruncate(m_fdTarget, length) != 0 || ::fsync(m_fdTarget) != 0)
        return errno;
    return CloseChecked(m_fdTarget);
}

int CFileReplacement::GiveUp(int error)
{
    Abandon();
    m_nError = error;
    errno = error;
    return error;
}

void CFileReplacement::Abandon()
{
    if (m_fdTarget >= 0)
        ::close(std::exchange(m_fdTarget, -1));
    if (m_fdTemporary >= 0 || !m_Temporary.empty())
        Act(
            [this]
            {
                DropTemporary();
                return 0;
            });
    std::string().swap(m_strCollected);
}

int ReplaceFile(const fs::path& path, std::string_view bytes, mode_t mode)
{
    CFileReplacement file;
    int error = file.Begin(path, mode);
    if (error == 0)
        error = file.Write(bytes);
    if (error == 0)
        error = file.Commit();
    errno = error;
    return error;
}
} // namespace platform
