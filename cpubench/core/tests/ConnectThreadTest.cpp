// The connect thread over the scripted client library: hand-over, failure,
// and an abort while the connect hangs in a call.

#include "cpubench/core/ConnectThread.h"
#include "cpubench/core/tests/FakeTovcomLibrary.h"
#include "cpubench/core/tests/TraceEntries.h"

#include "platform/Clock.h"
#include "platform/tests/ProcessWait.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
using platform::test::WaitUntil;
// This bounds every wait on a background connect, so a connect that hangs fails the test instead
// of blocking it.
constexpr std::chrono::seconds kWaitLimit{10};

// These Ethernet parameters set only a name and a remote address; the name comes back from the
// connection that is handed over.
SConnectionParameters Ethernet()
{
    SConnectionParameters parameters;
    parameters.szName = "Kiln";
    parameters.iConnectionType = kConnectionEthernet;
    parameters.dwRemoteIP = 0x7F000001;
    return parameters;
}

class ConnectThreadTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Release comes first. A call still held by a test would otherwise keep its connect
        // running, and the wait below would time out.
        m_Library.Release();
        // No connect may outlive the library it calls.
        EXPECT_TRUE(WaitUntil([] { return CConnectThread::Running() == 0; }, kWaitLimit));
        // This undoes the abort wait a test may set, so it does not carry into the next test.
        platform::CTimeouts::Instance().Reset();
    }

    CFakeTovcomLibrary m_Library;
};
} // namespace

TEST_F(ConnectThreadTest, ConnectionIsHandedOverOnceTheConnectHasEnded)
{
    // The entries 109 to 116 are the whole connect; TakeConnection moves them into trace.
    auto thread = CConnectThread::Start(Ethernet(), m_Library);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return thread->IsFinished(); }, kWaitLimit));

    std::unique_ptr<CPlcConnection> connection;
    CTraceObject trace;
    ASSERT_TRUE(thread->TakeConnection(connection, trace));
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->HasSession());
    EXPECT_EQ(connection->GetName(), "Kiln");
    EXPECT_EQ(MessageIds(trace), (std::vector<std::int32_t>{109, 110, 112, 113, 115, 116}));

    // The thread no longer owns it: freeing the thread leaves the session open.
    thread.reset();
    // ServerClose counts closed sessions: there are none while the caller owns the connection, and
    // there is one once the caller frees it.
    EXPECT_EQ(m_Library.CountOf(ETovCall::ServerClose), 0u);
    connection.reset();
    EXPECT_EQ(m_Library.CountOf(ETovCall::ServerClose), 1u);
}

TEST_F(ConnectThreadTest, FailedConnectKeepsItsConnectionAndGivesItsEntries)
{
    // The failing IsoConnect adds entries 117 and 108. The thread closes the session itself, which
    // is the single ServerClose counted below.
    m_Library.SetResult(ETovCall::IsoConnect, 0xA0000021);
    auto thread = CConnectThread::Start(Ethernet(), m_Library);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return thread->IsFinished(); }, kWaitLimit));

    std::unique_ptr<CPlcConnection> connection;
    CTraceObject trace;
    EXPECT_FALSE(thread->TakeConnection(connection, trace));
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(MessageIds(trace), (std::vector<std::int32_t>{109, 110, 112, 113, 115, 117, 108}));
    EXPECT_EQ(m_Library.CountOf(ETovCall::ServerClose), 1u);
    // The entries moved: a second take finds none.
    EXPECT_FALSE(thread->TakeConnection(connection, trace));
    EXPECT_EQ(trace.GetCount(), 7u);
}

TEST_F(ConnectThreadTest, TakingBeforeTheEndGivesTheEntriesButNoConnection)
{
    // HoldNext blocks the next IsoConnect until Release, which keeps the thread in the middle of
    // its connect.
    m_Library.HoldNext(ETovCall::IsoConnect);
    auto thread = CConnectThread::Start(Ethernet(), m_Library);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(m_Library.WaitUntilHeld());
    EXPECT_FALSE(thread->IsFinished());

    std::unique_ptr<CPlcConnection> connection;
    CTraceObject trace;
    EXPECT_TRUE(thread->TakeConnection(connection, trace)); // not failed, yet
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(MessageIds(trace), (std::vector<std::int32_t>{109, 110, 112, 113, 115}));

    m_Library.Release();
    ASSERT_TRUE(WaitUntil([&] { return thread->IsFinished(); }, kWaitLimit));
    // Once the connect has ended, a second take still works: it gives the connection and the one
    // remaining entry, 116.
    EXPECT_TRUE(thread->TakeConnection(connection, trace));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(MessageIds(trace).back(), 116);
}

TEST_F(ConnectThreadTest, AbortedConnectEndsInTheBackgroundAndClosesItsSession)
{
    // This cuts the wait that Abort gives a hung connect to 20 ms, so the test does not sit
    // through the default wait.
    platform::CTimeouts::Instance().Set(kConnectAbortWaitName, 20);
    m_Library.HoldNext(ETovCall::IsoConnect);
    auto thread = CConnectThread::Start(Ethernet(), m_Library);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(m_Library.WaitUntilHeld());

    CTraceObject trace;
    thread->Abort(&trace); // returns after the abort wait, the call still held
    EXPECT_EQ(MessageIds(trace), (std::vector<std::int32_t>{109, 110, 112, 113, 115}));
    // The abandoned connect still counts as running until its held call returns.
    EXPECT_EQ(CConnectThread::Running(), 1u);
    thread.reset();
    EXPECT_EQ(m_Library.CountOf(ETovCall::ServerClose), 0u);

    m_Library.Release(); // the connect succeeds nobody
    ASSERT_TRUE(WaitUntil([] { return CConnectThread::Running() == 0; }, kWaitLimit));
    // On its own, the finished connect closes the session nobody took and adds nothing to trace.
    EXPECT_EQ(m_Library.CountOf(ETovCall::ServerClose), 1u);
    EXPECT_EQ(trace.GetCount(), 5u); // later entries went with the thread
}

TEST_F(ConnectThreadTest, AbortAfterTheEndFreesTheUntakenConnection)
{
    auto thread = CConnectThread::Start(Ethernet(), m_Library);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return thread->IsFinished(); }, kWaitLimit));
    CTraceObject trace;
    // After the end, Abort still moves all six entries. The untaken connection stays with the
    // thread until the thread is freed.
    thread->Abort(&trace);
    EXPECT_EQ(trace.GetCount(), 6u);
    EXPECT_EQ(CConnectThread::Running(), 0u);
    thread.reset();
    EXPECT_EQ(m_Library.CountOf(ETovCall::ServerClose), 1u);
}

TEST(ConnectOutcome, ResultAndHeadline)
{
    const struct
    {
        bool bEndedWithOk, bTaken;
        EConnectResult eResult;
        std::int32_t nHeadline;
    } cases[] = {
        {true, true, EConnectResult::Connected, 0},
        {true, false, EConnectResult::Failed, 119},
        {false, false, EConnectResult::Cancelled, 118},
        {false, true, EConnectResult::Cancelled, 118},
    };
    for (const auto& c : cases)
    {
        // In the rows, a connect that ended ok and was taken is Connected with no headline. One
        // that ended ok but was not taken is Failed with 119, and one that did not end ok is
        // Cancelled with 118, taken or not.
        const SConnectOutcome outcome = ConnectOutcome(c.bEndedWithOk, c.bTaken);
        EXPECT_EQ(outcome.eResult, c.eResult);
        EXPECT_EQ(outcome.nHeadline, c.nHeadline);
    }
}
