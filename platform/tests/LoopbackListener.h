#pragma once
// Test support: a listening TCP socket on a loopback address.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::test
{
// A socket listening on the address and an ephemeral port, which uPort
// receives; -1 when it cannot be made.
inline int ListenOnLoopback(const char* szAddress, std::uint16_t& uPort, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, szAddress, &address.sin_addr);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t nLength = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
    {
        ::close(fd);
        return -1;
    }
    uPort = ntohs(address.sin_port);
    return fd;
}
} // namespace platform::test
