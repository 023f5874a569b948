#pragma once
// Taking the PLC's answers to S7 jobs apart: the message header and parts of
// the job framework, the checks that the variable operations share, their
// answer items, and the records of the multiple reads and writes. Pure
// functions over the received bytes; no length is trusted before it is
// checked against what arrived.

#include "common/IsoS7Codec.h"
#include "common/MultipleResponse.h"
#include "common/TovResult.h"

#include <cstdint>

namespace tovs7
{
// Records of one multiple read never take more than this (18 items of 8
// bytes and the 224 data bytes that the client's lists allow).
inline constexpr std::size_t kMaxReadRecords = 368;
// A request item of the multiple reads and writes: caller tag (host order),
// then the 10-byte ANY pointer.
inline constexpr std::size_t kRequestItemSize = 14;
inline constexpr std::size_t kMaxRequestItems = 18;

// A received message taken apart. Messages of type 3 carry the error class
// and code after the 10-byte header; all others are read with 10 bytes.
struct SMessage
{
    std::uint8_t uProtocolId = 0;
    std::uint8_t uType = 0;
    std::uint16_t uPduReference = 0;
    std::uint16_t uParamLength = 0;
    std::uint16_t uDataLength = 0;
    bool bHasErrorBytes = false;
    std::uint8_t uErrorClass = 0;
    std::uint8_t uErrorCode = 0;
    isos7::ByteView param;
    isos7::ByteView data;
};
// True when the message is complete: a header and all the parameter and data
// bytes it announces (more bytes after them are ignored).
bool ParseMessage(isos7::ByteView message, SMessage& out);

// The checks of an answer to a read (function 04) or write (05) job of k
// items, in this order: fewer than 12 bytes 0xE000002A; an acknowledgement
// without data (type 2) 0xA0000024 with the error word; not an
// acknowledgement with data 0xE0000013; an error word 0xA0000024 with it; a
// parameter length other than 2 0xE0000025; another function or item count
// 0xE0000027. The error word is set only with 0xA0000024.
TovResult CheckVarAnswer(isos7::ByteView answer, std::uint8_t uFunction, std::uint8_t uItems,
                         std::uint16_t& uCpuError);

// One item of a read answer's data part: return code, transport size, the
// length field and the bytes it covers (the length for transport size 9
// (octets), else the length in bits / 8; none for a refused item, whose
// length field is not looked at).
struct SReadItem
{
    std::uint8_t uReturnCode = 0;
    std::uint8_t uTransportSize = 0;
    std::uint16_t uLengthField = 0;
    isos7::ByteView bytes;
};
// False when the item's head or its bytes run past the end of data.
bool ReadItemAt(isos7::ByteView data, std::size_t offset, SReadItem& out);

// The data of the one item of a checked answer to a read of data types
// (transport size 4 or 9) or of a bit (transport size 3, its value byte):
// 0xA000002B for a refused item or another transport size, 0xE0000025 when
// the item runs past the end of the answer.
TovResult TakeDataTypesItem(isos7::ByteView answer, isos7::ByteView& bytes);
TovResult TakeBitItem(isos7::ByteView answer, isos7::ByteView& bytes);
// The item result of a checked answer to a write of one item: 0,
// 0xA000002C when refused (or missing).
TovResult TakeWriteResult(isos7::ByteView answer);

// The read records of a checked answer to a multiple read of the request
// items (14 bytes each), in item order: caller tag, status (0 or -1), byte
// count, bytes. An item that is refused, of another transport size, or
// answered with more bytes than its pointer asks for is failed (-1, no
// bytes). 0xE0000025 when an item runs past the end of the answer,
// 0xE0000014 when the records would pass kMaxReadRecords.
TovResult BuildReadRecords(isos7::ByteView answer, isos7::ByteView items, isos7::Bytes& records);
// The write records of a checked answer to a multiple write: caller tag and
// 0, or -1 for an item whose return code is not 0xFF or did not come.
void BuildWriteRecords(isos7::ByteView answer, isos7::ByteView items, isos7::Bytes& records);

// The most bytes an ANY pointer asks for (transport size × repetitions); 0
// for a transport type of unknown size.
std::uint32_t PointerBytes(const isos7::AnyPointer& pointer);
} // namespace tovs7
