// The demo server's address space and values on the layer, in process, its
// periods moved by a fake clock.

#include "opcda/DemoServer.h"
#include "platform/Clock.h"
#include "platform/tests/ClockScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace opcda;
using namespace opcda::demo;

namespace
{
constexpr const char* kArray = "increment.UI2 array";

Variant Counting(std::uint16_t uFirst)
{
    platform::CSafeArray array(platform::VT_UI2, 0, 5);
    for (std::int64_t i = 0; i < 5; ++i)
        array.PutElement(i, Variant::FromUI2(static_cast<std::uint16_t>(uFirst + i)));
    return Variant::FromArray(std::move(array));
}

class DemoServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pApp = Application::getApp();
        m_pApp->setMinUpdateRate(100);
        ASSERT_EQ(m_pApp->initialize(new CDemoCreator(m_World)), 0);
        ASSERT_EQ(m_pApp->start(), 0);
        ASSERT_EQ(m_pApp->ready(), 0);
        m_pSession = m_pApp->openSession("test");
        m_pSession->SetDataChangeCallback(
            [this](std::uint32_t, const std::vector<SItemValue>& items)
            {
                std::lock_guard lock(m_Lock);
                for (const SItemValue& item : items)
                    m_Changes.push_back(item.value);
            });
        std::uint32_t revised = 0;
        ASSERT_EQ(m_pSession->AddGroup(100, true, m_uGroup, revised), S_OK);
    }
    void TearDown() override
    {
        m_pSession.reset();
        Application::releaseApp();
    }
    // The server's own update thread passes the groups too, at whatever time
    // the clock shows. So the world moves on only at a time when no group is
    // due, and the test passes the groups itself before and after.
    std::vector<ValueQT> Pass(std::uint64_t uMs)
    {
        m_Clock.Advance(uMs);
        m_pApp->server().UpdateGroups();
        std::lock_guard lock(m_Lock);
        return std::exchange(m_Changes, {});
    }
    void StepWorld(std::uint64_t uMs)
    {
        m_Clock.Advance(uMs);
        m_World.Tick();
    }

    platform::CFakeClock m_Clock;
    platform::test::CClockScope m_Installed{&m_Clock}; // before the world reads its start
    CDemoWorld m_World;
    Application* m_pApp = nullptr;
    std::shared_ptr<CDaSession> m_pSession;
    std::uint32_t m_uGroup = 0;
    std::mutex m_Lock;
    std::vector<ValueQT> m_Changes;
};
} // namespace

TEST_F(DemoServerTest, TheArrayCountsUpEveryPeriodAndTakesNoWrites)
{
    const auto added = m_pSession->AddItems(m_uGroup, {{kArray, 1}});
    ASSERT_EQ(added[0].result, S_OK);
    EXPECT_EQ(added[0].canonicalType, platform::VT_ARRAY | platform::VT_UI2);
    EXPECT_EQ(added[0].accessRights, kAccessReadable);
    auto changes = Pass(0); // a value from the add on
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].getData(), Counting(0));
    EXPECT_EQ(changes[0].getQuality(), kQualityGood);

    EXPECT_TRUE(Pass(999).empty()); // the group is due next at 1099
    StepWorld(1);                   // the next period
    changes = Pass(100);            // at the group's next update
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].getData(), Counting(1));

    EXPECT_TRUE(Pass(1899).empty()); // due next at 3099
    StepWorld(1);                    // two periods since the last step: the latest
    changes = Pass(100);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].getData(), Counting(3));
    // A client that comes later starts with the current values.
    auto other = m_pApp->openSession("other");
    std::uint32_t uGroup = 0, revised = 0;
    ASSERT_EQ(other->AddGroup(100, true, uGroup, revised), S_OK);
    const auto read = other->Read(uGroup, {other->AddItems(uGroup, {{kArray, 2}})[0].serverHandle});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].value.getData(), Counting(3));

    EXPECT_EQ(m_pSession->Write(m_uGroup, {added[0].serverHandle}, {Counting(7)})[0],
              OPC_E_BADRIGHTS);
    EXPECT_EQ(m_pSession->AddItems(m_uGroup, {{"increment"}, {"increment.UI2"}})[1].result,
              OPC_E_BADTYPE);
}

TEST_F(DemoServerTest, BrowsedBranchesAndTheSimulatedScalars)
{
    std::vector<SBrowseElement> root, increment, simulation;
    ASSERT_EQ(m_pSession->Browse("", root), S_OK);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].itemId, "increment");
    EXPECT_TRUE(root[0].hasChildren);
    ASSERT_EQ(m_pSession->Browse("increment", increment), S_OK);
    ASSERT_EQ(m_pSession->Browse("simulation", simulation), S_OK);
    EXPECT_EQ(increment.size() + simulation.size(), DemoItems().size());
    EXPECT_EQ(increment[0].name, "UI2 array");
    EXPECT_EQ(simulation[0].itemId, "simulation.sine");

    const struct
    {
        const char* szItem;
        std::uint64_t nSteps;
        Variant expected;
    } cases[] = {
        {"increment.I4", 0, Variant::FromI4(0)},
        {"increment.I4", 7, Variant::FromI4(7)},
        {"increment.I4", 0x80000005u, Variant::FromI4(5)},
        {"increment.R8", 3, Variant::FromR8(1.5)},
        {"simulation.sine", 60, Variant::FromR8(0)},
        {"simulation.toggle", 0, Variant::FromBool(false)},
        {"simulation.toggle", 1, Variant::FromBool(true)},
        {kArray, 65535, Counting(65535)}, // the elements wrap as 16-bit numbers
        {"nothing", 1, Variant()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DemoValue(c.szItem, c.nSteps), c.expected) << c.szItem << " " << c.nSteps;
    EXPECT_NEAR(DemoValue("simulation.sine", 15).AsDouble(), 100, 1e-9);
    EXPECT_NEAR(DemoValue("simulation.sine", 45).AsDouble(), -100, 1e-9);
    for (const SDemoItem& item : DemoItems())
        EXPECT_EQ(DemoValue(item.szItemId, 1).Vt(), item.vt) << item.szItemId;
}
