/*
 * Unit tests for CRWTCPReader and CRWTCPWriter on a fake link and a fake clock. Each Tick advances
 * the clock, lets the request list queue due records, and then runs one step of the fetch. The
 * fixture also acts as the record user, so that records removed from the list reach the reader.
 * Writer reuses the same link, clock and names for the write side.
 */
#include "opcserver/base/TimerThread.h"
#include "opcserver/fetchwrite/RWTCPReader.h"
#include "opcserver/fetchwrite/RWTCPWriter.h"
#include "opcserver/fetchwrite/tests/RWTCPTestSupport.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace tagserver;
using rwtcptest::CFakeItem;
using rwtcptest::FetchAnswer;
using rwtcptest::WriteAck;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// A station with one fetch/write read connection on a fake link and a fake clock.
class Reader : public ::testing::Test, public IRWTCPRecordUser
{
protected:
    // platform::Clock hands out the fake clock for the fixture's lifetime. This also covers the
    // writer's acknowledge wait.
    Reader() { platform::SetClock(&m_Clock); }
    ~Reader() override { platform::SetClock(nullptr); }
    void DeleteRequestListRecord(CRWTCPRequestListRecord* pRecord) override
    {
        // The reader must learn of a removed record so that it drops that record's answer if the
        // record is in flight.
        m_Reader.DeleteRequestListRecord(pRecord);
    }
    CRWTCPRequestListRecord* Add(CFakeItem& item)
    {
        CRWTCPRequestListRecord* pos = nullptr;
        m_List.AddRequest(m_Fifo, &item, pos);
        return pos;
    }
    // A tick's due scan and one step of the fetch.
    void Tick(std::uint64_t ms = 10)
    {
        m_Clock.Advance(ms);
        m_List.OnTimerEvent(m_Fifo);
        m_Reader.DoReadRequest();
    }
    // Ticks until the fetch of the next record is sent.
    Bytes SendNext()
    {
        const std::size_t before = m_Link.m_Sent.size();
        // At most three ticks are used. An empty result means no fetch went out.
        for (int i = 0; i < 3 && m_Link.m_Sent.size() == before; ++i)
            Tick();
        return m_Link.m_Sent.size() == before ? Bytes{} : m_Link.m_Sent.back();
    }

    rwtcptest::CTestLog m_Log;
    platform::CFakeClock m_Clock;
    SRWTCPStationNames m_Names{"Press", "127.0.0.9", PLCTypeS7};
    CRWTCPRequestList m_List;
    CRWTCPFifo m_Fifo;
    rwtcptest::CFakeLink m_Link;
    CRWTCPReader m_Reader{m_List, m_Fifo, m_Link, m_Names};
};

TEST_F(Reader, FetchesARecordAndDeliversItsData)
{
    CFakeItem w10(S7AreaDB, 10, 2, 5), w12(S7AreaDB, 12, 2, 5);
    Add(w10);
    Add(w12);
    // Items at bytes 10 and 11 share one record covering bytes 10 to 13. The request carries DB 5,
    // start 10 and a length of 2 words.
    EXPECT_EQ(SendNext(), (Bytes{'S', '5', 16, 1, 3, 5, 3, 8, 1, 5, 0, 10, 0, 2, 0xFF, 2}));
    EXPECT_EQ(m_Reader.GetFetchState(), CRWTCPReader::WaitingForAnswer);
    // The 4 data bytes are split over the record's items in address order.
    m_Link.Arrive(FetchAnswer(0, {0x12, 0x34, 0x56, 0x78}));
    Tick();
    EXPECT_EQ(m_Reader.GetFetchState(), CRWTCPReader::Idle);
    ASSERT_EQ(w10.m_Values.size(), 1u);
    EXPECT_EQ(w10.m_Values[0], (Bytes{0x12, 0x34}));
    EXPECT_EQ(w12.m_Values[0], (Bytes{0x56, 0x78}));
    EXPECT_TRUE(IsNoPause());
}

TEST_F(Reader, S5DataBlocksAreFetchedByWordNumber)
{
    m_Names.ePLCType = PLCTypeS5;
    CFakeItem w10(S7AreaDB, 20, 2, 5); // DB5,W10: the parser doubled the byte number
    Add(w10);
    EXPECT_EQ(SendNext(), (Bytes{'S', '5', 16, 1, 3, 5, 3, 8, 1, 5, 0, 10, 0, 1, 0xFF, 2}));
}

TEST_F(Reader, TimersAndCountersAreConverted)
{
    CFakeItem t3(S7AreaTimer, 6, 2), t4(S7AreaTimer, 8, 2), z3(S7AreaCounter, 6, 2);
    Add(t3);
    Add(t4);
    Add(z3);
    // Timers 3 and 4 are fetched together as 2 words from start 3. Counter 3 gets its own record,
    // fetched next.
    EXPECT_EQ(SendNext(), (Bytes{'S', '5', 16, 1, 3, 5, 3, 8, 7, 0, 0, 3, 0, 2, 0xFF, 2}));
    m_Link.Arrive(FetchAnswer(0, {0x11, 0x23, 0x20, 0x05}));
    Tick();
    EXPECT_EQ(t3.TimerMs(), 29100u); // 0x123 & 0x3FF = 291, time base 1: 291 x 100 ms
    EXPECT_EQ(t4.TimerMs(), 5000u);  // 5, time base 2
    EXPECT_EQ(SendNext(), (Bytes{'S', '5', 16, 1, 3, 5, 3, 8, 6, 0, 0, 3, 0, 1, 0xFF, 2}));
    m_Link.Arrive(FetchAnswer(0, {0x01, 0x23}));
    Tick();
    // The counter value is taken from 0x0123, which gives 291.
    EXPECT_EQ(z3.Counter(), 291u);
}

TEST_F(Reader, PlcErrorGivesConfigErrorAndTheRecordIsFetchedAgain)
{
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    SendNext();
    // A header carrying error 2 and no data ends the fetch with CONFIG_ERROR. The connection
    // stays, because the answer was in step.
    m_Link.Arrive(FetchAnswer(2));
    Tick();
    EXPECT_EQ(mw.LastQuality(), OPC_QUALITY_CONFIG_ERROR);
    EXPECT_EQ(m_Link.m_nReconnects, 0);
    EXPECT_TRUE(m_Log.Has("Cannot Read Data (M (F) Byte 10 to Byte 11) from Station Press. The "
                          "PLC sends the Errorcode 2."));
    // The record stays in the list and is fetched again on a later tick.
    EXPECT_FALSE(SendNext().empty());
    m_Link.Arrive(FetchAnswer(0, {0, 7}));
    Tick();
    EXPECT_EQ(mw.LastQuality(), OPC_QUALITY_GOOD);
}

TEST_F(Reader, HeaderWithoutErrorWaitsForItsData)
{
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    SendNext();
    m_Link.Arrive(FetchAnswer(0));
    // An error number of 0 in a lone header means the data is still to come, so the reader keeps
    // waiting.
    Tick();
    EXPECT_EQ(m_Reader.GetFetchState(), CRWTCPReader::WaitingForAnswer);
    EXPECT_TRUE(mw.m_Qualities.empty());
    m_Link.Arrive({0xBE, 0xEF});
    Tick();
    ASSERT_EQ(mw.m_Values.size(), 1u);
    EXPECT_EQ(mw.m_Values[0], (Bytes{0xBE, 0xEF}));
    EXPECT_FALSE(m_Log.Has("The PLC sends the Errorcode 0"));
}

TEST_F(Reader, AnswerOutOfStepOrMalformed)
{
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    const struct
    {
        Bytes answer;
        OpcQuality quality;
        int reconnects;
        const char* message;
    } cases[] = {
        // A header alone that is no fetch answer: the line is reconnected.
        {rwtcptest::WriteAck(0), OPC_QUALITY_COMM_FAILURE, 1,
         "reconnect the line to Station Press because data not synchron"},
        // The whole length with a wrong header.
        {Bytes{'S', '5', 16, 1, 3, 4, 0x0F, 3, 0, 0xFF, 7, 0, 0, 0, 0, 0, 1, 2},
         OPC_QUALITY_COMM_FAILURE, 0,
         "Response for ReadRequest is formaly wrong. Expected len = 18Bytes, Received len = "
         "18Bytes, Header = 53 35 10 01 03 04 0f 03 00 ff 07 00 00 00 00 00"},
        // The whole length with an error number.
        {FetchAnswer(3, {0, 0}), OPC_QUALITY_CONFIG_ERROR, 0,
         "from Station Press. The PLC sends the Errorcode 3."},
    };
    for (const auto& c : cases)
    {
        m_Link.m_nReconnects = 0;
        // Each case starts with a new fetch of the same record.
        ASSERT_FALSE(SendNext().empty());
        m_Link.Arrive(c.answer);
        Tick();
        EXPECT_EQ(mw.LastQuality(), c.quality) << c.message;
        EXPECT_EQ(m_Link.m_nReconnects, c.reconnects) << c.message;
        EXPECT_EQ(m_Reader.GetFetchState(), CRWTCPReader::Idle);
        EXPECT_TRUE(m_Log.Has(c.message)) << c.message;
    }
}

TEST_F(Reader, SilentPlcTimesOutReconnectsAndTheNextRecordIsFetched)
{
    CFakeItem a(S7AreaFlag, 10, 2), b(S7AreaInput, 0, 1);
    Add(a);
    Add(b);
    SendNext();
    // The earlier ticks plus these 4000 ms stay below the answer timeout. The next 1001 ms pass
    // it.
    Tick(4000);
    EXPECT_TRUE(a.m_Qualities.empty());
    Tick(1001);
    EXPECT_EQ(a.LastQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(m_Link.m_nReconnects, 1); // so that a late answer is never taken for the next one
    EXPECT_TRUE(m_Log.Has("Cannot Read Data (M (F) Byte 10 to Byte 11) from Station Press. There "
                          "is a Communication Problem. The PLC did not respond (timeout)."));
    const Bytes next = SendNext();
    ASSERT_FALSE(next.empty());
    // The record for b is fetched next. a's failure did not block the queue.
    EXPECT_EQ(next[8], FetchWriteOrgInput);
    // a's failure did not touch b's quality.
    EXPECT_TRUE(b.m_Qualities.empty());
}

TEST_F(Reader, ReceivesNeverMoreThanTheAnswer)
{
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    SendNext();
    // The answer and the start of another one in one piece.
    Bytes coalesced = FetchAnswer(0, {0, 1});
    const Bytes other = FetchAnswer(0, {0, 2});
    coalesced.insert(coalesced.end(), other.begin(), other.end());
    m_Link.Arrive({coalesced.begin(), coalesced.begin() + 5});
    m_Link.Arrive({coalesced.begin() + 5, coalesced.end()});
    Tick();
    Tick();
    // The reader asks only for what is missing of its answer: 18 bytes, then 13 after 5 had come.
    // The second answer's 18 bytes stay on the link.
    EXPECT_EQ(m_Link.m_ReceiveSizes, (std::vector<std::uint32_t>{18, 13}));
    ASSERT_EQ(mw.m_Values.size(), 1u);
    EXPECT_EQ(mw.m_Values[0], (Bytes{0, 1}));
    EXPECT_EQ(m_Link.m_Pieces.size(), 1u);
    EXPECT_EQ(m_Link.m_Pieces.front().size(), 18u);
}

TEST_F(Reader, NotConnectedBusyOrSendFailureGiveCommunicationFailure)
{
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    m_Link.m_bConnected = false;
    // Two ticks are used: one queues the record, and one tries the fetch on the unconnected link.
    Tick();
    Tick();
    EXPECT_EQ(mw.LastQuality(), OPC_QUALITY_COMM_FAILURE);
    m_Link.m_bConnected = true;
    m_Link.m_bBusy = true;
    mw.m_Qualities.clear();
    Tick();
    EXPECT_EQ(mw.LastQuality(), OPC_QUALITY_COMM_FAILURE);
    m_Link.m_bBusy = false;
    // A send that fails reconnects once. Nothing counts as sent, and the reader is idle again.
    m_Link.m_bSendWorks = false;
    mw.m_Qualities.clear();
    Tick();
    EXPECT_EQ(mw.LastQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(m_Link.m_nReconnects, 1);
    EXPECT_EQ(m_Reader.GetFetchState(), CRWTCPReader::Idle);
    EXPECT_TRUE(m_Log.Has("Cannot Read Data (M (F) Byte 10 to Byte 11) from Station Press "
                          "(127.0.0.9). There is a Communication problem. Reconnect the line."));
    EXPECT_TRUE(m_Link.m_Sent.empty());
}

TEST_F(Reader, PeerThatClosedIsReconnectedAtOnce)
{
    CFakeItem mw(S7AreaFlag, 10, 2);
    Add(mw);
    SendNext();
    // A peer that closed while the answer was awaited fails the fetch and is reconnected on the
    // same tick.
    m_Link.m_bClosedByPeer = true;
    Tick();
    EXPECT_EQ(mw.LastQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(m_Link.m_nReconnects, 1);
    EXPECT_EQ(m_Reader.GetFetchState(), CRWTCPReader::Idle);
}

TEST_F(Reader, RecordRemovedInFlightDropsItsAnswer)
{
    CFakeItem mw(S7AreaFlag, 10, 2);
    CRWTCPRequestListRecord* pos = Add(mw);
    SendNext();
    // The record is removed while its fetch is in flight, and the reader logs this.
    m_List.RemoveRequest(*this, m_Fifo, &mw, pos);
    EXPECT_TRUE(m_Log.Has("m_pReadReqRecord"));
    // The answer still arrives, but no item may receive it.
    m_Link.Arrive(FetchAnswer(0, {1, 2}));
    Tick();
    EXPECT_TRUE(mw.m_Values.empty());
    EXPECT_EQ(m_Reader.GetFetchState(), CRWTCPReader::Idle);
    EXPECT_TRUE(m_Log.Has("Exit, readrequest is deleted"));
}

class Writer : public Reader
{
protected:
    OpcQuality Write(const Bytes& data, S7ItemArea eArea = S7AreaDB, std::uint32_t ulByteNr = 10,
                     std::uint32_t ulDB = 5)
    {
        // Element type W and bit 0 are fixed, and the byte count is the size of the data.
        return m_Writer.WriteValueToPLC(data.data(), eArea, S7TypeW, ulDB, ulByteNr, 0,
                                        static_cast<std::uint32_t>(data.size()));
    }
    CRWTCPWriter m_Writer{m_Link, m_Names};
};

TEST_F(Writer, AcknowledgeDecidesTheQuality)
{
    const struct
    {
        Bytes ack;
        OpcQuality quality;
        const char* message;
    } cases[] = {
        {WriteAck(0), OPC_QUALITY_GOOD, nullptr},
        {WriteAck(5), OPC_QUALITY_BAD, "PLC sends a error message with errocde 5 (dezimal)"},
        {FetchAnswer(0), OPC_QUALITY_BAD,
         "Response for WriteRequest is formaly wrong. Expected len = 16Bytes, Received len = "
         "16Bytes, Header = 53 35 10 01 03 06 0f 03 00 ff 07 00 00 00 00 00"},
        {Bytes{'S', '5', 16}, OPC_QUALITY_BAD,
         "Received len = 3Bytes, Header = 53 35 10 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases)
    {
        m_Link.m_Sent.clear();
        // The ack arrives only after the request went out.
        m_Link.m_Pieces.clear();
        // The empty piece is what the drop of leftovers reads before the send, so the acknowledge
        // waits for the poll.
        m_Link.Arrive({});
        m_Link.Arrive(c.ack);
        EXPECT_EQ(Write({0xCA, 0xFE}), c.quality);
        ASSERT_EQ(m_Link.m_Sent.size(), 1u);
        // The write request is the header for DB 5, start 10, length 1 word, followed by the two
        // data bytes.
        EXPECT_EQ(m_Link.m_Sent[0],
                  (Bytes{'S', '5', 16, 1, 3, 3, 3, 8, 1, 5, 0, 10, 0, 1, 0xFF, 2, 0xCA, 0xFE}));
        if (c.message)
        {
            EXPECT_TRUE(m_Log.Has(c.message)) << c.message;
        }
    }
}

TEST_F(Writer, LeftOverAcknowledgeIsDroppedFirst)
{
    // The leftover acknowledge carries error 7. Taking it for this write's answer would make the
    // result BAD.
    m_Link.Arrive(WriteAck(7)); // late acknowledge of an earlier write
    m_Link.Arrive(WriteAck(0));
    EXPECT_EQ(Write({1, 2}), OPC_QUALITY_GOOD);
    // The first receive asks for one header, which takes exactly the old acknowledge.
    EXPECT_EQ(m_Link.m_ReceiveSizes.front(), 16u);
}

TEST_F(Writer, SilentPlcTimesOutAndTheConnectionIsRenewed)
{
    // Only an empty piece comes, so the poll runs until the fake clock, advanced by the 2 ms
    // sleeps, passes 5000 ms.
    m_Link.Arrive({});
    const std::uint64_t before = m_Clock.TickMs();
    EXPECT_EQ(Write({1, 2}), OPC_QUALITY_COMM_FAILURE);
    EXPECT_GT(m_Clock.TickMs() - before, 5000u);
    EXPECT_LE(m_Clock.TickMs() - before, 5004u);
    EXPECT_EQ(m_Link.m_nReconnects, 1);
    EXPECT_TRUE(m_Log.Has("timeout for writing in PLC"));
}

TEST_F(Writer, TickRenewsAConnectionThePlcClosed)
{
    m_Link.Arrive(WriteAck(7)); // late acknowledge, dropped
    m_Writer.RenewClosedConnection();
    // The late acknowledge was taken off the link, but that alone does not reconnect.
    EXPECT_TRUE(m_Link.m_Pieces.empty());
    EXPECT_EQ(m_Link.m_nReconnects, 0);
    m_Link.m_bClosedByPeer = true;
    m_Writer.RenewClosedConnection();
    EXPECT_EQ(m_Link.m_nReconnects, 1);
    m_Link.m_bConnected = false;
    m_Link.m_bClosedByPeer = true;
    m_Writer.RenewClosedConnection();
    EXPECT_EQ(m_Link.m_nReconnects, 1) << "a connection being made is left alone";
    EXPECT_TRUE(m_Link.m_Sent.empty());
}

TEST_F(Writer, ConnectionTroubleGivesCommunicationFailure)
{
    m_Link.m_bConnected = false;
    EXPECT_EQ(Write({1, 2}), OPC_QUALITY_COMM_FAILURE);
    m_Link.m_bConnected = true;
    m_Link.m_bBusy = true;
    EXPECT_EQ(Write({1, 2}), OPC_QUALITY_COMM_FAILURE);
    EXPECT_TRUE(m_Link.m_Sent.empty());
    m_Link.m_bBusy = false;
    m_Link.m_bSendWorks = false;
    EXPECT_EQ(Write({1, 2}), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(m_Link.m_nReconnects, 1);
    EXPECT_TRUE(m_Log.Has("Connection to Station 127.0.0.9 bad. Reconnect it"));
}

TEST_F(Writer, WordAreasAreAddressedInWords)
{
    m_Names.ePLCType = PLCTypeS5;
    m_Link.Arrive({});
    m_Link.Arrive(WriteAck(0));
    // On S5, timer byte 6 is addressed as word 3, and 2 bytes are 1 word.
    EXPECT_EQ(Write({0, 5}, S7AreaTimer, 6, 0), OPC_QUALITY_GOOD);
    EXPECT_EQ(m_Link.m_Sent[0],
              (Bytes{'S', '5', 16, 1, 3, 3, 3, 8, 7, 0, 0, 3, 0, 1, 0xFF, 2, 0, 5}));
    m_Link.Arrive({});
    m_Link.Arrive(WriteAck(0));
    // A single periphery byte is still sent with a length of 1 word.
    EXPECT_EQ(Write({9}, S7AreaPeriphery, 0, 0), OPC_QUALITY_GOOD);
    EXPECT_EQ(m_Link.m_Sent[1], (Bytes{'S', '5', 16, 1, 3, 3, 3, 8, 5, 0, 0, 0, 0, 1, 0xFF, 2, 9}));
}
} // namespace
