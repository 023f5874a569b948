// The multiple read and write lists: built in the caller's memory, sent in
// one S7 request, the answer walked record by record.

#include "comclient/ClientStubs.h"
#include "comclient/ClientWrapper.h"
#include "comclient/TovcomClt.h"
#include "common/IsoS7Codec.h"
#include "common/MultipleResponse.h"
#include "common/TovResult.h"

#include <cstring>
#include <span>

using namespace tovclt;

namespace
{
// Builds multiple read and write lists in structs the caller owns, sends each list's items in one
// stub call, and stores the answer back in the caller's TovMultipleResponse for walking. A read
// list goes Init, then one Add per item, then TovReadMultipleBytes, then Response_Init and
// Response_Next. A write list follows the same order with its own Add functions and send. Every
// Add writes a 4-byte tag followed by a 10-byte pointer into the next item row, so kItemSize times
// the item count is the item byte count sent. The byte counters kept in each list are tested
// against the PDU limits at every Add, and the write data count is bounded again before sending.
constexpr std::int32_t kItemSize = 14;
// A read list's answer data (each item's bytes and its 4-byte head) and a
// write request's parameter and data bytes stay within what one PDU of 240
// bytes carries.
constexpr std::int64_t kMaxReadData = 224;
constexpr std::int64_t kMaxWriteRequest = 240;
// Bytes of a write request beyond the items' parameters and data, counted in every room test.
constexpr std::int64_t kWriteOverhead = 28;
// Each write item adds 12 bytes to lParameterBytes, so the room left shrinks by that much per
// item.
constexpr std::int32_t kParameterBytesPerItem = 12;
constexpr std::size_t kReadResponseSize = sizeof(TovMultipleResponse);
// Writes answer through a narrower view of the same struct: an 8-byte head plus 8 bytes for each
// possible item.
constexpr std::size_t kWriteResponseSize = 8 + TOVCLT_MAX_LIST_ITEMS * 8;

std::span<std::uint8_t> ReadBlock(TovMultipleResponse* pResponse)
{
    // The span aliases the caller's struct, so resetting or filling it changes pResponse in place.
    return {reinterpret_cast<std::uint8_t*>(pResponse), kReadResponseSize};
}
std::span<std::uint8_t> WriteBlock(TovMultipleResponse* pResponse)
{
    return {reinterpret_cast<std::uint8_t*>(pResponse), kWriteResponseSize};
}

// The checks that every Add starts with, in their order.
TovResult CheckAdd(const void* pList, std::int32_t lItemCount, int32_t lArea)
{
    if (pList == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // A negative count and a list already holding TOVCLT_MAX_LIST_ITEMS items both report
    // TOV_E_LIST_FULL; the +1 counts the item about to be added.
    if (lItemCount < 0 || lItemCount + 1 > TOVCLT_MAX_LIST_ITEMS)
        return tov::TOV_E_LIST_FULL;
    if (!IsValidRegion(lArea))
        return tov::TOV_E_INVALID_REGION;
    return tov::TOV_OK;
}

// The checks of both send functions.
TovResult CheckSend(const TovContextHandle* pContextHandle, const void* pList,
                    std::int32_t lItemCount, const TovMultipleResponse* pResponse)
{
    // The order decides the code when several things are wrong: a null context beats null
    // pointers, which beat a bad count; 0 items gives TOV_E_LIST_EMPTY and more than
    // TOVCLT_MAX_LIST_ITEMS gives TOV_E_LIST_FULL.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    if (pList == nullptr || pResponse == nullptr)
        return tov::TOV_E_INVALID_PTR;
    if (lItemCount < 1)
        return tov::TOV_E_LIST_EMPTY;
    if (lItemCount > TOVCLT_MAX_LIST_ITEMS)
        return tov::TOV_E_LIST_FULL;
    return tov::TOV_OK;
}

// The answer of a send into the response block: the records on success (0xE0000014
// when they would not fit), none on failure.
TovResult TakeAnswer(TovResult result, const CRpcBuffer& answer, std::span<std::uint8_t> block)
{
    // A successful result with no answer bytes also lands here: the block is reset and TOV_OK is
    // still returned.
    if (result != tov::TOV_OK || answer.p == nullptr || answer.n < 1)
    {
        tov::ResponseReset(block);
        return result;
    }
    // answer.n is at least 1 here, so the cast to size_t never sees a negative count.
    return tov::ResponseSet(block, {answer.p, static_cast<std::size_t>(answer.n)});
}

void PutU16(std::uint8_t* p, std::uint32_t value)
{
    // Big-endian order: 0x1234 becomes 0x12 then 0x34, and bits above the low 16 are dropped.
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

// Adds a write item whose pointer is already built: its data header and
// bytes go to the data part, followed by a fill byte after an odd count.
TovResult AddWriteItem(TovMultipleWriteList* pList, int32_t lTag, const std::uint8_t* pointer,
                       std::uint8_t uTransportSize, std::uint16_t uLengthField,
                       const uint8_t* pData, std::uint16_t uBytes)
{
    // No room check is made here; callers run CheckWriteRoom first, which counts the same 4-byte
    // head, n bytes and fill byte. With 3 data bytes the item takes 4 + 3 + 1 = 8 bytes, and
    // lUsedData grows by 8.
    const std::int32_t used = pList->lUsedData;
    std::uint8_t* p = pList->abData + used;
    p[0] = isos7::kReturnOk;
    p[1] = uTransportSize;
    PutU16(p + 2, uLengthField);
    if (uBytes > 0)
        std::memcpy(p + 4, pData, uBytes);
    if (uBytes % 2 != 0)
        p[4 + uBytes] = 0;
    std::uint8_t* item = pList->abItems[pList->lItemCount];
    // The tag is copied in host byte order; only the pointer bytes are already in wire form.
    std::memcpy(item, &lTag, sizeof lTag);
    std::memcpy(item + 4, pointer, 10);
    pList->lUsedData = used + 4 + uBytes + uBytes % 2;
    // The counts are bumped only after both the data and the item row are written.
    pList->lItemCount += 1;
    pList->lParameterBytes += kParameterBytesPerItem;
    return tov::TOV_OK;
}

// The room test of a write item of n data bytes; a list whose counts the
// caller spoiled has no room.
TovResult CheckWriteRoom(const TovMultipleWriteList* pList, std::uint16_t n)
{
    const std::int64_t used = pList->lUsedData;
    const std::int64_t parameter = pList->lParameterBytes;
    // The sums are done in 64 bits so spoiled counts cannot wrap. For two items (24 parameter
    // bytes), 20 used bytes and n = 5, the sum is 24 + 20 + 5 + 1 + 28 = 78, well under 240.
    if (used < 0 || parameter < 0 || used > kMaxWriteRequest ||
        parameter + used + n + n % 2 + kWriteOverhead > kMaxWriteRequest)
        return tov::TOV_E_TOO_MANY_REQUEST_DATA;
    return tov::TOV_OK;
}
} // namespace

extern "C" TovResult Tov_MRL_Request_Init(TovMultipleReadList* pList)
{
    if (pList == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // Zeroing resets the item count and the byte counters, so the first Add writes row 0.
    std::memset(pList, 0, sizeof *pList);
    return tov::TOV_OK;
}

extern "C" TovResult Tov_MRL_Request_Add(TovMultipleReadList* pList, int32_t lTag, int32_t lArea,
                                         int32_t lDBNumber, int32_t lStart, int32_t lCount)
{
    // The count is read only when pList is non-null, so CheckAdd reports the null pointer rather
    // than the code dereferencing it.
    if (const TovResult result = CheckAdd(pList, pList ? pList->lItemCount : 0, lArea);
        result != tov::TOV_OK)
        return result;
    // The quantity is cut to 16 bits and rounded up to even: 7 bytes reserve 8.
    const auto n = static_cast<std::uint16_t>(ComputeQuantityBytes(lArea, lCount));
    const std::int64_t p = n + n % 2;
    // Each item costs its padded bytes plus a 4-byte head in the answer. For an empty list with n
    // = 7, the sum is 0 + 0 + 4 + 8 = 12; the test fails once the total passes 224.
    if (std::int64_t{pList->lReservedBytes} + 4 * std::int64_t{pList->lItemCount} + 4 + p >
        kMaxReadData)
        return tov::TOV_E_TOO_MANY_REQUEST_DATA;
    std::uint8_t* item = pList->abItems[pList->lItemCount];
    // The pointer is formatted straight into the next row; if formatting fails the count is not
    // bumped, so the next Add reuses that row.
    if (const TovResult result =
            FormatAnyPtrForDataTypes(item + 4, lArea, lDBNumber, lStart, lCount, 0);
        result != tov::TOV_OK)
        return result;
    std::memcpy(item, &lTag, sizeof lTag);
    pList->lItemCount += 1;
    pList->lReservedBytes += static_cast<std::int32_t>(p);
    return tov::TOV_OK;
}

extern "C" TovResult TovReadMultipleBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, int32_t hLine,
                                          const TovMultipleReadList* pList,
                                          TovMultipleResponse* pResponse, int16_t* pCpuError)
{
    if (const TovResult result =
            CheckSend(pContextHandle, pList, pList ? pList->lItemCount : 0, pResponse);
        result != tov::TOV_OK)
        return result;
    CRpcBuffer answer;
    int16_t sCpuError = 0;
    // sCpuError is a local so that pCpuError may be null; the caller's copy is written only after
    // delivery.
    const SOutcome outcome = stub::TovRPC_ReadMultipleDataTypes(
        pContextHandle, hClient, hAdapter, hLine, pList->lItemCount * kItemSize, pList->abItems[0],
        &answer.n, &answer.p, &sCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    if (pCpuError != nullptr)
        *pCpuError = sCpuError;
    // The read answer may use the whole struct as its block.
    return TakeAnswer(outcome.result, answer, ReadBlock(pResponse));
}

extern "C" TovResult Tov_MRL_Response_Init(TovMultipleResponse* pResponse)
{
    // Only the cursor is rewound and the stored records are not touched, so a response can be
    // walked again; a null pointer still returns TOV_OK.
    if (pResponse != nullptr)
        pResponse->lCursor = 0;
    return tov::TOV_OK;
}

// The write Init is an alias of the read one, so it rewinds the same lCursor field.
extern "C" TovResult Tov_MWL_Response_Init(TovMultipleResponse* pResponse)
    __attribute__((alias("Tov_MRL_Response_Init")));

extern "C" TovResult Tov_MRL_Response_Next(TovMultipleResponse* pResponse, int32_t* plTag,
                                           int32_t* plStatus, int32_t* plCount, uint8_t** ppData)
{
    if (pResponse == nullptr || plTag == nullptr || plStatus == nullptr || plCount == nullptr ||
        ppData == nullptr)
        return tov::TOV_E_INVALID_PTR;
    tov::SResponseRecord record;
    const TovResult result = tov::ResponseNext(ReadBlock(pResponse), record);
    if (result != tov::TOV_OK)
        return result;
    *plTag = record.iTag;
    *plStatus = static_cast<std::int16_t>(record.uStatus);
    *plCount = static_cast<std::int16_t>(record.uLength);
    *ppData = const_cast<std::uint8_t*>(record.pData);
    return tov::TOV_OK;
}

extern "C" TovResult Tov_MRL_Response_NextEx(TovMultipleResponse* pResponse, int32_t* plTag,
                                             int32_t* plStatus, int32_t lBufferSize,
                                             int32_t* plCount, uint8_t* pBuffer)
{
    // pBuffer may be null when lBufferSize is 0 or less; a negative size is treated as 0 for the
    // copy.
    if (pResponse == nullptr || plTag == nullptr || plStatus == nullptr || plCount == nullptr ||
        (pBuffer == nullptr && lBufferSize > 0))
        return tov::TOV_E_INVALID_PTR;
    tov::SResponseRecord record;
    const std::size_t size = lBufferSize > 0 ? static_cast<std::size_t>(lBufferSize) : 0;
    // The caller's outputs are written only when ResponseNextCopy returns TOV_OK.
    const TovResult result = tov::ResponseNextCopy(ReadBlock(pResponse), {pBuffer, size}, record);
    if (result != tov::TOV_OK)
        return result;
    *plTag = record.iTag;
    *plStatus = static_cast<std::int16_t>(record.uStatus);
    *plCount = static_cast<std::int16_t>(record.uLength);
    return tov::TOV_OK;
}

extern "C" TovResult Tov_MWL_Request_Init(TovMultipleWriteList* pList)
{
    if (pList == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // Same reset as for the read list, which also zeroes lUsedData and lParameterBytes.
    std::memset(pList, 0, sizeof *pList);
    return tov::TOV_OK;
}

extern "C" TovResult Tov_MWL_Request_Add(TovMultipleWriteList* pList, int32_t lTag, int32_t lArea,
                                         int32_t lDBNumber, int32_t lStart, int32_t lCount,
                                         const uint8_t* pData)
{
    if (const TovResult result = CheckAdd(pList, pList ? pList->lItemCount : 0, lArea);
        result != tov::TOV_OK)
        return result;
    const auto n = static_cast<std::uint16_t>(ComputeQuantityBytes(lArea, lCount));
    // The room test runs before the data pointer is checked, so a full list reports
    // TOV_E_TOO_MANY_REQUEST_DATA even when pData is null; a null pData is accepted when n is 0.
    if (const TovResult result = CheckWriteRoom(pList, n); result != tov::TOV_OK)
        return result;
    if (n > 0 && pData == nullptr)
        return tov::TOV_E_INVALID_PTR;
    std::uint8_t pointer[10];
    if (const TovResult result =
            FormatAnyPtrForDataTypes(pointer, lArea, lDBNumber, lStart, lCount, 0);
        result != tov::TOV_OK)
        return result;
    // Only the low byte of lArea selects the area. Timers and counters go as octets with a length
    // in bytes, other areas as bytes with a length in bits, so n = 4 gives a length field of 32.
    const bool bOctets = isos7::IsTimerOrCounter(static_cast<TovArea>(lArea & 0xFF));
    return AddWriteItem(pList, lTag, pointer, bOctets ? isos7::kDataOctets : isos7::kDataByte,
                        static_cast<std::uint16_t>(bOctets ? n : n * 8u), pData, n);
}

extern "C" TovResult Tov_MWL_Request_Add_Bit(TovMultipleWriteList* pList, int32_t lTag,
                                             int32_t lArea, int32_t lDBNumber, int32_t lByteAddress,
                                             int32_t lBit, const uint8_t* pValue)
{
    if (const TovResult result = CheckAdd(pList, pList ? pList->lItemCount : 0, lArea);
        result != tov::TOV_OK)
        return result;
    // Room is tested with the area's quantity for a count of 1.
    const auto n = static_cast<std::uint16_t>(ComputeQuantityBytes(lArea, 1));
    if (const TovResult result = CheckWriteRoom(pList, n); result != tov::TOV_OK)
        return result;
    std::uint8_t pointer[10];
    if (const TovResult result =
            FormatAnyPtrForDataBits(pointer, lArea, lDBNumber, lByteAddress, 1, lBit);
        result != tov::TOV_OK)
        return result;
    // Unlike the byte Add, the value pointer is checked only after the pointer is formatted, so a
    // formatting error is reported first.
    if (pValue == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // One bit goes with transport size bit, length field 1 and one data byte, which AddWriteItem
    // pads to 6 bytes of data.
    return AddWriteItem(pList, lTag, pointer, isos7::kDataBit, 1, pValue, 1);
}

extern "C" TovResult TovWriteMultipleBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                           int32_t hAdapter, int32_t hLine,
                                           const TovMultipleWriteList* pList,
                                           TovMultipleResponse* pResponse, int16_t* pCpuError)
{
    if (const TovResult result =
            CheckSend(pContextHandle, pList, pList ? pList->lItemCount : 0, pResponse);
        result != tov::TOV_OK)
        return result;
    // The data count lives in caller memory, so it is bounded again by the real size of abData
    // before that many bytes are sent.
    if (pList->lUsedData < 0 || pList->lUsedData > static_cast<std::int32_t>(sizeof pList->abData))
        return tov::TOV_E_TOO_MANY_REQUEST_DATA;
    CRpcBuffer answer;
    int16_t sCpuError = 0;
    // The items and the data part go in one call, with the data count sent as stored.
    const SOutcome outcome = stub::TovRPC_WriteMultipleDataTypes(
        pContextHandle, hClient, hAdapter, hLine, pList->lItemCount * kItemSize, pList->abItems[0],
        pList->lUsedData, pList->abData, &answer.n, &answer.p, &sCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    if (pCpuError != nullptr)
        *pCpuError = sCpuError;
    // The write answer is stored through the narrower write view.
    return TakeAnswer(outcome.result, answer, WriteBlock(pResponse));
}

extern "C" TovResult Tov_MWL_Response_Next(TovMultipleResponse* pResponse, int32_t* plTag,
                                           int32_t* plResult)
{
    if (pResponse == nullptr || plTag == nullptr || plResult == nullptr)
        return tov::TOV_E_INVALID_PTR;
    // ResponseNextWrite writes the tag and the result straight into the caller's variables.
    return tov::ResponseNextWrite(WriteBlock(pResponse), *plTag, *plResult);
}
