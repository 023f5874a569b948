// The forms' OPC client control against the tag server as a process on the
// simulating example project, on a Qt event loop in this test's thread.

#include "editor/forms/QtOPCDataControl.h"
#include "editor/forms/tests/EventLoopWait.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/model/RuntimeError.h"
#include "opcserver/tests/TagServerProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace editor::forms
{
namespace
{
using namespace tagserver::test;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "forms";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until the condition holds, at most the limit.
bool SpinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    return editor::test::ProcessEventsUntil(condition, limit);
}

int RaisedBy(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const CRuntimeError& error)
    {
        EXPECT_FALSE(error.Description().empty());
        return error.Number();
    }
    return 0;
}

TEST(OPCDataControlFake, RecordsCallsAndRaisesAsTheControl)
{
    test::CFakeOPCDataControl fake;
    std::vector<std::string> seen;
    fake.SetOnDataChanged(
        [&](bool, const std::vector<SChangedItem>& items)
        {
            for (const SChangedItem& item : items)
                seen.push_back(item.itemId);
        });
    IOPCDataControl& control = fake;
    control.SetServerName("RUVI.OPCServer.1");
    control.Items().AddItem("Press/Speed");
    EXPECT_EQ(RaisedBy([&] { control.Items().AddItem("Press/Speed"); }), kErrInvalidArgument);
    EXPECT_EQ(RaisedBy([&] { control.Items().Item("Press/Nope"); }), kErrInvalidArgument);
    EXPECT_TRUE(control.Connect());
    fake.FireDataChanged(
        {{"Press/Speed", Variant::FromI4(1200), opcda::kQualityGood, {}, platform::VT_I4}});
    EXPECT_EQ(control.Items().Item("Press/Speed")->Value(), Variant::FromI4(1200));
    control.Items().Item("Press/Speed")->SetValue(Variant::FromBstr(u"5"));
    control.Update();
    control.Disconnect();
    fake.m_nConnectError = kErrServerUnavailable;
    EXPECT_EQ(RaisedBy([&] { control.Connect(); }), kErrServerUnavailable);
    EXPECT_EQ(fake.m_Calls,
              (std::vector<std::string>{"ServerName RUVI.OPCServer.1", "AddItem Press/Speed",
                                        "AddItem Press/Speed", "Connect",
                                        "Update Press/Speed=\"5\"", "Disconnect", "Connect"}));
    EXPECT_EQ(seen, std::vector<std::string>{"Press/Speed"});
}

class OPCDataControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        std::filesystem::copy(SIMULATION_EXAMPLE, m_Server.IniFolder());
        ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
        // The stations' items are there once another client can read them.
        ASSERT_TRUE(WaitUntilReadable("Press/Speed Mixer/Level"));
    }

    // The last event's state of each item, recorded on the event loop.
    struct SRecord
    {
        std::map<std::string, SChangedItem> last;
        int nEvents = 0;
        bool bOffThread = false;
    };
    void Record(IOPCDataControl& control, SRecord& record)
    {
        control.SetOnDataChanged(
            [&record](bool, const std::vector<SChangedItem>& items)
            {
                record.bOffThread |= QThread::currentThread() != App().thread();
                ++record.nEvents;
                for (const SChangedItem& item : items)
                    record.last[item.itemId] = item;
            });
    }
    static std::string Dump(const SRecord& record)
    {
        std::string text;
        for (const auto& [id, item] : record.last)
            text += id + "=" + opcda::client::FormatValue(item.value) + " " +
                    std::to_string(item.quality) + " " + std::to_string(item.datatype) + "; ";
        return text;
    }
    // The library has the value: its event is posted or about to be.
    static bool HoldsInLibrary(COPCDataControl& control, const std::string& itemId,
                               const std::string& value)
    {
        return opcda::client::FormatValue(control.Library().Items().Item(itemId)->Value()) == value;
    }
    static bool Has(const SRecord& record, const std::string& itemId, opcda::Quality quality,
                    const std::optional<Variant>& value = {})
    {
        const auto it = record.last.find(itemId);
        return it != record.last.end() && it->second.quality == quality &&
               (!value || it->second.value == *value);
    }
    // The first values of the four items: good, and 0x04 for the tag the server lacks.
    static bool HasFirstValues(const SRecord& record)
    {
        return Has(record, "Press/Speed", opcda::kQualityGood) &&
               Has(record, "Press/Strokes", opcda::kQualityGood) &&
               Has(record, "Mixer/Level", opcda::kQualityGood) &&
               Has(record, "Mixer/MW10", opcda::client::kQualityConfigError);
    }

    platform::test::CTestFolder m_Folder{"opcdatacontrol"};
    CTagServerProcess m_Server{m_Folder.Path()};
};

TEST_F(OPCDataControlTest, SubscribesWritesAndFollowsTheServerAcrossARestart)
{
    SRecord record;
    COPCDataControl control;
    // Quicker than the forms' settings, so that the test waits less.
    control.Library().SetMonitorTimeout(300);
    control.Library().SetUpdateRate(100);
    Record(control, record);
    control.SetServerName("RUVI.OPCServer.1");
    const std::vector<std::string> ids = {"Press/Speed", "Press/Strokes", "Mixer/Level",
                                          "Mixer/MW10"};
    for (const std::string& id : ids)
        control.Items().AddItem(id);
    EXPECT_EQ(RaisedBy([&] { control.Items().AddItem("Press/Speed"); }), kErrInvalidArgument);
    EXPECT_EQ(RaisedBy([&] { control.Items().Item("Oven/Temperature"); }), kErrInvalidArgument);
    ASSERT_TRUE(control.Connect());
    EXPECT_EQ(record.nEvents, 0); // only through the event loop

    // First values, on this thread; the tag the server lacks gets 0x04.
    ASSERT_TRUE(SpinUntil([&] { return HasFirstValues(record); })) << Dump(record);
    EXPECT_FALSE(record.bOffThread);
    EXPECT_EQ(record.last["Mixer/MW10"].value, Variant());
    EXPECT_TRUE(record.last["Mixer/MW10"].time.isSet());
    // The forms' conversions of an array item: to doubles, and back to the
    // item's own type, VT_ARRAY included.
    const SChangedItem& strokes = record.last["Press/Strokes"];
    ASSERT_EQ(strokes.datatype, platform::VT_ARRAY | platform::VT_UI2) << Dump(record);
    Variant doubles;
    ASSERT_EQ(opcda::client::CNumericArray(strokes.value, platform::VT_R8, doubles),
              platform::S_OK);
    ASSERT_NE(doubles.Array(), nullptr);
    EXPECT_EQ(doubles.Array()->ElementType(), platform::VT_R8);
    Variant words;
    ASSERT_EQ(opcda::client::CNumericArray(doubles, strokes.datatype, words), platform::S_OK);
    EXPECT_EQ(words, strokes.value);

    // A change made by another client arrives.
    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("write Press/Strokes '[9,9,9]'", lines), 0)
        << ::testing::PrintToString(lines);
    ASSERT_TRUE(SpinUntil(
        [&]
        {
            const auto it = record.last.find("Press/Strokes");
            return opcda::client::FormatValue(it->second.value) == "[9,9,9]";
        }));

    // Written values are converted to the items' types by the server.
    control.Items().Item("Press/Speed")->SetValue(Variant::FromBstr(u"5"));
    control.Items().Item("Mixer/Level")->SetValue(Variant::FromI4(7));
    control.Update();
    ASSERT_TRUE(control.Library().WaitForWrites(60000));
    ASSERT_EQ(RunOpcClient("read Press/Speed Mixer/Level", lines), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Press/Speed\t5\t")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Mixer/Level\t7\t")) << lines[1];

    // A handler that runs a nested loop gets the next event after it returns.
    int depth = 0;
    int deepest = 0;
    bool nested = false;
    std::vector<std::string> order;
    control.SetOnDataChanged(
        [&](bool, const std::vector<SChangedItem>& items)
        {
            deepest = std::max(deepest, ++depth);
            for (const SChangedItem& item : items)
                if (item.itemId == "Press/Strokes")
                    order.push_back(item.itemId + "=" + opcda::client::FormatValue(item.value));
            if (!nested && !order.empty() && order.back() == "Press/Strokes=[10,10,10]")
            {
                nested = true;
                std::vector<std::string> written;
                EXPECT_EQ(RunOpcClient("write Press/Strokes '[11,11,11]'", written), 0);
                // As a modal box would, until the next change has been posted.
                QEventLoop loop;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout,
                                 [&]
                                 {
                                     if (HoldsInLibrary(control, "Press/Strokes", "[11,11,11]"))
                                         QTimer::singleShot(100, &loop, &QEventLoop::quit);
                                 });
                poll.start(10);
                loop.exec();
                order.push_back("returned");
            }
            --depth;
        });
    ASSERT_EQ(RunOpcClient("write Press/Strokes '[10,10,10]'", lines), 0);
    ASSERT_TRUE(SpinUntil(
        [&] {
            return std::find(order.begin(), order.end(), "Press/Strokes=[11,11,11]") != order.end();
        }));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"Press/Strokes=[10,10,10]", "returned",
                                               "Press/Strokes=[11,11,11]"}));
    Record(control, record);

    // The server gone: every item turns 0x08; back: good values, no call.
    m_Server.Kill();
    ASSERT_TRUE(SpinUntil(
        [&]
        {
            return std::all_of(ids.begin(), ids.end(),
                               [&](const std::string& id)
                               { return Has(record, id, opcda::client::kQualityNotConnected); });
        }));
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
    ASSERT_TRUE(SpinUntil([&] { return HasFirstValues(record); }));
    EXPECT_FALSE(record.bOffThread);

    // A change that is on its way when Disconnect is called never reaches
    // the form, wherever it is then.
    ASSERT_EQ(RunOpcClient("write Press/Strokes '[12,12,12]'", lines), 0);
    ASSERT_TRUE(WaitUntil([&] { return HoldsInLibrary(control, "Press/Strokes", "[12,12,12]"); }));
    control.Disconnect();
    const int nEvents = record.nEvents;
    SpinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(record.nEvents, nEvents);

    // An unknown server, and a registered one that does not answer, raise.
    COPCDataControl other;
    other.SetServerName("Nobody.Server.1");
    EXPECT_EQ(RaisedBy([&] { other.Connect(); }), kErrServerNotRegistered);
    m_Server.Kill();
    other.SetServerName("RUVI.OPCServer.1");
    EXPECT_EQ(RaisedBy([&] { other.Connect(); }), kErrServerUnavailable);
}
} // namespace
} // namespace editor::forms
