/*
 * Implements one ISO-on-TCP line over an RFC 1006 transport, and the adapter's list of such lines.
 * Connect drops any earlier connection, pauses, connects and negotiates the PDU size; only after
 * that is m_bConnected set. Send and ReceiveUserData check the line, move data through pooled
 * buffers and clear m_bConnected on any failure. GetLineState reports connected only while the
 * flag and the transport agree. m_LineLock serialises Connect, DisConnect, Send and the check in
 * ReceiveUserData, and the list keeps its lines under its own lock.
 */
#include "comserver/iso/TovISOonTCPLine.h"

#include "comserver/core/TovLog.h"
#include "comserver/core/TovSettings.h"
#include "platform/Clock.h"

#include <algorithm>

namespace
{
constexpr const char* kClass = "CTovISOonTCPLine::";
constexpr const char* kListClass = "CTovISOonTCPLines::";
// Default pause, under the timeout name IsoLineReconnectPause, between dropping a connection and
// dialling again.
constexpr std::uint32_t kReconnectPauseMs = 50;
// Default wait of 10 s for the setup answer, under the timeout name Rfc1006Transfer.
constexpr std::uint32_t kSetupAnswerMs = 10'000;
// Size of the stack buffer that receives the setup answer.
constexpr std::size_t kSetupAnswerSize = 256;
} // namespace

std::shared_ptr<CTovISOonTCPLine>
CTovISOonTCPLine::Create(CTovHandles& handles, std::shared_ptr<CTovDataBuffers> pool,
                         const std::shared_ptr<CTovClient>& owner, const std::string& strName,
                         const std::string& strLocalIp, const std::string& strRemoteIp,
                         std::int32_t lSlot)
{
    auto line = std::make_shared<CTovISOonTCPLine>(std::move(pool), owner, strName, strLocalIp,
                                                   strRemoteIp, lSlot);
    // Register returns 0 when no number was had. The line is then dropped and null is returned, so
    // callers get only registered lines.
    if (line->Register(handles, TovHandleLine) == 0)
    {
        LogMessage('E', kClass, "CTovISOonTCPLine", line.get(),
                   "Line '%s' created, but no Handle received. HandleType %ddez", strName.c_str(),
                   static_cast<int>(TovHandleLine));
        return nullptr;
    }
    LogMessage('T', kClass, "CTovISOonTCPLine", line.get(),
               "Line '%s' to RemoteIPAddress %s Slot %ddez created", strName.c_str(),
               strRemoteIp.c_str(), lSlot);
    return line;
}

CTovISOonTCPLine::CTovISOonTCPLine(std::shared_ptr<CTovDataBuffers> pool,
                                   const std::shared_ptr<CTovClient>& owner, std::string strName,
                                   std::string strLocalIp, std::string strRemoteIp,
                                   std::int32_t lSlot)
    : CTovLineBase(owner), m_pPool(std::move(pool)), m_strName(std::move(strName)),
      m_strLocalIp(std::move(strLocalIp)), m_strRemoteIp(std::move(strRemoteIp)), m_lSlot(lSlot)
{
    // The TCP port is taken from the settings when the line is built.
    m_Transport.SetPort(TovSettings().uIsoOnTcpPort);
}

CTovISOonTCPLine::~CTovISOonTCPLine()
{
    LogMessage('T', kClass, "~CTovISOonTCPLine", this,
               "Line '%s' to RemoteIPAddress %s Slot %ddez deleted", m_strName.c_str(),
               m_strRemoteIp.c_str(), m_lSlot);
}

// Deletion drops the connection, while other holders may still keep the object.
void CTovISOonTCPLine::OnDeleted(std::int32_t)
{
    m_bConnected = false;
    m_Transport.Disconnect();
}

// Both must hold: the flag set by a completed setup and a transport still connected. A transport
// that connected but failed setup, or one that dropped by itself, shows as not connected.
TovLineState CTovISOonTCPLine::GetLineState() const
{
    return m_bConnected && m_Transport.IsConnected() ? TovLineConnected : TovLineNotConnected;
}

TovResult CTovISOonTCPLine::Connect()
{
    static constexpr const char* kMethod = "Connect";
    std::lock_guard lock(m_LineLock);
    LogMessage('T', kClass, kMethod, this, "Entry");
    TovResult result = tov::TOV_OK;
    if (!IsValid())
    {
        LogMessage('E', kClass, kMethod, this, "This Line is not initialized");
        result = tov::TOV_E_NOT_INITIALIZED;
    }
    else
    {
        // Dropping first means a reconnect starts from a fresh transport and proposes
        // kProposedPduSize, not the size the last peer granted.
        m_bConnected = false;
        m_Transport.Disconnect();
        platform::Clock().SleepMs(platform::Timeout("IsoLineReconnectPause", kReconnectPauseMs));
        m_uPduSize = kProposedPduSize;
        result = m_Transport.ConnectLine(m_strLocalIp, m_strRemoteIp, m_lSlot);
        if (result == tov::TOV_OK)
        {
            // The fast-acknowledgement setting is applied only once the TCP connect has succeeded.
            m_Transport.SetFastAck(TovSettings().bFastAck);
            result = SetupCommunication();
        }
        if (result == tov::TOV_OK)
            m_bConnected = true;
        else
            m_Transport.Disconnect();
    }
    LogMessage('T', kClass, kMethod, this, "Exit, Result = %lx",
               static_cast<unsigned long>(result));
    return result;
}

TovResult CTovISOonTCPLine::SetupCommunication()
{
    static constexpr const char* kMethod = "SetupCommunication";
    // The request proposes m_uPduSize, which Connect has just reset.
    const auto request = rfc1006::BuildSetupRequest(m_uPduSize);
    TovResult result = m_Transport.SendDT(request.data(), request.size());
    if (result != tov::TOV_OK)
        return result;
    std::uint8_t answer[kSetupAnswerSize];
    std::size_t nLength = 0;
    result = m_Transport.ReceiveDT(answer, sizeof answer, nLength,
                                   platform::Timeout("Rfc1006Transfer", kSetupAnswerMs));
    if (result != tov::TOV_OK)
        return result;
    // ParseSetupAnswer gives the granted size, or 0 for an invalid answer. Both 0 and sizes below
    // kMinPduSize end in kSetupRefused.
    const std::uint16_t uPduSize = rfc1006::ParseSetupAnswer({answer, nLength});
    if (uPduSize == 0)
    {
        LogMessageDump('E', kClass, kMethod, this, answer, static_cast<std::uint32_t>(nLength),
                       "invalid answer on setup communication: ");
        return rfc1006::kSetupRefused;
    }
    // A PDU that cannot carry one piece of a job would make every job
    // loop without moving on.
    if (uPduSize < kMinPduSize)
    {
        LogMessage('E', kClass, kMethod, this, "PDU size %ddez granted, less than %ddez", uPduSize,
                   kMinPduSize);
        return rfc1006::kSetupRefused;
    }
    // The granted size replaces the proposal for the rest of this connection.
    m_uPduSize = uPduSize;
    return tov::TOV_OK;
}

TovResult CTovISOonTCPLine::DisConnect()
{
    static constexpr const char* kMethod = "DisConnect";
    std::lock_guard lock(m_LineLock);
    LogMessage('T', kClass, kMethod, this, "Entry");
    TovResult result = tov::TOV_OK;
    if (!IsValid())
        result = tov::TOV_E_NOT_INITIALIZED;
    else
        m_Transport.Disconnect();
    // The flag is cleared even on an invalid line, so any DisConnect leaves the state not
    // connected.
    m_bConnected = false;
    LogMessage('T', kClass, kMethod, this, "Exit, Result = %lx",
               static_cast<unsigned long>(result));
    return result;
}

// Shared check of Send and ReceiveUserData, each holding m_LineLock. An invalid line gives
// TOV_E_NOT_INITIALIZED, and an unconnected transport gives TOV_E_TIMEOUT_CONNECT.
TovResult CTovISOonTCPLine::CheckUsable(const char* szMethod) const
{
    if (!IsValid())
    {
        LogMessage('E', kClass, szMethod, this, "This Line is not initialized");
        return tov::TOV_E_NOT_INITIALIZED;
    }
    if (!m_Transport.IsConnected())
    {
        LogMessage('E', kClass, szMethod, this, "This Line is not connected");
        return tov::TOV_E_TIMEOUT_CONNECT;
    }
    return tov::TOV_OK;
}

// Send consumes the buffer and returns it to the pool whether or not it was sent, so callers must
// not use it afterwards. Any failure, a failed check included, clears m_bConnected.
TovResult CTovISOonTCPLine::Send(TovDataBufferPtr buffer)
{
    static constexpr const char* kMethod = "Send";
    std::lock_guard lock(m_LineLock);
    LogMessage('T', kClass, kMethod, this, "Entry");
    TovResult result = CheckUsable(kMethod);
    if (result == tov::TOV_OK)
        result =
            m_Transport.SendDT(buffer->GetData(), static_cast<std::size_t>(buffer->GetLength()));
    if (result != tov::TOV_OK)
        m_bConnected = false;
    m_pPool->ReturnDataBuffer(std::move(buffer));
    LogMessage('T', kClass, kMethod, this, "Exit, Result = %lx",
               static_cast<unsigned long>(result));
    return result;
}

// buffer is cleared first, so on every failure or empty receive the caller gets null. Only the
// check runs under m_LineLock; the wait of up to ms runs without it, so Send and DisConnect are
// not held up by a receive.
TovResult CTovISOonTCPLine::ReceiveUserData(std::uint32_t ms, TovDataBufferPtr& buffer)
{
    static constexpr const char* kMethod = "ReceiveUserData";
    buffer.reset();
    {
        std::lock_guard lock(m_LineLock);
        const TovResult result = CheckUsable(kMethod);
        if (result != tov::TOV_OK)
        {
            m_bConnected = false;
            return result;
        }
    }
    TovDataBufferPtr received = m_pPool->RequestDataBuffer(this);
    if (!received)
    {
        LogMessage('E', kClass, kMethod, this, "get no DataBuffer");
        m_bConnected = false;
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    std::size_t nLength = 0;
    const TovResult result =
        m_Transport.ReceiveDT(received->GetData(), received->GetCapacity(), nLength, ms);
    // A zero-length OK result returns OK with no buffer and leaves the flag set; only an error
    // clears it.
    if (result != tov::TOV_OK || nLength == 0)
    {
        if (result != tov::TOV_OK)
            m_bConnected = false;
        m_pPool->ReturnDataBuffer(std::move(received));
        return result;
    }
    received->SetLength(static_cast<std::uint32_t>(nLength));
    LogMessageDump('T', kClass, kMethod, this, received->GetData(),
                   static_cast<std::uint32_t>(nLength),
                   "deliver UserMsg for Line %s: ", m_strName.c_str());
    buffer = std::move(received);
    return tov::TOV_OK;
}

void CTovISOonTCPLines::Add(const std::shared_ptr<CTovISOonTCPLine>& line)
{
    std::lock_guard lock(m_Lock);
    m_Lines.push_back(line);
    LogMessage('T', kListClass, "CreateLine", this,
               "Added new Line %s Pointer %p to the ListOfISOonTCPLines", line->GetName().c_str(),
               static_cast<const void*>(line.get()));
}

// Lines are matched by pointer, and a line not in this list is ignored. A found line is marked
// deleted before it leaves the list, under the list lock.
void CTovISOonTCPLines::DeleteLine(const std::shared_ptr<CTovLineBase>& line)
{
    std::lock_guard lock(m_Lock);
    const auto it = std::find(m_Lines.begin(), m_Lines.end(), line);
    if (it == m_Lines.end())
        return;
    (*it)->MarkDeleted();
    m_Lines.erase(it);
}

// One pass under the lock removes every line the client owns, marking each deleted.
void CTovISOonTCPLines::DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>& client)
{
    std::lock_guard lock(m_Lock);
    std::erase_if(m_Lines,
                  [&](const std::shared_ptr<CTovISOonTCPLine>& line)
                  {
                      if (!line->IsOwner(client))
                          return false;
                      LogMessage('T', kListClass, "DeleteAllLinesFromThisClient", this,
                                 "pLine %p from pClient %p deleted",
                                 static_cast<const void*>(line.get()),
                                 static_cast<const void*>(client.get()));
                      line->MarkDeleted();
                      return true;
                  });
}

// Returns the first line the client owns, or null.
std::shared_ptr<CTovLineBase>
CTovISOonTCPLines::GetLineOfClient(const std::shared_ptr<CTovClient>& client) const
{
    std::lock_guard lock(m_Lock);
    for (const auto& line : m_Lines)
        if (line->IsOwner(client))
            return line;
    return nullptr;
}

// Runs when the adapter is deleted: every line is marked deleted and the list emptied.
void CTovISOonTCPLines::DeleteAll()
{
    std::lock_guard lock(m_Lock);
    for (const auto& line : m_Lines)
        line->MarkDeleted();
    m_Lines.clear();
}
