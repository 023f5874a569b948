/*
 * Tests of CDataPoint against the fakes. CTestDataPoint activates in its constructor and
 * deactivates in its destructor, counts request-list changes in the station, and records every
 * value the data point reports. Each test makes points on the current bus and station; Use
 * replaces both, so points must not outlive a call to Use. A test delivers records through
 * SetOpcReadValue and writes through SetOpcWriteValue. It then checks the value and quality, the
 * writes the station recorded, and the log in the test's own folder. Tables of cases cover
 * conversions per PLC family, records that miss the item, refused writes, and simulating stations.
 */
#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/datapoints/tests/DataPointFakes.h"

#include "opcserver/base/Log.h"
#include "opcserver/datapoints/Variable.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace tagserver;
using namespace tagserver::test;
using platform::CSafeArray;
using platform::Variant;

namespace
{
// A kind with the station byte limit and the MPI rules, for tests that don't need one of the real
// kinds.
constexpr SDataPointKind kTestKind{"CTestDataPoint::", kStationByteLimit, S7RuleSetMPI};

// The item's element as the data point sees it: it records every value.
struct SFakeElement
{
    // Every value the data point reported through ValueChanged, in order.
    std::vector<opcda::ValueQT> m_Values;
};

// The kind of the tests: its driver's request list counts in the station.
class CTestDataPoint : public CDataPoint
{
public:
    CTestDataPoint(const SDataPointKind& kind, CFakeBus& bus, CFakeStation& station,
                   const char* szItem, SFakeElement& element)
        : CDataPoint(kind, bus, station, szItem, szItem, nullptr), m_Station(station),
          m_Element(element)
    {
        // Activation registers the item with the request list, which here means counting it in the
        // station.
        Activate();
    }
    // Every point leaves through Deactivate, so the remove count is final once the point is
    // destroyed.
    ~CTestDataPoint() override { Deactivate(); }

protected:
    void AddToRequestList() override { ++m_Station.m_nAdds; }
    void RemoveFromRequestList() override { ++m_Station.m_nRemoves; }
    void ValueChanged(const opcda::ValueQT& value) override { m_Element.m_Values.push_back(value); }

private:
    CFakeStation& m_Station;
    SFakeElement& m_Element;
};

// One station of one network with its log in a folder of the test's own.
class DataPointTest : public ::testing::Test
{
protected:
    // Each test logs into its own folder, so LogText sees only this test's lines.
    void SetUp() override { SetLogFolder(m_Folder.Path()); }

    // The old bus and station are destroyed here, so any point still holding them must already be
    // gone.
    void Use(S7ItemRuleSet eProtocolId, PLCType ePLCType)
    {
        m_pBus = std::make_unique<CFakeBus>(eProtocolId);
        m_pStation = std::make_unique<CFakeStation>(*m_pBus, ePLCType);
    }

    std::unique_ptr<CTestDataPoint> Make(const char* szItem, const SDataPointKind& kind = kTestKind)
    {
        // All points of a test share m_Element, so values from several points land in one list.
        return std::make_unique<CTestDataPoint>(kind, *m_pBus, *m_pStation, szItem, m_Element);
    }

    // The record holds the item alone, from its first byte.
    static void Deliver(CDataPoint& point, const Bytes& data)
    {
        // The record uses the item's own area, block, start byte and size, so it always matches
        // the item exactly.
        const CS7Parser& address = point.GetAddress();
        point.SetOpcReadValue(data, address.Area(), address.DBNumber(), address.ByteNumber(),
                              address.ByteSize());
    }

    std::string LogText() const { return platform::test::ReadFile(m_Folder.Path() / "Log1.txt"); }

    platform::test::CTestFolder m_Folder{"datapoint"};
    // Tests that never call Use run on MPI rules with an S7 station.
    std::unique_ptr<CFakeBus> m_pBus = std::make_unique<CFakeBus>(S7RuleSetMPI);
    std::unique_ptr<CFakeStation> m_pStation = std::make_unique<CFakeStation>(*m_pBus, PLCTypeS7);
    SFakeElement m_Element;
};

// Value i goes to index lLower + i; with lower bound 3 and {1, -1}, the array holds elements 3 and
// 4.
Variant Array(platform::VARTYPE vt, std::int32_t lLower, std::vector<std::int64_t> values)
{
    CSafeArray array(vt, lLower, static_cast<std::uint32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        array.PutElement(lLower + static_cast<std::int64_t>(i), Variant::MakeSigned(vt, values[i]));
    return Variant::FromArray(std::move(array));
}
} // namespace

TEST_F(DataPointTest, ConstructionFindsTheAddressAndRegisters)
{
    m_pStation->AddTag("Speed", "MW20", false);
    auto tag = Make("Speed");
    // Before any read the quality is bad, and the value is the zero of the item's type; a word
    // item gives UI2.
    EXPECT_TRUE(tag->IsInitOk());
    EXPECT_EQ(tag->GetAddress().ByteNumber(), 20u);
    // Speed is configured as not writable, so CVariable has lowered its address to readable.
    EXPECT_EQ(tag->GetAddress().GetAccessRights(), S7AccessReadable);
    EXPECT_EQ(tag->GetQuality(), OPC_QUALITY_BAD);
    EXPECT_EQ(tag->GetValue(), Variant::FromUI2(0));
    EXPECT_EQ(m_pStation->m_nAdds, 1);

    auto address = Make("MW10,3");
    // An address used directly, with no tag, is read-writable unless the station makes such tags
    // read-only.
    EXPECT_EQ(address->GetAddress().GetAccessRights(), S7AccessReadWritable);
    ASSERT_NE(address->GetValue().Array(), nullptr);
    EXPECT_EQ(address->GetValue().Array()->Count(), 3u);
    // A station that does not simulate reports no value when an item is made.
    EXPECT_TRUE(m_Element.m_Values.empty());

    m_pStation->m_bDynamicTagsReadOnly = true;
    EXPECT_EQ(Make("MW10")->GetAddress().GetAccessRights(), S7AccessReadable);

    auto bad = Make("nonsense");
    EXPECT_FALSE(bad->IsInitOk());
    // Four points were made, but the unparsable one never registered. The temporary "MW10" point
    // was registered and has already been destroyed.
    EXPECT_EQ(m_pStation->m_nAdds, 3);
    // The item that failed to parse refuses the write before the station is reached.
    EXPECT_EQ(bad->SetOpcWriteValue(Variant::FromUI1(1)), OPC_QUALITY_CONFIG_ERROR);
    EXPECT_TRUE(m_pStation->m_Writes.empty());
    EXPECT_NE(LogText().find("can not interpret this tagname, szTag=nonsense"), std::string::npos);

    tag.reset();
    bad.reset();
    // The removals come from the temporary "MW10" point and from tag. address is still alive, and
    // bad never registered.
    EXPECT_EQ(m_pStation->m_nRemoves, 2) << "only registered items leave the request list";
}

// A tag whose name is itself an address reads its own source on every kind.
TEST_F(DataPointTest, ConfiguredTagComesBeforeTheParse)
{
    // The tag named "MW10" has the source "MW20", so byte 20 shows that the tag was found before
    // the name was parsed as an address.
    const struct
    {
        S7ItemRuleSet eProtocolId;
        const SDataPointKind& kind;
    } kinds[] = {{S7RuleSetMPI, kMPIDataPointKind},
                 {S7RuleSetISOonTCP, kISOonTCPDataPointKind},
                 {S7RuleSetFetchWrite, kRWTCPDataPointKind}};
    for (const auto& k : kinds)
    {
        Use(k.eProtocolId, PLCTypeS7);
        m_pStation->AddTag("MW10", "MW20", true);
        auto point = Make("MW10", k.kind);
        EXPECT_EQ(point->GetAddress().ByteNumber(), 20u) << k.kind.szClass;
        EXPECT_EQ(point->SetOpcWriteValue(Variant::FromUI2(7)), OPC_QUALITY_GOOD);
        ASSERT_EQ(m_pStation->m_Writes.size(), 1u);
        EXPECT_EQ(m_pStation->m_Writes[0].dwByteNumber, 20u) << k.kind.szClass;
    }
    // Fetch/write parses with its own rules: an S7 data block is addressed there in words.
    Use(S7RuleSetFetchWrite, PLCTypeS7);
    EXPECT_FALSE(Make("DB1,B1", kRWTCPDataPointKind)->IsInitOk());
    EXPECT_TRUE(Make("DB1,B1", kMPIDataPointKind)->IsInitOk());
}

// S5 real 1.0 is exponent 0x01 with mantissa 0x400000, that is 0.5 * 2^1. IEC 1131 reverses the
// bytes: 0x3F800000 arrives as 0, 0, 0x80, 0x3F. An S7 string holds its maximum, its current
// length, then the characters. A current length of 20 still gives only the 8 characters that are
// there. A counter reads 0x7B = 123. A timer reads 0x04CE = 1230 with its low byte first.
TEST_F(DataPointTest, ReadConversions)
{
    const struct
    {
        const char* szItem;
        PLCType ePLCType;
        Bytes data;
        Variant expected;
    } cases[] = {
        {"MW10", PLCTypeS7, {0x12, 0x34}, Variant::FromUI2(0x1234)},
        {"MW10", PLCTypeIEC1131, {0x12, 0x34}, Variant::FromUI2(0x3412)},
        {"MB10", PLCTypeS7, {0xFE}, Variant::FromUI1(0xFE)},
        {"MD10", PLCTypeS7, {1, 2, 3, 4}, Variant::FromUI4(0x01020304)},
        {"MCHAR10", PLCTypeS7, {0xFF}, Variant::FromI1(-1)},
        {"MINT10", PLCTypeS7, {0xFF, 0xFE}, Variant::FromI2(-2)},
        {"MDINT10", PLCTypeS5, {0xFF, 0xFF, 0xFF, 0xFD}, Variant::FromI4(-3)},
        {"MREAL10", PLCTypeS7, {0x3F, 0x80, 0, 0}, Variant::FromR4(1.0f)},
        {"MREAL10", PLCTypeS5, {0x01, 0x40, 0, 0}, Variant::FromR4(1.0f)},
        {"MREAL10", PLCTypeIEC1131, {0, 0, 0x80, 0x3F}, Variant::FromR4(1.0f)},
        {"MX10.3", PLCTypeS7, {0x08}, Variant::FromBool(true)},
        {"MX10.2", PLCTypeS7, {0x08}, Variant::FromBool(false)},
        {"MSTRING10,4",
         PLCTypeS7,
         {'a', 0, 'b', 0xE4},
         Variant::FromBstr(std::u16string(u"a\0b\u00E4", 4))},
        {"MS7STRING10,10",
         PLCTypeS7,
         {8, 3, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
         Variant::FromBstr(u"abc")},
        {"MS7STRING10,10",
         PLCTypeS7,
         {8, 20, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
         Variant::FromBstr(u"abcdefgh")},
        {"MS7STRING10,1", PLCTypeS7, {8}, Variant::FromBstr(u"")},
        {"MW10,2", PLCTypeS7, {0, 1, 0, 2}, Array(platform::VT_UI2, 0, {1, 2})},
        {"Z5", PLCTypeS7, {0x7B, 0}, Variant::FromUI2(123)},
        {"T5", PLCTypeS7, {0xCE, 0x04, 0, 0}, Variant::FromUI4(1230)},
    };
    for (const auto& c : cases)
    {
        // Each case gets a new station, so its PLC family applies, and a cleared list, so exactly
        // one value is reported.
        Use(S7RuleSetMPI, c.ePLCType);
        m_Element.m_Values.clear();
        auto point = Make(c.szItem);
        ASSERT_TRUE(point->IsInitOk()) << c.szItem;
        const CS7Parser& address = point->GetAddress();
        point->SetOpcReadValue(c.data, address.Area(), address.DBNumber(), address.ByteNumber(),
                               address.ByteSize());
        EXPECT_EQ(point->GetValue(), c.expected) << c.szItem << " family " << c.ePLCType;
        EXPECT_EQ(point->GetQuality(), OPC_QUALITY_GOOD);
        ASSERT_EQ(m_Element.m_Values.size(), 1u);
        EXPECT_EQ(m_Element.m_Values[0].getData(), c.expected);
        EXPECT_EQ(m_Element.m_Values[0].getQuality(), OPC_QUALITY_GOOD);
        EXPECT_TRUE(m_Element.m_Values[0].getTimeStamp().isSet());
    }
    // The first good read logs the change of quality under the item's name.
    EXPECT_NE(LogText().find("OPC Quality for the tag 'MW10' changed from 'Quality bad' to "
                             "'Quality good'"),
              std::string::npos);
}

// The drivers deliver one 32-bit value per timer, so a record of T1 and T2 holds eight bytes.
TEST_F(DataPointTest, TimersOfOneRecordGetTheirOwnValue)
{
    auto t1 = Make("T1");
    auto t2 = Make("T2");
    // Both timers receive the same eight-byte record; each takes its own four bytes.
    const Bytes record = {10, 0, 0, 0, 20, 0, 0, 0};
    t1->SetOpcReadValue(record, S7AreaTimer, 0, 2, 4);
    t2->SetOpcReadValue(record, S7AreaTimer, 0, 2, 4);
    EXPECT_EQ(t1->GetValue(), Variant::FromUI4(10));
    EXPECT_EQ(t2->GetValue(), Variant::FromUI4(20));
}

TEST_F(DataPointTest, ReadsOfAnotherRangeChangeNothing)
{
    // DB5,W10 needs bytes 10 and 11 of block 5. The cases have the wrong area, the wrong block, a
    // start at 11, bytes 8 to 10 only, and a count of 100.
    auto point = Make("DB5,W10");
    const Bytes data(16, 0x11);
    const struct
    {
        S7ItemArea eArea;
        std::uint32_t ulBstNr, ulByteNr, ulCountBytes;
        const char* szLog;
    } cases[] = {
        {S7AreaFlag, 5, 10, 2, "Objekt differs from requested Objekt"},
        {S7AreaDB, 6, 10, 2, "Block-No differs from requested Block-No"},
        {S7AreaDB, 5, 11, 4, "Exit: Requested Data not in this Block"},
        {S7AreaDB, 5, 8, 3, "Exit: Requested Data not in this Block"},
        // The record claims more bytes than were delivered.
        {S7AreaDB, 5, 0, 100, "Exit: Requested Data not in this Block"},
    };
    for (const auto& c : cases)
    {
        // Only 8 bytes are passed, so the case with count 100 claims more bytes than arrive.
        point->SetOpcReadValue(std::span(data).first(8), c.eArea, c.ulBstNr, c.ulByteNr,
                               c.ulCountBytes);
        EXPECT_EQ(point->GetQuality(), OPC_QUALITY_BAD);
        EXPECT_NE(LogText().find(c.szLog), std::string::npos) << c.szLog;
    }
    // No refused record reported a value, and the quality stayed bad.
    EXPECT_TRUE(m_Element.m_Values.empty());
    // The record covers bytes 8 to 13, so bytes 10 and 11 are at offset 2 and read 0x1111.
    point->SetOpcReadValue(data, S7AreaDB, 5, 8, 6);
    EXPECT_EQ(point->GetValue(), Variant::FromUI2(0x1111));
}

TEST_F(DataPointTest, ItemOfNoBytesIsNeitherReadNorWritten)
{
    // A count of 0 parses but leaves the item without bytes.
    auto point = Make("MB10,0");
    ASSERT_TRUE(point->IsInitOk());
    point->SetOpcReadValue(Bytes{1, 2}, S7AreaFlag, 0, 10, 2);
    EXPECT_EQ(point->GetQuality(), OPC_QUALITY_BAD);
    EXPECT_TRUE(m_Element.m_Values.empty());
    EXPECT_EQ(point->SetOpcWriteValue(Variant::FromUI1(1)), OPC_QUALITY_CONFIG_ERROR);
    EXPECT_TRUE(m_pStation->m_Writes.empty());
}

TEST_F(DataPointTest, QualityAloneKeepsTheValue)
{
    auto point = Make("MW10");
    // The delivery reports the first value, with quality good.
    Deliver(*point, {0, 5});
    // The second reported value keeps the data and carries the new quality.
    point->SetOpcReadQuality(OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(point->GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(point->GetValue(), Variant::FromUI2(5));
    ASSERT_EQ(m_Element.m_Values.size(), 2u);
    EXPECT_EQ(m_Element.m_Values[1].getData(), Variant::FromUI2(5));
    EXPECT_EQ(m_Element.m_Values[1].getQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_NE(LogText().find("changed from 'Quality good' to 'Quality communication failure'"),
              std::string::npos);
}

TEST_F(DataPointTest, WritesThatReachThePlc)
{
    struct SCase
    {
        const char* szItem;
        PLCType ePLCType;
        Bytes read; // delivered before the write, when not empty
        Variant value;
        std::uint32_t dwStart;
        Bytes written;
    };
    // A fixed string is padded with zeros to its length. An S7 string is written from its length
    // byte at 11 and cut to the maximum read before. A UI1 value given to a word fills the first
    // byte. An array with lower bound 3 starts at 10 + 3 * 2 = 16. S5 zero is exponent 0x80 with
    // mantissa 0. S5 -1.0 is exponent 0 with mantissa 0x800000. A bit write sets or clears its bit
    // in the byte read before, so 0x81 becomes 0x89 or 0x80.
    const SCase cases[] = {
        {"MSTRING10,4", PLCTypeS7, {}, Variant::FromBstr(u"ab"), 10, {'a', 'b', 0, 0}},
        {"MS7STRING10,10",
         PLCTypeS7,
         {8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Variant::FromBstr(u"ab"),
         11,
         {2, 'a', 'b'}},
        {"MS7STRING10,10",
         PLCTypeS7,
         {4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Variant::FromBstr(u"abcdefgh"),
         11,
         {4, 'a', 'b', 'c', 'd'}},
        {"MW10", PLCTypeS7, {}, Variant::FromUI1(0x12), 10, {0x12, 0}},
        {"MW10", PLCTypeS7, {}, Variant::FromUI2(0x1234), 10, {0x12, 0x34}},
        {"MW10", PLCTypeIEC1131, {}, Variant::FromUI2(0x1234), 10, {0x34, 0x12}},
        {"MDINT10", PLCTypeS7, {}, Variant::FromI4(-2), 10, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"MREAL10", PLCTypeS7, {}, Variant::FromR4(1.0f), 10, {0x3F, 0x80, 0, 0}},
        {"MREAL10", PLCTypeS5, {}, Variant::FromR4(1.0f), 10, {0x01, 0x40, 0, 0}},
        {"MW10,10", PLCTypeS7, {}, Array(platform::VT_I2, 3, {1, -1}), 16, {0, 1, 0xFF, 0xFF}},
        {"MREAL10,2",
         PLCTypeS5,
         {},
         Variant::FromArray(
             []
             {
                 // Element 0 is left empty and so is written as zero.
                 CSafeArray a(platform::VT_R4, 0, 2);
                 a.PutElement(1, Variant::FromR4(-1.0f));
                 return a;
             }()),
         10,
         {0x80, 0, 0, 0, 0x00, 0x80, 0, 0}},
        {"MX10.3", PLCTypeS7, {0x81}, Variant::FromBool(true), 10, {0x89}},
        {"MX10.0", PLCTypeS7, {0x81}, Variant::FromBool(false), 10, {0x80}},
    };
    for (const SCase& c : cases)
    {
        Use(S7RuleSetMPI, c.ePLCType);
        auto point = Make(c.szItem);
        if (!c.read.empty())
            Deliver(*point, c.read);
        EXPECT_EQ(point->SetOpcWriteValue(c.value), OPC_QUALITY_GOOD) << c.szItem;
        ASSERT_EQ(m_pStation->m_Writes.size(), 1u) << c.szItem;
        const SWrite& w = m_pStation->m_Writes[0];
        EXPECT_EQ(w.dwByteNumber, c.dwStart) << c.szItem;
        EXPECT_EQ(w.data, c.written) << c.szItem;
        EXPECT_EQ(w.eArea, S7AreaFlag);
        EXPECT_EQ(w.eType, point->GetAddress().Type());
        EXPECT_EQ(w.dwBit, point->GetAddress().Bit());
        // The station sees the bus depth above 0 during the write.
        EXPECT_TRUE(w.bLocked) << "the write runs under the network lock";
    }
}

// What clients see of the item after a write until its next read: a text as
// the PLC holds it, any other value as the client gave it.
TEST_F(DataPointTest, WrittenValueIsWhatThePlcHolds)
{
    // "MS7STRING10,12" allows 12 - 2 = 10 characters, and the maximum read is 20, so the text is
    // cut to 10. The euro sign exists in code page 1252; the CJK character does not.
    const struct
    {
        const char* szItem;
        Bytes read; // delivered before the write, when not empty
        Variant value;
        Variant written;
    } cases[] = {
        {"MSTRING10,4", {}, Variant::FromBstr(u"abcdef"), Variant::FromBstr(u"abcd")},
        {"MSTRING10,4", {}, Variant::FromBstr(u"ab"), Variant::FromBstr(u"ab")},
        // Cut to the item's count - 2 and to the maximum the PLC reported.
        {"MS7STRING10,12",
         {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Variant::FromBstr(u"abcdefghijkl"),
         Variant::FromBstr(u"abcdefghij")},
        {"MS7STRING10,10",
         {4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Variant::FromBstr(u"abcdefgh"),
         Variant::FromBstr(u"abcd")},
        // A character the PLC's code page lacks reaches it as "?".
        {"MS7STRING10,10",
         {8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Variant::FromBstr(u"a\u4E2D\u20AC"),
         Variant::FromBstr(u"a?\u20AC")},
        {"MW10", {}, Variant::FromUI1(0x12), Variant::FromUI1(0x12)},
    };
    for (const auto& c : cases)
    {
        Use(S7RuleSetMPI, PLCTypeS7);
        auto point = Make(c.szItem);
        if (!c.read.empty())
            Deliver(*point, c.read);
        Variant written;
        EXPECT_EQ(point->SetOpcWriteValue(c.value, &written), OPC_QUALITY_GOOD) << c.szItem;
        EXPECT_EQ(written, c.written) << c.szItem;
    }
}

TEST_F(DataPointTest, TheDriversQualityIsTheResult)
{
    // The station answers every write with a communication failure.
    auto point = Make("DB3,W4");
    m_pStation->m_wAnswer = OPC_QUALITY_COMM_FAILURE;
    EXPECT_EQ(point->SetOpcWriteValue(Variant::FromUI2(1)), OPC_QUALITY_COMM_FAILURE);
    ASSERT_EQ(m_pStation->m_Writes.size(), 1u);
    EXPECT_EQ(m_pStation->m_Writes[0].dwDBNumber, 3u);
    // The write's result does not touch the read quality, which stays bad because nothing was
    // read.
    EXPECT_EQ(point->GetQuality(), OPC_QUALITY_BAD) << "a write leaves the read quality";
}

// A bit write sends the whole container: fetch/write needs a good read for it.
TEST_F(DataPointTest, BitWriteNeedsAReadOnFetchWrite)
{
    // On fetch/write, "DB1,X4.9" is a bit in a word container; without a read the write is
    // answered uncertain and nothing is sent.
    const struct
    {
        S7ItemRuleSet eProtocolId;
        const SDataPointKind& kind;
        const char* szItem;
        OpcQuality wResult;
    } cases[] = {{S7RuleSetFetchWrite, kRWTCPDataPointKind, "DB1,X4.9", OPC_QUALITY_UNCERTAIN},
                 {S7RuleSetMPI, kMPIDataPointKind, "DB1,X4.1", OPC_QUALITY_GOOD},
                 {S7RuleSetISOonTCP, kISOonTCPDataPointKind, "DB1,X4.1", OPC_QUALITY_GOOD}};
    for (const auto& c : cases)
    {
        Use(c.eProtocolId, PLCTypeS7);
        auto point = Make(c.szItem, c.kind);
        EXPECT_EQ(point->SetOpcWriteValue(Variant::FromBool(true)), c.wResult) << c.szItem;
    }
    EXPECT_NE(LogText().find("Write not possible, because can not read the value"),
              std::string::npos);
    // After a good read the word container goes out swapped.
    Use(S7RuleSetFetchWrite, PLCTypeS7);
    auto point = Make("DB1,X4.9", kRWTCPDataPointKind);
    // This read supplies the container, which is then written back with bit 9 set.
    Deliver(*point, {0x00, 0x01});
    EXPECT_EQ(point->SetOpcWriteValue(Variant::FromBool(true)), OPC_QUALITY_GOOD);
    ASSERT_EQ(m_pStation->m_Writes.size(), 1u);
    EXPECT_EQ(m_pStation->m_Writes[0].data, (Bytes{0x02, 0x01}));
}

TEST_F(DataPointTest, RefusedWrites)
{
    // Each case is refused before the station is reached, with the log line that names its reason.
    // An empty array has upper bound -1, below its lower bound 0. Lower bound -1 starts before the
    // item; lower bound 9 with two elements ends past its 10 words. Two I4 values need 8 bytes,
    // but "MW10,2" holds 4.
    const struct
    {
        const char* szItem;
        Variant value;
        OpcQuality wResult;
        const char* szLog;
    } cases[] = {
        {"MW10", Variant::OfType(platform::VT_UI2 | platform::VT_BYREF), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because VT_BYREF and VT_VECTOR are not supported"},
        {"MW10", Variant::OfType(platform::VT_UI2 | platform::VT_VECTOR), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because VT_BYREF and VT_VECTOR are not supported"},
        {"MW10,2", Variant::OfType(platform::VT_UI2 | platform::VT_ARRAY), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because pointer for VT_ARRAY shut not be NULL"},
        {"MW10,2", Array(platform::VT_UI2, 0, {}), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because the lower bound of the array is bigger as the upper "
         "bound."},
        {"MSTRING10,4", Variant::FromArray(CSafeArray(platform::VT_BSTR, 0, 2)),
         OPC_QUALITY_CONFIG_ERROR, "Write not possible, array of BSTR not supported"},
        {"MW10", Variant::FromR8(1.0), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, not a supported datatype"},
        {"MW10", Variant::FromBool(true), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, not a supported datatype"},
        {"MB10,0", Variant::FromUI1(1), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because the item holds no data"},
        // An array stays inside its item; its lower bound still picks the first element.
        {"MW10,10", Array(platform::VT_I2, -1, {1, 2}), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because the Data are bigger as the PDU-Size"},
        {"MW10,10", Array(platform::VT_I2, 9, {1, 2}), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because the Data are bigger as the PDU-Size"},
        {"MW10,2", Array(platform::VT_I4, 0, {1, 2}), OPC_QUALITY_CONFIG_ERROR,
         "Write not possible, because the Data are bigger as the PDU-Size"},
        // Without a read the PLC's maximum length is unknown.
        {"MS7STRING10,10", Variant::FromBstr(u"ab"), OPC_QUALITY_UNCERTAIN,
         "Write not possible, because can not read the value"},
    };
    for (const auto& c : cases)
    {
        // All cases share one station and one log, so each search finds its own line among the
        // earlier ones.
        auto point = Make(c.szItem);
        EXPECT_EQ(point->SetOpcWriteValue(c.value), c.wResult) << c.szLog;
        EXPECT_NE(LogText().find(c.szLog), std::string::npos) << c.szLog;
    }
    // No refused write reached the station or reported a value.
    EXPECT_TRUE(m_pStation->m_Writes.empty());
    EXPECT_TRUE(m_Element.m_Values.empty());
}

TEST_F(DataPointTest, SimulatingStation)
{
    m_pStation->m_bSimulation = true;
    // The tag's test value gives two of its three elements; the third gets 0.
    m_pStation->AddTag("Level", "MW10,3", true, "1|2");
    const struct
    {
        const char* szItem;
        Variant expected;
    } cases[] = {
        {"Level", Array(platform::VT_UI2, 0, {1, 2, 0})},
        {"MW10", Variant::FromUI2(0)},
        {"MX1.1", Variant::FromBool(false)},
        {"MREAL4", Variant::FromR4(0.0f)},
        {"MB1,3", Array(platform::VT_UI1, 0, {0, 0, 0})},
        {"MSTRING0,3", Variant::FromBstr(u"xxx")},
        {"MS7STRING0,200", Variant::FromBstr(std::u16string(100, u'x'))},
    };
    for (const auto& c : cases)
    {
        m_Element.m_Values.clear();
        auto point = Make(c.szItem);
        // A simulating station registers nothing in the request list.
        EXPECT_EQ(m_pStation->m_nAdds, 0) << c.szItem;
        EXPECT_EQ(point->GetValue(), c.expected) << c.szItem;
        EXPECT_EQ(point->GetQuality(), OPC_QUALITY_GOOD);
        // The item reports its value once, when it is made, with quality good.
        ASSERT_EQ(m_Element.m_Values.size(), 1u);
        EXPECT_EQ(m_Element.m_Values[0].getData(), c.expected);
        point.reset();
    }
}

// A write to a simulating station succeeds and readers see it.
TEST_F(DataPointTest, WriteToASimulatingStation)
{
    m_pStation->m_bSimulation = true;
    auto word = Make("MW10");
    // Making the item reported its zero value; that is cleared so only the write's report remains.
    m_Element.m_Values.clear();
    EXPECT_EQ(word->SetOpcWriteValue(Variant::FromUI2(42)), OPC_QUALITY_GOOD);
    EXPECT_EQ(word->GetValue(), Variant::FromUI2(42));
    ASSERT_EQ(m_Element.m_Values.size(), 1u);
    EXPECT_EQ(m_Element.m_Values[0].getData(), Variant::FromUI2(42));
    EXPECT_EQ(m_Element.m_Values[0].getQuality(), OPC_QUALITY_GOOD);

    auto array = Make("MW10,4");
    // Lower bound 2 places the two values at elements 2 and 3 of the four, and elements 0 and 1
    // keep their zeros.
    EXPECT_EQ(array->SetOpcWriteValue(Array(platform::VT_UI2, 2, {7, 8})), OPC_QUALITY_GOOD);
    EXPECT_EQ(array->GetValue(), Array(platform::VT_UI2, 0, {0, 0, 7, 8}));
    // With lower bound 3, the second value would fall past element 3, so the write is refused.
    EXPECT_EQ(array->SetOpcWriteValue(Array(platform::VT_UI2, 3, {7, 8})),
              OPC_QUALITY_CONFIG_ERROR);
    // A text does not fit a word item, so the write is refused and the value keeps 42.
    EXPECT_EQ(word->SetOpcWriteValue(Variant::FromBstr(u"many")), OPC_QUALITY_CONFIG_ERROR);
    EXPECT_EQ(word->GetValue(), Variant::FromUI2(42));
    // A simulating station keeps writes to itself; none reach the station.
    EXPECT_TRUE(m_pStation->m_Writes.empty());
}
