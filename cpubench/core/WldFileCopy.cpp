#include "cpubench/core/WldFileCopy.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace cpubench
{
namespace
{
bool WriteAll(int fd, const char* pBytes, std::size_t nCount)
{
    while (nCount != 0)
    {
        const ssize_t nWritten = ::write(fd, pBytes, nCount);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return false;
        pBytes += nWritten;
        nCount -= static_cast<std::size_t>(nWritten);
    }
    return true;
}
} // namespace

CWldFileCopy::~CWldFileCopy()
{
    Close();
}

bool CWldFileCopy::Take(std::FILE* pSource)
{
    Close();
    // In memory, without a name in any folder: nothing is left behind.
    m_fd = ::memfd_create("wld-copy", MFD_CLOEXEC);
    if (m_fd < 0)
        return false;
    char buffer[65536];
    for (;;)
    {
        const std::size_t nRead = std::fread(buffer, 1, sizeof buffer, pSource);
        if (nRead != 0 && !WriteAll(m_fd, buffer, nRead))
            break;
        if (nRead < sizeof buffer)
        {
            if (std::ferror(pSource) == 0)
                return true;
            break;
        }
    }
    Close();
    return false;
}

std::string CWldFileCopy::Path() const
{
    return m_fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_fd);
}

void CWldFileCopy::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
} // namespace cpubench
