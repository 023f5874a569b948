/*
 * Encodes and decodes the ISO-on-TCP and S7 bytes: builders fill fixed templates and patch lengths
 * once the variable parts are in, and parsers check sizes before each read. A reader drives
 * CDtMessageCutter by calling OnHeader for each parsed DT header and OnData after reading
 * FragmentSize() bytes. ParseAnyPointer reads back the fields that BuildAnyPointer writes.
 */
#include "common/IsoS7Codec.h"

#include <algorithm>

namespace isos7
{
namespace
{
constexpr std::size_t kMaxTsap = 32;
constexpr std::uint8_t kMinTpduSizeCode = 7;  // 128 bytes
constexpr std::uint8_t kMaxTpduSizeCode = 10; // 1024 bytes
constexpr std::size_t kCcClassOffset = 10;    // sixth byte of the TPDU
constexpr std::size_t kCcParamOffset = 11;    // twelfth byte of the packet
constexpr std::uint8_t kSyntaxAny = 0x10;
constexpr std::uint8_t kTypeBit = 0x01;
constexpr std::uint8_t kTypeByte = 0x02;
constexpr std::uint8_t kAreaTimers = 0x1D;
constexpr std::uint8_t kAreaCounters = 0x1C;
constexpr std::uint8_t kAreaPeriphery = 0x80;
constexpr std::uint8_t kAreaAny01 = 0x01;
// The start is shifted left 3 to make room for the bit, so 0x1FFFFF is the largest byte number
// that still fits the 24-bit address field.
constexpr std::uint32_t kMaxByteAddress = 0x1FFFFF; // 21 bits, shifted by the 3 bit bits

void PutU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint16_t GetU16(ByteView bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

void PutTsap(Bytes& out, std::uint8_t code, ByteView tsap)
{
    const std::size_t length = std::min(tsap.size(), kMaxTsap);
    out.push_back(code);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), tsap.begin(), tsap.begin() + static_cast<std::ptrdiff_t>(length));
}
} // namespace

Bytes BuildConnectRequest(ByteView calledTsap, ByteView callingTsap)
{
    // TPKT version, reserved byte, 16-bit length and length indicator (patched below), CR code,
    // destination reference 0, source reference 1, class 0, then the TPDU-size parameter.
    Bytes packet = {kTpktVersion, 0x00, 0x00, 0x00, 0x00,           kTpduCR, 0x00,
                    0x00,         0x00, 0x01, 0x00, kParamTpduSize, 0x01,    kTpduSizeCode1024};
    PutTsap(packet, kParamCalledTsap, calledTsap);
    PutTsap(packet, kParamCallingTsap, callingTsap);
    // With two 2-byte TSAPs the packet is 14 + 4 + 4 = 22 bytes, so bytes 2-3 become 00 16 and the
    // length indicator becomes 17.
    packet[2] = static_cast<std::uint8_t>(packet.size() >> 8);
    packet[3] = static_cast<std::uint8_t>(packet.size());
    packet[4] = static_cast<std::uint8_t>(packet.size() - 5);
    return packet;
}

bool ParseTpktHeader(ByteView header, std::uint16_t& packetLength)
{
    if (header.size() < kTpktHeaderSize || header[0] != kTpktVersion)
        return false;
    packetLength = GetU16(header, 2);
    return true;
}

EConnectConfirm ParseConnectConfirm(ByteView packet, std::uint32_t& tpduSize)
{
    std::uint16_t length = 0;
    // The size check comes first so the class byte at offset 10 is readable; the TPKT length and
    // the indicator plus 5 must both equal the size.
    if (packet.size() < kCcParamOffset || !ParseTpktHeader(packet, length) ||
        length != packet.size() || packet[5] != kTpduCC || packet[kCcClassOffset] != 0 ||
        packet[4] + 5u != packet.size())
        return EConnectConfirm::NotConfirm;
    tpduSize = kDefaultTpduSize;
    // Parameters are code, length and value, walked to the end; other codes are skipped, and a
    // repeated size parameter overrides the earlier one.
    for (std::size_t offset = kCcParamOffset; offset < packet.size();)
    {
        if (offset + 2 > packet.size() || offset + 2 + packet[offset + 1] > packet.size())
            return EConnectConfirm::BadParameter;
        const std::uint8_t code = packet[offset];
        const std::uint8_t valueLength = packet[offset + 1];
        if (code == kParamTpduSize)
        {
            if (valueLength != 1)
                return EConnectConfirm::BadParameter;
            const std::uint8_t sizeCode = packet[offset + 2];
            if (sizeCode < kMinTpduSizeCode)
                return EConnectConfirm::TpduSizeTooSmall;
            // Codes above 10 are clamped: code 7 gives 128, and code 12 gives 1 << 10 = 1024.
            tpduSize = 1u << std::min(sizeCode, kMaxTpduSizeCode);
        }
        offset += 2 + valueLength;
    }
    return EConnectConfirm::Ok;
}

std::array<std::uint8_t, kDtHeaderSize> BuildDtHeader(std::size_t nUserData, bool bLast)
{
    // The TPKT length counts the 7 header bytes: 100 user bytes, marked last, give 03 00 00 6B 02
    // F0 80.
    const std::size_t length = nUserData + kDtHeaderSize;
    return {kTpktVersion,
            0x00,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0x02,
            kTpduDT,
            static_cast<std::uint8_t>(bLast ? kDtLastUnit : 0x00)};
}

bool ParseDtHeader(ByteView header, SDtHeader& out)
{
    std::uint16_t length = 0;
    // The size is checked before any byte is read, and a length under 7 is refused so the
    // subtraction below cannot wrap.
    if (header.size() < kDtHeaderSize || !ParseTpktHeader(header, length) || header[4] != 0x02 ||
        header[5] != kTpduDT || length < kDtHeaderSize)
        return false;
    out.nUserData = length - kDtHeaderSize;
    out.bLast = (header[6] & kDtLastUnit) != 0;
    return true;
}

CDtMessageCutter::EStep CDtMessageCutter::OnHeader(const SDtHeader& header)
{
    // Cleared first so that a skipped or refused header leaves FragmentSize() at 0.
    m_nFragment = 0;
    // An empty DT is passed over without touching m_bLast, even if it carries the last-unit flag.
    if (header.nUserData == 0)
        return EStep::Header;
    // This compares the remaining room instead of a sum: with limit 480 and 400 received, a
    // 100-byte fragment exceeds the 80 left.
    if (header.nUserData > m_nLimit - m_nReceived)
        return EStep::TooLong;
    m_nFragment = header.nUserData;
    m_bLast = header.bLast;
    return EStep::Data;
}

CDtMessageCutter::EStep CDtMessageCutter::OnData()
{
    m_nReceived += m_nFragment;
    m_nFragment = 0;
    return m_bLast ? EStep::Done : EStep::Header;
}

bool IsTimerOrCounter(TovArea eArea)
{
    return eArea == TovAreaTimer || eArea == TovAreaCounter;
}

bool IsKnownArea(std::uint8_t uArea)
{
    return uArea <= TovAreaDI || uArea == TovAreaAny01 || uArea == TovAreaTimer ||
           uArea == TovAreaCounter;
}

std::uint32_t ElementBytes(TovArea eArea, std::uint32_t nElements)
{
    // Timers and counters answer with 2 bytes each; every other area gives 1 byte per element.
    return IsTimerOrCounter(eArea) ? 2 * nElements : nElements;
}

TovResult BuildAnyPointer(const SVariable& variable, bool bBitItem, AnyPointer& out)
{
    std::uint8_t areaByte = 0;
    std::uint8_t type = bBitItem ? kTypeBit : kTypeByte;
    std::uint16_t dbNumber = 0;
    std::uint32_t address = 0;
    // For byte-addressed areas the area byte is 0x80 plus the area code, or 0x01 for TovAreaAny01.
    if (variable.eArea <= TovAreaDI || variable.eArea == TovAreaAny01)
    {
        if (variable.uStart > kMaxByteAddress)
            return tov::TOV_E_INVALID_START_VALUE;
        areaByte = variable.eArea == TovAreaAny01
                       ? kAreaAny01
                       : static_cast<std::uint8_t>(kAreaPeriphery + variable.eArea);
        if (variable.eArea >= TovAreaDB)
            dbNumber = variable.uDbNumber;
        // Start 10 with bit 3 gives 10 * 8 + 3 = 83, written as 00 00 53.
        address = (variable.uStart << 3) | (variable.uBit % 8u);
    }
    else if (IsTimerOrCounter(variable.eArea) && !bBitItem)
    {
        if (variable.uStart > 0xFFFF)
            return tov::TOV_E_INVALID_START_VALUE;
        areaByte = variable.eArea == TovAreaTimer ? kAreaTimers : kAreaCounters;
        type = areaByte;
        address = variable.uStart;
    }
    else
    {
        return tov::TOV_E_INVALID_ANYPTR_REGION;
    }
    const std::uint16_t count = bBitItem ? 1 : variable.uCount;
    out = {kSyntaxAny,
           type,
           static_cast<std::uint8_t>(count >> 8),
           static_cast<std::uint8_t>(count),
           static_cast<std::uint8_t>(dbNumber >> 8),
           static_cast<std::uint8_t>(dbNumber),
           areaByte,
           static_cast<std::uint8_t>(address >> 16),
           static_cast<std::uint8_t>(address >> 8),
           static_cast<std::uint8_t>(address)};
    return tov::TOV_OK;
}

bool ParseAnyPointer(const AnyPointer& pointer, SVariable& out)
{
    const std::uint8_t areaByte = pointer[6];
    const std::uint32_t address =
        (std::uint32_t{pointer[7]} << 16) | (std::uint32_t{pointer[8]} << 8) | pointer[9];
    out.uCount = GetU16(pointer, 2);
    out.uDbNumber = GetU16(pointer, 4);
    out.uBit = 0;
    // Area bytes from 0x80 to 0x80 plus TovAreaDI map back to the area code, and the low 3 address
    // bits give the bit.
    const bool bPeriphery = areaByte >= kAreaPeriphery && areaByte <= kAreaPeriphery + TovAreaDI;
    if (bPeriphery || areaByte == kAreaAny01)
    {
        out.eArea = bPeriphery ? static_cast<TovArea>(areaByte - kAreaPeriphery) : TovAreaAny01;
        out.uStart = address >> 3;
        out.uBit = static_cast<std::uint8_t>(address & 7);
        return true;
    }
    if (areaByte == kAreaTimers || areaByte == kAreaCounters)
    {
        out.eArea = areaByte == kAreaTimers ? TovAreaTimer : TovAreaCounter;
        out.uStart = address & 0xFFFF;
        return true;
    }
    return false;
}

Bytes BuildJob(std::uint16_t uPduRef, ByteView param, ByteView data)
{
    // The ten-byte job header holds the protocol id, the job type, two reserved bytes, then the
    // PDU reference and the two part lengths as big-endian 16-bit values.
    Bytes job = {kProtocolId, kMsgJob, 0x00, 0x00};
    PutU16(job, uPduRef);
    PutU16(job, static_cast<std::uint16_t>(param.size()));
    PutU16(job, static_cast<std::uint16_t>(data.size()));
    job.insert(job.end(), param.begin(), param.end());
    job.insert(job.end(), data.begin(), data.end());
    return job;
}

Bytes BuildSetupRequest(std::uint16_t uPduSize)
{
    // Setup function, a reserved byte, two 16-bit values of 1, then the proposed PDU size; the
    // MPI-line builder puts 1 and 2 there.
    Bytes param = {kFuncSetup, 0x00, 0x00, 0x01, 0x00, 0x01};
    PutU16(param, uPduSize);
    return BuildJob(0x0000, param, {});
}

Bytes BuildVarParameter(std::uint8_t uFunction, std::span<const AnyPointer> items)
{
    Bytes param = {uFunction, static_cast<std::uint8_t>(items.size())};
    for (const AnyPointer& item : items)
    {
        param.push_back(kItemSpec);
        param.push_back(kAnyPointerLength);
        param.insert(param.end(), item.begin(), item.end());
    }
    return param;
}

Bytes BuildReadRequest(std::uint16_t uPduRef, std::span<const AnyPointer> items)
{
    return BuildJob(uPduRef, BuildVarParameter(kFuncReadVar, items), {});
}

Bytes BuildWriteItemsRequest(std::span<const AnyPointer> items, ByteView dataPart)
{
    return BuildJob(0x0000, BuildVarParameter(kFuncWriteVar, items), dataPart);
}

Bytes BuildWriteRequest(const AnyPointer& item, std::uint8_t uTransportSize,
                        std::uint16_t uLengthField, ByteView data)
{
    // One item's data part is 0xFF, the transport size, the length field and the bytes, passed on
    // as the write's whole data part.
    Bytes body = {kReturnOk, uTransportSize};
    PutU16(body, uLengthField);
    body.insert(body.end(), data.begin(), data.end());
    return BuildWriteItemsRequest({&item, 1}, body);
}

bool ParseAnswerHeader(ByteView answer, SAnswer& out)
{
    if (answer.size() < kAckHeaderSize)
        return false;
    out.uProtocolId = answer[0];
    out.uType = answer[1];
    out.uParamLength = GetU16(answer, 6);
    out.uDataLength = GetU16(answer, 8);
    out.uErrorClass = answer[10];
    out.uErrorCode = answer[11];
    return true;
}

bool ParseDataItem(ByteView answer, std::size_t offset, SDataItem& out)
{
    if (offset > answer.size() || answer.size() - offset < 4)
        return false;
    out.uReturnCode = answer[offset];
    out.uTransportSize = answer[offset + 1];
    out.uLengthField = GetU16(answer, offset + 2);
    // A refused item is its 4 header bytes, whatever its length field says:
    // some CPUs answer "object does not exist" with a length and no data.
    if (out.uReturnCode != kReturnOk)
    {
        out.nBytes = 0;
        out.data = {};
        return true;
    }
    // Sizes 0x04 and 0x05 count bits, so 0x04 with length 64 means 8 bytes; any other size, 0x09
    // and 0x03 included, counts bytes.
    const bool inBits = out.uTransportSize == kDataByte || out.uTransportSize == 0x05;
    out.nBytes = inBits ? out.uLengthField / 8u : out.uLengthField;
    // Every data byte must follow the 4-byte item header; this subtraction cannot wrap because of
    // the check above.
    if (answer.size() - offset - 4 < out.nBytes)
        return false;
    out.data = answer.subspan(offset + 4, out.nBytes);
    return true;
}
} // namespace isos7
