// The RFC 1006 transport of the ISO-on-TCP line against a scripted peer on
// loopback: the exact bytes it sends, how it reassembles, and that every
// failure inside a message closes the socket.

#include "comserver/iso/TovRfc1006.h"
#include "common/IsoS7Codec.h"
#include "comserver/iso/tests/CcPacket.h"
#include "platform/Clock.h"
#include "platform/WsaError.h"
#include "platform/tests/LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using comisotest::Bytes;
using comisotest::Cat;
using comisotest::CC;
using comisotest::kTsaps;

namespace
{
// Bounds each poll in ReadN and the peer thread's wait for the transport's connection, so a
// transport that never sends ends the test instead of hanging it.
constexpr int kPeerWaitMs = 20'000; // generous: the machine may be slow

// n bytes, or fewer when the peer closed or nothing came in time.
Bytes ReadN(int fd, std::size_t n)
{
    // recv may return fewer bytes than asked, so it is called until n have arrived; a poll
    // timeout, an error or end of stream stops the loop, and the vector is cut to what came, which
    // PeerSeesClose reads as empty.
    Bytes bytes(n);
    std::size_t got = 0;
    while (got < n)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPeerWaitMs) <= 0)
            break;
        const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

// MSG_NOSIGNAL makes a send to a closed peer return an error rather than raise SIGPIPE; the
// assertion demands the whole buffer in one call.
void Write(int fd, const Bytes& bytes)
{
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

Bytes DT(const Bytes& data, bool bLast)
{
    const auto header = isos7::BuildDtHeader(data.size(), bLast);
    return Cat(Bytes(header.begin(), header.end()), data);
}

const Bytes kCc1024 = CC(Cat({0xC0, 0x01, 0x0A}, kTsaps));

class Rfc1006Test : public ::testing::Test
{
protected:
    // The address the scripted PLC listens on, passed to ConnectLine as the PLC's host.
    static constexpr const char* kPlc = "127.0.0.21";

    void SetUp() override
    {
        // ListenOnLoopback fills m_uPort with the port it bound, and the transport is pointed at
        // it before any connect.
        m_iListen = platform::test::ListenOnLoopback(kPlc, m_uPort, 4);
        ASSERT_GE(m_iListen, 0);
        m_Transport.SetPort(m_uPort);
    }
    void TearDown() override
    {
        m_Transport.Disconnect();
        if (m_iPeer >= 0)
            ::close(m_iPeer);
        ::close(m_iListen);
        // CTimeouts is a single instance, so the shortened timeouts some tests set would otherwise
        // stay for later tests.
        platform::CTimeouts::Instance().Reset();
    }

    // Connects the transport; the peer reads the CR and answers with cc.
    TovResult Connect(const Bytes& cc)
    {
        // ConnectLine blocks until the CC arrives or it fails, so the peer accepts, reads the
        // 22-byte CR and answers on another thread; with an empty cc it sends nothing and the
        // transport is left to time out. The thread returns -1 when nothing connects within
        // kPeerWaitMs.
        auto peer = std::async(std::launch::async,
                               [&]
                               {
                                   pollfd p{m_iListen, POLLIN, 0};
                                   if (::poll(&p, 1, kPeerWaitMs) <= 0)
                                       return -1;
                                   const int fd = ::accept(m_iListen, nullptr, nullptr);
                                   m_Cr = ReadN(fd, rfc1006::kCrSize);
                                   if (!cc.empty())
                                       ::send(fd, cc.data(), cc.size(), MSG_NOSIGNAL);
                                   return fd;
                               });
        const TovResult result = m_Transport.ConnectLine("127.0.0.1", kPlc, 2);
        // get() waits for the peer thread, so m_Cr and the accepted socket are ready even when the
        // connect failed, and the failure tests can still check the peer's side.
        m_iPeer = peer.get();
        return result;
    }

    // Whether the transport's side of the connection is gone.
    bool PeerSeesClose() { return ReadN(m_iPeer, 1).empty(); }

    TovResult Receive(Bytes& message, std::uint32_t ms = 10'000)
    {
        // The buffer is sized to the largest message the transport takes, then cut to the count n
        // the transport reports.
        message.assign(CTovRFC1006::kMaxMessage, 0);
        std::size_t n = 0;
        const TovResult result = m_Transport.ReceiveDT(message.data(), message.size(), n, ms);
        message.resize(n);
        return result;
    }

    CTovRFC1006 m_Transport;
    int m_iListen = -1;
    int m_iPeer = -1;
    std::uint16_t m_uPort = 0;
    Bytes m_Cr;
};
} // namespace

TEST_F(Rfc1006Test, ConnectSendsTheCrAndSplitsMessagesByTheGrantedTpduSize)
{
    ASSERT_EQ(Connect(CC(Cat({0xC0, 0x01, 0x09}, kTsaps))), tov::TOV_OK);
    const auto cr = rfc1006::BuildCR(2);
    EXPECT_EQ(m_Cr, Bytes(cr.begin(), cr.end()));
    EXPECT_TRUE(m_Transport.IsConnected());
    EXPECT_EQ(m_Transport.GetTpduSize(), 512u);

    Bytes message(1200);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(m_Transport.SendDT(message.data(), message.size()), tov::TOV_OK);
    Bytes got;
    // Each TPDU holds 512 bytes of which 7 are header, so 1200 bytes go as 505, 505 and 190, and
    // only the last carries EOT 0x80; bytes 2 and 3 of each header give the TPKT length n + 7.
    for (const auto& [n, eot] : {std::pair{505u, 0x00}, {505u, 0x00}, {190u, 0x80}})
    {
        const Bytes header = ReadN(m_iPeer, 7);
        ASSERT_EQ(header.size(), 7u);
        EXPECT_EQ(header[2] * 256 + header[3], static_cast<int>(n + 7));
        EXPECT_EQ(header[6], eot);
        got = Cat(got, ReadN(m_iPeer, n));
    }
    EXPECT_EQ(got, message);
}

TEST_F(Rfc1006Test, ConfirmWithoutTpduSizeMeans128Bytes)
{
    ASSERT_EQ(Connect(CC(kTsaps)), tov::TOV_OK);
    EXPECT_EQ(m_Transport.GetTpduSize(), 128u);
    const Bytes message(200, 0x55);
    ASSERT_EQ(m_Transport.SendDT(message.data(), message.size()), tov::TOV_OK);
    // With 128-byte TPDUs 200 bytes split into 121 and 79: the first TPKT length is 0x80 = 128
    // without EOT, the second 79 + 7 = 86 = 0x56 with EOT.
    EXPECT_EQ(ReadN(m_iPeer, 7), Bytes({0x03, 0x00, 0x00, 0x80, 0x02, 0xF0, 0x00}));
    EXPECT_EQ(ReadN(m_iPeer, 121), Bytes(121, 0x55));
    EXPECT_EQ(ReadN(m_iPeer, 7), Bytes({0x03, 0x00, 0x00, 0x56, 0x02, 0xF0, 0x80}));
}

TEST_F(Rfc1006Test, FailedConnectsLeaveNoSocket)
{
    // Shortened so the cases where no complete CC arrives fail after 300 ms.
    platform::CTimeouts::Instance().Set("Rfc1006Transfer", 300);
    struct SCase
    {
        const char* name;
        Bytes cc;
        TovResult result;
    };
    const std::vector<SCase> cases = {
        {"malformed CC", CC({0xC0, 0x05, 0x0A}), rfc1006::kBadCc},
        {"TPDU size code 6", CC(Cat({0xC0, 0x01, 0x06}, kTsaps)), rfc1006::kBadCc},
        {"three-byte TSAP", CC({0xC1, 0x02, 0x01, 0x00, 0xC2, 0x03, 0x01, 0x02, 0x00}),
         rfc1006::kIllegalTsap},
        {"no CC at all", {}, platform::WSAETIMEDOUT},
        {"CC cut short", Bytes(kCc1024.begin(), kCc1024.begin() + 10), platform::WSAETIMEDOUT},
    };
    for (const SCase& c : cases)
    {
        // Each case connects anew to the same listener; after a failed connect the transport
        // reports no line and the peer's read of one byte comes back empty.
        EXPECT_EQ(Connect(c.cc), c.result) << c.name;
        EXPECT_FALSE(m_Transport.IsConnected()) << c.name;
        EXPECT_TRUE(PeerSeesClose()) << c.name;
        ::close(m_iPeer);
        // Reset so TearDown does not close the already closed descriptor.
        m_iPeer = -1;
    }
}

TEST_F(Rfc1006Test, UnresolvableHostRefusedAndUnboundedConnectsTimeOut)
{
    // The .invalid top-level name is reserved and never resolves.
    EXPECT_EQ(m_Transport.ConnectLine("127.0.0.1", "plc.invalid", 2), platform::WSAHOST_NOT_FOUND);

    std::uint16_t port = 0;
    // Binding and then closing a listener yields a port on which nothing listens, so the connect
    // is refused.
    const int closed = platform::test::ListenOnLoopback("127.0.0.22", port, 4);
    ::close(closed);
    m_Transport.SetPort(port);
    EXPECT_EQ(m_Transport.ConnectLine("127.0.0.1", "127.0.0.22", 2), platform::WSAECONNREFUSED);

    // A listener whose queue is full drops further connection attempts.
    platform::CTimeouts::Instance().Set("Rfc1006Connect", 300);
    platform::CTimeouts::Instance().Set("Rfc1006Transfer", 300);
    // A backlog of 0 and three nonblocking connects, whose results are not checked, fill the
    // queue, so the transport's connect gets no answer and ends with WSAETIMEDOUT.
    const int full = platform::test::ListenOnLoopback("127.0.0.23", port, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i)
    {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.23", &a.sin_addr);
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    m_Transport.SetPort(port);
    EXPECT_EQ(m_Transport.ConnectLine("127.0.0.1", "127.0.0.23", 2), platform::WSAETIMEDOUT);
    EXPECT_FALSE(m_Transport.IsConnected());
    for (const int fd : fillers)
        ::close(fd);
    ::close(full);
}

TEST_F(Rfc1006Test, ReassemblesFragmentsSkipsEmptyOnesAndAcknowledgesFast)
{
    ASSERT_EQ(Connect(kCc1024), tov::TOV_OK);
    // With fast acknowledgement the transport answers each data fragment with kEmptyDt; the empty
    // DT the peer sends first carries no data and gets none, so two fragments give 14 bytes of
    // acknowledgement.
    m_Transport.SetFastAck(true);
    const auto ack = Bytes(isos7::kEmptyDt.begin(), isos7::kEmptyDt.end());
    Write(m_iPeer, Cat(Cat(ack, DT({'a', 'b', 'c'}, false)), DT({'d', 'e'}, true)));
    Bytes message;
    ASSERT_EQ(Receive(message), tov::TOV_OK);
    EXPECT_EQ(message, Bytes({'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(ReadN(m_iPeer, 14), Cat(ack, ack)); // one per data fragment

    // Exactly one data buffer is still taken whole.
    Write(m_iPeer, Cat(DT(Bytes(1024, 1), false), DT(Bytes(1024, 2), true)));
    ASSERT_EQ(Receive(message), tov::TOV_OK);
    // Two 1024-byte fragments make 2048 bytes, taken whole; the 2100 bytes in
    // FailuresInsideAMessageCloseTheSocket are refused.
    EXPECT_EQ(message.size(), 2048u);
    m_Transport.SetFastAck(false);

    // Two messages in one segment: the second is kept for the next call.
    Write(m_iPeer, Cat(DT({'x'}, true), DT({'y', 'z'}, true)));
    // The transport keeps the bytes of the second message it already read and returns them on the
    // next call without the peer sending more.
    ASSERT_EQ(Receive(message), tov::TOV_OK);
    EXPECT_EQ(message, Bytes({'x'}));
    ASSERT_EQ(Receive(message), tov::TOV_OK);
    EXPECT_EQ(message, Bytes({'y', 'z'}));

    // Nothing within the wait: no message, and the line stays. The wait is
    // its own, not the longer one of the receives before it.
    const auto start = std::chrono::steady_clock::now();
    // 50 ms with nothing to read yields TOV_OK and an empty message; the 8-second bound shows the
    // call did not fall back to the 10-second wait of the receives before.
    ASSERT_EQ(Receive(message, 50), tov::TOV_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(m_Transport.IsConnected());
}

TEST_F(Rfc1006Test, FailuresInsideAMessageCloseTheSocket)
{
    // Shortened for the three cases that stop partway through a message and expect WSAETIMEDOUT.
    platform::CTimeouts::Instance().Set("Rfc1006Transfer", 300);
    struct SCase
    {
        const char* name;
        Bytes bytes;
        TovResult result;
    };
    // The second case's TPKT length 0x11 = 17 promises 10 data bytes after the 7-byte header but
    // sends 4; the oversized case delivers 1000 + 1000 + 100 = 2100 bytes, more than the receive
    // buffer holds.
    const std::vector<SCase> cases = {
        {"header stops after its first bytes", {0x03, 0x00}, platform::WSAETIMEDOUT},
        {"data stop short",
         {0x03, 0x00, 0x00, 0x11, 0x02, 0xF0, 0x80, 1, 2, 3, 4},
         platform::WSAETIMEDOUT},
        {"fragment without its last one", DT({1, 2, 3}, false), platform::WSAETIMEDOUT},
        {"not a DT", {0x03, 0x00, 0x00, 0x08, 0x02, 0xE0, 0x80, 0x00}, rfc1006::kBadDtHeader},
        {"TPKT version 2", {0x02, 0x00, 0x00, 0x08, 0x02, 0xF0, 0x80, 0x00}, rfc1006::kBadDtHeader},
        {"longer than a data buffer",
         Cat(Cat(DT(Bytes(1000, 1), false), DT(Bytes(1000, 2), false)), DT(Bytes(100, 3), true)),
         tov::TOV_E_RECEIVEBUFFER_TOO_SMALL},
        {"peer closes", {}, tov::TOV_E_TIMEOUT_CONNECT},
    };
    for (const SCase& c : cases)
    {
        // Each case needs a fresh line, since every failure closes the previous one.
        ASSERT_EQ(Connect(kCc1024), tov::TOV_OK) << c.name;
        // Shutting down only the write side sends end of stream to the transport while the peer
        // can still read to see the transport close.
        if (c.bytes.empty())
            ::shutdown(m_iPeer, SHUT_WR);
        else
            Write(m_iPeer, c.bytes);
        Bytes message;
        EXPECT_EQ(Receive(message), c.result) << c.name;
        EXPECT_TRUE(message.empty()) << c.name;
        EXPECT_FALSE(m_Transport.IsConnected()) << c.name;
        EXPECT_TRUE(PeerSeesClose()) << c.name;
        ::close(m_iPeer);
        m_iPeer = -1;
    }
}

TEST_F(Rfc1006Test, FailedSendClosesTheSocket)
{
    ASSERT_EQ(Connect(kCc1024), tov::TOV_OK);
    ::close(m_iPeer);
    m_iPeer = -1;
    const Bytes message(100, 7);
    TovResult result = tov::TOV_OK;
    // Sends after the peer closed can still succeed into the socket buffers, so sending goes on
    // until one fails, at most 1000 times.
    for (int i = 0; i < 1000 && result == tov::TOV_OK; ++i)
        result = m_Transport.SendDT(message.data(), message.size());
    EXPECT_EQ(result, tov::TOV_E_TIMEOUT_CONNECT);
    EXPECT_FALSE(m_Transport.IsConnected());
}
