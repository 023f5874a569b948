/*
 * Builds and checks the byte frames of the connection: the connect request for a slot, the TPKT
 * length, the connect confirm parsed into SConnectConfirm, the DT header check, and the S7 setup
 * request and answer that carry a PDU size. The functions are stateless and read 16-bit fields
 * big-endian.
 */
#include "comserver/iso/TovRfc1006Frame.h"

namespace rfc1006
{
namespace
{
constexpr std::uint8_t kTpktVersion = 0x03;
constexpr std::uint8_t kTpduCR = 0xE0;
constexpr std::uint8_t kTpduCC = 0xD0;
constexpr std::uint8_t kParamTpduSize = 0xC0;
constexpr std::uint8_t kParamCallingTsap = 0xC1;
constexpr std::uint8_t kParamCalledTsap = 0xC2;
// ISO 8073 allows 128 bytes at least; smaller codes would leave a DT frame
// no room for data.
constexpr std::uint8_t kMinTpduSizeCode = 7;
// Larger codes in a confirm are clamped to this: a code of 11 becomes 10, a TPDU size of 1 << 10 =
// 1024.
constexpr std::uint8_t kMaxTpduSizeCode = 10;

// Big-endian; callers keep at + 1 inside the view.
std::uint16_t GetU16(ByteView bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Keeps the length the peer sent even when only part of the value fits, so ParseCC's two-byte
// check still sees a longer TSAP.
void StoreTsap(ByteView value, STsap& tsap)
{
    tsap.uLength = static_cast<std::uint8_t>(value.size());
    for (std::size_t i = 0; i < tsap.bytes.size() && i < value.size(); ++i)
        tsap.bytes[i] = value[i];
}
} // namespace

std::array<std::uint8_t, kCrSize> BuildCR(std::uint8_t uSlot)
{
    return {kTpktVersion, 0x00,
            0x00,         kCrSize,
            0x11,         kTpduCR,
            0x00,         0x00,
            0x00,         0x01,
            0x00,         kParamCallingTsap,
            0x02,         0x01,
            0x00,         kParamCalledTsap,
            0x02,         0x01,
            uSlot,        kParamTpduSize,
            0x01,         kRequestedTpduSizeCode};
}

// 0 for a short header or a wrong version; 0 is below kMinCcLength, so a confirm with it is
// rejected.
std::uint16_t TpktLength(ByteView header)
{
    if (header.size() < kTpktHeaderSize || header[0] != kTpktVersion)
        return 0;
    return GetU16(header, 2);
}

TovResult ParseCC(ByteView packet, SConnectConfirm& cc)
{
    // Reset first, so a missing TSAP keeps length 0 and a failed parse leaves no values from an
    // earlier one.
    cc = SConnectConfirm{};
    const std::uint16_t length = TpktLength(packet);
    // Besides the TPKT length matching the packet, the byte at offset 4 plus 5 must equal that
    // length.
    if (length < kMinCcLength || length > kMaxCcLength || packet.size() != length ||
        packet[5] != kTpduCC || packet[10] != 0x00 || packet[4] + 5u != length)
        return kBadCc;
    cc.uPeerRef = GetU16(packet, 8);
    bool bSizeGiven = false;
    for (std::size_t at = kMinCcLength; at < length;)
    {
        // Each parameter's code, length byte and value must fit within the packet; unknown codes
        // are skipped.
        if (at + 2 > length || at + 2 + packet[at + 1] > length)
            return kBadCc;
        const std::uint8_t code = packet[at];
        const ByteView value = packet.subspan(at + 2, packet[at + 1]);
        if (code == kParamTpduSize)
        {
            if (value.empty() || value[0] < kMinTpduSizeCode)
                return kBadCc;
            cc.uTpduSizeCode = value[0] > kMaxTpduSizeCode ? kMaxTpduSizeCode : value[0];
            bSizeGiven = true;
        }
        else if (code == kParamCallingTsap)
            StoreTsap(value, cc.remoteTsap);
        else if (code == kParamCalledTsap)
            StoreTsap(value, cc.localTsap);
        at += 2 + value.size();
    }
    // Example: code 9 gives 512; with no size parameter the default applies.
    cc.uTpduSize = bSizeGiven ? 1u << cc.uTpduSizeCode : kDefaultTpduSize;
    // Both TSAPs must be exactly two bytes; an absent TSAP has length 0 and also counts as
    // illegal.
    if (cc.remoteTsap.uLength != 2 || cc.localTsap.uLength != 2)
        return kIllegalTsap;
    return tov::TOV_OK;
}

// Adds to the shared DT check that the byte at offset 1 is 0.
bool ParseDtHeader(ByteView header, isos7::SDtHeader& dt)
{
    return isos7::ParseDtHeader(header, dt) && header[1] == 0x00;
}

// Only the PDU size varies, stored big-endian in the last two bytes: 960 gives 0x03, 0xC0.
std::array<std::uint8_t, kSetupRequestSize> BuildSetupRequest(std::uint16_t uPduSize)
{
    return {0x32,
            0x01,
            0x00,
            0x00,
            0x02,
            0x00,
            0x00,
            0x08,
            0x00,
            0x00,
            0xF0,
            0x00,
            0x00,
            0x01,
            0x00,
            0x01,
            static_cast<std::uint8_t>(uPduSize >> 8),
            static_cast<std::uint8_t>(uPduSize)};
}

// Returns the 16-bit value at offsets 18 and 19, or 0 when the answer fails any check; the size
// check keeps both reads in range.
std::uint16_t ParseSetupAnswer(ByteView answer)
{
    if (answer.size() < 20 || answer[0] != 0x32 || answer[1] != 0x03 || answer[7] != 0x08 ||
        answer[10] != 0x00 || answer[11] != 0x00 || answer[12] != 0xF0)
        return 0;
    return GetU16(answer, 18);
}
} // namespace rfc1006
