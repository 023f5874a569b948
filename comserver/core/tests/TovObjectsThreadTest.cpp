// The handle table, the client list, the pool and the queue are used at the
// same time by the RPC threads and an adapter's threads.

#include "comserver/core/TovClients.h"
#include "comserver/core/TovDataBuffer.h"
#include "comserver/core/tests/TovObjectsForTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
// kThreads × kRounds sets how many handle numbers the first test expects: 1200.
constexpr int kThreads = 4;
constexpr int kRounds = 300;

// Passes each thread its index 0..n−1 and joins them all before returning, so locals captured by
// reference outlive the threads.
template <class F> void RunThreads(int n, F f)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back(f, i);
    for (auto& t : threads)
        t.join();
}
} // namespace

// 1200 registrations must give 1200 distinct numbers with minimum 2 and maximum 1201, so they run
// without gaps. Find resolves a number only to its own handle type, so a line is never found as an
// adapter. Lines marked deleted on even rounds and lines merely dropped on odd rounds must both
// leave the table empty.
TEST(TovObjectsThreads, HandleTableIssuesEachNumberOnce)
{
    CTovHandles handles;
    std::vector<std::vector<std::int32_t>> issued(kThreads);
    RunThreads(kThreads,
               [&](int t)
               {
                   for (int i = 0; i < kRounds; ++i)
                   {
                       auto line = MakeRegistered<CTestLine>(handles, TovHandleLine);
                       const std::int32_t lNumber = line->GetHandle();
                       issued[t].push_back(lNumber);
                       EXPECT_EQ(handles.Find<CTestLine>(lNumber), line);
                       EXPECT_EQ(handles.Find<CTestAdapter>(lNumber), nullptr);
                       // Probe numbers of the other threads, which come and go.
                       handles.GetObjectOfHandle(lNumber - 1);
                       if (i % 2 == 0)
                           line->MarkDeleted();
                   }
               });
    std::set<std::int32_t> all;
    for (const auto& v : issued)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_EQ(*all.begin(), 2);
    EXPECT_EQ(*all.rbegin(), 1 + kThreads * kRounds);
    EXPECT_EQ(handles.GetCount(), 0u);
}

// While four threads create and delete clients, a fifth keeps reading the client list. The record
// holds a little-endian 16-bit count in bytes 4 and 5, and its length must be 8 bytes plus 280 per
// client, however the list changes meanwhile. DeleteClient must mark the object deleted even
// though this thread still holds it.
TEST(TovObjectsThreads, ClientListStaysConsistentWhileClientsComeAndGo)
{
    CTovHandles handles;
    CTovClients clients(handles);
    std::atomic<bool> bDone{false};
    std::thread lister(
        [&]
        {
            std::vector<std::uint8_t> record;
            while (!bDone)
            {
                const std::uint32_t ulLength = clients.GetClientList(record);
                ASSERT_GE(record.size(), 8u);
                const std::uint32_t n = record[4] | record[5] << 8;
                EXPECT_EQ(ulLength, 8 + 280 * n);
            }
        });
    RunThreads(kThreads,
               [&](int t)
               {
                   for (int i = 0; i < kRounds / 3; ++i)
                   {
                       const std::int32_t hClient =
                           clients.CreateClient("client " + std::to_string(t));
                       auto context = handles.Find<CTovClient>(hClient);
                       ASSERT_NE(context, nullptr);
                       EXPECT_EQ(handles.GetHandleOfObject(context.get()), hClient);
                       clients.DeleteClient(hClient);
                       EXPECT_TRUE(context->IsDeleted());
                   }
               });
    bDone = true;
    lister.join();
    EXPECT_EQ(handles.GetCount(), 0u);
}

// Each thread fills a borrowed buffer with 64 copies of its own mark and yields before reading
// them back, so a buffer lent twice at once would show a foreign byte. Afterwards nothing is
// outstanding and at most as many buffers as threads are free.
TEST(TovObjectsThreads, PoolNeverLendsOneBufferTwice)
{
    CTovDataBuffers pool;
    RunThreads(kThreads,
               [&](int t)
               {
                   const auto mark = static_cast<std::uint8_t>(t + 1);
                   for (int i = 0; i < kRounds; ++i)
                   {
                       TovDataBufferPtr buffer = pool.RequestDataBuffer(&pool);
                       ASSERT_NE(buffer, nullptr);
                       for (int k = 0; k < 64; ++k)
                           buffer->Push(mark);
                       std::this_thread::yield();
                       std::uint8_t byte = 0;
                       while (buffer->ReadNext(byte))
                           ASSERT_EQ(byte, mark);
                       pool.ReturnDataBuffer(std::move(buffer));
                   }
               });
    EXPECT_EQ(pool.GetOutstandingCount(), 0);
    EXPECT_LE(pool.GetFreeCount(), static_cast<std::size_t>(kThreads));
}

// Four writers queue 1200 one-byte buffers while two readers block in Remove with kInfinite. Every
// buffer must be received once, checked by count and by sum: i % 7 over 300 rounds gives 42 × 21 +
// 15 = 897 per writer, 3588 in all. Close makes the waiting Removes return null, which ends the
// reader loops.
TEST(TovObjectsThreads, QueueHandsEveryBufferToExactlyOneReader)
{
    CTovDataBuffers pool;
    CTovDataBufferList list;
    std::atomic<int> lReceived{0};
    std::atomic<int> lSum{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back(
            [&]
            {
                while (TovDataBufferPtr buffer = list.Remove(CTovDataBufferList::kInfinite))
                {
                    std::uint8_t byte = 0;
                    buffer->ReadNext(byte);
                    lSum += byte;
                    ++lReceived;
                    pool.ReturnDataBuffer(std::move(buffer));
                }
            });
    RunThreads(kThreads,
               [&](int)
               {
                   for (int i = 0; i < kRounds; ++i)
                   {
                       TovDataBufferPtr buffer = pool.RequestDataBuffer(&list);
                       buffer->Push(static_cast<std::uint8_t>(i % 7));
                       list.Add(std::move(buffer));
                   }
               });
    // Close follows only after the readers have taken every buffer, so the counts do not depend on
    // what Close does with queued ones.
    while (!list.IsEmpty())
        std::this_thread::yield();
    list.Close();
    for (auto& t : readers)
        t.join();
    int lExpectedSum = 0;
    for (int i = 0; i < kRounds; ++i)
        lExpectedSum += i % 7;
    EXPECT_EQ(lReceived, kThreads * kRounds);
    EXPECT_EQ(lSum, kThreads * lExpectedSum);
    EXPECT_EQ(pool.GetOutstandingCount(), 0);
}

// An operation resolves an adapter, leaves the server lock and waits on it;
// meanwhile another client's rundown deletes the adapter. The waiter wakes,
// and the object stays valid memory until the waiter lets go of it.
TEST(TovObjectsThreads, DeletionWakesWaitersThatStillHoldTheObject)
{
    CTovHandles handles;
    std::int32_t hAdapter = 0;
    std::shared_ptr<CTestAdapter> owner =
        MakeRegistered<CTestAdapter>(handles, TovHandleMpiAdapter);
    hAdapter = owner->GetHandle();
    std::atomic<int> lWoken{0};
    std::atomic<int> lHolding{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kThreads; ++i)
        waiters.emplace_back(
            [&]
            {
                // Each waiter takes its own shared_ptr before counting itself, so the object
                // outlives the owner's reset. After waking, the handle reads 0 and OnDeleted has
                // run exactly once, even with four waiters.
                std::shared_ptr<CTestAdapter> adapter = handles.Find<CTestAdapter>(hAdapter);
                ++lHolding;
                ASSERT_NE(adapter, nullptr);
                if (adapter->WaitDeleted(platform::CEvent::kInfinite))
                    ++lWoken;
                EXPECT_EQ(adapter->GetHandle(), 0);
                EXPECT_EQ(adapter->m_lDeletedCalls, 1);
            });
    std::thread deleter(
        [&]
        {
            // Counted by the waiters themselves: the use count also counts
            // the copies a lookup makes while it runs.
            while (lHolding < kThreads)
                std::this_thread::yield();
            owner->MarkDeleted();
            owner.reset();
        });
    deleter.join();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(lWoken, kThreads);
    // After deletion the number no longer resolves.
    EXPECT_EQ(handles.Find<CTestAdapter>(hAdapter), nullptr);
}
