/*
 * Builds and prints byte strings for the tests and implements CTestIsoClient, a blocking TCP
 * client that wraps each message in TPKT and a COTP DT header. Open runs Connect, ConnectRequest
 * and then Exchange with a SetupRequest, in that order. Each send and receive waits at most the
 * 5-second timeouts that Connect sets. ReceivePacket reads the 4-byte TPKT header first and the
 * rest of the packet by its length field.
 */
#include "sim/tests/SimTestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace simtest
{
using sim::ByteSpan;
using sim::ByteVector;

// Characters other than hex digits are skipped, so any separator works. Digits pair up high nibble
// first, and an odd last digit is dropped: "0a 1" gives {0x0A}.
ByteVector Hex(std::string_view text)
{
    ByteVector out;
    int high = -1;
    for (char c : text)
    {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        const int value = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0)
            high = value;
        else
        {
            out.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    return out;
}

ByteVector Text(std::string_view text)
{
    return ByteVector(text.begin(), text.end());
}

ByteVector Cat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string ToHex(ByteSpan bytes)
{
    std::string out;
    // Room for two digits, a blank and the terminator.
    char buffer[4];
    for (std::uint8_t b : bytes)
    {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    // The trailing blank is removed; an empty span gives "".
    if (!out.empty())
        out.pop_back();
    return out;
}

ByteVector SetupRequest(std::uint16_t pdu)
{
    // The PDU size is appended as the last two bytes, making an 18-byte request.
    ByteVector out = Hex("32 01 00 00 00 00 00 08 00 00 F0 00 00 01 00 01");
    sim::PutU16(out, pdu);
    return out;
}

CTestIsoClient::~CTestIsoClient()
{
    Close();
}

bool CTestIsoClient::Connect(const std::string& address, std::uint16_t port)
{
    // Closing first means a second Connect does not leak the old socket.
    Close();
    m_iSocket = socket(AF_INET, SOCK_STREAM, 0);
    // These timeouts end a blocked recv or send with an error after 5 s, which ReceiveExactly
    // treats as failure.
    timeval timeout{5, 0};
    setsockopt(m_iSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(m_iSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    return connect(m_iSocket, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

void CTestIsoClient::Close()
{
    if (m_iSocket >= 0)
        close(m_iSocket);
    m_iSocket = -1;
}

bool CTestIsoClient::SendRaw(ByteSpan bytes)
{
    // With MSG_NOSIGNAL, a closed peer gives an error instead of SIGPIPE; a partial send also
    // counts as failure.
    return send(m_iSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

bool CTestIsoClient::ReceiveExactly(std::uint8_t* target, std::size_t length)
{
    for (std::size_t got = 0; got < length;)
    {
        const ssize_t n = recv(m_iSocket, target + got, length - got, 0);
        // Zero means the peer closed; a negative value is an error or a timeout.
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

ByteVector CTestIsoClient::ReceivePacket()
{
    ByteVector packet(4);
    if (!ReceiveExactly(packet.data(), 4))
        return {};
    // Bytes 2 and 3 hold the total packet length, header included, so anything below 4 cannot be
    // valid.
    const std::size_t length = sim::GetU16(packet, 2);
    if (length < 4)
        return {};
    packet.resize(length);
    if (!ReceiveExactly(packet.data() + 4, length - 4))
        return {};
    return packet;
}

ByteVector CTestIsoClient::ConnectRequest(std::uint8_t slot)
{
    // A fixed 22-byte CR; only index 18 is set, to the slot.
    ByteVector cr = Hex("03 00 00 16 11 E0 00 00 00 01 00 C1 02 01 00 C2 02 01 00 C0 01 0A");
    cr[18] = slot;
    if (!SendRaw(cr))
        return {};
    return ReceivePacket();
}

ByteVector CTestIsoClient::Exchange(ByteSpan message)
{
    ByteVector frame = {0x03, 0x00};
    // The length counts the message plus the 4 TPKT bytes and the 3 DT bytes.
    sim::PutU16(frame, static_cast<std::uint16_t>(message.size() + 7));
    // A COTP DT with the end-of-TSDU bit (0x80) set, so the message travels in one DT.
    frame.insert(frame.end(), {0x02, 0xF0, 0x80});
    frame.insert(frame.end(), message.begin(), message.end());
    if (!SendRaw(frame))
        return {};
    ByteVector answer;
    for (;;)
    {
        const ByteVector packet = ReceivePacket();
        // A failed receive or a packet too short for a DT header ends the exchange with an empty
        // result.
        if (packet.size() < 7)
            return {};
        answer.insert(answer.end(), packet.begin() + 7, packet.end());
        // DTs are collected until one carries the end bit and also has data; an empty final DT
        // does not end the loop.
        if (packet[6] & 0x80 && packet.size() > 7)
            return answer;
    }
}

bool CTestIsoClient::Open(const std::string& address, std::uint16_t port, std::uint16_t pdu)
{
    if (!Connect(address, port))
        return false;
    // Uses the default slot 2.
    const ByteVector cc = ConnectRequest();
    if (cc.size() < 6 || cc[5] != 0xD0)
        return false;
    const ByteVector answer = Exchange(SetupRequest(pdu));
    // Only a 20-byte answer whose second byte is 0x03 counts as set up.
    return answer.size() == 20 && answer[1] == 0x03;
}

ByteVector CTestIsoClient::ReceiveBytes(std::size_t length)
{
    ByteVector bytes(length);
    if (!ReceiveExactly(bytes.data(), length))
        return {};
    return bytes;
}

ByteVector CTestIsoClient::ReceiveSome(std::size_t length, int waitMs)
{
    // poll waits at most waitMs; on timeout or error, nothing is read and the result is empty.
    pollfd readable = {m_iSocket, POLLIN, 0};
    if (poll(&readable, 1, waitMs) != 1)
        return {};
    ByteVector bytes(length);
    const ssize_t n = recv(m_iSocket, bytes.data(), length, 0);
    // A closed peer or a failed recv gives an empty result.
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

bool CTestIsoClient::PeerClosed()
{
    // A pending byte is consumed; when nothing arrives, recv blocks up to the 5-second timeout and
    // then reports false.
    std::uint8_t byte;
    return recv(m_iSocket, &byte, 1, 0) == 0;
}
} // namespace simtest
