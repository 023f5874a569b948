#pragma once
// One of the two TCP connections of a fetch/write station (fetches on the
// read connection, writes on the write connection): the CTcpClient, its
// connection log, and the report of its Winsock errors, logged once each
// time they change.

#include "opcserver/fetchwrite/RWTCPLink.h"
#include "opcserver/net/TcpClient.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tagserver
{
class CRWTCPConnection : public IRWTCPLink
{
public:
    // A connect that does not finish (a refused one included) starts over
    // after "FetchWriteConnectTimeout" (10000 ms, in whole seconds).
    static std::int32_t ConnectTimeoutSec();
    static constexpr std::int32_t kLogSizeLimit = 10'000'000;

    // szRole is "Read" or "Write", as the messages and the log file name have it.
    CRWTCPConnection(const char* szRole, std::uint32_t ulLocalIp, std::uint16_t usLocalPort,
                     std::uint32_t ulRemoteIp, std::uint16_t usRemotePort, bool bPingEnabled,
                     const std::string& strRemoteHost);

    // The log "<station> Read-Connection.txt" (or Write-) in the log folder,
    // with byte traces.
    void EnableLog(const std::filesystem::path& logFolder, const std::string& strStation);
    bool bCreate() { return m_Client.bCreate(); }
    // A tick: connect when not connected, then report a changed Winsock error.
    void Keep(const std::string& strStation, const std::string& strAddressText);
    CTcpClient& Client() { return m_Client; }

    bool bIsConnected() override { return m_Client.bIsConnected(); }
    bool bSendBusy() override { return m_Client.bSendBusy(); }
    bool bSend(const std::uint8_t* pData, std::uint32_t nCount) override
    {
        return m_Client.bSend(pData, nCount);
    }
    bool bReceive(std::uint8_t* pBuffer, std::uint32_t& nCount) override
    {
        return m_Client.bReceive(pBuffer, nCount);
    }
    bool bIsClosedByPeer() override { return m_Client.bIsClosedByPeer(); }
    void Reconnect() override;

private:
    const char* m_szRole;
    CTcpClient m_Client;
    std::int32_t m_lReportedError = 0;
};
} // namespace tagserver
