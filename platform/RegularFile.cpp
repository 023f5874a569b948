#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform
{
namespace
{
EFileRead ErrorOf(int nErrno)
{
    if (nErrno == ENOENT || nErrno == ENOTDIR)
        return EFileRead::Missing;
    return nErrno == EINVAL ? EFileRead::NotRegular : EFileRead::Failed;
}

// Configuration files are the programs' own; a data file that a user names
// for a transfer must also hold stored bytes.
enum class EUse
{
    Config,
    Data,
};

// File systems whose "regular" files are the kernel's interfaces: a write
// acts on the system (renames the process, sets a knob, registers a binary
// format, aborts a FUSE connection, sends to a message queue) and a read
// answers what the kernel says at that moment, never a stored file; a name
// made there makes a message queue. 0 for a file or folder of any other
// file system, else EINVAL (or the errno value of fstatfs).
int RefuseKernelInterface(int fd)
{
    // Not in every linux/magic.h.
    constexpr unsigned long kConfigFsMagic = 0x62656570;
    constexpr unsigned long kMqueueMagic = 0x19800202;
    constexpr unsigned long kFuseCtlMagic = 0x65735543;
    constexpr unsigned long kMagics[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,      CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC,
        TRACEFS_MAGIC,    SECURITYFS_MAGIC, kConfigFsMagic,     EFIVARFS_MAGIC,      BPF_FS_MAGIC,
        kMqueueMagic,     kFuseCtlMagic,    BINFMTFS_MAGIC,
    };
    struct statfs fs
    {
    };
    if (::fstatfs(fd, &fs) != 0)
        return errno;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return std::find(std::begin(kMagics), std::end(kMagics), type) != std::end(kMagics) ? EINVAL
                                                                                        : 0;
}

// The open file when it is a regular one, blocking again: 0, else the errno value.
int Accept(int fd, struct stat& info, EUse eUse)
{
    if (::fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    // Asked of the open file: the path may lead there through any link.
    if (const int error = eUse == EUse::Data ? RefuseKernelInterface(fd) : 0; error != 0)
        return error;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    return 0;
}

// Opens the path when it is (or, created, becomes) a regular file; -1 with
// errno otherwise.
int OpenRegularFd(const std::filesystem::path& path, int flags, struct stat& info, EUse eUse)
{
    // Looked at before the open too: opening a device may already act on it.
    if (::stat(path.c_str(), &info) == 0)
    {
        if (!S_ISREG(info.st_mode))
        {
            errno = EINVAL;
            return -1;
        }
    }
    else if (errno != ENOENT || (flags & O_CREAT) == 0)
        return -1;
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // The name may have been given another file between the two looks.
    if (const int error = Accept(fd, info, eUse); error != 0)
    {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Opens the file when it is a regular file of at most nMaxBytes; -1 otherwise.
int OpenRegular(const std::filesystem::path& path, std::size_t nMaxBytes, EFileRead& eResult,
                std::size_t& nSize)
{
    struct stat info
    {
    };
    const int fd = OpenRegularFd(path, O_RDONLY, info, EUse::Config);
    if (fd < 0)
    {
        eResult = ErrorOf(errno);
        return -1;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > nMaxBytes)
    {
        ::close(fd);
        eResult = EFileRead::TooLarge;
        return -1;
    }
    eResult = EFileRead::Ok;
    nSize = static_cast<std::size_t>(info.st_size);
    return fd;
}
} // namespace

EFileRead ReadRegularFile(const std::filesystem::path& path, std::size_t nMaxBytes,
                          std::string& text)
{
    text.clear();
    EFileRead eResult = EFileRead::Ok;
    std::size_t nSize = 0;
    const int fd = OpenRegular(path, nMaxBytes, eResult, nSize);
    if (fd < 0)
        return eResult;
    // One byte more than the bound tells a file that grew while it was read.
    text.resize(std::min(nSize, nMaxBytes) + 1);
    std::size_t nHave = 0;
    for (;;)
    {
        if (nHave == text.size())
        {
            if (nHave > nMaxBytes)
            {
                eResult = EFileRead::TooLarge;
                break;
            }
            text.resize(std::min(2 * nHave, nMaxBytes + 1));
        }
        const ssize_t nRead = ::read(fd, text.data() + nHave, text.size() - nHave);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
        {
            eResult = EFileRead::Failed;
            break;
        }
        if (nRead == 0)
            break;
        nHave += static_cast<std::size_t>(nRead);
    }
    ::close(fd);
    if (eResult != EFileRead::Ok)
    {
        text.clear();
        return eResult;
    }
    text.resize(nHave);
    return EFileRead::Ok;
}

EFileRead CheckRegularFile(const std::filesystem::path& path, std::size_t nMaxBytes)
{
    EFileRead eResult = EFileRead::Ok;
    std::size_t nSize = 0;
    const int fd = OpenRegular(path, nMaxBytes, eResult, nSize);
    if (fd >= 0)
        ::close(fd);
    return eResult;
}

const char* FileReadText(EFileRead eResult)
{
    switch (eResult)
    {
    case EFileRead::Ok:
        return "read";
    case EFileRead::Missing:
        return "not found";
    case EFileRead::NotRegular:
        return "not a regular file";
    case EFileRead::TooLarge:
        return "larger than the limit";
    case EFileRead::Failed:
        break;
    }
    return "cannot be read";
}

FilePtr OpenRegularFile(const std::filesystem::path& path, EFileOpen eMode)
{
    int flags = O_RDONLY;
    const char* szMode = "rb";
    if (eMode == EFileOpen::ReadWrite)
    {
        flags = O_RDWR;
        szMode = "r+b";
    }
    struct stat info
    {
    };
    const int fd = OpenRegularFd(path, flags, info, EUse::Data);
    if (fd < 0)
        return nullptr;
    FilePtr file(::fdopen(fd, szMode));
    if (!file)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

int AcceptRegularFile(int fd)
{
    struct stat info
    {
    };
    return Accept(fd, info, EUse::Data);
}

int AcceptNewFileFolder(int fdFolder)
{
    return RefuseKernelInterface(fdFolder);
}

int WriteAllAt(int fd, std::string_view bytes, off_t offset)
{
    for (std::size_t done = 0; done < bytes.size();)
    {
        const char* pFrom = bytes.data() + done;
        const std::size_t count = bytes.size() - done;
        const ssize_t n = offset == kWriteHere
                              ? ::write(fd, pFrom, count)
                              : ::pwrite(fd, pFrom, count, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}
} // namespace platform
