/*
 * Wraps one TCP client of a fetch/write station. The timer tick calls Keep to connect and to
 * report errors, and Reconnect drops and recreates the socket.
 */
#include "opcserver/fetchwrite/RWTCPConnection.h"

#include "opcserver/base/Log.h"
#include "platform/Clock.h"

#include <algorithm>

namespace tagserver
{
CRWTCPConnection::CRWTCPConnection(const char* szRole, std::uint32_t ulLocalIp,
                                   std::uint16_t usLocalPort, std::uint32_t ulRemoteIp,
                                   std::uint16_t usRemotePort, bool bPingEnabled,
                                   const std::string& strRemoteHost)
    : m_szRole(szRole), m_Client(ulLocalIp, usLocalPort, ulRemoteIp, usRemotePort,
                                 ConnectTimeoutSec(), true, bPingEnabled, strRemoteHost.c_str())
{
}

std::int32_t CRWTCPConnection::ConnectTimeoutSec()
{
    // Turns milliseconds into whole seconds, at least one: 10000 gives 10, and 500 gives 1 instead
    // of 0.
    return std::max<std::int32_t>(
        1, static_cast<std::int32_t>(platform::Timeout("FetchWriteConnectTimeout", 10000) / 1000));
}

void CRWTCPConnection::EnableLog(const std::filesystem::path& logFolder,
                                 const std::string& strStation)
{
    m_Client.SetSizeLimit(kLogSizeLimit);
    m_Client.SetFileName((logFolder / (strStation + " " + m_szRole + "-Connection.txt")).string());
    m_Client.SetEnabled(true);
    m_Client.SetByteTrace(true);
}

void CRWTCPConnection::Keep(const std::string& strStation, const std::string& strAddressText)
{
    m_Client.bConnect();
    const std::int32_t lError = m_Client.iGetLastError();
    // Only a change is logged. For errors E, E, 0, E, E is logged twice, because the 0 between
    // them is stored without a message.
    if (lError == m_lReportedError)
        return;
    if (lError != 0)
        Log('E', "CRWTCPStation::", "OnTimerEvent", this,
            "Communication error on %s-Connection to Station %s, IP-Address is %s, "
            "WSA-Errornumber is %ddez, WSA-Errortext is '%s'",
            m_szRole, strStation.c_str(), strAddressText.c_str(), lError,
            CTcpSocket::GetWsaErrorText(lError));
    m_lReportedError = lError;
}

void CRWTCPConnection::Reconnect()
{
    m_Client.vDisConnect();
    // The socket is recreated but not connected; the next Keep connects it.
    m_Client.bCreate();
}
} // namespace tagserver
