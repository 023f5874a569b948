/*
 * Implements the non-blocking TCP steps that the drivers call again and again. iOpenSocket makes
 * and binds a socket, bClientConnect takes one connect step per call and replaces the socket on
 * time-out, and bSend pushes a whole message with a bounded wait; bSendBusy and iRecv only look at
 * what is there now. Each step turns errno into a Winsock-style number through SetErrnoError,
 * which keeps it as the last error and logs its text from GetWsaErrorText. The connect flags and
 * addresses live in the object, while the caller holds the socket number that it passes in.
 */
#include "opcserver/net/TcpSocket.h"

#include "opcserver/base/Log.h"
#include "platform/Clock.h"
#include "platform/WsaError.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tagserver
{
namespace
{
// A process-wide flag, so InitWSA logs its start-up line only on its first call.
std::atomic<bool> g_bWsaOk{false};

// The address arrives in network order and is stored as it is; only the port, given in host order,
// is converted.
sockaddr_in MakeAddress(std::uint32_t ulIp, std::uint16_t usPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ulIp;
    address.sin_port = htons(usPort);
    return address;
}

// Bytes of one send may wait this long for room in the socket's send buffer.
std::uint32_t SendTimeoutMs()
{
    return platform::Timeout("TcpSendTimeout", 5000);
}
} // namespace

bool InitWSA()
{
    // The line names no class, as the server's life cycle logged it.
    constexpr const char* kClass = "::";
    if (g_bWsaOk.load())
    {
        Log('T', kClass, "InitWSA", nullptr, "Exit, Init already ok");
        return true;
    }
    // POSIX sockets need no start-up; the line keeps the version the drivers expect.
    Log('X', kClass, "InitWSA", nullptr,
        "wVersion=0x%04x, wHighVersion=0x%04x, szDescription=%s, szSystemStatus=%s, "
        "iMaxSockets=%d, iMaxUdpDg=%d, lpVendorInfo=%s",
        0x0101, 0x0202, "POSIX sockets", "Running", 0, 0, "(null)");
    g_bWsaOk.store(true);
    Log('T', kClass, "InitWSA", nullptr, "Exit, Init ok");
    return true;
}

std::string IpText(std::uint32_t ulIpNetworkOrder)
{
    // The buffer starts zeroed, so a failed conversion returns an empty string.
    in_addr address{};
    address.s_addr = ulIpNetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

CTcpSocket::CTcpSocket(bool bNonBlocking, bool bReuseAddress, std::int32_t iConnectTimeoutSec,
                       bool bSetSendBuffer, bool bPingEnabled)
    : m_bNonBlocking(bNonBlocking), m_bReuseAddress(bReuseAddress),
      m_bSetSendBuffer(bSetSendBuffer), m_bPingEnabled(bPingEnabled),
      m_iConnectTimeoutSec(iConnectTimeoutSec)
{
}

int CTcpSocket::SetWsaError(int iError)
{
    // Zero and would-block are returned unchanged but are neither logged nor stored, so a pending
    // non-blocking operation does not overwrite the last real error.
    if (iError != 0 && iError != platform::WSAEWOULDBLOCK)
    {
        WriteFormatted("WINSOCK-Error: %s\n", GetWsaErrorText(iError));
        m_iLastError = iError;
    }
    return iError;
}

int CTcpSocket::SetErrnoError(int err)
{
    return SetWsaError(platform::WsaErrorFromErrno(err));
}

int CTcpSocket::iOpenSocket(std::uint32_t ulLocalIp, std::uint16_t usLocalPort, int& iSocket)
{
    static constexpr const char* kMethod = "CTcpSocket::iOpenSocket";
    // The last error is cleared first, and each later option step runs only while it is still 0,
    // so the first failure skips the rest. The descriptor stays open and is returned to the caller
    // anyway.
    m_iLastError = 0;
    const std::string ip = IpText(ulLocalIp);
    iSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
    {
        WriteFormatted("%s: Socket anlegen fehlgeschlagen fuer IP: %s, Port: %d\n", kMethod,
                       ip.c_str(), usLocalPort);
        SetErrnoError(errno);
        return m_iLastError;
    }
    WriteFormatted("%s: Socket ( %d ) angelegt fuer IP: %s, Port: %d\n", kMethod, iSocket,
                   ip.c_str(), usLocalPort);
    if (m_bNonBlocking)
    {
        // O_NONBLOCK is what makes connect return EINPROGRESS and send or recv return EAGAIN, and
        // the other methods rely on those results.
        const int flags = ::fcntl(iSocket, F_GETFL);
        if (flags < 0 || ::fcntl(iSocket, F_SETFL, flags | O_NONBLOCK) != 0)
            SetErrnoError(errno);
    }
    const int on = 1;
    if (m_iLastError == 0 && ::setsockopt(iSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        SetErrnoError(errno);
    // Address reuse is switched on whenever a fixed local port is given, even when the constructor
    // did not ask for it.
    if (m_iLastError == 0 && (m_bReuseAddress || usLocalPort != 0) &&
        ::setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        SetErrnoError(errno);
    // A fixed local port must be free again at once for the reconnect to the
    // same peer: closing resets the connection instead of leaving it in
    // TIME_WAIT for a minute (address reuse alone lets the bind pass, not
    // the connect).
    const linger reset{1, 0};
    if (m_iLastError == 0 && usLocalPort != 0 &&
        ::setsockopt(iSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0)
        SetErrnoError(errno);
    if (m_iLastError == 0)
    {
        // Port 0 leaves the choice of local port to the system. The bound address is kept for the
        // connected log line.
        m_LocalAddress = MakeAddress(ulLocalIp, usLocalPort);
        if (::bind(iSocket, reinterpret_cast<const sockaddr*>(&m_LocalAddress),
                   sizeof m_LocalAddress) != 0)
        {
            const int err = errno;
            WriteFormatted("%s: Socket an locale IP-Adresse binden fehlgeschlagen fuer IP: %s, "
                           "Port: %d\n",
                           kMethod, ip.c_str(), usLocalPort);
            SetErrnoError(err);
        }
        else
        {
            WriteFormatted("%s: Socket ( %d ) an locale IP-Adresse gebunden fuer IP: %s, Port: "
                           "%d\n",
                           kMethod, iSocket, ip.c_str(), usLocalPort);
        }
    }
    return m_iLastError;
}

void CTcpSocket::vCloseSocket(int iSocket)
{
    WriteFormatted("%s: Socket %d closed\n", "CTcpSocket::vCloseSocket", iSocket);
    // The flags are reset only when close succeeds. Marking the descriptor number as gone is left
    // to the caller.
    if (::close(iSocket) == 0)
    {
        m_bConnected = false;
        m_bConnectInProgress = false;
        m_bClosedByPeer = false;
    }
}

void CTcpSocket::LogConnected(int iSocket)
{
    WriteFormatted("%s: IP: %s, Port: %d Connection to IP: %s, Port: %d Socket: %d\n",
                   "CTcpSocket::bClientConnect", IpText(m_LocalAddress.sin_addr.s_addr).c_str(),
                   ntohs(m_LocalAddress.sin_port), IpText(m_RemoteAddress.sin_addr.s_addr).c_str(),
                   ntohs(m_RemoteAddress.sin_port), iSocket);
}

bool CTcpSocket::bClientConnect(int& iSocket, std::uint32_t ulLocalIp, std::uint16_t usLocalPort,
                                std::uint32_t ulRemoteIp, std::uint16_t usRemotePort)
{
    // Each call clears the last error, so an error from an earlier step does not end this one.
    // connect is issued only when no connect is running; later calls only check the time-out and
    // poll.
    m_iLastError = 0;
    m_LocalAddress = MakeAddress(ulLocalIp, usLocalPort);
    if (!m_bConnected && !m_bConnectInProgress)
    {
        m_RemoteAddress = MakeAddress(ulRemoteIp, usRemotePort);
        if (::connect(iSocket, reinterpret_cast<const sockaddr*>(&m_RemoteAddress),
                      sizeof m_RemoteAddress) == 0)
        {
            m_bConnected = true;
            LogConnected(iSocket);
        }
        else if (errno == EINPROGRESS || errno == EAGAIN)
        {
            m_bConnectInProgress = true;
            m_iConnectError = 0;
            m_ulConnectStartMs = platform::Clock().TickMs();
        }
        else
        {
            SetErrnoError(errno);
        }
    }
    // A connect that failed at once returns false without polling. Both flags stay clear, so the
    // next call issues connect again.
    if (m_iLastError != 0)
        return m_bConnected;
    if (m_bConnected)
        return true;
    // The comparison is strict. With a 5-second time-out the limit is 5000 ms: at 5000 ms after
    // the start the connect still runs, and at 5001 ms the socket is closed and a new one is
    // opened into iSocket, which the caller sees through the reference. The next call then issues
    // a fresh connect.
    if (m_bConnectInProgress && platform::Clock().TickMs() - m_ulConnectStartMs >
                                    static_cast<std::uint64_t>(m_iConnectTimeoutSec) * 1000)
    {
        WriteFormatted("%s: IP: %s, Port: %d Connection timeout to IP: %s, Port: %d Socket: %d\n",
                       "CTcpSocket::bClientConnect", IpText(ulLocalIp).c_str(), usLocalPort,
                       IpText(ulRemoteIp).c_str(), usRemotePort, iSocket);
        vCloseSocket(iSocket);
        iOpenSocket(ulLocalIp, usLocalPort, iSocket);
        m_bConnectInProgress = false;
    }
    if (!m_bConnected && m_bConnectInProgress)
    {
        // A zero time-out makes this poll only look at the socket, never wait.
        pollfd poll{iSocket, POLLOUT, 0};
        const int n = ::poll(&poll, 1, 0);
        if (n < 0)
        {
            SetErrnoError(errno);
        }
        else if (n > 0)
        {
            // A refused or failed connect is also "writable" here: its own
            // error tells the two apart. That error is read only once, so it
            // is kept for the calls until the connect starts over.
            int err = 0;
            socklen_t length = sizeof err;
            if (::getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
                err = errno;
            if (err != 0)
                m_iConnectError = platform::WsaErrorFromErrno(err);
            if (err != 0 || (poll.revents & (POLLERR | POLLHUP)) != 0)
            {
                // When no error is stored, a hang-up or error event is reported as a refused
                // connection.
                SetWsaError(m_iConnectError != 0 ? m_iConnectError : platform::WSAECONNREFUSED);
            }
            else if ((poll.revents & POLLOUT) != 0)
            {
                m_bConnected = true;
                LogConnected(iSocket);
            }
        }
    }
    return m_bConnected;
}

bool CTcpSocket::bSend(int iSocket, const std::uint8_t* pData, std::uint32_t nCount)
{
    static constexpr const char* kMethod = "CTcpSocket::bSend";
    if (m_iByteTrace == 1)
    {
        WriteFormatted("%s: Socket: %d, %u Bytes\n", kMethod, iSocket, nCount);
        Dump(pData, nCount);
    }
    // With this option on, the send buffer is sized to each message. The size set last is
    // remembered, so a run of messages of equal length sets it only once.
    if (m_bSetSendBuffer && static_cast<std::int32_t>(nCount) != m_iSendBufferSize)
    {
        const int size = static_cast<int>(nCount);
        if (::setsockopt(iSocket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0)
            m_iSendBufferSize = size;
    }
    std::uint32_t nSent = 0;
    const std::uint64_t startMs = platform::Clock().TickMs();
    // Partial sends move on through the data, and EINTR retries at once. EAGAIN waits in poll for
    // room, but only for what is left of the time-out: with 5000 ms and 1200 ms already spent, the
    // poll waits at most 3800 ms. Once the whole time is used, the send fails as timed out.
    while (nSent < nCount)
    {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a signal that
        // would end the process.
        const ssize_t n = ::send(iSocket, pData + nSent, nCount - nSent, MSG_NOSIGNAL);
        if (n >= 0)
        {
            nSent += static_cast<std::uint32_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
        {
            SetErrnoError(errno);
            return false;
        }
        const std::uint64_t elapsed = platform::Clock().TickMs() - startMs;
        if (elapsed >= SendTimeoutMs())
        {
            SetWsaError(platform::WSAETIMEDOUT);
            return false;
        }
        pollfd poll{iSocket, POLLOUT, 0};
        if (::poll(&poll, 1, static_cast<int>(SendTimeoutMs() - elapsed)) < 0 && errno != EINTR)
        {
            SetErrnoError(errno);
            return false;
        }
    }
    return true;
}

bool CTcpSocket::bSendBusy(int iSocket)
{
    // A failed poll also counts as busy. Only a socket that poll reports as writable counts as
    // free.
    pollfd poll{iSocket, POLLOUT, 0};
    const int n = ::poll(&poll, 1, 0);
    if (n < 0)
    {
        SetErrnoError(errno);
        return true;
    }
    if (n > 0 && (poll.revents & POLLOUT) != 0)
        return false;
    if (m_iByteTrace == 1)
        WriteFormatted("%s: Socket: %d SendBusy = TRUE\n", "CTcpSocket::bSendBusy", iSocket);
    return true;
}

int CTcpSocket::iRecv(int iSocket, std::uint8_t* pBuffer, std::uint32_t& nCount)
{
    static constexpr const char* kMethod = "CTcpSocket::iRecv";
    // Three cases return 0, and nCount and the closed-by-peer flag tell them apart: bytes arrived
    // (nCount above 0), the peer closed (nCount 0 and the flag set), or nothing was there or the
    // call was interrupted (nCount 0 and the flag unchanged). Only other errors return their
    // Winsock number.
    const ssize_t n = ::recv(iSocket, pBuffer, nCount, 0);
    if (n > 0)
    {
        nCount = static_cast<std::uint32_t>(n);
        if (m_iByteTrace == 1)
        {
            WriteFormatted("%s (): %u bytes received!\n", kMethod, nCount);
            Dump(pBuffer, nCount);
        }
        return 0;
    }
    nCount = 0;
    if (n == 0)
    {
        m_bClosedByPeer = true;
        if (m_iByteTrace == 1)
            WriteFormatted("%s: Socket: %d wurde durch Gegenstation beendet!\n", kMethod, iSocket);
        return 0;
    }
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    const int error = SetErrnoError(errno);
    if (m_iByteTrace == 1)
        WriteFormatted("%s: Socket: %d Receive Error\n", kMethod, iSocket);
    return error;
}

const char* CTcpSocket::GetWsaErrorText(int iError)
{
    // Each Winsock number known here has a fixed text; any other number, 0 included, gives the
    // unknown-error text.
    switch (iError)
    {
    case 6:
        return "Specified event object handle is invalid.";
    case 8:
        return "Insufficient memory available.";
    case 87:
        return "One or more parameters are invalid.";
    case 995:
        return "Overlapped operation aborted.";
    case 996:
        return "Overlapped I/O event object not in signaled state.";
    case 997:
        return "Overlapped operations will complete later.";
    case 10004:
        return "Interrupted function call.";
    case 10013:
        return "Permission denied.";
    case 10014:
        return "Bad address.";
    case 10022:
        return "Invalid argument.";
    case 10024:
        return "Too many open files.";
    case 10035:
        return "Resource temporarily unavailable.";
    case 10036:
        return "Operation now in progress.";
    case 10037:
        return "Operation already in progress.";
    case 10038:
        return "Socket operation on non-socket.";
    case 10039:
        return "Destination address required.";
    case 10040:
        return "Message too long.";
    case 10041:
        return "Protocol wrong type for socket.";
    case 10042:
        return "Bad protocol option.";
    case 10043:
        return "Protocol not supported.";
    case 10044:
        return "Socket type not supported.";
    case 10045:
        return "Operation not supported.";
    case 10046:
        return "Protocol family not supported.";
    case 10047:
        return "Address family not supported by protocol family";
    case 10048:
        return "Address already in use.";
    case 10049:
        return "Cannot assign requested address.";
    case 10050:
        return "Network is down.";
    case 10051:
        return "Network is unreachable.";
    case 10052:
        return "Network dropped connection on reset.";
    case 10053:
        return "Software caused connection abort.";
    case 10054:
        return "Connection reset by peer.";
    case 10055:
        return "No buffer space available.";
    case 10056:
        return "Socket is already connected.";
    case 10057:
        return "Socket is not connected.";
    case 10058:
        return "Cannot send after socket shutdown.";
    case 10060:
        return "Connection timed out.";
    case 10061:
        return "Connection refused.";
    case 10064:
        return "Host is down.";
    case 10065:
        return "No route to host.";
    case 10067:
        return "Too many processes.";
    case 10091:
        return "Network subsystem is unavailable.";
    case 10092:
        return "WINSOCK.DLL version out of range.";
    case 10093:
        return "Successful WSAStartup not yet performed.";
    case 10101:
        return "Graceful shutdown in progress.";
    case 10107:
        return "System call failure.";
    case 10109:
        return "Class type not found.";
    case 11001:
        return "Host not found.";
    case 11002:
        return "Non-authoritative host not found.";
    case 11003:
        return "This is a non-recoverable error.";
    case 11004:
        return "Valid name, no data record of requested type.";
    default:
        return "Unknown WSA-Error.";
    }
}
} // namespace tagserver
