/*
 * Wraps the Unix-domain socket calls used by both ends: resolving the path, connecting and
 * probing, creating the listening socket with its mode and group, reading peer credentials,
 * accepting at the descriptor limit, and sending. ReadFrame ties a connection's CReceiveBuffer to
 * a CFrameDecoder. Bytes are received into the inbox and fed to the decoder, except that the rest
 * of a frame larger than the inbox is received directly into the decoder. Timeouts run on the
 * steady clock: first an idle limit until a frame starts, then a limit for the frame as a whole.
 */
#include "common/rpc/RpcSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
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
    // sun_path needs room for the terminating zero, so a path exactly its size is refused too.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
    {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc = 0;
    // connect is retried when a signal interrupts it.
    do
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
    {
        // close may change errno, so the connect error is saved and restored for the caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int ProbeSocket(const std::string& path)
{
    const int fd = ConnectUnix(path);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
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
        // A socket that still answers belongs to a running server and is not taken over.
        if (IsLiveSocket(path))
            return EADDRINUSE;
        unlink(path.c_str()); // left behind by a server that ended
    }
    // A folder that cannot be made (/run/tovcom for a user) is the reason the bind would fail.
    std::error_code folderError;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), folderError);
    // EEXIST is let through, and any other error is returned as is.
    if (folderError && folderError.value() != EEXIST)
        return folderError.value();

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
        // Removes the file bind made, so a failed start leaves no socket file from this attempt.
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
    // A group entry too large for this fixed buffer makes getgrnam_r fail with ERANGE, and the
    // lookup then reports false.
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
    // SO_PEERCRED gives the peer's credentials as they were when it connected.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return "unknown peer (errno " + std::to_string(errno) + ")";
    return "pid=" + std::to_string(peer.pid) + " uid=" + std::to_string(peer.uid) +
           " gid=" + std::to_string(peer.gid);
}

uid_t PeerUid(int fd)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return static_cast<uid_t>(-1);
    return peer.uid;
}

namespace
{
int OpenSpare()
{
    // /dev/null is opened only to hold one descriptor in reserve.
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}
} // namespace

CAcceptor::CAcceptor() : m_Spare(OpenSpare()) {}

CAcceptor::~CAcceptor()
{
    if (m_Spare >= 0)
        close(m_Spare);
}

int CAcceptor::Accept(int listenFd, bool& atLimit)
{
    atLimit = false;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // Only running out of descriptors is handled here; any other failure returns -1 with errno
    // from accept4.
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
        return fd;
    atLimit = true;
    if (m_Spare >= 0)
    {
        // Freeing the spare gives accept4 one descriptor, so the waiting connection can be taken
        // off the backlog and closed.
        close(m_Spare);
        const int refused = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (refused >= 0)
            close(refused);
        // The spare is taken again; if this fails, HasSpare turns false and the caller has to
        // pause instead.
        m_Spare = OpenSpare();
    }
    return -1;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A send of zero bytes counts as failure so the loop cannot spin.
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

namespace
{
// Waits until fd is readable before deadline; false when it passed.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        // Rounding up keeps 0.4 ms left from becoming a zero-timeout poll that would return at
        // once and loop until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the read reports the failure
    }
}
} // namespace

bool ReadFrame(int fd, tov::CReceiveBuffer& inbox, CFrameDecoder& decoder, int idleMs, int frameMs)
{
    using std::chrono::steady_clock;
    // With idleMs -1 the deadline computed below is never consulted.
    bool timed = idleMs >= 0; // a deadline holds
    steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(idleMs);
    const auto begin = [&]
    {
        // The frame began: from now on it has frameMs to arrive.
        timed = frameMs >= 0;
        deadline = steady_clock::now() + std::chrono::milliseconds(frameMs);
    };
    while (decoder.State() == CFrameDecoder::EState::Incomplete)
    {
        // started is read before feeding, so begin runs only on the step that delivers the frame's
        // first bytes.
        const bool started = decoder.Started();
        if (inbox.Size() > 0)
        {
            // Bytes left in the inbox from an earlier receive are used before the socket is read,
            // so a frame that has already arrived costs no wait.
            inbox.Drop(decoder.Feed(inbox.Kept()));
            if (!started)
                begin();
            continue;
        }
        if (timed && !WaitReadable(fd, deadline))
        {
            errno = EAGAIN;
            return false;
        }
        // When more is missing than the inbox could hold, receiving straight into the decoder
        // avoids copying through the inbox.
        const bool direct = decoder.Missing() > tov::CReceiveBuffer::kCapacity;
        const std::span<std::uint8_t> room = direct ? decoder.Want() : inbox.Room();
        const ssize_t got = recv(fd, room.data(), room.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = 0; // the end of the stream
        if (got <= 0)
            return false;
        if (!direct)
        {
            inbox.Commit(static_cast<std::size_t>(got));
            continue;
        }
        decoder.Commit(static_cast<std::size_t>(got));
        if (!started)
            begin();
    }
    // The loop also ends on a broken length, which returns false here.
    return decoder.State() == CFrameDecoder::EState::Frame;
}
} // namespace tov::rpc
