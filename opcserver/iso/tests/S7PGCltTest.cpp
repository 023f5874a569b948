/*
 * Integration tests of CS7PGClt against a simulated PLC on a loopback address. The fixture starts
 * the simulator and builds a client with a chosen answer time-out and an injected ping function.
 * It also keeps one read list and one response block that the tests fill and read back. Faults
 * queued on the simulator reach every error path: error words, corrupted, truncated or raw
 * answers, dropped connections, slow chunks and item return codes. The simulator's request
 * counters and recorded writes show how many jobs and pieces the client sent, for connect, read
 * lists, split reads and writes, bit writes, and two threads sharing one client.
 */
#include "opcserver/iso/S7PGClt.h"

#include "opcserver/iso/tests/AnswerTimeouts.h"
#include "platform/Clock.h"
#include "platform/WsaError.h"
#include "sim/SimPlc.h"
#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace tagserver;
using simtest::Hex;
using tagserver::test::kLongTimeoutMs;
using tagserver::test::kShortTimeoutMs;

namespace
{
constexpr const char* kPlcAddress = "127.0.0.114";

sim::SSimPlcSettings Settings()
{
    sim::SSimPlcSettings settings;
    settings.iso.sAddress = kPlcAddress;
    // The client is pointed at m_Plc.Port() instead of a fixed port number.
    settings.iso.uPort = 0;
    // Data blocks 1 and 2 exist, and a read of DB 9 in AFailedItemIsARecordNotAFailedJob relies on
    // that block being absent.
    settings.cpu.dataBlocks = {{1, 256}, {2, 4096}};
    return settings;
}

// Gives bytes seed + 7 × i, cut to 8 bits, so that rows with different seeds have different
// contents; seed 3 gives 03 0A 11 18 and so on.
sim::ByteVector Pattern(std::size_t nCount, std::uint8_t uSeed)
{
    sim::ByteVector bytes(nCount);
    for (std::size_t i = 0; i < nCount; ++i)
        bytes[i] = static_cast<std::uint8_t>(uSeed + i * 7);
    return bytes;
}

struct SRecord
{
    std::int32_t iTag = 0;
    std::int32_t iStatus = 0;
    sim::ByteVector data;
};

class S7PGCltTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The simulator must be started before the first client is made, because UseTimeout reads
        // its port.
        ASSERT_EQ(m_Plc.Start(), 0);
        UseTimeout(kLongTimeoutMs);
        ASSERT_EQ(CS7PGClt::ReadListInit(&m_List), tov::TOV_OK);
    }
    void TearDown() override
    {
        m_Client.reset();
        // The time-out registry is a process-wide instance, so it is reset here to keep one test's
        // value out of the next test.
        platform::CTimeouts::Instance().Reset();
    }

    // A new client with that answer time. Only a case that waits for the
    // time-out shortens it: on a busy machine an answer may come late.
    void UseTimeout(std::uint32_t ulTimeoutMs)
    {
        platform::CTimeouts::Instance().Set("RFC1006Timeout", ulTimeoutMs);
        // Calling this again in the middle of a test replaces the client, so the test must connect
        // again afterwards.
        m_Client = std::make_unique<CS7PGClt>();
        m_Client->SetRemotePort(m_Plc.Port());
        // The injected ping checks the host, a time-out of 2000 ms, a TTL of 30 and a size of 32,
        // counts its calls, and answers 1 or 0 from m_bPingAnswers.
        m_Client->SetPingFunction(
            [this](const char* szHost, std::int32_t iTimeoutMs, std::int32_t iTtl,
                   std::int32_t iSize)
            {
                ++m_nPings;
                EXPECT_STREQ(szHost, kPlcAddress);
                EXPECT_EQ(iTimeoutMs, 2000);
                EXPECT_EQ(iTtl, 30);
                EXPECT_EQ(iSize, 32);
                return m_bPingAnswers.load() ? 1 : 0;
            });
    }

    // Connects with the PDU size that the CPU grants.
    int Connect(std::uint16_t uGranted = 960)
    {
        // A granted size other than 960 is forced with a one-time fault; the request always passes
        // 960, and a grant of 1920 still ends at 960.
        if (uGranted != 960)
            m_Plc.Faults().Add(sim::SFault::PduSize(uGranted).Times(1));
        return m_Client->ConnectPLC("", kPlcAddress, 0, 2, 1, 1, 960);
    }
    // Drains the response through ReadListNext until it stops returning TOV_OK; record is reused,
    // and its data is reassigned before each copy is pushed.
    std::vector<SRecord> Records()
    {
        std::vector<SRecord> records;
        SRecord record;
        std::int32_t iLength = 0;
        const std::uint8_t* pData = nullptr;
        while (CS7PGClt::ReadListNext(m_Response.get(), record.iTag, record.iStatus, iLength,
                                      pData) == tov::TOV_OK)
        {
            record.data.assign(pData, pData + iLength);
            records.push_back(record);
        }
        return records;
    }
    // Read jobs the CPU has seen since the last call.
    std::uint32_t NewReads()
    {
        const std::uint32_t nReads = m_Plc.Stats().Requests(sim::ES7Service::ReadVar);
        const std::uint32_t nNew = nReads - m_nReadsSeen;
        m_nReadsSeen = nReads;
        return nNew;
    }
    TovResult AddBytes(std::int32_t iTag, std::int32_t iStart, std::int32_t iCount)
    {
        // Every byte item made by this helper reads data block 2.
        return m_Client->ReadListAdd(&m_List, iTag, TovAreaDB, 2, iStart, iCount);
    }

    sim::CSimPlc m_Plc{Settings()};
    std::unique_ptr<CS7PGClt> m_Client;
    std::atomic<int> m_nPings{0};
    std::atomic<bool> m_bPingAnswers{true};
    // The baseline of the read counter that NewReads compares against.
    std::uint32_t m_nReadsSeen = 0;
    SS7ReadList m_List{};
    std::unique_ptr<SS7Response> m_Response = std::make_unique<SS7Response>();
};

TEST_F(S7PGCltTest, ConnectNegotiatesThePduSize)
{
    // A second Connect while connected neither pings nor opens a connection, so three rounds give
    // exactly 3 pings and 3 connections.
    for (std::uint16_t uGranted : {240, 480, 960})
    {
        ASSERT_EQ(Connect(uGranted), 0);
        EXPECT_EQ(m_Client->NegotiatedPduSize(), uGranted);
        EXPECT_EQ(Connect(), 0); // already connected: nothing happens
        m_Client->DisconnectPLC();
    }
    EXPECT_EQ(m_nPings, 3);
    EXPECT_EQ(m_Plc.Stats().Connections(), 3u);

    // A PDU without room for data is no answer to setup communication; more
    // than the answer buffer is not taken.
    EXPECT_EQ(Connect(19), tov::TOV_I_NOT_A_PDU_MSG);
    EXPECT_FALSE(m_Client->IsConnected());
    ASSERT_EQ(Connect(1920), 0);
    EXPECT_EQ(m_Client->NegotiatedPduSize(), 960);
    m_Client->DisconnectPLC();

    // An error word on setup communication is reported as TOV_I_NOT_A_PDU_MSG, the same as a grant
    // of 19.
    m_Plc.Faults().Add(sim::SFault::ErrorWord(0x8104, true).On(sim::ES7Service::Setup).Times(1));
    EXPECT_EQ(Connect(), tov::TOV_I_NOT_A_PDU_MSG);
    // The time-out is shortened only for the case that waits it out, and that case ends as
    // WSAETIMEDOUT with no connection.
    UseTimeout(kShortTimeoutMs);
    m_Plc.Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::Setup).Times(1));
    EXPECT_EQ(Connect(), platform::WSAETIMEDOUT);
    EXPECT_FALSE(m_Client->IsConnected());

    // No answer to the ping: no connection attempt at all.
    m_bPingAnswers = false;
    const std::uint32_t nConnections = m_Plc.Stats().Connections();
    EXPECT_EQ(Connect(), platform::WSAETIMEDOUT);
    EXPECT_EQ(m_Plc.Stats().Connections(), nConnections);
    // With pinging off, the ping that gets no answer is no longer an obstacle, and the connect
    // succeeds.
    m_Client->SetPingBeforeConnect(false);
    EXPECT_EQ(Connect(), 0);
}

TEST_F(S7PGCltTest, ItemLimitsOfTheReadList)
{
    struct SCase
    {
        std::uint16_t uPdu;
        std::int32_t nItems;
    } cases[] = {{240, 18}, {480, 38}, {960, 78}, {200, 1}};
    for (const SCase& c : cases)
    {
        ASSERT_EQ(Connect(c.uPdu), 0);
        // Each round starts from an empty list, so the count reached is the limit for this
        // connection's PDU size.
        ASSERT_EQ(CS7PGClt::ReadListInit(&m_List), tov::TOV_OK);
        for (std::int32_t i = 0; i < c.nItems; ++i)
            ASSERT_EQ(AddBytes(i, i, 1), tov::TOV_OK) << c.uPdu << " item " << i;
        // One item beyond the limit is refused, and the count stays at the limit.
        EXPECT_EQ(AddBytes(99, 0, 1), tov::TOV_E_LIST_FULL) << c.uPdu;
        EXPECT_EQ(m_List.iItemCount, c.nItems);
        m_Client->DisconnectPLC();
    }
    EXPECT_EQ(CS7PGClt::ReadListInit(nullptr), tov::TOV_E_INVALID_PTR);
    EXPECT_EQ(m_Client->ReadListAdd(nullptr, 0, TovAreaM, 0, 0, 1), tov::TOV_E_INVALID_PTR);
}

TEST_F(S7PGCltTest, AnswerBytesOfTheReadListAtPdu960)
{
    ASSERT_EQ(Connect(), 0);
    // A single item above 942 bytes is still taken, but it is marked in iFull and returns
    // TOV_E_LIST_OVERFULL, after which the list accepts no more items.
    EXPECT_EQ(AddBytes(1, 0, 943), tov::TOV_E_LIST_OVERFULL);
    EXPECT_EQ(m_List.iFull, 1);
    EXPECT_EQ(AddBytes(2, 0, 1), tov::TOV_E_LIST_FULL);

    CS7PGClt::ReadListInit(&m_List);
    EXPECT_EQ(AddBytes(1, 0, 942), tov::TOV_OK);
    EXPECT_EQ(m_List.iFull, 0);

    CS7PGClt::ReadListInit(&m_List);
    ASSERT_EQ(AddBytes(1, 0, 900), tov::TOV_OK);
    // A second item that would push the total over the limit is refused and not added, unlike the
    // single oversized item above.
    EXPECT_EQ(AddBytes(2, 1000, 40), tov::TOV_E_TOO_MANY_REQUEST_DATA); // 900 + 4 × 2 + 40 = 948
    EXPECT_EQ(m_List.iItemCount, 1);
    EXPECT_EQ(AddBytes(2, 1000, 33), tov::TOV_OK); // 33 counts as 34: exactly 942
    // iAnswerBytes counts data only, with odd lengths rounded up: 900 + 34 = 934, and the 4 bytes
    // per item of the comment above come on top of it.
    EXPECT_EQ(m_List.iAnswerBytes, 934);

    // Timers and counters count 2 bytes each; only the areas of a list are allowed.
    CS7PGClt::ReadListInit(&m_List);
    EXPECT_EQ(m_Client->ReadListAdd(&m_List, 1, TovAreaTimer, 0, 0, 3), tov::TOV_OK);
    // Three timers of 2 bytes each give 6 answer bytes.
    EXPECT_EQ(m_List.iAnswerBytes, 6);
    EXPECT_EQ(m_Client->ReadListAdd(&m_List, 2, TovAreaDI, 1, 0, 1), tov::TOV_E_INVALID_REGION);
    EXPECT_EQ(m_Client->ReadListAdd(&m_List, 2, TovAreaAny01, 1, 0, 1), tov::TOV_E_INVALID_REGION);
    EXPECT_EQ(m_List.iItemCount, 1);
}

TEST_F(S7PGCltTest, ReadsSeventyEightItemsInOneJob)
{
    ASSERT_EQ(Connect(), 0);
    const sim::ByteVector block = Pattern(78 * 11, 3);
    m_Plc.Cpu().Poke(sim::EArea::DataBlock, 2, 0, block);
    // Odd lengths make the CPU put fill bytes between the items.
    for (std::int32_t i = 0; i < 78; ++i)
        ASSERT_EQ(AddBytes(1000 + i, i * 11, i % 2 ? 7 : 5), tov::TOV_OK) << i;
    NewReads();
    ASSERT_EQ(m_Client->ReadVars(&m_List, m_Response.get()), tov::TOV_OK);
    // NewReads shows that all 78 items went out in a single job.
    EXPECT_EQ(NewReads(), 1u);

    const std::vector<SRecord> records = Records();
    ASSERT_EQ(records.size(), 78u);
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const std::size_t nCount = i % 2 ? 7 : 5;
        EXPECT_EQ(records[i].iTag, static_cast<std::int32_t>(1000 + i));
        EXPECT_EQ(records[i].iStatus, 0);
        EXPECT_EQ(records[i].data,
                  sim::ByteVector(block.begin() + i * 11, block.begin() + i * 11 + nCount));
    }
}

TEST_F(S7PGCltTest, AFailedItemIsARecordNotAFailedJob)
{
    ASSERT_EQ(Connect(), 0);
    m_Plc.Cpu().Poke(sim::EArea::Flags, 0, 10, Hex("12 34"));
    ASSERT_EQ(m_Client->ReadListAdd(&m_List, 1, TovAreaM, 0, 10, 2), tov::TOV_OK);
    ASSERT_EQ(m_Client->ReadListAdd(&m_List, 2, TovAreaDB, 9, 0, 4), tov::TOV_OK); // no DB 9
    ASSERT_EQ(m_Client->ReadListAdd(&m_List, 3, TovAreaM, 0, 10, 1), tov::TOV_OK);
    // Item 2 names a DB that does not exist, and the return-code fault makes the third item fail
    // as well, while the job itself and the connection succeed.
    m_Plc.Faults().Add(sim::SFault::ItemReturnCode(2, 0x0A).Times(1));
    ASSERT_EQ(m_Client->ReadVars(&m_List, m_Response.get()), tov::TOV_OK);
    const std::vector<SRecord> records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].data, Hex("12 34"));
    EXPECT_EQ(records[1].iStatus, 0xFFFF);
    EXPECT_TRUE(records[1].data.empty());
    EXPECT_EQ(records[2].iStatus, 0xFFFF);
    EXPECT_TRUE(m_Client->IsConnected());
}

TEST_F(S7PGCltTest, AFailedReadJobDisconnectsAndTheNextConnectPingsFirst)
{
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(AddBytes(1, 0, 4), tov::TOV_OK);
    struct SCase
    {
        const char* szName;
        sim::SFault fault;
        TovResult result;
    } cases[] = {
        {"error class", sim::SFault::ErrorWord(0x8500, true), tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"acknowledge", sim::SFault::ErrorWord(0x8104), tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"message type", sim::SFault::CorruptByte(1, 0x07), tov::TOV_E_UNKNOWN_MSGTYPE},
        {"parameter length", sim::SFault::CorruptByte(7, 0x03), tov::TOV_E_NO_PLAUSIBLE_LEN},
        {"function", sim::SFault::CorruptByte(12, 0x05), tov::TOV_E_INVALID_BLOC_1},
        {"item count", sim::SFault::CorruptByte(13, 0x02), tov::TOV_E_INVALID_BLOC_1},
        {"cut answer", sim::SFault::Truncate(17), tov::TOV_E_UNEXPECTED_DATA_LEN},
        {"peer closes", sim::SFault::Drop(), platform::WSAENOTCONN},
    };
    // The ping count is the baseline here: each reconnect after a failed read must add exactly one
    // ping.
    int nPings = m_nPings;
    for (const SCase& c : cases)
    {
        m_Plc.Faults().Add(c.fault.On(sim::ES7Service::ReadVar).Times(1));
        // Each fault applies to one read job, which fails with its own result and leaves the
        // client unconnected until the next Connect.
        EXPECT_EQ(m_Client->ReadVars(&m_List, m_Response.get()), c.result) << c.szName;
        EXPECT_FALSE(m_Client->IsConnected()) << c.szName;
        ASSERT_EQ(Connect(), 0) << c.szName;
        EXPECT_EQ(m_nPings, ++nPings) << c.szName;
        EXPECT_EQ(m_Client->ReadVars(&m_List, m_Response.get()), tov::TOV_OK) << c.szName;
    }
    // Reads of a list that holds nothing make no job.
    CS7PGClt::ReadListInit(&m_List);
    EXPECT_EQ(m_Client->ReadVars(&m_List, m_Response.get()), tov::TOV_E_LIST_EMPTY);
    // An empty list is refused before any job is sent, so the connection stays up.
    EXPECT_TRUE(m_Client->IsConnected());
}

TEST_F(S7PGCltTest, APeerThatTricklesItsAnswerCannotHoldTheJob)
{
    UseTimeout(kShortTimeoutMs);
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(AddBytes(1, 0, 900), tov::TOV_OK);
    // The answer arrives in 1-byte TCP chunks, and with the short answer time the read must still
    // fail within the bound below, so arriving bytes cannot keep the job alive.
    m_Plc.Faults().Add(sim::SFault::TcpChunk(1).On(sim::ES7Service::ReadVar).Times(1));
    const std::uint64_t ulStart = platform::Clock().TickMs();
    EXPECT_EQ(m_Client->ReadVars(&m_List, m_Response.get()), platform::WSAETIMEDOUT);
    EXPECT_LT(platform::Clock().TickMs() - ulStart, 1500u);
    EXPECT_FALSE(m_Client->IsConnected());
}

TEST_F(S7PGCltTest, ReadsALargeVariableInPieces)
{
    struct SCase
    {
        std::uint16_t uPdu;
        TovArea eArea;
        std::int32_t iStart, iCount;
        std::uint32_t nJobs;
    } cases[] = {
        {240, TovAreaDB, 5, 1000, 5},                                      // 4 × 222 + 112
        {480, TovAreaDB, 0, 4096, 9},                                      // 8 × 462 + 400
        {960, TovAreaDB, 100, 942, 1},    {240, TovAreaTimer, 10, 200, 2}, // 400 bytes: 222 + 178
        {240, TovAreaCounter, 0, 111, 1}, // exactly one piece of 222
    };
    m_Plc.Cpu().Poke(sim::EArea::DataBlock, 2, 0, Pattern(4096, 1));
    m_Plc.Cpu().Poke(sim::EArea::Timers, 0, 0, Pattern(512, 2));
    m_Plc.Cpu().Poke(sim::EArea::Counters, 0, 0, Pattern(512, 3));
    for (const SCase& c : cases)
    {
        ASSERT_EQ(Connect(c.uPdu), 0);
        CS7PGClt::ReadListInit(&m_List);
        const TovResult added = m_Client->ReadListAdd(&m_List, 77, c.eArea, 2, c.iStart, c.iCount);
        // A variable larger than one job is accepted as TOV_E_LIST_OVERFULL, and ReadVarInPieces
        // still reads it.
        ASSERT_TRUE(added == tov::TOV_OK || added == tov::TOV_E_LIST_OVERFULL);
        NewReads();
        ASSERT_EQ(m_Client->ReadVarInPieces(&m_List, m_Response.get()), tov::TOV_OK);
        EXPECT_EQ(NewReads(), c.nJobs) << c.iCount;
        const std::vector<SRecord> records = Records();
        // All pieces are joined into one record that carries the tag of the list item.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].iTag, 77);
        const sim::EArea area = c.eArea == TovAreaDB      ? sim::EArea::DataBlock
                                : c.eArea == TovAreaTimer ? sim::EArea::Timers
                                                          : sim::EArea::Counters;
        EXPECT_EQ(records[0].data,
                  m_Plc.Cpu().Peek(area, c.eArea == TovAreaDB ? 2 : 0, c.iStart, c.iCount));
        EXPECT_EQ(m_Response->iLength, static_cast<std::int32_t>(records[0].data.size() + 8));
        m_Client->DisconnectPLC();
    }
}

TEST_F(S7PGCltTest, FailedPiecesOfARead)
{
    ASSERT_EQ(Connect(240), 0);
    // At PDU 240 these 1000 bytes need five pieces, as the first row of
    // ReadsALargeVariableInPieces shows.
    ASSERT_EQ(AddBytes(5, 0, 1000), tov::TOV_E_LIST_OVERFULL);

    // An unreadable item keeps the connection; all other failures drop it.
    m_Plc.Faults().Add(sim::SFault::ItemReturnCode(0, 0x05).Times(1));
    // A refused item ends the read with TOV_A_CANNOT_READ_DATA, and the connection stays up.
    EXPECT_EQ(m_Client->ReadVarInPieces(&m_List, m_Response.get()), tov::TOV_A_CANNOT_READ_DATA);
    EXPECT_TRUE(m_Client->IsConnected());

    // A piece answered "good" without bytes: asking again would never end.
    NewReads();
    const sim::ByteVector emptyPiece = Hex("03 00 00 19 02 F0 80 32 03 00 00 00 00 00 02 00 04 "
                                           "00 00 04 01 FF 04 00 00");
    m_Plc.Faults().Add(sim::SFault::RawAnswer(emptyPiece).On(sim::ES7Service::ReadVar).Times(1));
    EXPECT_EQ(m_Client->ReadVarInPieces(&m_List, m_Response.get()), tov::TOV_E_UNEXPECTED_DATA_LEN);
    // Exactly one job is sent, because the empty piece ends the read instead of asking again, and
    // the client disconnects.
    EXPECT_EQ(NewReads(), 1u);
    EXPECT_FALSE(m_Client->IsConnected());

    ASSERT_EQ(Connect(240), 0);
    m_Plc.Faults().Add(sim::SFault::ErrorWord(0x8500, true).On(sim::ES7Service::ReadVar).Times(1));
    EXPECT_EQ(m_Client->ReadVarInPieces(&m_List, m_Response.get()),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_FALSE(m_Client->IsConnected());
    // After the drop, a read without Connect returns WSAENOTCONN instead of reconnecting.
    EXPECT_EQ(m_Client->ReadVarInPieces(&m_List, m_Response.get()), platform::WSAENOTCONN);

    // More than the response block holds is refused before any job.
    ASSERT_EQ(Connect(240), 0);
    CS7PGClt::ReadListInit(&m_List);
    // 40000 timers make 80000 answer bytes, which ReadVarInPieces refuses before it sends
    // anything, as NewReads shows.
    ASSERT_EQ(m_Client->ReadListAdd(&m_List, 1, TovAreaTimer, 0, 0, 40000),
              tov::TOV_E_LIST_OVERFULL);
    NewReads();
    EXPECT_EQ(m_Client->ReadVarInPieces(&m_List, m_Response.get()),
              tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
    EXPECT_EQ(NewReads(), 0u);
}

TEST_F(S7PGCltTest, WritesBytesInPieces)
{
    struct SCase
    {
        std::uint16_t uPdu;
        TovArea eArea;
        std::int32_t iStart, iCount;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {960, TovAreaDB, 7, 1000, {932, 68}},
        {480, TovAreaDB, 0, 1000, {452, 452, 96}},
        {240, TovAreaDB, 3, 1000, {212, 212, 212, 212, 152}},
        {240, TovAreaCounter, 5, 300, {212, 88}},
        {960, TovAreaM, 1, 2, {2}},
    };
    for (const SCase& c : cases)
    {
        ASSERT_EQ(Connect(c.uPdu), 0);
        // The last piece size serves as the seed, so the rows write different bytes.
        const sim::ByteVector data = Pattern(static_cast<std::size_t>(c.iCount), c.pieces.back());
        // Earlier writes are taken away first, so the next TakeWrites returns only the pieces of
        // this call.
        m_Plc.Cpu().TakeWrites();
        ASSERT_EQ(m_Client->WriteBytesVar(c.eArea, 2, c.iStart, c.iCount, data.data()),
                  tov::TOV_OK);
        const std::vector<sim::SWriteEvent> writes = m_Plc.Cpu().TakeWrites();
        ASSERT_EQ(writes.size(), c.pieces.size()) << c.uPdu;
        std::uint32_t uElement = static_cast<std::uint32_t>(c.iStart);
        // Each piece must start where the previous one ended, counted in elements.
        for (std::size_t i = 0; i < writes.size(); ++i)
        {
            EXPECT_EQ(writes[i].data.size(), c.pieces[i]);
            EXPECT_EQ(writes[i].uStart, uElement);
            uElement += static_cast<std::uint32_t>(c.eArea == TovAreaCounter ? c.pieces[i] / 2
                                                                             : c.pieces[i]);
        }
        const sim::EArea area = c.eArea == TovAreaDB        ? sim::EArea::DataBlock
                                : c.eArea == TovAreaCounter ? sim::EArea::Counters
                                                            : sim::EArea::Flags;
        const std::uint32_t nElements =
            static_cast<std::uint32_t>(c.eArea == TovAreaCounter ? c.iCount / 2 : c.iCount);
        EXPECT_EQ(m_Plc.Cpu().Peek(area, c.eArea == TovAreaDB ? 2 : 0, c.iStart, nElements), data);
        m_Client->DisconnectPLC();
    }
}

TEST_F(S7PGCltTest, WriteFailuresKeepTheConnection)
{
    ASSERT_EQ(Connect(240), 0);
    const sim::ByteVector data = Pattern(500, 9);
    m_Plc.Cpu().TakeWrites();
    // The second piece is refused: the write ends there.
    m_Plc.Faults().Add(sim::SFault::ItemReturnCode(0, 0x05).On(sim::ES7Service::WriteVar));
    // With these two faults the first piece is written and the second is refused, so exactly one
    // write reaches the CPU.
    m_Plc.Faults().Add(sim::SFault::ItemReturnCode(0, 0xFF).On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(m_Client->WriteBytesVar(TovAreaDB, 2, 0, 500, data.data()),
              tov::TOV_A_CANNOT_WRITE_DATA);
    // The first fault has no repeat limit, so it is removed before the later cases.
    m_Plc.Faults().Clear();
    EXPECT_EQ(m_Plc.Cpu().TakeWrites().size(), 1u);
    EXPECT_TRUE(m_Client->IsConnected());

    // Error words, refused items and a truncated answer all leave the connection up for writes,
    // unlike the read failures in AFailedReadJobDisconnectsAndTheNextConnectPingsFirst.
    m_Plc.Faults().Add(sim::SFault::ErrorWord(0x8500, true).On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(m_Client->WriteBytesVar(TovAreaDB, 2, 0, 4, data.data()),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    m_Plc.Faults().Add(sim::SFault::ErrorWord(0x8104).On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaM, 0, 0, 1, 1), tov::TOV_A_COMMAND_NOT_POSSIBLE);
    m_Plc.Faults().Add(sim::SFault::ItemReturnCode(0, 0x0A).On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaM, 0, 0, 1, 1), tov::TOV_A_CANNOT_WRITE_DATA);
    m_Plc.Faults().Add(sim::SFault::Truncate(5).On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaM, 0, 0, 1, 1), tov::TOV_E_INVALID_RESPONSE_MSG);
    EXPECT_TRUE(m_Client->IsConnected());

    // Arguments that name no item make no job.
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaTimer, 0, 0, 1, 1), tov::TOV_E_INVALID_ANYPTR_REGION);
    EXPECT_EQ(m_Client->WriteBytesVar(TovAreaCounter, 0, 0, 3, data.data()),
              tov::TOV_E_INVALID_AMOUNT);
    EXPECT_EQ(m_Client->WriteBytesVar(TovAreaDB, 2, 0, 4, nullptr), tov::TOV_E_INVALID_PTR);

    // A transport failure still counts: the connection is no longer connected.
    m_Plc.Faults().Add(sim::SFault::Drop().On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaM, 0, 0, 1, 1), platform::WSAENOTCONN);
    EXPECT_FALSE(m_Client->IsConnected());
}

TEST_F(S7PGCltTest, WritesOneBit)
{
    ASSERT_EQ(Connect(), 0);
    m_Plc.Cpu().Poke(sim::EArea::DataBlock, 1, 4, Hex("00"));
    m_Plc.Cpu().TakeWrites();
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaDB, 1, 4, 5, 1), tov::TOV_OK);
    // Bit 10 lands on bit 2 of the same byte 4 and any non-zero value writes 1, so 0x20 | 0x04 =
    // 0x24.
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaDB, 1, 4, 10, 7), tov::TOV_OK); // bit 2, value 1
    EXPECT_EQ(m_Plc.Cpu().Peek(sim::EArea::DataBlock, 1, 4, 1), Hex("24"));
    EXPECT_EQ(m_Client->WriteBitVar(TovAreaDB, 1, 4, 5, 0), tov::TOV_OK);
    EXPECT_EQ(m_Plc.Cpu().Peek(sim::EArea::DataBlock, 1, 4, 1), Hex("04"));
    const std::vector<sim::SWriteEvent> writes = m_Plc.Cpu().TakeWrites();
    ASSERT_EQ(writes.size(), 3u);
    // The recorded write carries the bit as reduced, 2, not the 10 that was passed.
    EXPECT_EQ(writes[1].iBit, 2);
}

TEST_F(S7PGCltTest, JobsOfTwoThreadsDoNotInterleave)
{
    ASSERT_EQ(Connect(240), 0);
    ASSERT_EQ(AddBytes(1, 0, 200), tov::TOV_OK);
    std::atomic<int> nFailures{0};
    // The writer sends 600 bytes at PDU 240, which is three pieces, plus a bit write 30 times,
    // while the main thread reads 30 times on the same client; every call must return 0 and the
    // connection must stay up.
    std::thread writer(
        [&]
        {
            const sim::ByteVector data = Pattern(600, 1);
            for (int i = 0; i < 30; ++i)
                if (m_Client->WriteBytesVar(TovAreaDB, 2, 1000, 600, data.data()) != 0 ||
                    m_Client->WriteBitVar(TovAreaM, 0, 1, 1, i & 1) != 0)
                    ++nFailures;
        });
    auto response = std::make_unique<SS7Response>();
    for (int i = 0; i < 30; ++i)
        if (m_Client->ReadVars(&m_List, response.get()) != 0)
            ++nFailures;
    writer.join();
    EXPECT_EQ(nFailures, 0);
    EXPECT_TRUE(m_Client->IsConnected());
}
} // namespace
