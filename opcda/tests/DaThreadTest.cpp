#include "opcda/tests/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace opcda;
using namespace opcda::test;

// Drivers report values from their own threads while holding the
// application's lock, as the tag server's readers do, while clients add,
// read, write and remove items and the update thread sends data changes.
TEST(DaThreads, ValueChangesFromDriversDuringAddsAndRemoves)
{
    STestWorld world;
    Application* app = Application::getApp();
    app->setMinUpdateRate(1);
    ASSERT_EQ(app->initialize(new CTestCreator(world)), 0);
    ASSERT_EQ(app->start(), 0);
    ASSERT_EQ(app->ready(), 0);

    std::atomic<bool> stopDrivers{false};
    std::atomic<int> reports{0};
    std::vector<std::thread> drivers;
    for (int d = 0; d < 4; ++d)
        drivers.emplace_back(
            [&, d]
            {
                std::uint16_t n = 0;
                while (!stopDrivers)
                {
                    std::lock_guard lock(world.lock);
                    DateTime now;
                    now.now();
                    for (CTestElement* element : world.live)
                    {
                        const auto vt = element->getDatatype();
                        Variant value = vt == platform::VT_UI2  ? Variant::FromUI2(++n)
                                        : vt == platform::VT_I4 ? Variant::FromI4(d)
                                                                : Variant::FromBstr(u"x");
                        element->valueChanged(ValueQT(std::move(value), kQualityGood, now));
                        ++reports;
                    }
                }
            });

    std::atomic<int> changes{0};
    auto client = [&](int rounds)
    {
        auto session = app->openSession("client");
        session->SetDataChangeCallback([&](std::uint32_t, const std::vector<SItemValue>& items)
                                       { changes += static_cast<int>(items.size()); });
        for (int i = 0; i < rounds; ++i)
        {
            std::uint32_t group = 0, revised = 0;
            ASSERT_EQ(session->AddGroup(1, true, group, revised), S_OK);
            const auto added =
                session->AddItems(group, {{"PLC1/MW10", 1}, {"PLC1/DINT", 2}, {"PLC1/TEXT", 3}});
            std::vector<std::uint32_t> handles;
            for (const SItemResult& result : added)
            {
                ASSERT_EQ(result.result, S_OK);
                handles.push_back(result.serverHandle);
            }
            if (i % 10 == 0)
            {
                // Make sure the drivers really report while the items are
                // added, also on a slow machine.
                const int seen = reports.load();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (reports.load() == seen && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
            session->Read(group, handles);
            session->Write(group, {handles[0]}, {Variant::FromI8(i)});
            if (i % 2 == 0)
                session->RemoveItems(group, {handles[1]});
            if (i % 3 != 0)
                session->RemoveGroup(group); // otherwise the session's close removes it
        }
    };
    std::thread second(client, 150);
    client(150);
    second.join();

    // Terminating while the drivers still run: every element leaves the
    // address space first, so they stop reaching it.
    ASSERT_EQ(app->stop(), 0);
    ASSERT_EQ(app->terminate(), 0);
    stopDrivers = true;
    for (std::thread& driver : drivers)
        driver.join();
    Application::releaseApp();

    std::lock_guard lock(world.lock);
    EXPECT_TRUE(world.live.empty());
    EXPECT_GT(reports.load(), 0);
    int added = 0, removed = 0;
    for (const std::string& call : world.calls)
    {
        added += call.starts_with("added ");
        removed += call.starts_with("removed ");
    }
    EXPECT_EQ(added, removed);
    EXPECT_GT(added, 0);
}
