/*
 * Builds one write request (the fetch/write header followed by the data) and sends it on the write
 * link, then polls the same link for the PLC's acknowledge and turns the outcome into an OPC
 * quality. Time comes from platform::Clock, so a fake clock can drive the acknowledge wait.
 * DropLeftOver discards a late acknowledge before each new request. RenewClosedConnection is the
 * only read between writes, and through it the link learns that the peer closed.
 */
#include "opcserver/fetchwrite/RWTCPWriter.h"

#include "opcserver/base/Log.h"
#include "platform/Clock.h"

#include <vector>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CRWTCPStation::";
constexpr const char* kMethod = "WriteValueToPLC";
constexpr std::uint32_t kAckPollMs = 2;
} // namespace

std::uint32_t WriteAckTimeoutMs()
{
    // This is read anew on every poll round, so a value that tests set through the platform
    // timeouts applies at once. The fallback is 5000 ms.
    return platform::Timeout("FetchWriteAckTimeout", 5000);
}

CRWTCPWriter::CRWTCPWriter(IRWTCPLink& link, const SRWTCPStationNames& names)
    : m_Link(link), m_Names(names)
{
}

OpcQuality CRWTCPWriter::WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea,
                                         S7ItemType /*eType*/, std::uint32_t ulBstNr,
                                         std::uint32_t ulByteNr, std::uint32_t /*ulBit*/,
                                         std::uint32_t ulCountBytes)
{
    // A busy link would mix this request into a send still in flight. Nothing is sent and nothing
    // is reconnected on this path.
    if (!m_Link.bIsConnected() || m_Link.bSendBusy())
        return OPC_QUALITY_COMM_FAILURE;
    // The data follows a fixed-size header. For example, 2 bytes of data give a request of header
    // size plus 2.
    std::vector<std::uint8_t> request(kFetchWriteHeaderSize + ulCountBytes);
    // The DB number is cut to one header byte, and the length is given in words. In the tests,
    // DB5, byte 10 and 2 bytes on an S7 become DB 5, start 10, length 1.
    BuildFetchWriteHeader(request.data(), kFetchWriteKindWrite, FetchWriteOrgIdOf(eArea),
                          static_cast<std::uint8_t>(ulBstNr),
                          FetchWriteStart(eArea, ulByteNr, m_Names.ePLCType),
                          static_cast<std::uint16_t>(ToFetchWriteWords(eArea, ulCountBytes)));
    std::copy(pData, pData + ulCountBytes, request.begin() + kFetchWriteHeaderSize);

    // If this were not done, an acknowledge left from an earlier write that timed out would be
    // read below as this write's answer.
    DropLeftOver();
    // A failed send leaves the connection in an unknown state, so it is renewed before the failure
    // is reported.
    if (!m_Link.bSend(request.data(), static_cast<std::uint32_t>(request.size())))
    {
        m_Link.Reconnect();
        Log('L', kClass, kMethod, this, "Connection to Station %s bad. Reconnect it",
            m_Names.strAddressText.c_str());
        return OPC_QUALITY_COMM_FAILURE;
    }

    platform::IClock& clock = platform::Clock();
    const std::uint64_t ullStartMs = clock.TickMs();
    std::uint8_t byAck[kFetchWriteHeaderSize];
    std::uint32_t nCount = 0;
    for (;;)
    {
        // nCount is both the room offered to bReceive and, after the call, the number of bytes
        // received, so it must be reset before every round.
        nCount = sizeof byAck;
        if (m_Link.bReceive(byAck, nCount) && nCount > 0)
            break;
        // The subtraction is unsigned on a monotonic tick count. The timeout is passed only when
        // more than the limit has elapsed, so with a 2 ms poll and the default limit the wait ends
        // between 5001 and 5004 ms.
        if (m_Link.bIsClosedByPeer() || clock.TickMs() - ullStartMs > WriteAckTimeoutMs())
        {
            Log('E', kClass, kMethod, this, "timeout for writing in PLC");
            // A late acknowledge would otherwise be taken for the next write's.
            m_Link.Reconnect();
            return OPC_QUALITY_COMM_FAILURE;
        }
        clock.SleepMs(kAckPollMs);
    }
    // An acknowledge has no data, so anything other than exactly one header with the write
    // acknowledge opcode is refused.
    if (nCount != kFetchWriteHeaderSize || !IsFetchWriteAnswerHeader(byAck, kWriteAckOpCode))
    {
        // A short answer is padded with zeros for the log. For example, 3 bytes show as 53 35 10
        // followed by thirteen 00.
        std::uint8_t byShown[kFetchWriteHeaderSize] = {};
        std::copy(byAck, byAck + nCount, byShown);
        Log('L', kClass, kMethod, this,
            "Response for WriteRequest is formaly wrong. Expected len = 16Bytes, Received len = "
            "%dBytes, Header = %s",
            static_cast<int>(nCount), FetchWriteHeaderText(byShown).c_str());
        return OPC_QUALITY_BAD;
    }
    // A well-formed acknowledge can still carry the PLC's error number. This gives BAD and does
    // not reconnect.
    if (byAck[kFetchWriteErrorByte] != 0)
    {
        Log('E', kClass, kMethod, this, "PLC sends a error message with errocde %d (dezimal)",
            byAck[kFetchWriteErrorByte]);
        return OPC_QUALITY_BAD;
    }
    return OPC_QUALITY_GOOD;
}

void CRWTCPWriter::DropLeftOver()
{
    // At most one header's worth is taken, which is one acknowledge. Whatever the receive returns
    // is thrown away.
    std::uint8_t byAck[kFetchWriteHeaderSize];
    std::uint32_t nCount = sizeof byAck;
    m_Link.bReceive(byAck, nCount);
}

void CRWTCPWriter::RenewClosedConnection()
{
    // Nothing else reads the write connection between writes, so only this
    // notices a PLC that went away and came back.
    if (!m_Link.bIsConnected())
        return;
    // The receive both discards a stray acknowledge and lets the link see that the peer closed.
    // That is why bIsClosedByPeer is checked only after it.
    DropLeftOver();
    if (m_Link.bIsClosedByPeer())
        m_Link.Reconnect();
}
} // namespace tagserver
