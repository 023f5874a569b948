#include "opcserver/mpi/tests/MPITestNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace mpitest;

namespace
{
using Ranges = std::vector<std::string>;
} // namespace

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
    EXPECT_EQ(network.m_pList->Records()[0]->m_DataPoints,
              (std::vector<CMPIRequestItem*>{&a, &b, &c, &e, &d}));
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

    network.Remove(b);
    EXPECT_EQ(network.Ranges(), (Ranges{"2:4:0:0-1", "2:4:0:20-21"}));
    EXPECT_EQ(b.m_posRequest, nullptr);
    EXPECT_NE(a.m_posRequest, c.m_posRequest);
    EXPECT_EQ(network.m_pFifo->Size(), 0u); // the regrouped record was taken out

    {
        CNetworkLock lock(network);
        network.m_pFifo->AddTail(c.m_posRequest);
    }
    network.Remove(c);
    EXPECT_EQ(network.Ranges(), (Ranges{"2:4:0:0-1"}));
    EXPECT_EQ(network.m_pFifo->Size(), 0u);
    network.Remove(a);
    EXPECT_TRUE(network.Ranges().empty());
}

TEST(RequestList, RecordPositionWithoutRecordIsIgnored)
{
    CTestNetwork network;
    CFakeItem a(2, S7AreaFlag, 0, 0, 2);
    CNetworkLock lock(network);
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
    for (int i = 0; i < 500 && !bQueued; ++i)
    {
        bQueued = network.m_pFifo->Contains(a.m_posRequest);
        if (!bQueued)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(bQueued);
    network.m_pFifo.reset(); // stops the thread
}
