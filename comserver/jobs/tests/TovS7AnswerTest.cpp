// The checks of the variable operations' answers and the records of the
// multiple reads and writes, fed with bytes.

#include "comserver/jobs/TovS7Answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{
// Reads whitespace-separated hex tokens and keeps the low byte of each, so "32 03" gives {0x32,
// 0x03}; parsing stops at the first token that is not hex, and an empty string gives no bytes.
isos7::Bytes Hex(const std::string& text)
{
    isos7::Bytes bytes;
    std::istringstream in(text);
    for (unsigned value = 0; in >> std::hex >> value;)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// A request item: the tag, then a BYTE pointer of count bytes of DB 1.
isos7::Bytes Item(std::int32_t tag, std::uint16_t count)
{
    // The tag is copied in host byte order, which is the order ReadRecords and the write-record
    // check read it back in. The pointer's count is big-endian, so Item(1, 200) puts 00 C8 in
    // pointer bytes 2 and 3, followed by DB 0x0001, area 0x84 and a zero three-byte address.
    isos7::Bytes item(4);
    std::memcpy(item.data(), &tag, 4);
    const isos7::Bytes pointer = {0x10,
                                  0x02,
                                  static_cast<std::uint8_t>(count >> 8),
                                  static_cast<std::uint8_t>(count),
                                  0x00,
                                  0x01,
                                  0x84,
                                  0,
                                  0,
                                  0};
    item.insert(item.end(), pointer.begin(), pointer.end());
    return item;
}

isos7::Bytes Items(std::initializer_list<isos7::Bytes> items)
{
    isos7::Bytes all;
    for (const isos7::Bytes& item : items)
        all.insert(all.end(), item.begin(), item.end());
    return all;
}

struct SRecord
{
    std::int32_t iTag;
    std::int16_t sStatus;
    isos7::Bytes data;
};

// Walks records of a 4-byte tag, a 2-byte status, a 2-byte count and then that many data bytes,
// all in host order. A record with 3 data bytes puts the next one at offset 8 + 3 = 11. Fewer than
// 8 bytes left ends the walk.
std::vector<SRecord> ReadRecords(const isos7::Bytes& records)
{
    std::vector<SRecord> out;
    for (std::size_t offset = 0; offset + 8 <= records.size();)
    {
        SRecord record{};
        std::uint16_t count = 0;
        std::memcpy(&record.iTag, records.data() + offset, 4);
        std::memcpy(&record.sStatus, records.data() + offset + 4, 2);
        std::memcpy(&count, records.data() + offset + 6, 2);
        record.data.assign(records.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                           records.begin() + static_cast<std::ptrdiff_t>(offset + 8 + count));
        out.push_back(record);
        offset += 8u + count;
    }
    return out;
}

// Apart from the first two cases, each case changes one field of the last (good) answer. The first
// is 11 bytes, one short of a type-3 header with its error bytes. The second is a type-2 answer
// whose two bytes after its 10-byte header come back as the CPU error word.
TEST(S7VarAnswer, ChecksInTheirOrder)
{
    struct SCase
    {
        const char* szAnswer;
        TovResult expected;
        std::uint16_t uCpuError;
    } cases[] = {
        {"32 03 00 00 00 01 00 02 00 05 00", tov::TOV_E_INVALID_RESPONSE_MSG, 0},
        {"32 02 00 00 00 01 00 00 00 00 85 00", tov::TOV_A_COMMAND_NOT_POSSIBLE, 0x8500},
        {"32 07 00 00 00 01 00 02 00 00 00 00 04 01", tov::TOV_E_UNKNOWN_MSGTYPE, 0},
        {"33 03 00 00 00 01 00 02 00 00 00 00 04 01", tov::TOV_E_UNKNOWN_MSGTYPE, 0},
        {"32 03 00 00 00 01 00 02 00 00 81 04 04 01", tov::TOV_A_COMMAND_NOT_POSSIBLE, 0x8104},
        {"32 03 00 00 00 01 00 01 00 00 00 00 04", tov::TOV_E_NO_PLAUSIBLE_LEN, 0},
        {"32 03 00 00 00 01 00 02 00 00 00 00 04", tov::TOV_E_NO_PLAUSIBLE_LEN, 0},
        {"32 03 00 00 00 01 00 02 00 00 00 00 05 01", tov::TOV_E_INVALID_BLOC_1, 0},
        {"32 03 00 00 00 01 00 02 00 00 00 00 04 02", tov::TOV_E_INVALID_BLOC_1, 0},
        {"32 03 00 00 00 01 00 02 00 00 00 00 04 01", tov::TOV_OK, 0},
    };
    for (const SCase& c : cases)
    {
        std::uint16_t uCpuError = 0;
        // The expected function is 0x04 with one item, so the answers with 05 as function or 02 as
        // item count fail as INVALID_BLOC_1.
        EXPECT_EQ(tovs7::CheckVarAnswer(Hex(c.szAnswer), 0x04, 1, uCpuError), c.expected)
            << c.szAnswer;
        EXPECT_EQ(uCpuError, c.uCpuError) << c.szAnswer;
    }
}

TEST(S7VarAnswer, ItemsOfOneVariable)
{
    // The header announces 6 data bytes, but several cases carry fewer or more; the expected
    // results depend on the item bytes that are actually present.
    const std::string head = "32 03 00 00 00 01 00 02 00 06 00 00 04 01 ";
    struct SCase
    {
        std::string answer;
        bool bBit;
        TovResult expected;
        // On a failure the view is expected to stay empty, as the {} cases show.
        isos7::Bytes bytes;
    } cases[] = {
        {head + "FF 04 00 10 12 34", false, tov::TOV_OK, {0x12, 0x34}},
        {head + "FF 09 00 02 12 34", false, tov::TOV_OK, {0x12, 0x34}},
        {head + "FF 03 00 02 12 34", false, tov::TOV_A_CANNOT_READ_DATA, {}},
        {head + "0A 00 00 00", false, tov::TOV_A_CANNOT_READ_DATA, {}},
        {head + "FF 09 00 03 12 34", false, tov::TOV_E_NO_PLAUSIBLE_LEN, {}},
        {head + "FF 09", false, tov::TOV_E_NO_PLAUSIBLE_LEN, {}},
        {head + "FF 03 00 01 01", true, tov::TOV_OK, {0x01}},
        {head + "FF 04 00 01 01", true, tov::TOV_A_CANNOT_READ_DATA, {}},
        {head + "FF 03 00 01", true, tov::TOV_E_NO_PLAUSIBLE_LEN, {}},
        {head + "0A 00 00 00", true, tov::TOV_A_CANNOT_READ_DATA, {}},
        {head + "FF 03", true, tov::TOV_E_NO_PLAUSIBLE_LEN, {}},
    };
    // Transport size 04 counts its length in bits (00 10 = 16 bits = 2 bytes) and 09 counts in
    // bytes. A bit item must carry 03, and a data-types item with 03 is refused. A length longer
    // than the bytes present gives TOV_E_NO_PLAUSIBLE_LEN, not a refusal.
    for (const SCase& c : cases)
    {
        isos7::ByteView bytes;
        const isos7::Bytes answer = Hex(c.answer);
        const TovResult result =
            c.bBit ? tovs7::TakeBitItem(answer, bytes) : tovs7::TakeDataTypesItem(answer, bytes);
        EXPECT_EQ(result, c.expected) << c.answer;
        EXPECT_EQ(isos7::Bytes(bytes.begin(), bytes.end()), c.bytes) << c.answer;
    }
    // A write item succeeds only on return code FF. Another code, or no code at all after the
    // header, means the write failed.
    EXPECT_EQ(tovs7::TakeWriteResult(Hex(head + "FF")), tov::TOV_OK);
    EXPECT_EQ(tovs7::TakeWriteResult(Hex(head + "05")), tov::TOV_A_CANNOT_WRITE_DATA);
    EXPECT_EQ(tovs7::TakeWriteResult(Hex(head)), tov::TOV_A_CANNOT_WRITE_DATA);
}

// The data length 0x12 = 18 covers 4 + 3 + 1 fill, then 4 for the refused item, then 4 + 2. The
// fill byte after the odd 3-byte item puts the refused item at an even offset. The records
// themselves carry no fill.
TEST(S7ReadRecords, ARefusedItemGetsStatusMinusOneAndTheNextStartsEven)
{
    // Item 1: 3 bytes and a fill byte; item 2 refused (4 bytes); item 3: 2 bytes.
    const isos7::Bytes answer = Hex("32 03 00 00 00 01 00 02 00 12 00 00 04 03 "
                                    "FF 04 00 18 01 02 03 00 0A 00 00 00 FF 09 00 02 AA BB");
    const isos7::Bytes items = Items({Item(11, 3), Item(22, 4), Item(33, 2)});
    isos7::Bytes records;
    ASSERT_EQ(tovs7::BuildReadRecords(answer, items, records), tov::TOV_OK);
    const std::vector<SRecord> read = ReadRecords(records);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].iTag, 11);
    EXPECT_EQ(read[0].sStatus, 0);
    EXPECT_EQ(read[0].data, (isos7::Bytes{1, 2, 3}));
    EXPECT_EQ(read[1].iTag, 22);
    EXPECT_EQ(read[1].sStatus, -1);
    EXPECT_TRUE(read[1].data.empty());
    EXPECT_EQ(read[2].iTag, 33);
    EXPECT_EQ(read[2].data, (isos7::Bytes{0xAA, 0xBB}));

    // A refused item that announces a length ("object does not exist" as
    // 0A 00 00 04, or in bits as 0A 04 00 20) is 4 bytes all the same.
    for (const char* szRefused : {"0A 00 00 04", "0A 04 00 20"})
    {
        // Data length 0x10 = 16: a one-byte item and its fill byte (6 bytes), the refused item
        // (4), then AA BB with its header (6). The third item is found only if the refusal's own
        // length field is ignored.
        const isos7::Bytes withLength =
            Hex(std::string("32 03 00 00 00 01 00 02 00 10 00 00 04 03 FF 09 00 01 01 00 ") +
                szRefused + " FF 09 00 02 AA BB");
        ASSERT_EQ(tovs7::BuildReadRecords(withLength, items, records), tov::TOV_OK) << szRefused;
        const std::vector<SRecord> walked = ReadRecords(records);
        ASSERT_EQ(walked.size(), 3u);
        EXPECT_EQ(walked[1].sStatus, -1);
        EXPECT_EQ(walked[2].sStatus, 0) << szRefused;
        EXPECT_EQ(walked[2].data, (isos7::Bytes{0xAA, 0xBB})) << szRefused;
    }
}

// The head announces no data at all, so these answers test the item walk against the real end of
// the bytes.
TEST(S7ReadRecords, AnswersThatWouldOverrunAreRefused)
{
    const std::string head = "32 03 00 00 00 01 00 02 00 00 00 00 04 01 ";
    isos7::Bytes records;
    // An item whose bytes run past the end of the answer.
    EXPECT_EQ(tovs7::BuildReadRecords(Hex(head + "FF 09 00 04 01 02"), Item(1, 4), records),
              tov::TOV_E_NO_PLAUSIBLE_LEN);
    // A missing item.
    EXPECT_EQ(tovs7::BuildReadRecords(Hex(head + "FF 09 00 01 01"), Items({Item(1, 1), Item(2, 1)}),
                                      records),
              tov::TOV_E_NO_PLAUSIBLE_LEN);
    // More bytes than the pointer asked for: the item failed.
    ASSERT_EQ(tovs7::BuildReadRecords(Hex(head + "FF 09 00 03 01 02 03"), Item(1, 2), records),
              tov::TOV_OK);
    // Three bytes returned for a 2-byte pointer is still TOV_OK overall, but that item's record
    // gets status -1.
    EXPECT_EQ(ReadRecords(records).at(0).sStatus, -1);
    // Records beyond 368 bytes: 2 items of 200 bytes.
    isos7::Bytes big = Hex(head + "FF 09 00 C8");
    big.resize(big.size() + 200);
    big.insert(big.end(), {0xFF, 0x09, 0x00, 0xC8});
    big.resize(big.size() + 200);
    EXPECT_EQ(tovs7::BuildReadRecords(big, Items({Item(1, 200), Item(2, 200)}), records),
              tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
}

// Three items but only two return codes (FF, 05) in 2 data bytes. Each record is 8 bytes, so 3 × 8
// = 24.
TEST(S7WriteRecords, ResultPerItemFromItsReturnCode)
{
    const isos7::Bytes answer = Hex("32 03 00 00 00 01 00 02 00 02 00 00 05 03 FF 05");
    isos7::Bytes records;
    tovs7::BuildWriteRecords(answer, Items({Item(7, 1), Item(8, 1), Item(9, 1)}), records);
    ASSERT_EQ(records.size(), 24u);
    // Each record is read as its tag and then the next four bytes as one 32-bit result.
    std::int32_t values[6];
    std::memcpy(values, records.data(), sizeof values);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 8);
    EXPECT_EQ(values[3], -1);
    EXPECT_EQ(values[4], 9);
    EXPECT_EQ(values[5], -1); // no return code came for it
}

// The PDU reference is big-endian from bytes 4 and 5 (01 02). A type-3 message has error class and
// code at bytes 10 and 11, so the parameter starts at 12.
TEST(S7Message, TakenApartWhenComplete)
{
    tovs7::SMessage message;
    ASSERT_TRUE(tovs7::ParseMessage(Hex("32 03 00 00 01 02 00 02 00 01 81 04 04 01 FF"), message));
    EXPECT_EQ(message.uPduReference, 0x0102);
    EXPECT_TRUE(message.bHasErrorBytes);
    EXPECT_EQ(message.uErrorClass, 0x81);
    EXPECT_EQ(message.uErrorCode, 0x04);
    EXPECT_EQ(message.param.size(), 2u);
    EXPECT_EQ(message.data.size(), 1u);
    // Type 2 is read with the 10-byte header.
    ASSERT_TRUE(tovs7::ParseMessage(Hex("32 02 00 00 00 01 00 00 00 00 85 00"), message));
    EXPECT_FALSE(message.bHasErrorBytes);
    // The header promises one data byte that is not there, so parsing fails.
    EXPECT_FALSE(tovs7::ParseMessage(Hex("32 03 00 00 00 01 00 02 00 01 00 00 04 01"), message));
    // Nine bytes do not hold a 10-byte header.
    EXPECT_FALSE(tovs7::ParseMessage(Hex("32 01 00 00 00 01 00 00 00"), message));
}
} // namespace
