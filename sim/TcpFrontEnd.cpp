/*
 * Accepts TCP connections on one IPv4 address and port on an acceptor thread and serves each on a
 * thread of its own, which feeds received bytes into a session from the factory and carries out
 * the send actions that session returns. One eventfd, written by Stop and never read, stays
 * readable from then on, so every poll on it (in the acceptor, in each Serve, in Pause and in
 * AwaitRelease) wakes and gives up. Entries in m_Connections sit under m_Lock; Serve only marks
 * its entry done, and Reap joins the thread and closes the socket.
 */
#include "sim/TcpFrontEnd.h"

#include "sim/SimFaults.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace sim
{
namespace
{
constexpr std::size_t kReceiveBlock = 4096;
constexpr std::uint32_t kChunkPauseMs = 2;
} // namespace

CTcpFrontEnd::CTcpFrontEnd(CSimStats& stats, STcpFrontEndSettings settings, SessionFactory factory)
    : m_Stats(stats), m_Settings(std::move(settings)), m_Factory(std::move(factory))
{
}

CTcpFrontEnd::~CTcpFrontEnd()
{
    Stop();
}

std::string CTcpFrontEnd::Endpoint() const
{
    return m_Settings.sAddress + ':' + std::to_string(m_uPort != 0 ? m_uPort : m_Settings.uPort);
}

int CTcpFrontEnd::Start()
{
    if (m_iListen >= 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A restart listens on the port it had, where the clients come back to.
    address.sin_port = htons(m_uPort != 0 ? m_uPort : m_Settings.uPort);
    if (inet_pton(AF_INET, m_Settings.sAddress.c_str(), &address.sin_addr) != 1)
        return EINVAL;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return errno;
    const int on = 1;
    // Lets a restart bind the same port again while connections of the last run still linger in
    // TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        const int error = errno;
        close(listener);
        return error;
    }
    // Each start makes a fresh eventfd with a zero counter, so a restarted front end does not see
    // the old stop.
    m_iWake = eventfd(0, EFD_CLOEXEC);
    if (m_iWake < 0)
    {
        const int error = errno;
        close(listener);
        return error;
    }
    m_iListen = listener;
    m_uPort = ntohs(address.sin_port);
    m_Acceptor = std::thread([this] { AcceptLoop(); });
    return 0;
}

void CTcpFrontEnd::Stop()
{
    if (m_iListen < 0)
        return;
    const std::uint64_t one = 1;
    (void)!write(m_iWake, &one, sizeof one);
    m_Acceptor.join();
    DropConnections();
    // Joins every Serve thread, done or not; each leaves its poll on the wake, or its recv on the
    // shutdown above.
    Reap(true);
    close(m_iListen);
    close(m_iWake);
    m_iListen = m_iWake = -1;
}

std::size_t CTcpFrontEnd::OpenConnections() const
{
    std::lock_guard lock(m_Lock);
    return static_cast<std::size_t>(std::count_if(m_Connections.begin(), m_Connections.end(),
                                                  [](const auto& c) { return !c->bDone; }));
}

void CTcpFrontEnd::DropConnections()
{
    std::lock_guard lock(m_Lock);
    for (const auto& connection : m_Connections)
        if (!connection->bDone)
            shutdown(connection->iSocket, SHUT_RDWR);
}

void CTcpFrontEnd::Reap(bool all)
{
    // Entries are moved out under the lock and joined outside it, so waiting for a thread never
    // holds m_Lock against OpenConnections or DropConnections.
    std::list<std::unique_ptr<SConnection>> finished;
    {
        std::lock_guard lock(m_Lock);
        for (auto it = m_Connections.begin(); it != m_Connections.end();)
        {
            if (all || (*it)->bDone)
            {
                finished.push_back(std::move(*it));
                it = m_Connections.erase(it);
            }
            else
                ++it;
        }
    }
    for (const auto& connection : finished)
    {
        connection->thread.join();
        close(connection->iSocket);
    }
}

void CTcpFrontEnd::AcceptLoop()
{
    pollfd fds[2] = {{m_iListen, POLLIN, 0}, {m_iWake, POLLIN, 0}};
    for (;;)
    {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int socket = accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        Reap(false);
        // With uMaxConnections 32 and 32 connections still served, a 33rd is counted as rejected
        // and closed without a byte.
        if (OpenConnections() >= m_Settings.uMaxConnections)
        {
            m_Stats.NoteRejected();
            close(socket);
            continue;
        }
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<SConnection>();
        connection->iSocket = socket;
        // The object stays where make_unique put it when the pointer moves into the list, so the
        // reference holds as long as the entry does.
        SConnection& ref = *connection;
        std::lock_guard lock(m_Lock);
        m_Connections.push_back(std::move(connection));
        // Counted once DropConnections reaches it, and before it answers anything:
        // a test that saw the count may drop it.
        m_Stats.NoteConnection();
        // Started while m_Lock is still held, so no other thread can take the lock and find this
        // entry's thread not yet stored.
        ref.thread = std::thread([this, &ref] { Serve(ref); });
    }
}

void CTcpFrontEnd::Serve(SConnection& connection)
{
    const std::unique_ptr<ISimSession> session = m_Factory();
    pollfd fds[2] = {{connection.iSocket, POLLIN, 0}, {m_iWake, POLLIN, 0}};
    std::uint8_t buffer[kReceiveBlock];
    bool open = true;
    while (open)
    {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (!fds[0].revents)
            continue;
        const ssize_t received = recv(connection.iSocket, buffer, sizeof buffer, 0);
        // 0 when the peer closed or DropConnections shut the socket down, negative on an error;
        // both end the connection.
        if (received <= 0)
            break;
        for (const SSendAction& action :
             session->Feed(ByteSpan(buffer, static_cast<std::size_t>(received))))
        {
            // Perform returns false once an action closes or a send or wait fails; the rest of
            // this batch is not carried out.
            open = Perform(connection.iSocket, action) && open;
            if (!open)
                break;
        }
    }
    shutdown(connection.iSocket, SHUT_RDWR);
    connection.bDone = true;
}

bool CTcpFrontEnd::Perform(int socket, const SSendAction& action)
{
    if (action.latch && !AwaitRelease(*action.latch))
        return false;
    if (action.uDelayMs && !Pause(action.uDelayMs))
        return false;
    // Example: 10 bytes with uChunkSize 3 go as pieces of 3, 3, 3 and 1 with a 2 ms pause between
    // them; uChunkSize 0 sends all 10 as one piece.
    const std::size_t chunk = action.uChunkSize ? action.uChunkSize : action.bytes.size();
    for (std::size_t offset = 0; offset < action.bytes.size();)
    {
        const std::size_t length = std::min(chunk, action.bytes.size() - offset);
        for (std::size_t sent = 0; sent < length;)
        {
            const ssize_t n =
                send(socket, action.bytes.data() + offset + sent, length - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        offset += length;
        if (action.uChunkSize && offset < action.bytes.size() && !Pause(kChunkPauseMs))
            return false;
    }
    // An action with bClose still sends its bytes first; then false ends the connection.
    return !action.bClose;
}

bool CTcpFrontEnd::Pause(std::uint32_t ms) const
{
    // Waits on the stop event, so that a stopping server never waits out a delay.
    pollfd wake = {m_iWake, POLLIN, 0};
    // poll gives 0 on timeout, meaning the full delay was waited; 1 means stopping, and a failure
    // also gives false.
    return poll(&wake, 1, static_cast<int>(ms)) == 0;
}

bool CTcpFrontEnd::AwaitRelease(const CSimLatch& latch) const
{
    pollfd fds[2] = {{latch.Descriptor(), POLLIN, 0}, {m_iWake, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0)
        if (errno != EINTR)
            return false;
    return fds[1].revents == 0;
}
} // namespace sim
