/*
 * Tests CRFC1006Clt, the ISO-on-TCP client, against a simulated CPU on a loopback address and, for
 * byte-exact checks, against a raw recording socket. The fixture starts the simulated PLC, stores
 * the "RFC1006Timeout" value before each client is built, and resets the timeouts after each test.
 * Cases add one-shot faults to the PLC's fault list and clear it after each round. The tests cover
 * connect-confirm parsing and TPDU size, Winsock error numbers for failed connects, faulty or
 * fragmented answers, answers too large for the caller's buffer, a time bound on endless empty
 * TPDUs, and the exact bytes of the connect request and of split TPDUs.
 */
#include "opcserver/iso/RFC1006Clt.h"

#include "common/IsoS7Codec.h"
#include "opcserver/iso/tests/AnswerTimeouts.h"
#include "platform/Clock.h"
#include "platform/WsaError.h"
#include "platform/tests/LoopbackListener.h"
#include "sim/SimPlc.h"
#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tagserver;
using simtest::Hex;
using tagserver::test::kLongTimeoutMs;
using tagserver::test::kShortTimeoutMs;

namespace
{

sim::SSimPlcSettings OnLoopback(const char* szAddress)
{
    sim::SSimPlcSettings settings;
    settings.iso.sAddress = szAddress;
    // Port 0 lets the simulator listen on a free port, which the fixture reads back through
    // Port().
    settings.iso.uPort = 0;
    return settings;
}

// The simulated CPU's answer to the setup request of 480 bytes.
isos7::Bytes SetupAnswer()
{
    return Hex("32 03 00 00 00 00 00 08 00 00 00 00 F0 00 00 01 00 01 01 E0");
}

// A connect confirm of exactly nLength bytes: TPDU size 1024 and an unknown
// parameter that fills the rest.
isos7::Bytes ConfirmOfLength(std::size_t nLength)
{
    isos7::Bytes packet = Hex("03 00 00 00 00 D0 00 01 44 31 00 C0 01 0A");
    // The 14 base bytes plus the two parameter bytes give 16, so nLength must be at least 16 or
    // the size_t subtraction wraps. Example: nLength 20 gives nFill 4; the packet grows to 16
    // bytes and is padded with zeros to 20.
    const std::size_t nFill = nLength - packet.size() - 2;
    packet.push_back(0xC5);
    packet.push_back(static_cast<std::uint8_t>(nFill));
    packet.resize(nLength, 0x00);
    // Only byte 3 of the length is written, so nLength must stay below 256 while byte 2 remains
    // 00. For nLength 20, byte 3 is 0x14 and byte 4 is 15.
    packet[3] = static_cast<std::uint8_t>(nLength);
    packet[4] = static_cast<std::uint8_t>(nLength - 5);
    return packet;
}

class RFC1006CltTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test when the simulator cannot start, before any client
        // touches a dead port.
        ASSERT_EQ(m_Plc.Start(), 0);
        UseTimeout(kLongTimeoutMs);
    }
    // Keeps a shortened time-out from leaking into the next test.
    void TearDown() override { platform::CTimeouts::Instance().Reset(); }

    // A new client with that answer time. Only a case that waits for the
    // time-out shortens it: on a busy machine an answer may come late.
    void UseTimeout(std::uint32_t ulTimeoutMs)
    {
        // The value is stored before the client is made. The port is set again because every call
        // here builds a new client.
        platform::CTimeouts::Instance().Set("RFC1006Timeout", ulTimeoutMs);
        m_Client = std::make_unique<CRFC1006Clt>();
        m_Client->SetRemotePort(m_Plc.Port());
    }

    // The slot argument must match the simulated CPU: the connect-failure test shows that another
    // slot is refused.
    int Connect() { return m_Client->Connect("", "127.0.0.112", 0, 2, 1, 1); }
    // Setup communication as a plain transaction; the answer is 20 bytes long.
    int Setup(isos7::Bytes& answer, std::uint32_t nRoom = 960)
    {
        const isos7::Bytes request = isos7::BuildSetupRequest(480);
        // nLength carries the room in and the answer length out, so answer is sized to that room
        // first. It is cut back to the answer length, or to nothing on failure. The default of 960
        // is twice the 480 that the request asks for.
        answer.assign(nRoom, 0);
        std::uint32_t nLength = nRoom;
        const int iResult = m_Client->Transact(
            request.data(), static_cast<std::uint32_t>(request.size()), answer.data(), nLength);
        answer.resize(iResult == 0 ? nLength : 0);
        return iResult;
    }

    // Declared before m_Client, so the simulator exists before SetUp builds a client on its port.
    sim::CSimPlc m_Plc{OnLoopback("127.0.0.112")};
    std::unique_ptr<CRFC1006Clt> m_Client;
};

TEST_F(RFC1006CltTest, ConnectsAndTransacts)
{
    ASSERT_EQ(Connect(), 0);
    EXPECT_TRUE(m_Client->IsConnected());
    EXPECT_EQ(m_Client->TpduSize(), 1024u);
    isos7::Bytes answer;
    ASSERT_EQ(Setup(answer), 0);
    EXPECT_EQ(answer, SetupAnswer());
    m_Client->Disconnect();
    EXPECT_FALSE(m_Client->IsConnected());
    // Once disconnected, a transaction fails with WSAENOTCONN rather than reconnecting.
    EXPECT_EQ(Setup(answer), platform::WSAENOTCONN);
}

TEST_F(RFC1006CltTest, ConnectConfirmLengthsAndTpduSizes)
{
    // Lengths 19/20 and 128/129 bracket the confirm sizes the client accepts. CcTpduSize puts the
    // given value into the size parameter.
    struct SCase
    {
        sim::SFault fault;
        int iResult;
        std::uint32_t ulTpduSize;
    } cases[] = {
        {sim::SFault::RawCc(ConfirmOfLength(19)), RFC1006_E_BAD_CC, 0},
        {sim::SFault::RawCc(ConfirmOfLength(20)), 0, 1024},
        {sim::SFault::RawCc(ConfirmOfLength(128)), 0, 1024},
        {sim::SFault::RawCc(ConfirmOfLength(129)), RFC1006_E_BAD_CC, 0},
        {sim::SFault::RawCc(Hex("02 00 00 16 11 D0 00 01 44 31 00 C0 01 0A C1 02 01 00 C2 02 01 "
                                "02")),
         RFC1006_E_BAD_CC, 0},
        {sim::SFault::RawCc(Hex("03 00 00 16 11 E0 00 01 44 31 00 C0 01 0A C1 02 01 00 C2 02 01 "
                                "02")),
         RFC1006_E_BAD_CC, 0},
        {sim::SFault::CcTpduSize(0x0B), 0, 1024},
        {sim::SFault::CcTpduSize(0x08), 0, 256},
        // Without a size parameter: 128 bytes (ISO 8073).
        {sim::SFault::RawCc(
             Hex("03 00 00 16 11 D0 00 01 44 31 00 C1 02 01 00 C2 02 01 02 C6 01 00")),
         0, 128},
        // Fewer than 20 bytes are refused even then.
        {sim::SFault::CcTpduSize(sim::SFault::kNoTpduSize), RFC1006_E_BAD_CC, 0},
        {sim::SFault::CcTpduSize(0x06), RFC1006_E_BAD_CC, 0},
    };
    for (const SCase& c : cases)
    {
        // Times(1) limits each fault to this connect. Clear at the end of the round drops any
        // leftover fault.
        m_Plc.Faults().Add(c.fault.Times(1));
        // The streamed bytes and value name the failing case in the test output.
        EXPECT_EQ(Connect(), c.iResult) << simtest::ToHex(c.fault.bytes) << c.fault.uValue;
        EXPECT_EQ(m_Client->IsConnected(), c.iResult == 0);
        if (c.iResult == 0)
        {
            EXPECT_EQ(m_Client->TpduSize(), c.ulTpduSize) << c.fault.uValue;
            // Requests are cut to the TPDU size; the CPU answers all the same.
            isos7::Bytes answer;
            EXPECT_EQ(Setup(answer), 0);
        }
        else
        {
            // A refused confirm also leaves its code, as unsigned, in LastError.
            EXPECT_EQ(m_Client->LastError(), static_cast<std::uint32_t>(c.iResult));
        }
        // Disconnect runs after failures too, so each case starts from an unconnected client.
        m_Client->Disconnect();
        m_Plc.Faults().Clear();
    }
}

TEST_F(RFC1006CltTest, ConnectFailuresKeepTheirWinsockNumbers)
{
    m_Client->SetRemotePort(1); // nothing listens there
    EXPECT_EQ(Connect(), platform::WSAECONNREFUSED);
    EXPECT_FALSE(m_Client->IsConnected());
    m_Client->SetRemotePort(m_Plc.Port());
    // An unusable first address fails with WSAEADDRNOTAVAIL before any exchange with the CPU.
    EXPECT_EQ(m_Client->Connect("127.0.0.256", "127.0.0.112", 0, 2, 1, 1),
              platform::WSAEADDRNOTAVAIL);
    // The CPU at another slot answers with a disconnect request.
    EXPECT_EQ(m_Client->Connect("", "127.0.0.112", 0, 3, 1, 1), RFC1006_E_BAD_CC);
    UseTimeout(kShortTimeoutMs);
    // The fault applies only to the Connect service and only once.
    m_Plc.Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::Connect).Times(1));
    EXPECT_EQ(Connect(), platform::WSAETIMEDOUT);
    // The second attempt meets no fault. This shows that a timed-out connect leaves the client
    // able to connect again.
    EXPECT_EQ(Connect(), 0);
}

TEST_F(RFC1006CltTest, AnswerFaults)
{
    struct SCase
    {
        const char* szName;
        sim::SFault fault;
        int iResult;
    } cases[] = {
        {"empty TPDUs first", sim::SFault::EmptyDt(3), 0},
        {"answer in small TPDUs", sim::SFault::DtFragment(3), 0},
        {"answer in small TCP pieces", sim::SFault::TcpChunk(5), 0},
        {"bad DT header", sim::SFault::RawAnswer(Hex("03 00 00 08 03 F0 80 00")), RFC1006_E_BAD_DT},
        {"not DT", sim::SFault::RawAnswer(Hex("03 00 00 08 02 80 80 00")), RFC1006_E_BAD_DT},
        {"TPKT version", sim::SFault::RawAnswer(Hex("04 00 00 08 02 F0 80 00")), RFC1006_E_BAD_DT},
        {"peer closes", sim::SFault::Drop(), platform::WSAENOTCONN},
        {"no answer", sim::SFault::NoAnswer(), platform::WSAETIMEDOUT},
    };
    for (const SCase& c : cases)
    {
        // UseTimeout builds a fresh client for each case, so a sticky failure from the previous
        // case cannot carry over.
        UseTimeout(c.iResult == platform::WSAETIMEDOUT ? kShortTimeoutMs : kLongTimeoutMs);
        ASSERT_EQ(Connect(), 0) << c.szName;
        // The fault is added after connecting, so it hits the setup answer and not the connect
        // confirm.
        m_Plc.Faults().Add(c.fault.Times(1));
        isos7::Bytes answer;
        EXPECT_EQ(Setup(answer), c.iResult) << c.szName;
        if (c.iResult == 0)
        {
            // Each received byte lands once, however the answer was cut.
            EXPECT_EQ(answer, SetupAnswer()) << c.szName;
            EXPECT_TRUE(m_Client->IsConnected());
        }
        else
        {
            // The failure sticks until the next disconnect.
            EXPECT_FALSE(m_Client->IsConnected()) << c.szName;
            EXPECT_EQ(Setup(answer), c.iResult) << c.szName;
        }
        m_Client->Disconnect();
        m_Plc.Faults().Clear();
    }
}

TEST_F(RFC1006CltTest, AnswerLongerThanTheCallersBufferStopsAtOnce)
{
    ASSERT_EQ(Connect(), 0);
    isos7::Bytes answer;
    // The answer is 20 bytes, so a room of 19 fails.
    EXPECT_EQ(Setup(answer, 19), RFC1006_E_ANSWER_SIZE);
    // Even with enough room, the failure stays until the next disconnect.
    EXPECT_EQ(Setup(answer, 960), RFC1006_E_ANSWER_SIZE);
    m_Client->Disconnect();
    ASSERT_EQ(Connect(), 0);
    // A room equal to the answer length is enough.
    EXPECT_EQ(Setup(answer, 20), 0);
}

TEST_F(RFC1006CltTest, AnEndlessRunOfEmptyTpdusCannotHoldTheJob)
{
    UseTimeout(kShortTimeoutMs);
    ASSERT_EQ(Connect(), 0);
    // A hundred thousand empty TPDUs, sent in 7-byte TCP pieces, would keep bytes arriving well
    // past the time-out.
    m_Plc.Faults().Add(sim::SFault::EmptyDt(100000).Times(1));
    m_Plc.Faults().Add(sim::SFault::TcpChunk(7).Times(1));
    isos7::Bytes answer;
    const std::uint64_t ulStart = platform::Clock().TickMs();
    EXPECT_EQ(Setup(answer), platform::WSAETIMEDOUT);
    // The short time-out must end the whole transaction within 5 s, however long the run of empty
    // TPDUs goes on.
    EXPECT_LT(platform::Clock().TickMs() - ulStart, 5000u);
}

// A peer on a plain socket that records what the client sends.
class CRecordingPeer
{
public:
    explicit CRecordingPeer(const char* szAddress)
    {
        // ListenOnLoopback returns the listening descriptor and writes the chosen port into
        // m_usPort.
        m_iListen = platform::test::ListenOnLoopback(szAddress, m_usPort, 1);
    }
    ~CRecordingPeer()
    {
        if (m_iPeer >= 0)
            ::close(m_iPeer);
        ::close(m_iListen);
    }
    std::uint16_t Port() const { return m_usPort; }
    bool Accept()
    {
        pollfd wait{m_iListen, POLLIN, 0};
        // The 5 s poll makes a client that never connects fail the test instead of hanging it.
        if (::poll(&wait, 1, 5000) != 1)
            return false;
        m_iPeer = ::accept(m_iListen, nullptr, nullptr);
        return m_iPeer >= 0;
    }
    // Exactly nCount bytes, or fewer when nothing more comes for 5 s.
    isos7::Bytes Receive(std::size_t nCount)
    {
        isos7::Bytes bytes(nCount);
        std::size_t nGot = 0;
        while (nGot < nCount)
        {
            pollfd wait{m_iPeer, POLLIN, 0};
            if (::poll(&wait, 1, 5000) != 1)
                break;
            // recv may return fewer bytes than asked for, so the loop keeps appending at nGot
            // until the count is reached.
            const ssize_t n = ::recv(m_iPeer, bytes.data() + nGot, nCount - nGot, 0);
            // Zero means the peer closed and a negative value is an error. Either one ends the
            // receive with what has arrived.
            if (n <= 0)
                break;
            nGot += static_cast<std::size_t>(n);
        }
        bytes.resize(nGot);
        return bytes;
    }
    void Send(const isos7::Bytes& bytes) { ::send(m_iPeer, bytes.data(), bytes.size(), 0); }

private:
    int m_iListen = -1;
    int m_iPeer = -1;
    std::uint16_t m_usPort = 0;
};

TEST(RFC1006CltBytes, ConnectRequestAndTpduCutsAreExact)
{
    // There is no fixture here, so the time-out is set before the client is built and reset by
    // hand at the end.
    platform::CTimeouts::Instance().Set("RFC1006Timeout", 5000);
    CRecordingPeer peer("127.0.0.113");
    CRFC1006Clt client;
    client.SetRemotePort(peer.Port());
    int iConnect = -1;
    // Connect blocks until a confirm arrives, so it runs on its own thread while this thread plays
    // the peer.
    std::thread connect([&] { iConnect = client.Connect("", "127.0.0.113", 0, 3, 1, 1); });
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Receive(22),
              Hex("03 00 00 16 11 E0 00 00 00 01 00 C0 01 0A C2 02 01 03 C1 02 01 00"));
    peer.Send(Hex("03 00 00 16 11 D0 00 01 44 31 00 C0 01 0A C1 02 01 00 C2 02 01 03"));
    connect.join();
    ASSERT_EQ(iConnect, 0);

    // With 1024-byte TPDUs and a 7-byte header, 1017 bytes fill one TPDU exactly. 1018 bytes need
    // a second 8-byte TPDU that carries the last byte, and the seventh header byte tells the two
    // cuts apart.
    for (std::size_t nRequest : {1017u, 1018u})
    {
        const isos7::Bytes request(nRequest, 0x5A);
        isos7::Bytes answer(64);
        // Room for 64 bytes goes in; the length of the 3-byte answer comes out.
        std::uint32_t nLength = 64;
        int iResult = -1;
        std::thread job(
            [&] { iResult = client.Transact(request.data(), nRequest, answer.data(), nLength); });
        // The first TPDU is a full 1024 bytes in both cases.
        const isos7::Bytes first = peer.Receive(1024);
        ASSERT_EQ(first.size(), 1024u);
        if (nRequest == 1017)
        {
            EXPECT_EQ(isos7::Bytes(first.begin(), first.begin() + 7), Hex("03 00 04 00 02 F0 80"));
        }
        else
        {
            EXPECT_EQ(isos7::Bytes(first.begin(), first.begin() + 7), Hex("03 00 04 00 02 F0 00"));
            EXPECT_EQ(peer.Receive(8), Hex("03 00 00 08 02 F0 80 5A"));
        }
        // An empty TPDU, then the answer in two TPDUs; each TPDU with data is acknowledged.
        peer.Send(Hex("03 00 00 07 02 F0 80 03 00 00 09 02 F0 00 01 02 03 00 00 08 02 F0 80 03"));
        job.join();
        ASSERT_EQ(iResult, 0);
        EXPECT_EQ(isos7::Bytes(answer.begin(), answer.begin() + nLength), Hex("01 02 03"));
        // The two data TPDUs draw two 7-byte acknowledgements, and the empty TPDU draws none.
        EXPECT_EQ(peer.Receive(14), Hex("03 00 00 07 02 F0 00 03 00 00 07 02 F0 00"));
    }
    platform::CTimeouts::Instance().Reset();
}
} // namespace
