#pragma once
// The conversions of a data point as pure functions: PLC bytes of one item
// into its OPC value, and a client's value into the bytes of one PLC write.
// They touch no lock, log or driver, so that tests feed them bytes directly.

#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/parser/S7Parser.h"
#include "platform/Variant.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tagserver
{
// Bytes of the one write buffer: the largest request and room for its header.
constexpr std::size_t kWriteBufferBytes = 65562;
// Most bytes one write may carry.
constexpr std::uint32_t kMaxWriteBytes = 65534;

// What a data point keeps from its last read for the next write.
struct SReadMemory
{
    std::uint16_t wBitContainer = 0; // byte or word that held the item's bit
    std::uint32_t dwS7StringMax = 0; // maximum-length byte of an S7STRING
};

// PLC families 1 (S7) and 2 (S5) keep wider values big-endian.
bool IsBigEndianFamily(PLCType ePLCType);

// Bytes that a driver delivers for the item: the item's byte size, for timers
// four bytes per timer (one 32-bit value in milliseconds).
std::uint32_t DeliveredBytesOfItem(const CS7Parser& address);

// Converts the delivered bytes of the item (itemData begins at the item's
// first byte and holds DeliveredBytesOfItem bytes) into value, which has the
// item's type and shape already. An array of another shape stays unchanged.
void DecodeReadValue(const CS7Parser& address, PLCType ePLCType,
                     std::span<const std::uint8_t> itemData, platform::Variant& value,
                     SReadMemory& memory);

// The PLC bytes of one write, or why it is refused.
struct SWriteRequest
{
    OpcQuality wRefusal = OPC_QUALITY_BAD; // 0 when the write may go to the PLC
    const char* szError = nullptr;         // the refusal's log text
    std::uint32_t dwStartByte = 0;
    std::uint32_t dwLength = 0;
    // A text written to a STRING or S7STRING item: the characters that reach
    // the PLC (Windows-1252), cut to what the item holds.
    std::optional<std::string> writtenText;
};

// The checks of a client's value that come before anything else, also on a
// simulating station: flags, array shape, and items that hold no bytes.
SWriteRequest CheckWriteValue(const CS7Parser& address, const platform::Variant& value);

// Converts a client's value for the item into buffer (kWriteBufferBytes,
// zeroed by the caller). eProtocolId is the network's (1 MPI, 2 fetch/write,
// 3 ISO on TCP); wQuality the item's current quality.
SWriteRequest EncodeWriteValue(const CS7Parser& address, PLCType ePLCType,
                               S7ItemRuleSet eProtocolId, OpcQuality wQuality,
                               const SReadMemory& memory, const platform::Variant& value,
                               std::span<std::uint8_t> buffer);

// A simulating station takes the client's value into the item's value:
// scalars and array elements converted to the item's types, array elements
// at their own indexes. False (with szError) when the value does not fit.
bool StoreSimulatedWrite(const CS7Parser& address, const platform::Variant& written,
                         platform::Variant& value, const char*& szError);

// The value of a simulating station's item without a test value: zero of its
// type, bits false, texts "x" repeated count times (at most 100).
platform::Variant MakeZeroSimulationValue(const CS7Parser& address);
} // namespace tagserver
