#include "platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
namespace fs = std::filesystem;

// The file that a write of the path replaces: a link is followed to its file.
fs::path WriteTarget(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec)))
    {
        const fs::path target = fs::canonical(path, ec);
        if (!ec)
            return target;
    }
    return path;
}

// A name beside the target that no other save, of this process or another, uses.
fs::path TemporaryBeside(const fs::path& target)
{
    static std::atomic<unsigned> s_nNext{0};
    return target.parent_path() / ("." + target.filename().string() + ".new-" +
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

int Fail(int error)
{
    errno = error;
    return error;
}
} // namespace

int ReplaceFile(const fs::path& path, std::string_view bytes, mode_t mode)
{
    const fs::path target = WriteTarget(path);
    struct stat old
    {
    };
    const bool bExists = ::stat(target.c_str(), &old) == 0;
    if (bExists && !S_ISREG(old.st_mode))
        return Fail(EINVAL);
    const fs::path temp = TemporaryBeside(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return Fail(errno);
    int error = WriteAll(fd, bytes);
    if (error == 0 && bExists && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(temp.c_str());
        return Fail(error);
    }
    // The rename itself lasts once the folder is on disk; a folder that
    // cannot be synced leaves the file written all the same.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}
} // namespace platform
