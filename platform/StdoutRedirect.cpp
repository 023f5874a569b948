/*
 * Moves standard output onto an appended file, keeping a duplicate of the old descriptor so
 * Restore can reinstate it.
 */
#include "platform/StdoutRedirect.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
bool CStdoutRedirect::Open(const std::filesystem::path& file)
{
    // Flushes first, so text buffered for the console does not land in the file.
    std::fflush(stdout);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    m_SavedFd = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return true;
}

void CStdoutRedirect::Restore()
{
    if (m_SavedFd < 0)
        return;
    std::fflush(stdout);
    ::dup2(m_SavedFd, STDOUT_FILENO);
    ::close(m_SavedFd);
    m_SavedFd = -1;
}
} // namespace platform
