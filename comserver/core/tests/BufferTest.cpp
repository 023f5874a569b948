/*
 * Checks CBuffer's bounded copy in and out. Set stores a length within the capacity, 1024 in these
 * cases. Get refuses an output smaller than the stored length. GetAt answers 0xFF outside the
 * data. SetAt writes at an offset without changing the stored length. A buffer made with capacity
 * 0 is invalid and answers out of memory to every write or read.
 */
#include "comserver/core/Buffer.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Buffer, SetAndGet)
{
    CBuffer buffer;
    ASSERT_TRUE(buffer.IsValid());
    const std::vector<std::uint8_t> bytes = {0xE0, 0x00, 0x01};
    EXPECT_EQ(buffer.Set(bytes.data(), 3), tov::TOV_OK);
    EXPECT_EQ(buffer.GetLength(), 3);
    EXPECT_EQ(buffer.GetAt(0), 0xE0);
    EXPECT_EQ(buffer.GetAt(2), 0x01);
    EXPECT_EQ(buffer.GetAt(3), 0xFF);
    EXPECT_EQ(buffer.GetAt(-1), 0xFF);

    std::vector<std::uint8_t> out(3, 0);
    // An output of 2 cannot hold the 3 stored bytes, so Get refuses instead of cutting the data
    // short.
    EXPECT_EQ(buffer.Get(out.data(), 2), tov::TOV_E_TOO_MANY_DATA);
    EXPECT_EQ(buffer.Get(out.data(), 3), tov::TOV_OK);
    EXPECT_EQ(out, bytes);

    EXPECT_EQ(buffer.Set(nullptr, 0), tov::TOV_OK); // empties it
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.Get(nullptr, 0), tov::TOV_OK);
}

TEST(Buffer, LengthOutsideTheCapacityEmptiesTheBuffer)
{
    const std::vector<std::uint8_t> big(1025, 0x55);
    for (std::int32_t lLength : {1025, -1})
    {
        SCOPED_TRACE(lLength);
        CBuffer buffer;
        ASSERT_EQ(buffer.Set(big.data(), 2), tov::TOV_OK);
        // A length above 1024 and a negative length both fail, and the 2 bytes stored before are
        // dropped, not kept.
        EXPECT_EQ(buffer.Set(big.data(), lLength), tov::TOV_E_TOO_MANY_DATA);
        EXPECT_EQ(buffer.GetLength(), 0);
    }
    CBuffer full;
    EXPECT_EQ(full.Set(big.data(), 1024), tov::TOV_OK);
    EXPECT_EQ(full.GetLength(), 1024);
}

TEST(Buffer, SetAtWritesInPlaceWithinTheCapacity)
{
    CBuffer buffer(8);
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    struct SCase
    {
        std::int32_t lOffset, lLength;
        TovResult result;
    };
    // Offset plus length must stay within 8. 4+4 fits exactly, 5+4 is 9 and fails, 8+0 writes
    // nothing at the end, and 0x7FFFFFFF+4 is expected to fail, not wrap to a small sum.
    const SCase cases[] = {
        {0, 4, tov::TOV_OK},
        {4, 4, tov::TOV_OK},
        {5, 4, tov::TOV_E_TOO_MANY_DATA},
        {8, 0, tov::TOV_OK},
        {9, 0, tov::TOV_E_TOO_MANY_DATA},
        {-1, 1, tov::TOV_E_TOO_MANY_DATA},
        {0, -1, tov::TOV_E_TOO_MANY_DATA},
        {0x7FFFFFFF, 4, tov::TOV_E_TOO_MANY_DATA},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lOffset << "/" << c.lLength);
        EXPECT_EQ(buffer.SetAt(bytes, c.lOffset, c.lLength), c.result);
    }
    // Index 5 holds 2 from the {4, 4} case, as the second byte written at offset 4.
    EXPECT_EQ(buffer.GetData()[5], 2);
    EXPECT_EQ(buffer.GetLength(), 0); // the stored length is set by Set only
}

TEST(Buffer, InvalidBufferAnswersOutOfMemory)
{
    CBuffer buffer(0);
    EXPECT_FALSE(buffer.IsValid());
    const std::uint8_t byte = 1;
    std::uint8_t out = 0;
    EXPECT_EQ(buffer.Set(&byte, 1), tov::TOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(buffer.Get(&out, 1), tov::TOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(buffer.SetAt(&byte, 0, 1), tov::TOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.GetAt(0), 0xFF);
}
