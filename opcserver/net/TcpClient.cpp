/*
 * Runs one client connection without blocking the driver's thread. The driver calls bConnect again
 * and again; each call makes the socket when none exists and takes one connect step through
 * CTcpSocket::bClientConnect. The first bConnect starts a monitor thread, which pings the peer
 * while an attempt waits for an answer and sets the shared atomic reachable flag that bConnect
 * reads. The destructor stops that thread before it closes the socket.
 */
#include "opcserver/net/TcpClient.h"

#include "opcserver/net/Ping.h"
#include "platform/Clock.h"
#include "platform/WsaError.h"

#include <netdb.h>
#include <unistd.h>

namespace tagserver
{
namespace
{
constexpr std::int32_t kPingTimeoutMs = 2000;
constexpr std::int32_t kPingTtl = 30;
constexpr std::int32_t kPingSize = 32;

int PingWithQuietLog(const char* szHost, std::int32_t iTimeoutMs, std::int32_t iTtl,
                     std::int32_t iSize)
{
    CPing ping;
    return ping.Ping(szHost, iTimeoutMs, iTtl, iSize);
}
} // namespace

// m_strRemoteIpText is built from m_strRemoteHost, which is already set here only because it is
// declared, and so initialised, before it; a null host name becomes an empty string.
CTcpClient::CTcpClient(std::uint32_t ulLocalIp, std::uint16_t usLocalPort, std::uint32_t ulRemoteIp,
                       std::uint16_t usRemotePort, std::int32_t iConnectTimeoutSec,
                       bool bSetSendBuffer, bool bPingEnabled, const char* szRemoteHost)
    : CTcpSocket(true, false, iConnectTimeoutSec, bSetSendBuffer, bPingEnabled),
      m_ulLocalIp(ulLocalIp), m_usLocalPort(usLocalPort), m_ulRemoteIp(ulRemoteIp),
      m_usRemotePort(usRemotePort), m_strRemoteHost(szRemoteHost ? szRemoteHost : ""),
      m_strLocalIpText(IpText(ulLocalIp)),
      m_strRemoteIpText(ulRemoteIp == kUseHostName ? m_strRemoteHost : IpText(ulRemoteIp)),
      m_Ping(&PingWithQuietLog)
{
}

CTcpClient::~CTcpClient()
{
    // The monitor thread is stopped and joined before the socket is closed. Setting the event ends
    // its wait at once rather than after a full cycle.
    if (m_bThreadStarted)
    {
        m_bStop = true;
        m_StopEvent.Set();
        Wait();
    }
    vDisConnect();
}

void CTcpClient::Run()
{
    const std::uint32_t cycleMs = platform::Timeout("TcpMonitorCycle", 100);
    while (!m_bStop)
    {
        // Without ping the flag is set again on every cycle. With ping the peer is pinged only
        // while an attempt has asked for it and no answer has come yet, so a connected client
        // sends no pings.
        if (!m_bPingEnabled)
            m_bReachable = true;
        else if (m_bPingWanted && !m_bReachable)
            m_bReachable = m_Ping(PingHost(), kPingTimeoutMs, kPingTtl, kPingSize) == 1;
        m_StopEvent.Wait(cycleMs);
    }
}

const char* CTcpClient::PingHost() const
{
    return m_strRemoteHost.empty() ? m_strRemoteIpText.c_str() : m_strRemoteHost.c_str();
}

bool CTcpClient::bCreate()
{
    WriteFormatted("%s()\n", "CTcpClient::bCreate");
    if (!m_bCreated && m_iSocket < 0)
        m_bCreated = iOpenSocket(m_ulLocalIp, m_usLocalPort, m_iSocket) == 0 && m_iSocket >= 0;
    return m_bCreated;
}

bool CTcpClient::bConnect()
{
    if (!m_bThreadStarted)
        m_bThreadStarted = Resume() == 0;
    // A connect that timed out may have found no new socket (no descriptors
    // left): the next call makes one, or the connection would stay dead.
    if (m_bCreated && m_iSocket < 0)
    {
        m_bCreated = false;
        bCreate();
    }
    if (m_bConnected || m_iSocket < 0)
        return m_bConnected;
    // The first call of an attempt clears the reachable flag and asks the monitor for a ping;
    // later calls of the same attempt keep its answer. The attempt ends when the connect succeeds
    // or on vDisConnect.
    if (!m_bAttemptOpen)
    {
        m_bReachable = false;
        m_bPingWanted = true;
        m_bAttemptOpen = true;
    }
    // Without ping the peer counts as reachable at once, not only at the
    // monitor's next cycle.
    if (m_bPingEnabled && !m_bReachable)
        return false;

    std::uint32_t ulRemoteIp = m_ulRemoteIp;
    // The name is resolved on every call that gets past the ping, and the first IPv4 address is
    // used. A failed lookup is kept as a Winsock error, and the call returns false.
    if (ulRemoteIp == kUseHostName)
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* pResult = nullptr;
        const int gai = ::getaddrinfo(m_strRemoteHost.c_str(), nullptr, &hints, &pResult);
        if (gai != 0 || pResult == nullptr)
        {
            SetWsaError(gai != 0 ? platform::WsaErrorFromGai(gai) : platform::WSAHOST_NOT_FOUND);
            return false;
        }
        ulRemoteIp = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(pResult);
    }
    if (bClientConnect(m_iSocket, m_ulLocalIp, m_usLocalPort, ulRemoteIp, m_usRemotePort))
    {
        m_bPingWanted = false;
        m_bAttemptOpen = false;
    }
    return m_bConnected;
}

void CTcpClient::vDisConnect()
{
    WriteFormatted("%s ( )\n", "CTcpClient::vDisConnect");
    if (m_iSocket >= 0)
        vCloseSocket(m_iSocket);
    m_iSocket = -1;
    m_bCreated = false;
    m_bConnected = false;
    m_bConnectInProgress = false;
    m_bAttemptOpen = false;
}

bool CTcpClient::bSend(const std::uint8_t* pData, std::uint32_t nCount)
{
    if (m_iByteTrace == 1)
        WriteFormatted("%s: %u Bytes\n", "CTcpClient::bSend", nCount);
    return m_bConnected && CTcpSocket::bSend(m_iSocket, pData, nCount);
}

bool CTcpClient::bSendBusy()
{
    return m_bConnected && CTcpSocket::bSendBusy(m_iSocket);
}

bool CTcpClient::bReceive(std::uint8_t* pBuffer, std::uint32_t& nCount)
{
    if (!m_bConnected)
    {
        nCount = 0;
        return false;
    }
    // nCount carries the buffer size in and the byte count out. A missing connection, an error, a
    // closed peer or nothing to read all give false, with nCount 0 in the last two cases.
    if (iRecv(m_iSocket, pBuffer, nCount) != 0 || nCount == 0)
        return false;
    if (m_iByteTrace == 1)
        WriteFormatted("%s: %u Bytes over IP: %s from IP: %s received\n", "CTcpClient::bReceive",
                       nCount, m_strLocalIpText.c_str(), m_strRemoteIpText.c_str());
    return true;
}
} // namespace tagserver
