/*
 * Checks the answer bytes of the client's S7 jobs and turns them into a result code, and for a
 * multiple read appends one response record per item to the caller's block. CheckAnswerHead is the
 * common first step. CheckJobAnswer adds the test of function and item count, and the piece-read
 * and bit-write checks build on it. The byte-write check reads only the head and its single item's
 * return code. No function keeps state; each only reads the bytes it is given.
 */
#include "opcserver/iso/S7Answers.h"

#include "common/MultipleResponse.h"
#include "opcserver/iso/S7PGClt.h"

#include <cstring>

namespace tagserver
{
namespace
{
// Offset of the first data item. Each item is a 4-byte header followed by its data; the header's
// first byte is the return code and its second the transport size.
constexpr std::size_t kFirstItem = isos7::kAckHeaderSize + 2; // behind the 2-byte parameter

bool IsByteData(const isos7::SDataItem& item)
{
    // Only an item returned OK as byte or octet data carries bytes the caller can use; every other
    // item becomes a failed record.
    return item.uReturnCode == isos7::kReturnOk &&
           (item.uTransportSize == isos7::kDataByte || item.uTransportSize == isos7::kDataOctets);
}

// The checks every answer starts with: 0 for an acknowledgement with data,
// no error and a 2-byte parameter.
TovResult CheckAnswerHead(isos7::ByteView answer)
{
    isos7::SAnswer head;
    if (!isos7::ParseAnswerHeader(answer, head))
        return tov::TOV_E_INVALID_RESPONSE_MSG;
    // A plain acknowledgement without data means the PLC refused the job, so it is told apart
    // before the unknown-type test below.
    if (head.uProtocolId == isos7::kProtocolId && head.uType == isos7::kMsgAck)
        return tov::TOV_A_COMMAND_NOT_POSSIBLE;
    if (head.uProtocolId != isos7::kProtocolId || head.uType != isos7::kMsgAckData)
        return tov::TOV_E_UNKNOWN_MSGTYPE;
    if (head.uErrorClass != 0 || head.uErrorCode != 0)
        return tov::TOV_A_COMMAND_NOT_POSSIBLE;
    if (head.uParamLength != 2)
        return tov::TOV_E_NO_PLAUSIBLE_LEN;
    return tov::TOV_OK;
}

// The return code of a write's one item.
TovResult WriteReturnCode(isos7::ByteView answer)
{
    // The test is "<=" because the return code sits at kFirstItem itself; an answer that ends just
    // before that offset has no item.
    if (answer.size() <= kFirstItem)
        return tov::TOV_E_INVALID_RESPONSE_MSG;
    return answer[kFirstItem] == isos7::kReturnOk ? tov::TOV_OK : tov::TOV_A_CANNOT_WRITE_DATA;
}
} // namespace

TovResult CheckJobAnswer(isos7::ByteView answer, std::uint8_t uFunction, std::uint8_t uItemCount)
{
    const TovResult result = CheckAnswerHead(answer);
    if (result != tov::TOV_OK)
        return result;
    // Makes sure the 2-byte parameter behind the header is present before its function and item
    // count (bytes 12 and 13) are compared.
    if (answer.size() < kFirstItem)
        return tov::TOV_E_INVALID_RESPONSE_MSG;
    // A count other than the one asked for fails the whole job, since the items can no longer be
    // matched to the list; ReadVars uses this code to learn a smaller item limit.
    if (answer[12] != uFunction || answer[13] != uItemCount)
        return tov::TOV_E_INVALID_BLOC_1;
    return tov::TOV_OK;
}

TovResult FillReadRecords(isos7::ByteView answer, const SS7ReadList& list,
                          std::span<std::uint8_t> block)
{
    std::size_t offset = kFirstItem;
    for (std::int32_t i = 0; i < list.iItemCount; ++i)
    {
        // Items begin at even offsets. After an item at 14 with 3 data bytes, the next header
        // would be at 14 + 4 + 3 = 21, so it is rounded up to 22.
        offset += offset % 2;
        isos7::SDataItem item;
        if (!isos7::ParseDataItem(answer, offset, item))
            return tov::TOV_E_UNEXPECTED_DATA_LEN;
        std::int32_t iTag = 0;
        // The entry's first four bytes hold the caller's tag. It is copied out with memcpy because
        // an entry has no alignment.
        std::memcpy(&iTag, list.abEntries[i], sizeof iTag);
        // A failed item still gets a record, with no data, so there is one record per list item in
        // request order.
        const TovResult result =
            IsByteData(item) ? tov::ResponseAppend(block, iTag, tov::kItemStatusGood, item.data)
                             : tov::ResponseAppend(block, iTag, tov::kItemStatusFailed, {});
        // Stops at the first append that fails; records appended before it stay in the block.
        if (result != tov::TOV_OK)
            return result;
        offset += 4 + item.nBytes;
    }
    return tov::TOV_OK;
}

TovResult CheckPieceAnswer(isos7::ByteView answer, std::size_t nAsked, isos7::ByteView& data)
{
    const TovResult result = CheckJobAnswer(answer, isos7::kFuncReadVar, 1);
    if (result != tov::TOV_OK)
        return result;
    if (answer.size() < kFirstItem + 4)
        return tov::TOV_E_INVALID_RESPONSE_MSG;
    // Return code and transport size are checked before the length, so a refused item gives
    // TOV_A_CANNOT_READ_DATA, which ReadVarInPieces returns without dropping the connection.
    const std::uint8_t uTransportSize = answer[kFirstItem + 1];
    if (answer[kFirstItem] != isos7::kReturnOk ||
        (uTransportSize != isos7::kDataByte && uTransportSize != isos7::kDataOctets))
        return tov::TOV_A_CANNOT_READ_DATA;
    // A piece without bytes would ask again from the same place for ever; more
    // bytes than asked for are not the variable's.
    isos7::SDataItem item;
    if (!isos7::ParseDataItem(answer, kFirstItem, item) || item.nBytes == 0 || item.nBytes > nAsked)
        return tov::TOV_E_UNEXPECTED_DATA_LEN;
    // data points into the answer bytes and is valid only while they stay unchanged.
    data = item.data;
    return tov::TOV_OK;
}

TovResult CheckWriteBitAnswer(isos7::ByteView answer)
{
    const TovResult result = CheckJobAnswer(answer, isos7::kFuncWriteVar, 1);
    return result != tov::TOV_OK ? result : WriteReturnCode(answer);
}

TovResult CheckWriteBytesAnswer(isos7::ByteView answer)
{
    const TovResult result = CheckAnswerHead(answer);
    // Unlike the bit write, the function and item count are not compared here.
    return result != tov::TOV_OK ? result : WriteReturnCode(answer);
}
} // namespace tagserver
