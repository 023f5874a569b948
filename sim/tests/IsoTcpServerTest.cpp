/*
 * Starts a simulated PLC on a loopback address and drives its ISO-on-TCP server with test clients
 * over real sockets. CSimPlc is built from settings and must be started before its Port(), Cpu(),
 * Faults(), Stats() and Iso() are useful. The tests cover a connect-setup-read round trip, several
 * concurrent connections, injected faults that drop, split, delay or hold answers, shutdown while
 * a request is pending, restarting on the same port, and refusal of an address that is taken or
 * unparsable. Each test binds its own 127.0.0.x address, so their listeners never share an
 * address.
 */
#include "sim/SimPlc.h"
#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace sim;
using simtest::Cat;
using simtest::CTestIsoClient;
using simtest::Hex;
using simtest::ToHex;

namespace
{
// Port 0 lets the system pick a free port at bind time, and plc.Port() then reports the chosen
// one, which is why each test reads it back instead of using a fixed number.
SSimPlcSettings OnLoopback(const char* address)
{
    SSimPlcSettings settings;
    settings.iso.sAddress = address;
    settings.iso.uPort = 0;
    return settings;
}

// The bytes poked into DB1 come back as the last two bytes of the read answer, so a match shows
// the answer was taken from CPU memory and not from a canned reply.
TEST(IsoTcpServer, AnswersConnectSetupAndReadOnLoopback)
{
    CSimPlc plc(OnLoopback("127.0.0.71"));
    ASSERT_EQ(plc.Start(), 0);
    ASSERT_NE(plc.Port(), 0);
    plc.Cpu().Poke(EArea::DataBlock, 1, 0, Hex("CA FE"));

    CTestIsoClient client;
    ASSERT_TRUE(client.Open("127.0.0.71", plc.Port(), 480));
    EXPECT_EQ(ToHex(client.Exchange(
                  Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 02 00 01 84 00 00 00"))),
              "32 03 00 00 02 00 00 02 00 06 00 00 04 01 FF 04 00 10 CA FE");
    // Stats count per server, so one client and one read job give exactly one connection and one
    // ReadVar request.
    EXPECT_EQ(plc.Stats().Connections(), 1u);
    EXPECT_EQ(plc.Stats().Requests(ES7Service::ReadVar), 1u);
}

// Four threads each open their own connection and run 40 write-then-read rounds at the same time;
// good only reaches 160 when every round on every connection came back intact.
TEST(IsoTcpServer, SeveralConnectionsAtOnce)
{
    CSimPlc plc(OnLoopback("127.0.0.72"));
    ASSERT_EQ(plc.Start(), 0);
    constexpr int kClients = 4, kRounds = 40;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back(
            [&, c]
            {
                CTestIsoClient client;
                // A client that cannot connect returns without counting, so the final count comes
                // up short instead of the test hanging.
                if (!client.Open("127.0.0.72", plc.Port()))
                    return;
                for (int i = 0; i < kRounds; ++i)
                {
                    // Each client writes its own flag byte and reads it back.
                    const auto value = static_cast<std::uint8_t>(i);
                    ByteVector write = Hex("32 01 00 00 02 00 00 0E 00 05 05 01 12 0A 10 02 00 01"
                                           " 00 00 83 00 00 00 00 04 00 08 00");
                    // Byte 23 of both requests is set to c*8, which differs per client, so
                    // concurrent clients never touch each other's location and a mixed-up answer
                    // shows up as a wrong echoed value.
                    write[23] = static_cast<std::uint8_t>(c * 8);
                    write.back() = value;
                    ByteVector read = Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 01"
                                          " 00 00 83 00 00 00");
                    read[23] = static_cast<std::uint8_t>(c * 8);
                    const ByteVector written = client.Exchange(write);
                    const ByteVector answer = client.Exchange(read);
                    // A good round needs a 15-byte write answer ending in 0xFF and a 19-byte read
                    // answer whose last byte equals the round number that was just written.
                    if (written.size() == 15 && written[14] == 0xFF && answer.size() == 19 &&
                        answer[18] == value)
                        ++good;
                }
            });
    // All threads capture plc and good by reference, so they must be joined before the checks and
    // before plc goes out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good, kClients * kRounds);
    // Connections counts sockets, not requests, so 40 rounds on each of four clients still gives
    // 4.
    EXPECT_EQ(plc.Stats().Connections(), static_cast<std::uint32_t>(kClients));
}

TEST(IsoTcpServer, DropFaultAndDropConnectionsCloseTheSocket)
{
    CSimPlc plc(OnLoopback("127.0.0.73"));
    ASSERT_EQ(plc.Start(), 0);
    CTestIsoClient client;
    ASSERT_TRUE(client.Open("127.0.0.73", plc.Port()));
    // Times(1) limits the drop to the next request; the empty Exchange result is how the client
    // reports a socket closed without an answer.
    plc.Faults().Add(SFault::Drop().Times(1));
    EXPECT_TRUE(client
                    .Exchange(Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 01 00 00"
                                  " 83 00 00 00"))
                    .empty());

    // The dropped socket cannot be reused, so a fresh connection is opened before DropConnections
    // is tested from the server side.
    ASSERT_TRUE(client.Open("127.0.0.73", plc.Port()));
    plc.Iso().DropConnections();
    EXPECT_TRUE(client.PeerClosed());
}

TEST(IsoTcpServer, AnswerInTcpPiecesIsReassembled)
{
    CSimPlc plc(OnLoopback("127.0.0.74"));
    ASSERT_EQ(plc.Start(), 0);
    CTestIsoClient client;
    ASSERT_TRUE(client.Open("127.0.0.74", plc.Port()));
    // TcpChunk(3) and DtFragment(4) each apply once and split the answer in two different ways;
    // the client must still put it back together into the same 19 bytes an unfaulted read gives.
    plc.Faults().Add(SFault::TcpChunk(3).Times(1));
    plc.Faults().Add(SFault::DtFragment(4).Times(1));
    EXPECT_EQ(ToHex(client.Exchange(Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 01 00"
                                        " 00 83 00 00 00"))),
              "32 03 00 00 02 00 00 02 00 05 00 00 04 01 FF 04 00 08 00");
}

// The PLC lives in a unique_ptr so the test can destroy it while a request is still held in a
// 60'000 delay; if destruction waited for the delay to run out, the test would hang.
TEST(IsoTcpServer, StopEndsPendingDelaysAndConnections)
{
    auto plc = std::make_unique<CSimPlc>(OnLoopback("127.0.0.75"));
    ASSERT_EQ(plc->Start(), 0);
    CTestIsoClient client;
    ASSERT_TRUE(client.Open("127.0.0.75", plc->Port()));
    plc->Faults().Add(SFault::Delay(60'000));
    // SendRaw is used here instead of Exchange because Exchange would block waiting for an answer
    // that the delay holds back.
    ASSERT_TRUE(client.SendRaw(Hex("03 00 00 1F 02 F0 80 32 01 00 00 02 00 00 0E 00 00 04 01 12"
                                   " 0A 10 02 00 01 00 00 83 00 00 00")));
    // Waits until the request sits in its delay, then stops without waiting it out.
    for (int i = 0; i < 500 && plc->Stats().Requests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Destroying the PLC has to cancel the pending delay and close the client's socket, and
    // PeerClosed checks the second part.
    plc.reset();
    EXPECT_TRUE(client.PeerClosed());
}

// A latched answer stays back, while another connection is served, until
// the test releases it.
TEST(IsoTcpServer, ALatchedAnswerWaitsForItsRelease)
{
    CSimPlc plc(OnLoopback("127.0.0.78"));
    ASSERT_EQ(plc.Start(), 0);
    CTestIsoClient held, other;
    ASSERT_TRUE(held.Open("127.0.0.78", plc.Port()));
    ASSERT_TRUE(other.Open("127.0.0.78", plc.Port()));
    const ByteVector read =
        Hex("32 01 00 00 02 00 00 0E 00 00 04 01 12 0A 10 02 00 01 00 00 83 00 00 00");
    // The latch is shared with the fault, so the test keeps the only handle that can let the held
    // answer go; Times(1) latches just the next request.
    const auto latch = std::make_shared<const CSimLatch>();
    plc.Faults().Add(SFault::Latched(latch).Times(1));
    // The request count before sending lets the loop below wait, for up to about one second, until
    // the held request has reached the server.
    const std::uint32_t before = plc.Stats().Requests();
    ASSERT_TRUE(held.SendRaw(Cat({Hex("03 00 00 1F 02 F0 80"), read})));
    for (int i = 0; i < 500 && plc.Stats().Requests() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The second connection gets its read answered while the first is still latched, so one held
    // answer does not block other connections.
    EXPECT_EQ(ToHex(other.Exchange(read)),
              "32 03 00 00 02 00 00 02 00 05 00 00 04 01 FF 04 00 08 00");
    // Nothing has arrived on the held connection before the release.
    EXPECT_TRUE(held.ReceiveSome(64, 0).empty());
    latch->Release();
    // After the release the full packet arrives: the 7-byte prefix sent with the request plus the
    // 19-byte answer the other connection got, 26 bytes.
    EXPECT_EQ(held.ReceivePacket().size(), 26u);
}

TEST(IsoTcpServer, RestartedPlcListensOnItsPortAgain)
{
    CSimPlc plc(OnLoopback("127.0.0.77"));
    ASSERT_EQ(plc.Start(), 0);
    const std::uint16_t port = plc.Port();
    CTestIsoClient before;
    ASSERT_TRUE(before.Open("127.0.0.77", port));
    // Stop closes both the open connection and the listening socket, so a new Connect to the old
    // port is refused until Start runs again.
    plc.Stop();
    EXPECT_TRUE(before.PeerClosed());
    CTestIsoClient stopped;
    EXPECT_FALSE(stopped.Connect("127.0.0.77", port));
    ASSERT_EQ(plc.Start(), 0);
    // A restart binds the same port it had before, not a fresh one, even though the settings still
    // ask for port 0.
    EXPECT_EQ(plc.Port(), port);
    CTestIsoClient after;
    EXPECT_TRUE(after.Open("127.0.0.77", port));
}

// Start reports failure with a nonzero result, both when the address and port are already taken by
// a running PLC and when the address text cannot be parsed.
TEST(IsoTcpServer, StartFailsOnAnAddressInUse)
{
    CSimPlc first(OnLoopback("127.0.0.76"));
    ASSERT_EQ(first.Start(), 0);
    SSimPlcSettings settings = OnLoopback("127.0.0.76");
    settings.iso.uPort = first.Port();
    CSimPlc second(settings);
    EXPECT_NE(second.Start(), 0);
    SSimPlcSettings bad = OnLoopback("no address");
    EXPECT_NE(CSimPlc(bad).Start(), 0);
}
} // namespace
