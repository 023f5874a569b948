#include "opcserver/fetchwrite/FetchWriteHeader.h"
#include "opcserver/fetchwrite/RWTCPFifo.h"
#include "opcserver/fetchwrite/RWTCPRequestList.h"
#include "opcserver/fetchwrite/tests/RWTCPTestSupport.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace tagserver;
using rwtcptest::CFakeItem;

namespace
{
std::vector<std::uint8_t> Header(std::int32_t kind, FetchWriteOrgId org, std::uint8_t db,
                                 std::uint16_t start, std::uint16_t length)
{
    std::vector<std::uint8_t> bytes(16);
    BuildFetchWriteHeader(bytes.data(), kind, org, db, start, length);
    return bytes;
}

TEST(FetchWriteHeader, RequestHeaderBytes)
{
    EXPECT_EQ(Header(0, FetchWriteOrgDB, 5, 10, 1),
              (std::vector<std::uint8_t>{'S', '5', 16, 1, 3, 5, 3, 8, 1, 5, 0, 10, 0, 1, 0xFF, 2}));
    EXPECT_EQ(
        Header(2, FetchWriteOrgDX, 7, 0x1234, 0x0102),
        (std::vector<std::uint8_t>{'S', '5', 16, 1, 3, 3, 3, 8, 10, 7, 0x12, 0x34, 1, 2, 0xFF, 2}));
    // The DB number only for data blocks; any kind but 2 fetches.
    EXPECT_EQ(Header(1, FetchWriteOrgFlag, 5, 3, 4)[9], 0);
    EXPECT_EQ(Header(1, FetchWriteOrgFlag, 5, 3, 4)[5], 5);
}

TEST(FetchWriteHeader, StartAddressPerAreaAndFamily)
{
    const struct
    {
        S7ItemArea eArea;
        std::uint32_t ulByteNr;
        PLCType ePLC;
        std::uint16_t expected;
    } cases[] = {
        {S7AreaDB, 10, PLCTypeS7, 10}, // DB5,W10 on an S7 PLC
        {S7AreaDB, 20, PLCTypeS5, 10}, // DB5,W10 on an S5 PLC: the parser doubled it
        {S7AreaDX, 20, PLCTypeS5, 10},    {S7AreaDX, 20, PLCTypeS7, 20},
        {S7AreaTimer, 6, PLCTypeS7, 3},   // T3
        {S7AreaCounter, 6, PLCTypeS5, 3}, // Z3
        {S7AreaFlag, 7, PLCTypeS5, 7},    {S7AreaInput, 7, PLCTypeS7, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FetchWriteStart(c.eArea, c.ulByteNr, c.ePLC), c.expected)
            << c.eArea << " " << c.ulByteNr;
}

TEST(FetchWriteHeader, AnswerHeaderCheck)
{
    std::vector<std::uint8_t> answer = rwtcptest::FetchAnswer(2);
    EXPECT_TRUE(IsFetchWriteAnswerHeader(answer.data(), kFetchAnswerOpCode));
    EXPECT_FALSE(IsFetchWriteAnswerHeader(answer.data(), kWriteAckOpCode));
    answer[11] = 0x55; // bytes 11-15 are not looked at
    EXPECT_TRUE(IsFetchWriteAnswerHeader(answer.data(), kFetchAnswerOpCode));
    for (std::size_t i : {0, 1, 2, 3, 4, 6, 7, 9, 10})
    {
        std::vector<std::uint8_t> broken = rwtcptest::FetchAnswer(0);
        broken[i] ^= 0x40;
        EXPECT_FALSE(IsFetchWriteAnswerHeader(broken.data(), kFetchAnswerOpCode)) << i;
    }
}

class RequestList : public ::testing::Test, public IRWTCPRecordUser
{
protected:
    void DeleteRequestListRecord(CRWTCPRequestListRecord* pRecord) override
    {
        m_Deleted.push_back(pRecord);
    }
    CRWTCPRequestListRecord* Add(CFakeItem& item)
    {
        CRWTCPRequestListRecord* pos = nullptr;
        EXPECT_EQ(m_List.AddRequest(m_Fifo, &item, pos), 0);
        return pos;
    }

    rwtcptest::CTestLog m_Log;
    CRWTCPRequestList m_List;
    CRWTCPFifo m_Fifo;
    std::vector<CRWTCPRequestListRecord*> m_Deleted;
};

TEST_F(RequestList, GapLimitDecidesWhichItemsShareARecord)
{
    const struct
    {
        std::int32_t lGap;
        std::uint32_t ulFirst, ulSecond; // byte numbers of two flag bytes
        bool bShare;
    } cases[] = {
        {30, 10, 38, true},  // 38 - 10 + 1 = 29
        {30, 10, 40, false}, // 31
        {30, 38, 10, true},  // the item before the record: 38 - 10 + 1
        {30, 40, 10, false}, {1, 10, 11, false},
        {0, 10, 11, false},  {0, 10, 10, true}, // overlapping always shares
        {2, 10, 11, true},
    };
    for (const auto& c : cases)
    {
        CRWTCPRequestList list;
        list.SetMaxGapSize(c.lGap);
        CFakeItem a(S7AreaFlag, c.ulFirst, 1), b(S7AreaFlag, c.ulSecond, 1);
        CRWTCPRequestListRecord *posA = nullptr, *posB = nullptr;
        list.AddRequest(m_Fifo, &a, posA);
        list.AddRequest(m_Fifo, &b, posB);
        EXPECT_EQ(posA == posB, c.bShare) << c.lGap << ": " << c.ulFirst << ", " << c.ulSecond;
        EXPECT_EQ(list.Records().size(), c.bShare ? 1u : 2u);
    }
}

TEST_F(RequestList, AreaBlockAndSpanKeepRecordsApart)
{
    CFakeItem db5(S7AreaDB, 0, 2, 5), db6(S7AreaDB, 0, 2, 6), db5b(S7AreaDB, 4, 2, 5);
    CFakeItem flags(S7AreaFlag, 0, 2), inputs(S7AreaInput, 0, 2);
    CFakeItem big(S7AreaFlag, 2, 4000), beyond(S7AreaFlag, 4090, 10);
    CRWTCPRequestListRecord* p5 = Add(db5);
    EXPECT_NE(Add(db6), p5);
    EXPECT_EQ(Add(db5b), p5);
    EXPECT_EQ(p5->m_ulByteNr, 0u);
    EXPECT_EQ(p5->m_ulCountBytes, 6u);
    CRWTCPRequestListRecord* pFlags = Add(flags);
    EXPECT_NE(Add(inputs), pFlags);
    EXPECT_EQ(Add(big), pFlags);
    EXPECT_EQ(pFlags->m_ulCountBytes, 4002u);
    // 0..4099 would span more than 4096 bytes.
    EXPECT_NE(Add(beyond), pFlags);
    EXPECT_EQ(m_List.Records().size(), 5u);
    EXPECT_TRUE(m_Log.Has("use existing RequestRecord, pRequestListRecord="));
    EXPECT_TRUE(m_Log.Has("use new RequestRecord, pNewRequestListRecord="));
}

TEST_F(RequestList, RemovingShrinksTheRecordAndTheLastOneDeletesIt)
{
    CFakeItem a(S7AreaFlag, 10, 2, 0, 500), b(S7AreaFlag, 20, 2, 0, 100),
        c(S7AreaFlag, 30, 4, 0, 300);
    CRWTCPRequestListRecord* pos = Add(a);
    ASSERT_EQ(Add(b), pos);
    ASSERT_EQ(Add(c), pos);
    EXPECT_EQ(pos->m_ulUpdateTime, 100u);

    // The middle one: the record still covers the first to the last.
    m_List.RemoveRequest(*this, m_Fifo, &b, pos);
    EXPECT_EQ(pos->m_ulByteNr, 10u);
    EXPECT_EQ(pos->m_ulCountBytes, 24u);
    EXPECT_EQ(pos->m_ulUpdateTime, 300u);
    // The last one: the record shrinks to the rest.
    m_List.RemoveRequest(*this, m_Fifo, &c, pos);
    EXPECT_EQ(pos->m_ulByteNr, 10u);
    EXPECT_EQ(pos->m_ulCountBytes, 2u);
    EXPECT_TRUE(m_Deleted.empty());

    m_Fifo.AddTail(pos);
    m_List.RemoveRequest(*this, m_Fifo, &a, pos);
    EXPECT_TRUE(m_List.Records().empty());
    EXPECT_EQ(m_Deleted, (std::vector<CRWTCPRequestListRecord*>{pos}));
    EXPECT_EQ(m_Fifo.GetFirst(), nullptr);
    EXPECT_TRUE(m_Log.Has("It is the last member in the involved list"));
    EXPECT_TRUE(m_Log.Has("in CRWTCPFifo removed"));
    EXPECT_TRUE(m_Log.Has("RequestListRecord is deleted."));

    m_List.RemoveRequest(*this, m_Fifo, &a, nullptr);
    EXPECT_TRUE(m_Log.Has("Exit, pRequestListRecord=NULL"));
}

// 20,000 items that each need a record of their own find the records near
// them through an index: each item's address is looked at a few times, not
// once for every record made before it.
TEST_F(RequestList, ItemsOfTheirOwnRecordsJoinWithoutWalkingTheList)
{
    constexpr std::uint32_t kItems = 20000;
    std::vector<std::unique_ptr<CFakeItem>> items;
    std::vector<CRWTCPRequestListRecord*> records;
    for (std::uint32_t i = 0; i < kItems; ++i)
    {
        items.push_back(std::make_unique<CFakeItem>(S7AreaDB, 40 * (i % 1000), 2, 1 + i / 1000));
        records.push_back(Add(*items.back()));
    }
    ASSERT_EQ(m_List.Records().size(), kItems);
    std::size_t nReads = 0;
    for (const auto& pItem : items)
        nReads += pItem->m_nByteNumberReads;
    EXPECT_LE(nReads, 10 * kItems);

    for (std::uint32_t i = 0; i < kItems; ++i)
        m_List.RemoveRequest(*this, m_Fifo, items[i].get(), records[i]);
    EXPECT_TRUE(m_List.Records().empty());
    EXPECT_TRUE(m_Fifo.Waiting().empty());
}

class DueScan : public RequestList
{
protected:
    DueScan() { platform::SetClock(&m_Clock); }
    ~DueScan() override { platform::SetClock(nullptr); }
    // In no particular order: records due in the same scan are queued in
    // the order they began to wait.
    std::set<CRWTCPRequestListRecord*> Queued()
    {
        std::set<CRWTCPRequestListRecord*> queued;
        while (CRWTCPRequestListRecord* p = m_Fifo.GetFirst())
            queued.insert(p);
        return queued;
    }
    platform::CFakeClock m_Clock{1'700'000'000'990}; // 990 ms into a second
};

TEST_F(DueScan, QueuesRecordsWhoseUpdateTimeHasPassed)
{
    CFakeItem fast(S7AreaFlag, 0, 1, 0, 0), slow(S7AreaDB, 0, 2, 1, 50);
    CRWTCPRequestListRecord* pFast = Add(fast);
    CRWTCPRequestListRecord* pSlow = Add(slow);

    m_List.OnTimerEvent(m_Fifo); // the first scan measures no time
    EXPECT_TRUE(Queued().empty());
    m_Clock.Advance(20); // across the second: 990 -> 10 is 20 ms
    m_List.OnTimerEvent(m_Fifo);
    EXPECT_EQ(Queued(), (std::set<CRWTCPRequestListRecord*>{pFast}));
    m_Clock.Advance(40);
    m_List.OnTimerEvent(m_Fifo); // slow: 60 ms > 50
    EXPECT_EQ(Queued(), (std::set<CRWTCPRequestListRecord*>{pFast, pSlow}));
    EXPECT_EQ(pSlow->m_ulAccumulatedTime, 0u);

    // A queued record is not queued again and gathers no time.
    m_Clock.Advance(30);
    m_List.OnTimerEvent(m_Fifo);
    m_Clock.Advance(30);
    m_List.OnTimerEvent(m_Fifo);
    EXPECT_EQ(Queued(), (std::set<CRWTCPRequestListRecord*>{pFast, pSlow}));
    EXPECT_TRUE(m_Log.Has("Request in Fifo, pRequestListRecord="));

    // No time passed: nothing is due, not even with update time 0.
    m_List.OnTimerEvent(m_Fifo);
    EXPECT_TRUE(Queued().empty());
}
} // namespace
