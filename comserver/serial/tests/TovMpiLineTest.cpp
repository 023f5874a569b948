// The MPI line fed with telegrams: an adapter that records what the line
// queues and sends directly, a fake clock for the 10 s waits, and RPC calls
// on threads of their own while the test runs the worker's steps.
#include "comserver/serial/TovMpiLine.h"

#include "common/tests/MpiLineTestTelegrams.h"

#include "platform/Clock.h"
#include "platform/tests/ProcessWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tovmpiline;

namespace
{
// The first line's local SAP. LocalSapsAreTheLowestFree shows later lines get 6, then 5 again once
// it is free.
constexpr std::uint8_t kLocal = 5;
constexpr std::uint8_t kRemote = 0x14;
constexpr std::uint8_t kPlc = 2;

Bytes CrToPlc2()
{
    // The CR the line must send to PLC kPlc when no user CR string is set.
    return test::DefaultCr(kLocal, kPlc);
}

// What the PLC sends: 00 0C <local> <remote> and the rest.
Bytes FromPlc(std::initializer_list<std::uint8_t> rest)
{
    // The PLC puts local before remote. The line's own telegrams carry them the other way round,
    // as kRemote, kLocal in the expected bytes.
    Bytes telegram = {0x00, kByte1, kLocal, kRemote};
    for (const std::uint8_t byte : rest)
        telegram.push_back(byte);
    return telegram;
}

// ucAmqCalled defaults to 2. IgnoredPduAnswerEndsInADRAndTheCounterDecides passes 1, and the line
// does not take that answer.
Bytes SetupAnswer(std::uint8_t ucSequence, std::uint16_t uPduSize, std::uint8_t ucAmqCalled = 2)
{
    return test::SetupAnswer(kLocal, kRemote, ucSequence, uPduSize, ucAmqCalled);
}

Bytes DataFromPlc(bool bLast, std::uint8_t ucSequence, const Bytes& data)
{
    // A last fragment carries kDMF1 and any other kDMF0, followed by the sequence byte and the
    // payload.
    Bytes telegram = FromPlc({bLast ? kDMF1 : kDMF0, ucSequence});
    telegram.insert(telegram.end(), data.begin(), data.end());
    return telegram;
}

// Records what the line queues through AddSendBuffer and what it sends directly, in separate
// lists, and returns every buffer to the pool. A mutex guards them because calls run on test
// threads of their own while the test thread steps and feeds.
class CFakeMpiAdapter : public ITovMpiLineAdapter
{
public:
    explicit CFakeMpiAdapter(CTovDataBuffers& pool) : m_Pool(pool) {}
    bool AddSendBuffer(TovDataBufferPtr buffer) override
    {
        std::lock_guard lock(m_Lock);
        m_Queued.emplace_back(buffer->GetData(), buffer->GetData() + buffer->GetLength());
        m_Pool.ReturnDataBuffer(std::move(buffer));
        return true;
    }
    void SendDirect(TovDataBufferPtr buffer) override
    {
        std::lock_guard lock(m_Lock);
        m_Direct.emplace_back(buffer->GetData(), buffer->GetData() + buffer->GetLength());
        m_Pool.ReturnDataBuffer(std::move(buffer));
    }
    // Both values are atomics so the test thread can change them while other threads read them.
    bool IsSessionConnected() const override { return m_bSession; }
    std::int32_t GetFailedConnectCount() const override { return m_lFailedConnects; }
    void RemoveAllSendBuffersFromThisLine(const void*) override {}
    std::shared_ptr<platform::CEvent> GetWorkerWake() override { return m_pWake; }

    std::vector<Bytes> TakeQueued()
    {
        std::lock_guard lock(m_Lock);
        // std::exchange takes the list and leaves it empty under one lock.
        return std::exchange(m_Queued, {});
    }
    std::vector<Bytes> TakeDirect()
    {
        std::lock_guard lock(m_Lock);
        return std::exchange(m_Direct, {});
    }
    std::size_t QueuedCount()
    {
        std::lock_guard lock(m_Lock);
        return m_Queued.size();
    }

    std::atomic<bool> m_bSession{true};
    std::atomic<std::int32_t> m_lFailedConnects{0};
    const std::shared_ptr<platform::CEvent> m_pWake = std::make_shared<platform::CEvent>();

private:
    CTovDataBuffers& m_Pool;
    std::mutex m_Lock;
    std::vector<Bytes> m_Queued;
    std::vector<Bytes> m_Direct;
};

class TovMpiLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::SetClock(&m_Clock);
        m_pLine = CreateLine("Line1", kPlc);
        ASSERT_TRUE(m_pLine);
    }
    void TearDown() override
    {
        // Lines are removed from m_Lines before the fixture drops its own pointer. Deleting a line
        // also ends calls still waiting on it, as the DeleteLine tests show.
        m_Lines.DeleteAll();
        m_pLine.reset();
        platform::SetClock(nullptr);
    }

    std::shared_ptr<CTovMpiLine> CreateLine(const char* szName, std::int32_t lPlc)
    {
        // CreateMpiLine registers the line in m_Lines; m_Handles, m_Adapter and the pool are all
        // shared by every line a test makes.
        return CreateMpiLine(m_Lines, m_Handles, m_Adapter, m_pPool, nullptr, szName, lPlc);
    }
    void Feed(const Bytes& telegram)
    {
        TovDataBufferPtr buffer = m_pPool->RequestDataBuffer(this);
        buffer->Append(telegram.data(), static_cast<std::uint32_t>(telegram.size()));
        // OnMsgReceived runs on the test thread without a step, so tests check its replies right
        // after Feed.
        m_pLine->OnMsgReceived(std::move(buffer));
    }
    void Step() { m_pLine->RunStateMachine(); }
    // Worker steps until the line queued a telegram (bounded).
    Bytes StepUntilQueued()
    {
        // At most 5000 rounds with 1 ms sleeps bounds the wait at about five seconds. The sleep is
        // skipped once a telegram is queued.
        for (int i = 0; i < 5000 && m_Adapter.QueuedCount() == 0; ++i)
        {
            Step();
            if (m_Adapter.QueuedCount() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<Bytes> queued = m_Adapter.TakeQueued();
        // Each call expects exactly one new telegram, so a missing telegram or an extra one both
        // fail.
        EXPECT_EQ(queued.size(), 1u);
        return queued.empty() ? Bytes{} : queued.front();
    }
    template <class T> bool StepUntilReady(std::future<T>& call)
    {
        for (int i = 0; i < 5000; ++i)
        {
            if (call.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
                return true;
            Step();
        }
        return false;
    }
    // One millisecond past kAnswerWaitMs, so the next step sees the wait as over.
    void ExpiredWait() { m_Clock.Advance(CTovMpiLine::kAnswerWaitMs + 1); }
    // A connect that waits for the PLC's answer to its PDU-size request.
    std::future<TovResult> ConnectUpToThePduAnswer()
    {
        auto call = std::async(std::launch::async, [&] { return m_pLine->Connect(); });
        EXPECT_EQ(StepUntilQueued(), CrToPlc2());
        // A CC without a second byte, unlike the one in ConnectLine. The connect is then left
        // waiting for the PDU-size answer, which IgnoredPduAnswerEndsInADRAndTheCounterDecides
        // checks as eLineWaitForRecvPDUSize.
        Feed(FromPlc({kCC}));
        Feed(FromPlc({kCT, 0x01}));
        Feed(FromPlc({kDMC, 0x01, 0x00}));
        // Whatever the line queued in answer is discarded, so later TakeQueued calls see only new
        // telegrams.
        m_Adapter.TakeQueued();
        return call;
    }

    // Connects with the defaults; the PLC grants uPduSize.
    void ConnectLine(std::uint16_t uPduSize = 240)
    {
        auto call = std::async(std::launch::async, [&] { return m_pLine->Connect(); });
        EXPECT_EQ(StepUntilQueued(), CrToPlc2());
        // The CC with 0x01 makes the line queue a CT of its own at once.
        Feed(FromPlc({kCC, 0x01}));
        EXPECT_EQ(m_Adapter.TakeQueued(),
                  (std::vector<Bytes>{{0x00, 0x0C, kRemote, kLocal, kCT, 0x01}}));
        Feed(FromPlc({kCT, 0x01}));
        // The PLC's CT makes the line ask for the default 240 as PDU size.
        EXPECT_EQ(m_Adapter.TakeQueued(),
                  (std::vector<Bytes>{BuildPduSizeRequest(kRemote, kLocal, 0, 240)}));
        Feed(FromPlc({kDMC, 0x01, 0x00}));
        Feed(SetupAnswer(0, uPduSize));
        ASSERT_TRUE(StepUntilReady(call));
        EXPECT_EQ(call.get(), tov::TOV_OK);
        // The setup answer is acknowledged by a direct DMC carrying the sequence bytes 01 00.
        EXPECT_EQ(m_Adapter.TakeDirect(),
                  (std::vector<Bytes>{{0x00, 0x0C, kRemote, kLocal, kDMC, 0x01, 0x00}}));
    }

    // Members are built in declaration order. The pool comes before the adapter and the send list,
    // which take *m_pPool, and m_SendList comes before m_Lines, which takes it.
    platform::CFakeClock m_Clock;
    CTovHandles m_Handles;
    std::shared_ptr<CTovDataBuffers> m_pPool = std::make_shared<CTovDataBuffers>();
    CFakeMpiAdapter m_Adapter{*m_pPool};
    CTovMpiSendList m_SendList{*m_pPool};
    CTovMpiLines m_Lines{m_SendList};
    std::shared_ptr<CTovMpiLine> m_pLine;
};
} // namespace

TEST_F(TovMpiLineTest, ConnectWithDefaultsNegotiatesThePduSizeAndKeepsTheStrings)
{
    EXPECT_EQ(m_pLine->GetLineState(), TovLineNotConnected);
    ConnectLine(480);
    EXPECT_EQ(m_pLine->GetState(), eLineConnected);
    EXPECT_EQ(m_pLine->GetLineState(), TovLineConnected);
    // The size the PLC grants, 480, replaces the 240 the line asked for.
    EXPECT_EQ(m_pLine->GetPduSize(), 480);
    EXPECT_EQ(m_pLine->GetCCReceivedString(), FromPlc({kCC, 0x01}));
    EXPECT_EQ(m_pLine->GetCTReceivedString(), FromPlc({kCT, 0x01}));
}

TEST_F(TovMpiLineTest, UserStringsWithoutCTOrNegotiation)
{
    const Bytes cr = {0xE0, 0x01, 0x02};
    const Bytes dr = {0x80, 0x99};
    ASSERT_EQ(m_pLine->SetCRString(cr.data(), 3), tov::TOV_OK);
    ASSERT_EQ(m_pLine->SetDRString(dr.data(), 2), tov::TOV_OK);
    m_pLine->SetSendCTAfterCR(false);
    m_pLine->SetNegotiatePDUSize(false);
    auto call = std::async(std::launch::async, [&] { return m_pLine->Connect(); });
    // The user CR string replaces the CR's middle. The telegram is 00 0D, then 00 and the local
    // SAP, then the string, then 02, the PLC number, 01 and 00.
    EXPECT_EQ(StepUntilQueued(),
              (Bytes{0x00, 0x0D, 0x00, 0x05, 0xE0, 0x01, 0x02, 0x02, kPlc, 0x01, 0x00}));
    Feed(FromPlc({kCC}));
    ASSERT_TRUE(StepUntilReady(call));
    EXPECT_EQ(call.get(), tov::TOV_OK);
    // Without negotiation the PDU size stays at the default 240.
    EXPECT_EQ(m_pLine->GetPduSize(), 240);
    EXPECT_TRUE(m_pLine->GetCTReceivedString().empty());

    auto disconnect = std::async(std::launch::async, [&] { return m_pLine->DisConnect(); });
    // DisConnect sends the user DR string after the four address bytes.
    EXPECT_EQ(StepUntilQueued(), (Bytes{0x00, 0x0C, kRemote, kLocal, 0x80, 0x99}));
    Feed(FromPlc({kDC}));
    ASSERT_TRUE(StepUntilReady(disconnect));
    EXPECT_EQ(disconnect.get(), tov::TOV_OK);
    EXPECT_EQ(m_pLine->GetLineState(), TovLineNotConnected);
    // The wish is off: no new CR.
    Step();
    EXPECT_EQ(m_Adapter.QueuedCount(), 0u);
}

TEST_F(TovMpiLineTest, SendInFragmentsCompletesOnTheLastAcknowledgement)
{
    ConnectLine();
    TovDataBufferPtr data = m_pPool->RequestDataBuffer(this);
    for (int i = 0; i < 500; ++i)
        data->Push(static_cast<std::uint8_t>(i));
    m_Adapter.m_pWake->Reset();
    auto call = std::async(std::launch::async, [&, buffer = std::move(data)]() mutable
                           { return m_pLine->Send(std::move(buffer)); });
    // The send wakes the worker rather than waiting for its cycle.
    EXPECT_TRUE(m_Adapter.m_pWake->Wait(5000));
    const Bytes first = StepUntilQueued();
    const Bytes second = StepUntilQueued();
    const Bytes last = StepUntilQueued();
    // With a PDU size of 240, the 500 bytes split as 240 + 240 + 20, each behind a six-byte
    // header, with sequences 1, 2 and 3.
    ASSERT_EQ(first.size(), 6u + 240);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 7),
              (Bytes{0x00, 0x0C, kRemote, kLocal, kDMF0, 0x01, 0x00}));
    ASSERT_EQ(second.size(), 6u + 240);
    EXPECT_EQ(second[4], kDMF0);
    EXPECT_EQ(second[5], 0x02);
    // The second fragment starts with the payload byte for i = 240.
    EXPECT_EQ(second[6], 240);
    ASSERT_EQ(last.size(), 6u + 20);
    EXPECT_EQ(last[4], kDMF1);
    EXPECT_EQ(last[5], 0x03);
    // The last byte is 499 cast to uint8_t.
    EXPECT_EQ(last.back(), static_cast<std::uint8_t>(499));
    EXPECT_EQ(m_pLine->GetState(), eLineWaitForReceiveDMC);
    EXPECT_EQ(m_pLine->GetLineState(), TovLineConnected);

    Feed(FromPlc({kDMC, 0x01, 0x02})); // not the last one
    // A DMC for sequence 2 does not complete the send; only one for the last fragment's sequence,
    // 3, does.
    EXPECT_NE(call.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
    Feed(FromPlc({kDMC, 0x01, 0x03}));
    ASSERT_TRUE(StepUntilReady(call));
    EXPECT_EQ(call.get(), tov::TOV_OK);
    EXPECT_EQ(m_pLine->GetState(), eLineConnected);
}

TEST_F(TovMpiLineTest, ReceivedFragmentsAreDeliveredWholeAndAcknowledged)
{
    ConnectLine();
    TovDataBufferPtr message;
    // With timeout 0 and nothing received, ReceiveUserData returns TOV_OK with a null message
    // rather than an error.
    EXPECT_EQ(m_pLine->ReceiveUserData(0, message), tov::TOV_OK);
    EXPECT_FALSE(message);

    Feed(DataFromPlc(false, 1, {0x32, 0x03}));
    // A fragment that is not the last gets no acknowledgement.
    EXPECT_TRUE(m_Adapter.TakeDirect().empty());
    Feed(DataFromPlc(true, 2, {0x00, 0x07}));
    // The acknowledgement for the last fragment carries its sequence, 2.
    EXPECT_EQ(m_Adapter.TakeDirect(),
              (std::vector<Bytes>{{0x00, 0x0C, kRemote, kLocal, kDMC, 0x01, 0x02}}));
    Feed(DataFromPlc(true, 3, {0x55}));
    ASSERT_EQ(m_pLine->ReceiveUserData(0, message), tov::TOV_OK);
    ASSERT_TRUE(message);
    EXPECT_EQ(Bytes(message->GetData(), message->GetData() + message->GetLength()),
              (Bytes{0x32, 0x03, 0x00, 0x07}));
    ASSERT_EQ(m_pLine->ReceiveUserData(0, message), tov::TOV_OK);
    ASSERT_TRUE(message);
    EXPECT_EQ(Bytes(message->GetData(), message->GetData() + message->GetLength()), Bytes{0x55});
}

TEST_F(TovMpiLineTest, SequenceErrorClosesWithADRAndTheLineComesBack)
{
    ConnectLine();
    // Sequence 5 arrives where 1 is due, so the line closes with a DR and waits for DC.
    Feed(DataFromPlc(true, 5, {0x01}));
    EXPECT_EQ(m_Adapter.TakeQueued(), (std::vector<Bytes>{{0x00, 0x0C, kRemote, kLocal, kDR}}));
    EXPECT_EQ(m_pLine->GetState(), eLineWaitForReceiveDC);
    EXPECT_EQ(m_pLine->GetLineState(), TovLineConnectRequested);
    Feed(FromPlc({kDC}));
    EXPECT_EQ(m_pLine->GetLineState(), TovLineNotConnected);
    // The connect wish holds: a new CR at the next cycle.
    Step();
    // A new CR goes out without another Connect call.
    EXPECT_EQ(m_Adapter.TakeQueued(), std::vector<Bytes>{CrToPlc2()});
}

TEST_F(TovMpiLineTest, DRFromThePlcIsAnsweredWithDCAndTheLineReconnects)
{
    ConnectLine();
    // This DR carries 0D as its second byte, and the DC the line answers with keeps it.
    Feed({0x00, 0x0D, kLocal, kRemote, kDR});
    EXPECT_EQ(m_Adapter.TakeQueued(), (std::vector<Bytes>{{0x00, 0x0D, kRemote, kLocal, kDC}}));
    EXPECT_EQ(m_pLine->GetLineState(), TovLineNotConnected);
    TovDataBufferPtr message;
    // Once the line is no longer connected, even a receive with timeout 0 returns
    // TOV_E_TIMEOUT_CONNECT.
    EXPECT_EQ(m_pLine->ReceiveUserData(0, message), tov::TOV_E_TIMEOUT_CONNECT);
    Step();
    EXPECT_EQ(m_Adapter.TakeQueued(), std::vector<Bytes>{CrToPlc2()});
    EXPECT_EQ(m_pLine->GetLineState(), TovLineConnectRequested);
}

TEST_F(TovMpiLineTest, UnansweredConnectEndsAfterItsAttempts)
{
    auto call = std::async(std::launch::async, [&] { return m_pLine->Connect(); });
    EXPECT_EQ(StepUntilQueued(), CrToPlc2());
    ExpiredWait();
    Step(); // CC time-out: two attempts more
    EXPECT_EQ(StepUntilQueued(), CrToPlc2());
    // After the first expired wait the call is still open, and a second CR has gone out.
    EXPECT_NE(call.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    ExpiredWait();
    Step();
    ASSERT_TRUE(StepUntilReady(call));
    // The second expired wait ends the connect with a time-out.
    EXPECT_EQ(call.get(), tov::TOV_E_TIMEOUT_CONNECT);
}

TEST_F(TovMpiLineTest, IgnoredPduAnswerEndsInADRAndTheCounterDecides)
{
    auto call = ConnectUpToThePduAnswer();
    // With 1 in place of 2, the setup answer is not taken, and the line keeps waiting for the PDU
    // size.
    Feed(SetupAnswer(0, 240, 1));
    EXPECT_EQ(m_pLine->GetState(), eLineWaitForRecvPDUSize);
    ExpiredWait();
    Step();
    EXPECT_EQ(m_Adapter.TakeQueued(), (std::vector<Bytes>{{0x00, 0x0C, kRemote, kLocal, kDR}}));
    Feed(FromPlc({kDC}));
    // One CR and one error ending so far: the connect goes on with a new CR.
    EXPECT_EQ(StepUntilQueued(), CrToPlc2());
    EXPECT_NE(call.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    // Only deleting the line ends this connect, returning TOV_E_TIMEOUT_CONNECT.
    m_Lines.DeleteLine(m_pLine);
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(call.get(), tov::TOV_E_TIMEOUT_CONNECT);
}

TEST_F(TovMpiLineTest, PduSizeZeroFailsTheConnectAndASendWithSizeZeroFails)
{
    auto call = ConnectUpToThePduAnswer();
    // A granted PDU size of 0 ends the connect with TOV_I_NOT_A_PDU_MSG. The answer is still
    // acknowledged, and the line closes with a DR.
    Feed(SetupAnswer(0, 0));
    ASSERT_TRUE(StepUntilReady(call));
    EXPECT_EQ(call.get(), tov::TOV_I_NOT_A_PDU_MSG);
    EXPECT_EQ(m_Adapter.TakeDirect().size(), 1u); // the answer was acknowledged
    EXPECT_EQ(m_Adapter.TakeQueued(), (std::vector<Bytes>{{0x00, 0x0C, kRemote, kLocal, kDR}}));
    EXPECT_EQ(m_pLine->GetState(), eLineWaitForReceiveDC);
    Feed(FromPlc({kDC}));

    // After the DC the same line connects again normally.
    ConnectLine();
    m_pLine->SetPDUSize(0);
    TovDataBufferPtr data = m_pPool->RequestDataBuffer(this);
    data->Push(0x01);
    auto send = std::async(std::launch::async, [&, buffer = std::move(data)]() mutable
                           { return m_pLine->Send(std::move(buffer)); });
    ASSERT_TRUE(StepUntilReady(send));
    // A PDU size of 0 makes Send fail with TOV_E_NO_PLAUSIBLE_LEN. Nothing is queued, and the line
    // stays connected.
    EXPECT_EQ(send.get(), tov::TOV_E_NO_PLAUSIBLE_LEN);
    EXPECT_EQ(m_Adapter.QueuedCount(), 0u);
    EXPECT_EQ(m_pLine->GetLineState(), TovLineConnected);
}

TEST_F(TovMpiLineTest, CallsRefusedAndWoken)
{
    TovDataBufferPtr data = m_pPool->RequestDataBuffer(this);
    data->Push(0x01);
    // Called on the test thread, so Send must return at once on a line that is not connected.
    EXPECT_EQ(m_pLine->Send(std::move(data)), tov::TOV_E_TIMEOUT_CONNECT);
    // Disconnecting a line that is not connected ends at the next cycle.
    auto disconnect = std::async(std::launch::async, [&] { return m_pLine->DisConnect(); });
    ASSERT_TRUE(StepUntilReady(disconnect));
    EXPECT_EQ(disconnect.get(), tov::TOV_OK);

    // With the session down, Connect waits instead of sending a CR.
    m_Adapter.m_bSession = false;
    auto call = std::async(std::launch::async, [&] { return m_pLine->Connect(); });
    while (!m_pLine->HasWaitingCaller())
        std::this_thread::yield();
    // A second Connect while one is waiting is refused at once.
    EXPECT_EQ(m_pLine->Connect(), tov::TOV_E_THREAD_ALREADY_WAITING);
    TovDataBufferPtr message;
    // A session that keeps failing ends the wait within six cycles.
    m_Adapter.m_lFailedConnects = 11;
    for (int i = 0; i < 6; ++i)
        Step();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(call.get(), tov::TOV_E_TIMEOUT_CONNECT);

    auto again = std::async(std::launch::async, [&] { return m_pLine->Connect(); });
    while (!m_pLine->HasWaitingCaller())
        std::this_thread::yield();
    m_Lines.DeleteLine(m_pLine);
    ASSERT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(again.get(), tov::TOV_E_TIMEOUT_CONNECT);
    EXPECT_EQ(m_pLine->ReceiveUserData(0, message), tov::TOV_E_NOT_INITIALIZED);
    // After DeleteLine, calls on the line return TOV_E_NOT_INITIALIZED.
    EXPECT_EQ(m_pLine->Connect(), tov::TOV_E_NOT_INITIALIZED);
}

TEST_F(TovMpiLineTest, DeletingTheLineWakesAWaitingReceive)
{
    ConnectLine();
    auto receive =
        std::async(std::launch::async,
                   [&]
                   {
                       TovDataBufferPtr message;
                       return m_pLine->ReceiveUserData(CTovDataBufferList::kInfinite, message);
                   });
    // Deleted before the receive began, the line would refuse it instead.
    EXPECT_TRUE(platform::test::WaitUntil([&] { return m_pLine->HasWaitingReceive(); },
                                          std::chrono::seconds(10)));
    EXPECT_NE(receive.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    m_Lines.DeleteLine(m_pLine);
    ASSERT_EQ(receive.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(receive.get(), tov::TOV_E_TIMEOUT_CONNECT);
}

TEST_F(TovMpiLineTest, LineBadEndsAWaitingSend)
{
    ConnectLine();
    TovDataBufferPtr data = m_pPool->RequestDataBuffer(this);
    data->Push(0x01);
    auto send = std::async(std::launch::async, [&, buffer = std::move(data)]() mutable
                           { return m_pLine->Send(std::move(buffer)); });
    StepUntilQueued();
    // Lines of PLC 3 are set bad, so this line, made for kPlc, keeps waiting for its DMC.
    m_Lines.SetAllLinesBad(3, tov::TOV_E_TIMEOUT_CONNECT); // another PLC
    EXPECT_EQ(m_pLine->GetState(), eLineWaitForReceiveDMC);
    m_Lines.SetAllLinesBad(kPlc, tov::TOV_E_TIMEOUT_CONNECT);
    ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(send.get(), tov::TOV_E_TIMEOUT_CONNECT);
    // Setting this PLC's lines bad ends the waiting send with the given error and leaves the line
    // not connected.
    EXPECT_EQ(m_pLine->GetState(), eLineNotConnected);
}

TEST_F(TovMpiLineTest, LocalSapsAreTheLowestFree)
{
    auto second = CreateLine("Line2", 3);
    ASSERT_TRUE(second);
    // The new line gets the lowest free SAP, 6, while 5 is taken.
    EXPECT_EQ(second->GetLocalSap(), 6);
    EXPECT_EQ(m_Lines.FindLine(6), second);
    m_Lines.DeleteLine(m_pLine);
    EXPECT_EQ(m_Lines.FindLine(5), nullptr);
    auto third = CreateLine("Line3", 3);
    ASSERT_TRUE(third);
    // Once the first line is deleted, 5 is free again and is handed out before any higher SAP.
    EXPECT_EQ(third->GetLocalSap(), 5);
    EXPECT_STREQ(GetMpiLineStateName(8), "eLineWaitForSendDMF0");
    // State names are looked up by number; 11 has no name and gives "unknown".
    EXPECT_STREQ(GetMpiLineStateName(11), "unknown");
}
