/*
 * Runs the S7 jobs of one PLC connection on top of the RFC 1006 transport it derives from:
 * connecting with an optional ping and PDU-size negotiation, multiple reads from a caller-built
 * list, a read of one large variable in pieces, and bit and byte writes. Every job method takes
 * m_JobLock and sends its request through Job into the shared answer buffer m_abAnswer. It then
 * hands those bytes to the checks of S7Answers. The negotiated PDU size and the learned item limit
 * decide how many items a list takes and how large read and write pieces are. A failed read drops
 * the connection, while a failed write only returns its code.
 */
#include "opcserver/iso/S7PGClt.h"

#include "common/IsoS7Codec.h"
#include "common/MultipleResponse.h"
#include "opcserver/iso/S7Answers.h"
#include "opcserver/net/Ping.h"
#include "platform/WsaError.h"

#include <algorithm>
#include <cstring>

namespace tagserver
{
namespace
{
// m_abAnswer has this size too, so a grant above it is cut down to it.
constexpr std::int32_t kMaxPduSize = 960; // the answer buffer of every job
// Job header, parameter and one data item header: a PDU must have room for
// data behind them.
constexpr std::int32_t kPduOverhead = 18;
// Eighteen bytes of overhead plus two of data: the smallest grant SetupCommunication accepts.
constexpr std::int32_t kMinPduSize = kPduOverhead + 2;
constexpr std::uint16_t kReadVarsPduRef = 0x0200;
constexpr std::int32_t kPingTimeoutMs = 2000;
constexpr std::int32_t kPingTtl = 30;
constexpr std::int32_t kPingSize = 32;
// Record data of a read in pieces: the records of the block less the record's own header.
constexpr std::size_t kMaxPieceReadBytes = kS7ResponseRecordBytes - tov::kResponseRecordHeaderSize;

std::span<std::uint8_t> Block(SS7Response* pResponse)
{
    // The whole struct, iCursor and iLength included, is handed over as one byte block, the layout
    // the tov response functions work on.
    return {reinterpret_cast<std::uint8_t*>(pResponse), sizeof(SS7Response)};
}

void ClearResponse(SS7Response* pResponse)
{
    // Bytes that no record later writes keep this fill value rather than zero; ResponseReset then
    // prepares the block for appending.
    std::memset(pResponse, 0xEE, sizeof(SS7Response));
    tov::ResponseReset(Block(pResponse));
}

isos7::AnyPointer EntryItem(const SS7ReadList& list, std::size_t index)
{
    isos7::AnyPointer item;
    // The S7 item follows the 4-byte tag in each entry.
    std::memcpy(item.data(), list.abEntries[index] + sizeof(std::int32_t), item.size());
    return item;
}

// The checks both reads start with; the response block is cleared first.
TovResult PrepareRead(const SS7ReadList* pList, SS7Response* pResponse)
{
    if (pList == nullptr || pResponse == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // The block is cleared before the list checks, so even a refused list leaves an empty block
    // for ReadListNext.
    ClearResponse(pResponse);
    if (pList->iItemCount < 1)
        return tov::TOV_E_LIST_EMPTY;
    if (static_cast<std::size_t>(pList->iItemCount) > kReadListMaxItems)
        return tov::TOV_E_LIST_FULL;
    return tov::TOV_OK;
}

std::uint32_t WritePieceLimit(std::int32_t iPduSize)
{
    // Bytes per write job: 932 and 452 are 28 less than PDU sizes 960 and 480. Any other size gets
    // 212 (240 less 28), so a grant of 500 writes 212 bytes per job.
    return iPduSize == 960 ? 932 : iPduSize == 480 ? 452 : 212;
}
} // namespace

std::size_t ReadItemLimit(std::int32_t iPduSize)
{
    // Only the three listed sizes allow more than one item per job. A grant of 500, for example,
    // gives one item per read job.
    switch (iPduSize)
    {
    case 240:
        return 18;
    case 480:
        return 38;
    case 960:
        return 78;
    default:
        return 1;
    }
}

std::string_view GetCommErrorText(TovResult code)
{
    return tov::CommErrorText(code);
}

CS7PGClt::CS7PGClt() = default;

CS7PGClt::~CS7PGClt()
{
    {
        // Taking and releasing the lock waits for a job running on another thread before the
        // connection is closed.
        std::lock_guard lock(m_JobLock);
    }
    Disconnect();
}

int CS7PGClt::ConnectPLC(const char* szLocalAddress, const char* szRemoteHost, std::int32_t iRack,
                         std::int32_t iSlot, std::int32_t iConnectionType,
                         std::int32_t iFastAcknowledge, std::int32_t iPduSize)
{
    std::lock_guard lock(m_JobLock);
    // An open connection is kept as it is; iPduSize is then neither stored nor negotiated.
    if (IsConnected())
        return 0;
    m_iRequestedPduSize = iPduSize;
    // An abort requested through the base class ends the attempt before any ping or socket work.
    if (IsAborted())
        return platform::WSAEINTR;
    if (m_bPingBeforeConnect)
    {
        // A null host is pinged as an empty string. A function set by SetPingFunction replaces the
        // ICMP ping.
        const char* szHost = szRemoteHost ? szRemoteHost : "";
        const int iAnswered = m_Ping ? m_Ping(szHost, kPingTimeoutMs, kPingTtl, kPingSize)
                                     : CPing().Ping(szHost, kPingTimeoutMs, kPingTtl, kPingSize);
        // Only a ping without an answer stops the attempt; with SetPingBeforeConnect(false) no
        // ping is sent.
        if (iAnswered == 0)
            return platform::WSAETIMEDOUT;
    }
    // Any earlier transport is closed first. The size is reset before setup, so a failed
    // negotiation leaves 960 rather than the previous connection's value.
    Disconnect();
    m_iNegotiatedPduSize = kMaxPduSize;
    int iResult =
        Connect(szLocalAddress, szRemoteHost, iRack, iSlot, iConnectionType, iFastAcknowledge);
    if (iResult == 0)
        iResult = static_cast<int>(SetupCommunication());
    if (iResult != 0)
        Disconnect();
    return iResult;
}

void CS7PGClt::DisconnectPLC()
{
    std::lock_guard lock(m_JobLock);
    Disconnect();
}

TovResult CS7PGClt::Job(const std::vector<std::uint8_t>& request, std::uint32_t& nAnswerLength)
{
    // On entry this is the capacity of m_abAnswer; afterwards the checks read it as the length of
    // the answer received.
    nAnswerLength = sizeof m_abAnswer;
    return static_cast<TovResult>(Transact(
        request.data(), static_cast<std::uint32_t>(request.size()), m_abAnswer, nAnswerLength));
}

TovResult CS7PGClt::SetupCommunication()
{
    std::uint32_t nLength = 0;
    const TovResult result =
        Job(isos7::BuildSetupRequest(static_cast<std::uint16_t>(m_iRequestedPduSize)), nLength);
    if (result != tov::TOV_OK)
        return result;
    const std::uint8_t* a = m_abAnswer;
    // The answer must be an acknowledgement with data for the setup function, with zero in bytes
    // 10 and 11 and long enough to hold the granted size in bytes 18 and 19.
    if (nLength < 20 || a[0] != isos7::kProtocolId || a[1] != isos7::kMsgAckData || a[7] != 8 ||
        a[10] != 0 || a[11] != 0 || a[12] != isos7::kFuncSetup)
        return tov::TOV_I_NOT_A_PDU_MSG;
    // Big-endian: bytes 0x01 0xE0 grant 480.
    const std::int32_t iGranted = (a[18] << 8) | a[19];
    // A PDU without room for data cannot carry a job; more than the answer
    // buffer holds is not taken.
    if (iGranted < kMinPduSize)
        return tov::TOV_I_NOT_A_PDU_MSG;
    // A grant of 1920 becomes 960; a grant of 480 is kept as it is.
    m_iNegotiatedPduSize = std::min(iGranted, kMaxPduSize);
    return tov::TOV_OK;
}

TovResult CS7PGClt::ReadListInit(SS7ReadList* pList)
{
    if (pList == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // Zeroes the count, the answer bytes, the full flag and every entry.
    std::memset(pList, 0, sizeof *pList);
    return tov::TOV_OK;
}

TovResult CS7PGClt::ReadListAdd(SS7ReadList* pList, std::int32_t iTag, TovArea eArea,
                                std::int32_t iDbNumber, std::int32_t iStart,
                                std::int32_t iCount) const
{
    if (pList == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // Read once, so the item limit and the room below use the same size even if a connect on
    // another thread changes it meanwhile.
    const std::int32_t iPduSize = m_iNegotiatedPduSize;
    std::size_t nItemLimit = ReadItemLimit(iPduSize);
    // The learned limit can only lower the table's value. ConnectPLC does not reset it, so it also
    // holds for later connections.
    if (const std::size_t nLearned = m_nLearnedItemLimit; nLearned != 0)
        nItemLimit = std::min(nItemLimit, nLearned);
    // iFull, set by an earlier overfull add, blocks every further add until ReadListInit.
    if (pList->iFull != 0 || pList->iItemCount < 0 ||
        static_cast<std::size_t>(pList->iItemCount) + 1 > nItemLimit)
        return tov::TOV_E_LIST_FULL;
    // Areas from TovAreaDI up to, but not including, TovAreaTimer are refused.
    if (eArea >= TovAreaDI && eArea < TovAreaTimer)
        return tov::TOV_E_INVALID_REGION;
    if (iCount < 0 || iCount > 0xFFFF)
        return tov::TOV_E_INVALID_AMOUNT;
    if (iStart < 0)
        return tov::TOV_E_INVALID_START_VALUE;
    if (iDbNumber < 0 || iDbNumber > 0xFFFF)
        return tov::TOV_E_INVALID_BLOC_NUMBER;
    std::int32_t iBytes = static_cast<std::int32_t>(isos7::ElementBytes(eArea, iCount));
    // Answer data are padded to an even length, so a 3-byte item counts as 4.
    iBytes += iBytes % 2;
    const std::int32_t iRoom = iPduSize - kPduOverhead;
    // Each answer item also has a 4-byte header. At PDU 240 the room is 222: with 200 data bytes
    // in two items, a third item of 10 needs 200 + 12 + 10 = 222 and fits. A first item is never
    // refused here.
    if (pList->iItemCount > 0 && pList->iAnswerBytes + 4 * (pList->iItemCount + 1) + iBytes > iRoom)
        return tov::TOV_E_TOO_MANY_REQUEST_DATA;

    const isos7::SVariable variable{eArea, static_cast<std::uint16_t>(iDbNumber),
                                    static_cast<std::uint32_t>(iStart),
                                    static_cast<std::uint16_t>(iCount), 0};
    isos7::AnyPointer item;
    const TovResult result = isos7::BuildAnyPointer(variable, false, item);
    if (result != tov::TOV_OK)
        return result;
    std::uint8_t* pEntry = pList->abEntries[pList->iItemCount];
    std::memcpy(pEntry, &iTag, sizeof iTag);
    std::memcpy(pEntry + sizeof iTag, item.data(), item.size());
    // The item is kept even when it overflows the room.
    ++pList->iItemCount;
    pList->iAnswerBytes += iBytes;
    // Only a first item can exceed the room here, because later ones were refused above; for
    // example, 1000 bytes at PDU 960. The list is then marked full, and the caller gets
    // TOV_E_LIST_OVERFULL with the item already in the list.
    if (pList->iAnswerBytes > iRoom)
    {
        pList->iFull = 1;
        return tov::TOV_E_LIST_OVERFULL;
    }
    return tov::TOV_OK;
}

TovResult CS7PGClt::ReadVars(const SS7ReadList* pList, SS7Response* pResponse)
{
    std::lock_guard lock(m_JobLock);
    TovResult result = PrepareRead(pList, pResponse);
    if (result != tov::TOV_OK)
        return result;
    std::vector<isos7::AnyPointer> items;
    for (std::int32_t i = 0; i < pList->iItemCount; ++i)
        items.push_back(EntryItem(*pList, static_cast<std::size_t>(i)));
    std::uint32_t nLength = 0;
    // All entries go into one read job with a fixed PDU reference.
    result = Job(isos7::BuildReadRequest(kReadVarsPduRef, items), nLength);
    const isos7::ByteView answer{m_abAnswer, nLength};
    if (result == tov::TOV_OK)
        result = CheckJobAnswer(answer, isos7::kFuncReadVar,
                                static_cast<std::uint8_t>(pList->iItemCount));
    // The same code stands for a function or an item-count mismatch. LearnItemLimit keeps a count
    // only from a read answer that carried fewer items than asked for.
    if (result == tov::TOV_E_INVALID_BLOC_1)
        LearnItemLimit(nLength, pList->iItemCount);
    if (result == tov::TOV_OK)
        result = FillReadRecords(answer, *pList, Block(pResponse));
    // Any failure closes the connection, so the next job starts on a new one.
    if (result != tov::TOV_OK)
        Disconnect();
    return result;
}

void CS7PGClt::LearnItemLimit(std::uint32_t nAnswerLength, std::int32_t iAsked)
{
    // The job still fails, as the answer does not tell which items it left
    // out; later jobs ask for no more items than it carried.
    if (nAnswerLength < isos7::kAckHeaderSize + 2 || m_abAnswer[12] != isos7::kFuncReadVar)
        return;
    const std::size_t nAnswered = m_abAnswer[13];
    const std::size_t nLearned = m_nLearnedItemLimit;
    // If 25 items were asked for and 20 answered, the limit becomes 20. A later answer of 22 does
    // not raise it, and counts of 0 or at least the number asked are ignored.
    if (nAnswered > 0 && nAnswered < static_cast<std::size_t>(iAsked) &&
        (nLearned == 0 || nAnswered < nLearned))
        m_nLearnedItemLimit = nAnswered;
}

TovResult CS7PGClt::ReadListNext(SS7Response* pResponse, std::int32_t& iTag,
                                 std::int32_t& iItemStatus, std::int32_t& iLength,
                                 const std::uint8_t*& pData)
{
    if (pResponse == nullptr)
        return tov::TOV_E_INVALID_PTR;
    tov::SResponseRecord record;
    // Static and lock-free, since it only reads the caller's block. pData points into that block
    // and stays valid until the block is cleared or refilled.
    const TovResult result = tov::ResponseNext(Block(pResponse), record);
    if (result != tov::TOV_OK)
        return result;
    iTag = record.iTag;
    iItemStatus = record.uStatus;
    iLength = record.uLength;
    pData = record.pData;
    return tov::TOV_OK;
}

TovResult CS7PGClt::ReadVarInPieces(const SS7ReadList* pList, SS7Response* pResponse)
{
    std::lock_guard lock(m_JobLock);
    const TovResult prepared = PrepareRead(pList, pResponse);
    if (prepared != tov::TOV_OK)
        return prepared;
    isos7::SVariable variable;
    // Only the list's first entry is read; its S7 item gives the area, start and count.
    if (!isos7::ParseAnyPointer(EntryItem(*pList, 0), variable))
        return tov::TOV_E_INVALID_ANYPTR_REGION;
    std::int32_t iTag = 0;
    std::memcpy(&iTag, pList->abEntries[0], sizeof iTag);
    // Timers and counters are addressed per 2-byte element, so start and count go as elements and
    // each piece keeps an even byte count.
    const bool bWords = isos7::IsTimerOrCounter(variable.eArea);
    const std::size_t nTotal = isos7::ElementBytes(variable.eArea, variable.uCount);
    if (nTotal == 0)
        return tov::TOV_E_INVALID_AMOUNT;
    // The variable would not fit one record of the block; the connection is dropped as after other
    // failed reads.
    if (nTotal > kMaxPieceReadBytes)
    {
        Disconnect();
        return tov::TOV_E_RECEIVEBUFFER_TOO_SMALL;
    }

    std::vector<std::uint8_t> data;
    data.reserve(nTotal);
    while (data.size() < nTotal)
    {
        // A piece fills a PDU less the overhead. At 960 that is 942 bytes, so 1000 bytes come as
        // 942 + 58.
        std::size_t nPiece =
            std::min<std::size_t>(m_iNegotiatedPduSize - kPduOverhead, nTotal - data.size());
        if (bWords)
            nPiece &= ~std::size_t{1};
        isos7::SVariable piece = variable;
        // The start moves by what has arrived, not by what was asked for, since an answer may
        // carry fewer bytes than nPiece.
        piece.uStart += static_cast<std::uint32_t>(bWords ? data.size() / 2 : data.size());
        piece.uCount = static_cast<std::uint16_t>(bWords ? nPiece / 2 : nPiece);
        isos7::AnyPointer item;
        TovResult result = isos7::BuildAnyPointer(piece, false, item);
        std::uint32_t nLength = 0;
        if (result == tov::TOV_OK)
            result = Job(isos7::BuildReadRequest(0x0000, {&item, 1}), nLength);
        isos7::ByteView bytes;
        if (result == tov::TOV_OK)
            result = CheckPieceAnswer({m_abAnswer, nLength}, nPiece, bytes);
        if (result != tov::TOV_OK)
        {
            // A refused item leaves the connection open, while every other failure drops it. In
            // both cases no record is appended.
            if (result != tov::TOV_A_CANNOT_READ_DATA)
                Disconnect();
            return result;
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // All pieces go into one good record under the entry's tag.
    return tov::ResponseAppend(Block(pResponse), iTag, tov::kItemStatusGood, data);
}

TovResult CS7PGClt::WriteBitVar(TovArea eArea, std::int32_t iDbNumber, std::int32_t iByte,
                                std::int32_t iBit, std::uint8_t bValue)
{
    // Arguments are checked before the lock, so a bad call never waits for a running job.
    if (iByte < 0)
        return tov::TOV_E_INVALID_START_VALUE;
    if (iDbNumber < 0 || iDbNumber > 0xFFFF)
        return tov::TOV_E_INVALID_BLOC_NUMBER;
    std::lock_guard lock(m_JobLock);
    const isos7::SVariable variable{eArea, static_cast<std::uint16_t>(iDbNumber),
                                    static_cast<std::uint32_t>(iByte), 1,
                                    static_cast<std::uint8_t>(iBit & 7)};
    isos7::AnyPointer item;
    TovResult result = isos7::BuildAnyPointer(variable, true, item);
    if (result != tov::TOV_OK)
        return result;
    // Any nonzero value writes a 1.
    const std::uint8_t value = bValue != 0 ? 1 : 0;
    std::uint32_t nLength = 0;
    result = Job(isos7::BuildWriteRequest(item, isos7::kDataBit, 1, {&value, 1}), nLength);
    // Unlike a read, a failed write keeps the connection.
    if (result != tov::TOV_OK)
        return result;
    return CheckWriteBitAnswer({m_abAnswer, nLength});
}

TovResult CS7PGClt::WriteBytesVar(TovArea eArea, std::int32_t iDbNumber, std::int32_t iStart,
                                  std::int32_t iCount, const std::uint8_t* pData)
{
    const bool bWords = isos7::IsTimerOrCounter(eArea);
    // Word areas need an even byte count, so 3 bytes for timers are refused.
    if (iCount < 0 || (bWords && iCount % 2 != 0))
        return tov::TOV_E_INVALID_AMOUNT;
    if (iCount > 0 && pData == nullptr)
        return tov::TOV_E_INVALID_PTR;
    if (iStart < 0)
        return tov::TOV_E_INVALID_START_VALUE;
    if (iDbNumber < 0 || iDbNumber > 0xFFFF)
        return tov::TOV_E_INVALID_BLOC_NUMBER;
    std::lock_guard lock(m_JobLock);
    const std::uint32_t nLimit = WritePieceLimit(m_iNegotiatedPduSize);
    const std::uint32_t nCount = static_cast<std::uint32_t>(iCount);
    // A count of 0 sends no job and returns TOV_OK.
    for (std::uint32_t nWritten = 0; nWritten < nCount;)
    {
        // At PDU 960, 1000 bytes go as 932 + 68.
        const std::uint32_t nPiece = std::min(nLimit, nCount - nWritten);
        const isos7::SVariable variable{
            eArea, static_cast<std::uint16_t>(iDbNumber),
            static_cast<std::uint32_t>(iStart) + (bWords ? nWritten / 2 : nWritten),
            static_cast<std::uint16_t>(bWords ? nPiece / 2 : nPiece), 0};
        isos7::AnyPointer item;
        TovResult result = isos7::BuildAnyPointer(variable, false, item);
        if (result != tov::TOV_OK)
            return result;
        const std::uint8_t uTransportSize = bWords ? isos7::kDataOctets : isos7::kDataByte;
        // The length field is in bytes for octet data and in bits for byte data, so 10 bytes give
        // 80.
        const std::uint16_t uLengthField = static_cast<std::uint16_t>(bWords ? nPiece : nPiece * 8);
        std::uint32_t nLength = 0;
        result = Job(isos7::BuildWriteRequest(item, uTransportSize, uLengthField,
                                              {pData + nWritten, nPiece}),
                     nLength);
        if (result == tov::TOV_OK)
            result = CheckWriteBytesAnswer({m_abAnswer, nLength});
        // Stops at the first failed piece; pieces written before it stay in the PLC.
        if (result != tov::TOV_OK)
            return result;
        nWritten += nPiece;
    }
    return tov::TOV_OK;
}
} // namespace tagserver
