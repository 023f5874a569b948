/*
 * Tests the ISO-on-TCP reader against a simulated S7 CPU. It covers how data points are grouped
 * into request records and regrouped as they leave, and how read passes deliver values and
 * qualities. It also checks how a lasting failure is logged, how writes reach the CPU, and how the
 * client adapts to a peer that serves fewer items per job. SetUp starts the CPU; MakeReader then
 * builds the station's request list and SPS through MakeTestReader, and each test adds points with
 * Add and drives passes with DoReadRequest. Points must go before the SPS and the request list,
 * the order TearDown keeps.
 */
#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/datapoints/tests/DataPointFakes.h"
#include "opcserver/datapoints/tests/RegroupCases.h"
#include "opcserver/iso/ISOonTCPDataPoint.h"
#include "opcserver/iso/ISOonTCPRequestList.h"
#include "opcserver/iso/ISOonTCPSPS.h"
#include "opcserver/iso/tests/ISOonTCPTestReader.h"

#include "opcserver/base/Log.h"
#include "platform/Clock.h"
#include "platform/tests/ClockScope.h"
#include "platform/tests/TestFolder.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace tagserver;
using namespace tagserver::test;
using platform::Variant;
using tagserver::test::RegroupCases;
using tagserver::test::RunOfBytes;
using tagserver::test::SRegroupItem;

namespace
{
using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr const char* kStationAddress = "127.0.0.126";
constexpr std::int32_t kSlot = 2;

// An ISO-on-TCP station as its reader sees it: lock, FIFO, request list and
// SPS, and a simulated CPU behind it.
class ISOonTCPTest : public ::testing::Test
{
protected:
    class CStation : public CFakeStation
    {
    public:
        CStation(CFakeBus& bus, ISOonTCPTest& test) : CFakeStation(bus, PLCTypeS7), m_Test(test) {}
        OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                                   std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                                   std::uint32_t dwBit, std::uint32_t dwLength) override
        {
            // A write of the fake station goes to the SPS with the station's address and slot, so
            // a point's SetOpcWriteValue reaches the simulated CPU.
            return m_Test.m_pSPS->WriteValueToPLC(pData, kStationAddress, kSlot, eArea, eType,
                                                  dwDBNumber, dwByteNumber, dwBit, dwLength);
        }

    private:
        ISOonTCPTest& m_Test;
    };

    ISOonTCPTest() : ISOonTCPTest(Settings()) {}
    // Lets a derived fixture start the CPU with other settings.
    explicit ISOonTCPTest(sim::SSimPlcSettings settings) : m_Plc(std::move(settings)) {}

    void SetUp() override
    {
        SetLogFolder(m_Folder.Path());
        ASSERT_EQ(m_Plc.Start(), 0);
    }
    void TearDown() override
    {
        // Points leave first because each one is registered in the request list; the SPS and then
        // the list follow.
        m_Points.clear();
        m_pSPS.reset();
        m_pRequestList.reset();
        // The timeouts singleton is reset so no test sees another's settings.
        platform::CTimeouts::Instance().Reset();
    }

    static sim::SSimPlcSettings Settings()
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = kStationAddress;
        settings.iso.uPort = 0;
        // Only DB1 and DB2 exist, so the DB9 items below are refused by the CPU.
        settings.cpu.dataBlocks = {{1, 4096}, {2, 4096}};
        return settings;
    }

    // The reader of a station that asks for this PDU size.
    void MakeReader(std::int32_t iMaxPduSize = 960)
    {
        MakeTestReader(m_Bus, m_StationLock, m_Fifo, m_Plc.Port(), iMaxPduSize, m_pRequestList,
                       m_pSPS);
        // Ping answers come from m_bPingAnswers, so a test can make the station unreachable
        // without ICMP.
        m_pSPS->Client().SetPingFunction([this](const char*, std::int32_t, std::int32_t,
                                                std::int32_t) { return m_bPingAnswers ? 1 : 0; });
    }

    CISOonTCPDataPoint& Add(const char* szItem)
    {
        // The point is owned by m_Points; the returned reference stays valid until it is removed
        // from there.
        m_Points.push_back(std::make_unique<CISOonTCPDataPoint>(
            m_Bus, m_Station, *m_pRequestList, kStationAddress, kSlot, szItem, szItem, nullptr));
        return *m_Points.back();
    }

    // First byte and byte count of every record in list order.
    Ranges RecordRanges()
    {
        // Taken under the station lock because the worker thread may change the records.
        std::lock_guard lock(m_StationLock);
        Ranges ranges;
        for (const auto& pRecord : m_pRequestList->Records())
            ranges.emplace_back(pRecord->m_ulByteNr, pRecord->m_ulCountBytes);
        return ranges;
    }

    std::string LogText() const { return platform::test::ReadFile(m_Folder.Path() / "Log1.txt"); }

    void ExpectSoundRecords(const std::vector<CISOonTCPDataPoint*>& remaining);
    void ExpectOwnBytes(const std::vector<SRegroupItem>& items,
                        const std::vector<CISOonTCPDataPoint*>& points, int iRound);

    platform::test::CTestFolder m_Folder{"isoontcp"};
    sim::CSimPlc m_Plc;
    CFakeBus m_Bus{S7RuleSetISOonTCP};
    CStation m_Station{m_Bus, *this};
    std::recursive_mutex m_StationLock;
    CISOonTCPFifo m_Fifo;
    std::unique_ptr<CISOonTCPRequestList> m_pRequestList;
    std::unique_ptr<CISOonTCPSPS> m_pSPS;
    std::atomic<bool> m_bPingAnswers{true};
    std::vector<std::unique_ptr<CISOonTCPDataPoint>> m_Points;
};

} // namespace

TEST_F(ISOonTCPTest, ItemsCloseTogetherShareARecord)
{
    MakeReader();
    // Each case gives items in the order added and the expected first byte and length of each
    // record in list order. MW10 and MW20 share one record spanning bytes 10 to 21. Items of
    // different areas or blocks never share a record. T1 and T2 share one, while Z1 gets its own.
    const struct
    {
        std::vector<const char*> items;
        Ranges ranges;
    } cases[] = {
        {{"MW10", "MW20"}, {{10, 12}}},         // 20 - 11 + 1 = 10
        {{"MB10", "MB22"}, {{10, 1}, {22, 1}}}, // 13
        {{"MB22", "MB10"}, {{22, 1}, {10, 1}}},
        {{"MW20", "MW10"}, {{10, 12}}},
        {{"DB1,W0", "DB2,W2", "MW0"}, {{0, 2}, {2, 2}, {0, 2}}},
        {{"T1", "T2", "Z1"}, {{2, 4}, {2, 2}}},
        // MB2,13 joins the first record, which then overlaps the second; both stay.
        {{"MW0", "MW14", "MB2,13"}, {{0, 15}, {14, 2}}},
    };
    // Each case starts without points. After clearing, the records and FIFO entries must be gone
    // with their last item.
    for (const auto& c : cases)
    {
        for (const char* szItem : c.items)
            Add(szItem);
        EXPECT_EQ(RecordRanges(), c.ranges) << c.items[0] << " " << c.items[1];
        // One FIFO entry per record.
        EXPECT_EQ(m_Fifo.Size(), c.ranges.size());
        m_Points.clear();
        EXPECT_TRUE(RecordRanges().empty());
        EXPECT_EQ(m_Fifo.Size(), 0u);
    }
}

TEST_F(ISOonTCPTest, RemovingItemsShrinksOrDeletesTheRecord)
{
    MakeReader();
    Add("MW0");
    Add("MW10");
    Add("MW20");
    Add("MB100");
    EXPECT_EQ(RecordRanges(), (Ranges{{0, 22}, {100, 1}}));
    // The record now spans bytes 0 to 11 and is queued again.
    m_Points.erase(m_Points.begin() + 2);
    EXPECT_EQ(RecordRanges(), (Ranges{{0, 12}, {100, 1}}));
    EXPECT_EQ(m_Fifo.Size(), 2u);
    // Index 2 now holds MB100, whose record leaves with it.
    m_Points.erase(m_Points.begin() + 2);
    EXPECT_EQ(RecordRanges(), (Ranges{{0, 12}}));
    // The two remaining word items share the one record left.
    EXPECT_EQ(m_Points[0]->GetRequestRecord(), m_Points[1]->GetRequestRecord());
    EXPECT_EQ(m_Fifo.Size(), 1u);
}

namespace
{
std::string AddressOf(const SRegroupItem& item)
{
    // DB 1 from byte 5 with count 3 gives "DB1,B5,3"; one flag byte at 7 gives "MB7".
    std::string strAddress =
        item.eArea == S7AreaDB ? "DB" + std::to_string(item.ulDB) + ",B" : std::string("MB");
    strAddress += std::to_string(item.ulFirst);
    if (item.ulCount > 1)
        strAddress += "," + std::to_string(item.ulCount);
    return strAddress;
}

// A byte item's value or a byte array's elements.
bool HoldsBytes(const Variant& value, const sim::ByteVector& bytes)
{
    // A single byte is compared as a UI1 value, and more bytes as a UI1 array walked from its
    // lower bound.
    if (bytes.size() == 1)
        return value == Variant::FromUI1(bytes[0]);
    const platform::CSafeArray* pArray = value.Array();
    if (pArray == nullptr || pArray->Count() != bytes.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        Variant element;
        pArray->GetElement(pArray->LowerBound() + std::int64_t(i), element);
        if (element != Variant::FromUI1(bytes[i]))
            return false;
    }
    return true;
}
} // namespace

// Every remaining item in exactly one record, which spans its items' bytes
// with no gap above the limit among them.
void ISOonTCPTest::ExpectSoundRecords(const std::vector<CISOonTCPDataPoint*>& remaining)
{
    std::lock_guard lock(m_StationLock);
    // The count of points found in records must equal the remaining points, so none sits in two
    // records or in none.
    std::size_t nPlaced = 0;
    for (const auto& pRecord : m_pRequestList->Records())
    {
        const CISOonTCPRequestListRecord& record = *pRecord;
        ASSERT_FALSE(record.m_DataPoints.empty());
        std::vector<std::pair<long, long>> ranges;
        for (CISOonTCPDataPoint* pPoint : record.m_DataPoints)
        {
            ++nPlaced;
            // Each point refers back to the record that lists it.
            EXPECT_EQ(pPoint->GetRequestRecord(), &record);
            const CS7Parser& address = pPoint->GetAddress();
            EXPECT_EQ(address.Area(), record.m_eS7Object);
            if (address.Area() == S7AreaDB)
            {
                EXPECT_EQ(address.DBNumber(), record.m_ulBstNr);
            }
            // Inclusive range, so MW10 gives bytes 10 to 11.
            ranges.emplace_back(address.ByteNumber(),
                                long(address.ByteNumber()) + address.ByteSize() - 1);
        }
        ExpectRecordSpansItsItems(ranges, record.m_ulByteNr, record.m_ulCountBytes);
    }
    EXPECT_EQ(nPlaced, remaining.size());
    for (const CISOonTCPDataPoint* pPoint : remaining)
        EXPECT_TRUE(m_pRequestList->Contains(pPoint->GetRequestRecord()));
}

// A new pattern in the PLC; the reader's passes then give every remaining
// item its own bytes.
void ISOonTCPTest::ExpectOwnBytes(const std::vector<SRegroupItem>& items,
                                  const std::vector<CISOonTCPDataPoint*>& points, int iRound)
{
    std::vector<sim::ByteVector> expected(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        for (std::uint32_t b = items[i].ulFirst; b < items[i].ulFirst + items[i].ulCount; ++b)
            expected[i].push_back(std::uint8_t(b * 7 + items[i].ulDB * 3 + iRound * 13 + 1));
        m_Plc.Cpu().Poke(items[i].eArea == S7AreaDB ? sim::EArea::DataBlock : sim::EArea::Flags,
                         items[i].ulDB, items[i].ulFirst, expected[i]);
    }
    auto allRead = [&]
    {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (points[i] != nullptr && !HoldsBytes(points[i]->GetValue(), expected[i]))
                return false;
        return true;
    };
    // Up to 20 passes, since records may take turns across jobs.
    for (int i = 0; i < 20 && !allRead(); ++i)
        m_pSPS->DoReadRequest();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (points[i] != nullptr)
        {
            EXPECT_TRUE(HoldsBytes(points[i]->GetValue(), expected[i])) << AddressOf(items[i]);
        }
}

TEST_F(ISOonTCPTest, AfterEveryRemovalTheRecordsSpanTheirItemsAndReadTheirBytes)
{
    MakeReader();
    for (const auto& c : RegroupCases())
    {
        SCOPED_TRACE(c.szWhat);
        m_Points.clear();
        std::vector<CISOonTCPDataPoint*> points;
        for (const SRegroupItem& item : c.items)
            points.push_back(&Add(AddressOf(item).c_str()));
        int iRound = 0;
        for (const std::size_t nRemoved : c.removals)
        {
            // Finds the owned pointer of this index. points keeps a null in its place, so indices
            // stay tied to c.items.
            const auto itOwned =
                std::find_if(m_Points.begin(), m_Points.end(),
                             [&](const auto& pOwned) { return pOwned.get() == points[nRemoved]; });
            m_Points.erase(itOwned);
            points[nRemoved] = nullptr;
            std::vector<CISOonTCPDataPoint*> remaining;
            for (CISOonTCPDataPoint* pPoint : points)
                if (pPoint != nullptr)
                    remaining.push_back(pPoint);
            ExpectSoundRecords(remaining);
            ExpectOwnBytes(c.items, points, ++iRound);
            // Stops at the first failure so later removals do not pile errors on top of it.
            if (HasFailure())
                return;
        }
        // After its last removal a case leaves no records and no FIFO entries.
        EXPECT_TRUE(RecordRanges().empty());
        EXPECT_EQ(m_Fifo.Size(), 0u);
    }
}

// Each item is placed once when it joins. While 20,000 contiguous items
// leave (from the middle outwards, every other one first; or from the low
// end, each gap opening near the end of a long record), fewer move to
// another record than there are items (not once per item that leaves), and
// the searches for gaps look at the bytes around each item that left (not
// at its whole record).
TEST_F(ISOonTCPTest, ClosingASessionOfTwentyThousandItemsMovesAndSearchesLittle)
{
    constexpr std::uint32_t kItems = 20000;
    MakeReader();
    const std::pair<const char*, std::vector<std::size_t>> orders[] = {
        {"from the middle outwards", MiddleOutwards(kItems)},
        {"from the low end", GapsFromTheLowEnd(kItems)},
    };
    for (const auto& [szWhat, order] : orders)
    {
        SCOPED_TRACE(szWhat);
        // The placement counter runs across both orders, so counts are taken as differences.
        const std::uint64_t ulBefore = m_pRequestList->Placements();
        for (const SRegroupItem& item : RunOfBytes(1, 0, kItems))
            Add(AddressOf(item).c_str());
        // Contiguous single bytes form one record of 20,000 bytes.
        ASSERT_EQ(RecordRanges(), (Ranges{{0, kItems}}));
        const std::uint64_t ulAdded = m_pRequestList->Placements();
        // Each item is placed exactly once while joining.
        EXPECT_EQ(ulAdded - ulBefore, kItems);
        const std::uint64_t ulSearched = m_pRequestList->GapBytesInspected();
        ASSERT_EQ(order.size(), kItems);
        for (const std::size_t i : order)
        {
            // reset leaves a null in m_Points, so the indices in order stay valid; the vector is
            // cleared after the order.
            m_Points[i].reset();
            // Checked after every single removal, so a burst of moves shows at the item that
            // caused it.
            ASSERT_LE(m_pRequestList->Placements() - ulAdded, kItems) << "after item " << i;
            ASSERT_LE(m_pRequestList->GapBytesInspected() - ulSearched, kGapBytesPerItem * kItems)
                << "after item " << i;
        }
        EXPECT_TRUE(RecordRanges().empty());
        m_Points.clear();
    }
}

TEST_F(ISOonTCPTest, ReadPassDeliversValues)
{
    MakeReader();
    m_Plc.Cpu().Poke(sim::EArea::DataBlock, 1, 10, sim::ByteVector{0x12, 0x34, 0x56});
    m_Plc.Cpu().Poke(sim::EArea::Timers, 0, 5, sim::ByteVector{0x01, 0x23, 0x10, 0x45});
    m_Plc.Cpu().Poke(sim::EArea::Counters, 0, 5, sim::ByteVector{0x01, 0x23, 0x09, 0x99});
    m_Plc.Cpu().Poke(sim::EArea::Periphery, 0, 3, sim::ByteVector{0x77});
    auto& word = Add("DB1,W10");
    auto& byte = Add("DB1,B12");
    auto& timers = Add("T5,2");
    auto& counters = Add("Z5,2");
    auto& periphery = Add("PB3");
    // One pass with one job carries all five records.
    m_pSPS->DoReadRequest();
    // DB1 bytes 10 and 11 form the word high byte first, and DB1,B12 is the third poked byte.
    EXPECT_EQ(word.GetValue(), Variant::FromUI2(0x1234));
    EXPECT_EQ(byte.GetValue(), Variant::FromUI1(0x56));
    ASSERT_NE(timers.GetValue().Array(), nullptr);
    Variant element;
    timers.GetValue().Array()->GetElement(0, element);
    EXPECT_EQ(element, Variant::FromUI4(1230));
    timers.GetValue().Array()->GetElement(1, element);
    EXPECT_EQ(element, Variant::FromUI4(4500));
    counters.GetValue().Array()->GetElement(0, element);
    EXPECT_EQ(element, Variant::FromUI2(123));
    counters.GetValue().Array()->GetElement(1, element);
    EXPECT_EQ(element, Variant::FromUI2(999));
    EXPECT_EQ(periphery.GetValue(), Variant::FromUI1(0x77));
    for (const auto& pPoint : m_Points)
        EXPECT_EQ(pPoint->GetQuality(), OPC_QUALITY_GOOD) << pPoint->GetName();
    EXPECT_EQ(m_Plc.Stats().Requests(sim::ES7Service::ReadVar), 1u);
    EXPECT_NE(LogText().find("First good read from Station 127.0.0.126 after connect"),
              std::string::npos);
}

// With PDU 240 a job carries 18 items; the others wait at the head of the FIFO.
TEST_F(ISOonTCPTest, RecordsTakeTurnsWhenAJobCannotCarryAll)
{
    // One fault lets the CPU grant PDU 240, the size this reader asks for.
    m_Plc.Faults().Add(sim::SFault::PduSize(240).Times(1));
    MakeReader(240);
    for (int i = 0; i < 30; ++i)
    {
        // MW0, MW20 up to MW580 lie 20 bytes apart, each in its own record.
        const std::string strItem = "MW" + std::to_string(i * 20);
        Add(strItem.c_str());
    }
    auto goodOnes = [this]
    {
        std::vector<int> good;
        for (std::size_t i = 0; i < m_Points.size(); ++i)
            if (m_Points[i]->GetQuality() == OPC_QUALITY_GOOD)
                good.push_back(static_cast<int>(i));
        return good;
    };
    std::vector<int> expected;
    for (int i = 0; i < 18; ++i)
        expected.push_back(i);
    m_pSPS->DoReadRequest();
    EXPECT_EQ(goodOnes(), expected);
    // All 30 records stay queued between passes.
    EXPECT_EQ(m_Fifo.Size(), 30u);

    // Records 19-30 and 1-6 next: the first six change again.
    m_Plc.Cpu().Poke(sim::EArea::Flags, 0, 0, sim::ByteVector{0, 9});
    m_Plc.Cpu().Poke(sim::EArea::Flags, 0, 140, sim::ByteVector{0, 9});
    m_pSPS->DoReadRequest();
    // After the second pass the 18 + 12 = 30 points have each been read once.
    EXPECT_EQ(goodOnes().size(), 30u);
    EXPECT_EQ(m_Points[0]->GetValue(), Variant::FromUI2(9));
    EXPECT_EQ(m_Points[7]->GetValue(), Variant::FromUI2(0)) << "record 8 waits for the third pass";
    // Two passes made two read jobs.
    EXPECT_EQ(m_Plc.Stats().Requests(sim::ES7Service::ReadVar), 2u);
    EXPECT_EQ(m_Fifo.Size(), 30u);
}

TEST_F(ISOonTCPTest, LargeRecordIsReadInPieces)
{
    MakeReader();
    sim::ByteVector data(1000);
    // Byte i holds i·7 truncated to 8 bits, so the last element shows whether all pieces arrived
    // in order.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    m_Plc.Cpu().Poke(sim::EArea::DataBlock, 1, 0, data);
    auto& large = Add("DB1,B0,1000");
    auto& small = Add("MW0");
    m_pSPS->DoReadRequest();
    EXPECT_EQ(large.GetQuality(), OPC_QUALITY_GOOD);
    Variant element;
    large.GetValue().Array()->GetElement(999, element);
    EXPECT_EQ(element, Variant::FromUI1(data[999]));
    EXPECT_EQ(m_Plc.Stats().Requests(sim::ES7Service::ReadVar), 2u) << "942 + 58 bytes";
    EXPECT_EQ(small.GetQuality(), OPC_QUALITY_BAD) << "read alone";
    m_pSPS->DoReadRequest();
    EXPECT_EQ(small.GetQuality(), OPC_QUALITY_GOOD);
}

TEST_F(ISOonTCPTest, FailuresGiveQualities)
{
    MakeReader();
    auto& first = Add("MW0");
    auto& second = Add("MW100");
    // A refused item: 0x04 for its record only.
    m_Plc.Faults().Add(sim::SFault::ItemReturnCode(1, 0x0A).On(sim::ES7Service::ReadVar).Times(1));
    m_pSPS->DoReadRequest();
    EXPECT_EQ(first.GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(second.GetQuality(), OPC_QUALITY_CONFIG_ERROR);

    // A broken job: every item of the station, and a new connection next pass.
    m_Plc.Faults().Add(sim::SFault::Drop().On(sim::ES7Service::ReadVar).Times(1));
    m_pSPS->DoReadRequest();
    EXPECT_EQ(first.GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(second.GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_NE(LogText().find("There is a Communication Error. Result=0xe0000011"),
              std::string::npos);
    // The next pass connects again, making the second connection.
    m_pSPS->DoReadRequest();
    EXPECT_EQ(first.GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(m_Plc.Stats().Connections(), 2u);

    // An unreachable station: ping without answer.
    m_bPingAnswers = false;
    // With the ping failing and the connection dropped, the reader cannot connect again.
    m_Plc.Iso().DropConnections();
    m_pSPS->DoReadRequest();
    m_pSPS->DoReadRequest();
    EXPECT_EQ(first.GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(second.GetQuality(), OPC_QUALITY_COMM_FAILURE);
    // The value read before the failure is kept.
    EXPECT_EQ(first.GetValue(), Variant::FromUI2(0)) << "the value stays";
    // A write while unreachable gets the same quality.
    EXPECT_EQ(first.SetOpcWriteValue(Variant::FromUI2(1)), OPC_QUALITY_COMM_FAILURE);
}

// How often a text stands in the log.
std::size_t Occurrences(const std::string& strText, const std::string& strPart)
{
    std::size_t nCount = 0;
    // The search resumes one past each hit, so overlapping occurrences count too.
    for (std::size_t pos = strText.find(strPart); pos != std::string::npos;
         pos = strText.find(strPart, pos + 1))
        ++nCount;
    return nCount;
}

TEST_F(ISOonTCPTest, ALastingFailureIsLoggedAtItsStartOnceAMinuteAndAtItsEnd)
{
    MakeReader();
    auto& word = Add("MW0");
    m_pSPS->DoReadRequest();
    ASSERT_EQ(word.GetQuality(), OPC_QUALITY_GOOD);

    // The PLC goes away; unreachable, it costs no time, so the clock can be a fake one.
    platform::CFakeClock clock;
    // The scope installs the fake clock for the reader.
    const platform::test::CClockScope scope(&clock);
    m_bPingAnswers = false;
    m_Plc.Iso().DropConnections();
    // 200 passes 250 ms apart make 50 s of fake time.
    for (int i = 0; i < 200; ++i)
    {
        m_pSPS->DoReadRequest();
        clock.Advance(250);
    }
    EXPECT_EQ(word.GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(Occurrences(LogText(), "Cannot Read Data ("), 1u) << "50 s of passes, one line";
    // The line names the port the station dials after its address.
    EXPECT_EQ(Occurrences(LogText(), ") from Station 127.0.0.126:" +
                                         std::to_string(m_Plc.Port()) + ", Slot 2. There"),
              1u)
        << LogText();
    // Ten more seconds complete the minute since the first line. The next failure writes a second
    // line counting the 199 loop failures not logged.
    clock.Advance(10000);
    m_pSPS->DoReadRequest();
    EXPECT_EQ(Occurrences(LogText(), "Cannot Read Data ("), 2u);
    EXPECT_EQ(Occurrences(LogText(), "(199 more since the last line)"), 1u) << LogText();

    // The real clock is back before the station answers again.
    platform::SetClock(nullptr);
    m_bPingAnswers = true;
    m_pSPS->DoReadRequest();
    m_pSPS->DoReadRequest();
    EXPECT_EQ(word.GetQuality(), OPC_QUALITY_GOOD);
    // 200 loop passes plus the one after the clock step make 201 failed reads before the good one.
    EXPECT_EQ(
        Occurrences(LogText(), ") from Station 127.0.0.126, Slot 2 again after 201 failed reads"),
        1u)
        << LogText();
}

TEST_F(ISOonTCPTest, Writes)
{
    MakeReader();
    auto& timer = Add("T5");
    // A timer write is refused by the reader before any job, so no WriteVar reaches the CPU; the
    // log line names the error.
    EXPECT_EQ(timer.SetOpcWriteValue(Variant::FromUI4(100)), OPC_QUALITY_CONFIG_ERROR);
    EXPECT_EQ(m_Plc.Stats().Requests(sim::ES7Service::WriteVar), 0u);
    EXPECT_NE(LogText().find("write failed, MPIError=54273, MPIErrorMsg=54273: The Data could not "
                             "be read from / write to the PLC, Object=T"),
              std::string::npos);

    auto& periphery = Add("PB0");
    EXPECT_EQ(periphery.SetOpcWriteValue(Variant::FromUI1(0x5A)), OPC_QUALITY_GOOD);
    // Peek takes area, block, start and count.
    EXPECT_EQ(m_Plc.Cpu().Peek(sim::EArea::Periphery, 0, 0, 1), sim::ByteVector{0x5A});

    auto& counter = Add("Z7");
    EXPECT_EQ(counter.SetOpcWriteValue(Variant::FromUI2(999)), OPC_QUALITY_GOOD);
    // 999 arrives as the bytes 0x09 0x99.
    EXPECT_EQ(m_Plc.Cpu().Peek(sim::EArea::Counters, 0, 7, 1), (sim::ByteVector{0x09, 0x99}));

    auto& word = Add("DB1,W4");
    EXPECT_EQ(word.SetOpcWriteValue(Variant::FromUI2(0xA1B2)), OPC_QUALITY_GOOD);
    // The word goes high byte first.
    EXPECT_EQ(m_Plc.Cpu().Peek(sim::EArea::DataBlock, 1, 4, 2), (sim::ByteVector{0xA1, 0xB2}));

    m_Plc.Cpu().Poke(sim::EArea::Flags, 0, 3, sim::ByteVector{0x81});
    auto& bit = Add("MX3.2");
    EXPECT_EQ(bit.SetOpcWriteValue(Variant::FromBool(true)), OPC_QUALITY_GOOD);
    // Setting bit 2 in 0x81 gives 0x85; the other bits stay.
    EXPECT_EQ(m_Plc.Cpu().Peek(sim::EArea::Flags, 0, 3, 1), sim::ByteVector{0x85});

    // A data block that the CPU lacks: the PLC refuses, the quality tells.
    auto& outside = Add("DB9,W0");
    EXPECT_NE(outside.SetOpcWriteValue(Variant::FromUI2(1)), OPC_QUALITY_GOOD);
}

// The worker thread reads while a client writes under the network lock.
TEST_F(ISOonTCPTest, WorkerThreadReadsWhileClientsWrite)
{
    MakeReader();
    auto& word = Add("MW10");
    auto& bit = Add("MX12.0");
    // EnableThread starts the worker, and 0 is success.
    ASSERT_EQ(m_pSPS->EnableThread(), 0);
    m_Plc.Cpu().Poke(sim::EArea::Flags, 0, 10, sim::ByteVector{0, 42});
    // Waits up to 5 s (500 × 10 ms) for the worker to read the poked value.
    for (int i = 0; i < 500 && word.GetValue() != Variant::FromUI2(42); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(word.GetValue(), Variant::FromUI2(42));
    // The writes alternate true and false, and each must succeed while the worker reads.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(bit.SetOpcWriteValue(Variant::FromBool(i % 2 == 0)), OPC_QUALITY_GOOD);
    // A write may connect anew while the reader lists its next job.
    for (int i = 0; i < 10; ++i)
    {
        // Each drop makes the write connect again. That renegotiates the PDU size while the
        // worker's list operations read it without the lock.
        m_Plc.Iso().DropConnections();
        bit.SetOpcWriteValue(Variant::FromBool(true));
    }
    // Resetting the SPS stops the worker, which logs its end.
    m_pSPS.reset();
    EXPECT_NE(LogText().find("Thread terminated normaly"), std::string::npos);
}

// A CPU that answers as some other S7 servers do.
class ISOonTCPPeerTest : public ISOonTCPTest
{
protected:
    ISOonTCPPeerTest() : ISOonTCPTest(PeerSettings()) {}

    static sim::SSimPlcSettings PeerSettings()
    {
        sim::SSimPlcSettings settings = Settings();
        // The simulator serves at most 20 items per read job and gives refused items a length of
        // 4.
        settings.cpu.uReadItemsPerJob = 20;
        settings.cpu.uRefusedItemLength = 4;
        return settings;
    }
};

TEST_F(ISOonTCPPeerTest, ARefusedItemWithALengthFailsItsRecordOnly)
{
    MakeReader();
    m_Plc.Cpu().Poke(sim::EArea::Flags, 0, 0, sim::ByteVector{0x12, 0x34});
    m_Plc.Cpu().Poke(sim::EArea::Flags, 0, 100, sim::ByteVector{0x56, 0x78});
    auto& before = Add("MW0");
    auto& missing = Add("DB9,W0"); // the CPU has no DB9
    auto& after = Add("MW100");
    // Three passes, so every record has had its turn.
    for (int i = 0; i < 3; ++i)
        m_pSPS->DoReadRequest();
    EXPECT_EQ(before.GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(before.GetValue(), Variant::FromUI2(0x1234));
    EXPECT_EQ(after.GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(after.GetValue(), Variant::FromUI2(0x5678));
    // Only the missing block's item is a config error. The items before and after it still read,
    // so the record walk steps past the refused item's bytes.
    EXPECT_EQ(missing.GetQuality(), OPC_QUALITY_CONFIG_ERROR);
    EXPECT_EQ(m_Plc.Stats().Connections(), 1u) << "the station stays connected";
}

TEST_F(ISOonTCPPeerTest, APlcThatServesFewerItemsPerJobSetsTheStationsLimit)
{
    MakeReader(960);
    for (int i = 0; i < 25; ++i)
    {
        const std::string strItem = "MW" + std::to_string(i * 20);
        Add(strItem.c_str());
    }
    // The first job asks for 25 items and gets 20: it fails as a whole.
    m_pSPS->DoReadRequest();
    // The whole job fails, so even items the PLC answered get COMM_FAILURE.
    EXPECT_EQ(m_Points[0]->GetQuality(), OPC_QUALITY_COMM_FAILURE);
    // From the next connection on, jobs of 20: every record is read in two passes.
    m_pSPS->DoReadRequest();
    m_pSPS->DoReadRequest();
    for (std::size_t i = 0; i < m_Points.size(); ++i)
        EXPECT_EQ(m_Points[i]->GetQuality(), OPC_QUALITY_GOOD) << i;
    for (int i = 0; i < 10; ++i)
        m_pSPS->DoReadRequest();
    // One reconnect after the failed job; jobs of 20 keep the connection.
    EXPECT_EQ(m_Plc.Stats().Connections(), 2u);
    // The client kept the 20 items the PLC answered as its limit.
    EXPECT_EQ(m_pSPS->Client().LearnedItemLimit(), 20u);
    // The smaller count is logged once, not on every job.
    EXPECT_EQ(Occurrences(LogText(), "answered only 20 items of a read job"), 1u);
}
