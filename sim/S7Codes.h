#pragma once
// Numbers of the S7 protocol as a CPU speaks it: message types, functions,
// user-data groups, item return codes, transport sizes and the error words
// that the simulated CPU answers with.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim
{
using ByteVector = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// S7 message header.
inline constexpr std::uint8_t kProtocolId = 0x32;
inline constexpr std::uint8_t kMsgJob = 0x01;
inline constexpr std::uint8_t kMsgAck = 0x02;
inline constexpr std::uint8_t kMsgAckData = 0x03;
inline constexpr std::uint8_t kMsgUserData = 0x07;
inline constexpr std::size_t kJobHeaderSize = 10;
inline constexpr std::size_t kAckHeaderSize = 12;

// Functions of job messages (first parameter byte).
inline constexpr std::uint8_t kFuncSetup = 0xF0;
inline constexpr std::uint8_t kFuncReadVar = 0x04;
inline constexpr std::uint8_t kFuncWriteVar = 0x05;
inline constexpr std::uint8_t kFuncRequestDownload = 0x1A;
inline constexpr std::uint8_t kFuncDownloadBlock = 0x1B;
inline constexpr std::uint8_t kFuncDownloadEnded = 0x1C;
inline constexpr std::uint8_t kFuncStartUpload = 0x1D;
inline constexpr std::uint8_t kFuncUpload = 0x1E;
inline constexpr std::uint8_t kFuncEndUpload = 0x1F;
inline constexpr std::uint8_t kFuncPiService = 0x28;
inline constexpr std::uint8_t kFuncPlcStop = 0x29;

// User-data groups (low nibble of the type/group byte) and their subfunctions.
inline constexpr std::uint8_t kGroupProgrammer = 0x1;
inline constexpr std::uint8_t kGroupBlocks = 0x3;
inline constexpr std::uint8_t kGroupSzl = 0x4;
inline constexpr std::uint8_t kGroupTime = 0x7;
inline constexpr std::uint8_t kSubMemoryReset = 0x0C;
inline constexpr std::uint8_t kSubBlockOverview = 0x01;
inline constexpr std::uint8_t kSubBlockList = 0x02;
inline constexpr std::uint8_t kSubReadSzl = 0x01;
inline constexpr std::uint8_t kSubReadClock = 0x01;
inline constexpr std::uint8_t kSubSetClock = 0x02;
inline constexpr std::uint8_t kUserDataRequest = 0x40; // high nibble of the type/group byte
inline constexpr std::uint8_t kUserDataResponse = 0x80;

// ANY pointer syntax id and transport types of request items.
inline constexpr std::uint8_t kSyntaxAny = 0x10;
inline constexpr std::uint8_t kTypeBool = 0x01;
inline constexpr std::uint8_t kTypeByte = 0x02;
inline constexpr std::uint8_t kTypeChar = 0x03;
inline constexpr std::uint8_t kTypeWord = 0x04;
inline constexpr std::uint8_t kTypeInt = 0x05;
inline constexpr std::uint8_t kTypeDWord = 0x06;
inline constexpr std::uint8_t kTypeDInt = 0x07;
inline constexpr std::uint8_t kTypeReal = 0x08;
inline constexpr std::uint8_t kTypeCounter = 0x1C;
inline constexpr std::uint8_t kTypeTimer = 0x1D;

// Transport sizes of data items.
inline constexpr std::uint8_t kDataNull = 0x00;
inline constexpr std::uint8_t kDataBit = 0x03;
inline constexpr std::uint8_t kDataByte = 0x04; // length in bits
inline constexpr std::uint8_t kDataInt = 0x05;  // length in bits
inline constexpr std::uint8_t kDataReal = 0x07;
inline constexpr std::uint8_t kDataOctets = 0x09; // length in bytes

// Return codes of read and write items.
inline constexpr std::uint8_t kItemOk = 0xFF;
inline constexpr std::uint8_t kItemHardwareFault = 0x01;
inline constexpr std::uint8_t kItemAccessDenied = 0x03;
inline constexpr std::uint8_t kItemOutOfRange = 0x05;
inline constexpr std::uint8_t kItemTypeNotSupported = 0x06;
inline constexpr std::uint8_t kItemTypeInconsistent = 0x07;
inline constexpr std::uint8_t kItemNoSuchObject = 0x0A;

// Error words (class in the high byte, code in the low byte).
inline constexpr std::uint16_t kErrNone = 0x0000;
inline constexpr std::uint16_t kErrNotImplemented = 0x8104; // service not implemented
inline constexpr std::uint16_t kErrCannotPerform = 0x8404;  // function cannot be performed
inline constexpr std::uint16_t kErrWrongFrame = 0x8500;     // PDU size or frame wrong
inline constexpr std::uint16_t kErrWrongMode = 0xD081;      // wrong operating mode
inline constexpr std::uint16_t kErrBlockNotFound = 0xD209;
inline constexpr std::uint16_t kErrBlockRefused = 0xD20E;
inline constexpr std::uint16_t kErrSzlNotAvailable = 0xD401;

// Block type letters of block names and the MC7 type bytes of block headers.
inline constexpr char kLetterOB = '8';
inline constexpr char kLetterFB = 'E';
inline constexpr char kLetterFC = 'C';
inline constexpr char kLetterDB = 'A';
inline constexpr char kLetterSDB = 'B';
inline constexpr char kLetterSFC = 'D';
inline constexpr char kLetterSFB = 'F';
inline constexpr std::size_t kBlockHeaderSize = 36;

// The letters in the order of the block overview: OB, FB, FC, DB, SDB, SFC, SFB.
inline constexpr char kOverviewLetters[7] = {kLetterOB,  kLetterFB,  kLetterFC, kLetterDB,
                                             kLetterSDB, kLetterSFC, kLetterSFB};

// The MC7 type byte of a block type letter, 0 for a letter that names no block type.
std::uint8_t BlockTypeByteFromLetter(char letter);

inline std::uint16_t GetU16(ByteSpan bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}
inline std::uint32_t GetU24(ByteSpan bytes, std::size_t offset)
{
    return (std::uint32_t{bytes[offset]} << 16) | (std::uint32_t{bytes[offset + 1]} << 8) |
           bytes[offset + 2];
}
inline std::uint32_t GetU32(ByteSpan bytes, std::size_t offset)
{
    return (std::uint32_t{GetU16(bytes, offset)} << 16) | GetU16(bytes, offset + 2);
}
inline void PutU16(ByteVector& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
inline void PutU32(ByteVector& out, std::uint32_t value)
{
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
    PutU16(out, static_cast<std::uint16_t>(value));
}
inline void SetU16(ByteVector& out, std::size_t offset, std::uint16_t value)
{
    out[offset] = static_cast<std::uint8_t>(value >> 8);
    out[offset + 1] = static_cast<std::uint8_t>(value);
}
} // namespace sim
