#pragma once
// CTcpClient: one client connection of a driver. A connect starts only once
// the peer answers a ping; a monitor thread of its own pings every 100 ms
// while the peer is unreachable, so the driver's thread never waits for it.

#include "opcserver/base/Thread.h"
#include "opcserver/net/TcpSocket.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tagserver
{
class CTcpClient : public CTcpSocket, public CThread
{
public:
    // Whether a host answers: (host, time-out ms, TTL, size) -> 1 or 0.
    using PingFunction = std::function<int(const char*, std::int32_t, std::int32_t, std::int32_t)>;

    // IP addresses in network order; ulRemoteIp kUseHostName: szRemoteHost
    // is resolved at each connect.
    CTcpClient(std::uint32_t ulLocalIp, std::uint16_t usLocalPort, std::uint32_t ulRemoteIp,
               std::uint16_t usRemotePort, std::int32_t iConnectTimeoutSec, bool bSetSendBuffer,
               bool bPingEnabled, const char* szRemoteHost);
    ~CTcpClient() override;

    // Replaces the ping of the monitor (a CPing with its log off); before the first bConnect.
    void SetPingFunction(PingFunction ping) { m_Ping = std::move(ping); }

    bool bCreate();
    bool bConnect();
    void vDisConnect();
    bool bSend(const std::uint8_t* pData, std::uint32_t nCount);
    bool bSendBusy();
    bool bReceive(std::uint8_t* pBuffer, std::uint32_t& nCount);
    bool bIsConnected() const { return m_bConnected; }
    bool bIsReachable() const { return m_bReachable.load(); }

protected:
    void Run() override;

private:
    const char* PingHost() const;

    std::uint32_t m_ulLocalIp;
    std::uint16_t m_usLocalPort;
    std::uint32_t m_ulRemoteIp;
    std::uint16_t m_usRemotePort;
    std::string m_strRemoteHost;
    std::string m_strLocalIpText;
    std::string m_strRemoteIpText;
    int m_iSocket = -1;
    bool m_bCreated = false;
    bool m_bAttemptOpen = false; // a connection attempt has asked for its ping
    PingFunction m_Ping;

    bool m_bThreadStarted = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bReachable{false};
    std::atomic<bool> m_bPingWanted{false};
    platform::CEvent m_StopEvent{true, false};
};
} // namespace tagserver
