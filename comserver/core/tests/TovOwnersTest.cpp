/*
 * Tests the owner list of a shared object. A client added twice needs two removals, and
 * RemoveClient reports whether an entry went. A null client is ignored, and the list holds clients
 * without keeping them alive. Clients come from a real handle table and client list, so they carry
 * numbers.
 */
#include "comserver/core/TovOwners.h"

#include <gtest/gtest.h>

namespace
{
class TovOwnersTest : public ::testing::Test
{
protected:
    std::shared_ptr<CTovClient> NewClient(const char* szName)
    {
        return m_Handles.Find<CTovClient>(m_Clients.CreateClient(szName));
    }

    CTovHandles m_Handles;
    CTovClients m_Clients{m_Handles};
    CTovOwners m_Owners;
};
} // namespace

TEST_F(TovOwnersTest, ClientThatJoinedTwiceStaysOwnerUntilBothEntriesAreGone)
{
    auto a = NewClient("A");
    m_Owners.AddClient(a);
    m_Owners.AddClient(a);
    EXPECT_TRUE(m_Owners.IsClient(a));
    EXPECT_TRUE(m_Owners.RemoveClient(a));
    EXPECT_TRUE(m_Owners.IsClient(a));
    EXPECT_FALSE(m_Owners.IsEmpty());
    EXPECT_TRUE(m_Owners.RemoveClient(a));
    EXPECT_FALSE(m_Owners.IsClient(a));
    EXPECT_TRUE(m_Owners.IsEmpty());
    // With no entry left, RemoveClient returns false.
    EXPECT_FALSE(m_Owners.RemoveClient(a));
}

TEST_F(TovOwnersTest, SharedAdapterGoesWithItsLastOwner)
{
    auto creator = NewClient("creator");
    auto joiner = NewClient("joiner");
    auto stranger = NewClient("stranger");
    m_Owners.AddClient(creator);
    m_Owners.AddClient(joiner);

    EXPECT_FALSE(m_Owners.RemoveClient(stranger));
    EXPECT_FALSE(m_Owners.IsClient(stranger));
    EXPECT_TRUE(m_Owners.RemoveClient(creator));
    EXPECT_FALSE(m_Owners.IsEmpty()); // the joiner still uses it
    EXPECT_TRUE(m_Owners.IsClient(joiner));
    EXPECT_TRUE(m_Owners.RemoveClient(joiner));
    EXPECT_TRUE(m_Owners.IsEmpty());
}

TEST_F(TovOwnersTest, NullIsNeverAnOwner)
{
    m_Owners.AddClient(nullptr);
    EXPECT_TRUE(m_Owners.IsEmpty());
    EXPECT_FALSE(m_Owners.IsClient(nullptr));
    EXPECT_FALSE(m_Owners.RemoveClient(nullptr));
}

// The list stays non-empty after its only owner is released, yet a new client is not mistaken for
// the expired one.
TEST_F(TovOwnersTest, OwnerListDoesNotKeepAClientAlive)
{
    auto gone = std::make_shared<CTovClient>("gone");
    std::weak_ptr<CTovClient> watch = gone;
    m_Owners.AddClient(gone);
    gone.reset();
    EXPECT_TRUE(watch.expired());
    // A later client is another identity, wherever it is allocated.
    auto later = std::make_shared<CTovClient>("later");
    EXPECT_FALSE(m_Owners.IsClient(later));
    EXPECT_FALSE(m_Owners.IsEmpty());
}
