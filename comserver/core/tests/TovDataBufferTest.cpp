/*
 * Checks the data buffer, its pool and its queue. CTovDataBuffer has a fixed capacity, a length
 * and a read cursor. These cases pin down that a new buffer without data is filled with 'x', that
 * Push and Append refuse rather than overflow, and that every length change keeps the cursor
 * within the length. CTovDataBuffers lends buffers of 2048 bytes by default, takes them back
 * emptied for reuse, and counts lent and free ones. CTovDataBufferList is a first-in first-out
 * queue whose Close wakes a blocked Remove.
 */
#include "comserver/core/TovDataBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(TovDataBuffer, NewBufferWithoutDataIsEmptyOverFillBytes)
{
    int owner = 0;
    CTovDataBuffer buffer(&owner, nullptr, 16);
    ASSERT_TRUE(buffer.IsValid());
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.GetCapacity(), 16u);
    EXPECT_EQ(buffer.GetOwner(), &owner);
    EXPECT_TRUE(buffer.AtEnd());
    // The unused bytes hold the fill value 'x', which GetData shows even though the length is 0.
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(buffer.GetData()[i], 'x');
    std::uint8_t byte = 0;
    EXPECT_FALSE(buffer.ReadNext(byte));
    EXPECT_FALSE(buffer.PeekAt(byte, 0));
}

TEST(TovDataBuffer, InitialDataFillsTheBuffer)
{
    const std::uint8_t data[] = {1, 2, 3};
    CTovDataBuffer buffer(nullptr, data, 3);
    ASSERT_TRUE(buffer.IsValid());
    EXPECT_EQ(buffer.GetLength(), 3);
    // Initial data of 3 bytes in a capacity of 3 leaves no room, so Push fails.
    EXPECT_FALSE(buffer.Push(4));
    std::uint8_t byte = 0;
    EXPECT_TRUE(buffer.PeekAt(byte, 2));
    EXPECT_EQ(byte, 3);
    // PeekAt reads by absolute index within the length, independent of the cursor; 3 and -1 both
    // lie outside.
    EXPECT_FALSE(buffer.PeekAt(byte, 3));
    EXPECT_FALSE(buffer.PeekAt(byte, -1));
}

TEST(TovDataBuffer, SizeZeroIsInvalid)
{
    CTovDataBuffer buffer(nullptr, nullptr, 0);
    EXPECT_FALSE(buffer.IsValid());
    EXPECT_FALSE(buffer.Push(1));
    EXPECT_FALSE(buffer.Append(nullptr, 0));
    EXPECT_EQ(buffer.GetLength(), 0);
}

TEST(TovDataBuffer, PushReadAndCursor)
{
    CTovDataBuffer buffer(nullptr, nullptr, 4);
    for (std::uint8_t b : {10, 20, 30, 40})
        EXPECT_TRUE(buffer.Push(b));
    EXPECT_FALSE(buffer.Push(50)); // full: dropped
    EXPECT_EQ(buffer.GetLength(), 4);

    std::uint8_t byte = 0;
    EXPECT_TRUE(buffer.ReadNext(byte));
    EXPECT_EQ(byte, 10);
    EXPECT_TRUE(buffer.ReadNext(byte));
    EXPECT_EQ(buffer.Remaining(), 2);
    EXPECT_EQ(buffer.GetCursor(), 2);
    // Reads index 0 again without moving the cursor from 2.
    EXPECT_TRUE(buffer.PeekAt(byte, 0));
    EXPECT_EQ(byte, 10);
    EXPECT_EQ(buffer.GetCursor(), 2);
    EXPECT_TRUE(buffer.ReadNext(byte));
    EXPECT_TRUE(buffer.ReadNext(byte));
    EXPECT_EQ(byte, 40);
    EXPECT_TRUE(buffer.AtEnd());
    EXPECT_FALSE(buffer.ReadNext(byte));
    buffer.Rewind();
    EXPECT_EQ(buffer.Remaining(), 4);
}

TEST(TovDataBuffer, AppendIsAllOrNothing)
{
    CTovDataBuffer buffer(nullptr, nullptr, 4);
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(buffer.Append(bytes, 3));
    // 3 stored plus 2 would exceed 4, so nothing is appended; a single byte then fits exactly.
    EXPECT_FALSE(buffer.Append(bytes, 2));
    EXPECT_EQ(buffer.GetLength(), 3);
    EXPECT_TRUE(buffer.Append(bytes, 1));
    EXPECT_EQ(buffer.GetLength(), 4);
    EXPECT_EQ(buffer.GetData()[3], 1);
}

// Every change of length keeps 0 <= cursor <= length <= capacity, so that
// "length - cursor" bytes from the cursor are always inside the array.
TEST(TovDataBuffer, LengthChangesKeepTheCursorInside)
{
    struct SCase
    {
        const char* szName;
        std::uint32_t uiReadBefore;
        void (*change)(CTovDataBuffer&);
        std::int32_t lLength, lCursor;
    };
    // Each case pushes 6 bytes into capacity 8 and reads some of them first. SetLength is clamped
    // to the capacity: 100 and the count cast from -1 both give 8. Shortening below the cursor
    // pulls the cursor down to the new length, e.g. cursor 6 with length 2 gives cursor 2.
    const SCase cases[] = {
        {"Clear", 6, [](CTovDataBuffer& b) { b.Clear(); }, 0, 0},
        {"SetLength below cursor", 6, [](CTovDataBuffer& b) { b.SetLength(2); }, 2, 2},
        {"SetLength above cursor", 2, [](CTovDataBuffer& b) { b.SetLength(5); }, 5, 2},
        {"SetLength beyond capacity", 3, [](CTovDataBuffer& b) { b.SetLength(100); }, 8, 3},
        {"SetLength of a negative count", 3,
         [](CTovDataBuffer& b) { b.SetLength(static_cast<std::uint32_t>(-1)); }, 8, 3},
        {"SetLength 0", 4, [](CTovDataBuffer& b) { b.SetLength(0); }, 0, 0},
        {"Init", 5, [](CTovDataBuffer& b) { b.Init(nullptr); }, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CTovDataBuffer buffer(nullptr, nullptr, 8);
        for (std::uint8_t b = 0; b < 6; ++b)
            buffer.Push(b);
        std::uint8_t byte = 0;
        for (std::uint32_t i = 0; i < c.uiReadBefore; ++i)
            buffer.ReadNext(byte);
        c.change(buffer);
        EXPECT_EQ(buffer.GetLength(), c.lLength);
        EXPECT_EQ(buffer.GetCursor(), c.lCursor);
        EXPECT_EQ(buffer.Remaining(), c.lLength - c.lCursor);
        EXPECT_GE(buffer.Remaining(), 0);
    }
}

TEST(TovDataBuffers, ReturnedBufferIsLentAgainEmpty)
{
    CTovDataBuffers pool;
    ASSERT_TRUE(pool.IsValid());
    int line = 0;
    // The pool lends with the given owner; the default size gives 2048 bytes.
    TovDataBufferPtr first = pool.RequestDataBuffer(&line);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCapacity(), 2048u);
    EXPECT_EQ(first->GetOwner(), &line);
    first->Push(1);
    first->Push(2);
    std::uint8_t byte = 0;
    first->ReadNext(byte);
    CTovDataBuffer* pFirst = first.get();
    pool.ReturnDataBuffer(std::move(first));

    int other = 0;
    TovDataBufferPtr again = pool.RequestDataBuffer(&other);
    // The same object is lent again, with its length, cursor and owner reset.
    EXPECT_EQ(again.get(), pFirst);
    EXPECT_EQ(again->GetLength(), 0);
    EXPECT_EQ(again->GetCursor(), 0);
    EXPECT_EQ(again->GetOwner(), &other);
    pool.ReturnDataBuffer(std::move(again));
}

TEST(TovDataBuffers, CountsOutstandingAndFreeBuffers)
{
    CTovDataBuffers pool;
    std::vector<TovDataBufferPtr> lent;
    for (int i = 0; i < 3; ++i)
        lent.push_back(pool.RequestDataBuffer(nullptr));
    EXPECT_EQ(pool.GetOutstandingCount(), 3);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    pool.ReturnDataBuffer(std::move(lent[0]));
    EXPECT_EQ(pool.GetOutstandingCount(), 2);
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    // Returning null changes no count.
    pool.ReturnDataBuffer(nullptr); // ignored
    EXPECT_EQ(pool.GetOutstandingCount(), 2);
    pool.ReturnDataBuffer(std::move(lent[1]));
    pool.ReturnDataBuffer(std::move(lent[2]));
    EXPECT_EQ(pool.GetOutstandingCount(), 0);
    EXPECT_EQ(pool.GetFreeCount(), 3u);
}

TEST(TovDataBuffers, PoolSizeLimit)
{
    CTovDataBuffers largest(60000);
    EXPECT_TRUE(largest.IsValid());
    EXPECT_NE(largest.RequestDataBuffer(nullptr), nullptr);

    // 60000 is the largest size the pool accepts; 60001 makes it invalid, and it then lends
    // nothing.
    CTovDataBuffers tooLarge(60001);
    EXPECT_FALSE(tooLarge.IsValid());
    EXPECT_EQ(tooLarge.RequestDataBuffer(nullptr), nullptr);
    EXPECT_EQ(tooLarge.GetOutstandingCount(), 0);

    CTovDataBuffers empty(0); // buffers of size 0 cannot be made
    // Size 0 gives no buffer and counts none as outstanding.
    EXPECT_EQ(empty.RequestDataBuffer(nullptr), nullptr);
    EXPECT_EQ(empty.GetOutstandingCount(), 0);
}

TEST(TovDataBufferList, FirstInFirstOut)
{
    CTovDataBufferList list;
    EXPECT_TRUE(list.IsEmpty());
    // Remove(0) on an empty list gives null.
    EXPECT_EQ(list.Remove(0), nullptr);
    for (std::uint8_t b : {1, 2, 3})
    {
        // The list's first byte matches b after the loop, so each buffer holds its own copy of the
        // byte, not a pointer to the loop variable.
        auto buffer = std::make_unique<CTovDataBuffer>(nullptr, &b, 1);
        list.Add(std::move(buffer));
    }
    list.Add(nullptr); // ignored
    EXPECT_FALSE(list.IsEmpty());
    for (std::uint8_t b : {1, 2, 3})
    {
        TovDataBufferPtr buffer = list.Remove(0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetData()[0], b);
    }
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Remove(1), nullptr);
}

TEST(TovDataBufferList, CloseWakesAWaitingReaderAndEndsWaiting)
{
    CTovDataBufferList list;
    TovDataBufferPtr received = std::make_unique<CTovDataBuffer>(nullptr, nullptr, 1);
    // Whether Close comes before or after the reader blocks, Remove answers null, as the later
    // Remove on the closed list shows.
    std::thread reader([&] { received = list.Remove(CTovDataBufferList::kInfinite); });
    list.Close();
    reader.join();
    EXPECT_EQ(received, nullptr);
    EXPECT_TRUE(list.IsClosed());
    EXPECT_EQ(list.Remove(CTovDataBufferList::kInfinite), nullptr);

    // What was queued can still be taken out, for example to give it back.
    std::uint8_t b = 7;
    // Add still queues after Close, and Remove hands queued buffers back before reporting the
    // close.
    list.Add(std::make_unique<CTovDataBuffer>(nullptr, &b, 1));
    TovDataBufferPtr left = list.Remove(CTovDataBufferList::kInfinite);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetData()[0], 7);
}
