/*
 * Wraps an adapter and a line, resolved from a client's handles, as the job line of the block
 * services. Send checks the length, copies the message into an adapter buffer, stamps a fresh PDU
 * reference unless it is acknowledge data, and sets the answer deadline. Receive then loops until
 * that deadline and passes on PLC jobs, short messages and answers carrying the current reference,
 * dropping others. Send must come before Receive, since the reference and deadline are set there.
 */
#include "comserver/TovJobLine.h"

#include "comserver/TovHandles.h"
#include "comserver/TovLog.h"
#include "comserver/TovServer.h"
#include "platform/Clock.h"

#include <atomic>

namespace
{
constexpr const char* kClass = "CTovJobLine::";
constexpr std::size_t kHeaderLength = 10;
constexpr std::uint8_t kTypeJob = 0x01;
constexpr std::uint8_t kTypeAckData = 0x03;

// References run 1 to 65535 and then from 1 again; 0 is never used.
std::uint16_t NextReference()
{
    static std::atomic<std::uint16_t> counter{0};
    std::uint16_t current = counter.load();
    std::uint16_t next = 0;
    do
        next = static_cast<std::uint16_t>(current % 65535 + 1);
    while (!counter.compare_exchange_weak(current, next));
    return next;
}
} // namespace

std::uint32_t CTovJobLine::AnswerMs()
{
    return platform::Timeout("S7JobAnswer", 30'000);
}

CTovJobLine::CTovJobLine(std::shared_ptr<CTovAdapterBase> adapter,
                         std::shared_ptr<CTovLineBase> line)
    : m_pAdapter(std::move(adapter)), m_pLine(std::move(line))
{
}

TovResult CTovJobLine::Resolve(TovContextHandle context, std::int32_t hAdapter, std::int32_t hLine,
                               std::unique_ptr<CTovJobLine>& out)
{
    // The server lock is held across all the handle lookups.
    CServerLock lock(*TovServer());
    CTovHandles& handles = *TovServer()->Handles();
    // The context names the client object; it is compared, never dereferenced.
    const std::int32_t hClient =
        context == nullptr ? 0 : handles.GetHandleOfObject(static_cast<const CTovObject*>(context));
    const auto client = hClient == 0 ? nullptr : handles.Find<CTovClient>(hClient);
    auto adapter = handles.Find<CTovAdapterBase>(hAdapter);
    if (!client || !adapter || !adapter->IsOwner(client))
        return tov::TOV_E_INVALID_PARAMETER_3;
    auto line = handles.Find<CTovLineBase>(hLine);
    if (!line || !line->IsOwner(client))
        return tov::TOV_E_INVALID_PARAMETER_4;
    out = std::make_unique<CTovJobLine>(std::move(adapter), std::move(line));
    out->m_hClient = hClient;
    return tov::TOV_OK;
}

TovResult CTovJobLine::Send(tov::blocks::ByteSpan message)
{
    static constexpr const char* kMethod = "Send";
    // A message must hold at least the 10-byte header and fit the line's PDU size.
    if (message.size() < kHeaderLength || message.size() > m_pLine->GetPduSize())
    {
        LogMessage('E', kClass, kMethod, this, "invalid sendlen %zudez", message.size());
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    TovDataBufferPtr buffer = m_pAdapter->RequestDataBuffer(m_pLine.get());
    if (!buffer)
    {
        LogMessage('E', kClass, kMethod, this, "get no DataBuffer");
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    if (!buffer->Append(message.data(), static_cast<std::uint32_t>(message.size())))
    {
        m_pAdapter->ReturnDataBuffer(std::move(buffer));
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    // An answer to the PLC's own job keeps the PLC's reference.
    if (message[1] != kTypeAckData)
    {
        // The reference goes big-endian into bytes 4 and 5 of the buffer's copy, not of the
        // caller's message: 0x1234 gives 0x12, 0x34. For acknowledge data m_uReference keeps the
        // last request's value.
        m_uReference = NextReference();
        buffer->GetData()[4] = static_cast<std::uint8_t>(m_uReference >> 8);
        buffer->GetData()[5] = static_cast<std::uint8_t>(m_uReference);
    }
    // The deadline counts from the send; before any Send it is 0, so Receive fails at once.
    m_uDeadline = platform::Clock().TickMs() + AnswerMs();
    return m_pLine->Send(std::move(buffer));
}

TovResult CTovJobLine::Receive(tov::blocks::Bytes& message)
{
    static constexpr const char* kMethod = "Receive";
    for (;;)
    {
        const std::uint64_t now = platform::Clock().TickMs();
        if (now >= m_uDeadline)
            return tov::TOV_A_UNKNOWN_READ_PROBLEM;
        TovDataBufferPtr buffer;
        message.clear();
        const TovResult result =
            m_pLine->ReceiveUserData(static_cast<std::uint32_t>(m_uDeadline - now), buffer);
        if (buffer)
        {
            message.assign(buffer->GetData(), buffer->GetData() + buffer->GetLength());
            m_pAdapter->ReturnDataBuffer(std::move(buffer));
        }
        // A receive error ends Receive at once, and an empty answer waits again.
        if (result != tov::TOV_OK)
            return result;
        if (message.empty())
            continue;
        const bool bPlcJob = message.size() >= 2 && message[1] == kTypeJob;
        // Messages under 6 bytes carry no reference and pass through.
        if (bPlcJob || message.size() < 6 || ((message[4] << 8) | message[5]) == m_uReference)
            return tov::TOV_OK;
        LogMessageDump('T', kClass, kMethod, this, message.data(),
                       static_cast<std::uint32_t>(message.size()),
                       "drop answer of another request: ");
    }
}
