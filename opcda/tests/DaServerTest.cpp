/*
 * Exercises the OPC DA server layer in process. A fixture installs a fake clock, starts the
 * application singleton with a CTestCreator over a shared STestWorld, and opens one session whose
 * data-change callback records every sent item. Tests add groups and items through the session,
 * push values in as a driver would with Report, and call Pass to run one group update and collect
 * what was sent. Call order matters: the clock is set before the application starts, and each step
 * of initialize, start and ready must succeed before items can be handled. Calls recorded by the
 * world are drained with TakeCalls and compared as exact sequences.
 */
#include "opcda/tests/TestServer.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

using namespace opcda;
using namespace opcda::test;
using platform::VT_ARRAY;

namespace
{
using Calls = std::vector<std::string>;

// Each test gets a freshly started application, because TearDown releases the singleton and the
// next getApp makes it again. The minimum update rate is 100 ms.
class DaServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is installed first, so every time stamp from initialization on, including the
        // add time of items, comes from m_Clock and moves only when a test advances it.
        platform::SetClock(&m_Clock);
        m_pApp = Application::getApp();
        // Group rates below this are raised to it, as InactiveGroupsSendNothingUntilActivated
        // checks with a requested rate of 10.
        m_pApp->setMinUpdateRate(100);
        // The creator records its calls into m_World, which is where tests read back validate,
        // create, added, removed and deleted.
        ASSERT_EQ(m_pApp->initialize(new CTestCreator(m_World)), 0);
        ASSERT_EQ(m_pApp->start(), 0);
        // ready is required here: ItemOperationsWaitForReady shows that item operations block
        // until it is called.
        ASSERT_EQ(m_pApp->ready(), 0);
        m_pSession = m_pApp->openSession("test");
        // The callback can run on the server's own update thread as well as inside Pass, so
        // m_Changes is guarded by m_Lock. One SChange is recorded per item, keeping the group id.
        m_pSession->SetDataChangeCallback(
            [this](std::uint32_t group, const std::vector<SItemValue>& items)
            {
                std::lock_guard lock(m_Lock);
                for (const SItemValue& item : items)
                    m_Changes.push_back({group, item.clientHandle, item.value});
            });
    }
    void TearDown() override
    {
        // The session is dropped before the application is released. The clock is cleared last
        // because m_Clock is a member that dies with the fixture.
        m_pSession.reset();
        Application::releaseApp();
        platform::SetClock(nullptr);
    }

    // One sent item as the client sees it: the group id, its client handle and the value with
    // quality and time stamp.
    struct SChange
    {
        std::uint32_t group;
        std::uint32_t clientHandle;
        ValueQT value;
    };

    // Uses EXPECT, not ASSERT, so a refused group yields 0 and the test goes on, failing later on
    // that handle.
    std::uint32_t AddGroup(std::uint32_t rate, bool active = true)
    {
        std::uint32_t group = 0, revised = 0;
        EXPECT_EQ(m_pSession->AddGroup(rate, active, group, revised), S_OK);
        return group;
    }
    // Adds one item with client handle 0 unless one is given, and returns the server handle the
    // session assigned.
    std::uint32_t AddItem(std::uint32_t group, const std::string& itemId, std::uint32_t client = 0)
    {
        const auto results = m_pSession->AddItems(group, {{itemId, client}});
        EXPECT_EQ(results[0].result, S_OK) << itemId;
        return results[0].serverHandle;
    }
    // The driver's side: the value the application reports for an item.
    void Report(const std::string& itemId, Variant value, Quality quality = kQualityGood)
    {
        // Holds the world's lock while walking the live elements, as driver threads do. The value
        // is time-stamped at the current fake-clock time. An item with no live element receives
        // nothing, for example after its last holder removed it.
        std::lock_guard lock(m_World.lock);
        DateTime now;
        now.now();
        for (CTestElement* element : m_World.live)
            if (element->getItemId() == itemId)
                element->valueChanged(ValueQT(std::move(value), quality, now));
    }
    // Runs one update of all groups synchronously, then takes everything recorded so far. That can
    // include changes the server's own update thread sent since the last call.
    std::vector<SChange> Pass()
    {
        m_pApp->server().UpdateGroups();
        std::lock_guard lock(m_Lock);
        // exchange leaves m_Changes empty, so every Pass returns only changes that have not been
        // seen yet.
        return std::exchange(m_Changes, {});
    }

    platform::CFakeClock m_Clock;
    STestWorld m_World;
    Application* m_pApp = nullptr;
    std::shared_ptr<CDaSession> m_pSession;
    std::mutex m_Lock;
    std::vector<SChange> m_Changes;
};
} // namespace

TEST_F(DaServerTest, ElementsAreMadeFromTheItemIdAndAddedOnceForAllClients)
{
    // Adding to the first group makes the element. The validation element is deleted at once, and
    // then the creator builds the lasting one.
    const std::uint32_t g1 = AddGroup(1000);
    const std::uint32_t h1 = AddItem(g1, "PLC1/MW10");
    // Validation's element only checks the item; the added one is made by the creator.
    EXPECT_EQ(m_World.TakeCalls(), (Calls{"validate PLC1/MW10", "deleted PLC1/MW10",
                                          "create PLC1/MW10", "added PLC1/MW10"}));

    // A second client adding the same item only validates it. The existing element is shared, so
    // no second create or added call appears.
    auto other = m_pApp->openSession("other");
    std::uint32_t g2 = 0, revised = 0;
    ASSERT_EQ(other->AddGroup(1000, true, g2, revised), S_OK);
    const auto added = other->AddItems(g2, {{"PLC1/MW10", 7}});
    ASSERT_EQ(added[0].result, S_OK);
    EXPECT_EQ(added[0].canonicalType, platform::VT_UI2);
    EXPECT_EQ(added[0].accessRights, kAccessReadWrite);
    EXPECT_EQ(m_World.TakeCalls(), (Calls{"validate PLC1/MW10", "deleted PLC1/MW10"}));

    // The same handle twice in one call: the first removes the item, the second finds it already
    // gone.
    EXPECT_EQ(m_pSession->RemoveItems(g1, {h1, h1}),
              (std::vector<HRESULT>{S_OK, OPC_E_INVALIDHANDLE}));
    // Nothing is removed yet, because the other session still holds the element.
    EXPECT_EQ(m_World.TakeCalls(), Calls{});
    // Closing the session drops its groups and their items. With that, the element has no holder
    // left and leaves the address space.
    other->Close(); // the last holder
    EXPECT_EQ(m_World.TakeCalls(), (Calls{"removed PLC1/MW10", "deleted PLC1/MW10"}));
    EXPECT_EQ(m_pApp->server().AddressSpace().Count(), 0u);

    // Unknown items and branches are refused; a group that does not exist too.
    const auto refused = m_pSession->AddItems(g1, {{"PLC1/NONE"}, {"PLC1"}});
    // A branch such as "PLC1" is refused the same way as an id that does not exist.
    EXPECT_EQ(refused[0].result, OPC_E_BADTYPE);
    EXPECT_EQ(refused[1].result, OPC_E_BADTYPE);
    // Group 99 was never added, so the whole request fails on the group before any item is looked
    // at.
    EXPECT_EQ(m_pSession->AddItems(99, {{"PLC1/MW10"}})[0].result, OPC_E_INVALIDHANDLE);
    EXPECT_EQ(m_pApp->server().AddressSpace().Count(), 0u);
}

TEST_F(DaServerTest, BrowseAndValidate)
{
    std::vector<SBrowseElement> root, station;
    // An empty id browses the root, which holds the single station branch.
    ASSERT_EQ(m_pSession->Browse("", root), S_OK);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].itemId, "PLC1");
    EXPECT_TRUE(root[0].hasChildren);
    ASSERT_EQ(m_pSession->Browse("PLC1", station), S_OK);
    // The station lists one leaf per tag in the world.
    EXPECT_EQ(station.size(), m_World.tags.size());

    const auto results = m_pSession->ValidateItems({"PLC1/RO", "nope"});
    EXPECT_EQ(results[0].result, S_OK);
    EXPECT_EQ(results[0].accessRights, kAccessReadable);
    EXPECT_EQ(results[1].result, OPC_E_BADTYPE);
    EXPECT_EQ(m_pApp->server().AddressSpace().Count(), 0u); // validation adds nothing
}

TEST_F(DaServerTest, ReadsGoThroughAReadTransactionOfTheCache)
{
    // The add time is taken before the add, and the clock does not move in between. So the empty
    // cache value carries exactly this time.
    const std::int64_t addTime = m_Clock.UnixMs();
    const std::uint32_t group = AddGroup(1000);
    const std::uint32_t handle = AddItem(group, "PLC1/MW10");
    m_World.TakeCalls();

    // One valid and one unknown handle: the transaction reads only the valid one, so the world
    // sees "read 1".
    auto results = m_pSession->Read(group, {handle, 4711});
    EXPECT_EQ(m_World.TakeCalls(), Calls{"read 1"});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].result, S_OK);
    // Before any report the cache holds an empty value with bad quality, stamped at the add.
    EXPECT_EQ(results[0].value, ValueQT(Variant(), kQualityBad, DateTime::fromUnixMs(addTime)));
    EXPECT_EQ(results[1].result, OPC_E_INVALIDHANDLE);

    m_Clock.Advance(50);
    // The report happens at the add time plus 50 ms. The read returns that value with the report's
    // time stamp.
    Report("PLC1/MW10", Variant::FromUI2(0x1234));
    results = m_pSession->Read(group, {handle});
    EXPECT_EQ(results[0].value.getData(), Variant::FromUI2(0x1234));
    EXPECT_EQ(results[0].value.getQuality(), kQualityGood);
    EXPECT_EQ(results[0].value.getTimeStamp().unixMs(), addTime + 50);
}

TEST_F(DaServerTest, WritesAreCheckedAndConvertedBeforeTheTransaction)
{
    const std::uint32_t group = AddGroup(1000);
    const std::uint32_t mw10 = AddItem(group, "PLC1/MW10");
    const std::uint32_t ro = AddItem(group, "PLC1/RO");
    const std::uint32_t text = AddItem(group, "PLC1/TEXT");
    const std::uint32_t arr = AddItem(group, "PLC1/ARR");
    const std::uint32_t fail = AddItem(group, "PLC1/FAIL");
    m_World.TakeCalls();

    // The arguments are element type, lower bound and count, so the elements sit at indices 2 and
    // 3. The expected array keeps those bounds and converts each element to VT_I2.
    platform::CSafeArray values(platform::VT_I8, 2, 2);
    values.PutElement(2, Variant::FromI8(-1));
    values.PutElement(3, Variant::FromI8(300));
    platform::CSafeArray expected(platform::VT_I2, 2, 2);
    expected.PutElement(2, Variant::FromI2(-1));
    expected.PutElement(3, Variant::FromI2(300));

    // Each row gives the result Write must return and, when the request reaches the application,
    // the converted value it receives.
    const struct
    {
        std::uint32_t handle;
        Variant value;
        HRESULT result;
        Variant written; // what the application receives, when it does
    } cases[] = {
        {ro, Variant::FromI8(1), OPC_E_BADRIGHTS, {}},
        {ro, Variant::FromBstr(u"abc"), OPC_E_BADRIGHTS, {}}, // rights come before the type
        {mw10, Variant::FromBstr(u"abc"), OPC_E_BADTYPE, {}},
        {mw10, Variant::FromI8(70000), OPC_E_RANGE, {}},
        {mw10, Variant::FromI8(-1), OPC_E_RANGE, {}},
        {mw10, Variant::FromArray(values), OPC_E_BADTYPE, {}},
        {arr, Variant::FromI8(1), OPC_E_BADTYPE, {}},
        {mw10, Variant::OfType(platform::VT_BYREF | platform::VT_I2), OPC_E_BADTYPE, {}},
        {mw10, Variant::FromI8(65535), S_OK, Variant::FromUI2(65535)},
        {mw10, Variant::FromBstr(u"42"), S_OK, Variant::FromUI2(42)},
        {mw10, Variant::FromR8(2.5), S_OK, Variant::FromUI2(2)},
        {text, Variant::FromR8(3.5), S_OK, Variant::FromBstr(u"3.5")},
        {arr, Variant::FromArray(values), S_OK, Variant::FromArray(expected)},
        {fail, Variant::FromI8(1), E_FAIL, Variant::FromUI2(1)},
        {4711, Variant::FromI8(1), OPC_E_INVALIDHANDLE, {}},
    };
    // Each case writes one item on its own, so the checks see only that request's effect on the
    // world.
    for (const auto& c : cases)
    {
        // Cleared first so the size check below sees only this write.
        m_World.written.clear();
        const auto results = m_pSession->Write(group, {c.handle}, {c.value});
        EXPECT_EQ(results[0], c.result) << c.handle << " vt " << c.value.Vt();
        // E_FAIL comes from the application itself, so that request was converted and delivered.
        // Every other error stops before the transaction.
        const bool reached = c.result == S_OK || c.result == E_FAIL;
        // A write refused on rights, type, range or handle never reaches the application.
        ASSERT_EQ(m_World.written.size(), reached ? 1u : 0u) << c.handle;
        if (reached)
        {
            EXPECT_EQ(m_World.written[0], c.written);
        }
        EXPECT_EQ(m_World.TakeCalls(), reached ? Calls{"write 1"} : Calls{});
    }

    // Only successful requests become the cache value, with good quality.
    m_Clock.Advance(10);
    // Both items are written in one call, and each gets its own result.
    EXPECT_EQ(m_pSession->Write(group, {mw10, fail}, {Variant::FromI8(7), Variant::FromI8(8)}),
              (std::vector<HRESULT>{S_OK, E_FAIL}));
    const auto read = m_pSession->Read(group, {mw10, fail});
    // The written value, converted to the item's type, becomes the cache value stamped at the
    // write time.
    EXPECT_EQ(read[0].value,
              ValueQT(Variant::FromUI2(7), kQualityGood, DateTime::fromUnixMs(m_Clock.UnixMs())));
    // The failed write leaves the FAIL item's cache as it was at the add: empty with bad quality.
    EXPECT_EQ(read[1].value.getData(), Variant());
    EXPECT_EQ(read[1].value.getQuality(), kQualityBad);
}

TEST_F(DaServerTest, DataChangesAtTheGroupRateOnlyWhenValueOrQualityChange)
{
    const std::uint32_t group = AddGroup(1000);
    AddItem(group, "PLC1/MW10", 1);
    // Added in the same group. It stays silent through the whole test because nothing ever reports
    // it.
    AddItem(group, "PLC1/DINT", 2); // never reported: never sent

    // Nothing has been reported yet, so even the first pass after the adds sends nothing.
    EXPECT_TRUE(Pass().empty());
    Report("PLC1/MW10", Variant::FromUI2(1));
    auto changes = Pass(); // the first value is sent at once
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].clientHandle, 1u);
    EXPECT_EQ(changes[0].value.getData(), Variant::FromUI2(1));

    Report("PLC1/MW10", Variant::FromUI2(2));
    // The group was added at time 0, so it is due at 1000. At 999 the change waits, and at 1000 it
    // goes.
    m_Clock.Advance(999);
    EXPECT_TRUE(Pass().empty());
    m_Clock.Advance(1);
    changes = Pass();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value.getData(), Variant::FromUI2(2));

    m_Clock.Advance(500);
    // Same value and same quality: the newer time stamp alone does not make a change.
    Report("PLC1/MW10", Variant::FromUI2(2)); // a new time stamp alone
    m_Clock.Advance(1000);
    EXPECT_TRUE(Pass().empty());

    // Quality 0x18 replaces good quality. A quality difference alone counts as a change.
    Report("PLC1/MW10", Variant::FromUI2(2), 0x18); // the quality changes
    m_Clock.Advance(1000);
    changes = Pass();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value.getQuality(), 0x18);

    // A new group sends every item that has a value at once.
    const std::uint32_t second = AddGroup(5000);
    AddItem(second, "PLC1/MW10", 3);
    AddItem(second, "PLC1/DINT", 4);
    changes = Pass();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].group, second);
    EXPECT_EQ(changes[0].clientHandle, 3u);
}

// A driver hands every read to its element: what the groups send of a read
// one period after the first, and the time a read of the cache returns.
TEST_F(DaServerTest, EveryReadRenewsTheCacheTimeButOnlyChangesAreSent)
{
    // NaN never compares equal as a number. The "NaN twice" case shows that repeats are compared
    // by bits.
    const Variant nan = Variant::FromR4(std::numeric_limits<float>::quiet_NaN());
    struct SCase
    {
        const char* szName;
        ValueQT first; // time stamps are set by the read
        ValueQT second;
        bool bSent;
    };
    const SCase cases[] = {
        {"unchanged",
         {Variant::FromUI2(5), kQualityGood, {}},
         {Variant::FromUI2(5), kQualityGood, {}},
         false},
        {"value",
         {Variant::FromUI2(5), kQualityGood, {}},
         {Variant::FromUI2(6), kQualityGood, {}},
         true},
        {"quality only",
         {Variant::FromUI2(5), kQualityGood, {}},
         {Variant::FromUI2(5), 0x18, {}},
         true},
        // The same bits: a NaN that the PLC keeps holding is not sent again.
        {"NaN twice", {nan, kQualityGood, {}}, {nan, kQualityGood, {}}, false},
        // The first value equals the empty cache of the add and is sent all the same.
        {"first as the empty cache",
         {Variant(), kQualityBad, {}},
         {Variant(), kQualityBad, {}},
         false},
    };
    // Reports a value and builds the expected ValueQT at the same fake-clock time. The clock does
    // not move between the two, so the time stamps match.
    const auto read = [this](const ValueQT& value)
    {
        Report("PLC1/MW10", value.getData(), value.getQuality());
        DateTime now;
        now.now();
        return ValueQT(value.getData(), value.getQuality(), now);
    };
    // Every case uses a new group and a new item. The RemoveGroup at the end of the loop drops the
    // element, so each case starts from an empty cache.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        const std::uint32_t group = AddGroup(1000);
        const std::uint32_t handle = AddItem(group, "PLC1/MW10", 1);
        ValueQT expected = read(c.first);
        // The first value is sent at once, whatever it is.
        auto changes = Pass();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].value, expected);

        // The read comes before the period ends: the server's own update
        // thread may take the due pass, and it must find the read there.
        expected = read(c.second);
        // The second read happened at the start of the period. The pass at its end decides from
        // the value and the quality only.
        m_Clock.Advance(1000);
        changes = Pass();
        ASSERT_EQ(changes.size(), c.bSent ? 1u : 0u);
        if (c.bSent)
        {
            EXPECT_EQ(changes[0].value, expected);
        }
        m_Clock.Advance(1000);
        EXPECT_TRUE(Pass().empty()); // sent once
        // Even when nothing was sent, the cache holds the second read's time stamp.
        EXPECT_EQ(m_pSession->Read(group, {handle})[0].value, expected);

        // Activated again after a read that changed nothing: the newest time.
        std::uint32_t revised = 0;
        // Deactivating keeps the items. The read while inactive renews the cache, and reactivation
        // sends the current value with that newest time.
        ASSERT_EQ(m_pSession->SetGroupState(group, std::nullopt, false, revised), S_OK);
        m_Clock.Advance(500);
        expected = read(c.second);
        ASSERT_EQ(m_pSession->SetGroupState(group, std::nullopt, true, revised), S_OK);
        changes = Pass();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].value, expected);
        ASSERT_EQ(m_pSession->RemoveGroup(group), S_OK); // the next case adds the item anew
    }
}

TEST_F(DaServerTest, AnItemWaitingForItsFirstValueGoesAtOnceAndHoldsBackNoOther)
{
    const std::uint32_t group = AddGroup(1000);
    AddItem(group, "PLC1/MW10", 1);
    AddItem(group, "PLC1/DINT", 2); // no value for a while
    AddItem(group, "PLC1/TEXT", 3); // no value until the end
    Report("PLC1/MW10", Variant::FromUI2(1));
    // MW10's first value is sent at once.
    ASSERT_EQ(Pass().size(), 1u);

    // Between two due passes the waiting items send nothing of the others.
    Report("PLC1/MW10", Variant::FromUI2(2));
    // 100 ms after the group was added it is not due yet, so MW10's second value waits.
    m_Clock.Advance(100);
    EXPECT_TRUE(Pass().empty());
    Report("PLC1/DINT", Variant::FromI4(-7));
    m_Clock.Advance(100);
    // At 200 ms DINT's first value goes alone. MW10's pending change is not pulled along with it.
    auto changes = Pass(); // its first value, off the period
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].clientHandle, 2u);
    EXPECT_EQ(changes[0].value.getData(), Variant::FromI4(-7));

    // From then on it goes on the period like the others.
    Report("PLC1/DINT", Variant::FromI4(-8));
    // Now that DINT has had its first value, its second change waits for the period too.
    m_Clock.Advance(100);
    EXPECT_TRUE(Pass().empty());
    m_Clock.Advance(700);
    // At 1000 ms the group is due, and both pending items go together.
    changes = Pass();
    ASSERT_EQ(changes.size(), 2u);
    // Handles 1 and 2 sum to 3. The order of the two is not fixed.
    EXPECT_EQ(changes[0].clientHandle + changes[1].clientHandle, 3u);
    m_Clock.Advance(1000);
    EXPECT_TRUE(Pass().empty());

    // Activated again, the items with a value go once more; the other still waits.
    std::uint32_t revised = 0;
    // Deactivating and reactivating with no pass in between sends both items that have a value.
    // TEXT has none yet.
    ASSERT_EQ(m_pSession->SetGroupState(group, std::nullopt, false, revised), S_OK);
    ASSERT_EQ(m_pSession->SetGroupState(group, std::nullopt, true, revised), S_OK);
    EXPECT_EQ(Pass().size(), 2u);
    // TEXT's first value goes 10 ms later, off the period.
    Report("PLC1/TEXT", Variant::FromBstr(u"late"));
    m_Clock.Advance(10);
    changes = Pass();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].clientHandle, 3u);
}

TEST_F(DaServerTest, ChangedItemsReachEveryGroupOnceWithTheLatestValue)
{
    const std::uint32_t fast = AddGroup(100);
    const std::uint32_t slow = AddGroup(300);
    AddItem(fast, "PLC1/MW10", 1);
    AddItem(slow, "PLC1/MW10", 2);
    const std::uint32_t removed = AddItem(fast, "PLC1/RO", 3);
    Report("PLC1/MW10", Variant::FromUI2(1));
    Report("PLC1/RO", Variant::FromUI2(1));
    // One first value for each of the three items, across both groups.
    EXPECT_EQ(Pass().size(), 3u);

    // Several values between two passes: one change, the latest; an item
    // removed with its change pending sends nothing.
    Report("PLC1/MW10", Variant::FromUI2(2));
    Report("PLC1/MW10", Variant::FromUI2(3));
    Report("PLC1/RO", Variant::FromUI2(2));
    // RO was only in the fast group, so removing it drops its element and the pending change with
    // it.
    ASSERT_EQ(m_pSession->RemoveItems(fast, {removed})[0], S_OK);
    // At 100 ms only the fast group is due. It sends one change carrying the last of the two
    // reported values.
    m_Clock.Advance(100);
    auto changes = Pass();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].group, fast);
    EXPECT_EQ(changes[0].value.getData(), Variant::FromUI2(3));
    // At 200 ms the fast group has nothing new.
    m_Clock.Advance(100);
    EXPECT_TRUE(Pass().empty());
    m_Clock.Advance(100); // the slow group's period
    // The slow group gets the same item's latest value once, at its own period of 300 ms.
    changes = Pass();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].group, slow);
    EXPECT_EQ(changes[0].value.getData(), Variant::FromUI2(3));
    // No element for RO is live any more, so this report reaches nothing and nothing is sent.
    Report("PLC1/RO", Variant::FromUI2(3));
    m_Clock.Advance(300);
    EXPECT_TRUE(Pass().empty());
}

TEST_F(DaServerTest, InactiveGroupsSendNothingUntilActivated)
{
    std::uint32_t group = 0, revised = 0;
    ASSERT_EQ(m_pSession->AddGroup(10, false, group, revised), S_OK);
    EXPECT_EQ(revised, 100u); // raised to the minimum update rate
    AddItem(group, "PLC1/MW10", 1);
    Report("PLC1/MW10", Variant::FromUI2(5));
    // An inactive group sends nothing, even long after its period.
    m_Clock.Advance(1000);
    EXPECT_TRUE(Pass().empty());

    // Activation sends the value reported while the group was inactive, without waiting for the
    // period.
    ASSERT_EQ(m_pSession->SetGroupState(group, std::nullopt, true, revised), S_OK);
    auto changes = Pass();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value.getData(), Variant::FromUI2(5));

    // Deactivated and activated again: the unchanged value is sent once more.
    ASSERT_EQ(m_pSession->SetGroupState(group, 2000u, false, revised), S_OK);
    EXPECT_EQ(revised, 2000u);
    ASSERT_EQ(m_pSession->SetGroupState(group, std::nullopt, true, revised), S_OK);
    EXPECT_EQ(Pass().size(), 1u);
    // Group 77 does not exist.
    EXPECT_EQ(m_pSession->SetGroupState(77, std::nullopt, true, revised), OPC_E_INVALIDHANDLE);
}

TEST_F(DaServerTest, TerminateRemovesEveryElementAndNothingIsCalledAfterwards)
{
    const std::uint32_t group = AddGroup(1000);
    const std::uint32_t handle = AddItem(group, "PLC1/MW10");
    AddItem(group, "PLC1/DINT");
    m_World.TakeCalls();

    bool shutdownSeen = false;
    m_pSession->SetShutdownCallback([&](const std::string&) { shutdownSeen = true; });
    // Stopping calls the session's shutdown callback.
    ASSERT_EQ(m_pApp->stop(), 0);
    EXPECT_TRUE(shutdownSeen);
    EXPECT_EQ(m_pSession->Read(group, {handle})[0].result, E_FAIL); // refused while stopping
    // Terminate removes and deletes every element of every group.
    ASSERT_EQ(m_pApp->terminate(), 0);
    auto calls = m_World.TakeCalls();
    // The order across elements is not fixed, so the calls are sorted before comparing.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Calls{"deleted PLC1/DINT", "deleted PLC1/MW10", "removed PLC1/DINT",
                            "removed PLC1/MW10"}));
    {
        std::lock_guard lock(m_World.lock);
        EXPECT_TRUE(m_World.live.empty());
        // From here the test expects the world's callsAfterTerminate to stay at 0.
        m_World.terminated = true;
    }

    // After terminate the session refuses reads and adds. Close and an update pass still return
    // normally.
    EXPECT_EQ(m_pSession->Read(group, {handle})[0].result, E_FAIL);
    EXPECT_EQ(m_pSession->AddItems(group, {{"PLC1/MW10"}})[0].result, E_FAIL);
    m_pSession->Close();
    m_pApp->server().UpdateGroups();
    // No new session is handed out once the application has terminated.
    EXPECT_EQ(m_pApp->openSession("late"), nullptr);
    Application::releaseApp();
    // TearDown releases once more, which is likewise expected to do nothing.
    Application::releaseApp(); // a second release does nothing
    EXPECT_EQ(m_World.callsAfterTerminate, 0);
}

TEST_F(DaServerTest, ItemOperationsWaitForReady)
{
    // The fixture's started application is released and made again, this time without calling
    // ready.
    Application::releaseApp();
    m_pSession.reset();
    m_pApp = Application::getApp();
    ASSERT_EQ(m_pApp->initialize(new CTestCreator(m_World)), 0);
    ASSERT_EQ(m_pApp->start(), 0);
    // A session can be opened before ready. Only its item operations wait.
    auto session = m_pApp->openSession("early");
    platform::CEvent done(true, false);
    std::vector<SItemResult> results;
    std::thread client(
        [&]
        {
            results = session->ValidateItems({"PLC1/MW10"});
            done.Set();
        });
    // During the 50 ms wait validation is still blocked, because ready has not been called.
    EXPECT_FALSE(done.Wait(50));
    ASSERT_EQ(m_pApp->ready(), 0);
    // After ready, the blocked validation finishes and succeeds.
    EXPECT_TRUE(done.Wait(5000));
    client.join();
    EXPECT_EQ(results[0].result, S_OK);
}

// Uses no fixture, so it runs without the fake clock and without initializing the application.
TEST(Application, PropertiesAndCommandLine)
{
    // Records the progId and scope of the last registration and returns the result the test sets.
    class CRegistration : public IServerRegistration
    {
    public:
        HRESULT RegisterServer(const SServerIdentity& identity, ERegistrationScope scope) override
        {
            registered = identity.progId;
            lastScope = scope;
            return result;
        }
        HRESULT UnregisterServer(const SServerIdentity&) override
        {
            registered.clear();
            return result;
        }
        std::string registered;
        ERegistrationScope lastScope = ERegistrationScope::Entries;
        HRESULT result = S_OK;
    } registration;

    Application* app = Application::getApp();
    // getApp returns the same instance each time until it is released.
    EXPECT_EQ(app, Application::getApp());
    app->setProgId("RUVI.OPCServer.1");
    app->setAddressSpaceDelimiter('\0');
    EXPECT_EQ(app->getAddressSpaceDelimiter(), '\0');
    // Without a registration set, registering returns E_NOTIMPL.
    EXPECT_EQ(app->processCommandLine("/usr/bin/tagserver -RegServer\""), E_NOTIMPL);
    app->setRegistration(&registration);
    // -debug is not a registration switch and returns 0.
    EXPECT_EQ(app->processCommandLine("/usr/bin/tagserver -debug"), 0);
    // A switch with a trailing quote registers with scope Entries and returns 1.
    EXPECT_EQ(app->processCommandLine("/usr/bin/tagserver -RegServer\""), 1);
    EXPECT_EQ(registration.registered, "RUVI.OPCServer.1");
    EXPECT_EQ(registration.lastScope, ERegistrationScope::Entries); // the self-registration
    // The same switch without the quote registers with scope EntriesAndService.
    EXPECT_EQ(app->processCommandLine("/usr/bin/tagserver -RegServer"), 1);
    EXPECT_EQ(registration.lastScope, ERegistrationScope::EntriesAndService);
    // Case and a leading slash or dash do not matter for the switch.
    EXPECT_EQ(app->processCommandLine("tagserver /unregserver"), 1);
    EXPECT_EQ(registration.registered, "");
    registration.result = E_FAIL;
    // A failing registration returns its error unchanged.
    EXPECT_EQ(app->processCommandLine("tagserver -regserver"), E_FAIL);

    EXPECT_EQ(app->requestShutdown(), E_FAIL); // no callback set
    // The lambda cannot capture, so the counter is a static it can reach without a capture.
    static int requests = 0;
    app->setShutdownRequest(
        []() -> long
        {
            ++requests;
            return 0;
        });
    EXPECT_EQ(app->requestShutdown(), 0);
    EXPECT_EQ(requests, 1);
    // start fails with a negative result before initialize.
    EXPECT_LT(app->start(), 0); // not initialised
    Application::releaseApp();
    Application::releaseApp();
}

TEST(DaAddressSpaceElement, ValueChangesOutsideTheAddressSpaceAreIgnored)
{
    // The element is built directly and never added to an address space.
    DaAddressSpaceElement element("PLC1/MW10", "MW10", 0, 1, 0);
    // S_FALSE: the value is refused and the cache stays default.
    EXPECT_EQ(element.valueChanged(ValueQT(Variant::FromUI2(1), kQualityGood, {})), S_FALSE);
    ValueQT cache;
    element.getCacheValue(cache);
    EXPECT_EQ(cache, ValueQT());
}

TEST(Application, TraceWritesOnlyTheEnabledGroups)
{
    // The process id in the file name keeps parallel test runs apart.
    const auto file = std::filesystem::temp_directory_path() /
                      ("opcda-trace-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(file);
    Application* app = Application::getApp();
    app->enableTracing(0, 0, 0, 0, file.string(), 1000000, 1);
    app->trace(TraceLevel::Error, 0x80000000, "CmdInstallService", "Registration failed");
    // With every mask at 0, nothing is written and the file is not even created.
    EXPECT_FALSE(std::filesystem::exists(file)); // all masks 0: no trace at all

    app->enableTracing(0x80000000, 0, 0, 0, file.string(), 1000000, 1);
    app->trace(TraceLevel::Error, 0x80000000, "CmdInstallService", "Registration failed");
    // Bit 0 is not in the mask, so this line is dropped.
    app->trace(TraceLevel::Error, 0x00000001, "Other", "not in the mask");
    // Info is not traced under this setup, so this line is dropped.
    app->trace(TraceLevel::Info, 0x80000000, "Other", "level off");
    // The file is read only after release, and the test expects the enabled line to be in the file
    // by then.
    Application::releaseApp();
    std::ifstream in(file);
    std::string line, all;
    while (std::getline(in, line))
        all += line + "\n";
    EXPECT_NE(all.find("CmdInstallService: Registration failed"), std::string::npos) << all;
    EXPECT_EQ(all.find("not in the mask"), std::string::npos);
    EXPECT_EQ(all.find("level off"), std::string::npos);
    std::filesystem::remove(file);
}

TEST_F(DaServerTest, GroupsAndItemsOfASessionAreCapped)
{
    std::uint32_t group = 0, revised = 0;
    std::vector<std::uint32_t> groups;
    for (std::size_t n = 0; n < CDaSession::kMaxGroups; ++n)
        groups.push_back(AddGroup(1000));
    // One group more than kMaxGroups is refused with E_OUTOFMEMORY.
    EXPECT_EQ(m_pSession->AddGroup(1000, true, group, revised), E_OUTOFMEMORY);
    ASSERT_EQ(m_pSession->RemoveGroup(groups.back()), S_OK);
    // Removing a group frees its slot for a new one.
    groups.back() = AddGroup(1000);

    // kMaxItems items with the same id in one group fill the session's item cap. The cap counts
    // items, not distinct ids.
    const std::vector<SItemDef> many(CDaSession::kMaxItems, SItemDef{"PLC1/MW10", 1});
    const auto added = m_pSession->AddItems(groups[0], many);
    EXPECT_TRUE(std::all_of(added.begin(), added.end(),
                            [](const SItemResult& r) { return r.result == S_OK; }));
    // The cap is per session, across its groups, so another group cannot add.
    EXPECT_EQ(m_pSession->AddItems(groups[1], {{"PLC1/MW10"}})[0].result, E_OUTOFMEMORY);
    // Removed items, and a removed group's, make room again.
    ASSERT_EQ(m_pSession->RemoveItems(groups[0], {added[0].serverHandle})[0], S_OK);
    EXPECT_EQ(m_pSession->AddItems(groups[1], {{"PLC1/MW10"}})[0].result, S_OK);
    EXPECT_EQ(m_pSession->AddItems(groups[1], {{"PLC1/MW10"}})[0].result, E_OUTOFMEMORY);
    ASSERT_EQ(m_pSession->RemoveGroup(groups[0]), S_OK);
    // Removing the full group frees its items' slots.
    EXPECT_EQ(m_pSession->AddItems(groups[1], {{"PLC1/MW10"}})[0].result, S_OK);
    // Drains the recorded calls. No test checks them here.
    m_World.TakeCalls();
}
