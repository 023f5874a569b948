/*
 * Binds a Unix datagram socket at a given path and points NOTIFY_SOCKET at that path while the
 * object exists, so code that sends service-manager notifications sends them here. Receive waits
 * for one datagram with poll and returns its bytes.
 */
#pragma once
// Test support: a stand-in for the service manager's notification socket,
// named by NOTIFY_SOCKET while it exists.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::test
{
class CNotifySocket
{
public:
    explicit CNotifySocket(const std::filesystem::path& path)
    {
        m_Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts a path longer than sun_path.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // NOTIFY_SOCKET is set even when socket or bind fails; IsOpen tells a test whether
        // messages can arrive.
        if (m_Fd >= 0 &&
            ::bind(m_Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        {
            ::close(m_Fd);
            m_Fd = -1;
        }
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~CNotifySocket()
    {
        ::unsetenv("NOTIFY_SOCKET");
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    CNotifySocket(const CNotifySocket&) = delete;
    CNotifySocket& operator=(const CNotifySocket&) = delete;

    bool IsOpen() const { return m_Fd >= 0; }

    // The next message; empty when none came within timeoutMs.
    std::string Receive(int timeoutMs = 10'000)
    {
        pollfd ready{m_Fd, POLLIN, 0};
        // A timeout or a poll error gives an empty string, as does a failed or empty recv.
        if (::poll(&ready, 1, timeoutMs) != 1)
            return {};
        // A datagram longer than 256 bytes is cut, and recv discards the rest.
        char buffer[256];
        const ssize_t n = ::recv(m_Fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int m_Fd = -1;
};
} // namespace platform::test
