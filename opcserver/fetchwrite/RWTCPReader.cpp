/*
 * Runs one fetch at a time as a two-state machine: in Idle a tick sends the fetch header for the
 * record at the head of the FIFO and copies its request; in WaitingForAnswer each tick takes what
 * has arrived until the header and the requested bytes are in. A complete answer with a good
 * header and no error byte is converted for timers and counters and handed to every data point of
 * the record. Failures give the data points COMM_FAILURE, or CONFIG_ERROR when the PLC reports an
 * error, and return to Idle; failed sends, closed connections, timeouts and answers out of step
 * reconnect the link.
 */
#include "opcserver/fetchwrite/RWTCPReader.h"

#include "opcserver/base/Log.h"
#include "opcserver/base/TimerThread.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CRWTCPStation::";
constexpr const char* kMethod = "DoReadRequest";

// Big-endian: the bytes 0x12 0x34 give 0x1234.
std::uint16_t WordAt(const std::uint8_t* pBytes)
{
    return static_cast<std::uint16_t>(pBytes[0] << 8 | pBytes[1]);
}

// A timer word as milliseconds: the value in bits 0-9, the time base
// (10 ms times a power of ten) in bits 12-13.
std::uint32_t TimerMilliseconds(std::uint16_t wTimer)
{
    // The word 0x2064 has 100 in bits 0-9, giving 1000 ms, and 2 in bits 12-13, so it is
    // multiplied by ten twice: 100000 ms.
    std::uint32_t ulMs = (wTimer & 0x03FFu) * 10u;
    for (int i = 0; i < ((wTimer >> 12) & 3); ++i)
        ulMs *= 10;
    return ulMs;
}
} // namespace

std::uint32_t FetchAnswerTimeoutMs()
{
    // Asked for on every tick on which a waiting fetch got no bytes.
    return platform::Timeout("FetchWriteAnswerTimeout", 5000);
}

CRWTCPReader::CRWTCPReader(CRWTCPRequestList& requestList, CRWTCPFifo& fifo, IRWTCPLink& link,
                           const SRWTCPStationNames& names)
    : m_RequestList(requestList), m_Fifo(fifo), m_Link(link), m_Names(names)
{
}

void CRWTCPReader::DoReadRequest()
{
    // One step per tick: the fetch goes out on one tick, and its answer is looked for from the
    // next tick on.
    if (m_eFetchState == Idle)
        SendFetch();
    else
        LookForAnswer();
}

void CRWTCPReader::DeleteRequestListRecord(const CRWTCPRequestListRecord* pRecord)
{
    // Only the record of the fetch in flight is kept here; any other record, and null, changes
    // nothing.
    if (pRecord == nullptr || pRecord != m_pReadReqRecord)
        return;
    m_pReadReqRecord = nullptr;
    Log('T', kClass, "DeleteRequestListRecord", this, "m_pReadReqRecord %p deleted",
        static_cast<const void*>(pRecord));
}

std::string CRWTCPReader::RequestText() const
{
    std::string strText;
    GetRequestText(strText, m_eReqS7Object, m_ulReqBstNr, m_ulReqByteNr, m_ulReqCountBytes);
    return strText;
}

void CRWTCPReader::ReportError(OpcQuality wQuality)
{
    if (m_pReadReqRecord != nullptr)
        CRWTCPRequestList::ReportErrorToTags(*m_pReadReqRecord, wQuality);
}

void CRWTCPReader::SendFetch()
{
    CRWTCPRequestListRecord* pRecord = m_Fifo.GetFirst();
    // GetFirst has already moved the record to the waiting list, so a fetch that is not sent here
    // waits for the record's next due scan and is not tried again on the next tick.
    if (pRecord == nullptr || !m_RequestList.Contains(pRecord))
        return;
    // The state stays Idle, so the next tick tries the next queued record.
    if (!m_Link.bIsConnected() || m_Link.bSendBusy())
    {
        CRWTCPRequestList::ReportErrorToTags(*pRecord, OPC_QUALITY_COMM_FAILURE);
        return;
    }
    // Copied because AddRequest and RemoveRequest may widen or narrow the record while its fetch
    // is in flight; the answer's length and its delivery follow what was asked for.
    m_eReqS7Object = pRecord->m_eS7Object;
    m_ulReqBstNr = pRecord->m_ulBstNr;
    m_ulReqByteNr = pRecord->m_ulByteNr;
    m_ulReqCountBytes = pRecord->m_ulCountBytes;
    m_ulReceived = 0;
    std::uint8_t byHeader[kFetchWriteHeaderSize];
    BuildFetchWriteHeader(
        byHeader, 0, FetchWriteOrgIdOf(m_eReqS7Object), static_cast<std::uint8_t>(m_ulReqBstNr),
        FetchWriteStart(m_eReqS7Object, m_ulReqByteNr, m_Names.ePLCType),
        static_cast<std::uint16_t>(ToFetchWriteWords(m_eReqS7Object, m_ulReqCountBytes)));
    if (!m_Link.bSend(byHeader, sizeof byHeader))
    {
        Log('E', kClass, kMethod, this,
            "Cannot Read Data (%s) from Station %s (%s). There is a Communication problem. "
            "Reconnect the line.",
            RequestText().c_str(), m_Names.strName.c_str(), m_Names.strAddressText.c_str());
        m_Link.Reconnect();
        CRWTCPRequestList::ReportErrorToTags(*pRecord, OPC_QUALITY_COMM_FAILURE);
        return;
    }
    m_pReadReqRecord = pRecord;
    // The start of the answer timeout, on the tick clock.
    m_ullFetchStartMs = platform::Clock().TickMs();
    m_eFetchState = WaitingForAnswer;
}

void CRWTCPReader::LookForAnswer()
{
    // Never more than the answer: bytes behind it belong to no fetch of ours.
    const std::uint32_t ulExpected = std::min<std::uint32_t>(
        m_ulReqCountBytes + kFetchWriteHeaderSize, m_byReceiveBuffer.size());
    // In: the room left for this answer; out: the bytes taken. With 10 bytes asked for, the answer
    // is the header plus 10 bytes, and each tick asks only for what is still missing.
    std::uint32_t nCount = ulExpected - m_ulReceived;
    if (!m_Link.bReceive(m_byReceiveBuffer.data() + m_ulReceived, nCount) || nCount == 0)
    {
        if (m_Link.bIsClosedByPeer())
        {
            Log('E', kClass, kMethod, this,
                "Cannot Read Data (%s) from Station %s (%s). There is a Communication problem. "
                "Reconnect the line.",
                RequestText().c_str(), m_Names.strName.c_str(), m_Names.strAddressText.c_str());
            m_Link.Reconnect();
            ReportError(OPC_QUALITY_COMM_FAILURE);
            m_eFetchState = Idle;
            return;
        }
        // Nothing arrived and the connection is open: keep waiting until the timeout has passed.
        if (platform::Clock().TickMs() - m_ullFetchStartMs <= FetchAnswerTimeoutMs())
            return;
        ReportError(OPC_QUALITY_COMM_FAILURE);
        m_eFetchState = Idle;
        Log('E', kClass, kMethod, this,
            "Cannot Read Data (%s) from Station %s. There is a Communication Problem. The PLC "
            "did not respond (timeout).",
            RequestText().c_str(), m_Names.strName.c_str());
        // A late answer would otherwise be taken for the answer of the next fetch.
        m_Link.Reconnect();
        return;
    }
    // Answers may come in pieces over several ticks; m_ulReceived is where the next piece goes.
    m_ulReceived += nCount;
    // The whole answer comes first, so a fetch of zero bytes, whose answer is the header alone, is
    // delivered. A header that arrives alone is checked for an error, because an answer with an
    // error carries no data behind it.
    if (m_ulReceived == ulExpected)
        OnWholeAnswer();
    else if (m_ulReceived == kFetchWriteHeaderSize)
        OnHeaderOnly();
}

void CRWTCPReader::OnHeaderOnly()
{
    const std::uint8_t* pHeader = m_byReceiveBuffer.data();
    // A fetch answer header with error 0 leaves the state WaitingForAnswer for the data still to
    // come.
    if (IsFetchWriteAnswerHeader(pHeader, kFetchAnswerOpCode))
    {
        const std::uint8_t byError = pHeader[kFetchWriteErrorByte];
        // A header without error has its data still on the way.
        if (byError == 0)
            return;
        Log('E', kClass, kMethod, this,
            "Cannot Read Data (%s) from Station %s. The PLC sends the Errorcode %x.",
            RequestText().c_str(), m_Names.strName.c_str(), byError);
        // The PLC answered but refused the request, so the quality is CONFIG_ERROR, not
        // COMM_FAILURE.
        ReportError(OPC_QUALITY_CONFIG_ERROR);
    }
    else
    {
        // The bytes are not a fetch answer, so the stream is out of step; reconnecting drops
        // whatever follows.
        m_Link.Reconnect();
        Log('E', kClass, kMethod, this,
            "reconnect the line to Station %s because data not synchron", m_Names.strName.c_str());
        ReportError(OPC_QUALITY_COMM_FAILURE);
    }
    m_eFetchState = Idle;
}

void CRWTCPReader::OnWholeAnswer()
{
    // Idle first, so that each way out below ends the fetch.
    m_eFetchState = Idle;
    // The record went while its fetch was in flight; the answer is dropped and nobody is told.
    if (m_pReadReqRecord == nullptr || !m_RequestList.Contains(m_pReadReqRecord))
    {
        Log('T', kClass, kMethod, this, "Exit, readrequest is deleted");
        m_pReadReqRecord = nullptr;
        return;
    }
    const std::uint8_t* pHeader = m_byReceiveBuffer.data();
    if (!IsFetchWriteAnswerHeader(pHeader, kFetchAnswerOpCode))
    {
        Log('L', kClass, kMethod, this,
            "Response for ReadRequest is formaly wrong. Expected len = %dBytes, Received len = "
            "%dBytes, Header = %s",
            static_cast<int>(m_ulReqCountBytes + kFetchWriteHeaderSize),
            static_cast<int>(m_ulReceived), FetchWriteHeaderText(pHeader).c_str());
        ReportError(OPC_QUALITY_COMM_FAILURE);
        return;
    }
    if (pHeader[kFetchWriteErrorByte] != 0)
    {
        Log('E', kClass, kMethod, this,
            "Cannot Read Data (%s) from Station %s. The PLC sends the Errorcode %x.",
            RequestText().c_str(), m_Names.strName.c_str(), pHeader[kFetchWriteErrorByte]);
        ReportError(OPC_QUALITY_CONFIG_ERROR);
        return;
    }
    Deliver();
    SetNoPause();
}

void CRWTCPReader::Deliver()
{
    // The requested bytes behind the header, in the PLC's order.
    std::span<const std::uint8_t> data(m_byReceiveBuffer.data() + kFetchWriteHeaderSize,
                                       m_ulReqCountBytes);
    // Timers and counters are two bytes each on the wire.
    const std::uint32_t ulWords = m_ulReqCountBytes / 2;
    if (m_eReqS7Object == S7AreaTimer)
    {
        // Each timer becomes a four-byte millisecond count in host byte order, so the delivered
        // data is twice as long as the bytes fetched.
        m_Conversion.resize(std::size_t{ulWords} * 4);
        for (std::uint32_t i = 0; i < ulWords; ++i)
        {
            const std::uint32_t ulMs = TimerMilliseconds(WordAt(&data[2 * i]));
            std::memcpy(m_Conversion.data() + 4 * i, &ulMs, sizeof ulMs);
        }
        data = m_Conversion;
    }
    else if (m_eReqS7Object == S7AreaCounter)
    {
        m_Conversion.resize(std::size_t{ulWords} * 2);
        for (std::uint32_t i = 0; i < ulWords; ++i)
        {
            // A counter keeps bits 0-9 of its word: 0x1123 gives 0x123.
            const std::uint16_t wCount = WordAt(&data[2 * i]) & 0x03FF;
            std::memcpy(m_Conversion.data() + 2 * i, &wCount, sizeof wCount);
        }
        // m_Conversion is a member, so the span stays valid while the data points read it.
        data = m_Conversion;
    }
    // Every data point of the record gets the whole answer with the requested range, and picks its
    // own bytes from it.
    CRWTCPRequestList::ReportDataToTags(*m_pReadReqRecord, data, m_eReqS7Object, m_ulReqBstNr,
                                        m_ulReqByteNr, m_ulReqCountBytes);
}
} // namespace tagserver
