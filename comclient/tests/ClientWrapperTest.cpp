/*
 * Checks the helpers that move an RPC answer into a caller's buffer. CopyCounted always reports
 * the answer's length, but copies only on success into a buffer large enough. CopyFixed refuses a
 * shorter answer, and CopyTruncating copies as much as fits. Answers are built with malloc, as the
 * runtime hands them over, and buffers are prefilled with 0xEE so untouched bytes show.
 */
#include "comclient/ClientWrapper.h"
#include "common/TovResult.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tovclt;

namespace
{
// An answer as the runtime hands it over: allocated with malloc.
void Fill(CRpcBuffer& answer, std::vector<std::uint8_t> bytes)
{
    answer.n = static_cast<std::int32_t>(bytes.size());
    answer.p = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(answer.p, bytes.data(), bytes.size());
}
} // namespace

TEST(CopyOut, CountedStoresTheCountAndRefusesTooSmallBuffers)
{
    struct SCase
    {
        const char* what;
        TovResult result;
        std::vector<std::uint8_t> answer;
        std::int32_t bufferSize;
        TovResult expected;
        std::vector<std::uint8_t> buffer; // afterwards
    };
    // The server's failure wins over the size check: in "failed and too long" a 3-byte answer into
    // a 1-byte buffer answers 0xA0000024, not TOV_E_RECEIVEBUFFER_TOO_SMALL.
    const SCase cases[] = {
        {"fits", 0, {1, 2, 3}, 4, 0, {1, 2, 3, 0xEE}},
        {"exactly", 0, {1, 2, 3}, 3, 0, {1, 2, 3, 0xEE}},
        {"too long", 0, {1, 2, 3}, 2, tov::TOV_E_RECEIVEBUFFER_TOO_SMALL, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"server failed", 0xE0000038, {1, 2, 3}, 4, 0xE0000038, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"failed and too long", 0xA0000024, {1, 2, 3}, 1, 0xA0000024, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"empty", 0, {}, 0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const SCase& c : cases)
    {
        CRpcBuffer answer;
        // The empty case keeps the default buffer instead of a zero-byte malloc.
        if (!c.answer.empty())
            Fill(answer, c.answer);
        std::vector<std::uint8_t> buffer(4, 0xEE);
        std::int32_t count = -1;
        EXPECT_EQ(CopyCounted(c.result, answer, c.bufferSize, &count, buffer.data()), c.expected)
            << c.what;
        // The count equals the answer's length in every case, including failures and buffers that
        // are too small.
        EXPECT_EQ(count, static_cast<std::int32_t>(c.answer.size())) << c.what;
        EXPECT_EQ(buffer, c.buffer) << c.what;
    }
    // A record the server could not allocate: the length stands alone.
    CRpcBuffer missing;
    missing.n = 288;
    std::vector<std::uint8_t> buffer(300, 0xEE);
    std::int32_t count = 0;
    EXPECT_EQ(CopyCounted(0, missing, 300, &count, buffer.data()), 0u);
    EXPECT_EQ(count, 288);
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST(CopyOut, FixedCopiesOnlyTheExpectedLengthAndTruncatingTheSmallerOne)
{
    std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    CRpcBuffer shorter;
    Fill(shorter, {1, 2, 3});
    EXPECT_FALSE(CopyFixed(shorter, 4, buffer));
    EXPECT_EQ(buffer[0], 0xEE);
    CRpcBuffer exact;
    Fill(exact, {1, 2, 3, 4});
    EXPECT_TRUE(CopyFixed(exact, 4, buffer));
    EXPECT_EQ(buffer[3], 4);

    std::uint8_t small[2] = {};
    EXPECT_EQ(CopyTruncating(exact, 2, small), 2);
    EXPECT_EQ(small[1], 2);
    std::uint8_t large[8] = {};
    EXPECT_EQ(CopyTruncating(shorter, 8, large), 3);
    EXPECT_EQ(CopyTruncating(CRpcBuffer{}, 8, large), 0);
    // A negative size copies nothing and answers 0.
    EXPECT_EQ(CopyTruncating(exact, -1, large), 0);
}
