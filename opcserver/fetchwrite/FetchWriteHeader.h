#pragma once
// The 16-byte headers of the fetch/write protocol: the request header that
// the tag server sends, and the checks of the answers it gets back (a fetch
// answer or a write acknowledge, with the PLC's error number in byte 8).

#include "opcserver/parser/S7Item.h"

#include <cstdint>
#include <string>

namespace tagserver
{
inline constexpr std::uint32_t kFetchWriteHeaderSize = 16;
// Largest fetch: a record spans at most this many bytes.
inline constexpr std::uint32_t kFetchWriteMaxBytes = 4096;
inline constexpr std::int32_t kFetchWriteKindWrite = 2; // any other kind is a fetch
inline constexpr std::uint8_t kFetchAnswerOpCode = 6;
inline constexpr std::uint8_t kWriteAckOpCode = 4;
inline constexpr std::size_t kFetchWriteErrorByte = 8;

// Fills the 16 bytes of pBuffer: op code 3 for kind 2 (write), 5 (fetch)
// for any other kind.
void BuildFetchWriteHeader(std::uint8_t* pBuffer, std::int32_t iKind, FetchWriteOrgId eOrgId,
                           std::uint8_t byDBNumber, std::uint16_t wStart, std::uint16_t wLength);

// The start address of a request: the byte number, in words for timers and
// counters and, on S5 PLCs, for data blocks and extended data blocks.
std::uint16_t FetchWriteStart(S7ItemArea eArea, std::uint32_t ulByteNr, PLCType ePLCType);

// Whether the 16 bytes are an answer header with this op code (bytes 0-7, 9
// and 10 as the protocol has them; byte 8 is the error number).
bool IsFetchWriteAnswerHeader(const std::uint8_t* pHeader, std::uint8_t byOpCode);

// The 16 header bytes as "53 35 10 ..." for the messages on malformed answers.
std::string FetchWriteHeaderText(const std::uint8_t* pHeader);
} // namespace tagserver
