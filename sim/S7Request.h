#pragma once
// Taking S7 messages apart: the header, the user-data parameter head, the
// ANY-pointer items of the variable services and the data items of a write.
// Pure functions over bytes; nothing here trusts a length it did not check.

#include "sim/S7Codes.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim
{
// What a request asks for, as fault rules and statistics name it.
enum class ES7Service
{
    Any,
    Connect, // the transport's connect request (faults on the connect confirm)
    Setup,
    ReadVar,
    WriteVar,
    Start,
    Stop,
    PiService,
    MemoryReset,
    ReadSzl,
    ReadClock,
    SetClock,
    BlockOverview,
    BlockList,
    StartUpload,
    Upload,
    EndUpload,
    RequestDownload,
    DownloadReply, // the client's answers during a download
    Fetch,         // a fetch of the fetch/write front end
    Write,         // a write of the fetch/write front end
    Other,
};

struct SS7Message
{
    std::uint8_t uType = 0;
    std::uint16_t uPduRef = 0;
    std::uint16_t uErrorWord = 0; // acknowledgements only
    ByteSpan param;
    ByteSpan data;
};

enum class EMessageCheck
{
    Ok,
    TooShort,       // fewer bytes than a header
    NotS7,          // protocol id or message type unknown
    LengthMismatch, // parameter and data lengths do not add up to the message
};

// The spans of out point into bytes.
EMessageCheck ParseS7Message(ByteSpan bytes, SS7Message& out);

// The parameter head of a user-data message (4 or 8 bytes after 00 01 12 len).
struct SUserDataHead
{
    std::uint8_t uMethod = 0;    // 0x11 request, 0x12 response or follow-up
    std::uint8_t uTypeGroup = 0; // high nibble kind, low nibble group
    std::uint8_t uSubfunction = 0;
    std::uint8_t uSequence = 0;
    bool bFollowUp = false; // the 8-byte head of a continuation request
    std::uint8_t Group() const { return uTypeGroup & 0x0F; }
};
bool ParseUserDataHead(ByteSpan param, SUserDataHead& out);

ES7Service ClassifyRequest(const SS7Message& message);

// One request item of the variable services.
struct SVarItem
{
    bool bAny = false; // an S7 ANY pointer (syntax 0x10, 10 bytes); others are refused
    std::uint8_t uTransportType = 0;
    std::uint16_t uCount = 0;
    std::uint16_t uDbNumber = 0;
    std::uint8_t uArea = 0;
    std::uint32_t uAddress = 0; // bit address, or element number for timers and counters
};
// The items of a read or write parameter (function, count, items); false
// when the parameter is malformed.
bool ParseVarItems(ByteSpan param, std::vector<SVarItem>& out);

struct SDataItem
{
    std::uint8_t uTransportSize = 0;
    ByteSpan bytes;
};
// The data items of a write; false when they do not fill the data part as announced.
bool ParseWriteData(ByteSpan data, std::size_t count, std::vector<SDataItem>& out);

// A block name of the block services: "_0" letter, five digits and one more
// character (9 bytes after its length byte).
struct SBlockName
{
    char cLetter = 0;
    std::uint16_t uNumber = 0;
};
bool ParseBlockName(ByteSpan text, SBlockName& out);
// Decimal digits; false for any other character or an empty text.
bool ParseDigits(ByteSpan text, std::uint32_t& value);
} // namespace sim
