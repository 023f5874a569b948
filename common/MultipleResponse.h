#pragma once
// The response block of the multiple reads and writes (the layout of
// TovMultipleResponse): a 32-bit cursor, the 32-bit length of the records,
// then the records one after the other without gaps. A read record is a
// 32-bit caller tag, a 16-bit item status (0 read, 0xFFFF failed), a 16-bit
// data length and the data bytes; a write record a 32-bit tag and a 32-bit
// result. Integers are in host order. The block belongs to the caller, who
// gives its size.

#include "common/TovResult.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tov
{
inline constexpr std::size_t kResponseHeaderSize = 8;
inline constexpr std::size_t kResponseRecordHeaderSize = 8;
inline constexpr std::size_t kWriteRecordSize = 8;
inline constexpr std::uint16_t kItemStatusGood = 0;
inline constexpr std::uint16_t kItemStatusFailed = 0xFFFF;

struct SResponseRecord
{
    std::int32_t iTag = 0;
    std::uint16_t uStatus = 0;
    std::uint16_t uLength = 0;
    const std::uint8_t* pData = nullptr; // inside the block
};

// Cursor and length 0.
void ResponseReset(std::span<std::uint8_t> block);
// Appends a record behind the last one; 0xE0000014 when it does not fit into the block.
TovResult ResponseAppend(std::span<std::uint8_t> block, std::int32_t iTag, std::uint16_t uStatus,
                         std::span<const std::uint8_t> data);
// The record at the cursor, which then moves past it; 0x6000003E when no
// whole record is left.
TovResult ResponseNext(std::span<std::uint8_t> block, SResponseRecord& out);
// The same with the data copied into buffer; 0xE0000014 with nothing changed
// when they do not fit.
TovResult ResponseNextCopy(std::span<std::uint8_t> block, std::span<std::uint8_t> buffer,
                           SResponseRecord& out);
// The records of a multiple write: a 32-bit tag and a 32-bit result each.
TovResult ResponseNextWrite(std::span<std::uint8_t> block, std::int32_t& iTag,
                            std::int32_t& iResult);
// The answer as the block's records, the cursor at the first; 0xE0000014
// (and no records) when the answer does not fit into the block.
TovResult ResponseSet(std::span<std::uint8_t> block, std::span<const std::uint8_t> answer);

std::int32_t ResponseCursor(std::span<const std::uint8_t> block);
std::int32_t ResponseLength(std::span<const std::uint8_t> block);
} // namespace tov
