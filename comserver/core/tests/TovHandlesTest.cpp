/*
 * Checks the handle table that gives clients, adapters and lines their numbers. Numbers start at 2
 * and go up by one for every object of any type, and deleted numbers are not given out again. Find
 * answers only for the type a number was created for. The table does not keep objects alive: an
 * object that goes away takes its number with it, and a deleted object stays usable for those
 * still holding it.
 */
#include "comserver/core/TovHandles.h"
#include "comserver/core/TovClients.h"
#include "comserver/core/tests/TovObjectsForTest.h"

#include <gtest/gtest.h>

TEST(TovHandles, NumbersStartAtTwoAndAreNotReused)
{
    CTovHandles handles;
    CTovClients clients(handles);
    EXPECT_EQ(clients.CreateClient("first"), 2);
    // Adapters and lines draw from the same counter as clients.
    auto adapter = MakeRegistered<CTestAdapter>(handles, TovHandleMpiAdapter);
    EXPECT_EQ(adapter->GetHandle(), 3);
    auto line = MakeRegistered<CTestLine>(handles, TovHandleLine);
    EXPECT_EQ(line->GetHandle(), 4);

    EXPECT_EQ(clients.CreateClient("second"), 5);
    // Number 5 is freed here, yet the next client gets 6.
    clients.DeleteClient(5);
    EXPECT_EQ(handles.GetObjectOfHandle(5), nullptr);
    EXPECT_EQ(clients.CreateClient("third"), 6);
    line->MarkDeleted();
    // MarkDeleted frees 4, yet the next line gets 7.
    EXPECT_EQ(MakeRegistered<CTestLine>(handles, TovHandleLine)->GetHandle(), 7);
}

TEST(TovHandles, NumberOfAnotherTypeIsNotFound)
{
    CTovHandles handles;
    CTovClients clients(handles);
    const std::int32_t hClient = clients.CreateClient("client");
    auto mpi = MakeRegistered<CTestAdapter>(handles, TovHandleMpiAdapter);
    auto iso = MakeRegistered<CTestAdapter>(handles, TovHandleIsoAdapter);
    auto line = MakeRegistered<CTestLine>(handles, TovHandleLine);

    struct SCase
    {
        std::int32_t lNumber;
        bool bClient, bAdapter, bLine;
    };
    const SCase cases[] = {
        {hClient, true, false, false},
        {mpi->GetHandle(), false, true, false},
        {iso->GetHandle(), false, true, false},
        {line->GetHandle(), false, false, true},
        {0, false, false, false},
        {99, false, false, false},
        {-1, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lNumber);
        // Both adapter kinds resolve through Find<CTestAdapter>, while a client or line number
        // finds nothing there.
        EXPECT_EQ(handles.Find<CTovClient>(c.lNumber) != nullptr, c.bClient);
        EXPECT_EQ(handles.Find<CTestAdapter>(c.lNumber) != nullptr, c.bAdapter);
        EXPECT_EQ(handles.Find<CTestLine>(c.lNumber) != nullptr, c.bLine);
        EXPECT_EQ(handles.GetObjectOfHandle(c.lNumber) != nullptr,
                  c.bClient || c.bAdapter || c.bLine);
    }
    EXPECT_EQ(handles.Find<CTestAdapter>(iso->GetHandle()), iso);
}

TEST(TovHandles, HandleOfObjectIsItsFirstEntry)
{
    CTovHandles handles;
    auto adapter = std::make_shared<CTestAdapter>();
    const std::int32_t lFirst = handles.CreateHandle(TovHandleMpiAdapter, adapter);
    // One object may hold two numbers; GetHandleOfObject answers the earliest one still present.
    const std::int32_t lSecond = handles.CreateHandle(TovHandleMpiAdapter, adapter);
    EXPECT_EQ(handles.GetHandleOfObject(adapter.get()), lFirst);
    handles.DeleteHandle(lFirst);
    EXPECT_EQ(handles.GetHandleOfObject(adapter.get()), lSecond);
    handles.DeleteHandle(lSecond);
    EXPECT_EQ(handles.GetHandleOfObject(adapter.get()), 0);
    EXPECT_EQ(handles.GetHandleOfObject(nullptr), 0);

    handles.DeleteHandle(12345); // unknown: ignored
    EXPECT_EQ(handles.GetCount(), 0u);
}

TEST(TovHandles, TableNeverKeepsAnObjectAlive)
{
    CTovHandles handles;
    std::int32_t lNumber = 0;
    {
        auto line = MakeRegistered<CTestLine>(handles, TovHandleLine);
        lNumber = line->GetHandle();
        ASSERT_NE(lNumber, 0);
    }
    // The object took its number with it.
    EXPECT_EQ(handles.GetObjectOfHandle(lNumber), nullptr);
    EXPECT_EQ(handles.GetCount(), 0u);
}

TEST(TovHandles, DeletedObjectLosesItsNumberButStaysUsableForItsHolders)
{
    CTovHandles handles;
    auto adapter = MakeRegistered<CTestAdapter>(handles, TovHandleIsoAdapter);
    const std::int32_t lNumber = adapter->GetHandle();

    // An operation resolved the number and keeps the object across a wait...
    std::shared_ptr<CTestAdapter> inUse = handles.Find<CTestAdapter>(lNumber);
    std::weak_ptr<CTestAdapter> watch = adapter;
    // ...while the last owner deletes it.
    adapter->MarkDeleted();
    adapter->MarkDeleted();
    adapter.reset();

    EXPECT_EQ(handles.Find<CTestAdapter>(lNumber), nullptr);
    ASSERT_FALSE(watch.expired());
    EXPECT_TRUE(inUse->IsDeleted());
    // WaitDeleted(0) answers true at once for an object already deleted.
    EXPECT_TRUE(inUse->WaitDeleted(0));
    EXPECT_EQ(inUse->GetHandle(), 0);
    EXPECT_EQ(inUse->m_lDeletedCalls, 1);
    EXPECT_EQ(inUse->m_lDeletedHandle, lNumber);
    inUse.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(TovHandles, ObjectWithoutSharedOwnerGetsNoNumber)
{
    CTovHandles handles;
    CTestLine line;
    // Register needs the object to be owned by a shared_ptr; a plain local gets 0 and no entry.
    EXPECT_EQ(line.Register(handles, TovHandleLine), 0);
    EXPECT_EQ(handles.GetCount(), 0u);
}

TEST(TovHandles, WaitDeletedTimesOutWhileAlive)
{
    CTovHandles handles;
    auto line = MakeRegistered<CTestLine>(handles, TovHandleLine);
    EXPECT_FALSE(line->IsDeleted());
    // WaitDeleted(1) gives up after its timeout while the object is still alive.
    EXPECT_FALSE(line->WaitDeleted(1));
}
