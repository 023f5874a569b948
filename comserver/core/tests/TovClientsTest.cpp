/*
 * Checks CTovClients against a fixed clock and UTC, so the creation time in each list record is
 * known. The list record is an 8-byte header (a 1, then the count, both as little-endian int32)
 * followed by 280 bytes per client. Each entry holds a valid flag, eight 16-bit time words, a
 * 256-byte name field and the handle. Other cases check that deleting a client removes its number
 * and entry while holders of the object still see it marked deleted. They also check that
 * destroying the list deletes every client from the handle table.
 */
#include "comserver/core/TovClients.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
std::int32_t Int32At(const std::vector<std::uint8_t>& r, std::size_t pos)
{
    // The top byte is widened to unsigned before the 24-bit shift, so a byte of 0x80 or more does
    // not shift into the sign bit of int.
    return static_cast<std::int32_t>(r[pos] | r[pos + 1] << 8 | r[pos + 2] << 16 |
                                     static_cast<std::uint32_t>(r[pos + 3]) << 24);
}

std::uint16_t Word(const std::vector<std::uint8_t>& r, std::size_t pos)
{
    return static_cast<std::uint16_t>(r[pos] | r[pos + 1] << 8);
}

// Clients created at a known instant, seen in UTC.
class TovClientsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Makes any local-time conversion of the creation time give the same numbers on every
        // machine.
        setenv("TZ", "UTC", 1);
        tzset();
        platform::SetClock(&m_Clock);
    }
    void TearDown() override { platform::SetClock(nullptr); }

    // 2023-11-14 22:13:20.123 UTC, a Tuesday.
    platform::CFakeClock m_Clock{1'700'000'000'123};
    // Declared before m_Clients, so it is constructed first and destroyed last, outliving the list
    // that refers to it.
    CTovHandles m_Handles;
    CTovClients m_Clients{m_Handles};
};
} // namespace

TEST_F(TovClientsTest, EmptyListIsTheHeaderAlone)
{
    std::vector<std::uint8_t> record;
    EXPECT_EQ(m_Clients.GetClientList(record), 8u);
    // The 1 and a count of 0, each as four little-endian bytes.
    EXPECT_EQ(record, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TovClientsTest, ListRecordHasTheExactLayout)
{
    const std::string strLong(300, 'L');
    const std::string strExact(256, 'E');
    const std::int32_t hFirst = m_Clients.CreateClient("Tagserver");
    m_Clock.Advance(1000);
    const std::int32_t hSecond = m_Clients.CreateClient(strLong);
    const std::int32_t hThird = m_Clients.CreateClient(strExact);

    std::vector<std::uint8_t> record;
    ASSERT_EQ(m_Clients.GetClientList(record), 8u + 3 * 280);
    ASSERT_EQ(record.size(), 8u + 3 * 280);
    EXPECT_EQ(Int32At(record, 0), 1);
    EXPECT_EQ(Int32At(record, 4), 3);

    // Client 0: valid flag, time as eight words, name padded with zeros, handle.
    EXPECT_EQ(Int32At(record, 8), 1);
    // Word 2 is the weekday, 2 for Tuesday when Sunday is 0.
    const std::uint16_t time[8] = {2023, 11, 2, 14, 22, 13, 20, 123};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Word(record, 12 + 2 * i), time[i]) << "word " << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[28])), "Tagserver");
    // The name field spans bytes 28 to 283; after the 9 characters of Tagserver, from byte 37 on,
    // every byte must be zero.
    for (std::size_t i = 28 + 9; i < 284; ++i)
        ASSERT_EQ(record[i], 0) << i;
    EXPECT_EQ(Int32At(record, 284), hFirst);

    // Client 1: taken a second later; a long name fills the field without a zero.
    const std::size_t e1 = 8 + 280;
    // Word 6 is the seconds: 20 plus the one second advanced gives 21; e1 + 4 skips the valid
    // flag.
    EXPECT_EQ(Word(record, e1 + 4 + 2 * 6), 21);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[e1 + 20]), 256),
              strLong.substr(0, 256));
    EXPECT_EQ(Int32At(record, e1 + 276), hSecond);

    // Client 2: a name of exactly 256 characters fills it too.
    const std::size_t e2 = 8 + 2 * 280;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[e2 + 20]), 256), strExact);
    EXPECT_EQ(Int32At(record, e2 + 276), hThird);
}

TEST_F(TovClientsTest, DeleteClientRemovesEntryAndNumber)
{
    const std::int32_t hA = m_Clients.CreateClient("A");
    const std::int32_t hB = m_Clients.CreateClient("B");
    const std::int32_t hC = m_Clients.CreateClient("C");
    // The RPC context of B keeps its client while B is deleted.
    std::shared_ptr<CTovClient> contextB = m_Handles.Find<CTovClient>(hB);
    ASSERT_NE(contextB, nullptr);
    const void* pContext = contextB.get(); // as the RPC context carries it
    EXPECT_EQ(m_Handles.GetHandleOfObject(pContext), hB);

    m_Clients.DeleteClient(hB);
    m_Clients.DeleteClient(hB);  // gone already: nothing happens
    m_Clients.DeleteClient(999); // never existed

    EXPECT_TRUE(contextB->IsDeleted());
    EXPECT_EQ(contextB->GetName(), "B");
    // Deletion removes the entry, so the address no longer maps to a number even though the object
    // is still alive.
    EXPECT_EQ(m_Handles.GetHandleOfObject(contextB.get()), 0);
    EXPECT_EQ(m_Handles.Find<CTovClient>(hB), nullptr);
    // A stale context address is merely not found.
    const void* pStale = contextB.get();
    contextB.reset();
    EXPECT_EQ(m_Handles.GetHandleOfObject(pStale), 0);

    std::vector<std::uint8_t> record;
    ASSERT_EQ(m_Clients.GetClientList(record), 8u + 2 * 280);
    EXPECT_EQ(Int32At(record, 4), 2);
    EXPECT_EQ(Int32At(record, 284), hA);
    EXPECT_EQ(Int32At(record, 284 + 280), hC);
    // Numbers are not reused: D gets the number after C's, not B's freed one.
    EXPECT_EQ(m_Clients.CreateClient("D"), hC + 1);
}

TEST_F(TovClientsTest, DestroyingTheListDeletesEveryClient)
{
    std::shared_ptr<CTovClient> kept;
    {
        CTovClients clients(m_Handles);
        kept = m_Handles.Find<CTovClient>(clients.CreateClient("kept"));
        clients.CreateClient("other");
        // Each client took one entry in the shared table.
        EXPECT_EQ(m_Handles.GetCount(), 2u);
    }
    EXPECT_EQ(m_Handles.GetCount(), 0u);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsDeleted());
}
