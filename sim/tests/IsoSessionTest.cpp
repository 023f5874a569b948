/*
 * Drives CIsoSession with raw TPKT/COTP bytes, without sockets: the connect handshake, DT
 * fragments in and out, broken streams, size limits and scripted faults. The session is made on
 * first use, so a test can change m_Settings before it, or reset m_pSession for a fresh connection
 * on the same CPU, faults and stats. Answers are checked through Written, which joins the bytes of
 * all send actions, Packets, which splits them at the TPKT lengths, and UserData, which strips the
 * DT headers.
 */
#include "sim/IsoSession.h"
#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace sim;
using simtest::Cat;
using simtest::Hex;
using simtest::ToHex;

namespace
{
const ByteVector kConnectRequest =
    Hex("03 00 00 16 11 E0 00 00 00 01 00 C1 02 01 00 C2 02 01 02 C0 01 0A");
const ByteVector kConnectConfirm =
    Hex("03 00 00 16 11 D0 00 01 44 31 00 C0 01 0A C1 02 01 00 C2 02 01 02");
const ByteVector kReadMB0 =
    Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 04 00 00 83 00 00 00");

// One DT packet with all of data: a TPDU size one larger than the data keeps BuildDataTpdus to a
// single frame, and byte 6 then sets the last-data mark, 80 for last and 00 for more to follow.
ByteVector Dt(const ByteVector& data, bool last = true)
{
    ByteVector frame = BuildDataTpdus(data, data.size() + 1)[0];
    frame[6] = last ? 0x80 : 0x00;
    return frame;
}

ByteVector Written(const std::vector<SSendAction>& actions)
{
    ByteVector out;
    for (const SSendAction& action : actions)
        out.insert(out.end(), action.bytes.begin(), action.bytes.end());
    return out;
}

// The TPKT packets of a byte stream.
std::vector<ByteVector> Packets(const ByteVector& stream)
{
    std::vector<ByteVector> packets;
    for (std::size_t at = 0; at + 4 <= stream.size();)
    {
        // The TPKT length at bytes 2-3 covers the whole packet, header included; a length below 4
        // or past the end stops the split, so a cut stream yields only its complete packets.
        const std::size_t length = GetU16(stream, at + 2);
        if (length < 4 || at + length > stream.size())
            break;
        packets.emplace_back(stream.begin() + at, stream.begin() + at + length);
        at += length;
    }
    return packets;
}

// The user data of DT packets, joined.
ByteVector UserData(const std::vector<ByteVector>& packets)
{
    ByteVector out;
    for (const ByteVector& packet : packets)
        out.insert(out.end(), packet.begin() + 7, packet.end());
    return out;
}

class IsoSessionTest : public testing::Test
{
protected:
    IsoSessionTest() { m_Cpu.Poke(EArea::Flags, 0, 0, Hex("11 22 33 44")); }
    CIsoSession& Session()
    {
        if (!m_pSession)
            m_pSession = std::make_unique<CIsoSession>(m_Cpu, m_Faults, m_Settings, &m_Stats);
        return *m_pSession;
    }
    std::vector<SSendAction> Feed(const ByteVector& bytes) { return Session().Feed(bytes); }
    void OpenWithSetup(std::uint16_t pdu = 240)
    {
        ASSERT_EQ(ToHex(Written(Feed(kConnectRequest))), ToHex(kConnectConfirm));
        ASSERT_EQ(Packets(Written(Feed(Dt(simtest::SetupRequest(pdu))))).size(), 1u);
    }

    CSimCpu m_Cpu;
    CSimFaults m_Faults;
    CSimStats m_Stats;
    SIsoSessionSettings m_Settings;
    std::unique_ptr<CIsoSession> m_pSession;
};

TEST_F(IsoSessionTest, ConnectConfirmEchoesTsapsAndTpduSize)
{
    EXPECT_EQ(ToHex(Written(Feed(kConnectRequest))), ToHex(kConnectConfirm));
    EXPECT_TRUE(Session().IsConnected());
    // Size code 0A from the request means 2 to the 10th, 1024 bytes.
    EXPECT_EQ(Session().TpduSize(), 1024u);
}

TEST_F(IsoSessionTest, ConnectRequestParametersInAnyOrder)
{
    // The tag server's order: TPDU size, called, calling; a size code above 10 counts as 10.
    const auto actions =
        Feed(Hex("03 00 00 16 11 E0 00 00 00 01 00 C0 01 0B C2 02 01 02 C1 02 01 00"));
    EXPECT_EQ(ToHex(Written(actions)),
              "03 00 00 16 11 D0 00 01 44 31 00 C0 01 0A C1 02 01 00 C2 02 01 02");
}

TEST_F(IsoSessionTest, ConnectRequestWithoutTpduSizeGets128Bytes)
{
    const auto actions = Feed(Hex("03 00 00 13 0E E0 00 00 00 07 00 C1 02 01 00 C2 02 01 02"));
    // Without the parameter the size is 128 bytes, code 07, which the confirm states.
    EXPECT_EQ(ToHex(Written(actions)),
              "03 00 00 16 11 D0 00 07 44 31 00 C0 01 07 C1 02 01 00 C2 02 01 02");
    // Answers then come in DT TPDUs of at most 121 data bytes.
    Feed(Dt(simtest::SetupRequest(240)));
    const auto packets = Packets(Written(
        Feed(Dt(Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 C8 00 00 83 00 00 00")))));
    // 14 + 4 + 200 = 218 bytes of user data in packets of 128 = 4 + 3 + 121 bytes make pieces of
    // 121 and 97, so two packets, the first without the last mark.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 128u);
    EXPECT_EQ(packets[0][6], 0x00);
    EXPECT_EQ(packets[1][6], 0x80);
    EXPECT_EQ(UserData(packets).size(), 14u + 4 + 200);
}

TEST_F(IsoSessionTest, ConnectToAnotherSlotIsDisconnected)
{
    ByteVector request = kConnectRequest;
    // Byte 18 is the last byte of the called TSAP: 02 becomes 03.
    request[18] = 3;
    const auto actions = Feed(request);
    ASSERT_FALSE(actions.empty());
    EXPECT_TRUE(actions.back().bClose);
    // The answer is a disconnect, and the last action closes.
    EXPECT_EQ(ToHex(Written(actions)), "03 00 00 0B 06 80 00 01 44 31 03");
    EXPECT_EQ(m_Stats.Rejected(), 1u);
}

TEST_F(IsoSessionTest, RequestInFragmentsAndSplitReadsIsAnsweredOnce)
{
    ASSERT_FALSE(Feed(kConnectRequest).empty());
    const ByteVector setup = simtest::SetupRequest(240);
    // Five setup bytes, an empty DT and the rest, the first two without the last mark, then fed
    // one byte per call.
    const ByteVector stream =
        Cat({Dt(ByteVector(setup.begin(), setup.begin() + 5), false), Dt({}, false),
             Dt(ByteVector(setup.begin() + 5, setup.end()), true)});
    ByteVector written;
    for (std::uint8_t byte : stream)
    {
        const ByteVector out = Written(Feed({byte}));
        written.insert(written.end(), out.begin(), out.end());
    }
    const auto packets = Packets(written);
    ASSERT_EQ(packets.size(), 1u);
    // Answered once, after the last fragment, with the PDU size 240 asked for.
    EXPECT_EQ(ToHex(UserData(packets)),
              "32 03 00 00 00 00 00 08 00 00 00 00 F0 00 00 01 00 01 00 F0");
    EXPECT_EQ(m_Stats.Requests(ES7Service::Setup), 1u);
}

TEST_F(IsoSessionTest, FastAcknowledgeFromThePeerIsIgnored)
{
    OpenWithSetup();
    // DT packets without user data are taken in silence, with or without the last mark.
    EXPECT_TRUE(Feed(Hex("03 00 00 07 02 F0 00")).empty());
    EXPECT_TRUE(Feed(Hex("03 00 00 07 02 F0 80")).empty());
    EXPECT_FALSE(Session().IsClosed());
}

TEST_F(IsoSessionTest, BrokenStreamsCloseTheConnection)
{
    const ByteVector cases[] = {
        Hex("04 00 00 16 11 E0"),                // not a TPKT
        Hex("03 00 00 03"),                      // TPKT too short
        Dt(kReadMB0),                            // DT before CC
        Hex("03 00 00 0B 06 80 00 00 00 01 00"), // disconnect request
    };
    for (const ByteVector& bytes : cases)
    {
        // A fresh session per case; after the close even a valid connect request is ignored.
        m_pSession.reset();
        const auto actions = Feed(bytes);
        ASSERT_FALSE(actions.empty()) << ToHex(bytes);
        EXPECT_TRUE(actions.back().bClose) << ToHex(bytes);
        EXPECT_TRUE(Session().IsClosed());
        EXPECT_TRUE(Feed(kConnectRequest).empty());
    }
}

TEST_F(IsoSessionTest, OversizedMessageClosesTheConnection)
{
    m_Settings.uMaxMessage = 100;
    OpenWithSetup();
    auto actions = Feed(Dt(ByteVector(60, 0x32), false));
    // 60 bytes stay within uMaxMessage 100 and wait for the rest; the second fragment brings 120
    // and closes.
    EXPECT_TRUE(actions.empty());
    actions = Feed(Dt(ByteVector(60, 0x32), false));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].bClose);
}

TEST_F(IsoSessionTest, ConnectFaults)
{
    m_Faults.Add(SFault::RawCc(Hex("03 00 00 05 00")).Times(1));
    EXPECT_EQ(ToHex(Written(Feed(kConnectRequest))), "03 00 00 05 00");

    m_pSession.reset();
    m_Faults.Add(SFault::CcTpduSize(SFault::kNoTpduSize).Times(1));
    // Without the TPDU size parameter the confirm is 3 bytes shorter: 0x13 = 19 instead of 22.
    EXPECT_EQ(ToHex(Written(Feed(kConnectRequest))),
              "03 00 00 13 0E D0 00 01 44 31 00 C1 02 01 00 C2 02 01 02");

    m_pSession.reset();
    m_Faults.Add(SFault::CcTpduSize(0x08).Times(1));
    // Byte 13 holds the TPDU size code of the confirm.
    EXPECT_EQ(Written(Feed(kConnectRequest))[13], 0x08);

    m_pSession.reset();
    m_Faults.Add(SFault::NoAnswer().On(ES7Service::Connect).Times(1));
    EXPECT_TRUE(Feed(kConnectRequest).empty());

    m_pSession.reset();
    m_Faults.Add(SFault::Drop().On(ES7Service::Connect).Times(1));
    const auto actions = Feed(kConnectRequest);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].bClose);
    EXPECT_TRUE(actions[0].bytes.empty());
    // Each Times(1) fault was used up by its one connect.
    EXPECT_EQ(m_Faults.Count(), 0u);
}

TEST_F(IsoSessionTest, AnswerFaults)
{
    OpenWithSetup();
    const ByteVector plain = UserData(Packets(Written(Feed(Dt(kReadMB0)))));
    // The undisturbed answer, plain, is 22 bytes ending in the flag bytes 11 22 33 44 poked in the
    // constructor.
    ASSERT_EQ(ToHex(plain), "32 03 00 00 02 00 00 02 00 08 00 00 04 01 FF 04 00 20 11 22 33 44");

    struct SCase
    {
        const char* name;
        SFault fault;
        std::function<void(const std::vector<SSendAction>&)> check;
    };
    const auto latch = std::make_shared<const CSimLatch>();
    const SCase cases[] = {
        {"delay", SFault::Delay(250),
         [&](const auto& a)
         {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(a[0].uDelayMs, 250u);
             EXPECT_EQ(UserData(Packets(a[0].bytes)), plain);
         }},
        {"latched", SFault::Latched(latch),
         [&](const auto& a)
         {
             ASSERT_EQ(a.size(), 1u);
             // The latch travels in the action; waiting on it is left to the front end's
             // AwaitRelease.
             EXPECT_EQ(a[0].latch, latch);
             EXPECT_EQ(UserData(Packets(a[0].bytes)), plain);
         }},
        {"no answer", SFault::NoAnswer(), [](const auto& a) { EXPECT_TRUE(a.empty()); }},
        {"drop", SFault::Drop(),
         [](const auto& a)
         {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_TRUE(a[0].bClose);
         }},
        {"wrong reference", SFault::WrongPduRef(),
         [](const auto& a) { EXPECT_EQ(GetU16(UserData(Packets(Written(a))), 4), 0x0201); }},
        {"truncated", SFault::Truncate(11),
         [&](const auto& a) {
             EXPECT_EQ(UserData(Packets(Written(a))),
                       ByteVector(plain.begin(), plain.begin() + 11));
         }},
        {"corrupt", SFault::CorruptByte(0, 0x33),
         [](const auto& a) { EXPECT_EQ(UserData(Packets(Written(a)))[0], 0x33); }},
        {"empty DTs first", SFault::EmptyDt(2),
         [&](const auto& a)
         {
             const auto packets = Packets(Written(a));
             ASSERT_EQ(packets.size(), 3u);
             // Two empty DT packets come first, each 7 bytes; the answer follows in the third.
             EXPECT_EQ(ToHex(packets[0]), "03 00 00 07 02 F0 80");
             EXPECT_EQ(packets[1].size(), 7u);
             EXPECT_EQ(UserData(packets), plain);
         }},
        {"split into TPKT packets", SFault::DtFragment(5),
         [&](const auto& a)
         {
             const auto packets = Packets(Written(a));
             ASSERT_EQ(packets.size(), 5u);
             for (std::size_t i = 0; i < packets.size(); ++i)
                 EXPECT_EQ(packets[i][6], i + 1 == packets.size() ? 0x80 : 0x00);
             EXPECT_EQ(UserData(packets), plain);
         }},
        {"TCP pieces", SFault::TcpChunk(3),
         [](const auto& a)
         {
             ASSERT_EQ(a.size(), 1u);
             // Only the piece size is set here; CTcpFrontEnd::Perform sends the bytes in pieces of
             // 3.
             EXPECT_EQ(a[0].uChunkSize, 3u);
         }},
        {"cut and drop", SFault::CutAndDrop(10),
         [&](const auto& a)
         {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_TRUE(a[0].bClose);
             // 10 bytes are sent: the 7 packet header bytes, whose TPKT length 0x1D = 29 still
             // counts all 22 plain bytes, and the first 3 of those.
             EXPECT_EQ(ToHex(a[0].bytes), "03 00 00 1D 02 F0 80 32 03 00");
             EXPECT_TRUE(Session().IsClosed());
         }},
        {"error word", SFault::ErrorWord(0x8500),
         [](const auto& a) {
             // The read answer becomes a short one with the error word 85 00 at its end and no
             // data.
             EXPECT_EQ(ToHex(UserData(Packets(Written(a)))), "32 02 00 00 02 00 00 00 00 00 85 00");
         }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each fault hits only this read and is used up by it, as the check of Count confirms.
        m_Faults.Add(c.fault.On(ES7Service::ReadVar).Times(1));
        c.check(Feed(Dt(kReadMB0)));
        EXPECT_EQ(m_Faults.Count(), 0u);
        if (Session().IsClosed())
        {
            // Faults that close the connection need a new one, opened and set up again, before the
            // next case.
            m_pSession.reset();
            OpenWithSetup();
        }
    }
    // With all faults used up the plain answer comes back.
    EXPECT_EQ(UserData(Packets(Written(Feed(Dt(kReadMB0))))), plain);
}

TEST_F(IsoSessionTest, NoAnswerStillRunsTheRequest)
{
    OpenWithSetup();
    m_Faults.Add(SFault::NoAnswer().On(ES7Service::WriteVar).Times(1));
    EXPECT_TRUE(Feed(Dt(Hex("32 01 00 00 02 00 00 0E 00 05 05 01 12 0A 10 02 00 01 00 00 83 00 00"
                            " 00 00 04 00 08 99")))
                    .empty());
    // The write of 99 to flag byte 0 was applied though nothing was sent.
    EXPECT_EQ(m_Cpu.Peek(EArea::Flags, 0, 0, 1), Hex("99"));
}

TEST_F(IsoSessionTest, FaultsHitOnlyTheirServiceAndCountDown)
{
    OpenWithSetup();
    m_Faults.Add(SFault::NoAnswer().On(ES7Service::WriteVar).Times(2));
    EXPECT_FALSE(Feed(Dt(kReadMB0)).empty());
    // A WriteVar fault does not hit a read and stays listed.
    EXPECT_EQ(m_Faults.Count(), 1u);
    // It hits both reads below; only Clear removes it.
    m_Faults.Add(SFault::NoAnswer());
    EXPECT_TRUE(Feed(Dt(kReadMB0)).empty());
    EXPECT_TRUE(Feed(Dt(kReadMB0)).empty());
    m_Faults.Clear();
    EXPECT_FALSE(Feed(Dt(kReadMB0)).empty());
    // Unanswered reads count as requests too: four.
    EXPECT_EQ(m_Stats.Requests(ES7Service::ReadVar), 4u);
}
} // namespace
