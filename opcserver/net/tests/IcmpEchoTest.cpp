/*
 * Tests the ICMP echo helpers and the WSA error mapping. It builds echo requests and checks their
 * byte layout and checksum. It feeds hand-built IPv4 datagrams to DecodeReply and checks which
 * EEchoAnswer each one yields. It checks that errno and getaddrinfo codes map to WSA numbers and
 * that CTcpSocket has a text for each. The helpers in the anonymous namespace assemble IPv4
 * headers, echo messages and ICMP errors that quote a request, so most cases differ from a good
 * reply in a single field.
 */
#include "opcserver/net/IcmpEcho.h"
#include "opcserver/net/TcpSocket.h"

#include "platform/WsaError.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>

using tagserver::EEchoAnswer;
using tagserver::SEchoProbe;

namespace
{
// The probe all cases compare against. The destination is in network order, as inet_addr returns
// it. The layout test expects the identifier as bytes 0x34, 0x12 and the sequence as 0x07, 0x00.
const SEchoProbe kProbe{0x1234, 0x0007, ::inet_addr("127.0.0.9")};

// An IPv4 header of 20 bytes (or more, with options) from source to destination.
std::vector<std::uint8_t> IpHeader(std::uint32_t ulSource, std::uint32_t ulDestination,
                                   std::size_t nOptions = 0)
{
    // The header length is stored in 32-bit words with version 4 in the high nibble. Example: 20
    // bytes gives 0x45, and 8 option bytes (28 bytes) gives 0x47.
    std::vector<std::uint8_t> header(20 + nOptions, 0);
    header[0] = static_cast<std::uint8_t>(0x40 | (header.size() / 4));
    header[9] = 1; // ICMP
    // The addresses are copied byte for byte, already in network order. Source sits at offset 12
    // and destination at 16. Total length and header checksum stay zero.
    std::memcpy(&header[12], &ulSource, 4);
    std::memcpy(&header[16], &ulDestination, 4);
    return header;
}

// ip is taken by value, so appending the ICMP part leaves the caller's header untouched.
std::vector<std::uint8_t> Datagram(std::vector<std::uint8_t> ip, std::vector<std::uint8_t> icmp)
{
    ip.insert(ip.end(), icmp.begin(), icmp.end());
    return ip;
}

// Builds a genuine 32-byte request, then overwrites the type: 0 makes it a reply, 8 keeps it a
// request. The checksum is not recomputed after the change.
std::vector<std::uint8_t> Echo(std::uint8_t type, const SEchoProbe& probe)
{
    std::vector<std::uint8_t> icmp = tagserver::BuildEchoRequest(probe, 0, 32);
    icmp[0] = type;
    return icmp;
}

// An ICMP error of the given type quoting the request of probe.
std::vector<std::uint8_t> Error(std::uint8_t type, const SEchoProbe& probe)
{
    // The 8-byte ICMP error header (type, code 0, checksum and unused word all zero) is followed
    // by the quote. The quote carries the probe's destination, which DecodeReply must match.
    std::vector<std::uint8_t> icmp{type, 0, 0, 0, 0, 0, 0, 0};
    const auto quote =
        Datagram(IpHeader(::inet_addr("127.0.0.1"), probe.ulDestination), Echo(8, probe));
    // 28 bytes = the 20-byte IP header plus the 8-byte echo header, which is enough to carry the
    // quoted identifier and sequence.
    icmp.insert(icmp.end(), quote.begin(), quote.begin() + 28);
    return icmp;
}
} // namespace

TEST(IcmpEcho, RequestLayout)
{
    // Layout: 8 header bytes, then the 4-byte value low byte first, then 9 filler bytes from the
    // repeating "OPC " pattern, giving 21 bytes in all.
    const auto packet = tagserver::BuildEchoRequest(kProbe, 0x0A0B0C0D, 21);
    const std::vector<std::uint8_t> expected{8,    0,    packet[2], packet[3], 0x34, 0x12, 0x07,
                                             0x00, 0x0D, 0x0C,      0x0B,      0x0A, 'O',  'P',
                                             'C',  ' ',  'O',       'P',       'C',  ' ',  'O'};
    EXPECT_EQ(packet, expected);
    // A correct Internet checksum makes the one's-complement sum over the whole packet, checksum
    // included, come out as 0.
    EXPECT_EQ(tagserver::InternetChecksum(packet.data(), packet.size()), 0);
    // Asking for 3 bytes still yields 12: the header plus the 4-byte value is the minimum.
    EXPECT_EQ(tagserver::BuildEchoRequest(kProbe, 0, 3).size(), 12u);
    // RFC 1071's own example.
    const std::uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The RFC example sums to 0xddf2 and the checksum is its complement. The cast is needed
    // because ~ on an int yields a value wider than 16 bits.
    EXPECT_EQ(tagserver::InternetChecksum(rfc, sizeof rfc), static_cast<std::uint16_t>(~0xddf2));
}

TEST(IcmpEcho, WhatADatagramMeans)
{
    const std::uint32_t dest = kProbe.ulDestination;
    const std::uint32_t other = ::inet_addr("127.0.0.8");
    const SEchoProbe otherId{0x1235, 0x0007, dest};
    const SEchoProbe otherSeq{0x1234, 0x0008, dest};
    const SEchoProbe otherDest{0x1234, 0x0007, other};
    // Cut to 27 bytes, one short of a 20-byte IP header plus an 8-byte ICMP header.
    auto truncated = Datagram(IpHeader(dest, dest), Echo(0, kProbe));
    truncated.resize(27);
    auto notIpv4 = Datagram(IpHeader(dest, dest), Echo(0, kProbe));
    // 0x65 means version 6 with a 20-byte header length.
    notIpv4[0] = 0x65;
    auto shortIhl = Datagram(IpHeader(dest, dest), Echo(0, kProbe));
    // 0x44 keeps version 4 but claims a 16-byte header.
    shortIhl[0] = 0x44;
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> datagram;
        std::uint32_t ulSource;
        // Expected outcomes in the table below: Answer for a matching reply or a time-exceeded
        // error quoting our probe; Failed for an unreachable error quoting it; OwnRequest for our
        // own type-8 request; NotOurs for everything else, malformed datagrams included.
        EEchoAnswer answer;
    } cases[] = {
        {"reply", Datagram(IpHeader(dest, dest), Echo(0, kProbe)), dest, EEchoAnswer::Answer},
        {"reply behind IP options", Datagram(IpHeader(dest, dest, 8), Echo(0, kProbe)), dest,
         EEchoAnswer::Answer},
        {"reply of another process", Datagram(IpHeader(dest, dest), Echo(0, otherId)), dest,
         EEchoAnswer::NotOurs},
        {"reply to an earlier probe", Datagram(IpHeader(dest, dest), Echo(0, otherSeq)), dest,
         EEchoAnswer::NotOurs},
        {"reply from another host", Datagram(IpHeader(other, dest), Echo(0, kProbe)), other,
         EEchoAnswer::NotOurs},
        {"own request", Datagram(IpHeader(dest, dest), Echo(8, kProbe)), dest,
         EEchoAnswer::OwnRequest},
        {"request of another process", Datagram(IpHeader(dest, dest), Echo(8, otherId)), dest,
         EEchoAnswer::NotOurs},
        {"TTL ran out", Datagram(IpHeader(other, dest), Error(11, kProbe)), other,
         EEchoAnswer::Answer},
        {"unreachable", Datagram(IpHeader(other, dest), Error(3, kProbe)), other,
         EEchoAnswer::Failed},
        {"unreachable for another probe", Datagram(IpHeader(other, dest), Error(3, otherSeq)),
         other, EEchoAnswer::NotOurs},
        {"TTL ran out towards another host", Datagram(IpHeader(other, dest), Error(11, otherDest)),
         other, EEchoAnswer::NotOurs},
        {"router advertisement", Datagram(IpHeader(other, dest), {9, 0, 0, 0, 0, 0, 0, 0}), other,
         EEchoAnswer::NotOurs},
        {"truncated", truncated, dest, EEchoAnswer::NotOurs},
        {"not IPv4", notIpv4, dest, EEchoAnswer::NotOurs},
        {"header length below 20", shortIhl, dest, EEchoAnswer::NotOurs},
        {"empty", {}, dest, EEchoAnswer::NotOurs},
    };
    // The case name is streamed so a failure says which datagram broke.
    for (const auto& c : cases)
        EXPECT_EQ(tagserver::DecodeReply(c.datagram.data(), c.datagram.size(), c.ulSource, kProbe),
                  c.answer)
            << c.name;
}

// ECONNRESET and EPIPE both map to 10054, and 0 stays 0.
TEST(WsaError, ErrnoAndResolverNumbers)
{
    const struct
    {
        int err;
        int wsa;
    } errnos[] = {{0, 0},
                  {EAGAIN, 10035},
                  {EINPROGRESS, 10036},
                  {EADDRINUSE, 10048},
                  {EADDRNOTAVAIL, 10049},
                  {ENETUNREACH, 10051},
                  {ECONNRESET, 10054},
                  {EPIPE, 10054},
                  {ENOTCONN, 10057},
                  {ETIMEDOUT, 10060},
                  {ECONNREFUSED, 10061},
                  {EHOSTUNREACH, 10065},
                  {EACCES, 10013},
                  {EIO, 10107}};
    for (const auto& c : errnos)
        EXPECT_EQ(platform::WsaErrorFromErrno(c.err), c.wsa) << c.err;
    // The resolver's getaddrinfo codes map into the 11001 to 11004 range.
    EXPECT_EQ(platform::WsaErrorFromGai(EAI_NONAME), 11001);
    EXPECT_EQ(platform::WsaErrorFromGai(EAI_AGAIN), 11002);
    EXPECT_EQ(platform::WsaErrorFromGai(EAI_FAIL), 11003);
    EXPECT_EQ(platform::WsaErrorFromGai(EAI_NODATA), 11004);
}

// 0, 10059 and -1 fall back to the generic text, while 6, outside the 10000 range, has its own
// text.
TEST(WsaError, Texts)
{
    const struct
    {
        int error;
        const char* text;
    } cases[] = {
        {6, "Specified event object handle is invalid."},
        {10035, "Resource temporarily unavailable."},
        {10047, "Address family not supported by protocol family"},
        {10057, "Socket is not connected."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {11001, "Host not found."},
        {11004, "Valid name, no data record of requested type."},
        {0, "Unknown WSA-Error."},
        {10059, "Unknown WSA-Error."},
        {-1, "Unknown WSA-Error."},
    };
    // EXPECT_STREQ compares the texts, not the pointers.
    for (const auto& c : cases)
        EXPECT_STREQ(tagserver::CTcpSocket::GetWsaErrorText(c.error), c.text) << c.error;
}
