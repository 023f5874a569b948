// The connect thread end to end: tovcomsrv -debug and simulated CPUs; a
// station that keeps silent holds the connect while the caller aborts.

#include "comserver/tests/PlcLineTest.h"
#include "cpubench/core/ConnectThread.h"
#include "cpubench/core/tests/ProgramTestSupport.h"
#include "cpubench/core/tests/TraceEntries.h"
#include "platform/Clock.h"
#include "platform/tests/ProcessWait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <unistd.h>

using namespace cpubench;

namespace
{
const std::string kClientName = "Cpubench - V7.0.8: PID: " + std::to_string(::getpid());

// Polls until the condition holds, at most twenty seconds.
bool WaitFor(const std::function<bool()>& condition)
{
    return platform::test::WaitUntil(condition, std::chrono::seconds(20));
}

class ConnectThreadProgramTest : public tovcom::test::CPlcLineTest
{
protected:
    explicit ConnectThreadProgramTest(std::optional<tovcom::test::ELineKind> kind = std::nullopt)
        : CPlcLineTest(kind)
    {
    }
    void TearDown() override
    {
        EXPECT_TRUE(WaitFor([] { return CConnectThread::Running() == 0; }));
        platform::CTimeouts::Instance().Reset();
        CPlcLineTest::TearDown();
    }
    std::vector<std::string> ClientNames() { return test::ServerClientNames(m_Context, m_hClient); }
};
} // namespace

TEST_P(ConnectThreadProgramTest, ConnectIsTakenOver)
{
    StartPlcsAndServer("127.0.41.17");
    ASSERT_FALSE(HasFatalFailure());
    auto thread = CConnectThread::Start(test::ParametersFor(Path()));
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitFor([&] { return thread->IsFinished(); })) << m_Server.Log();

    std::unique_ptr<CPlcConnection> connection;
    CTraceObject trace;
    ASSERT_TRUE(thread->TakeConnection(connection, trace)) << m_Server.Log();
    ASSERT_NE(connection, nullptr);
    thread.reset();
    EXPECT_EQ(cpubench::test::MessageIds(trace),
              (std::vector<std::int32_t>{109, 110, 112, 113, 115, 116}));
    EXPECT_TRUE(connection->IsLineUp());
    EXPECT_THAT(ClientNames(), ::testing::Contains(kClientName));
}

INSTANTIATE_TEST_SUITE_P(Lines, ConnectThreadProgramTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);

class ConnectThreadAbortTest : public ConnectThreadProgramTest
{
protected:
    ConnectThreadAbortTest() : ConnectThreadProgramTest(tovcom::test::ELineKind::IsoOnTcp) {}
};

// The CPU takes the transport connection but never answers the setup, so the
// server's connect hangs (longer than any machine needs to reach the checks)
// until the CPU drops the connection.
TEST_F(ConnectThreadAbortTest, SilentStationIsAbortedAndTheSessionGoesLater)
{
    m_strTimeouts = "Rfc1006Transfer=60000";
    StartPlcsAndServer("127.0.41.25");
    ASSERT_FALSE(HasFatalFailure());
    Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::Setup));
    platform::CTimeouts::Instance().Set(kConnectAbortWaitName, 200);

    auto thread = CConnectThread::Start(test::ParametersFor(Path()));
    ASSERT_NE(thread, nullptr);
    // Taking early moves the entries made so far: wait for the line's connect.
    CTraceObject trace;
    std::unique_ptr<CPlcConnection> connection;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            EXPECT_TRUE(thread->TakeConnection(connection, trace));
            return trace.GetCount() == 5;
        }))
        << m_Server.Log();
    EXPECT_EQ(connection, nullptr);
    EXPECT_FALSE(thread->IsFinished());

    const auto before = std::chrono::steady_clock::now();
    thread->Abort(&trace);
    // Its own bound, not the default wait of five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(kConnectAbortWaitMs));
    thread.reset();
    EXPECT_EQ(cpubench::test::MessageIds(trace),
              (std::vector<std::int32_t>{109, 110, 112, 113, 115}));
    EXPECT_EQ(CConnectThread::Running(), 1u);
    EXPECT_THAT(ClientNames(), ::testing::Contains(kClientName));

    // The connect fails in the background once the CPU, which has the setup,
    // drops the connection, and its session is closed.
    ASSERT_TRUE(WaitFor([this] { return Stats().Requests(sim::ES7Service::Setup) > 0; }));
    IsoPlc().Iso().DropConnections();
    ASSERT_TRUE(WaitFor([] { return CConnectThread::Running() == 0; })) << m_Server.Log();
    EXPECT_THAT(ClientNames(), ::testing::Not(::testing::Contains(kClientName)));
    EXPECT_EQ(trace.GetCount(), 5u);
}
