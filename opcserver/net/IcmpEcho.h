#pragma once
// The ICMP echo of the tag server's ping: the request it sends and the
// decision what a datagram read from the raw socket means for it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tagserver
{
// One probe: identifier and sequence number as written into the request
// (little-endian) and the destination in network order.
struct SEchoProbe
{
    std::uint16_t usIdentifier;
    std::uint16_t usSequence;
    std::uint32_t ulDestination;
};

enum class EEchoAnswer
{
    Answer,     // the destination answered, or the probe's TTL ran out on the way
    OwnRequest, // our own request, seen on loopback
    NotOurs,    // anything else on the raw socket: read on
    Failed,     // an ICMP error about this probe (unreachable, ...)
};

// RFC 1071 one's-complement sum; a packet with its checksum in place sums to 0.
std::uint16_t InternetChecksum(const std::uint8_t* pData, std::size_t nLength);

// Type 8, code 0, checksum, identifier, sequence, 4 bytes of tick count,
// then "OPC " repeated up to nSize bytes (at least 12).
std::vector<std::uint8_t> BuildEchoRequest(const SEchoProbe& probe, std::uint32_t ulTickMs,
                                           std::size_t nSize);

// A datagram as read from the raw socket (IP header first), from ulSource
// (network order).
EEchoAnswer DecodeReply(const std::uint8_t* pData, std::size_t nLength, std::uint32_t ulSource,
                        const SEchoProbe& probe);
} // namespace tagserver
