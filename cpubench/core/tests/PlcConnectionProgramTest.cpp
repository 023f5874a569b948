// The PLC connection end to end: tovcomsrv -debug and simulated CPUs, over
// the serial MPI adapter on a pseudo terminal and over ISO-on-TCP.

#include "comclient/TovcomClt.h"
#include "comserver/tests/PlcLineTest.h"
#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/tests/ProgramTestSupport.h"
#include "cpubench/core/tests/TraceEntries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

using namespace cpubench;
using cpubench::test::MessageIds;
using tovcom::test::CPlcLineTest;

namespace
{
class PlcConnectionProgramTest : public CPlcLineTest
{
protected:
    // The way to the first CPU as the operator would enter it.
    SConnectionParameters Parameters() const { return test::ParametersFor(Path()); }

    // The names in the server's client list, asked through the test's own session.
    std::vector<std::string> ClientNames() { return test::ServerClientNames(m_Context, m_hClient); }
};
} // namespace

TEST_P(PlcConnectionProgramTest, ConnectsIsListedByItsProcessAndDisconnects)
{
    StartPlcsAndServer("127.0.41.1");
    ASSERT_FALSE(HasFatalFailure());
    CPlcConnection connection(Parameters());
    CTraceObject trace;
    ASSERT_TRUE(connection.Connect(&trace)) << m_Server.Log();
    EXPECT_EQ(MessageIds(trace), (std::vector<std::int32_t>{109, 110, 112, 113, 115, 116}));
    EXPECT_EQ(connection.GetLineState(), kLineConnected);
    EXPECT_TRUE(connection.IsLineUp());

    const std::string name = "Cpubench - V7.0.8: PID: " + std::to_string(::getpid());
    EXPECT_THAT(ClientNames(), ::testing::Contains(name));

    connection.Disconnect(&trace);
    EXPECT_EQ(MessageIds(trace).back(), 108);
    EXPECT_EQ(connection.GetContextHandle(), nullptr);
    EXPECT_EQ(connection.GetLineState(), 0);
    EXPECT_THAT(ClientNames(), ::testing::Not(::testing::Contains(name)));

    // A second connect of the same object opens a new session.
    ASSERT_TRUE(connection.Connect(&trace)) << m_Server.Log();
    EXPECT_TRUE(connection.IsLineUp());
}

TEST_P(PlcConnectionProgramTest, ServerThatGoesAwayEndsTheSession)
{
    StartPlcsAndServer("127.0.41.9");
    ASSERT_FALSE(HasFatalFailure());
    CPlcConnection connection(Parameters());
    ASSERT_TRUE(connection.Connect(nullptr)) << m_Server.Log();
    m_Server.Kill();
    EXPECT_EQ(connection.GetLineState(), 0);
    EXPECT_FALSE(connection.IsLineUp());
    EXPECT_FALSE(connection.HasSession()); // the library cleared it
}

INSTANTIATE_TEST_SUITE_P(Lines, PlcConnectionProgramTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);

TEST(PlcConnectionWithoutServer, TracesTheFailedOpenAndLeavesNothingOpen)
{
    platform::test::CTestFolder folder("cpubench-noserver");
    tovcom::test::CTovcomSrvProcess server(folder.Path()); // its socket, never started
    CPlcConnection connection(SConnectionParameters{});
    CTraceObject trace;
    EXPECT_FALSE(connection.Connect(&trace));
    const auto items = trace.GetItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].m_nMessageId, 109);
    EXPECT_EQ(items[0].m_nLevel, kTraceInfo);
    EXPECT_EQ(items[1].m_nMessageId, 111);
    EXPECT_EQ(items[1].m_nLevel, kTraceError);
    EXPECT_EQ(items[1].m_dwCode, 0xE0000016u);
    EXPECT_EQ(items[1].m_nCodeKind, kCodeServer);
    EXPECT_EQ(connection.GetContextHandle(), nullptr);
    EXPECT_EQ(connection.GetClientHandle(), 0);
    EXPECT_EQ(connection.GetAdapterHandle(), 0);
    EXPECT_EQ(connection.GetLineHandle(), 0);
}
