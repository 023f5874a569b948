/*
 * Sends one request on a line and waits for its answer. Send stamps the PDU reference and sets the
 * deadline, and Receive then loops over ReceiveUserData until a message passes IsAnswerToRequest
 * or the deadline passes. Send must come before Receive, since the deadline and the compared
 * reference are set only there.
 */
#include "comserver/jobs/TovS7Exchange.h"

#include "comserver/core/TovLog.h"

#include <algorithm>

namespace
{
constexpr const char* kClass = "CTovS7Exchange::";
constexpr std::size_t kPduReferenceOffset = 4;
constexpr std::size_t kMinMessage = 6; // an S7 header up to its PDU reference
} // namespace

CTovS7Exchange::CTovS7Exchange(CTovAdapterBase& adapter, CTovLineBase& line,
                               std::uint32_t uAnswerMs)
    : m_Adapter(adapter), m_Line(line), m_uAnswerMs(uAnswerMs)
{
}

TovResult CTovS7Exchange::Send(isos7::ByteView message)
{
    static constexpr const char* kMethod = "Send";
    // The upper bound is the line's PDU size, and it is checked before any data buffer is taken.
    if (message.size() < kMinMessage || message.size() > m_Line.GetPduSize())
    {
        LogMessage('E', kClass, kMethod, this, "invalid sendlen %zudez", message.size());
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    TovDataBufferPtr buffer = m_Adapter.RequestDataBuffer(&m_Line);
    if (!buffer)
    {
        LogMessage('E', kClass, kMethod, this, "get no DataBuffer");
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    if (!buffer->Append(message.data(), static_cast<std::uint32_t>(message.size())))
    {
        LogMessage('E', kClass, kMethod, this, "invalid sendlen %zudez", message.size());
        // On this failure path the buffer goes back to the adapter; on success it is handed over
        // to the line's Send.
        m_Adapter.ReturnDataBuffer(std::move(buffer));
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    std::uint8_t* reference = buffer->GetData() + kPduReferenceOffset;
    // Either way, m_uPduReference ends up holding the reference the request carries, which
    // IsAnswerToRequest compares against.
    if (message[1] == isos7::kMsgAckData)
        m_uPduReference = static_cast<std::uint16_t>((reference[0] << 8) | reference[1]);
    else
    {
        m_uPduReference = m_Line.NextPduReference();
        reference[0] = static_cast<std::uint8_t>(m_uPduReference >> 8);
        reference[1] = static_cast<std::uint8_t>(m_uPduReference);
    }
    // The previous answer is cleared and the deadline counts from now, so each request gets its
    // own full time limit.
    m_Answer.clear();
    m_uDeadline = platform::Clock().TickMs() + m_uAnswerMs;
    return m_Line.Send(std::move(buffer));
}

bool CTovS7Exchange::IsAnswerToRequest() const
{
    // A message too short to carry a reference, or no S7 message at all,
    // cannot be told apart: the operation's own checks refuse it.
    if (m_Answer.size() < kMinMessage || m_Answer[0] != isos7::kProtocolId ||
        m_Answer[1] == isos7::kMsgJob)
        return true;
    const std::uint16_t reference = static_cast<std::uint16_t>(
        (m_Answer[kPduReferenceOffset] << 8) | m_Answer[kPduReferenceOffset + 1]);
    return reference == m_uPduReference;
}

TovResult CTovS7Exchange::Receive()
{
    static constexpr const char* kMethod = "Receive";
    for (;;)
    {
        const std::uint64_t now = platform::Clock().TickMs();
        // The deadline is checked each round so dropped answers cannot stretch the wait, and only
        // the time that remains is passed to the line.
        if (now >= m_uDeadline)
        {
            m_Answer.clear();
            return tov::TOV_A_UNKNOWN_READ_PROBLEM;
        }
        TovDataBufferPtr buffer;
        const TovResult result =
            m_Line.ReceiveUserData(static_cast<std::uint32_t>(m_uDeadline - now), buffer);
        if (result != tov::TOV_OK)
        {
            // The deadline is kept, so a later Receive waits only for what remains of the same
            // limit.
            m_Adapter.ReturnDataBuffer(std::move(buffer));
            return result;
        }
        // OK without a buffer means nothing arrived yet; the loop tries again with less time left.
        if (!buffer)
            continue;
        const std::size_t length = static_cast<std::size_t>(buffer->GetLength());
        m_Answer.assign(buffer->GetData(), buffer->GetData() + length);
        m_Adapter.ReturnDataBuffer(std::move(buffer));
        // Only a matching answer stays in m_Answer; a dropped one is overwritten by the next
        // message.
        if (IsAnswerToRequest())
            return tov::TOV_OK;
        LogMessageDump(
            'T', kClass, kMethod, this, m_Answer.data(),
            static_cast<std::uint32_t>(m_Answer.size()),
            "drop answer of another request, awaiting PDU reference %ddez: ", m_uPduReference);
    }
}
