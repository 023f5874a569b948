/*
 * Builds ICMP echo requests and classifies datagrams read from a raw IPv4 socket against one
 * probe. DecodeReply skips the IPv4 header measured by IpHeaderLength and switches on the ICMP
 * type. Replies and requests are matched by CarriesProbe on the identifier and sequence bytes, in
 * the little-endian order PutLe16 writes them. Any other type counts only when QuotesProbe finds
 * this probe's request in the quoted datagram.
 */
#include "opcserver/net/IcmpEcho.h"

#include <algorithm>
#include <cstring>

namespace tagserver
{
namespace
{
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::size_t kIcmpHeader = 8;
// Eight header bytes plus the four tick bytes.
constexpr std::size_t kMinRequest = 12;
constexpr std::uint8_t kProtocolIcmp = 1;

void PutLe16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

bool CarriesProbe(const std::uint8_t* pIcmp, const SEchoProbe& probe)
{
    return pIcmp[4] == static_cast<std::uint8_t>(probe.usIdentifier) &&
           pIcmp[5] == static_cast<std::uint8_t>(probe.usIdentifier >> 8) &&
           pIcmp[6] == static_cast<std::uint8_t>(probe.usSequence) &&
           pIcmp[7] == static_cast<std::uint8_t>(probe.usSequence >> 8);
}

// Length of the IPv4 header at p, or 0 when the bytes hold none.
std::size_t IpHeaderLength(const std::uint8_t* p, std::size_t nLength)
{
    if (nLength < 20 || (p[0] >> 4) != 4)
        return 0;
    // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes. Lengths under 20 or past
    // the bytes read give 0.
    const std::size_t n = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    return n >= 20 && n <= nLength ? n : 0;
}

// An ICMP error message quotes the IP header and the first 8 bytes of the
// datagram it is about: is that our request?
bool QuotesProbe(const std::uint8_t* pQuote, std::size_t nLength, const SEchoProbe& probe)
{
    const std::size_t nIp = IpHeaderLength(pQuote, nLength);
    // Byte 9 of the quoted IPv4 header is its protocol, and bytes 16 to 19 are its destination,
    // compared in network order as copied.
    if (nIp == 0 || nLength < nIp + kIcmpHeader || pQuote[9] != kProtocolIcmp)
        return false;
    std::uint32_t ulDestination = 0;
    std::memcpy(&ulDestination, pQuote + 16, 4);
    const std::uint8_t* pIcmp = pQuote + nIp;
    return ulDestination == probe.ulDestination && pIcmp[0] == kEchoRequest &&
           CarriesProbe(pIcmp, probe);
}
} // namespace

std::uint16_t InternetChecksum(const std::uint8_t* pData, std::size_t nLength)
{
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < nLength; i += 2)
        sum += static_cast<std::uint32_t>(pData[i]) << 8 | pData[i + 1];
    if (i < nLength)
        sum += static_cast<std::uint32_t>(pData[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> BuildEchoRequest(const SEchoProbe& probe, std::uint32_t ulTickMs,
                                           std::size_t nSize)
{
    static constexpr char kFill[] = "OPC ";
    std::vector<std::uint8_t> packet(std::max(nSize, kMinRequest), 0);
    packet[0] = kEchoRequest;
    PutLe16(&packet[4], probe.usIdentifier);
    PutLe16(&packet[6], probe.usSequence);
    PutLe16(&packet[8], static_cast<std::uint16_t>(ulTickMs));
    PutLe16(&packet[10], static_cast<std::uint16_t>(ulTickMs >> 16));
    for (std::size_t i = kMinRequest; i < packet.size(); ++i)
        packet[i] = static_cast<std::uint8_t>(kFill[(i - kMinRequest) % 4]);
    // The sum is taken over big-endian words, so it goes in big-endian.
    const std::uint16_t checksum = InternetChecksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(checksum >> 8);
    packet[3] = static_cast<std::uint8_t>(checksum);
    return packet;
}

EEchoAnswer DecodeReply(const std::uint8_t* pData, std::size_t nLength, std::uint32_t ulSource,
                        const SEchoProbe& probe)
{
    const std::size_t nIp = IpHeaderLength(pData, nLength);
    if (nIp == 0 || nLength < nIp + kIcmpHeader)
        return EEchoAnswer::NotOurs;
    const std::uint8_t* pIcmp = pData + nIp;
    switch (pIcmp[0])
    {
    case kEchoReply:
        return ulSource == probe.ulDestination && CarriesProbe(pIcmp, probe) ? EEchoAnswer::Answer
                                                                             : EEchoAnswer::NotOurs;
    case kEchoRequest:
        return CarriesProbe(pIcmp, probe) ? EEchoAnswer::OwnRequest : EEchoAnswer::NotOurs;
    default:
        // The length check above keeps this subtraction from wrapping.
        if (!QuotesProbe(pIcmp + kIcmpHeader, nLength - nIp - kIcmpHeader, probe))
            return EEchoAnswer::NotOurs;
        // Time exceeded counts as an answer; every other error type about this probe counts as a
        // failure.
        return pIcmp[0] == kTimeExceeded ? EEchoAnswer::Answer : EEchoAnswer::Failed;
    }
}
} // namespace tagserver
