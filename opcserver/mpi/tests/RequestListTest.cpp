/*
 * Tests that the MPI request list groups items into records, split by station, area and data
 * block, and limited by the gap between items and by the total span. It also tests how records
 * merge as items join and split or merge again as items leave. ExpectSoundRecords checks the
 * structure of the list after each change, and ExpectOwnBytes reads each record through the reader
 * and the fake Tovcom, so the regrouping is checked against real byte delivery. Further tests
 * bound the work done when a large session closes, check that the FIFO queues each record once,
 * and check the elapsed-time arithmetic and the FIFO thread.
 */
#include "opcserver/mpi/tests/MPITestNetwork.h"

#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/datapoints/tests/RegroupCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace mpitest;
using tagserver::test::ExpectRecordSpansItsItems;
using tagserver::test::GapsFromTheLowEnd;
using tagserver::test::kGapBytesPerItem;
using tagserver::test::MiddleOutwards;
using tagserver::test::RegroupCases;
using tagserver::test::RunOfBytes;
using tagserver::test::SRegroupItem;

namespace
{
using Ranges = std::vector<std::string>;

// Only data blocks compare their block number, so two flag records with different m_ulBstNr still
// count as one block.
bool SameBlock(const CRequestListRecord& a, const CRequestListRecord& b)
{
    return a.m_iMPISlaveNo == b.m_iMPISlaveNo && a.m_eS7Object == b.m_eS7Object &&
           (a.m_eS7Object != S7AreaDB || a.m_ulBstNr == b.m_ulBstNr);
}

// Every remaining item in exactly one record, each record its items' span
// without a gap above the limit, with their smallest update time, and no two
// records that could merge.
void ExpectSoundRecords(CTestNetwork& network, const std::vector<CFakeItem*>& remaining)
{
    // The records are read directly, so the network lock is held for the whole check.
    CNetworkLock lock(network);
    const auto& records = network.m_pList->Records();
    std::size_t nPlaced = 0;
    for (const auto& pRecord : records)
    {
        const CRequestListRecord& r = *pRecord;
        ASSERT_FALSE(r.m_DataPoints.empty());
        std::vector<std::pair<long, long>> ranges;
        // Starts at the largest value so the first item's update time always wins the min.
        std::uint32_t ulUpdateTime = ~0u;
        for (CMPIRequestItem* p : r.m_DataPoints)
        {
            ++nPlaced;
            EXPECT_EQ(p->m_posRequest, &r);
            EXPECT_EQ(p->GetMPISlaveNo(), r.m_iMPISlaveNo);
            EXPECT_EQ(p->GetS7Object(), r.m_eS7Object);
            if (r.m_eS7Object == S7AreaDB)
            {
                EXPECT_EQ(p->GetBstNr(), r.m_ulBstNr);
            }
            // Item ranges are inclusive, so byte 10 with size 2 gives (10, 11).
            ranges.emplace_back(p->GetByteNr(), long(p->GetByteNr()) + p->GetByteSize() - 1);
            ulUpdateTime = std::min(ulUpdateTime, p->GetUpdateTime());
        }
        ExpectRecordSpansItsItems(ranges, r.m_ulByteNr, r.m_ulCountBytes);
        EXPECT_EQ(r.m_ulUpdateTime, ulUpdateTime);
    }
    EXPECT_EQ(nPlaced, remaining.size());
    // Each item's record pointer must still be one of the list's records, not one freed during
    // regrouping.
    for (const CFakeItem* p : remaining)
        EXPECT_TRUE(network.m_pList->Contains(p->m_posRequest));
    // Checks every pair of records, so any two left mergeable in the same block are reported, not
    // just neighbours.
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = i + 1; j < records.size(); ++j)
            EXPECT_FALSE(SameBlock(*records[i], *records[j]) &&
                         RangesMerge(records[i]->m_ulByteNr, records[i]->m_ulCountBytes,
                                     records[j]->m_ulByteNr, records[j]->m_ulCountBytes))
                << records[i]->m_ulByteNr << " and " << records[j]->m_ulByteNr << " would merge";
}

TovArea AreaOf(S7ItemArea eArea)
{
    // The result is TovAreaDB unless ToTovArea writes another area.
    TovArea eTovArea = TovAreaDB;
    tagserver::ToTovArea(eArea, eTovArea);
    return eTovArea;
}

// A new pattern in the PLC, one read of every record; every remaining item
// then holds its own bytes.
void ExpectOwnBytes(CTestNetwork& network, const std::vector<CFakeItem*>& remaining, int iRound)
{
    for (const CFakeItem* p : remaining)
    {
        // The pattern depends on the byte address and the round, e.g. byte 10 in round 1 gets
        // 10*7+13+1 = 84, so a value left from an earlier round or read from a neighbouring byte
        // fails the check. All items here are on station 2.
        auto& memory = network.m_pTovcom->Memory(2, AreaOf(p->m_eArea), int(p->m_ulDB));
        for (std::uint32_t i = 0; i < p->m_ulSize; ++i)
            memory[p->m_ulByte + i] = std::uint8_t((p->m_ulByte + i) * 7 + iRound * 13 + 1);
    }
    network.m_pFifo->QueueDueRecords(1);
    // Reads until the FIFO is empty, with at most 50 reads so a stuck queue cannot hang the test.
    for (int i = 0; i < 50 && network.m_pFifo->Size() != 0; ++i)
        network.m_pReader->DoReadRequest();
    for (const CFakeItem* p : remaining)
    {
        const auto& memory = network.m_pTovcom->Memory(2, AreaOf(p->m_eArea), int(p->m_ulDB));
        EXPECT_EQ(p->m_Value, std::vector<std::uint8_t>(memory.begin() + p->m_ulByte,
                                                        memory.begin() + p->m_ulByte + p->m_ulSize))
            << "item at " << p->m_ulByte;
    }
}
} // namespace

// The cases place the gap limit: 11 to 20 (8 free bytes) merges, while 11 to 24 and 10 to 22 stay
// apart. They place the span limit at 65534 bytes: 0 to 65533 merges, 0 to 65536 does not.
TEST(RequestList, MergesUnderTheGapAndSpanLimits)
{
    const struct
    {
        const char* what;
        std::vector<CFakeItem> items;
        Ranges ranges;
    } cases[] = {
        {"MW10 MW20 share",
         {{2, S7AreaFlag, 0, 10, 2}, {2, S7AreaFlag, 0, 20, 2}},
         {"2:4:0:10-21"}},
        {"MW10 MW24 apart",
         {{2, S7AreaFlag, 0, 10, 2}, {2, S7AreaFlag, 0, 24, 2}},
         {"2:4:0:10-11", "2:4:0:24-25"}},
        {"MB10 MB22 apart",
         {{2, S7AreaFlag, 0, 10, 1}, {2, S7AreaFlag, 0, 22, 1}},
         {"2:4:0:10-10", "2:4:0:22-22"}},
        {"MB21 MB10 share, in either order",
         {{2, S7AreaFlag, 0, 21, 1}, {2, S7AreaFlag, 0, 10, 1}},
         {"2:4:0:10-21"}},
        {"overlapping", {{2, S7AreaDB, 5, 10, 8}, {2, S7AreaDB, 5, 12, 2}}, {"2:1:5:10-17"}},
        {"other data block",
         {{2, S7AreaDB, 5, 10, 2}, {2, S7AreaDB, 6, 10, 2}},
         {"2:1:5:10-11", "2:1:6:10-11"}},
        {"inputs and outputs at the same bytes",
         {{2, S7AreaInput, 0, 0, 2}, {2, S7AreaOutput, 0, 0, 2}},
         {"2:2:0:0-1", "2:3:0:0-1"}},
        {"other station",
         {{2, S7AreaFlag, 0, 0, 2}, {3, S7AreaFlag, 0, 0, 2}},
         {"2:4:0:0-1", "3:4:0:0-1"}},
        {"span above 65534",
         {{2, S7AreaDB, 1, 0, 65530}, {2, S7AreaDB, 1, 65535, 2}},
         {"2:1:1:0-65529", "2:1:1:65535-65536"}},
        {"span of exactly 65534",
         {{2, S7AreaDB, 1, 0, 65530}, {2, S7AreaDB, 1, 65532, 2}},
         {"2:1:1:0-65533"}},
    };
    for (const auto& c : cases)
    {
        CTestNetwork network;
        // The items are copied into a vector that is never grown afterwards, because the list
        // refers to them by address.
        std::vector<CFakeItem> items = c.items;
        for (CFakeItem& item : items)
            network.Add(item);
        EXPECT_EQ(network.Ranges(), c.ranges) << c.what;
        for (CFakeItem& item : items)
        {
            ASSERT_NE(item.m_posRequest, nullptr) << c.what;
            EXPECT_GE(item.m_ulByte, item.m_posRequest->m_ulByteNr) << c.what;
            EXPECT_LE(item.m_ulByte + item.m_ulSize,
                      item.m_posRequest->m_ulByteNr + item.m_posRequest->m_ulCountBytes)
                << c.what;
        }
    }
}

TEST(RequestList, GrownRecordTakesEveryRecordItNowReaches)
{
    CTestNetwork network;
    CFakeItem a(2, S7AreaFlag, 0, 0, 2), c(2, S7AreaFlag, 0, 20, 2), d(2, S7AreaFlag, 0, 40, 2);
    network.Add(a);
    network.Add(c);
    network.Add(d);
    // Three flag words 20 bytes apart: each gap is too wide, so each word gets a record of its
    // own.
    ASSERT_EQ(network.Ranges(), (Ranges{"2:4:0:0-1", "2:4:0:20-21", "2:4:0:40-41"}));
    {
        CNetworkLock lock(network);
        network.m_pFifo->AddTail(c.m_posRequest); // a queued record leaves the FIFO on merging
    }

    // Bytes 10-11 join A (0-11), which then reaches C (0-21).
    CFakeItem b(2, S7AreaFlag, 0, 10, 2);
    network.Add(b);
    EXPECT_EQ(network.Ranges(), (Ranges{"2:4:0:0-21", "2:4:0:40-41"}));
    EXPECT_EQ(a.m_posRequest, c.m_posRequest);
    EXPECT_EQ(network.m_pFifo->Size(), 0u);

    // Bytes 12-33 reach D from the grown range.
    CFakeItem e(2, S7AreaFlag, 0, 12, 22);
    network.Add(e);
    EXPECT_EQ(network.Ranges(), (Ranges{"2:4:0:0-41"}));
    for (CFakeItem* p : {&a, &b, &c, &d, &e})
        EXPECT_EQ(p->m_posRequest, network.m_pList->Records()[0].get());
    const auto& items = network.m_pList->Records()[0]->m_DataPoints;
    // Pins the exact order of the merged record's item list after the two merges.
    EXPECT_EQ(std::vector<CMPIRequestItem*>(items.begin(), items.end()),
              (std::vector<CMPIRequestItem*>{&a, &b, &e, &c, &d}));
}

TEST(RequestList, RemovingRegroupsTheRestAndTheLastFreesTheRecord)
{
    CTestNetwork network;
    CFakeItem a(2, S7AreaFlag, 0, 0, 2), b(2, S7AreaFlag, 0, 10, 2), c(2, S7AreaFlag, 0, 20, 2);
    for (CFakeItem* p : {&a, &b, &c})
        network.Add(*p);
    ASSERT_EQ(network.Ranges(), (Ranges{"2:4:0:0-21"}));
    {
        CNetworkLock lock(network);
        network.m_pFifo->AddTail(a.m_posRequest);
    }

    // Without b, a's bytes 0 to 1 and c's bytes 20 to 21 are again too far apart, so the record
    // splits in two.
    network.Remove(b);
    EXPECT_EQ(network.Ranges(), (Ranges{"2:4:0:0-1", "2:4:0:20-21"}));
    EXPECT_EQ(b.m_posRequest, nullptr);
    EXPECT_NE(a.m_posRequest, c.m_posRequest);
    EXPECT_EQ(network.m_pFifo->Size(), 0u); // the regrouped record was taken out

    {
        CNetworkLock lock(network);
        network.m_pFifo->AddTail(c.m_posRequest);
    }
    // Removing the only item of a record frees it, and the freed record also leaves the FIFO.
    network.Remove(c);
    EXPECT_EQ(network.Ranges(), (Ranges{"2:4:0:0-1"}));
    EXPECT_EQ(network.m_pFifo->Size(), 0u);
    network.Remove(a);
    EXPECT_TRUE(network.Ranges().empty());
}

TEST(RequestList, AfterEveryRemovalTheRecordsSpanTheirItemsAndReadTheirBytes)
{
    for (const auto& c : RegroupCases())
    {
        SCOPED_TRACE(c.szWhat);
        CTestNetwork network;
        std::vector<std::unique_ptr<CFakeItem>> items;
        for (const SRegroupItem& item : c.items)
        {
            items.push_back(
                std::make_unique<CFakeItem>(2, item.eArea, item.ulDB, item.ulFirst, item.ulCount));
            network.Add(*items.back());
        }
        std::vector<CFakeItem*> remaining;
        for (const auto& p : items)
            remaining.push_back(p.get());
        int iRound = 0;
        // Items leave in the order the case gives; the list is checked, and read through, after
        // each removal.
        for (const std::size_t nRemoved : c.removals)
        {
            network.Remove(*items[nRemoved]);
            std::erase(remaining, items[nRemoved].get());
            ExpectSoundRecords(network, remaining);
            ExpectOwnBytes(network, remaining, ++iRound);
            // Stops at the first broken step, so later removals do not add errors caused by it.
            if (::testing::Test::HasFailure())
                return;
        }
        EXPECT_TRUE(network.m_pList->Records().empty());
    }
}

TEST(RequestList, ARecordThatShrinksMergesWithOneThatWasTooLongToJoin)
{
    CTestNetwork network;
    // 0-65530 and 65535-65536 would span 65537 bytes together.
    CFakeItem head(2, S7AreaDB, 1, 0, 3), body(2, S7AreaDB, 1, 3, 65528),
        tail(2, S7AreaDB, 1, 65535, 2);
    for (CFakeItem* p : {&head, &body, &tail})
        network.Add(*p);
    ASSERT_EQ(network.Ranges(), (Ranges{"2:1:1:0-65530", "2:1:1:65535-65536"}));
    // Without head, body (3 to 65530) and tail span 3 to 65536, exactly 65534 bytes, so the two
    // records now merge.
    network.Remove(head);
    EXPECT_EQ(network.Ranges(), (Ranges{"2:1:1:3-65536"}));
    ExpectSoundRecords(network, {&body, &tail});
}

// Each item is placed once when it joins. While 20,000 contiguous items
// leave (from the middle outwards, every other one first; or from the low
// end, each gap opening near the end of a long record), fewer move to
// another record than there are items (not once per item that leaves), and
// the searches for gaps look at the bytes around each item that left (not
// at its whole record).
TEST(RequestList, ClosingASessionOfTwentyThousandItemsMovesAndSearchesLittle)
{
    constexpr std::uint32_t kItems = 20000;
    const std::pair<const char*, std::vector<std::size_t>> orders[] = {
        {"from the middle outwards", MiddleOutwards(kItems)},
        {"from the low end", GapsFromTheLowEnd(kItems)},
    };
    for (const auto& [szWhat, order] : orders)
    {
        SCOPED_TRACE(szWhat);
        CTestNetwork network;
        std::vector<std::unique_ptr<CFakeItem>> items;
        for (const SRegroupItem& item : RunOfBytes(1, 0, kItems))
        {
            items.push_back(std::make_unique<CFakeItem>(2, item.eArea, item.ulDB, item.ulFirst, 1));
            network.Add(*items.back());
        }
        ASSERT_EQ(network.Ranges(), (Ranges{"2:1:1:0-19999"}));
        // Placements counts items placed into records; after adding, it equals the item count, so
        // each item was placed once.
        const std::uint64_t ulAdded = network.m_pList->Placements();
        EXPECT_EQ(ulAdded, kItems);
        ASSERT_EQ(order.size(), kItems);
        for (const std::size_t i : order)
        {
            network.Remove(*items[i]);
            // Moves during removal are bounded by the item count in total, not per removal.
            ASSERT_LE(network.m_pList->Placements() - ulAdded, kItems) << "after item " << i;
            ASSERT_LE(network.m_pList->GapBytesInspected(), kGapBytesPerItem * kItems)
                << "after item " << i;
        }
        EXPECT_TRUE(network.m_pList->Records().empty());
    }
}

TEST(RequestList, RecordPositionWithoutRecordIsIgnored)
{
    CTestNetwork network;
    CFakeItem a(2, S7AreaFlag, 0, 0, 2);
    CNetworkLock lock(network);
    // A null record position must be ignored by both calls, leaving the empty list unchanged.
    network.m_pList->RemoveRequest(&a, nullptr);
    network.m_pList->CompactRequestList(nullptr);
    EXPECT_TRUE(network.m_pList->Records().empty());
}

TEST(Fifo, QueuesEveryRecordOnceUntilTakenOut)
{
    CTestNetwork network;
    CFakeItem a(2, S7AreaFlag, 0, 0, 2), b(3, S7AreaFlag, 0, 0, 2);
    network.Add(a);
    network.Add(b);

    network.m_pFifo->QueueDueRecords(10);
    network.m_pFifo->QueueDueRecords(10); // queued records wait without a second entry
    EXPECT_EQ(network.m_pFifo->Size(), 2u);
    EXPECT_TRUE(network.m_pFifo->Contains(a.m_posRequest));
    EXPECT_EQ(network.m_pFifo->GetFirst(), a.m_posRequest);
    EXPECT_FALSE(network.m_pFifo->Contains(a.m_posRequest));

    network.m_pFifo->QueueDueRecords(1);
    // b was still queued, so only a is queued again, behind b.
    EXPECT_EQ(network.m_pFifo->GetFirst(), b.m_posRequest);
    EXPECT_EQ(network.m_pFifo->GetFirst(), a.m_posRequest);
    EXPECT_EQ(network.m_pFifo->GetFirst(), nullptr);
}

TEST(Fifo, PassElapsedFromTheMillisecondFields)
{
    const struct
    {
        std::int64_t previous, current;
        std::uint32_t elapsed;
    } cases[] = {
        {1'000'000'100, 1'000'000'110, 10},
        {1'000'000'990, 1'000'001'005, 15},
        {1'000'000'100, 1'000'000'100, 1000}, // no difference counts a whole second
        {1'000'000'100, 1'000'002'150, 50},   // longer than a second: modulo one second
    };
    for (const auto& c : cases)
        EXPECT_EQ(FifoPassElapsed(c.previous, c.current), c.elapsed) << c.previous;
}

TEST(Fifo, ThreadQueuesDueRecordsAndStops)
{
    CTestNetwork network;
    CFakeItem a(2, S7AreaFlag, 0, 0, 2);
    network.Add(a);
    ASSERT_TRUE(network.m_pFifo->EnableThread());
    bool bQueued = false;
    // Polls for up to 500 times 10 ms, five seconds, for the thread to queue the record.
    for (int i = 0; i < 500 && !bQueued; ++i)
    {
        bQueued = network.m_pFifo->Contains(a.m_posRequest);
        if (!bQueued)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(bQueued);
    network.m_pFifo.reset(); // stops the thread
}
