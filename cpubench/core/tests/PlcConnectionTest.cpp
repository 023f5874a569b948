// The PLC connection against the scripted client library.

#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/tests/FakeTovcomLibrary.h"
#include "cpubench/core/tests/TraceEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
// The entries, each checked to name the connection as its source.
std::vector<SEntry> ConnectionEntries(const CTraceObject& trace)
{
    // EXPECT rather than ASSERT, so the entries are still returned and compared after a source or
    // line mismatch.
    for (const auto& item : trace.GetItems())
    {
        EXPECT_EQ(item.m_strSourceFile, "CPlcConnection");
        EXPECT_GT(item.m_nLine, 0u);
    }
    return Entries(trace);
}

// All four handles empty: the state before any Connect, and after a failed connect or a
// Disconnect.
void ExpectClosed(const CPlcConnection& connection)
{
    EXPECT_EQ(connection.GetContextHandle(), nullptr);
    EXPECT_EQ(connection.GetClientHandle(), 0);
    EXPECT_EQ(connection.GetAdapterHandle(), 0);
    EXPECT_EQ(connection.GetLineHandle(), 0);
}

SConnectionParameters Ethernet()
{
    SConnectionParameters parameters;
    parameters.iConnectionType = kConnectionEthernet;
    parameters.szComName = "ETH";
    parameters.szDescription = "Oven line";
    parameters.dwLocalIP = 0x7F000001;
    parameters.dwRemoteIP = 1;
    parameters.iSlot = 2;
    return parameters;
}

// The line number in a line name that the connection gave.
unsigned long LineNumber(const std::string& name)
{
    // The whole name must match. The captured decimal group is the line number.
    static const std::regex pattern(R"(Cpubench: Line (\d+) / class 0x\. *[0-9a-f]{1,16})");
    std::smatch match;
    EXPECT_TRUE(std::regex_match(name, match, pattern)) << name;
    // A failed match returns 0, so the later checks fail instead of stoul throwing.
    return match.empty() ? 0 : std::stoul(match[1]);
}

} // namespace

TEST(PlcConnection, ConnectsOverMpiWithTheDefaultsAndTheProcessName)
{
    CFakeTovcomLibrary library;
    SConnectionParameters parameters;
    parameters.szDescription = "Mixer";
    CPlcConnection connection(parameters, library);
    ExpectClosed(connection);
    CTraceObject trace;
    ASSERT_TRUE(connection.Connect(&trace));
    EXPECT_EQ(ConnectionEntries(trace),
              (std::vector<SEntry>{{109, I}, {110, S}, {112, I}, {113, S}, {115, I}, {116, S}}));
    EXPECT_EQ(connection.GetContextHandle(), kFakeContext);
    EXPECT_EQ(connection.GetClientHandle(), kFakeClient);
    EXPECT_EQ(connection.GetAdapterHandle(), kFakeAdapter);
    EXPECT_EQ(connection.GetLineHandle(), kFakeLine);

    const auto calls = library.Calls();
    // Exactly open, create adapter and connect line; the connect makes no other library call.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args.at(0), "Cpubench - V7.0.8: PID: " + std::to_string(::getpid()));
    EXPECT_EQ(calls[1].eCall, ETovCall::MpiCreateAdapter);
    EXPECT_EQ(calls[1].args,
              (std::vector<std::string>{"COM1", "Mixer", "COM1", "38400", "187500", "31", "31"}));
    EXPECT_EQ(calls[2].eCall, ETovCall::MpiConnect);
    EXPECT_GT(LineNumber(calls[2].args.at(0)), 0u);
    EXPECT_EQ(calls[2].args.at(1), "2");
}

TEST(PlcConnection, ConnectsOverEthernetWithDottedAddresses)
{
    CFakeTovcomLibrary library;
    CPlcConnection connection(Ethernet(), library);
    ASSERT_TRUE(connection.Connect(nullptr));
    const auto adapter = library.Calls(ETovCall::IsoCreateAdapter);
    ASSERT_EQ(adapter.size(), 1u);
    EXPECT_EQ(adapter[0].args, (std::vector<std::string>{"ETH", "Oven line", "127.0.0.1"}));
    const auto line = library.Calls(ETovCall::IsoConnect);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].args.at(1), "0.0.0.1");
    EXPECT_EQ(line[0].args.at(2), "2");
    // 0xC0A80A01 splits into bytes C0, A8, 0A, 01, which are 192, 168, 10, 1.
    EXPECT_EQ(DottedIp(0xC0A80A01), "192.168.10.1");
}

// Each case makes one step fail, so no later step is called. nCloses is 1 only when a session was
// open and the failure left it open for the connection to close.
TEST(PlcConnection, EachFailedStepTracesItsCodeAndLeavesNothingOpen)
{
    struct SCase
    {
        ETovCall eFailing;
        TovResult result;
        std::vector<SEntry> trace;
        std::size_t nCloses;
    };
    const SCase cases[] = {
        {ETovCall::ServerOpen, 0xE0000016, {{109, I}, {111, E, 0xE0000016, kCodeServer}}, 0},
        {ETovCall::MpiCreateAdapter,
         0xE0000071,
         {{109, I}, {110, S}, {112, I}, {114, E, 0xE0000071, kCodeServer}, {108, S}},
         1},
        {ETovCall::MpiConnect,
         0xA000002D,
         {{109, I},
          {110, S},
          {112, I},
          {113, S},
          {115, I},
          {117, E, 0xA000002D, kCodeServer},
          {108, S}},
         1},
        {ETovCall::IsoCreateAdapter,
         0xE0000003,
         {{109, I}, {110, S}, {112, I}, {114, E, 0xE0000003, kCodeServer}, {108, S}},
         1},
        {ETovCall::IsoConnect,
         0xE0000016,
         {{109, I}, {110, S}, {112, I}, {113, S}, {115, I}, {117, E, 0xE0000016, kCodeServer}},
         0}, // the server went away: the library has cleared the session already
    };
    // A fresh library per case keeps call counts and outcomes from carrying over.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.eFailing));
        CFakeTovcomLibrary library;
        library.SetResult(c.eFailing, c.result);
        // The ISO calls are only reached with the Ethernet parameters; the MPI defaults would
        // never call them.
        const bool bIso =
            c.eFailing == ETovCall::IsoCreateAdapter || c.eFailing == ETovCall::IsoConnect;
        CPlcConnection connection(bIso ? Ethernet() : SConnectionParameters{}, library);
        CTraceObject trace;
        EXPECT_FALSE(connection.Connect(&trace));
        EXPECT_EQ(ConnectionEntries(trace), c.trace);
        ExpectClosed(connection);
        EXPECT_EQ(library.CountOf(ETovCall::ServerClose), c.nCloses);
    }
}

// Reconnecting closes first: 108 comes before 109, with one ServerClose and a second ServerOpen.
TEST(PlcConnection, ConnectOnAnOpenConnectionClosesItFirst)
{
    CFakeTovcomLibrary library;
    CPlcConnection connection(SConnectionParameters{}, library);
    ASSERT_TRUE(connection.Connect(nullptr));
    CTraceObject trace;
    ASSERT_TRUE(connection.Connect(&trace));
    const auto entries = ConnectionEntries(trace);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], (SEntry{108, S}));
    EXPECT_EQ(entries[1], (SEntry{109, I}));
    EXPECT_EQ(library.CountOf(ETovCall::ServerClose), 1u);
    EXPECT_EQ(library.CountOf(ETovCall::ServerOpen), 2u);

    connection.Disconnect(&trace);
    ExpectClosed(connection);
    EXPECT_EQ(ConnectionEntries(trace).back(), (SEntry{108, S}));
    const std::size_t nEntries = trace.GetCount();
    // ServerClose stays at 2, one from the reconnect and one from the first Disconnect.
    connection.Disconnect(&trace); // closed already: nothing to trace
    EXPECT_EQ(trace.GetCount(), nEntries);
    EXPECT_EQ(library.CountOf(ETovCall::ServerClose), 2u);
}

TEST(PlcConnection, DestructionClosesTheSession)
{
    CFakeTovcomLibrary library;
    {
        CPlcConnection connection(SConnectionParameters{}, library);
        ASSERT_TRUE(connection.Connect(nullptr));
    }
    EXPECT_EQ(library.CountOf(ETovCall::ServerClose), 1u);
}

// Without a session, the state is 0 and the library is never asked.
TEST(PlcConnection, LineStateAsksTheServerOnlyWithASession)
{
    CFakeTovcomLibrary library;
    CPlcConnection connection(SConnectionParameters{}, library);
    EXPECT_EQ(connection.GetLineState(), 0);
    EXPECT_FALSE(connection.IsLineUp());
    EXPECT_EQ(library.CountOf(ETovCall::GetLineState), 0u);

    ASSERT_TRUE(connection.Connect(nullptr));
    EXPECT_EQ(connection.GetLineState(), 3);
    EXPECT_TRUE(connection.IsLineUp());
    library.SetLineState(2);
    EXPECT_EQ(connection.GetLineState(), 2);
    EXPECT_FALSE(connection.IsLineUp());
    library.SetLineState(3);
    // Finish nulls the context on this result, so the connection drops its session although the
    // line state is still 3.
    library.SetResult(ETovCall::GetLineState, 0xE0000016);
    EXPECT_EQ(connection.GetLineState(), 0);
    EXPECT_FALSE(connection.HasSession()); // the library cleared it
}

// All threads share one fake; Enter serialises them through its mutex, and every MpiConnect is
// recorded.
TEST(PlcConnection, LineNumbersStayUniqueAcrossThreads)
{
    CFakeTovcomLibrary library;
    constexpr int kThreads = 6;
    constexpr int kConnects = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&]
            {
                CPlcConnection connection(SConnectionParameters{}, library);
                for (int i = 0; i < kConnects; ++i)
                    connection.Connect(nullptr);
            });
    for (auto& thread : threads)
        thread.join();
    std::set<unsigned long> numbers;
    for (const auto& call : library.Calls(ETovCall::MpiConnect))
        numbers.insert(LineNumber(call.args.at(0)));
    // 6 threads times 25 connects gives 150 distinct numbers. Checking that max - min + 1 equals
    // that count shows the range has no gaps.
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kConnects));
    // One counter for the process: the numbers follow each other.
    EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, numbers.size());
}

// Texts go into the string unescaped, so the name Oven "2" appears inside the quotes as it is. In
// the Ethernet case, -X is the local address in decimal: 0xC0A80001 is 3232235521. -Y is the
// remote address, -Z the slot, and -W is 2 instead of 1.
TEST(PlcConnection, ParameterStringHoldsTheTextsAsTheyAre)
{
    struct SCase
    {
        SConnectionParameters parameters;
        const char* expected;
    };
    SConnectionParameters quoted;
    quoted.szName = "Oven \"2\"";
    quoted.szDescription = "Hall 3";
    SConnectionParameters ethernet = Ethernet();
    ethernet.szName = "Filler";
    ethernet.dwLocalIP = 0xC0A80001;
    const SCase cases[] = {
        {SConnectionParameters{},
         R"( "-D:" "-S:" "-C:COM1" -B:187500 -O:31 -R:2 -M:31 -P:38400 -W:1 -X:0 -Y:0 -Z:0)"},
        {quoted,
         R"( "-D:Oven "2"" "-S:Hall 3" "-C:COM1" -B:187500 -O:31 -R:2 -M:31 -P:38400 -W:1 -X:0 -Y:0 -Z:0)"},
        {ethernet,
         R"( "-D:Filler" "-S:Oven line" "-C:ETH" -B:187500 -O:31 -R:2 -M:31 -P:38400 -W:2 -X:3232235521 -Y:1 -Z:2)"},
    };
    // The connections here are only built and queried for text; none of them connects.
    CFakeTovcomLibrary library;
    for (const auto& c : cases)
    {
        CPlcConnection connection(c.parameters, library);
        EXPECT_EQ(connection.GetParameterString(), c.expected);
        EXPECT_EQ(connection.GetName(), c.parameters.szName);
        EXPECT_EQ(connection.GetDescription(), c.parameters.szDescription);
    }
}

TEST(PlcConnection, ErrorTextsComeFromTheOneResultTable)
{
    EXPECT_EQ(CPlcConnection::GetErrorText(0xE0000016), "Tov-Server not available (not startet)");
    // A result of 0 has no error text, only an empty string.
    EXPECT_EQ(CPlcConnection::GetErrorText(0), "");
}
