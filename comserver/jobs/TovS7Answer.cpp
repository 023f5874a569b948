/*
 * Takes received S7 answers apart without copying: each function reads header fields, checks
 * lengths against what arrived, and hands back views into the caller's buffer, so those views are
 * valid only while that buffer lives. CheckVarAnswer is meant to run first, and the Take and Build
 * functions then read the data part that DataOf finds after the two-byte function-and-count
 * parameter. ReadItemAt is the shared item reader. It sizes each item from its return code and
 * transport size, and BuildReadRecords walks it along the data part, keeping the even-offset
 * padding between items.
 */
#include "comserver/jobs/TovS7Answer.h"

#include <cstring>

namespace tovs7
{
namespace
{
constexpr std::size_t kAckDataOffset = isos7::kAckHeaderSize + 2; // header, function, count

std::uint16_t GetU16(isos7::ByteView bytes, std::size_t offset)
{
    // Big-endian: bytes 0x01, 0x02 give 0x0102. The caller must already have checked that offset +
    // 1 lies inside bytes.
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

// Appends the value's bytes in host order (a memcpy of the object), unlike the big-endian fields
// that GetU16 reads.
template <typename T> void Put(isos7::Bytes& out, T value)
{
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// The data part of a checked answer (whatever arrived after the parameter).
isos7::ByteView DataOf(isos7::ByteView answer)
{
    // An answer that ends at or before the data offset yields an empty view, so the Take functions
    // find no item and report a length or refusal error instead of reading past the end.
    return answer.size() > kAckDataOffset ? answer.subspan(kAckDataOffset) : isos7::ByteView{};
}
} // namespace

bool ParseMessage(isos7::ByteView message, SMessage& out)
{
    // On a false return after the header check, out holds the header fields read so far but empty
    // param and data views.
    out = {};
    if (message.size() < isos7::kJobHeaderSize)
        return false;
    out.uProtocolId = message[0];
    out.uType = message[1];
    out.uPduReference = GetU16(message, 4);
    out.uParamLength = GetU16(message, 6);
    out.uDataLength = GetU16(message, 8);
    std::size_t offset = isos7::kJobHeaderSize;
    // Only type-3 S7 messages carry the two error bytes. Their header is longer, so the size is
    // checked again before bytes 10 and 11 are read.
    if (out.uProtocolId == isos7::kProtocolId && out.uType == isos7::kMsgAckData)
    {
        if (message.size() < isos7::kAckHeaderSize)
            return false;
        out.bHasErrorBytes = true;
        out.uErrorClass = message[10];
        out.uErrorCode = message[11];
        offset = isos7::kAckHeaderSize;
    }
    // The sum is taken in size_t so two 16-bit lengths cannot wrap, and offset never exceeds the
    // size here because of the checks above. Example: param length 2 and data length 4 need 6
    // bytes after the header.
    if (message.size() - offset < std::size_t{out.uParamLength} + out.uDataLength)
        return false;
    out.param = message.subspan(offset, out.uParamLength);
    out.data = message.subspan(offset + out.uParamLength, out.uDataLength);
    return true;
}

TovResult CheckVarAnswer(isos7::ByteView answer, std::uint8_t uFunction, std::uint8_t uItems,
                         std::uint16_t& uCpuError)
{
    isos7::SAnswer head;
    if (!isos7::ParseAnswerHeader(answer, head))
        return tov::TOV_E_INVALID_RESPONSE_MSG;
    // The error class goes in the high byte: class 0x81 with code 0x04 gives 0x8104.
    const std::uint16_t errorWord =
        static_cast<std::uint16_t>((head.uErrorClass << 8) | head.uErrorCode);
    // A type-2 acknowledgement has no data part, so its error word is reported even when it is 0.
    if (head.uProtocolId == isos7::kProtocolId && head.uType == isos7::kMsgAck)
    {
        uCpuError = errorWord;
        return tov::TOV_A_COMMAND_NOT_POSSIBLE;
    }
    if (head.uProtocolId != isos7::kProtocolId || head.uType != isos7::kMsgAckData)
        return tov::TOV_E_UNKNOWN_MSGTYPE;
    if (errorWord != 0)
    {
        uCpuError = errorWord;
        return tov::TOV_A_COMMAND_NOT_POSSIBLE;
    }
    // The size check keeps the following reads of the function and count bytes inside the answer.
    if (head.uParamLength != 2 || answer.size() < kAckDataOffset)
        return tov::TOV_E_NO_PLAUSIBLE_LEN;
    if (answer[12] != uFunction || answer[13] != uItems)
        return tov::TOV_E_INVALID_BLOC_1;
    return tov::TOV_OK;
}

bool ReadItemAt(isos7::ByteView data, std::size_t offset, SReadItem& out)
{
    if (offset > data.size() || data.size() - offset < 4)
        return false;
    out.uReturnCode = data[offset];
    out.uTransportSize = data[offset + 1];
    out.uLengthField = GetU16(data, offset + 2);
    // A refused item is its 4 header bytes, whatever its length field says.
    const std::size_t count = out.uReturnCode != isos7::kReturnOk        ? 0
                              : out.uTransportSize == isos7::kDataOctets ? out.uLengthField
                                                                         : out.uLengthField / 8u;
    // The remaining space is compared rather than the end offset summed. A bit item's length field
    // of 1 gives 0 bytes here, and TakeBitItem reads its value byte directly instead.
    if (data.size() - offset - 4 < count)
        return false;
    out.bytes = data.subspan(offset + 4, count);
    return true;
}

TovResult TakeDataTypesItem(isos7::ByteView answer, isos7::ByteView& bytes)
{
    SReadItem item;
    // A refused item needs only its 4 header bytes here, so it reaches the return-code check and
    // yields the read error rather than a length error.
    if (!ReadItemAt(DataOf(answer), 0, item))
        return tov::TOV_E_NO_PLAUSIBLE_LEN;
    if (item.uReturnCode != isos7::kReturnOk ||
        (item.uTransportSize != isos7::kDataByte && item.uTransportSize != isos7::kDataOctets))
        return tov::TOV_A_CANNOT_READ_DATA;
    bytes = item.bytes;
    return tov::TOV_OK;
}

TovResult TakeBitItem(isos7::ByteView answer, isos7::ByteView& bytes)
{
    const isos7::ByteView data = DataOf(answer);
    if (data.size() < 4)
        return tov::TOV_E_NO_PLAUSIBLE_LEN;
    // The return code and transport size are judged before the value byte's presence. A refused
    // bit item of only 4 bytes therefore reports a read error, while a good one must also bring
    // byte 4, its value.
    if (data[0] != isos7::kReturnOk || data[1] != isos7::kDataBit)
        return tov::TOV_A_CANNOT_READ_DATA;
    if (data.size() < 5)
        return tov::TOV_E_NO_PLAUSIBLE_LEN;
    bytes = data.subspan(4, 1);
    return tov::TOV_OK;
}

TovResult TakeWriteResult(isos7::ByteView answer)
{
    const isos7::ByteView data = DataOf(answer);
    // An empty data part counts as refused.
    return !data.empty() && data[0] == isos7::kReturnOk ? tov::TOV_OK
                                                        : tov::TOV_A_CANNOT_WRITE_DATA;
}

std::uint32_t PointerBytes(const isos7::AnyPointer& pointer)
{
    std::uint32_t size = 0;
    // Byte 1 selects the element size and bytes 2–3 are the multiplier: type 0x04 with 3
    // repetitions asks for 6 bytes.
    switch (pointer[1])
    {
    case 0x01: // BOOL: the value byte of each bit
    case 0x02: // BYTE
    case 0x03: // CHAR
        size = 1;
        break;
    case 0x04: // WORD
    case 0x05: // INT
    case 0x1C: // COUNTER
    case 0x1D: // TIMER
        size = 2;
        break;
    case 0x06: // DWORD
    case 0x07: // DINT
    case 0x08: // REAL
        size = 4;
        break;
    default:
        // BuildReadRecords takes 0 as no limit on the answered length.
        return 0;
    }
    return size * GetU16(pointer, 2);
}

TovResult BuildReadRecords(isos7::ByteView answer, isos7::ByteView items, isos7::Bytes& records)
{
    records.clear();
    const isos7::ByteView data = DataOf(answer);
    std::size_t offset = 0;
    // Answer items are matched to request items by position. Trailing bytes of a partial request
    // item are ignored.
    for (std::size_t i = 0; i + kRequestItemSize <= items.size(); i += kRequestItemSize)
    {
        // Answer items start at even offsets: after a 3-byte item at offset 0, the next one is
        // read at 8, not 7.
        offset += offset % 2;
        SReadItem item;
        if (!ReadItemAt(data, offset, item))
            return tov::TOV_E_NO_PLAUSIBLE_LEN;
        isos7::AnyPointer pointer;
        // The ANY pointer follows the 4-byte caller tag in the request item.
        std::memcpy(pointer.data(), items.data() + i + 4, pointer.size());
        const std::uint32_t asked = PointerBytes(pointer);
        const bool bRead = item.uReturnCode == isos7::kReturnOk &&
                           (item.uTransportSize == isos7::kDataByte ||
                            item.uTransportSize == isos7::kDataOctets) &&
                           (asked == 0 || item.bytes.size() <= asked);
        const isos7::ByteView bytes = bRead ? item.bytes : isos7::ByteView{};
        // The limit is checked before anything of this item is appended, counting 8 bytes of tag,
        // status and count plus the item's bytes.
        if (records.size() + 8 + bytes.size() > kMaxReadRecords)
            return tov::TOV_E_RECEIVEBUFFER_TOO_SMALL;
        records.insert(records.end(), items.begin() + static_cast<std::ptrdiff_t>(i),
                       items.begin() + static_cast<std::ptrdiff_t>(i) + 4);
        Put<std::uint16_t>(records, bRead ? 0 : tov::kItemStatusFailed);
        Put<std::uint16_t>(records, static_cast<std::uint16_t>(bytes.size()));
        records.insert(records.end(), bytes.begin(), bytes.end());
        // The offset advances by the bytes the item actually carried, even when the item failed
        // and its bytes were dropped, which keeps the following items aligned.
        offset += 4 + item.bytes.size();
    }
    return tov::TOV_OK;
}

void BuildWriteRecords(isos7::ByteView answer, isos7::ByteView items, isos7::Bytes& records)
{
    records.clear();
    const isos7::ByteView data = DataOf(answer);
    // The data part is read as one return-code byte per item, by item index. Items past the bytes
    // that came are failed with -1.
    for (std::size_t i = 0; (i + 1) * kRequestItemSize <= items.size(); ++i)
    {
        const auto tag = items.begin() + static_cast<std::ptrdiff_t>(i * kRequestItemSize);
        records.insert(records.end(), tag, tag + 4);
        const bool bWritten = i < data.size() && data[i] == isos7::kReturnOk;
        Put<std::int32_t>(records, bWritten ? 0 : -1);
    }
}
} // namespace tovs7
