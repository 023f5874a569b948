#include "opcda/OpcSocketServer.h"
#include "opcda/client/OpcClientTool.h"
#include "opcda/client/OpcDataControl.h"
#include "opcda/client/tests/OpcTestFixture.h"

#include "platform/Clock.h"
#include "platform/Cp1252.h"
#include "platform/tests/ProcessWait.h"
#include "platform/tests/TestFolder.h"

#include <optional>
#include <sstream>
#include <thread>

namespace opcda::test
{
namespace
{
using client::COpcDataControl;
using client::ItemPtr;
using client::SChangedItem;

// A server of the test's own: it answers every request of one client and
// counts its pings, so a test sees the control ping without depending on a
// machine that keeps a check period. It can also keep its answers back, as a
// server busy with a slow request does.
class CPingCountingServer
{
public:
    CPingCountingServer(const std::string& socketPath, std::uint32_t clientCheckPeriod)
        : m_ClientCheckPeriod(clientCheckPeriod)
    {
        EXPECT_EQ(tov::rpc::ListenUnix(socketPath, static_cast<gid_t>(-1), m_Listen), 0);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~CPingCountingServer()
    {
        shutdown(m_Listen, SHUT_RDWR);
        {
            std::lock_guard guard(m_Lock);
            if (m_Client >= 0)
                shutdown(m_Client, SHUT_RDWR);
        }
        m_Thread.join();
        close(m_Listen);
        if (m_Client >= 0)
            close(m_Client);
    }
    // Waits (bounded) until that many pings came.
    bool WaitForPings(int count)
    {
        std::unique_lock guard(m_Lock);
        return m_Changed.wait_for(guard, std::chrono::seconds(20),
                                  [&] { return m_Pings >= count; });
    }
    // From the next ping on, answers are kept until Release; onPing runs on
    // the server's thread as that ping comes, before anything more is read.
    void HoldFromNextPing(std::function<void()> onPing)
    {
        std::lock_guard guard(m_Lock);
        m_OnHeldPing = std::move(onPing);
        m_bHoldArmed = true;
    }
    // Answers what was kept back, and all from now on.
    bool Release()
    {
        std::lock_guard guard(m_Lock);
        m_bHolding = false;
        return tov::rpc::WriteAll(m_Client, m_Held.data(), m_Held.size());
    }

private:
    void Serve()
    {
        const int client = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        {
            std::lock_guard guard(m_Lock);
            m_Client = client;
        }
        tov::CReceiveBuffer inbox;
        wire::CFrameDecoder decoder(wire::kMaxFramePayload);
        wire::CClientMessage request;
        std::uint32_t id = 0;
        std::vector<std::uint8_t> frame;
        for (decoder.Next(); tov::rpc::ReadFrame(client, inbox, decoder); decoder.Next())
        {
            if (!wire::DecodeClientMessage(decoder.Payload(), id, request))
                return;
            const wire::CServerMessage answer = std::visit(
                [this](const auto& message) -> wire::CServerMessage
                {
                    wire::AnswerOf<std::decay_t<decltype(message)>> answer{};
                    if constexpr (requires { answer.result; })
                        answer.result = S_OK;
                    if constexpr (requires { answer.clientCheckPeriod; })
                        answer.clientCheckPeriod = m_ClientCheckPeriod;
                    if constexpr (requires { answer.groupHandle; })
                        answer.groupHandle = 1;
                    return answer;
                },
                request);
            if (!wire::EncodeFrame(answer, id, frame))
                return;
            std::function<void()> onHeldPing;
            {
                std::lock_guard guard(m_Lock);
                if (std::holds_alternative<wire::SPing>(request))
                {
                    ++m_Pings;
                    m_Changed.notify_all();
                    if (std::exchange(m_bHoldArmed, false))
                    {
                        m_bHolding = true;
                        onHeldPing = std::move(m_OnHeldPing);
                    }
                }
                if (m_bHolding)
                    m_Held.insert(m_Held.end(), frame.begin(), frame.end());
                else if (!tov::rpc::WriteAll(client, frame.data(), frame.size()))
                    return;
            }
            if (onHeldPing)
                onHeldPing();
        }
    }

    const std::uint32_t m_ClientCheckPeriod;
    int m_Listen = -1;
    int m_Client = -1;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    int m_Pings = 0;
    bool m_bHoldArmed = false;
    bool m_bHolding = false;
    std::function<void()> m_OnHeldPing;
    std::vector<std::uint8_t> m_Held; // the answers kept back, as frames
};

const std::string kGruesse = "PLC1/Gr\xC3\xBC\xC3\x9F"
                             "e"; // UTF-8, as clients write it

class OpcClientServer : public COpcServerFixture
{
protected:
    // Collects the control's events.
    struct SEvents
    {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<SChangedItem> items;
        std::vector<bool> okays;
        std::thread::id thread;

        bool WaitFor(const std::string& itemId, const Variant& value)
        {
            std::unique_lock guard(lock);
            return changed.wait_for(guard, std::chrono::seconds(5),
                                    [&]
                                    {
                                        return std::any_of(items.begin(), items.end(),
                                                           [&](const SChangedItem& item) {
                                                               return item.itemId == itemId &&
                                                                      item.value == value;
                                                           });
                                    });
        }
    };

    void Listen(COpcDataControl& control, SEvents& events)
    {
        control.SetOnDataChanged(
            [&events](bool okay, const std::vector<SChangedItem>& items)
            {
                std::lock_guard guard(events.lock);
                events.thread = std::this_thread::get_id();
                events.okays.push_back(okay);
                events.items.insert(events.items.end(), items.begin(), items.end());
                events.changed.notify_all();
            });
    }

    // Connects to the word PLC1/MW10 and the real PLC1/REAL and waits for
    // their first values.
    void ConnectWordAndReal(COpcDataControl& control)
    {
        control.SetServerName("RUVI.OPCServer.1");
        control.Items().AddItem("PLC1/MW10");
        control.Items().AddItem("PLC1/REAL");
        ASSERT_TRUE(control.Connect());
        ASSERT_TRUE(control.WaitForValues(5000));
    }

    int Tool(const std::vector<std::string>& args, std::string& out, std::string& err)
    {
        std::ostringstream o, e;
        const std::atomic<bool> stop{false};
        const int rc = client::RunOpcClient(args, o, e, stop);
        out = o.str();
        err = e.str();
        return rc;
    }
};

TEST_F(OpcClientServer, ControlSubscribesReadsAndWrites)
{
    SEvents events; // outlives the control, whose events refer to it
    COpcDataControl control;
    Listen(control, events);
    control.SetServerName("Ruvi.OPCServer.1"); // registered as RUVI.OPCServer.1
    control.SetUpdateRate(20);
    for (const std::string id :
         {"PLC1/MW10", "PLC1/RO", "PLC1/ARR", kGruesse.c_str(), "PLC1/NOPE", "PLC1/\xE6\x97\xA5"})
        ASSERT_EQ(control.Items().AddItem(id), S_OK);
    EXPECT_EQ(control.Items().AddItem("PLC1/MW10"), E_INVALIDARG); // already in the list
    ASSERT_TRUE(control.Connect()) << control.LastError();

    const auto item = [&](const std::string& id) { return control.Items().Item(id); };
    EXPECT_EQ(item("PLC1/MW10")->AddResult(), S_OK);
    EXPECT_EQ(item("PLC1/MW10")->Datatype(), platform::VT_UI2);
    EXPECT_EQ(item("PLC1/MW10")->AccessRights(), kAccessReadWrite);
    EXPECT_EQ(item("PLC1/ARR")->Datatype(), platform::VT_ARRAY | platform::VT_I2);
    EXPECT_EQ(item(kGruesse)->AddResult(), S_OK);
    EXPECT_EQ(item("PLC1/NOPE")->AddResult(), OPC_E_BADTYPE);
    EXPECT_EQ(item("PLC1/\xE6\x97\xA5")->AddResult(), OPC_E_BADTYPE); // no Windows-1252 form

    ASSERT_TRUE(control.WaitForValues(5000));
    EXPECT_EQ(item("PLC1/MW10")->Value(), Variant::FromUI2(10));
    EXPECT_EQ(item("PLC1/MW10")->Quality(), kQualityGood);
    EXPECT_TRUE(item("PLC1/MW10")->Time().isSet());
    EXPECT_EQ(item(kGruesse)->Value(), Variant::FromBool(true));
    ASSERT_TRUE(events.WaitFor("PLC1/RO", Variant::FromI4(-7)));
    {
        std::lock_guard guard(events.lock);
        EXPECT_NE(events.thread, std::this_thread::get_id());
        EXPECT_TRUE(events.okays.front());
        // The first values follow the add's answer at once and carry its type.
        for (const SChangedItem& changed : events.items)
            if (changed.itemId == "PLC1/MW10" || changed.itemId == "PLC1/ARR")
            {
                EXPECT_EQ(changed.datatype, item(changed.itemId)->Datatype()) << changed.itemId;
            }
    }

    // A value set on the item is written by Update, converted by the server.
    item("PLC1/MW10")->SetValue(Variant::FromI8(123));
    EXPECT_TRUE(item("PLC1/MW10")->IsDirty());
    EXPECT_EQ(control.Update(), S_OK);
    EXPECT_FALSE(item("PLC1/MW10")->IsDirty());
    EXPECT_TRUE(events.WaitFor("PLC1/MW10", Variant::FromUI2(123)));
    ASSERT_TRUE(control.WaitForWrites(5000));
    EXPECT_EQ(item("PLC1/MW10")->WriteResult(), S_OK);
    EXPECT_EQ(control.Read(), S_OK);
    EXPECT_EQ(item("PLC1/MW10")->Value(), Variant::FromUI2(123));

    // Refusals keep their OPC numbers, each item its own.
    item("PLC1/RO")->SetValue(Variant::FromI8(1));
    item("PLC1/MW10")->SetValue(Variant::FromI8(70000));
    EXPECT_EQ(control.Update(), S_OK);
    ASSERT_TRUE(control.WaitForWrites(5000));
    EXPECT_EQ(item("PLC1/RO")->WriteResult(), OPC_E_BADRIGHTS);
    EXPECT_EQ(item("PLC1/MW10")->WriteResult(), OPC_E_RANGE);
    // Dirty without a new value writes the last value received.
    item("PLC1/ARR")->SetIsDirty(true);
    EXPECT_EQ(control.Update(), S_OK);
    ASSERT_TRUE(control.WaitForWrites(5000));
    EXPECT_EQ(item("PLC1/ARR")->WriteResult(), S_OK);

    // The refused items got one change each: no value, configuration error.
    {
        std::lock_guard guard(events.lock);
        for (const char* refused : {"PLC1/NOPE", "PLC1/\xE6\x97\xA5"})
        {
            const auto changes = std::count_if(events.items.begin(), events.items.end(),
                                               [&](const SChangedItem& changed)
                                               { return changed.itemId == refused; });
            EXPECT_EQ(changes, 1) << refused;
            const auto it = std::find_if(events.items.begin(), events.items.end(),
                                         [&](const SChangedItem& changed)
                                         { return changed.itemId == refused; });
            ASSERT_NE(it, events.items.end());
            EXPECT_EQ(it->quality, client::kQualityConfigError);
            EXPECT_EQ(it->value, Variant());
            EXPECT_TRUE(it->time.isSet());
        }
    }
    EXPECT_EQ(item("PLC1/NOPE")->Quality(), client::kQualityConfigError);

    std::vector<SBrowseElement> elements;
    ASSERT_EQ(control.Browse("", elements), S_OK);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_TRUE(elements[0].hasChildren);
    ASSERT_EQ(control.Browse("PLC1", elements), S_OK);
    EXPECT_TRUE(std::any_of(elements.begin(), elements.end(),
                            [](const SBrowseElement& e)
                            {
                                return e.itemId == kGruesse && e.name == kGruesse.substr(5) &&
                                       e.datatype == platform::VT_BOOL;
                            }));

    control.Items().RemoveAll();
    EXPECT_TRUE(WaitForEvent("removed PLC1/MW10"));
    EXPECT_EQ(control.Items().Count(), 0u);
    EXPECT_EQ(control.Items().Item("PLC1/MW10"), nullptr);
    // A removed ID may come again, and its values reach the new item.
    ASSERT_EQ(control.Items().AddItem("PLC1/MW10"), S_OK);
    ASSERT_TRUE(control.WaitForValues(5000));
    EXPECT_EQ(control.Items().Item("PLC1/MW10")->Value(), Variant::FromUI2(123));
}

TEST_F(OpcClientServer, AChangeOfADirtyItemIsToldWithItsOwnQuality)
{
    SEvents events;
    COpcDataControl control;
    Listen(control, events);
    control.SetServerName("Ruvi.OPCServer.1");
    control.SetUpdateRate(20);
    ASSERT_EQ(control.Items().AddItem("PLC1/BAD"), S_OK);
    ASSERT_TRUE(control.Connect()) << control.LastError();
    ASSERT_TRUE(control.WaitForValues(5000));
    const ItemPtr item = control.Items().Item("PLC1/BAD");
    EXPECT_EQ(item->Quality(), 0x18);
    // Typed for the next Update and not written yet.
    item->SetValue(Variant::FromUI2(5));

    // Another client writes: the server tells the new value, of good quality.
    COpcDataControl writer;
    writer.SetServerName("Ruvi.OPCServer.1");
    ASSERT_EQ(writer.Items().AddItem("PLC1/BAD"), S_OK);
    ASSERT_TRUE(writer.Connect()) << writer.LastError();
    writer.Items().Item("PLC1/BAD")->SetValue(Variant::FromUI2(7));
    ASSERT_EQ(writer.Update(), S_OK);
    ASSERT_TRUE(writer.WaitForWrites(5000));
    ASSERT_TRUE(events.WaitFor("PLC1/BAD", Variant::FromUI2(7)));
    {
        std::lock_guard guard(events.lock);
        const auto told = std::find_if(events.items.begin(), events.items.end(),
                                       [](const SChangedItem& changed)
                                       { return changed.value == Variant::FromUI2(7); });
        ASSERT_NE(told, events.items.end());
        EXPECT_EQ(told->quality, kQualityGood) << "not the quality of the value before";
        EXPECT_EQ(told->datatype, platform::VT_UI2);
    }
    EXPECT_TRUE(item->IsDirty());
    EXPECT_EQ(item->Value(), Variant::FromUI2(5)) << "kept for the next Update";
    writer.Disconnect();
    control.Disconnect();
}

TEST_F(OpcClientServer, ClientsThatLeaveOrFallSilentLoseTheirItems)
{
    {
        COpcDataControl control;
        control.SetServerName("RUVI.OPCServer");
        control.Items().AddItem("PLC1/MW10");
        ASSERT_TRUE(control.Connect()) << control.LastError();
        ASSERT_TRUE(WaitForEvent("added PLC1/MW10"));
        control.Disconnect();
        EXPECT_TRUE(WaitForEvent("removed PLC1/MW10"));
        EXPECT_EQ(control.Items().Count(), 1u); // the list stays for the next Connect
        ASSERT_TRUE(control.Connect());
        EXPECT_TRUE(control.WaitForValues(5000));
    }

    // A process that ends closes its socket.
    const int gone = RawConnect();
    wire::CServerMessage answer;
    ASSERT_TRUE(RawSend(gone, wire::SHello{wire::kProtocolVersion, "gone"}));
    ASSERT_TRUE(RawReceive(gone, answer));
    ASSERT_TRUE(RawSend(gone, wire::SAddGroup{1000, true}));
    ASSERT_TRUE(RawReceive(gone, answer));
    const std::uint32_t group = std::get<wire::SAddGroupAck>(answer).groupHandle;
    ASSERT_TRUE(RawSend(gone, wire::SAddItems{group, {SItemDef{"PLC1/TEXT", 1}}}));
    ASSERT_TRUE(RawReceive(gone, answer));
    ASSERT_TRUE(WaitForEvent("added PLC1/TEXT"));
    close(gone);
    EXPECT_TRUE(WaitForEvent("removed PLC1/TEXT"));

    // A process that hangs is dropped after the client check period. Its
    // requests go in one write, so no gap between them counts as silence.
    m_pApp->setClientCheckPeriod(200);
    const int silent = RawConnect();
    ASSERT_TRUE(RawSendTogether(silent, {wire::SHello{wire::kProtocolVersion, "silent"},
                                         wire::SAddGroup{1000, true},
                                         wire::SAddItems{1, {SItemDef{"PLC1/REAL", 1}}}}));
    ASSERT_TRUE(RawReceive(silent, answer));
    EXPECT_EQ(std::get<wire::SHelloAck>(answer).clientCheckPeriod, 200u);
    ASSERT_TRUE(RawReceive(silent, answer));
    EXPECT_EQ(std::get<wire::SAddGroupAck>(answer).groupHandle, 1u);
    ASSERT_TRUE(RawReceive(silent, answer));
    EXPECT_TRUE(WaitForEvent("added PLC1/REAL"));
    EXPECT_TRUE(WaitForEvent("removed PLC1/REAL"));
    EXPECT_TRUE(RawClosed(silent));
    close(silent);

    // A server that asks for a check period is pinged: the control stays
    // connected through the pings that keep it.
    CPingCountingServer pinged((m_Dir / "pinged.sock").string(), 90);
    SServerIdentity identity;
    identity.progId = "Test.Pinged.1";
    identity.socketPath = (m_Dir / "pinged.sock").string();
    ASSERT_TRUE(WriteRegistrationEntries(RegistrationPath(), identity));
    COpcDataControl control;
    control.SetServerName(identity.progId);
    ASSERT_TRUE(control.Connect()) << control.LastError();
    EXPECT_TRUE(pinged.WaitForPings(3));
    EXPECT_TRUE(control.IsConnected());
    control.Disconnect();
}

TEST_F(OpcClientServer, MalformedFramesAreRefused)
{
    struct SCase
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<SCase> cases = {
        {"length above the cap", {0x01, 0x00, 0x10, 0x00}},
        {"length 0", {0, 0, 0, 0}},
        {"unknown message", {5, 0, 0, 0, 99, 1, 0, 0, 0}},
        {"hello cut short", {7, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}},
        {"hello of another version", {11, 0, 0, 0, 1, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0}},
        {"request before hello", {5, 0, 0, 0, 21, 1, 0, 0, 0}},
    };
    for (const SCase& c : cases)
    {
        const int fd = RawConnect();
        ASSERT_TRUE(tov::rpc::WriteAll(fd, c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(RawClosed(fd)) << c.what;
        close(fd);
    }
    // A frame that never ends, then a client that goes.
    const int fd = RawConnect();
    const std::uint8_t partial[] = {100, 0, 0, 0, 1, 1};
    ASSERT_TRUE(tov::rpc::WriteAll(fd, partial, sizeof partial));
    close(fd);
    // After a broken request the client is dropped, its items with it.
    const int bad = RawConnect();
    wire::CServerMessage answer;
    ASSERT_TRUE(RawSend(bad, wire::SHello{wire::kProtocolVersion, "bad"}));
    ASSERT_TRUE(RawReceive(bad, answer));
    ASSERT_TRUE(RawSend(bad, wire::SAddGroup{1000, true}));
    ASSERT_TRUE(RawReceive(bad, answer));
    ASSERT_TRUE(RawSend(bad, wire::SAddItems{1, {SItemDef{"PLC1/ARR", 1}}}));
    ASSERT_TRUE(RawReceive(bad, answer));
    const std::uint8_t garbage[] = {3, 0, 0, 0, 3, 1, 0};
    ASSERT_TRUE(tov::rpc::WriteAll(bad, garbage, sizeof garbage));
    EXPECT_TRUE(RawClosed(bad));
    close(bad);
    EXPECT_TRUE(WaitForEvent("removed PLC1/ARR"));

    // The server goes on serving.
    COpcDataControl control;
    control.SetServerName("RUVI.OPCServer.1");
    control.Items().AddItem("PLC1/MW10");
    ASSERT_TRUE(control.Connect());
    EXPECT_TRUE(control.WaitForValues(5000));
}

TEST_F(OpcClientServer, UpdateReturnsBeforeASlowWriteIsAnswered)
{
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    m_World.onWrite = [&]
    {
        std::unique_lock guard(gateLock);
        gateChanged.wait(guard, [&] { return open; });
    };
    COpcDataControl control;
    control.SetMonitorTimeout(50); // pings would be late behind the write
    ASSERT_NO_FATAL_FAILURE(ConnectWordAndReal(control));
    const ItemPtr word = control.Items().Item("PLC1/MW10");
    const ItemPtr real = control.Items().Item("PLC1/REAL");
    word->SetValue(Variant::FromI8(77));
    EXPECT_EQ(control.Update(), S_OK); // returns while the server holds the write
    real->SetValue(Variant::FromR8(1.5));
    EXPECT_EQ(control.Update(), S_OK); // and while the first is unanswered
    EXPECT_FALSE(control.WaitForWrites(200));
    EXPECT_TRUE(control.IsConnected()); // a write in progress is no silence
    {
        std::lock_guard guard(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    ASSERT_TRUE(control.WaitForWrites(5000));
    EXPECT_EQ(word->WriteResult(), S_OK);
    EXPECT_EQ(real->WriteResult(), S_OK);
    EXPECT_TRUE(control.IsConnected());

    // Disconnect lets the answer of a write sent arrive first.
    {
        std::lock_guard guard(gateLock);
        open = false;
    }
    word->SetValue(Variant::FromI8(78));
    EXPECT_EQ(control.Update(), S_OK);
    std::thread opener(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::lock_guard guard(gateLock);
            open = true;
            gateChanged.notify_all();
        });
    control.Disconnect();
    opener.join();
    EXPECT_EQ(word->WriteResult(), S_OK);
    std::lock_guard guard(m_World.lock);
    EXPECT_EQ(m_World.tags.at("PLC1/MW10").value, Variant::FromUI2(78));
}

// A write whose answer the server holds back past the time-out is told as
// pending, never as done, and never with the result of an earlier write.
TEST_F(OpcClientServer, AWriteWithoutAnswerIsPendingNeverAnEarlierResult)
{
    // Each write waits in the server until the test lets it through. Shared
    // with the server's threads, which may end after this test's body.
    struct SGate
    {
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        int released = 0;
    };
    const auto gate = std::make_shared<SGate>();
    m_World.onWrite = [gate]
    {
        std::unique_lock guard(gate->lock);
        const int mine = ++gate->entered;
        gate->changed.wait(guard, [&] { return gate->released >= mine; });
    };
    const auto release = [gate](int writes)
    {
        std::lock_guard guard(gate->lock);
        gate->released += writes;
        gate->changed.notify_all();
    };
    struct SOpenAtEnd
    {
        std::function<void()> open;
        ~SOpenAtEnd() { open(); }
    } openAtEnd{[release] { release(1000); }};

    platform::CTimeouts::Instance().Set("OpcCallWait", 300);
    const std::string pending =
        "0x8000000A\tnot answered in time, the write may still take place\n";
    std::string out, err;
    EXPECT_EQ(Tool({"write", "PLC1/MW10", "5"}, out, err), 1) << err;
    EXPECT_EQ(out, "PLC1/MW10\t" + pending);
    // The next write, while the server still holds the first, is no more done.
    EXPECT_EQ(Tool({"write", "PLC1/MW10", "6"}, out, err), 1) << err;
    EXPECT_EQ(out, "PLC1/MW10\t" + pending);
    platform::CTimeouts::Instance().Reset();
    release(2);

    COpcDataControl control;
    ASSERT_NO_FATAL_FAILURE(ConnectWordAndReal(control));
    const ItemPtr word = control.Items().Item("PLC1/MW10");
    const ItemPtr real = control.Items().Item("PLC1/REAL");
    word->SetValue(Variant::FromI8(70000)); // refused before the PLC: answered at once
    ASSERT_EQ(control.Update(), S_OK);
    ASSERT_TRUE(control.WaitForWrites(5000));
    EXPECT_EQ(word->WriteResult(), OPC_E_RANGE);

    word->SetValue(Variant::FromI8(1));
    real->SetValue(Variant::FromR8(2.5));
    ASSERT_EQ(control.Update(), S_OK);
    EXPECT_EQ(word->WriteResult(), E_PENDING);
    EXPECT_EQ(real->WriteResult(), E_PENDING);
    word->SetValue(Variant::FromI8(2));
    ASSERT_EQ(control.Update(), S_OK);
    // The first write's answer comes (the real item has it); the word waits
    // for the answer to its second write.
    release(1);
    ASSERT_TRUE(platform::test::WaitUntil([&] { return real->WriteResult() == S_OK; },
                                          std::chrono::seconds(20)));
    EXPECT_EQ(word->WriteResult(), E_PENDING);
    release(1);
    ASSERT_TRUE(control.WaitForWrites(20000));
    EXPECT_EQ(word->WriteResult(), S_OK);
    control.Disconnect();
}

// A server that goes away while a write waits for its answer leaves the
// write's outcome open: opcclient says so, not only that the connection is lost.
TEST_F(OpcClientServer, AWriteWhoseServerGoesBeforeTheAnswerIsPending)
{
    const std::string path = (m_Dir / "gone.sock").string();
    int listenFd = -1;
    ASSERT_EQ(tov::rpc::ListenUnix(path, static_cast<gid_t>(-1), listenFd), 0);
    std::thread server(
        [listenFd]
        {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            tov::CReceiveBuffer inbox;
            wire::CFrameDecoder decoder(wire::kMaxFramePayload);
            wire::CClientMessage request;
            std::uint32_t id = 0;
            std::vector<std::uint8_t> frame;
            for (decoder.Next(); fd >= 0 && tov::rpc::ReadFrame(fd, inbox, decoder); decoder.Next())
            {
                if (!wire::DecodeClientMessage(decoder.Payload(), id, request) ||
                    std::holds_alternative<wire::SWrite>(request))
                    break; // ends without an answer
                wire::CServerMessage answer = wire::SPong{};
                if (std::holds_alternative<wire::SHello>(request))
                    answer = wire::SHelloAck{S_OK, wire::kProtocolVersion, 0, "Test.Gone.1", ""};
                else if (std::holds_alternative<wire::SAddGroup>(request))
                    answer = wire::SAddGroupAck{S_OK, 1, 1000};
                else if (std::holds_alternative<wire::SAddItems>(request))
                    answer = wire::SAddItemsAck{
                        {SItemResult{S_OK, 1, platform::VT_I4, kAccessReadWrite}}};
                wire::EncodeFrame(answer, id, frame);
                tov::rpc::WriteAll(fd, frame.data(), frame.size());
            }
            if (fd >= 0)
                close(fd);
        });
    SServerIdentity identity;
    identity.progId = "Test.Gone.1";
    identity.socketPath = path;
    ASSERT_TRUE(WriteRegistrationEntries(RegistrationPath(), identity));
    std::string out, err;
    EXPECT_EQ(Tool({"--server", "Test.Gone.1", "--wait", "0", "write", "PLC1/MW10", "5"}, out, err),
              1)
        << err;
    EXPECT_EQ(out, "PLC1/MW10\t0x8000000A\tnot answered in time, the write may still take place\n");
    server.join();
    close(listenFd);
}

TEST_F(OpcClientServer, DisconnectDropsTheEventsOfTheEndedConnection)
{
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
    bool release = false;
    {
        COpcDataControl control;
        control.SetServerName("RUVI.OPCServer.1");
        control.Items().AddItem("PLC1/MW10");
        control.SetOnDataChanged(
            [&](bool, const std::vector<SChangedItem>&)
            {
                std::unique_lock guard(lock);
                ++calls;
                changed.notify_all();
                changed.wait(guard, [&] { return release; });
            });
        ASSERT_TRUE(control.Connect());
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(
                changed.wait_for(guard, std::chrono::seconds(5), [&] { return calls == 1; }));
        }
        // The loss of the server is queued while the first handler still
        // runs; Disconnect has it for sure once its reader has ended.
        m_pApp->stop();
        m_pApp->terminate();
        ASSERT_TRUE(platform::test::WaitUntil([&] { return !control.IsConnected(); },
                                              std::chrono::seconds(5)));
        control.Disconnect();
        {
            std::lock_guard guard(lock);
            release = true;
        }
        changed.notify_all();
    } // the control's end runs every event still queued
    EXPECT_EQ(calls, 1);
}

TEST_F(OpcClientServer, ConnectSaysWhyItFails)
{
    COpcDataControl control;
    control.Items().AddItem("PLC1/MW10");
    control.SetServerName("Nobody.Server.1");
    EXPECT_FALSE(control.Connect());
    EXPECT_EQ(control.ConnectFailure(), client::EConnectFailure::NotRegistered);

    control.SetServerName("RUVI.OPCServer.1");
    m_pApp->stop(); // still answers, but makes no more groups
    EXPECT_FALSE(control.Connect());
    EXPECT_EQ(control.ConnectFailure(), client::EConnectFailure::GroupRefused)
        << control.LastError();
    m_pApp->terminate();
    EXPECT_FALSE(control.Connect());
    EXPECT_EQ(control.ConnectFailure(), client::EConnectFailure::NoAnswer) << control.LastError();
}

TEST_F(OpcClientServer, StoppingServerAndLostConnectionReachTheControl)
{
    SEvents events;
    std::mutex lock;
    std::string reason;
    COpcDataControl control;
    Listen(control, events);
    control.SetOnShutdown(
        [&](const std::string& text)
        {
            std::lock_guard guard(lock);
            reason = text;
        });
    control.SetServerName("RUVI.OPCServer.1");
    control.Items().AddItem("PLC1/MW10");
    ASSERT_TRUE(control.Connect());
    ASSERT_TRUE(control.WaitForValues(5000));
    m_pApp->stop();
    m_pApp->terminate(); // closes the connections
    {
        std::unique_lock guard(events.lock);
        ASSERT_TRUE(
            events.changed.wait_for(guard, std::chrono::seconds(5),
                                    [&] { return !events.okays.empty() && !events.okays.back(); }));
        EXPECT_EQ(events.items.back().quality, client::kQualityNotConnected);
    }
    EXPECT_FALSE(control.IsConnected());
    std::lock_guard guard(lock);
    EXPECT_EQ(reason, "server stopping");
    EXPECT_FALSE(control.Connect()); // nobody listens any more
}

TEST_F(OpcClientServer, CommandLineClient)
{
    std::string out, err;
    EXPECT_EQ(Tool({"read", "PLC1/MW10", "PLC1/ARR", "PLC1/REAL", "PLC1/TEXT", kGruesse}, out, err),
              0)
        << err;
    std::istringstream lines(out);
    std::vector<std::string> fields;
    for (std::string line; std::getline(lines, line);)
        fields.push_back(line.substr(0, line.rfind('\t')));
    EXPECT_EQ(fields,
              (std::vector<std::string>{"PLC1/MW10\t10\t0x00C0", "PLC1/ARR\t[1,2,3]\t0x00C0",
                                        "PLC1/REAL\t3.5\t0x00C0", "PLC1/TEXT\t\"hi\"\t0x00C0",
                                        kGruesse + "\t1\t0x00C0"}));
    // The time: ISO 8601 UTC with milliseconds.
    const std::string time = out.substr(out.find("0x00C0\t") + 7, 24);
    EXPECT_EQ(time.size(), 24u);
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], '.');
    EXPECT_EQ(time[23], 'Z');

    EXPECT_EQ(Tool({"read", "PLC1/BAD"}, out, err), 1);
    EXPECT_EQ(out.substr(0, out.rfind('\t')), "PLC1/BAD\t0\t0x0018");
    // An item without a value: no value, and the time it was added.
    EXPECT_EQ(Tool({"--wait", "100", "read", "PLC1/NEVER"}, out, err), 1);
    EXPECT_EQ(out.substr(0, out.rfind('\t')), "PLC1/NEVER\t\t0x0000");
    EXPECT_EQ(out.size() - out.rfind('\t') - 2, 24u) << out;
    EXPECT_EQ(Tool({"--wait", "100", "read", "PLC1/MW10", "PLC1/NOPE"}, out, err), 2);
    EXPECT_NE(err.find("PLC1/NOPE: unknown item or type not convertible (0xC0040004)"),
              std::string::npos)
        << err;
    EXPECT_EQ(Tool({"--server", "Other.Server.1", "read", "PLC1/MW10"}, out, err), 2);
    EXPECT_NE(err.find("not registered"), std::string::npos);
    EXPECT_EQ(Tool({"read"}, out, err), 2);
    EXPECT_NE(err.find("usage"), std::string::npos);

    EXPECT_EQ(Tool({"write", "PLC1/MW10", "77"}, out, err), 0) << err;
    EXPECT_EQ(out, "PLC1/MW10\t0x00000000\tok\n");
    EXPECT_EQ(Tool({"write", "PLC1/ARR", "[4,5.0,6]"}, out, err), 0) << err;
    EXPECT_EQ(Tool({"write", "PLC1/TEXT", "\"a \\\"b\\\"\""}, out, err), 0) << err;
    EXPECT_EQ(Tool({"write", "PLC1/RO", "1"}, out, err), 1);
    EXPECT_EQ(out, "PLC1/RO\t0xC0040006\tnot writable\n");
    EXPECT_EQ(Tool({"write", "PLC1/MW10", "-1"}, out, err), 1);
    EXPECT_EQ(out, "PLC1/MW10\t0xC004000B\tout of range\n");
    EXPECT_EQ(Tool({"write", "PLC1/MW10", "x"}, out, err), 2);
    EXPECT_EQ(Tool({"read", "PLC1/MW10", "PLC1/ARR", "PLC1/TEXT"}, out, err), 0);
    EXPECT_NE(out.find("PLC1/MW10\t77\t"), std::string::npos) << out;
    EXPECT_NE(out.find("PLC1/ARR\t[4,5,6]\t"), std::string::npos) << out;
    EXPECT_NE(out.find("PLC1/TEXT\t\"a \\\"b\\\"\"\t"), std::string::npos) << out;
    // Control characters (a STRING's zero padding) go both ways as \xNN.
    EXPECT_EQ(Tool({"write", "PLC1/TEXT", "\"ab\\x00\\x00\""}, out, err), 0) << err;
    EXPECT_EQ(Tool({"read", "PLC1/TEXT"}, out, err), 0);
    EXPECT_TRUE(out.starts_with("PLC1/TEXT\t\"ab\\x00\\x00\"\t")) << out;

    EXPECT_EQ(Tool({"browse"}, out, err), 0);
    EXPECT_EQ(out, "PLC1\tPLC1\t0\t1\tVT_EMPTY empty\tread\n");
    EXPECT_EQ(Tool({"browse", "PLC1"}, out, err), 0);
    EXPECT_NE(out.find("MW10\tPLC1/MW10\t18\t3\tVT_UI2 word\tread/write\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("ARR\tPLC1/ARR\t8194\t3\tVT_ARRAY|VT_I2 short[]\tread/write\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("RO\tPLC1/RO\t3\t1\tVT_I4 long\tread\n"), std::string::npos) << out;

    EXPECT_EQ(Tool({"--rate", "10", "--count", "2", "watch", "PLC1/MW10", "PLC1/RO"}, out, err), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

// A station too large for one frame browses completely; a client of the
// first version is served as before: an answer that fits one frame, a larger
// one empty.
TEST_F(OpcClientServer, AStationOfAnySizeBrowsesAndTheFirstVersionAsBefore)
{
    const int old = RawConnect();
    wire::CServerMessage answer;
    ASSERT_TRUE(RawSend(old, wire::SHello{1, "old"}));
    ASSERT_TRUE(RawReceive(old, answer));
    EXPECT_EQ(std::get<wire::SHelloAck>(answer).result, S_OK);
    EXPECT_EQ(std::get<wire::SHelloAck>(answer).version, 1);
    ASSERT_TRUE(RawSend(old, wire::SBrowse{"PLC1"}, 2));
    ASSERT_TRUE(RawReceive(old, answer));
    EXPECT_EQ(std::get<wire::SBrowseAck>(answer).result, S_OK);
    EXPECT_EQ(std::get<wire::SBrowseAck>(answer).elements.size(), m_World.tags.size());

    std::vector<std::string> ids;
    {
        std::lock_guard guard(m_World.lock);
        // 10 MB: more than a client's queue at the server may hold at once.
        for (int i = 0; i < 1'200; ++i)
        {
            std::string id = "PLC1/T" + std::to_string(10'000 + i);
            id.resize(wire::kMaxName, 'n');
            m_World.tags.emplace(id, SValueTag{platform::VT_UI2, kAccessReadable, Variant()});
        }
        for (const auto& [id, tag] : m_World.tags)
            ids.push_back(platform::Cp1252ToUtf8(id));
    }
    COpcDataControl control;
    control.SetServerName("RUVI.OPCServer.1");
    ASSERT_TRUE(control.Connect()) << control.LastError();
    std::vector<SBrowseElement> elements;
    ASSERT_EQ(control.Browse("PLC1", elements), S_OK);
    ASSERT_EQ(elements.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(elements[i].itemId, ids[i]) << i;
    // The connection goes on after the parts.
    EXPECT_EQ(control.Browse("", elements), S_OK);
    EXPECT_EQ(elements.size(), 1u);

    ASSERT_TRUE(RawSend(old, wire::SBrowse{"PLC1"}, 3));
    ASSERT_TRUE(RawReceive(old, answer));
    EXPECT_EQ(std::get<wire::SBrowseAck>(answer).result, E_FAIL);
    EXPECT_TRUE(std::get<wire::SBrowseAck>(answer).elements.empty());
    EXPECT_TRUE(WaitForEvent("log E An answer too large for the protocol is sent empty"));
    close(old);

    // A client that asks for the parts and reads nothing is dropped in time.
    platform::CTimeouts::Instance().Set("OpcAnswerWait", 300);
    const int deaf = RawConnect();
    ASSERT_TRUE(RawSend(deaf, wire::SHello{wire::kProtocolVersion, "deaf"}));
    ASSERT_TRUE(RawReceive(deaf, answer));
    ASSERT_TRUE(RawSend(deaf, wire::SBrowse{"PLC1"}, 2));
    EXPECT_TRUE(WaitForEvent("log E Client dropped: it does not take its data"));
    platform::CTimeouts::Instance().Reset();
    EXPECT_TRUE(RawClosed(deaf));
    close(deaf);
}

// A server of the first version refuses a newer hello and names its own: the
// client speaks that one. A frame above the cap from it ends the connection.
TEST(OpcClientVersions, AnOlderServerIsSpokenToInItsVersionAndAFrameAboveTheCapEndsIt)
{
    platform::test::CTestFolder folder{"opc-old-server"};
    const std::string path = (folder.Path() / "opc.sock").string();
    int listenFd = -1;
    ASSERT_EQ(tov::rpc::ListenUnix(path, static_cast<gid_t>(-1), listenFd), 0);
    std::vector<std::uint16_t> hellos;
    std::thread server(
        [&]
        {
            for (bool served = false; !served;)
            {
                const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                tov::CReceiveBuffer inbox;
                wire::CFrameDecoder decoder(wire::kMaxFramePayload);
                wire::CClientMessage request;
                std::uint32_t id = 0;
                std::vector<std::uint8_t> frame;
                if (tov::rpc::ReadFrame(fd, inbox, decoder) &&
                    wire::DecodeClientMessage(decoder.Payload(), id, request))
                {
                    const std::uint16_t version = std::get<wire::SHello>(request).version;
                    hellos.push_back(version);
                    served = version == 1;
                    wire::EncodeFrame(wire::SHelloAck{served ? S_OK : E_FAIL, 1, 0, "Old.1", ""},
                                      id, frame);
                    tov::rpc::WriteAll(fd, frame.data(), frame.size());
                    // The browse is answered with a length one above the cap.
                    decoder.Next();
                    if (served && tov::rpc::ReadFrame(fd, inbox, decoder))
                    {
                        const std::uint32_t length = wire::kMaxFramePayload + 1;
                        const std::uint8_t header[4] = {static_cast<std::uint8_t>(length),
                                                        static_cast<std::uint8_t>(length >> 8),
                                                        static_cast<std::uint8_t>(length >> 16),
                                                        static_cast<std::uint8_t>(length >> 24)};
                        tov::rpc::WriteAll(fd, header, sizeof header);
                        frame.assign(64 * 1024, 0);
                        tov::rpc::WriteAll(fd, frame.data(), frame.size());
                        // Held open, as if the rest were to come, until the client goes.
                        while (recv(fd, frame.data(), frame.size(), 0) > 0)
                        {
                        }
                    }
                }
                close(fd);
            }
        });
    std::atomic<int> lost{0};
    client::COpcClientConnection connection;
    client::SConnectionOptions options;
    options.monitor = false;
    ASSERT_EQ(connection.Open(path, options, {}, [&] { ++lost; }), S_OK);
    EXPECT_EQ(lost, 0) << "the refused hello's connection was never open";
    EXPECT_EQ(connection.Hello().version, 1);
    std::atomic<HRESULT> browsed{S_OK};
    ASSERT_EQ(connection.Send(wire::SBrowse{""},
                              [&](HRESULT hr, wire::CServerMessage&&) { browsed = hr; }),
              S_OK);
    EXPECT_TRUE(
        platform::test::WaitUntil([&] { return !connection.IsOpen(); }, std::chrono::seconds(20)));
    EXPECT_EQ(browsed, E_FAIL);
    EXPECT_EQ(lost, 1);
    connection.Close();
    server.join();
    close(listenFd);
    EXPECT_EQ(hellos, (std::vector<std::uint16_t>{wire::kProtocolVersion, 1}));
}

// Names, item IDs and text values reach the terminal with their control
// characters escaped, and a text is written back as read prints it.
TEST_F(OpcClientServer, CommandLineClientEscapesTheControlsOfNamesAndTexts)
{
    const std::string id = "PLC1/N\x1B[2J\x81"; // Windows-1252: 0x81 stands for U+0081
    {
        std::lock_guard guard(m_World.lock);
        m_World.tags.emplace(
            id, SValueTag{platform::VT_BSTR, kAccessReadWrite, Variant::FromBstr(u"v\x1B\u0085")});
    }
    const std::string shownId = "PLC1/N\\x1B[2J\\x81";
    std::string out, err;
    ASSERT_EQ(Tool({"browse", "PLC1"}, out, err), 0) << err;
    EXPECT_NE(out.find("N\\x1B[2J\\x81\t" + shownId + "\t8\t3\t"), std::string::npos) << out;
    const std::string wireId = platform::Cp1252ToUtf8(id);
    ASSERT_EQ(Tool({"read", wireId}, out, err), 0) << err;
    EXPECT_TRUE(out.starts_with(shownId + "\t\"v\\x1B\\x85\"\t0x00C0\t")) << out;
    ASSERT_EQ(Tool({"write", wireId, "\"w\\x1B\\x85\""}, out, err), 0) << err;
    EXPECT_EQ(out, shownId + "\t0x00000000\tok\n");
    std::lock_guard guard(m_World.lock);
    EXPECT_EQ(m_World.tags.at(id).value, Variant::FromBstr(u"w\x1B\u0085"));
}

// A connection whose server keeps its answers back from the first ping on;
// a write goes out while that ping waits, as when the user writes just then.
class OpcClientPing : public ::testing::Test
{
protected:
    void OpenAndHoldBehindAWrite(const client::SConnectionOptions& options)
    {
        m_Server.HoldFromNextPing(
            [this]
            {
                const HRESULT sent =
                    m_Connection.Send(wire::SWrite{}, [this](HRESULT result, wire::CServerMessage&&)
                                      { Note([&] { m_WriteResult = result; }); });
                Note([&] { m_bWriteSent = Succeeded(sent); });
            });
        ASSERT_EQ(m_Connection.Open(m_Path, options, {}, [this] { Note([&] { m_bLost = true; }); }),
                  S_OK);
        ASSERT_TRUE(WaitFor(std::chrono::seconds(20), [&] { return m_bWriteSent; }));
    }
    template <class TChange> void Note(TChange change)
    {
        std::lock_guard guard(m_Lock);
        change();
        m_Changed.notify_all();
    }
    template <class TPred> bool WaitFor(std::chrono::milliseconds limit, TPred pred)
    {
        std::unique_lock guard(m_Lock);
        return m_Changed.wait_for(guard, limit, pred);
    }

    platform::test::CTestFolder m_Folder{"opc-ping"};
    std::string m_Path = (m_Folder.Path() / "opc.sock").string();
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bWriteSent = false;
    bool m_bLost = false;
    std::optional<HRESULT> m_WriteResult;
    client::COpcClientConnection m_Connection; // its callbacks use the above
    // First to go: a client that would wait for ever sees the end.
    CPingCountingServer m_Server{m_Path, 0};
};

// The server answers in turn, so a ping waits as long as a slow request
// before it; the client cannot tell which was first, and waits on for the
// ping while a request is within its call time.
TEST_F(OpcClientPing, APingLateBehindARequestInProgressKeepsTheConnection)
{
    client::SConnectionOptions options;
    options.monitorTimeoutMs = 200; // the ping's answer time; a call may take 20 s
    OpenAndHoldBehindAWrite(options);
    EXPECT_FALSE(
        WaitFor(std::chrono::milliseconds(3 * options.monitorTimeoutMs), [&] { return m_bLost; }));
    ASSERT_TRUE(m_Server.Release());
    EXPECT_TRUE(WaitFor(std::chrono::seconds(20), [&] { return m_WriteResult.has_value(); }));
    EXPECT_EQ(m_WriteResult, S_OK);
    EXPECT_TRUE(m_Server.WaitForPings(2)); // and the pings go on
    EXPECT_TRUE(m_Connection.IsOpen());
    EXPECT_FALSE(WaitFor(std::chrono::milliseconds(0), [&] { return m_bLost; }));
}

// A request that has waited longer than a call may is no sign of a living
// server: the ping's wait ends then, and the connection with it.
TEST_F(OpcClientPing, ARequestPastItsCallTimeNoLongerKeepsALatePingWaiting)
{
    client::SConnectionOptions options;
    options.monitorTimeoutMs = 200;
    options.timeoutMs = 1000;
    OpenAndHoldBehindAWrite(options);
    // The bound is only for a client that waits for ever.
    EXPECT_TRUE(WaitFor(std::chrono::seconds(20), [&] { return m_bLost; }));
    EXPECT_TRUE(WaitFor(std::chrono::seconds(20), [&] { return m_WriteResult.has_value(); }));
    EXPECT_EQ(m_WriteResult, E_FAIL);
    EXPECT_FALSE(m_Connection.IsOpen());
}
} // namespace
} // namespace opcda::test

namespace opcda::test
{
namespace
{
// Clients that never say hello, or trickle a frame, from one user.
class OpcSilentClients : public OpcClientServer
{
protected:
    static constexpr int kSilent = COpcSocketServer::kMaxClients;

    OpcSilentClients()
    {
        m_PeerUid = [accepted = std::make_shared<std::atomic<int>>(0)](int)
        { return (*accepted)++ < kSilent ? uid_t{8001} : uid_t{8002}; };
        // While the connections pile up none may time out, however slowly a
        // loaded machine accepts them; the deadlines have their own step.
        platform::CTimeouts::Instance().Set("OpcHelloWait", 600000);
        platform::CTimeouts::Instance().Set("OpcFrameWait", 600000);
    }
    ~OpcSilentClients() override { platform::CTimeouts::Instance().Reset(); }
};
} // namespace

TEST_F(OpcSilentClients, ServeOthersMeanwhileAndAreDroppedAtTheirDeadlines)
{
    std::vector<int> silent;
    for (int n = 0; n < kSilent; ++n)
    {
        // However late a loaded machine accepts and closes them.
        silent.push_back(RawConnect(120));
        ASSERT_GE(silent.back(), 0);
        if (n % 2 == 1)
        {
            // A byte of a hello, as if more were to come.
            const std::uint8_t first = 20;
            ASSERT_TRUE(tov::rpc::WriteAll(silent.back(), &first, 1));
        }
    }
    // One user holds its share of what is not kept for root and the
    // server's user (39 of 64); its newest are closed.
    constexpr int kShare = 39;
    for (int n = kShare; n < kSilent; ++n)
        EXPECT_TRUE(RawClosed(silent[n])) << n;

    // Another client is served all the while.
    COpcDataControl control;
    control.SetServerName("RUVI.OPCServer.1");
    control.Items().AddItem("PLC1/MW10");
    ASSERT_TRUE(control.Connect());
    EXPECT_TRUE(control.WaitForValues(5000));

    for (const int fd : silent)
        close(fd);
    control.Disconnect();
    ASSERT_TRUE(platform::test::WaitUntil([&] { return m_pApp->connectedClients() == 0; },
                                          std::chrono::seconds(5)));

    // A request with id 0 is refused.
    const int zero = RawConnect();
    wire::CServerMessage answer;
    ASSERT_TRUE(RawSend(zero, wire::SHello{wire::kProtocolVersion, "zero"}));
    ASSERT_TRUE(RawReceive(zero, answer));
    ASSERT_TRUE(RawSend(zero, wire::SPing{}, 0));
    EXPECT_TRUE(RawClosed(zero));
    close(zero);

    // Silent ones are dropped at the deadline, long before the check period:
    // one without a hello, one whose hello stops after a byte.
    platform::CTimeouts::Instance().Set("OpcHelloWait", 300);
    platform::CTimeouts::Instance().Set("OpcFrameWait", 300);
    constexpr time_t kBound = 20;
    ASSERT_GT(m_pApp->getClientCheckPeriod(), kBound * 1000);
    const int mute = RawConnect(kBound);
    const int trickle = RawConnect(kBound);
    const std::uint8_t first = 20;
    ASSERT_TRUE(tov::rpc::WriteAll(trickle, &first, 1));
    EXPECT_TRUE(RawClosed(mute));
    EXPECT_TRUE(RawClosed(trickle));
    close(mute);
    close(trickle);
}
} // namespace opcda::test
