#pragma once
// The answers of the S7 client's jobs taken apart: pure functions over the
// answer bytes that give the job's result code, in the order the client
// checks them. Fed bytes by the tests and the fuzz target.

#include "common/IsoS7Codec.h"
#include "common/TovResult.h"

#include <cstdint>
#include <span>

namespace tagserver
{
struct SS7ReadList;

// Read and bit-write answers: the header (acknowledgement with data, no
// error), a 2-byte parameter of the function and the item count.
TovResult CheckJobAnswer(isos7::ByteView answer, std::uint8_t uFunction, std::uint8_t uItemCount);

// One record per item of the list, in request order, appended to the
// response block: {tag, 0, data} for a readable item, {tag, 0xFFFF} for any
// other. 0xE0000029 when an item runs past the end of the answer.
TovResult FillReadRecords(isos7::ByteView answer, const SS7ReadList& list,
                          std::span<std::uint8_t> block);

// A piece of a read in pieces that asked for nAsked bytes; data gets its bytes.
TovResult CheckPieceAnswer(isos7::ByteView answer, std::size_t nAsked, isos7::ByteView& data);

TovResult CheckWriteBitAnswer(isos7::ByteView answer);
TovResult CheckWriteBytesAnswer(isos7::ByteView answer);
} // namespace tagserver
