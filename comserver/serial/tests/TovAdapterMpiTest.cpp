// The MPI adapter driven cycle by cycle over a fake link, with lines that
// record what the worker asks of them, and its worker thread started and
// stopped for real.
#include "comserver/serial/TovAdapterMpiOverComPort.h"
#include "comserver/serial/tests/FakeBoneLink.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <pthread.h>
#include <string_view>
#include <thread>

using Bytes = std::vector<std::uint8_t>;

namespace
{
// A line that does no protocol work. It counts state machine steps, copies the telegrams it
// receives and records bad-line codes. It hands every buffer back to the pool at once, so tests
// can check the pool's outstanding count.
class CRecordingLine : public CTovMpiLineBase
{
public:
    CRecordingLine(const std::shared_ptr<CTovClient>& owner, std::int32_t lPlc, std::uint8_t ucSap,
                   CTovDataBuffers& pool)
        : CTovMpiLineBase(owner), m_Pool(pool), m_lPlc(lPlc), m_ucSap(ucSap)
    {
    }
    std::uint8_t GetLocalSap() const override { return m_ucSap; }
    std::int32_t GetPlcAddress() const override { return m_lPlc; }
    const std::string& GetName() const override { return m_strName; }
    TovResult Connect() override { return tov::TOV_OK; }
    TovResult DisConnect() override { return tov::TOV_OK; }
    TovResult Send(TovDataBufferPtr buffer) override
    {
        // The tests never inspect what a line sends. Returning the buffer keeps the pool balanced.
        m_Pool.ReturnDataBuffer(std::move(buffer));
        return tov::TOV_OK;
    }
    TovResult ReceiveUserData(std::uint32_t, TovDataBufferPtr&) override { return tov::TOV_OK; }
    TovLineState GetLineState() const override { return TovLineNotConnected; }
    std::uint16_t GetPduSize() const override { return 240; }

    // The queueing test expects at least four steps over the four cycles it runs.
    void RunStateMachine() override { ++m_nSteps; }
    void OnMsgReceived(TovDataBufferPtr telegram) override
    {
        // The bytes are copied first because the buffer goes back to the pool on the next line.
        m_Received.emplace_back(telegram->GetData(), telegram->GetData() + telegram->GetLength());
        m_Pool.ReturnDataBuffer(std::move(telegram));
    }
    // Codes are kept in arrival order, and the tests check the first one.
    void SetLineBad(TovResult dwError) override { m_BadCodes.push_back(dwError); }

    CTovDataBuffers& m_Pool;
    const std::int32_t m_lPlc;
    const std::uint8_t m_ucSap;
    const std::string m_strName = "line";
    int m_nSteps = 0;
    std::vector<Bytes> m_Received;
    std::vector<TovResult> m_BadCodes;
};

// These are the initialisation the adapter is expected to send for a bus rate of 187500, its
// confirmation, the exit telegram and the exit's confirmation. They are compared whole and never
// taken apart.
const Bytes kInit187500 = {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14,
                           0x00, 0x00, 0x05, 0x02, 0x02, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x81};
const Bytes kConfirmation = {0x01, 0x03, 0x56, 0x31, 0x2E, 0x30, 0x30, 0x00, 0x00};
const Bytes kExit = {0x01, 0x04, 0x02};
const Bytes kExitConfirmation = {0x01, 0x04, 0x20};

// The values follow the order of SParameters. 38400 passes IsValidComBaudrate, 187500 passes
// IsValidBusBaudrate, and 31 passes IsValidHighestMpiSlaveNo, as the parameter test below checks.
CTovAdapterMpiOverComPort::SParameters Com3()
{
    return {"Adapter", "on COM3", "COM3", 38400, 187500, 2, 31};
}

// An adapter on COM3 over a fake link, owned by one client.
class CAdapterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pClient = CTovClient::Create(m_Handles, "client");
        // The factory is given the address of m_pLink, through which the tests later feed and read
        // the fake link the adapter made.
        m_pAdapter = CTovAdapterMpiOverComPort::Create(m_Handles, m_pClient, Com3(), nullptr,
                                                       FakeBoneLinkFactory(&m_pLink));
        ASSERT_TRUE(m_pAdapter->IsValid());
    }
    void TearDown() override
    {
        // The adapter goes first. Then any timeout overrides a test set are cleared, so they do
        // not carry over to the next test.
        m_pAdapter.reset();
        platform::CTimeouts::Instance().Reset();
    }

    CTovHandles m_Handles;
    std::shared_ptr<CTovClient> m_pClient;
    CFakeBoneLink* m_pLink = nullptr;
    std::shared_ptr<CTovAdapterMpiOverComPort> m_pAdapter;
};

// Driven cycle by cycle with a fake clock.
class TovAdapterMpiTest : public CAdapterFixture
{
protected:
    void SetUp() override
    {
        // The fake clock is installed before the adapter exists and removed only after it is gone,
        // so the adapter reads no other clock.
        platform::SetClock(&m_Clock);
        CAdapterFixture::SetUp();
    }
    void TearDown() override
    {
        CAdapterFixture::TearDown();
        platform::SetClock(nullptr);
    }
    std::shared_ptr<CRecordingLine> AddLine(std::int32_t lPlc)
    {
        std::shared_ptr<CRecordingLine> made;
        // CreateLine picks the SAP and passes it to the lambda. The lambda stores the line in made
        // by reference so it can be returned, and registers it under the line handle type.
        m_pAdapter->GetLines().CreateLine(
            [&](std::uint8_t ucSap)
            {
                made =
                    std::make_shared<CRecordingLine>(m_pClient, lPlc, ucSap, m_pAdapter->GetPool());
                made->Register(m_Handles, TovHandleLine);
                return made;
            });
        return made;
    }
    // The first cycle sends the initialisation. Once the confirmation is fed, the second cycle
    // finds the session connected. A failed ASSERT here ends only this helper, not the calling
    // test.
    void Connect()
    {
        m_pAdapter->RunCycle();
        ASSERT_EQ(m_pLink->TakeSent(), std::vector<Bytes>{kInit187500});
        m_pLink->Receive(kConfirmation);
        m_pAdapter->RunCycle();
        ASSERT_TRUE(m_pAdapter->IsSessionConnected());
    }
    TovDataBufferPtr Telegram(const Bytes& bytes, const void* pOwner = nullptr)
    {
        // The owner pointer ties the buffer to a line, so removing that line can drop its queued
        // telegrams. Null ties it to no line.
        TovDataBufferPtr buffer = m_pAdapter->RequestDataBuffer(pOwner);
        buffer->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return buffer;
    }

    platform::CFakeClock m_Clock;
};
} // namespace

TEST(TovAdapterMpiParameters, AcceptsOnlyTheListedRates)
{
    for (std::int32_t rate : {110, 9600, 14400, 38400, 56000, 115200, 128000, 256000})
        EXPECT_TRUE(CTovAdapterMpiOverComPort::IsValidComBaudrate(rate)) << rate;
    // 187500 is rejected as a port rate yet accepted as a bus rate, so the two checks are kept
    // apart.
    for (std::int32_t rate : {0, 100, 187500, 230400, -9600})
        EXPECT_FALSE(CTovAdapterMpiOverComPort::IsValidComBaudrate(rate)) << rate;
    for (std::int32_t rate : {19200, 187500, 1500000})
        EXPECT_TRUE(CTovAdapterMpiOverComPort::IsValidBusBaudrate(rate)) << rate;
    for (std::int32_t rate : {9600, 38400, 12000000})
        EXPECT_FALSE(CTovAdapterMpiOverComPort::IsValidBusBaudrate(rate)) << rate;
    for (std::int32_t highest : {15, 31, 63, 126})
        EXPECT_TRUE(CTovAdapterMpiOverComPort::IsValidHighestMpiSlaveNo(highest)) << highest;
    for (std::int32_t highest : {0, 16, 30, 127})
        EXPECT_FALSE(CTovAdapterMpiOverComPort::IsValidHighestMpiSlaveNo(highest)) << highest;
}

TEST_F(TovAdapterMpiTest, IsRegisteredAsTypeOneWithItsCreatorAsOwner)
{
    EXPECT_EQ(m_Handles.Find<CTovAdapterBase>(m_pAdapter->GetHandle()), m_pAdapter);
    EXPECT_EQ(m_pAdapter->GetAdapterType(), 1);
    EXPECT_TRUE(m_pAdapter->IsOwner(m_pClient));
    EXPECT_EQ(m_pAdapter->GetComName(), "COM3");
    EXPECT_FALSE(m_pAdapter->IsWorkerRunning());
}

TEST_F(TovAdapterMpiTest, AnAdapterWhoseLinkCannotBeMadeIsNotValid)
{
    const auto adapter = CTovAdapterMpiOverComPort::Create(
        m_Handles, m_pClient, Com3(), nullptr,
        [](const std::string&, std::int32_t, CTovDataBuffers&, ITovLinkSession*)
        { return std::unique_ptr<ITovBoneLink>(); });
    EXPECT_FALSE(adapter->IsValid());
    EXPECT_FALSE(adapter->CreateThread());
}

TEST_F(TovAdapterMpiTest, QueuedTelegramsGoToTheSessionOnePerCycleOnceItStands)
{
    const auto line = AddLine(2);
    TovDataBufferPtr first = Telegram({0x00, 0x0C, 0x00, 0x05, 0x05, 0x01}, line.get());
    TovDataBufferPtr second = Telegram({0x00, 0x0C, 0x00, 0x05, 0x80}, line.get());
    // Both telegrams are queued before the session exists. They stay queued until Connect brings
    // it up.
    ASSERT_TRUE(m_pAdapter->AddSendBuffer(std::move(first)));
    ASSERT_TRUE(m_pAdapter->AddSendBuffer(std::move(second)));

    Connect();
    // Each cycle after connecting sends exactly one queued telegram, in the order they were added.
    // TakeSent empties the link's record, so the second check sees only the second telegram.
    m_pAdapter->RunCycle();
    EXPECT_EQ(m_pLink->TakeSent(), (std::vector<Bytes>{{0x00, 0x0C, 0x00, 0x05, 0x05, 0x01}}));
    m_pAdapter->RunCycle();
    EXPECT_EQ(m_pLink->TakeSent(), (std::vector<Bytes>{{0x00, 0x0C, 0x00, 0x05, 0x80}}));
    // Connect ran two cycles and the test two more, so four steps means the line is stepped on
    // every cycle.
    EXPECT_GE(line->m_nSteps, 4);
}

TEST_F(TovAdapterMpiTest, ReceivedLineTelegramsReachTheLineOfTheirLocalSap)
{
    const auto line5 = AddLine(2);
    const auto line6 = AddLine(3);
    // Lines get SAPs counting up from 5. The third byte of a received line telegram selects the
    // line by its SAP.
    ASSERT_EQ(line5->GetLocalSap(), 5);
    ASSERT_EQ(line6->GetLocalSap(), 6);
    Connect();

    m_pLink->Receive({0x00, 0x0C, 0x06, 0x14, 0xD0});
    m_pLink->Receive({0x00, 0x0C, 0x09, 0x14, 0xD0}); // no line has SAP 9
    m_pLink->Receive({0x00, 0x0C, 0x05, 0x14});       // too short for a line telegram
    m_pLink->Receive({0x00, 0x0C, 0x05, 0x14, 0xB0, 0x01, 0x00});
    // Four cycles give the adapter one cycle for each fed telegram.
    for (int i = 0; i < 4; ++i)
        m_pAdapter->RunCycle();

    EXPECT_EQ(line6->m_Received, (std::vector<Bytes>{{0x00, 0x0C, 0x06, 0x14, 0xD0}}));
    EXPECT_EQ(line5->m_Received, (std::vector<Bytes>{{0x00, 0x0C, 0x05, 0x14, 0xB0, 0x01, 0x00}}));
    // A count of zero shows that the two dropped telegrams were also returned to the pool.
    EXPECT_EQ(m_pAdapter->GetPool().GetOutstandingCount(), 0);
}

TEST_F(TovAdapterMpiTest, UnpluggedAdapterIsInitialisedEverySecondAndFailsItsLinesAfterThree)
{
    const auto line = AddLine(2);
    TovDataBufferPtr queued = Telegram({0x00, 0x0D, 0x00, 0x05, 0xE0}, line.get());
    ASSERT_TRUE(m_pAdapter->AddSendBuffer(std::move(queued)));

    // Each attempt sends the initialisation, still waits at exactly 1000 ms, and times out at 1001
    // ms. Each timeout raises the error count by one: 1, 2, then 3.
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        m_pAdapter->RunCycle(); // sends the initialisation
        EXPECT_EQ(m_pLink->TakeSent(), std::vector<Bytes>{kInit187500}) << attempt;
        m_Clock.Advance(1000);
        m_pAdapter->RunCycle();
        EXPECT_TRUE(m_pLink->TakeSent().empty()) << attempt;
        m_Clock.Advance(1);
        m_pAdapter->RunCycle(); // gives up waiting after more than 1,000 ms
        EXPECT_EQ(m_pAdapter->GetBone()->GetErrorCount(), attempt);
    }
    // The codes from the first three attempts are cleared, so only what the fourth cycle does is
    // checked.
    line->m_BadCodes.clear();
    // After three failures the queued telegram is still held.
    EXPECT_EQ(m_pAdapter->GetPool().GetOutstandingCount(), 1);

    // The fourth cycle resets the error count to 0 and releases the queued telegram. It fails the
    // lines with TOV_E_TIMEOUT_CONNECT, counts one failed connect per earlier attempt, and sends a
    // new initialisation.
    m_pAdapter->RunCycle(); // more than two in a row
    EXPECT_EQ(m_pAdapter->GetBone()->GetErrorCount(), 0);
    EXPECT_EQ(m_pAdapter->GetPool().GetOutstandingCount(), 0);
    ASSERT_FALSE(line->m_BadCodes.empty());
    EXPECT_EQ(line->m_BadCodes.front(), tov::TOV_E_TIMEOUT_CONNECT);
    EXPECT_EQ(m_pLink->TakeSent(), std::vector<Bytes>{kInit187500}); // and it keeps trying
    EXPECT_EQ(m_pAdapter->GetBone()->GetFailedConnectCount(), 3);
}

TEST_F(TovAdapterMpiTest, DeletedAdapterDeletesItsLinesAndRefusesTelegrams)
{
    const auto line = AddLine(2);
    // Marking the adapter deleted also deletes its lines, so no line can be found for the client.
    // A telegram offered afterwards is refused and still goes back to the pool.
    m_pAdapter->MarkDeleted();
    EXPECT_TRUE(line->IsDeleted());
    EXPECT_EQ(m_pAdapter->GetLineOfClient(m_pClient), nullptr);
    EXPECT_FALSE(m_pAdapter->AddSendBuffer(Telegram({0x00, 0x0C, 0x00, 0x05, 0x80})));
    EXPECT_EQ(m_pAdapter->GetPool().GetOutstandingCount(), 0);
}

TEST_F(TovAdapterMpiTest, LinesGetTheLowestFreeSapAndLoseTheirQueuedTelegramsWithThem)
{
    const auto line5 = AddLine(2);
    const auto line6 = AddLine(2);
    TovDataBufferPtr telegram = Telegram({0x00, 0x0C, 0x00, 0x05, 0x80}, line5.get());
    ASSERT_TRUE(m_pAdapter->AddSendBuffer(std::move(telegram)));
    m_pAdapter->DeleteLine(line5);
    EXPECT_TRUE(line5->IsDeleted());
    EXPECT_EQ(m_pAdapter->GetPool().GetOutstandingCount(), 0);
    // SAP 5 is free again and is reused. The next line gets 7 because 6 is still taken.
    EXPECT_EQ(AddLine(4)->GetLocalSap(), 5);
    EXPECT_EQ(AddLine(4)->GetLocalSap(), 7);

    // The first argument selects lines by PLC address. Passing 4 leaves line6, which is on PLC 2,
    // untouched.
    m_pAdapter->GetLines().SetAllLinesBad(4, tov::TOV_E_TIMEOUT_CONNECT);
    EXPECT_TRUE(line6->m_BadCodes.empty());
}

// The worker thread for real: a short cycle, the exit telegram when the
// adapter is stopped, and a worker that ends within its limit.
class TovAdapterMpiWorkerTest : public CAdapterFixture
{
protected:
    void SetUp() override
    {
        // The cycle override is set before the adapter is created, so the real worker loops every
        // millisecond.
        platform::CTimeouts::Instance().Set("TovMpiAdapterCycle", 1);
        CAdapterFixture::SetUp();
    }
    bool WaitFor(const std::function<bool()>& condition)
    {
        // The condition is polled every 5 ms for up to 1000 tries, about five seconds. It is
        // checked once more at the end so the result shows the final state.
        for (int i = 0; i < 1000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    }
    // The adapter's worker thread in /proc, found by the name it inherits
    // from the test thread, which wears it only while it starts the worker;
    // an ended thread is gone from there although nobody joined it yet.
    std::filesystem::path StartWorker()
    {
        // Linux thread names hold at most 16 bytes with the terminator. The same buffer is reused
        // below to read each thread's comm file.
        char own[16] = {};
        pthread_getname_np(pthread_self(), own, sizeof own);
        pthread_setname_np(pthread_self(), "adapter-worker");
        const bool bCreated = m_pAdapter->CreateThread();
        pthread_setname_np(pthread_self(), own);
        std::filesystem::path worker;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            if (std::ifstream(entry.path() / "comm").get(own, sizeof own) &&
                std::string_view(own) == "adapter-worker")
                worker = entry.path();
        // The path is empty when CreateThread failed, and also when no thread with the name was
        // found.
        return bCreated ? worker : std::filesystem::path();
    }
};

TEST_F(TovAdapterMpiWorkerTest, StoppingSendsTheExitTelegramAndEndsTheWorker)
{
    // The confirmation is fed before the worker starts, so its first initialisation is answered at
    // once.
    m_pLink->Receive(kConfirmation);
    ASSERT_TRUE(m_pAdapter->CreateThread());
    ASSERT_TRUE(WaitFor([&] { return m_pAdapter->IsSessionConnected(); }));
    EXPECT_EQ(m_pLink->TakeSent(), std::vector<Bytes>{kInit187500});

    // The confirmation wait is long: only the adapter's answer ends it soon.
    platform::CTimeouts::Instance().Set("TovBoneConfirmation", 60'000);
    // StopAdapter returns only when the worker has ended. It therefore runs on its own thread
    // while the test reads the exit telegram and answers it.
    auto stopped = std::async(std::launch::async, [&] { m_pAdapter->StopAdapter(); });
    std::vector<Bytes> sent;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // TakeSent empties the record on each call, so telegrams are gathered across polls.
            for (Bytes& telegram : m_pLink->TakeSent())
                sent.push_back(std::move(telegram));
            return !sent.empty();
        }));
    EXPECT_EQ(sent, std::vector<Bytes>{kExit});
    m_pLink->Receive(kExitConfirmation);
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(m_pAdapter->IsWorkerRunning());
    EXPECT_TRUE(m_pAdapter->GetBone()->IsDisconnected());
}

// Deleting only asks the worker to stop (the caller may hold the server
// lock that the worker waits for); it ends by itself while the adapter is
// still referenced, and the last reference joins it.
TEST_F(TovAdapterMpiWorkerTest, AdapterDeletedWithARunningWorkerStopsIt)
{
    const std::filesystem::path worker = StartWorker();
    ASSERT_FALSE(worker.empty());
    ASSERT_TRUE(WaitFor([&] { return m_pAdapter->GetBone()->GetState() != eBoneNotConnected; }));
    EXPECT_TRUE(std::filesystem::exists(worker));

    m_pAdapter->MarkDeleted();
    // The thread leaves /proc/self/task while m_pAdapter still holds the adapter. The reset on the
    // next line then drops the last reference.
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(worker); }));
    m_pAdapter.reset();
}

TEST(TovMpiSendList, RefusesTelegramsWhenFullOrClosedAndReturnsThemToThePool)
{
    CTovDataBuffers pool;
    CTovMpiSendList list(pool);
    int owner = 0;
    // The list takes kMaxSendBuffers telegrams and refuses the next one. The refused buffer goes
    // straight back to the pool, so the outstanding count equals the list's count.
    for (std::size_t i = 0; i < CTovMpiSendList::kMaxSendBuffers; ++i)
        ASSERT_TRUE(list.AddSendBuffer(pool.RequestDataBuffer(&owner)));
    EXPECT_FALSE(list.AddSendBuffer(pool.RequestDataBuffer(&owner)));
    EXPECT_EQ(pool.GetOutstandingCount(), static_cast<std::int32_t>(list.GetCount()));

    // Removing by owner empties the list, because every buffer here has the same owner. After
    // Close, a new telegram is refused and returned, which leaves nothing outstanding.
    list.RemoveAllSendBuffersFromThisLine(&owner);
    EXPECT_EQ(list.GetCount(), 0u);
    list.Close();
    EXPECT_FALSE(list.AddSendBuffer(pool.RequestDataBuffer(&owner)));
    EXPECT_EQ(pool.GetOutstandingCount(), 0);
}

TEST_F(TovAdapterMpiWorkerTest, TwoThreadsStoppingTheAdapterAtOnceStopItOnce)
{
    // No one answers the exit telegram here. The 20 ms confirmation wait keeps each StopAdapter
    // call short.
    platform::CTimeouts::Instance().Set("TovBoneConfirmation", 20);
    ASSERT_TRUE(m_pAdapter->CreateThread());
    ASSERT_TRUE(WaitFor([&] { return m_pAdapter->GetBone()->GetState() != eBoneNotConnected; }));
    // Both calls must return within ten seconds, and the worker must be stopped afterwards.
    auto first = std::async(std::launch::async, [&] { m_pAdapter->StopAdapter(); });
    auto second = std::async(std::launch::async, [&] { m_pAdapter->StopAdapter(); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(m_pAdapter->IsWorkerRunning());
}
