#pragma once
// CTcpSocket: a TCP socket of the tag server's drivers that never blocks the
// driver's thread: connects run on over several calls with a time-out,
// receives take what is there. Errors are kept as Winsock numbers (last
// error) and logged through the object's CLog.

#include "opcserver/net/ConnectionLog.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace tagserver
{
// Address of 0xFFFFFFFF: the remote host name stands for the address.
constexpr std::uint32_t kUseHostName = 0xFFFFFFFF;

// "a.b.c.d" of an IPv4 address in network order.
std::string IpText(std::uint32_t ulIpNetworkOrder);

// True when the network stack is ready (always on Linux; logged once as version 1.1).
bool InitWSA();

class CTcpSocket : public CLog
{
public:
    CTcpSocket(bool bNonBlocking, bool bReuseAddress, std::int32_t iConnectTimeoutSec,
               bool bSetSendBuffer, bool bPingEnabled);
    ~CTcpSocket() override = default;

    // A new socket bound to the local address (port 0: any); the socket is
    // returned even when a later step failed. Returns the last error.
    int iOpenSocket(std::uint32_t ulLocalIp, std::uint16_t usLocalPort, int& iSocket);
    void vCloseSocket(int iSocket);
    // One step of a connect; true once connected. A connect that takes longer
    // than the connect time-out starts over on a new socket (returned in iSocket).
    bool bClientConnect(int& iSocket, std::uint32_t ulLocalIp, std::uint16_t usLocalPort,
                        std::uint32_t ulRemoteIp, std::uint16_t usRemotePort);
    // All bytes or false; a full send buffer is waited for (at most the
    // "TcpSendTimeout"), so no byte of a message is lost.
    bool bSend(int iSocket, const std::uint8_t* pData, std::uint32_t nCount);
    // True while the socket cannot take more bytes now.
    bool bSendBusy(int iSocket);
    // What is there, at most nCount bytes; nCount 0 when nothing was there or
    // the peer closed the connection (then bClosedByPeer).
    int iRecv(int iSocket, std::uint8_t* pBuffer, std::uint32_t& nCount);

    static const char* GetWsaErrorText(int iError);

    int iGetLastError() const { return m_iLastError; }
    bool bIsClosedByPeer() const { return m_bClosedByPeer; }
    void SetByteTrace(bool bTrace) { m_iByteTrace = bTrace ? 1 : 0; }

protected:
    // Keeps and logs a Winsock error (0 and would-block are neither).
    int SetWsaError(int iError);
    int SetErrnoError(int err);

    std::int32_t m_iLastError = 0;
    std::int32_t m_iByteTrace = 0;
    const bool m_bNonBlocking;
    const bool m_bReuseAddress;
    const bool m_bSetSendBuffer;
    const bool m_bPingEnabled;
    const std::int32_t m_iConnectTimeoutSec;
    sockaddr_in m_LocalAddress{};
    sockaddr_in m_RemoteAddress{};
    bool m_bConnected = false;
    bool m_bConnectInProgress = false;
    std::uint64_t m_ulConnectStartMs = 0;
    std::int32_t m_iConnectError = 0; // of the connect in progress
    bool m_bClosedByPeer = false;
    std::int32_t m_iSendBufferSize = 0;

private:
    void LogConnected(int iSocket);
};
} // namespace tagserver
