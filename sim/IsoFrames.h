#pragma once
// RFC 1006 framing: TPKT packets cut from a TCP byte stream, the ISO 8073
// class 0 TPDUs inside them (connect request and confirm, data, disconnect),
// and the builders of the frames the simulated CPU sends.

#include "sim/S7Codes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim
{
inline constexpr std::uint8_t kTpduCR = 0xE0;
inline constexpr std::uint8_t kTpduCC = 0xD0;
inline constexpr std::uint8_t kTpduDR = 0x80;
inline constexpr std::uint8_t kTpduDT = 0xF0;
inline constexpr std::uint8_t kParamTpduSize = 0xC0;
inline constexpr std::uint8_t kParamCallingTsap = 0xC1;
inline constexpr std::uint8_t kParamCalledTsap = 0xC2;
inline constexpr std::size_t kTpktHeaderSize = 4;
inline constexpr std::size_t kDtHeaderSize = 7; // TPKT and the three DT bytes

// Cuts TPKT packets out of the bytes received so far.
class CTpktReader
{
public:
    enum class EResult
    {
        Packet,
        NeedMore,
        Bad, // not a TPKT header: the stream cannot be followed any further
    };
    void Feed(ByteSpan bytes);
    // The next whole packet (TPKT header included).
    EResult Next(ByteVector& packet);

private:
    ByteVector m_Buffer;
};

struct STpdu
{
    std::uint8_t uCode = 0;
    // Connect request
    std::uint16_t uSourceRef = 0;
    std::uint8_t uClass = 0;
    std::optional<std::uint8_t> tpduSizeCode;
    ByteVector callingTsap, calledTsap;
    // Data
    bool bLast = false;
    ByteSpan userData;
};
// The TPDU of one TPKT packet; false when the packet is malformed.
bool ParseTpdu(ByteSpan packet, STpdu& out);

ByteVector BuildConnectConfirm(std::uint16_t destinationRef, std::uint16_t sourceRef,
                               std::optional<std::uint8_t> tpduSizeCode, ByteSpan callingTsap,
                               ByteSpan calledTsap);
ByteVector BuildDisconnectRequest(std::uint16_t destinationRef, std::uint16_t sourceRef,
                                  std::uint8_t reason);
// One message as DT TPDUs of at most maxData user-data bytes each (at least one).
std::vector<ByteVector> BuildDataTpdus(ByteSpan message, std::size_t maxData);
} // namespace sim
