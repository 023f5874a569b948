#pragma once
// The fetch/write protocol as a PLC's communication processor speaks it:
// every request and every answer starts with a 16-byte header; a write
// request carries its data behind the header, a fetch answer its data.
// Data blocks, extended data blocks, timers and counters are addressed and
// counted in words, every other area in bytes. Pure functions over bytes.

#include "sim/S7Codes.h"

#include <cstdint>

namespace sim
{
inline constexpr std::size_t kFwHeaderSize = 16;

// Op codes.
inline constexpr std::uint8_t kFwOpWrite = 3;
inline constexpr std::uint8_t kFwOpWriteAck = 4;
inline constexpr std::uint8_t kFwOpFetch = 5;
inline constexpr std::uint8_t kFwOpFetchAnswer = 6;

// Organisation identifiers (areas).
inline constexpr std::uint8_t kFwOrgDataBlock = 1;
inline constexpr std::uint8_t kFwOrgFlags = 2;
inline constexpr std::uint8_t kFwOrgInputs = 3;
inline constexpr std::uint8_t kFwOrgOutputs = 4;
inline constexpr std::uint8_t kFwOrgPeriphery = 5;
inline constexpr std::uint8_t kFwOrgCounters = 6;
inline constexpr std::uint8_t kFwOrgTimers = 7;
inline constexpr std::uint8_t kFwOrgExtendedDataBlock = 10;
inline constexpr std::uint8_t kFwOrgSystemFlags = 16;

// Error numbers of an answer.
inline constexpr std::uint8_t kFwErrNone = 0;
inline constexpr std::uint8_t kFwErrNoArea = 2;   // no such data block
inline constexpr std::uint8_t kFwErrRange = 3;    // the area is too small
inline constexpr std::uint8_t kFwErrWrongOrg = 6; // an area this CPU does not have

struct SFwRequest
{
    std::uint8_t uOpCode = kFwOpFetch;
    std::uint8_t uOrgId = 0;
    std::uint8_t uDbNumber = 0;
    std::uint16_t uStart = 0;  // word or byte address, as the area counts
    std::uint16_t uLength = 0; // words or bytes, as the area counts
};

// A request header of exactly 16 bytes with op code write or fetch; false
// for any byte that is not where the protocol puts it.
bool ParseFwRequestHeader(ByteSpan header, SFwRequest& out);
ByteVector BuildFwRequestHeader(const SFwRequest& request);
// Whether the area counts in words (2 bytes).
bool IsFwWordArea(std::uint8_t orgId);
// Data bytes that the length stands for.
std::size_t FwDataBytes(const SFwRequest& request);
// Answer header: op code write acknowledge or fetch answer, with the error number.
ByteVector BuildFwAnswerHeader(std::uint8_t opCode, std::uint8_t error);

// Cuts a TCP stream into requests: a header, and for a write its data.
class CFwRequestReader
{
public:
    enum class EResult
    {
        NeedMore,
        Request,
        Bad, // a header that is no request: the stream cannot be followed
    };
    void Feed(ByteSpan bytes);
    EResult Next(SFwRequest& request, ByteVector& data);

private:
    ByteVector m_Pending;
};
} // namespace sim
