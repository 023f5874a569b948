/*
 * Uses a block supplied by the caller as a response buffer: a signed 32-bit cursor at offset 0 and
 * the used length at offset 4, then records from kResponseHeaderSize on. ResponseAppend or
 * ResponseSet fill it, and ResponseNext, ResponseNextCopy and ResponseNextWrite read at the cursor
 * and move it past what they return. A read record is a 32-bit tag, a 16-bit status and a 16-bit
 * data length followed by the bytes; a write record is a tag and a 32-bit result.
 */
#include "common/MultipleResponse.h"

#include <cstring>

namespace tov
{
namespace
{
// memcpy reads at any alignment in the host's byte order; bounds are checked by the callers.
template <typename T> T Load(std::span<const std::uint8_t> block, std::size_t offset)
{
    T value{};
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

template <typename T> void Store(std::span<std::uint8_t> block, std::size_t offset, T value)
{
    std::memcpy(block.data() + offset, &value, sizeof value);
}

void SetCursor(std::span<std::uint8_t> block, std::int32_t iCursor)
{
    Store(block, 0, iCursor);
}

void SetResponseLength(std::span<std::uint8_t> block, std::int32_t iLength)
{
    Store(block, 4, iLength);
}
} // namespace

std::int32_t ResponseCursor(std::span<const std::uint8_t> block)
{
    return Load<std::int32_t>(block, 0);
}

std::int32_t ResponseLength(std::span<const std::uint8_t> block)
{
    return Load<std::int32_t>(block, 4);
}

void ResponseReset(std::span<std::uint8_t> block)
{
    SetCursor(block, 0);
    SetResponseLength(block, 0);
}

TovResult ResponseAppend(std::span<std::uint8_t> block, std::int32_t iTag, std::uint16_t uStatus,
                         std::span<const std::uint8_t> data)
{
    const std::int32_t iLength = ResponseLength(block);
    const std::size_t capacity = block.size() - kResponseHeaderSize;
    // A negative stored length, data over 65535 bytes (the record's length field is 16 bits) or a
    // record past the capacity is refused before anything is written.
    if (iLength < 0 || data.size() > 0xFFFF ||
        static_cast<std::size_t>(iLength) + kResponseRecordHeaderSize + data.size() > capacity)
        return TOV_E_RECEIVEBUFFER_TOO_SMALL;
    const std::size_t offset = kResponseHeaderSize + static_cast<std::size_t>(iLength);
    Store(block, offset, iTag);
    Store(block, offset + 4, uStatus);
    Store(block, offset + 6, static_cast<std::uint16_t>(data.size()));
    if (!data.empty())
        std::memcpy(block.data() + offset + kResponseRecordHeaderSize, data.data(), data.size());
    // The length grows only after the record is complete, so a failed append leaves the block as
    // it was.
    SetResponseLength(block,
                      static_cast<std::int32_t>(iLength + kResponseRecordHeaderSize + data.size()));
    return TOV_OK;
}

namespace
{
// The offset of the record of recordHeader + data bytes at the cursor, or
// false when no whole record is left. A length or cursor the caller spoiled
// must not lead outside the block.
bool RecordAt(std::span<const std::uint8_t> block, std::size_t recordHeader, std::size_t& offset)
{
    // This is computed in 64 bits so cursor plus header size cannot overflow, and a negative
    // length makes the last test fail too.
    const std::int64_t cursor = ResponseCursor(block);
    const std::int64_t length = ResponseLength(block);
    const std::int64_t capacity = static_cast<std::int64_t>(block.size() - kResponseHeaderSize);
    if (cursor < 0 || length > capacity ||
        cursor + static_cast<std::int64_t>(recordHeader) > length)
        return false;
    offset = kResponseHeaderSize + static_cast<std::size_t>(cursor);
    return true;
}

// The read record at the cursor without moving it.
TovResult PeekRecord(std::span<std::uint8_t> block, SResponseRecord& out)
{
    std::size_t offset = 0;
    if (!RecordAt(block, kResponseRecordHeaderSize, offset))
        return TOV_I_NO_MORE_DATA;
    const std::uint16_t uLength = Load<std::uint16_t>(block, offset + 6);
    // The data must end within the used length, not merely within the block.
    if (offset + kResponseRecordHeaderSize + uLength >
        kResponseHeaderSize + static_cast<std::size_t>(ResponseLength(block)))
        return TOV_I_NO_MORE_DATA;
    out.iTag = Load<std::int32_t>(block, offset);
    out.uStatus = Load<std::uint16_t>(block, offset + 4);
    out.uLength = uLength;
    out.pData = block.data() + offset + kResponseRecordHeaderSize;
    return TOV_OK;
}

void Advance(std::span<std::uint8_t> block, std::size_t n)
{
    SetCursor(block, ResponseCursor(block) + static_cast<std::int32_t>(n));
}
} // namespace

TovResult ResponseNext(std::span<std::uint8_t> block, SResponseRecord& out)
{
    const TovResult result = PeekRecord(block, out);
    if (result == TOV_OK)
        Advance(block, kResponseRecordHeaderSize + out.uLength);
    return result;
}

TovResult ResponseNextCopy(std::span<std::uint8_t> block, std::span<std::uint8_t> buffer,
                           SResponseRecord& out)
{
    SResponseRecord record;
    const TovResult result = PeekRecord(block, record);
    if (result != TOV_OK)
        return result;
    // A buffer that is too small leaves the cursor in place, so the same record can be read again
    // with a larger buffer.
    if (record.uLength > buffer.size())
        return TOV_E_RECEIVEBUFFER_TOO_SMALL;
    if (record.uLength > 0)
        std::memcpy(buffer.data(), record.pData, record.uLength);
    out = record;
    Advance(block, kResponseRecordHeaderSize + record.uLength);
    return TOV_OK;
}

TovResult ResponseNextWrite(std::span<std::uint8_t> block, std::int32_t& iTag,
                            std::int32_t& iResult)
{
    std::size_t offset = 0;
    // Write records have the fixed size kWriteRecordSize and no length field of their own.
    if (!RecordAt(block, kWriteRecordSize, offset))
        return TOV_I_NO_MORE_DATA;
    iTag = Load<std::int32_t>(block, offset);
    iResult = Load<std::int32_t>(block, offset + 4);
    Advance(block, kWriteRecordSize);
    return TOV_OK;
}

TovResult ResponseSet(std::span<std::uint8_t> block, std::span<const std::uint8_t> answer)
{
    // The reset comes first, so an answer too large for the block leaves it empty instead of
    // holding the previous contents.
    ResponseReset(block);
    if (answer.size() > block.size() - kResponseHeaderSize)
        return TOV_E_RECEIVEBUFFER_TOO_SMALL;
    if (!answer.empty())
        std::memcpy(block.data() + kResponseHeaderSize, answer.data(), answer.size());
    SetResponseLength(block, static_cast<std::int32_t>(answer.size()));
    return TOV_OK;
}
} // namespace tov
