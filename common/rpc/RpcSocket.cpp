#include "common/rpc/RpcSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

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

namespace
{
bool IsLiveSocket(const std::string& path)
{
    const int fd = ConnectUnix(path);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
} // namespace

int ListenUnix(const std::string& path, gid_t group, int& listenFd)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) == 0)
    {
        if (!S_ISSOCK(info.st_mode))
            return EEXIST;
        if (IsLiveSocket(path))
            return EADDRINUSE;
        unlink(path.c_str()); // left behind by a server that ended
    }
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    // Nobody can connect before listen(), so the mode and group are set in between.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0660) != 0 ||
        (group != static_cast<gid_t>(-1) &&
         chown(path.c_str(), static_cast<uid_t>(-1), group) != 0) ||
        listen(fd, SOMAXCONN) != 0)
    {
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        return error;
    }
    listenFd = fd;
    return 0;
}

bool LookupGroup(const std::string& name, gid_t& gid)
{
    struct group entry
    {
    };
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return false;
    gid = found->gr_gid;
    return true;
}

std::string PeerText(int fd)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return "unknown peer (errno " + std::to_string(errno) + ")";
    return "pid=" + std::to_string(peer.pid) + " uid=" + std::to_string(peer.uid) +
           " gid=" + std::to_string(peer.gid);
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
