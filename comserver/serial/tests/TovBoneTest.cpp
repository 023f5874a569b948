// The adapter session fed with telegrams: a link that records what the
// session sends and hands over what the test queues, a fake clock for the
// 1,000 ms confirmation wait.
#include "comserver/serial/TovBone.h"
#include "comserver/serial/tests/FakeBoneLink.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <future>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace
{
// Stands in for the adapter the session reports to. It keeps a copy of each line telegram and
// gives the buffer back to the pool at once, so the zero outstanding count checked in TearDown
// covers only buffers the session itself holds. It also counts SetAllLinesBad calls and keeps the
// last error passed.
class CFakeAdapter : public ITovBoneAdapter
{
public:
    CTovDataBuffers& GetPool() override { return m_Pool; }
    void DispatchLineTelegram(TovDataBufferPtr telegram) override
    {
        // The bytes are copied before the buffer goes back to the pool, because the buffer may be
        // handed out again after it is returned.
        m_Lines.emplace_back(telegram->GetData(), telegram->GetData() + telegram->GetLength());
        m_Pool.ReturnDataBuffer(std::move(telegram));
    }
    void SetAllLinesBad(TovResult dwError) override
    {
        // SessionLossReleasesTheWaitingRequester expects exactly one such call, and
        // SendFailureOfTheStoppingLinkIsIgnored expects none.
        ++m_nLinesBad;
        m_dwLastError = dwError;
    }
    // Left empty because every test runs the worker's steps itself through RunStateMachine.
    void WakeWorker() override {}

    CTovDataBuffers m_Pool;
    std::vector<Bytes> m_Lines;
    int m_nLinesBad = 0;
    TovResult m_dwLastError = 0;
};

// The init telegram the fixture's session must send first. Its bytes differ from the 187500 case
// of InitialisationByBusBaudrate only at 02 1F, where that case has 05 0F; the constructor passes
// 2 and 31, and BuildInit there is given 5 and 15.
const Bytes kInit187500 = {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14,
                           0x00, 0x00, 0x05, 0x02, 0x02, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x81};
// Nine bytes is the least length ParseInitConfirmation accepts, as AnswersNeedTheirLeastLength
// shows; dropping the last byte makes the session ignore it.
const Bytes kConfirmation = {0x01, 0x03, 0x56, 0x31, 0x2E, 0x30, 0x30, 0x00, 0x00};

class TovBoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake clock is installed before the session is made and cleared only after it is
        // destroyed, so every wait the session measures reads this clock and moves only on
        // Advance.
        platform::SetClock(&m_Clock);
        // The command wait for requesters. ShortStatusAnswerIsIgnoredUntilTheRequestTimesOut
        // lowers it to 100 before it connects.
        platform::CTimeouts::Instance().Set("TovBoneCommand", 2000);
        // The factory is given &m_pLink, so the test can reach the link the session creates and
        // owns.
        m_pBone = std::make_unique<CTovBone>("COM3", 38400, 2, 187500, 31, m_Adapter,
                                             FakeBoneLinkFactory(&m_pLink));
    }
    void TearDown() override
    {
        // The session goes first so that its buffers are back in the pool before the outstanding
        // count, which must be zero, is read.
        m_pBone.reset();
        EXPECT_EQ(m_Adapter.m_Pool.GetOutstandingCount(), 0);
        platform::CTimeouts::Instance().Reset();
        platform::SetClock(nullptr);
    }
    // The first step sends only the init telegram. The confirmation is queued after that, and a
    // second step makes the session stand.
    void Connect()
    {
        m_pBone->RunStateMachine();
        ASSERT_EQ(m_pLink->TakeSent(), std::vector<Bytes>{kInit187500});
        m_pLink->Receive(kConfirmation);
        m_pBone->RunStateMachine();
        ASSERT_TRUE(m_pBone->IsConnected());
    }
    // Runs worker steps until the requester has finished.
    template <class T> T Serve(std::future<T>& result, const Bytes& answer)
    {
        // The requester runs on its own thread, so the test steps the worker until the request has
        // left. Only then is the answer queued, which ties it to that request.
        while (m_pLink->TakeSent().empty())
            m_pBone->RunStateMachine();
        m_pLink->Receive(answer);
        // Steps continue until the requester's future is ready. The 1 ms wait gives that thread
        // time to return between steps.
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            m_pBone->RunStateMachine();
        return result.get();
    }
    // The status request on a thread of its own: its result and the status byte.
    std::future<std::pair<TovResult, std::uint8_t>> RequestStatus()
    {
        // std::launch::async forces a separate thread, because RequestStatus blocks until worker
        // steps on the test thread deliver the answer.
        return std::async(std::launch::async,
                          [this]
                          {
                              std::uint8_t ucStatus = 0;
                              const TovResult r = m_pBone->RequestStatus(ucStatus);
                              return std::make_pair(r, ucStatus);
                          });
    }

    platform::CFakeClock m_Clock;
    // Declared before m_pBone, so the adapter the session holds by reference outlives it.
    CFakeAdapter m_Adapter;
    // Not owned here; the session owns the link, and this pointer is invalid once m_pBone is
    // reset.
    CFakeBoneLink* m_pLink = nullptr;
    std::unique_ptr<CTovBone> m_pBone;
};
} // namespace

TEST(TovBoneTelegramsTest, InitialisationByBusBaudrate)
{
    struct SCase
    {
        std::int32_t lBus;
        Bytes params;
    };
    // 9600 is expected to give the same parameter bytes as 187500, while 19200 and 1500000 each
    // expect their own.
    const SCase cases[] = {
        {19200,
         {0x64, 0x00, 0x25, 0x00, 0x3C, 0x00, 0x16, 0x00, 0x00, 0x0A, 0x01, 0x05, 0x0F, 0x01}},
        {187500,
         {0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14, 0x00, 0x00, 0x05, 0x02, 0x05, 0x0F, 0x02}},
        {1500000,
         {0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14, 0x00, 0x00, 0x05, 0x04, 0x05, 0x0F, 0x02}},
        {9600,
         {0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14, 0x00, 0x00, 0x05, 0x02, 0x05, 0x0F, 0x02}},
    };
    for (const SCase& c : cases)
    {
        // The expected telegram is a fixed five-byte head, the fourteen case bytes and a fixed
        // four-byte tail: 23 bytes, the same length as kInit187500.
        Bytes expected = {0x01, 0x03, 0x02, 0x27, 0x00};
        expected.insert(expected.end(), c.params.begin(), c.params.end());
        expected.insert(expected.end(), {0x01, 0x01, 0x03, 0x81});
        const auto init = tovbone::BuildInit(5, c.lBus, 15);
        // Streaming lBus names the failing case in the message.
        EXPECT_EQ(Bytes(init.begin(), init.end()), expected) << c.lBus;
    }
}

TEST(TovBoneTelegramsTest, AnswersNeedTheirLeastLength)
{
    std::string strVersion;
    EXPECT_TRUE(tovbone::ParseInitConfirmation(kConfirmation.data(), 9, strVersion));
    EXPECT_EQ(strVersion, "V1.00");
    // One byte short of nine, the confirmation is rejected.
    EXPECT_FALSE(tovbone::ParseInitConfirmation(kConfirmation.data(), 8, strVersion));
    const Bytes exitConf = {0x01, 0x04, 0x20};
    EXPECT_TRUE(tovbone::IsExitConfirmation(exitConf.data(), 3));
    EXPECT_FALSE(tovbone::IsExitConfirmation(exitConf.data(), 2));
    // The status answer needs seven bytes, and the status byte is taken from index 5 (0x42 here).
    const Bytes status = {0x01, 0x08, 0, 0, 0, 0x42, 0};
    std::uint8_t ucStatus = 0;
    EXPECT_FALSE(tovbone::ParseStatusAnswer(status.data(), 6, ucStatus));
    EXPECT_TRUE(tovbone::ParseStatusAnswer(status.data(), 7, ucStatus));
    EXPECT_EQ(ucStatus, 0x42);
    // The station list answer needs 133 bytes. The first entry comes from byte 4 and the last from
    // byte 132.
    Bytes list(133, 0);
    list[0] = 0x01;
    list[1] = 0x07;
    list[4] = 0x11;
    list[132] = 0x22;
    tovbone::StationList stations{};
    EXPECT_FALSE(tovbone::ParseStationListAnswer(list.data(), 132, stations));
    EXPECT_TRUE(tovbone::ParseStationListAnswer(list.data(), 133, stations));
    EXPECT_EQ(stations.front(), 0x11);
    EXPECT_EQ(stations.back(), 0x22);
}

TEST_F(TovBoneTest, ConfirmationSetsVersionAndSessionStands)
{
    Connect();
    EXPECT_EQ(m_pBone->GetVersionText(), "V1.00");
    EXPECT_EQ(m_pBone->GetErrorCount(), 0);
    EXPECT_EQ(m_pBone->GetComName(), "COM3");
}

TEST_F(TovBoneTest, ShortConfirmationTimesOutAndInitialisesAgain)
{
    // The first step sends the init telegram, which is discarded here. The confirmation fed next
    // is one byte short.
    m_pBone->RunStateMachine();
    m_pLink->TakeSent();
    m_pLink->Receive(Bytes(kConfirmation.begin(), kConfirmation.end() - 1));
    m_pBone->RunStateMachine();
    // The short confirmation is not taken as a confirmation, so the session keeps waiting.
    EXPECT_EQ(m_pBone->GetState(), eBoneWaitForReceiveCC);
    m_Clock.Advance(1000);
    m_pBone->RunStateMachine();
    // At exactly 1000 ms the session is still waiting; only 1001 ms ends the wait.
    EXPECT_EQ(m_pBone->GetState(), eBoneWaitForReceiveCC);
    m_Clock.Advance(1);
    m_pBone->RunStateMachine();
    EXPECT_EQ(m_pBone->GetState(), eBoneNotConnected);
    EXPECT_EQ(m_pBone->GetErrorCount(), 1);
    EXPECT_EQ(m_pBone->GetFailedConnectCount(), 1);
    // The session reports the time-out to the adapter through SetAllLinesBad with
    // TOV_E_TIMEOUT_CONNECT.
    EXPECT_EQ(m_Adapter.m_dwLastError, tov::TOV_E_TIMEOUT_CONNECT);
    m_pBone->RunStateMachine();
    // The step after the failure starts over with the same init telegram.
    EXPECT_EQ(m_pLink->TakeSent(), std::vector<Bytes>{kInit187500});
}

TEST_F(TovBoneTest, CommandsFailAtOnceWhileTheSessionDoesNotStand)
{
    m_pBone->RunStateMachine();
    ASSERT_EQ(m_pBone->GetState(), eBoneWaitForReceiveCC);
    std::uint8_t ucStatus = 0;
    // Called on the test thread with no worker steps, so the command must return at once.
    EXPECT_EQ(m_pBone->RequestStatus(ucStatus), tov::TOV_E_NO_MPI_ADAPTER);
    tovbone::StationList list{};
    EXPECT_EQ(m_pBone->RequestStationList(list), tov::TOV_E_NO_MPI_ADAPTER);
}

TEST_F(TovBoneTest, StatusAndStationListAnswered)
{
    Connect();
    auto status = RequestStatus();
    // The status byte 0x33 stands at index 5 of the seven-byte answer.
    EXPECT_EQ(Serve(status, {0x01, 0x08, 0, 0, 0, 0x33, 0}),
              std::make_pair(tov::TOV_OK, std::uint8_t{0x33}));

    Bytes answer(133, 0x00);
    answer[0] = 0x01;
    answer[1] = 0x07;
    // Byte 6 of the answer becomes stations[2], since entries start at byte 4.
    answer[4 + 2] = 0x30;
    auto list = std::async(std::launch::async,
                           [this]
                           {
                               tovbone::StationList stations{};
                               const TovResult r = m_pBone->RequestStationList(stations);
                               return std::make_pair(r, stations);
                           });
    const auto [r, stations] = Serve(list, answer);
    EXPECT_EQ(r, tov::TOV_OK);
    EXPECT_EQ(stations[2], 0x30);
    EXPECT_EQ(stations[3], 0x00);
}

TEST_F(TovBoneTest, ShortStatusAnswerIsIgnoredUntilTheRequestTimesOut)
{
    platform::CTimeouts::Instance().Set("TovBoneCommand", 100);
    Connect();
    auto status = RequestStatus();
    // The six-byte answer, one short of seven, is ignored, so the requester ends with
    // TOV_E_NO_MPI_ADAPTER once its 100 ms wait is over. The status byte comes back as 0xFF, not
    // the 0 it started with.
    EXPECT_EQ(Serve(status, {0x01, 0x08, 0, 0, 0, 0x33}),
              std::make_pair(tov::TOV_E_NO_MPI_ADAPTER, std::uint8_t{0xFF}));
    // The short answer was taken from the link, not left queued.
    EXPECT_EQ(m_pLink->Pending(), 0u);
}

TEST_F(TovBoneTest, SessionLossReleasesTheWaitingRequester)
{
    Connect();
    auto status = RequestStatus();
    while (m_pLink->TakeSent().empty())
        m_pBone->RunStateMachine();
    // The failure comes after the request has left. The adapter is told at once, and the next step
    // releases the requester.
    m_pBone->OnLinkSendFailure();
    EXPECT_EQ(m_Adapter.m_nLinesBad, 1);
    m_pBone->RunStateMachine();
    // get blocks until the requester's thread has returned.
    EXPECT_EQ(status.get().first, tov::TOV_E_NO_MPI_ADAPTER);
}

TEST(TovBoneClosingTest, SendFailureOfTheStoppingLinkIsIgnored)
{
    // The 3964R link's thread may give up a send while the link is destroyed.
    class CLinkFailingAtItsEnd : public CFakeBoneLink
    {
    public:
        CLinkFailingAtItsEnd(CTovDataBuffers& pool, ITovLinkSession* pSession)
            : CFakeBoneLink(pool), m_pSession(pSession)
        {
        }
        // Destroying this link calls back into the session that is destroying it. The session must
        // not report lines bad then.
        ~CLinkFailingAtItsEnd() override { m_pSession->OnLinkSendFailure(); }

    private:
        ITovLinkSession* m_pSession;
    };
    CFakeAdapter adapter;
    // The factory receives the port name, a 32-bit value, the pool and the session, and builds the
    // failing link from the last two.
    auto pBone = std::make_unique<CTovBone>(
        "COM3", 38400, 2, 187500, 31, adapter,
        [](const std::string&, std::int32_t, CTovDataBuffers& pool, ITovLinkSession* pSession)
        { return std::make_unique<CLinkFailingAtItsEnd>(pool, pSession); });
    pBone.reset();
    EXPECT_EQ(adapter.m_nLinesBad, 0);
}

TEST_F(TovBoneTest, LineTelegramsGoToTheAdapterAndUnknownSessionTelegramsAreDropped)
{
    Connect();
    // The first telegram, starting 0x00, is a line telegram. The second, starting 0x01, is a
    // session telegram of an unknown kind.
    m_pLink->Receive({0x00, 0x02, 0x09, 0x00, 0x00});
    m_pLink->Receive({0x01, 0x55});
    m_pBone->RunStateMachine();
    m_pBone->RunStateMachine();
    const std::vector<Bytes> lines = {{0x00, 0x02, 0x09, 0x00, 0x00}};
    EXPECT_EQ(m_Adapter.m_Lines, lines);
    // Both telegrams were taken from the link; only the line telegram reached the adapter.
    EXPECT_EQ(m_pLink->Pending(), 0u);
}

TEST_F(TovBoneTest, SendDMOnlyWhileConnected)
{
    const Bytes line = {0x00, 0x02, 0x03};
    auto send = [&]
    {
        TovDataBufferPtr buffer = m_Adapter.m_Pool.RequestDataBuffer(this);
        buffer->Append(line.data(), 3);
        m_pBone->SendDM(std::move(buffer));
    };
    send();
    // Before connecting, SendDM sends nothing. The pool's outstanding count in TearDown shows the
    // buffer was still returned.
    EXPECT_TRUE(m_pLink->TakeSent().empty());
    Connect();
    send();
    EXPECT_EQ(m_pLink->TakeSent(), std::vector<Bytes>{line});
}

TEST_F(TovBoneTest, ExitWithConfirmationOrTimeout)
{
    // Two rounds on one session. The WantConnected at the end of the first round is what lets the
    // second round's Connect send a new init.
    for (const bool bConfirmed : {true, false})
    {
        Connect();
        m_pBone->WantDisconnected();
        // WantDisconnected alone makes IsConnected false, before any step runs.
        EXPECT_FALSE(m_pBone->IsConnected());
        m_pBone->RunStateMachine();
        const std::vector<Bytes> exitTelegram = {{0x01, 0x04, 0x02}};
        EXPECT_EQ(m_pLink->TakeSent(), exitTelegram);
        EXPECT_EQ(m_pBone->GetState(), eBoneWaitForReceiveDC);
        if (bConfirmed)
            m_pLink->Receive({0x01, 0x04, 0x20});
        else
            m_Clock.Advance(1001);
        m_pBone->RunStateMachine();
        EXPECT_TRUE(m_pBone->IsDisconnected());
        m_pBone->RunStateMachine();
        // The disconnect wish holds, so the next step starts no new initialisation.
        EXPECT_TRUE(m_pLink->TakeSent().empty()) << "no new initialisation while leaving";
        m_pBone->WantConnected();
    }
}
