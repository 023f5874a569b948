#pragma once
// The bytes of RFC 1006 as the server's ISO-on-TCP lines speak it, free of
// any I/O: TPKT packets carrying ISO 8073 class 0 TPDUs (connect request,
// connect confirm, data) and the S7 setup-communication exchange. Every
// length is checked before a byte is read.

#include "common/IsoS7Codec.h"
#include "common/TovResult.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rfc1006
{
using ByteView = std::span<const std::uint8_t>;

constexpr std::size_t kTpktHeaderSize = 4;
constexpr std::size_t kDtHeaderSize = isos7::kDtHeaderSize;
constexpr std::size_t kCrSize = 22;
constexpr std::size_t kSetupRequestSize = 18;
// The fixed part of a CC; a confirm without the TPDU size parameter may be
// shorter than 20 bytes.
constexpr std::uint16_t kMinCcLength = 11;
constexpr std::uint16_t kMaxCcLength = 128;
constexpr std::uint8_t kRequestedTpduSizeCode = 0x0A; // 1,024 bytes
// A confirm without the size parameter: the ISO 8073 default.
constexpr std::uint32_t kDefaultTpduSize = 128;

// Malformed connect confirm, and a TSAP of another length than 2.
constexpr TovResult kBadCc = tov::TOV_E_RECEIVEBUFFER_TOO_SMALL;
constexpr TovResult kIllegalTsap = tov::TOV_E_ILLEGAL_TSAP;
constexpr TovResult kBadDtHeader = tov::TOV_E_SEND_LIST_FULL;
constexpr TovResult kSetupRefused = tov::TOV_I_NOT_A_PDU_MSG;

// The connect request to the CPU in the slot: calling TSAP 01 00, called
// TSAP 01 <slot>, TPDU size 1,024.
std::array<std::uint8_t, kCrSize> BuildCR(std::uint8_t uSlot);

// The packet length of a TPKT header; 0 when the version is not 3.
std::uint16_t TpktLength(ByteView header);

struct STsap
{
    std::array<std::uint8_t, 2> bytes{};
    std::uint8_t uLength = 2;
};

struct SConnectConfirm
{
    std::uint8_t uTpduSizeCode = 0;
    std::uint32_t uTpduSize = kDefaultTpduSize;
    std::uint16_t uPeerRef = 0;
    STsap remoteTsap; // C1, the calling TSAP as the peer answers it
    STsap localTsap;  // C2
};
// A whole CC packet, TPKT header included: 0, kBadCc for a packet that is
// no class 0 CC of at most 128 bytes, whose parameters run past its end or
// whose TPDU size code is below 7; kIllegalTsap when a TSAP is not 2 bytes.
TovResult ParseCC(ByteView packet, SConnectConfirm& cc);

// A DT header as the codec reads it (03 <reserved> <length> 02 F0 <EOT>),
// with the reserved byte 0 besides; false (kBadDtHeader) otherwise. The
// headers are built with isos7::BuildDtHeader, the fast acknowledgement is
// isos7::kEmptyDt.
bool ParseDtHeader(ByteView header, isos7::SDtHeader& dt);

// The S7 setup-communication request proposing the PDU size.
std::array<std::uint8_t, kSetupRequestSize> BuildSetupRequest(std::uint16_t uPduSize);
// The PDU size of an accepted setup answer; 0 for any other answer.
std::uint16_t ParseSetupAnswer(ByteView answer);
} // namespace rfc1006
