#pragma once
// Helpers of the simulator's tests: byte texts and a blocking ISO-on-TCP
// test client with bounded waits.

#include "sim/S7Codes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace simtest
{
// "32 01 00 0a" -> bytes; blanks are ignored.
sim::ByteVector Hex(std::string_view text);
// The characters of a text as bytes.
sim::ByteVector Text(std::string_view text);
sim::ByteVector Cat(std::initializer_list<sim::ByteVector> parts);
std::string ToHex(sim::ByteSpan bytes);

// A raw RFC 1006 client over a blocking socket; every wait ends after 5 s.
class CTestIsoClient
{
public:
    ~CTestIsoClient();
    bool Connect(const std::string& address, std::uint16_t port);
    void Close();
    bool SendRaw(sim::ByteSpan bytes);
    // The next TPKT packet, empty when the peer closed or nothing came.
    sim::ByteVector ReceivePacket();
    // CR for rack 0 and the slot, then the CC packet.
    sim::ByteVector ConnectRequest(std::uint8_t slot = 2);
    // One S7 message in one DT and the user data of the answer's DTs.
    sim::ByteVector Exchange(sim::ByteSpan message);
    // Connect request and setup communication; true when both were answered.
    bool Open(const std::string& address, std::uint16_t port, std::uint16_t pdu = 960);
    // True once the peer has closed the connection.
    bool PeerClosed();
    // Exactly length bytes, empty when the peer closed or they did not come.
    sim::ByteVector ReceiveBytes(std::size_t length);
    // What one receive brings within the wait (at most length bytes).
    sim::ByteVector ReceiveSome(std::size_t length, int waitMs);

private:
    bool ReceiveExactly(std::uint8_t* target, std::size_t length);
    int m_iSocket = -1;
};

sim::ByteVector SetupRequest(std::uint16_t pdu);

// The fetch/write answer headers ("no error"), as ToHex writes them.
inline const std::string kFetchOk = "53 35 10 01 03 06 0F 03 00 FF 07 00 00 00 00 00";
inline const std::string kWriteOk = "53 35 10 01 03 04 0F 03 00 FF 07 00 00 00 00 00";
} // namespace simtest
