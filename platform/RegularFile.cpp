#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
EFileRead ErrorOf(int nErrno)
{
    return nErrno == ENOENT || nErrno == ENOTDIR ? EFileRead::Missing : EFileRead::Failed;
}

// Opens the file when it is a regular file of at most nMaxBytes; -1 otherwise.
int OpenRegular(const std::filesystem::path& path, std::size_t nMaxBytes, EFileRead& eResult,
                std::size_t& nSize)
{
    struct stat before
    {
    };
    // Checked before the open too: opening a device may already act on it.
    if (::stat(path.c_str(), &before) != 0)
    {
        eResult = ErrorOf(errno);
        return -1;
    }
    if (!S_ISREG(before.st_mode))
    {
        eResult = EFileRead::NotRegular;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        eResult = ErrorOf(errno);
        return -1;
    }
    // The name may have been given another file between the two looks.
    struct stat opened
    {
    };
    eResult = EFileRead::Ok;
    if (::fstat(fd, &opened) != 0)
        eResult = EFileRead::Failed;
    else if (!S_ISREG(opened.st_mode))
        eResult = EFileRead::NotRegular;
    else if (static_cast<std::uintmax_t>(opened.st_size) > nMaxBytes)
        eResult = EFileRead::TooLarge;
    if (eResult != EFileRead::Ok)
    {
        ::close(fd);
        return -1;
    }
    nSize = static_cast<std::size_t>(opened.st_size);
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
} // namespace platform
