#include "platform/FileReplace.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform
{
namespace
{
namespace fs = std::filesystem;

// Names tried for a new file before the replacement gives up: a name is
// taken only by chance, or by another user who guessed it.
constexpr int kNameTries = 16;

const SReplacementFeatures kAllFeatures;
const SReplacementFeatures* g_pFeatures = &kAllFeatures;

std::uint64_t RandomPart()
{
    if (const auto& randomPart = ReplacementFeatures().randomPart)
        return randomPart();
    std::uint64_t value = 0;
    while (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    {
    }
    return value;
}

// A name beside the target that nobody can foresee; cut so that it stays a
// valid name however long the target's is.
std::string TemporaryName(const std::string& name)
{
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(RandomPart()));
    return "." + name.substr(0, 200) + ".new-" + random;
}

// The path under which /proc shows the open file fd.
std::string ProcPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes zeros into the holes of the file's first end bytes, so that writing
// there later needs no space: reading a hole gives zeros, so no byte changes.
// wrote tells whether there was any.
int FillHoles(int fd, off_t end, bool& wrote)
{
    static const std::string zeros(64 * 1024, '\0');
    for (off_t position = 0; position < end;)
    {
        const off_t hole = ::lseek(fd, position, SEEK_HOLE);
        if (hole < 0)
            return errno;
        if (hole >= end)
            break;
        off_t data = ::lseek(fd, hole, SEEK_DATA);
        if (data < 0 && errno != ENXIO)
            return errno;
        data = data < 0 ? end : std::min(data, end);
        for (off_t at = hole; at < data;)
        {
            const auto chunk = std::min<off_t>(data - at, static_cast<off_t>(zeros.size()));
            if (const int error = WriteAllAt(
                    fd, std::string_view(zeros).substr(0, static_cast<std::size_t>(chunk)), at);
                error != 0)
                return error;
            at += chunk;
        }
        wrote = true;
        position = data;
    }
    return 0;
}

// Space for the file's first length bytes: 0, EOPNOTSUPP where the file
// system reserves none, or the errno value (ENOSPC on a full disk).
int Reserve(int fd, off_t length)
{
    if (!ReplacementFeatures().bReserve)
        return EOPNOTSUPP;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    return errno == ENOSYS ? EOPNOTSUPP : errno;
}

// Writes and syncs (fdatasync: a network file system may tell of a full
// disk only there) whatever the content written into the file may still need
// space for, while every old byte is still there: the part beyond the old
// length and, without a reservation, the holes the content will cover.
int PrepareInPlace(int fd, std::string_view content, off_t oldLength, bool bReserved)
{
    const auto length = static_cast<off_t>(content.size());
    bool bWrote = length > oldLength;
    if (bWrote)
    {
        if (const int error =
                WriteAllAt(fd, content.substr(static_cast<std::size_t>(oldLength)), oldLength);
            error != 0)
            return error;
    }
    if (!bReserved)
    {
        if (const int error = FillHoles(fd, std::min(oldLength, length), bWrote); error != 0)
            return error;
    }
    return bWrote && ::fdatasync(fd) != 0 ? errno : 0;
}

// The names of the file's extended attributes: none where the file system
// keeps none.
int AttributeNames(int fd, std::vector<std::string>& names)
{
    names.clear();
    std::string list;
    for (;;)
    {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0)
        {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) // grew meanwhile: asked again
            return errno;
    }
    for (std::size_t start = 0; start < list.size();)
    {
        const std::size_t end = list.find('\0', start);
        names.push_back(list.substr(start, end - start));
        start = end == std::string::npos ? list.size() : end + 1;
    }
    return 0;
}

// The value of the attribute, or ENODATA where the file has none.
int AttributeValue(int fd, const std::string& name, std::string& value)
{
    for (;;)
    {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0)
        {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
}

// Gives the new file exactly the old one's extended attributes (POSIX ACLs
// among them): each one set that differs, each one that the old file lacks
// (an access ACL inherited from the folder's default ACL) removed.
int CopyAttributes(int fdOld, int fdNew)
{
    std::vector<std::string> oldNames, newNames;
    if (const int error = AttributeNames(fdOld, oldNames); error != 0)
        return error;
    if (const int error = AttributeNames(fdNew, newNames); error != 0)
        return error;
    for (const std::string& name : newNames)
        if (std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end() &&
            ::fremovexattr(fdNew, name.c_str()) != 0 && errno != ENODATA)
            return errno;
    std::string value, current;
    for (const std::string& name : oldNames)
    {
        if (const int error = AttributeValue(fdOld, name, value); error != 0)
            return error;
        if (AttributeValue(fdNew, name, current) == 0 && current == value)
            continue;
        if (::fsetxattr(fdNew, name.c_str(), value.data(), value.size(), 0) != 0)
            return errno;
    }
    return 0;
}

int CloseChecked(int& fd)
{
    return ::close(std::exchange(fd, -1)) == 0 ? 0 : errno;
}

void CloseQuietly(int& fd)
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

// The rename itself lasts once the folder is on disk; a folder that cannot
// be synced (or read) leaves the file written all the same.
void SyncFolder(int fdFolder)
{
    if (const int dir = ::openat(fdFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
}
} // namespace

const SReplacementFeatures& ReplacementFeatures()
{
    return *g_pFeatures;
}

void SetReplacementFeatures(const SReplacementFeatures* pFeatures)
{
    g_pFeatures = pFeatures != nullptr ? pFeatures : &kAllFeatures;
}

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
    if (!path.has_filename())
        return EINVAL;
    const int access = eRight == ERight::ReadWrite ? O_RDWR : O_WRONLY;
    struct stat old
    {
    };
    if (::stat(path.c_str(), &old) != 0)
    {
        if (errno != ENOENT)
            return errno;
        if (const int error = OpenMissing(path, mode, access); error != 0 || m_fdTarget < 0)
            return error;
    }
    // Looked at before the open: opening a device may already act on it.
    else if (!S_ISREG(old.st_mode))
        return EINVAL;
    // The right to write, asked of the file itself by an open that changes
    // nothing; the kernel follows the links.
    else if (m_fdTarget = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
             m_fdTarget < 0)
        return errno;
    if (const int error = FindFolder(old); error != 0)
        return error;
    if (const int error = AcceptRegularFile(m_fdTarget); error != 0)
        return error;
    if (old.st_nlink == 1 && CreateTemporary(0600) == 0 && TakeOver(old) == 0)
        return CloseChecked(m_fdTarget);
    DropTemporary();
    m_bInPlace = true;
    return 0;
}

// A path that names no file: a new file in the folder the kernel finds for
// it, or the target of a dangling link, made by the kernel's creating open
// (m_fdTarget then). 0 or the errno value.
int CFileReplacement::OpenMissing(const fs::path& path, mode_t mode, int access)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    m_fdFolder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fdFolder < 0)
        return errno;
    m_strName = path.filename().string();
    struct stat named
    {
    };
    if (::fstatat(m_fdFolder, m_strName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0)
    {
        // A dangling link (or a name made meanwhile): its folder is found from the open file.
        CloseQuietly(m_fdFolder);
        const int flags = S_ISLNK(named.st_mode) ? O_CREAT : 0;
        if (!S_ISLNK(named.st_mode) && !S_ISREG(named.st_mode))
            return EINVAL;
        m_fdTarget = ::open(path.c_str(), flags | access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
        if (m_fdTarget < 0)
            return errno;
        if (flags != 0 && ::fstat(m_fdTarget, &named) == 0 && named.st_size == 0)
            m_Created = named;
        return 0;
    }
    if (errno != ENOENT)
        return errno;
    // No name made in a folder of the kernel's interfaces: there it would act.
    if (const int error = AcceptNewFileFolder(m_fdFolder); error != 0)
        return error;
    return CreateTemporary(mode);
}

// The folder and name of the open file as the kernel found it, and the
// folder opened; the name must still be the file opened (opened: its status).
int CFileReplacement::FindFolder(struct stat& opened)
{
    std::error_code ec;
    const fs::path where = fs::read_symlink(ProcPath(m_fdTarget), ec);
    if (ec)
        return ec.value();
    if (!where.is_absolute() || !where.has_filename())
        return ESTALE;
    CloseQuietly(m_fdFolder);
    m_fdFolder = ::open(where.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fdFolder < 0)
        return errno;
    m_strName = where.filename().string();
    struct stat named
    {
    };
    if (::fstat(m_fdTarget, &opened) != 0)
        return errno;
    if (::fstatat(m_fdFolder, m_strName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(opened, named))
        return ESTALE;
    return 0;
}

int CFileReplacement::CreateTemporary(mode_t mode)
{
    // Unnamed while it is written: a kill leaves nothing. The name it gets
    // at the end is made through /proc.
    if (ReplacementFeatures().bUnnamedFile)
    {
        m_fdTemporary = ::openat(m_fdFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_fdTemporary >= 0 && ::access(ProcPath(m_fdTemporary).c_str(), F_OK) == 0)
            return 0;
        CloseQuietly(m_fdTemporary);
    }
    for (int nTry = 0; nTry < kNameTries; ++nTry)
    {
        const std::string name = TemporaryName(m_strName);
        m_fdTemporary = ::openat(m_fdFolder, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (m_fdTemporary >= 0)
        {
            m_strTemporary = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// The new file as the old one: its owner, group, extended attributes and
// mode, or an error where the caller may not give them.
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
    // After the owner, whose change clears some of them.
    if (const int error = CopyAttributes(m_fdTarget, m_fdTemporary); error != 0)
        return error;
    // Last: a change of owner clears the set-id bits, and so may an ACL. The
    // system drops a set-group-id bit silently where the group is not the
    // caller's. With an ACL, the group bits are its mask, already the old one's.
    if (::fchmod(m_fdTemporary, old.st_mode & 07777) != 0 || ::fstat(m_fdTemporary, &mine) != 0)
        return errno;
    return (mine.st_mode & 07777) == (old.st_mode & 07777) ? 0 : EPERM;
}

void CFileReplacement::DropTemporary()
{
    CloseQuietly(m_fdTemporary);
    if (!m_strTemporary.empty())
        ::unlinkat(m_fdFolder, m_strTemporary.c_str(), 0);
    m_strTemporary.clear();
}

// The file that a dangling link's open made, while it is still that empty file.
void CFileReplacement::DropCreated()
{
    struct stat named
    {
    };
    if (m_Created && m_fdFolder >= 0 &&
        ::fstatat(m_fdFolder, m_strName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, *m_Created) && named.st_size == 0)
        ::unlinkat(m_fdFolder, m_strName.c_str(), 0);
    m_Created.reset();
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
    const int error = WriteAllAt(m_fdTemporary, bytes, kWriteHere);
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
    m_Created.reset();
    Abandon();
    return 0;
}

int CFileReplacement::CommitBeside()
{
    if (::fsync(m_fdTemporary) != 0)
        return errno;
    if (m_strTemporary.empty())
    {
        if (const int error = NameTemporary(); error != 0)
            return error;
    }
    if (const int error = CloseChecked(m_fdTemporary); error != 0)
        return error;
    if (::renameat(m_fdFolder, m_strTemporary.c_str(), m_fdFolder, m_strName.c_str()) != 0)
        return errno;
    m_strTemporary.clear();
    SyncFolder(m_fdFolder);
    return 0;
}

// The complete unnamed file gets a random name of its own, since a link
// cannot be made over the target's name.
int CFileReplacement::NameTemporary()
{
    for (int nTry = 0; nTry < kNameTries; ++nTry)
    {
        const std::string name = TemporaryName(m_strName);
        if (::linkat(AT_FDCWD, ProcPath(m_fdTemporary).c_str(), m_fdFolder, name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
        {
            m_strTemporary = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int CFileReplacement::CommitInPlace()
{
    struct stat old
    {
    };
    if (::fstat(m_fdTarget, &old) != 0)
        return errno;
    const std::string_view content(m_strCollected);
    const auto length = static_cast<off_t>(content.size());
    // Reserved first, so that a full disk refuses before the file changed.
    bool bReserved = false;
    if (length > 0)
    {
        const int error = Reserve(m_fdTarget, length);
        if (error != 0 && error != EOPNOTSUPP)
            return error;
        bReserved = error == 0;
    }
    if (const int error = PrepareInPlace(m_fdTarget, content, old.st_size, bReserved); error != 0)
    {
        ::ftruncate(m_fdTarget, old.st_size);
        return error;
    }
    const auto overlap = static_cast<std::size_t>(std::min(old.st_size, length));
    if (const int error = WriteAllAt(m_fdTarget, content.substr(0, overlap), 0); error != 0)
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
    CloseQuietly(m_fdTarget);
    if (m_fdTemporary >= 0 || !m_strTemporary.empty() || m_Created)
        Act(
            [this]
            {
                DropTemporary();
                DropCreated();
                return 0;
            });
    CloseQuietly(m_fdFolder);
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
