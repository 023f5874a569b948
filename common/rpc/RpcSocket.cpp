#include "common/rpc/RpcSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tov::rpc
{
std::string SocketPath()
{
    const char* value = std::getenv(kSocketPathVariable);
    if (value != nullptr && value[0] != '\0')
        return value;
    return kDefaultSocketPath;
}

int ConnectUnix(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc = 0;
    do
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReadFrame(int fd, CFrameDecoder& decoder)
{
    while (decoder.State() == CFrameDecoder::EState::Incomplete)
    {
        const auto want = decoder.Want();
        const ssize_t got = recv(fd, want.data(), want.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        decoder.Commit(static_cast<std::size_t>(got));
    }
    return decoder.State() == CFrameDecoder::EState::Frame;
}
} // namespace tov::rpc
