/*
 * Tests the S7 timer and counter conversions, the MPI reader and the MPI writer against the
 * scripted fake Tovcom. The fake records every library call by name, gives per-station, per-area
 * memory, and can script the results of chosen functions. Each read test adds items to a
 * CTestNetwork, queues records into the FIFO and runs reader passes by hand. The tests cover
 * station order, large records read in pieces, list limits, failure qualities and session
 * handling, line reuse by least recent use, write pieces and areas, and the locking between
 * reader, writer, OPC threads and networks.
 */
#include "opcserver/datapoints/MPIError.h"
#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/mpi/tests/MPITestNetwork.h"
#include "platform/Clock.h"
#include "platform/tests/ClockScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace mpitest;

namespace
{
// The station of each recorded call, in call order.
std::vector<std::int32_t> Stations(const std::vector<SCall>& calls)
{
    std::vector<std::int32_t> out;
    for (const SCall& c : calls)
        out.push_back(c.iStation);
    return out;
}

// Start and count of each read item from the first one on.
using Pieces = std::vector<std::pair<std::int32_t, std::int32_t>>;
// The recorded calls from index nFirst on, reduced to their start and count, so earlier passes can
// be skipped.
Pieces PiecesOf(const std::vector<SCall>& calls, std::size_t nFirst)
{
    Pieces out;
    for (std::size_t i = nFirst; i < calls.size(); ++i)
        out.emplace_back(calls[i].iStart, calls[i].iCount);
    return out;
}

using platform::test::CClockScope;

// Queues the due records into the FIFO ahead of a pass run by hand.
void Queue(CTestNetwork& network)
{
    network.m_pFifo->QueueDueRecords(1);
}
} // namespace

TEST(S7DriverData, TimersToMillisecondsAndCountersFromBcdAndBack)
{
    // Each timer is two bytes: a time base in the top nibble and three BCD digits. The expected
    // values give 0x21 0x23 as base 2, 123 gives 123000 ms; 0x01 0x23 as base 0 gives 1230; 0x10
    // 0x45 as base 1 gives 4500; 0x30 0x05 as base 3 gives 50000. Each result is 4 bytes, 16 in
    // all.
    const std::uint8_t timers[] = {0x21, 0x23, 0x01, 0x23, 0x10, 0x45, 0x30, 0x05};
    std::uint8_t out[32] = {};
    const auto ms = ConvertAnswer(S7AreaTimer, timers, out);
    ASSERT_EQ(ms.size(), 16u);
    const std::uint32_t expected[] = {123000, 1230, 4500, 50000}; // time base 2: 123 s
    EXPECT_EQ(std::memcmp(ms.data(), expected, 16), 0);

    // Two counters of two bytes each: 0x01 0x23 gives 123, and 0xF9 0x99 gives 999 once the top
    // nibble is dropped.
    const std::uint8_t counters[] = {0x01, 0x23, 0xF9, 0x99};
    const auto values = ConvertAnswer(S7AreaCounter, counters, out);
    ASSERT_EQ(values.size(), 4u);
    // The high nibble of the first byte is not part of the value.
    const std::uint16_t expectedCounters[] = {123, 999};
    EXPECT_EQ(std::memcmp(values.data(), expectedCounters, 4), 0);

    // Converts in place: 0x04D2 is 1234 and becomes 0x12 0x34; 7 becomes 0x00 0x07.
    std::uint8_t bcd[] = {0x04, 0xD2, 0x00, 0x07};
    CountersToBcd(bcd);
    EXPECT_EQ(std::vector<std::uint8_t>(bcd, bcd + 4),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x00, 0x07}));
}

TEST(MPIReader, OnePassReadsOneStationAndDefersTheOthersInOrder)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    // Station 3 has two records, a flag one and one in DB7. The two station 4 items lie 200 bytes
    // apart, so each has its own record; five records in all.
    CFakeItem a3(3, S7AreaFlag, 0, 0, 2), b4(4, S7AreaFlag, 0, 100, 2), c3(3, S7AreaDB, 7, 4, 4),
        d5(5, S7AreaInput, 0, 200, 1), e4(4, S7AreaFlag, 0, 300, 1);
    for (CFakeItem* p : {&a3, &b4, &c3, &d5, &e4})
        network.Add(*p);
    tov.Memory(3, TovAreaM, 0)[1] = 0x42;
    tov.Memory(3, TovAreaDB, 7)[5] = 0x17;
    Queue(network);

    // This pass reads only station 3's two records. The records of stations 4 and 5 stay in the
    // FIFO in their queued order, shown by their byte numbers. a3 covers flag bytes 0 and 1, so it
    // gets {0, 0x42}.
    network.m_pReader->DoReadRequest();
    const auto reads = tov.Calls("TovReadMultipleBytes");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(Stations(reads), (std::vector<std::int32_t>{3, 3}));
    EXPECT_EQ(reads[1].iArea, TovAreaDB);
    EXPECT_EQ(reads[1].iDB, 7);
    EXPECT_EQ(a3.m_Value, (std::vector<std::uint8_t>{0, 0x42}));
    EXPECT_EQ(c3.m_Value, (std::vector<std::uint8_t>{0, 0x17, 0, 0}));
    EXPECT_EQ(a3.m_wQuality, OPC_QUALITY_GOOD);
    EXPECT_EQ(b4.m_nValues, 0);
    EXPECT_EQ(network.DrainFifo(), (std::vector<std::uint32_t>{100, 200, 300}));

    // The next passes take the stations in turn.
    Queue(network);
    network.m_pReader->DoReadRequest();
    network.m_pReader->DoReadRequest();
    EXPECT_EQ(Stations(tov.Calls("TovReadMultipleBytes")),
              (std::vector<std::int32_t>{3, 3, 3, 3, 4, 4}));
}

TEST(MPIReader, LargeRecordIsReadAloneInPieces)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    CFakeItem small(2, S7AreaFlag, 0, 0, 2);
    // tail lies inside large's bytes 1000 to 1299, so the two share one 300-byte record.
    CFakeItem large(2, S7AreaDB, 9, 1000, 300), tail(2, S7AreaDB, 9, 1296, 4);
    network.Add(small);
    network.Add(large);
    network.Add(tail);
    auto& db = tov.Memory(2, TovAreaDB, 9);
    for (int i = 0; i < 300; ++i)
        db[1000 + i] = static_cast<std::uint8_t>(i);
    Queue(network);

    // Behind a gathered small record the large one waits for the next pass.
    network.m_pReader->DoReadRequest();
    EXPECT_EQ(tov.Calls("TovReadMultipleBytes").size(), 1u);
    EXPECT_EQ(large.m_nValues, 0);
    EXPECT_EQ(network.DrainFifo(), (std::vector<std::uint32_t>{1000}));

    {
        // Puts the deferred large record back at the FIFO's tail, under the lock that FIFO changes
        // need.
        CNetworkLock lock(network);
        network.m_pFifo->AddTail(large.m_posRequest);
    }
    network.m_pReader->DoReadRequest();
    // The 300 bytes arrive in two pieces, 220 then 80. tail takes its four bytes from the same
    // answer.
    EXPECT_EQ(PiecesOf(tov.Calls("TovReadMultipleBytes"), 1), (Pieces{{1000, 220}, {1220, 80}}));
    ASSERT_EQ(large.m_Value.size(), 300u);
    EXPECT_EQ(large.m_Value[299], 299 & 0xFF);
    EXPECT_EQ(tail.m_Value,
              (std::vector<std::uint8_t>{296 & 0xFF, 297 & 0xFF, 298 & 0xFF, 299 & 0xFF}));
}

TEST(MPIReader, LargeTimerRecordIsAddressedByTimerNumber)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    // The doubled number puts byte 20 at T10, and 300 bytes are 150 timers. The pieces are
    // addressed by timer number: 110 timers (220 bytes), then 40. The result grows to 4 bytes per
    // timer, 600 in all, and the first timer gives 123000 ms.
    CFakeItem timers(2, S7AreaTimer, 0, 20, 300); // T10, 150 timers
    network.Add(timers);
    auto& t = tov.Memory(2, TovAreaTimer, 0);
    t[20] = 0x21;
    t[21] = 0x23;
    Queue(network);
    network.m_pReader->DoReadRequest();
    // Timer numbers 10 to 119 and 120 to 159.
    EXPECT_EQ(PiecesOf(tov.Calls("TovReadMultipleBytes"), 0), (Pieces{{10, 110}, {120, 40}}));
    ASSERT_EQ(timers.m_Value.size(), 600u);
    std::uint32_t ms = 0;
    std::memcpy(&ms, timers.m_Value.data(), 4);
    EXPECT_EQ(ms, 123000u);
}

TEST(MPIReader, ListLimitsDeferRecordsToTheNextPass)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    std::vector<std::unique_ptr<CFakeItem>> items;
    // The gap of 19 unused bytes between neighbours exceeds 10, so each item keeps its own record.
    // big is added first so that it heads the FIFO.
    for (std::uint32_t i = 0; i < 20; ++i) // 20 records of one byte, 20 bytes apart
        items.push_back(std::make_unique<CFakeItem>(2, S7AreaFlag, 0, i * 20, 1));
    CFakeItem big(2, S7AreaDB, 1, 0, 200);
    network.Add(big);
    for (auto& p : items)
        network.Add(*p);
    Queue(network);

    // 200 bytes leave room for 3 one-byte items (200 + 4 + 3 * 6 <= 224); the rest wait.
    network.m_pReader->DoReadRequest();
    // big plus three small records make four reads; the other 17 records stay queued.
    EXPECT_EQ(tov.Calls("TovReadMultipleBytes").size(), 4u);
    EXPECT_EQ(big.m_nValues, 1);
    EXPECT_EQ(network.m_pFifo->Size(), 17u);

    network.m_pReader->DoReadRequest(); // 17 fit one list
    EXPECT_EQ(tov.Calls("TovReadMultipleBytes").size(), 21u);
    for (auto& p : items)
        EXPECT_EQ(p->m_nValues, 1);
}

TEST(MPIReader, FailuresGiveTheClassQualityAndACommunicationFailureDropsTheSession)
{
    // Each case uses a fresh network and lets the first call of the named function fail. Station
    // 3's item gets the expected quality. Station 4's item, which that pass does not read, keeps
    // the good quality set below. Only the refusal case keeps the session.
    const struct
    {
        const char* what;
        const char* function;
        TovResult result;
        OpcQuality quality;
        bool bSessionKept;
    } cases[] = {
        {"PLC refuses", "TovReadMultipleBytes", 0xA0000024, 0x04, true},
        {"line times out", "TovReadMultipleBytes", 0xE0000011, 0x18, false},
        {"server went away", "TovReadMultipleBytes", 0xE0000016, 0x18, false},
        {"server not running", "TovServerOpen", 0xE0000016, 0x18, false},
        {"adapter refused", "TovMpiOverComPortCreateAdapter", 0xE0000070, 0x18, false},
        {"station does not answer", "TovMpiOverComPortConnect", 0xE0000011, 0x18, false},
    };
    for (const auto& c : cases)
    {
        CTestNetwork network;
        auto& tov = *network.m_pTovcom;
        CFakeItem a(3, S7AreaFlag, 0, 0, 2), other(4, S7AreaFlag, 0, 0, 2);
        network.Add(a);
        network.Add(other);
        other.m_wQuality = OPC_QUALITY_GOOD;
        Queue(network);
        // Only the named function's first call returns c.result.
        tov.Script(c.function, {c.result});
        network.m_pReader->DoReadRequest();
        EXPECT_EQ(a.m_wQuality, c.quality) << c.what;
        EXPECT_EQ(other.m_wQuality, OPC_QUALITY_GOOD) << c.what; // another station's items
        EXPECT_EQ(network.m_pReader->HasSession(), c.bSessionKept) << c.what;

        // The next pass connects again and reads.
        network.DrainFifo();
        Queue(network);
        network.m_pReader->DoReadRequest();
        EXPECT_EQ(a.m_wQuality, OPC_QUALITY_GOOD) << c.what;
        EXPECT_TRUE(network.m_pReader->HasSession()) << c.what;
    }
}

TEST(MPIReader, RefusedItemOrWrongLengthInTheAnswer)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    // The fake refuses station 3's inputs, which gives the refused item a configuration error. a's
    // record grows while its read is in flight, so its answer no longer matches and a gets bad
    // quality and no value. The next pass reads a and grown together.
    CFakeItem a(3, S7AreaFlag, 0, 0, 2), refused(3, S7AreaInput, 0, 0, 2);
    CFakeItem grown(3, S7AreaFlag, 0, 2, 2);
    network.Add(a);
    network.Add(refused);
    tov.refused.insert({3, TovAreaI});
    Queue(network);
    tov.onRead = [&]
    {
        // An item added during the transfer grows the record: its answer no longer fits.
        std::thread([&] { network.Add(grown); }).join();
        tov.onRead = nullptr;
    };
    network.m_pReader->DoReadRequest();
    EXPECT_EQ(refused.m_wQuality, OPC_QUALITY_CONFIG_ERROR);
    EXPECT_EQ(a.m_nValues, 0);
    EXPECT_EQ(a.m_wQuality, OPC_QUALITY_BAD);

    Queue(network);
    network.m_pReader->DoReadRequest();
    EXPECT_EQ(a.m_nValues, 1);
    EXPECT_EQ(grown.m_nValues, 1);
}

TEST(MPIReader, ItemsMayLeaveDuringTheTransferWithoutTheReaderLocks)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    // The 38-byte gap keeps a and b in separate records. a leaves during the transfer and gets no
    // value; b is still delivered.
    CFakeItem a(3, S7AreaFlag, 0, 0, 2), b(3, S7AreaFlag, 0, 40, 2);
    network.Add(a);
    network.Add(b);
    Queue(network);
    tov.onRead = [&]
    {
        // Another thread takes the global and network locks as the OPC layer does.
        std::thread(
            [&]
            {
                // Takes the global server lock before Remove, in the order the OPC layer uses.
                std::lock_guard<std::recursive_mutex> global(network.GetServerLock());
                network.Remove(a);
            })
            .join();
        tov.onRead = nullptr;
    };
    network.m_pReader->DoReadRequest();
    EXPECT_EQ(a.m_nValues, 0);
    EXPECT_EQ(b.m_nValues, 1);
}

TEST(MPIReader, LeastRecentlyUsedLineMakesRoom)
{
    platform::CFakeClock clock;
    // Line ages are taken from the fake clock, which advances one second per connect.
    CClockScope scope(&clock);
    {
        // Set up so that two stations can be connected at once, as the checks below show.
        CTestNetwork network(2);
        auto& tov = *network.m_pTovcom;
        for (std::int32_t station : {3, 4, 5})
        {
            EXPECT_EQ(network.m_pReader->ConnectToMPIStation(station), 0u);
            clock.Advance(1000);
        }
        // Connecting station 5 disconnects station 3, the oldest, leaving {5, 4}. One server open
        // and one adapter on COM1 serve all three connects, which all go over Line0.
        EXPECT_EQ(Stations(tov.Calls("TovDisConnect")), (std::vector<std::int32_t>{3}));
        EXPECT_EQ(network.m_pReader->ConnectedStations(), (std::vector<std::int32_t>{5, 4}));
        EXPECT_EQ(tov.Calls("TovServerOpen").size(), 1u);
        const auto adapters = tov.Calls("");
        EXPECT_EQ(adapters[1].name, "TovMpiOverComPortCreateAdapter:COM1");
        EXPECT_EQ(adapters[1].iDB, 187500);
        EXPECT_EQ(tov.Calls("TovMpiOverComPortConnect:Line0").size(), 3u);
    }
    {
        CTestNetwork network(2);
        auto& tov = *network.m_pTovcom;
        network.m_pReader->ConnectToMPIStation(3);
        // 3 and 4 share a timestamp. The later slot, station 4, is the one disconnected when
        // station 5 needs room.
        network.m_pReader->ConnectToMPIStation(4); // the same second: the later slot goes
        clock.Advance(1000);
        network.m_pReader->ConnectToMPIStation(5);
        EXPECT_EQ(Stations(tov.Calls("TovDisConnect")), (std::vector<std::int32_t>{4}));
        EXPECT_EQ(network.m_pReader->ConnectedStations(), (std::vector<std::int32_t>{3, 5}));
        // A connected station is used again without a new connection.
        network.m_pReader->ConnectToMPIStation(3);
        EXPECT_EQ(tov.Calls("TovMpiOverComPortConnect:Line0").size(), 3u);
    }
}

// 500 bytes from byte 100 go out as 210, 210 and 80 bytes at 100, 310 and 520. Each piece's first
// byte equals its offset into data. Bit 9999 plays no part in a byte write.
TEST(MPIWriter, WritesInPiecesOfAtMost210Bytes)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    std::vector<std::uint8_t> data(500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    CNetworkLock lock(network);
    EXPECT_EQ(
        network.m_pReader->WriteValueToPLC(data.data(), 2, S7AreaDB, S7TypeB, 12, 100, 9999, 500),
        OPC_QUALITY_GOOD);
    const auto writes = tov.Calls("TovWriteBytes");
    ASSERT_EQ(writes.size(), 3u);
    const int starts[] = {100, 310, 520}, counts[] = {210, 210, 80};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(writes[i].iArea, TovAreaDB);
        EXPECT_EQ(writes[i].iDB, 12);
        EXPECT_EQ(writes[i].iStart, starts[i]);
        EXPECT_EQ(writes[i].iCount, counts[i]);
        EXPECT_EQ(writes[i].data.front(), static_cast<std::uint8_t>(starts[i] - 100));
    }
}

TEST(MPIWriter, AreasBitsCountersAndRefusals)
{
    // Each case writes the leading ulLength bytes of data. For bit writes, the expected value is
    // bit ulBit of the first byte: 0x04 has bit 2 set and bit 0 clear.
    const std::uint8_t data[] = {0x04, 0xD2, 0x00, 0x07}; // counters 1234 and 7
    const struct
    {
        const char* what;
        S7ItemArea eArea;
        S7ItemType eType;
        std::uint32_t ulDB, ulStart, ulBit, ulLength;
        OpcQuality quality;
        SCall expected; // name empty: nothing written
    } cases[] = {
        {"inputs",
         S7AreaInput,
         S7TypeW,
         0,
         6,
         9999,
         2,
         0xC0,
         {"TovWriteBytes", 2, TovAreaI, 0, 6, 2, {0x04, 0xD2}}},
        {"outputs",
         S7AreaOutput,
         S7TypeB,
         0,
         6,
         9999,
         1,
         0xC0,
         {"TovWriteBytes", 2, TovAreaQ, 0, 6, 1, {0x04}}},
        {"flags",
         S7AreaFlag,
         S7TypeD,
         0,
         6,
         9999,
         4,
         0xC0,
         {"TovWriteBytes", 2, TovAreaM, 0, 6, 4, {0x04, 0xD2, 0x00, 0x07}}},
        {"bit of a data block",
         S7AreaDB,
         S7TypeBit,
         3,
         6,
         2,
         1,
         0xC0,
         {"TovWriteBit", 2, TovAreaDB, 3, 6, 2, {1}}},
        {"flag bit clear",
         S7AreaFlag,
         S7TypeBit,
         0,
         6,
         0,
         1,
         0xC0,
         {"TovWriteBit", 2, TovAreaM, 0, 6, 0, {0}}},
        // Counters: first counter = byte / 2, count = the piece's bytes, data in BCD.
        {"counters",
         S7AreaCounter,
         S7TypeCounter,
         0,
         10,
         9999,
         4,
         0xC0,
         {"TovWriteBytes", 2, TovAreaCounter, 0, 5, 4, {0x12, 0x34, 0x00, 0x07}}},
        {"timer", S7AreaTimer, S7TypeTimer, 0, 10, 9999, 2, 0x04, {}},
        {"periphery", S7AreaPeriphery, S7TypeB, 0, 10, 9999, 1, 0x04, {}},
        {"system flags", S7AreaSystemFlag, S7TypeB, 0, 10, 9999, 1, 0x04, {}},
        {"extended data block", S7AreaDX, S7TypeB, 1, 10, 9999, 1, 0x04, {}},
    };
    // The four cases with an empty expected call return 0x04 without writing anything, yet still
    // connect first.
    for (const auto& c : cases)
    {
        CTestNetwork network;
        auto& tov = *network.m_pTovcom;
        CNetworkLock lock(network);
        EXPECT_EQ(network.m_pReader->WriteValueToPLC(data, 2, c.eArea, c.eType, c.ulDB, c.ulStart,
                                                     c.ulBit, c.ulLength),
                  c.quality)
            << c.what;
        const auto writes = tov.Calls("TovWriteBytes"), bits = tov.Calls("TovWriteBit");
        // Refused writes still connect first.
        EXPECT_EQ(tov.Calls("TovMpiOverComPortConnect:Line0").size(), 1u) << c.what;
        if (c.expected.name.empty())
        {
            EXPECT_TRUE(writes.empty() && bits.empty()) << c.what;
            continue;
        }
        const auto& calls = c.expected.name == "TovWriteBit" ? bits : writes;
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].iStation, c.expected.iStation) << c.what;
        EXPECT_EQ(calls[0].iArea, c.expected.iArea) << c.what;
        EXPECT_EQ(calls[0].iDB, c.expected.iDB) << c.what;
        EXPECT_EQ(calls[0].iStart, c.expected.iStart) << c.what;
        EXPECT_EQ(calls[0].iCount, c.expected.iCount) << c.what;
        EXPECT_EQ(calls[0].data, c.expected.data) << c.what;
    }
}

TEST(MPIWriter, FailuresKeepTheSession)
{
    const struct
    {
        const char* what;
        const char* function;
        TovResult result;
        OpcQuality quality;
    } cases[] = {
        {"line times out", "TovWriteBytes", 0xE0000011, 0x18},
        {"server went away", "TovWriteBytes", 0xE0000016, 0x18},
        {"PLC refuses", "TovWriteBytes", 0xA0000024, 0x04},
        // A failed connect gives its low 16 bits as the error: 0x0011 has no class.
        {"no connection", "TovMpiOverComPortConnect", 0xE0000011, 0x40},
    };
    // Unlike failed reads, no failed write closes the session.
    for (const auto& c : cases)
    {
        CTestNetwork network;
        auto& tov = *network.m_pTovcom;
        tov.Script(c.function, {c.result});
        const std::uint8_t data[] = {1, 2};
        CNetworkLock lock(network);
        EXPECT_EQ(network.m_pReader->WriteValueToPLC(data, 2, S7AreaFlag, S7TypeW, 0, 0, 9999, 2),
                  c.quality)
            << c.what;
        EXPECT_TRUE(network.m_pReader->HasSession()) << c.what;
        EXPECT_TRUE(tov.Calls("TovServerClose").empty()) << c.what;
    }
}

TEST(MPIReader, ReaderAndWriterNeverShareTheSessionAtOnce)
{
    CTestNetwork network;
    auto& tov = *network.m_pTovcom;
    std::vector<std::unique_ptr<CFakeItem>> items;
    for (std::int32_t station = 2; station < 7; ++station)
        items.push_back(std::make_unique<CFakeItem>(station, S7AreaFlag, 0, 0, 4));
    for (auto& p : items)
        network.Add(*p);
    // The first and fourth read transfers fail, so the reader drops and reopens its session while
    // the writer is running.
    network.m_pTovcom->Script("TovReadMultipleBytes", {0xE0000011, 0, 0, 0xE0000011});

    std::atomic<bool> bDone{false}, bReading{false};
    std::thread writer(
        [&]
        {
            // From the reader's first transfer on, so that the two run at once.
            while (!bReading)
                std::this_thread::yield();
            const std::uint8_t data[] = {1, 2};
            for (int i = 0; i < 200; ++i)
            {
                // Takes the same locks in the same order as the OPC layer. Station numbers cycle 2
                // to 7; station 7 has no items.
                std::lock_guard<std::recursive_mutex> global(network.GetServerLock());
                CNetworkLock lock(network);
                network.m_pReader->WriteValueToPLC(data, 2 + i % 6, S7AreaFlag, S7TypeW, 0, 0, 9999,
                                                   2);
            }
            bDone = true;
        });
    // Runs passes until the writer finishes, or 2000 passes at most. bReading releases the writer
    // once a transfer has been recorded.
    for (int pass = 0; pass < 2000 && !bDone; ++pass)
    {
        Queue(network);
        network.m_pReader->DoReadRequest();
        if (!tov.Calls("TovReadMultipleBytes").empty())
            bReading = true;
    }
    bReading = true; // a reader that never transferred leaves the writer alone
    writer.join();
    // bOverlap records whether the fake ever saw two calls in flight at once.
    EXPECT_FALSE(tov.bOverlap.load());
    EXPECT_GT(tov.Calls("TovReadMultipleBytes").size(), 0u);
}

TEST(MPIReader, NoTwoNetworksOpenTheirSessionsAtOnce)
{
    CTestNetwork first, second;
    // Each round trip connects to station 2 and then closes the server session, so every connect
    // opens the server again: 200 opens.
    const auto reconnect = [](CTestNetwork& network)
    {
        for (int i = 0; i < 200; ++i)
        {
            network.m_pReader->ConnectToMPIStation(2);
            network.m_pReader->DisconnectFromTovServer();
        }
    };
    std::thread other([&] { reconnect(second); });
    reconnect(first);
    other.join();
    EXPECT_EQ(first.m_pTovcom->Calls("TovServerOpen").size(), 200u);
    // OpenOverlap is shared by all fakes, so it catches two networks opening their sessions at the
    // same moment.
    EXPECT_FALSE(CFakeTovcom::OpenOverlap().load());
}

TEST(MPIReader, ThreadReadsUntilTheReaderIsDeleted)
{
    CTestNetwork network;
    CFakeItem a(3, S7AreaFlag, 0, 0, 2);
    network.Add(a);
    // Starts the FIFO and reader threads, then waits up to 500 × 10 ms for three recorded reads.
    ASSERT_TRUE(network.m_pFifo->EnableThread());
    ASSERT_TRUE(network.m_pReader->EnableThread());
    for (int i = 0; i < 500 && network.m_pTovcom->Calls("TovReadMultipleBytes").size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(network.m_pTovcom->Calls("TovReadMultipleBytes").size(), 3u);
    // Deleting the reader stops its thread.
    network.m_pReader.reset();
    // The thread closed the session on its way out.
    EXPECT_EQ(network.m_pTovcom->Calls("TovServerClose").size(), 1u);
}
