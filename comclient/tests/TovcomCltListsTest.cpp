// The library's local functions: areas, ANY pointers, the multiple read and
// write lists with their exact layouts, and the walkers of the response block.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace
{
// Parses whitespace-separated hex tokens such as "10 02 00" into bytes. Reading stops at the first
// token that is not hex, and the cast keeps only the low 8 bits of a token above FF.
Bytes Hex(const std::string& text)
{
    Bytes bytes;
    std::istringstream in(text);
    for (unsigned value = 0; in >> std::hex >> value;)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Each row formats a 10-byte ANY pointer from area, DB, byte, count and bit, and compares all ten
// bytes. The row with area 0x103, DB 7, byte 0x10001 and count 0x10004 expects the first row's
// bytes except for the last three. So the count field is expected to read 4, the area to match
// area 3, and the DB to come out as zero.
TEST(TovcomCltAnyPointer, BytesOfEachArea)
{
    struct SCase
    {
        bool bBits;
        int32_t lArea, lDb, lByte, lCount, lBit;
        const char* szBytes;
    } cases[] = {
        {false, 3, 0, 10, 4, 0, "10 02 00 04 00 00 83 00 00 50"},
        {false, 4, 5, 2, 8, 0, "10 02 00 08 00 05 84 00 00 10"},
        {false, 255, 0, 3, 2, 0, "10 1C 00 02 00 00 1C 00 00 03"},
        {false, 254, 7, 3, 2, 5, "10 1D 00 02 00 00 1D 00 00 03"},
        {false, 129, 9, 1, 1, 0, "10 02 00 01 00 09 01 00 00 08"},
        {false, 5, 9, 1, 1, 10, "10 02 00 01 00 09 85 00 00 0A"},
        {false, 0x103, 7, 0x10001, 0x10004, 0, "10 02 00 04 00 00 83 00 00 08"},
        {true, 1, 0, 0, 1, 7, "10 01 00 01 00 00 81 00 00 07"},
        {true, 4, 3, 2, 16, 1, "10 01 00 10 00 03 84 00 00 11"},
    };
    // ASSERT stops the loop at the first row whose call fails, and streaming szBytes names that
    // row in the message.
    for (const SCase& c : cases)
    {
        std::uint8_t pointer[10] = {};
        const TovResult result =
            c.bBits ? FormatAnyPtrForDataBits(pointer, c.lArea, c.lDb, c.lByte, c.lCount, c.lBit)
                    : FormatAnyPtrForDataTypes(pointer, c.lArea, c.lDb, c.lByte, c.lCount, c.lBit);
        ASSERT_EQ(result, 0u) << c.szBytes;
        EXPECT_EQ(Bytes(pointer, pointer + 10), Hex(c.szBytes));
    }
}

// The pointer is prefilled with 0xAB so that any byte written before the area is refused shows up.
// Bit pointers refuse the areas 254 and 255, which the word pointers in the test above accept.
TEST(TovcomCltAnyPointer, RefusedAreasLeaveTheBytesUntouched)
{
    struct SCase
    {
        bool bBits;
        int32_t lArea;
    } cases[] = {{true, 254}, {true, 255}, {true, 6}, {false, 6}, {false, 128}, {false, 253}};
    for (const SCase& c : cases)
    {
        std::uint8_t pointer[10];
        std::memset(pointer, 0xAB, sizeof pointer);
        const TovResult result = c.bBits ? FormatAnyPtrForDataBits(pointer, c.lArea, 0, 0, 1, 0)
                                         : FormatAnyPtrForDataTypes(pointer, c.lArea, 0, 0, 1, 0);
        EXPECT_EQ(result, tov::TOV_E_INVALID_ANYPTR_REGION) << c.lArea;
        EXPECT_EQ(Bytes(pointer, pointer + 10), Bytes(10, 0xAB)) << c.lArea;
    }
}

// For 254 and 255 the byte count is twice the count (3 gives 6, 4 gives 8), and an area such as 6
// gives -1. IsValidRegion accepts 254 and 255 but rejects 129, even though ComputeQuantityBytes
// still sizes 129.
TEST(TovcomCltAreas, QuantitiesAndListRegions)
{
    EXPECT_EQ(ComputeQuantityBytes(255, 3), 6);
    EXPECT_EQ(ComputeQuantityBytes(254, 4), 8);
    EXPECT_EQ(ComputeQuantityBytes(129, 7), 7);
    EXPECT_EQ(ComputeQuantityBytes(4, 7), 7);
    EXPECT_EQ(ComputeQuantityBytes(6, 3), -1);
    EXPECT_EQ(ComputeQuantityBytes(0x104, 3), 3); // only the low 8 bits name the area
    for (int32_t area : {0, 1, 2, 3, 4, 254, 255})
        EXPECT_TRUE(IsValidRegion(area)) << area;
    for (int32_t area : {5, 6, 129, 253})
        EXPECT_FALSE(IsValidRegion(area)) << area;
}

// Each test starts from a freshly initialised read list. Add tags every item with 100 plus the
// current item count, so tags differ, and defaults to area 4, DB 1 and byte 0.
class ReadListTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(Tov_MRL_Request_Init(&m_List), 0u); }
    TovResult Add(int32_t lCount, int32_t lArea = 4)
    {
        return Tov_MRL_Request_Add(&m_List, 100 + m_List.lItemCount, lArea, 1, 0, lCount);
    }
    // Adding fails and leaves every byte of the list as it was.
    void ExpectRefused(int32_t lCount, int32_t lArea, TovResult expected)
    {
        // A raw byte copy of the whole list is taken, so the comparison catches a change to any
        // field or item slot, not only to the counters.
        TovMultipleReadList before;
        std::memcpy(&before, &m_List, sizeof before);
        EXPECT_EQ(Add(lCount, lArea), expected);
        EXPECT_EQ(std::memcmp(&before, &m_List, sizeof before), 0);
    }

    TovMultipleReadList m_List;
};

// Eighteen one-byte items reserve 36 bytes, so each single byte is booked as 2. The nineteenth is
// refused for the item count, not for its size.
TEST_F(ReadListTest, EighteenSingleBytesFitAndANineteenthIsRefused)
{
    for (int i = 0; i < 18; ++i)
        ASSERT_EQ(Add(1), 0u) << i;
    EXPECT_EQ(m_List.lItemCount, 18);
    EXPECT_EQ(m_List.lReservedBytes, 36);
    ExpectRefused(1, 4, tov::TOV_E_LIST_FULL);
}

// Refusing 221 first also shows that the failed add left the list empty, since the 220-byte item
// then fits.
TEST_F(ReadListTest, OneItemAsksForAtMost220Bytes)
{
    ExpectRefused(221, 4, tov::TOV_E_TOO_MANY_REQUEST_DATA);
    EXPECT_EQ(Add(220), 0u);
}

// One item may take 220 bytes, yet 210 bytes spread over three items leave no room for 2 more. So
// the total limit counts more than the data bytes alone.
TEST_F(ReadListTest, ItemsOf100And100And10FitAndTwoMoreBytesDoNot)
{
    EXPECT_EQ(Add(100), 0u);
    EXPECT_EQ(Add(100), 0u);
    EXPECT_EQ(Add(10), 0u);
    ExpectRefused(2, 4, tov::TOV_E_TOO_MANY_REQUEST_DATA);
}

// The list starts with two little-endian 32-bit fields, the item count and the reserved bytes.
// Then come 14-byte items, each a 4-byte tag followed by the 10-byte ANY pointer; tag -1 shows as
// FF FF FF FF.
TEST_F(ReadListTest, LayoutOfAnItem)
{
    ASSERT_EQ(Tov_MRL_Request_Add(&m_List, 0x11223344, 255, 9, 3, 2), 0u);
    ASSERT_EQ(Tov_MRL_Request_Add(&m_List, -1, 3, 0, 10, 3), 0u);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&m_List);
    EXPECT_EQ(Bytes(raw, raw + 8), Hex("02 00 00 00 08 00 00 00")); // 4 + 3 rounded to 4
    EXPECT_EQ(Bytes(raw + 8, raw + 22), Hex("44 33 22 11 10 1C 00 02 00 00 1C 00 00 03"));
    EXPECT_EQ(Bytes(raw + 22, raw + 36), Hex("FF FF FF FF 10 02 00 03 00 00 83 00 00 50"));
}

// Areas 5, 129 and 7 all fail with the plain region code, and a negative item count is treated as
// a full list. Null list pointers fail for both Add and Init.
TEST_F(ReadListTest, RefusedRequests)
{
    ExpectRefused(1, 5, tov::TOV_E_INVALID_REGION);
    ExpectRefused(1, 129, tov::TOV_E_INVALID_REGION);
    ExpectRefused(1, 7, tov::TOV_E_INVALID_REGION);
    m_List.lItemCount = -1;
    ExpectRefused(1, 4, tov::TOV_E_LIST_FULL);
    EXPECT_EQ(Tov_MRL_Request_Add(nullptr, 0, 4, 1, 0, 1), tov::TOV_E_INVALID_PTR);
    EXPECT_EQ(Tov_MRL_Request_Init(nullptr), tov::TOV_E_INVALID_PTR);
}

// The dummy context is not a real session, so every call here must answer from its argument
// checks. The final check that context still points at dummy shows that none of them cleared or
// replaced it.
TEST(TovcomCltSend, ListChecksComeBeforeAnyCall)
{
    TovMultipleReadList list;
    Tov_MRL_Request_Init(&list);
    TovMultipleResponse response{};
    int dummy = 0;
    TovContextHandle context = &dummy; // never reached: the checks answer first
    EXPECT_EQ(TovReadMultipleBytes(&context, 1, 2, 3, &list, &response, nullptr),
              tov::TOV_E_LIST_EMPTY);
    // 19 is one past the 18 items a read list accepts in the test above.
    list.lItemCount = 19;
    EXPECT_EQ(TovReadMultipleBytes(&context, 1, 2, 3, &list, &response, nullptr),
              tov::TOV_E_LIST_FULL);
    EXPECT_EQ(TovReadMultipleBytes(&context, 1, 2, 3, nullptr, &response, nullptr),
              tov::TOV_E_INVALID_PTR);
    TovContextHandle none = nullptr;
    EXPECT_EQ(TovReadMultipleBytes(&none, 1, 2, 3, &list, &response, nullptr),
              tov::TOV_E_INVALID_CONTEXT_HANDLE);
    TovMultipleWriteList writes;
    Tov_MWL_Request_Init(&writes);
    EXPECT_EQ(TovWriteMultipleBytes(&context, 1, 2, 3, &writes, &response, nullptr),
              tov::TOV_E_LIST_EMPTY);
    EXPECT_EQ(context, &dummy);
    // A bit read with no room for its byte, even without a session.
    std::uint8_t value = 0;
    EXPECT_EQ(TovReadBit(&none, 1, 2, 3, 4, 1, 0, 0, 0, &value, nullptr),
              tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
    EXPECT_EQ(TovReadBytes(&none, 1, 2, 3, 4, 1, 0, 1, 1, &value, nullptr),
              tov::TOV_E_INVALID_CONTEXT_HANDLE);
}

class WriteListTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(Tov_MWL_Request_Init(&m_List), 0u); }
    // Returns the used part of abData, the bytes the write list carries.
    Bytes Data() const { return Bytes(m_List.abData, m_List.abData + m_List.lUsedData); }

    TovMultipleWriteList m_List;
};

// One item of 3 bytes becomes a 4-byte header, the 3 bytes and one fill byte to an even length.
// The header's length field is 0x18, that is 3 × 8 bits. The used-data counter sits at offset 500
// of the struct, and the item record starts at offset 8 as in the read list.
TEST_F(WriteListTest, ThreeFlagBytesTakeEightBytesWithTheirLengthInBits)
{
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(Tov_MWL_Request_Add(&m_List, 5, 3, 0, 10, 3, data), 0u);
    EXPECT_EQ(Data(), Hex("FF 04 00 18 01 02 03 00"));
    EXPECT_EQ(m_List.lItemCount, 1);
    EXPECT_EQ(m_List.lParameterBytes, 12);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&m_List);
    EXPECT_EQ(Bytes(raw + 8, raw + 22), Hex("05 00 00 00 10 02 00 03 00 00 83 00 00 50"));
    EXPECT_EQ(Bytes(raw + 500, raw + 504), Hex("08 00 00 00"));
}

// For area 255 the length field counts octets: one counter is 2 bytes, and the header says 2.
TEST_F(WriteListTest, ACounterCarriesTwoBytesInOctets)
{
    const std::uint8_t data[] = {0x00, 0x42};
    ASSERT_EQ(Tov_MWL_Request_Add(&m_List, 1, 255, 0, 4, 1, data), 0u);
    EXPECT_EQ(Data(), Hex("FF 09 00 02 00 42"));
}

// A bit's data is its value byte plus one fill byte. The slice at offset 12 skips the 4-byte tag
// and holds only the 10-byte pointer.
TEST_F(WriteListTest, ABitCarriesItsValueByteAndAFillByte)
{
    const std::uint8_t value = 1;
    ASSERT_EQ(Tov_MWL_Request_Add_Bit(&m_List, 1, 2, 0, 3, 6, &value), 0u);
    EXPECT_EQ(Data(), Hex("FF 03 00 01 01 00"));
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&m_List);
    EXPECT_EQ(Bytes(raw + 12, raw + 22), Hex("10 01 00 01 00 00 82 00 00 1E"));
}

// One item is added first, so each refusal is checked against a non-empty list. Cases with lCount
// 0 go through the bit add instead of the byte add.
TEST_F(WriteListTest, RefusalsLeaveTheListAsItWas)
{
    const std::uint8_t value = 1;
    const Bytes big(240, 0x11);
    struct SCase
    {
        const char* szName;
        int32_t lArea;
        int32_t lCount; // 0: a bit
        TovResult expected;
    } cases[] = {
        {"bit of a timer", 254, 0, tov::TOV_E_INVALID_ANYPTR_REGION},
        {"bit of a counter", 255, 0, tov::TOV_E_INVALID_ANYPTR_REGION},
        {"instance DB", 5, 1, tov::TOV_E_INVALID_REGION},
        {"more than a request holds", 4, 200, tov::TOV_E_TOO_MANY_REQUEST_DATA},
    };
    const std::uint8_t first[] = {9};
    ASSERT_EQ(Tov_MWL_Request_Add(&m_List, 1, 4, 1, 0, 1, first), 0u);
    for (const SCase& c : cases)
    {
        TovMultipleWriteList before;
        std::memcpy(&before, &m_List, sizeof before);
        const TovResult result =
            c.lCount == 0 ? Tov_MWL_Request_Add_Bit(&m_List, 2, c.lArea, 0, 0, 0, &value)
                          : Tov_MWL_Request_Add(&m_List, 2, c.lArea, 1, 0, c.lCount, big.data());
        EXPECT_EQ(result, c.expected) << c.szName;
        EXPECT_EQ(std::memcmp(&before, &m_List, sizeof before), 0) << c.szName;
    }
    // 12 + 6 + 194 + 28 = 240 still fits.
    EXPECT_EQ(Tov_MWL_Request_Add(&m_List, 2, 4, 1, 0, 194, big.data()), 0u);
}

// A response block filled as a send leaves it.
void Fill(TovMultipleResponse& response, const Bytes& records)
{
    // Resetting the cursor lets the walkers start at the first record. The records passed in must
    // fit in abAnswer.
    response.lCursor = 0;
    response.lLength = static_cast<int32_t>(records.size());
    std::memcpy(response.abAnswer, records.data(), records.size());
}

// A read record here is a 4-byte tag, a 2-byte status, a 2-byte count and then the data. So the
// first data starts at offset 8 and the second record at 10, and status FF FF comes back as -1. An
// empty block answers TOV_I_NO_MORE_DATA at once.
TEST(TovcomCltResponse, ReadRecordsWalkToNoMoreData)
{
    TovMultipleResponse response{};
    int32_t lTag = 0, lStatus = 0, lCount = 0;
    std::uint8_t* pData = nullptr;
    EXPECT_EQ(Tov_MRL_Response_Next(&response, &lTag, &lStatus, &lCount, &pData),
              tov::TOV_I_NO_MORE_DATA);
    Fill(response, Hex("07 00 00 00 00 00 02 00 AA BB 08 00 00 00 FF FF 00 00"));
    ASSERT_EQ(Tov_MRL_Response_Next(&response, &lTag, &lStatus, &lCount, &pData), 0u);
    EXPECT_EQ(lTag, 7);
    EXPECT_EQ(lStatus, 0);
    ASSERT_EQ(lCount, 2);
    EXPECT_EQ(pData, response.abAnswer + 8);
    ASSERT_EQ(Tov_MRL_Response_Next(&response, &lTag, &lStatus, &lCount, &pData), 0u);
    EXPECT_EQ(lTag, 8);
    EXPECT_EQ(lStatus, -1);
    EXPECT_EQ(lCount, 0);
    EXPECT_EQ(Tov_MRL_Response_Next(&response, &lTag, &lStatus, &lCount, &pData),
              tov::TOV_I_NO_MORE_DATA);
    // Init walks the same records again.
    EXPECT_EQ(Tov_MRL_Response_Init(&response), 0u);
    ASSERT_EQ(Tov_MRL_Response_Next(&response, &lTag, &lStatus, &lCount, &pData), 0u);
    EXPECT_EQ(lTag, 7);
}

// With a 2-byte buffer for a 3-byte record, NextEx fails, leaves the tag untouched and keeps the
// cursor at 0. The retry with 3 bytes therefore reads the same record.
TEST(TovcomCltResponse, ASmallBufferKeepsTheRecordForTheNextCall)
{
    TovMultipleResponse response{};
    Fill(response, Hex("07 00 00 00 00 00 03 00 01 02 03"));
    int32_t lTag = -5, lStatus = -5, lCount = -5;
    std::uint8_t buffer[3] = {};
    EXPECT_EQ(Tov_MRL_Response_NextEx(&response, &lTag, &lStatus, 2, &lCount, buffer),
              tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
    EXPECT_EQ(lTag, -5);
    EXPECT_EQ(response.lCursor, 0);
    ASSERT_EQ(Tov_MRL_Response_NextEx(&response, &lTag, &lStatus, 3, &lCount, buffer), 0u);
    EXPECT_EQ(lTag, 7);
    EXPECT_EQ(lCount, 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), Hex("01 02 03"));
}

// Each cursor and length pair leaves no whole record to read: a length far beyond the block, a
// negative cursor, only 6 bytes left, and values near INT32_MAX where adding a record size could
// overflow. Each must end the walk instead of reading.
TEST(TovcomCltResponse, SpoiledCountsNeverLeadOutsideTheBlock)
{
    TovMultipleResponse response{};
    int32_t lTag = 0, lStatus = 0, lCount = 0, lResult = 0;
    std::uint8_t* pData = nullptr;
    const struct
    {
        int32_t lCursor, lLength;
    } cases[] = {{0, 100000}, {-8, 16}, {290, 296}, {0x7FFFFFF0, 0x7FFFFFFF}};
    for (const auto& c : cases)
    {
        response.lCursor = c.lCursor;
        response.lLength = c.lLength;
        EXPECT_EQ(Tov_MRL_Response_Next(&response, &lTag, &lStatus, &lCount, &pData),
                  tov::TOV_I_NO_MORE_DATA);
    }
    // A record whose count runs past the answer.
    Fill(response, Hex("07 00 00 00 00 00 10 00 01 02"));
    EXPECT_EQ(Tov_MRL_Response_Next(&response, &lTag, &lStatus, &lCount, &pData),
              tov::TOV_I_NO_MORE_DATA);
    // Write records end at 144 bytes.
    response.lCursor = 0;
    response.lLength = 200;
    EXPECT_EQ(Tov_MWL_Response_Next(&response, &lTag, &lResult), tov::TOV_I_NO_MORE_DATA);
}

// A write record is 8 bytes, a 4-byte tag and a 4-byte result. Init moves the cursor back to 0.
TEST(TovcomCltResponse, WriteRecords)
{
    TovMultipleResponse response{};
    Fill(response, Hex("01 00 00 00 00 00 00 00 02 00 00 00 FF FF FF FF"));
    int32_t lTag = 0, lResult = 0;
    ASSERT_EQ(Tov_MWL_Response_Next(&response, &lTag, &lResult), 0u);
    EXPECT_EQ(lTag, 1);
    EXPECT_EQ(lResult, 0);
    ASSERT_EQ(Tov_MWL_Response_Next(&response, &lTag, &lResult), 0u);
    EXPECT_EQ(lTag, 2);
    EXPECT_EQ(lResult, -1);
    EXPECT_EQ(Tov_MWL_Response_Next(&response, &lTag, &lResult), tov::TOV_I_NO_MORE_DATA);
    EXPECT_EQ(Tov_MWL_Response_Init(&response), 0u);
    EXPECT_EQ(response.lCursor, 0);
}
} // namespace
