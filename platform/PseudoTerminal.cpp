/*
 * Creates a pseudo-terminal pair, sets the terminal side raw and keeps both sides open. Data moves
 * through the controlling side, by poll and read or by WriteAll. Any failure during Open closes
 * whatever it had opened, so the pair is either complete or absent.
 */
#include "platform/PseudoTerminal.h"

#include "platform/SerialPort.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform
{
namespace
{
int MakeRaw(int fd)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return errno;
    ::cfmakeraw(&settings);
    // With VMIN and VTIME at 0, a read returns at once with what is there.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0 ? 0 : errno;
}
} // namespace

CPseudoTerminal::~CPseudoTerminal()
{
    Close();
}

int CPseudoTerminal::Open()
{
    // A second Open releases the old pair first.
    Close();
    m_MasterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_MasterFd < 0)
        return errno;
    char name[128];
    int error = 0;
    // grantpt and unlockpt must come before the terminal side can be opened; ptsname_r gives its
    // path.
    if (::grantpt(m_MasterFd) != 0 || ::unlockpt(m_MasterFd) != 0 ||
        ::ptsname_r(m_MasterFd, name, sizeof name) != 0)
        error = errno;
    if (error == 0)
    {
        m_TerminalPath = name;
        // Raw before anybody writes: an echoing line discipline would send
        // every byte straight back.
        m_TerminalFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        error = m_TerminalFd < 0 ? errno : MakeRaw(m_TerminalFd);
    }
    if (error != 0)
        Close();
    return error;
}

void CPseudoTerminal::Close()
{
    if (m_TerminalFd >= 0)
        ::close(m_TerminalFd);
    if (m_MasterFd >= 0)
        ::close(m_MasterFd);
    m_TerminalFd = -1;
    m_MasterFd = -1;
    m_TerminalPath.clear();
}

int CPseudoTerminal::Write(const std::uint8_t* pData, std::size_t size)
{
    return WriteAll(m_MasterFd, pData, size, 1000);
}

int CPseudoTerminal::Read(std::uint8_t* pData, std::size_t size, int timeoutMs)
{
    pollfd p{m_MasterFd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    const ssize_t n = ::read(m_MasterFd, pData, size);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    return static_cast<int>(n);
}
} // namespace platform
