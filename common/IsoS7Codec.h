#pragma once
// The bytes an S7 client puts on ISO-on-TCP and takes apart again: RFC 1006
// TPKT packets with ISO 8073 class 0 TPDUs (connect request and confirm,
// data), the S7 job header, ANY-pointer items and the items of read and
// write answers. Pure functions: every length is checked before a byte is
// read, and the result codes of the clients stay with the clients.

#include "common/TovResult.h"
#include "common/TovTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace isos7
{
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// RFC 1006 / ISO 8073.
inline constexpr std::uint8_t kTpktVersion = 0x03;
inline constexpr std::size_t kTpktHeaderSize = 4;
inline constexpr std::size_t kDtHeaderSize = 7; // TPKT header and the three DT bytes
inline constexpr std::uint8_t kTpduCR = 0xE0;
inline constexpr std::uint8_t kTpduCC = 0xD0;
inline constexpr std::uint8_t kTpduDT = 0xF0;
inline constexpr std::uint8_t kDtLastUnit = 0x80;
inline constexpr std::uint8_t kParamTpduSize = 0xC0;
inline constexpr std::uint8_t kParamCallingTsap = 0xC1;
inline constexpr std::uint8_t kParamCalledTsap = 0xC2;
inline constexpr std::uint8_t kTpduSizeCode1024 = 0x0A;
inline constexpr std::uint32_t kDefaultTpduSize = 128; // ISO 8073 without a size parameter

// A connect request with the two TSAPs (at most 32 bytes each) asking for 1024-byte TPDUs.
Bytes BuildConnectRequest(ByteView calledTsap, ByteView callingTsap);

// The packet length of a TPKT header; false for another version.
bool ParseTpktHeader(ByteView header, std::uint16_t& packetLength);

enum class EConnectConfirm
{
    Ok,
    NotConfirm,      // not a class 0 CC, or its length indicator does not match the packet
    BadParameter,    // a parameter runs past the end of the packet
    TpduSizeTooSmall // a size code under 7 (128 bytes), which ISO 8073 does not allow
};
// A whole CC packet (TPKT header included). A size code above 10 counts as
// 1024 bytes; a confirm without the size parameter means 128 bytes.
EConnectConfirm ParseConnectConfirm(ByteView packet, std::uint32_t& tpduSize);

// The 7 header bytes of a data TPDU carrying nUserData bytes.
std::array<std::uint8_t, kDtHeaderSize> BuildDtHeader(std::size_t nUserData, bool bLast);
// The fast acknowledgement: an empty, not-last data TPDU.
inline constexpr std::array<std::uint8_t, kDtHeaderSize> kEmptyDt = {0x03, 0x00, 0x00, 0x07,
                                                                     0x02, 0xF0, 0x00};
struct SDtHeader
{
    std::size_t nUserData = 0;
    bool bLast = false;
};
// False unless version 3, length indicator 2, code DT and a packet length of at least 7.
bool ParseDtHeader(ByteView header, SDtHeader& out);

// Cuts one user message out of a stream of data TPDUs: told each header as
// its reader parsed it, then that the fragment's bytes are in, it says what
// the stream has to deliver next. A DT without user data (the peer's fast
// acknowledgement) is passed over; a fragment that would take the message
// past the limit is refused before its bytes are read.
class CDtMessageCutter
{
public:
    enum class EStep
    {
        Header,  // read the next DT header
        Data,    // read FragmentSize() bytes to offset Received()
        Done,    // the message is the Received() bytes
        TooLong, // the message would not fit the limit
    };

    explicit CDtMessageCutter(std::size_t nLimit) : m_nLimit(nLimit) {}
    EStep OnHeader(const SDtHeader& header);
    EStep OnData();
    std::size_t Received() const { return m_nReceived; }
    std::size_t FragmentSize() const { return m_nFragment; }

private:
    std::size_t m_nLimit;
    std::size_t m_nReceived = 0;
    std::size_t m_nFragment = 0;
    bool m_bLast = false;
};

// S7 messages.
inline constexpr std::uint8_t kProtocolId = 0x32;
inline constexpr std::uint8_t kMsgJob = 0x01;
inline constexpr std::uint8_t kMsgAck = 0x02;
inline constexpr std::uint8_t kMsgAckData = 0x03;
inline constexpr std::size_t kJobHeaderSize = 10;
inline constexpr std::size_t kAckHeaderSize = 12;
inline constexpr std::uint8_t kFuncSetup = 0xF0;
inline constexpr std::uint8_t kFuncReadVar = 0x04;
inline constexpr std::uint8_t kFuncWriteVar = 0x05;
inline constexpr std::uint8_t kItemSpec = 0x12;
inline constexpr std::uint8_t kAnyPointerLength = 0x0A;
inline constexpr std::uint8_t kReturnOk = 0xFF;
inline constexpr std::uint8_t kDataBit = 0x03;
inline constexpr std::uint8_t kDataByte = 0x04;   // length in bits
inline constexpr std::uint8_t kDataOctets = 0x09; // length in bytes

// The 10-byte S7 ANY pointer of one variable.
using AnyPointer = std::array<std::uint8_t, 10>;

struct SVariable
{
    TovArea eArea = TovAreaM;
    std::uint16_t uDbNumber = 0;
    std::uint32_t uStart = 0; // byte, or timer or counter number
    std::uint16_t uCount = 0; // elements
    std::uint8_t uBit = 0;    // of a bit item
};

// A byte item (count elements from start) or a bit item (count 1 at
// start.bit); the bit (taken modulo 8) is part of the bit address of a byte
// item too. The server's jobs and the client library build their pointers
// here, so both agree byte for byte. 0, 0xE0000026 for an area that has no
// item (and for a bit of a timer or counter; out is left untouched), 0xE0000035
// for a start that the pointer cannot hold.
TovResult BuildAnyPointer(const SVariable& variable, bool bBitItem, AnyPointer& out);
// The variable of a byte item; false when the pointer names no area of it.
bool ParseAnyPointer(const AnyPointer& pointer, SVariable& out);

// Bytes an item of count elements of the area answers with (2 per timer or counter).
std::uint32_t ElementBytes(TovArea eArea, std::uint32_t nElements);
bool IsTimerOrCounter(TovArea eArea);
// One of the codes of TovArea (0 to 5, 129, 254, 255).
bool IsKnownArea(std::uint8_t uArea);

// Job header and the parts after it.
Bytes BuildJob(std::uint16_t uPduRef, ByteView param, ByteView data);
Bytes BuildSetupRequest(std::uint16_t uPduSize);
Bytes BuildReadRequest(std::uint16_t uPduRef, std::span<const AnyPointer> items);
// The parameter part of a read or write of the items: function, item count,
// then per item 0x12, 0x0A and its pointer.
Bytes BuildVarParameter(std::uint8_t uFunction, std::span<const AnyPointer> items);
// A write of several items whose data part (per item its header, bytes and
// fill byte) the caller built.
Bytes BuildWriteItemsRequest(std::span<const AnyPointer> items, ByteView dataPart);
// Write of one item: data header 0xFF, transport size, 16-bit length field, then the bytes.
Bytes BuildWriteRequest(const AnyPointer& item, std::uint8_t uTransportSize,
                        std::uint16_t uLengthField, ByteView data);

// The header of an acknowledgement (12 bytes) and the parameter bytes after it.
struct SAnswer
{
    std::uint8_t uProtocolId = 0;
    std::uint8_t uType = 0;
    std::uint8_t uErrorClass = 0;
    std::uint8_t uErrorCode = 0;
    std::uint16_t uParamLength = 0;
    std::uint16_t uDataLength = 0;
};
// False when fewer than 12 bytes came.
bool ParseAnswerHeader(ByteView answer, SAnswer& out);

// One item of the data part of a read (or the return code of a write).
struct SDataItem
{
    std::uint8_t uReturnCode = 0;
    std::uint8_t uTransportSize = 0;
    std::uint16_t uLengthField = 0;
    std::size_t nBytes = 0; // the length field in bytes
    ByteView data;
};
// The item at offset of the answer; false when its header or its bytes run
// past the end. An item whose return code is not 0xFF carries no bytes (its
// length field is not looked at) and takes its 4 header bytes.
bool ParseDataItem(ByteView answer, std::size_t offset, SDataItem& out);
} // namespace isos7
