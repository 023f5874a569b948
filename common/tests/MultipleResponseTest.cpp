/*
 * Tests the response block: ResponseReset empties it, ResponseAppend adds records of tag, status
 * and data, and ResponseNext walks them from a cursor kept in the block, refusing any record
 * outside the block or its answer length.
 */
#include "common/MultipleResponse.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MultipleResponse, RecordsFollowOneAnotherAndEndWithNoMoreData)
{
    std::vector<std::uint8_t> block(64, 0xEE);
    tov::SResponseRecord record;
    tov::ResponseReset(block);
    EXPECT_EQ(tov::ResponseNext(block, record), tov::TOV_I_NO_MORE_DATA);

    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(tov::ResponseAppend(block, 7, tov::kItemStatusGood, data), tov::TOV_OK);
    ASSERT_EQ(tov::ResponseAppend(block, -2, tov::kItemStatusFailed, {}), tov::TOV_OK);
    // The length counts records only: 8 + 3 for the first and 8 for the data-less second.
    EXPECT_EQ(tov::ResponseLength(block), 8 + 3 + 8);

    ASSERT_EQ(tov::ResponseNext(block, record), tov::TOV_OK);
    EXPECT_EQ(record.iTag, 7);
    EXPECT_EQ(record.uStatus, 0);
    ASSERT_EQ(record.uLength, 3);
    // The data follows the 8-byte block header and the record's own 8-byte header.
    EXPECT_EQ(record.pData, block.data() + 16);
    EXPECT_EQ(record.pData[2], 3);
    ASSERT_EQ(tov::ResponseNext(block, record), tov::TOV_OK);
    EXPECT_EQ(record.iTag, -2);
    EXPECT_EQ(record.uStatus, 0xFFFF);
    EXPECT_EQ(record.uLength, 0);
    // The cursor counts record bytes as ResponseLength does, so after both records it is also 19.
    EXPECT_EQ(tov::ResponseCursor(block), 19);
    EXPECT_EQ(tov::ResponseNext(block, record), tov::TOV_I_NO_MORE_DATA);
}

TEST(MultipleResponse, BlockBoundsAreKept)
{
    std::vector<std::uint8_t> block(8 + 20);
    tov::ResponseReset(block);
    const std::uint8_t data[12] = {};
    // 8 record header bytes plus 12 data bytes fill the 20 bytes after the block header, so even
    // an empty record no longer fits.
    EXPECT_EQ(tov::ResponseAppend(block, 1, 0, data), tov::TOV_OK); // exactly full
    EXPECT_EQ(tov::ResponseAppend(block, 2, 0, {}), tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);

    // A record whose length runs past the answer length is no record.
    tov::SResponseRecord record;
    // Byte 4 holds the answer length: 10 cuts the 20-byte record, and 100 exceeds what the block
    // holds after its header.
    block[4] = 10;
    EXPECT_EQ(tov::ResponseNext(block, record), tov::TOV_I_NO_MORE_DATA);
    // Nor is a length beyond the block, or a cursor before it.
    block[4] = 100;
    EXPECT_EQ(tov::ResponseNext(block, record), tov::TOV_I_NO_MORE_DATA);
    block[4] = 20;
    // Bytes 0 to 3 hold the cursor, set here to all ones.
    block[0] = 0xFF, block[1] = 0xFF, block[2] = 0xFF, block[3] = 0xFF;
    EXPECT_EQ(tov::ResponseNext(block, record), tov::TOV_I_NO_MORE_DATA);
}
