// MPI lines end to end: tovcomsrv -debug on a temporary socket, the simulated
// serial MPI adapter on the far side of a pseudo terminal mapped to COM3 with
// an S7 CPU at MPI address 2 behind it, and the client library.

#include "comclient/TovcomClt.h"
#include "common/MpiLineTelegrams.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "common/tests/MpiLineTestTelegrams.h"
#include "comserver/tests/LineExchange.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/tests/TestFolder.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimMpiBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tovcom::test::ReadDb1Request;
using tovcom::test::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// Each Exchange and ExpectRead waits this long for an answer, and the receiver in
// AnAdapterThatVanishesFailsItsLinesAtOnce waits this long too, so that test only passes if the
// failure ends the wait first.
constexpr std::int32_t kWaitMs = 20'000; // generous: the machine may be slow
// The simulated CPU's MPI address. It is the station added to the bus and the destination byte in
// every connect request; TovMpiOverComPortConnect refuses address 32 as parameter 5.
constexpr std::uint8_t kPlc = 2;
// The SAP the bus gives the PLC's end of a connection. It is the source in the CC and CT the
// server receives, and the destination in the CT the server sends.
constexpr std::uint8_t kPlcSap = sim::CSimMpiBus::kFirstPlcSap;

// The connect request the server sends when no CR string was set. Bytes 0 to 3 are the header,
// with the server's local SAP in byte 3. The last four bytes are the ones UserConnectStrings
// expects after a user CR string. Byte 4 is where Received looks for the function, so this
// telegram is found under tovmpiline::kCR.
Bytes DefaultCr(std::uint8_t ucLocalSap)
{
    return {0x00, 0x0D, 0x00, ucLocalSap, 0xE0, 0x04, 0x00, 0x80, 0x00, 0x02,
            0x01, 0x06, 0x01, 0x00,       0x00, 0x01, 0x02, kPlc, 0x01, 0x00};
}

// Each test gets a fresh temporary folder, server and pseudo terminal, one adapter on COM3 at
// 38400 and 187500 baud with own address 0 and highest 31, and DB1 starting with 0x12, 0x34.
class MpiLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The station and the attachment come before m_Sim.Start, so the simulated adapter can
        // answer the server's first telegram. Faults added to m_Faults later change this CPU's
        // answers.
        m_Bus.AddStation(kPlc, m_Cpu, m_Faults);
        m_Bus.Attach(m_SimAdapter);
        ASSERT_EQ(m_Sim.Start(m_Folder.Path() / "run", "COM3"), 0);
        // COM3 is mapped to the pseudo terminal's link path, which is only known once the
        // simulator has started.
        m_Server.WriteIni("LogTrace=1\r\nLogState=1\r\nLogError=1\r\n[ComPorts]\r\nCOM3=" +
                          m_Sim.GetLinkPath().string() + "\r\n");
        m_Server.Start({"-debug"});
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
        ASSERT_EQ(TovServerOpen("Cpubench", &m_Context, &m_hClient), 0u) << m_Server.Output();
        // RundownOfAKilledClientDisconnectsItsLine creates "com3" with these same values from a
        // second process.
        ASSERT_EQ(TovMpiOverComPortCreateAdapter(&m_Context, m_hClient, "COM3", 38400, 187500, 0,
                                                 31, &m_hAdapter),
                  0u);
        // Most tests read these two bytes back with ExpectRead to show the line works.
        ASSERT_TRUE(m_Cpu.Poke(sim::EArea::DataBlock, 1, 0, Bytes{0x12, 0x34}));
    }
    // The context is only closed if SetUp got as far as opening it; the simulator stops after the
    // server is killed.
    void TearDown() override
    {
        if (m_Context != nullptr)
            TovServerClose(&m_Context);
        m_Server.Kill();
        m_Sim.Stop();
    }

    // Creates and connects "Line1" to kPlc in one call. The failing cases in PduSizeZero and
    // ChecksOfTheLineOperations show it leaves hLine at 0.
    TovResult Connect(std::int32_t& hLine)
    {
        return TovMpiOverComPortConnect(&m_Context, m_hClient, m_hAdapter, "Line1", kPlc, &hLine);
    }
    // Starts at -1, so a failed query does not look like a real state. It uses EXPECT rather than
    // ASSERT because gtest's ASSERT macros cannot be used in a function that returns a value, and
    // WaitUntil lambdas call it.
    std::int32_t LineState(std::int32_t hLine)
    {
        std::int32_t state = -1;
        EXPECT_EQ(TovGetLineState(&m_Context, m_hClient, m_hAdapter, hLine, &state), 0u);
        return state;
    }
    // Sends the request and takes its answer.
    TovResult Exchange(std::int32_t hLine, const Bytes& request, Bytes& answer)
    {
        return tovcom::test::Exchange(m_Context, m_hClient, m_hAdapter, hLine, request, answer,
                                      kWaitMs);
    }
    // The DB1 bytes read over the line.
    void ExpectRead(std::int32_t hLine, const Bytes& expected)
    {
        Bytes answer;
        ASSERT_EQ(
            Exchange(hLine, ReadDb1Request(static_cast<std::uint8_t>(expected.size())), answer), 0u)
            << m_Server.Log();
        // Checked before the tail is sliced, so that answer.end() minus the expected size never
        // points before the start.
        ASSERT_GE(answer.size(), 14u + 4 + expected.size());
        // Byte 1 holds 0x01 in the request and must be 0x03 in the answer.
        EXPECT_EQ(answer[1], 0x03);
        // The read data are the last expected.size() bytes of the answer.
        EXPECT_EQ(Bytes(answer.end() - static_cast<std::ptrdiff_t>(expected.size()), answer.end()),
                  expected);
    }
    // Every telegram the bus received since SetUp whose byte 4 is the given function; telegrams
    // shorter than five bytes are skipped. The counts build up over a test, so a second close
    // shows as two kDR telegrams.
    std::vector<Bytes> Received(std::uint8_t ucFunction) const
    {
        std::vector<Bytes> found;
        for (const Bytes& telegram : m_Bus.GetReceived())
            if (telegram.size() >= 5 && telegram[4] == ucFunction)
                found.push_back(telegram);
        return found;
    }

    platform::test::CTestFolder m_Folder{"mpiline"};
    tovcom::test::CTovcomSrvProcess m_Server{m_Folder.Path()};
    // The CPU and the fault list are declared before m_Bus, which holds them as station kPlc, so
    // they are destroyed after it.
    sim::CSimCpu m_Cpu;
    sim::CSimFaults m_Faults;
    CSim3964R m_Sim;
    CSimMpiAdapter m_SimAdapter{m_Sim};
    sim::CSimMpiBus m_Bus; // after the adapter: detaches from it first
    TovContextHandle m_Context = nullptr;
    std::int32_t m_hClient = 0;
    std::int32_t m_hAdapter = 0;
};
} // namespace

TEST_F(MpiLineTest, ConnectWithTheDefaultsRawDataAndDisConnect)
{
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    EXPECT_NE(hLine, 0);
    ASSERT_FALSE(m_Bus.GetReceived().empty());
    // The first telegram on the bus is the connect request, with local SAP 5 for the first line.
    EXPECT_EQ(m_Bus.GetReceived().front(), DefaultCr(5));
    EXPECT_EQ(LineState(hLine), TovLineConnected);

    // The CC string is returned as the whole telegram the bus sent: header, SAPs, function and the
    // bus's kCcTail.
    Bytes cc = {0x00, 0x0C, 0x05, kPlcSap, tovmpiline::kCC};
    cc.insert(cc.end(), std::begin(sim::CSimMpiBus::kCcTail), std::end(sim::CSimMpiBus::kCcTail));
    std::uint8_t buffer[64];
    std::int32_t count = 0;
    ASSERT_EQ(TovGetCCReceivedString(&m_Context, m_hClient, m_hAdapter, hLine, sizeof buffer,
                                     &count, buffer),
              0u);
    EXPECT_EQ(Bytes(buffer, buffer + count), cc);
    ASSERT_EQ(TovGetCTReceivedString(&m_Context, m_hClient, m_hAdapter, hLine, sizeof buffer,
                                     &count, buffer),
              0u);
    EXPECT_EQ(Bytes(buffer, buffer + count), (Bytes{0x00, 0x0C, 0x05, kPlcSap, 0x05, 0x01}));

    ExpectRead(hLine, {0x12, 0x34});
    // Nothing more comes: an empty answer within the wait.
    EXPECT_EQ(
        TovReceive(&m_Context, m_hClient, m_hAdapter, hLine, 50, sizeof buffer, &count, buffer),
        0u);
    EXPECT_EQ(count, 0);
    // The PLC granted 240 bytes; the line holds to them.
    const Bytes tooLong(241, 0x00);
    // 241 bytes is one more than the 240 granted, and the length is parameter 5.
    EXPECT_EQ(TovRPC_Send(&m_Context, m_hClient, m_hAdapter, hLine, 241, tooLong.data()),
              tov::TOV_E_INVALID_PARAMETER_5);

    ASSERT_EQ(TovDisConnect(&m_Context, m_hClient, m_hAdapter, hLine), 0u);
    // The DR is already on the bus when TovDisConnect returns, while the bus closing its
    // connection is waited for.
    EXPECT_EQ(Received(tovmpiline::kDR).size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return m_Bus.GetOpenConnections() == 0; }));
    std::int32_t state = 0;
    // A disconnected line is deleted, so its handle is no longer valid.
    EXPECT_EQ(TovGetLineState(&m_Context, m_hClient, m_hAdapter, hLine, &state),
              tov::TOV_E_INVALID_LINE_HANDLE);
    // The next line gets SAP 5 again.
    std::int32_t hNext = 0;
    // Creating and connecting in two steps sends the same default request as Connect does.
    ASSERT_EQ(TovMpiOverComPortCreateLine(&m_Context, m_hClient, m_hAdapter, "Line2", kPlc, &hNext),
              0u);
    ASSERT_EQ(TovConnectLine(&m_Context, m_hClient, m_hAdapter, hNext), 0u);
    EXPECT_EQ(Received(tovmpiline::kCR).back(), DefaultCr(5));
}

TEST_F(MpiLineTest, FragmentedAnswersAreReassembled)
{
    Bytes data(100);
    // The bytes are i * 7 modulo 256; for example, byte 40 is 280 - 256 = 0x18.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(m_Cpu.Poke(sim::EArea::DataBlock, 1, 0, data));
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    // Set after the connect, so only the read answers are split into 16-byte fragments.
    m_Bus.SetFragmentSize(16);
    ExpectRead(hLine, data);
    ExpectRead(hLine, Bytes(data.begin(), data.begin() + 40));
    // Each answer came as one message, acknowledged once.
    EXPECT_TRUE(WaitUntil([&] { return Received(tovmpiline::kDMC).size() == 1u + 2; }));
}

TEST_F(MpiLineTest, ThePlcsDisconnectDropsTheLineAndItReconnectsByItself)
{
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    // The bus drops the server's one connection to kPlc.
    ASSERT_EQ(m_Bus.Disconnect(kPlc).size(), 1u);
    // A second connect request shows the server reconnecting without a call from the client.
    ASSERT_TRUE(WaitUntil([&] { return m_Bus.GetConnectRequests() == 2; })) << m_Server.Log();
    // The bus sees one kDC telegram from the server.
    EXPECT_EQ(Received(tovmpiline::kDC).size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return LineState(hLine) == TovLineConnected; }));
    ExpectRead(hLine, {0x12, 0x34});
}

TEST_F(MpiLineTest, SequenceErrorsAndLostFragmentsCloseTheLineWhichComesBack)
{
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    // The next answer carries a bad sequence, and the server closes the line with a DR.
    m_Bus.InjectFault(sim::EMpiLineFault::eBadSequence);
    const Bytes request = ReadDb1Request(2);
    ASSERT_EQ(TovSend(&m_Context, m_hClient, m_hAdapter, hLine,
                      static_cast<std::int32_t>(request.size()), request.data()),
              0u);
    ASSERT_TRUE(WaitUntil([&] { return Received(tovmpiline::kDR).size() == 1; }));
    // The connect request count goes 1, 2, 3 over the test: one reconnect after each fault.
    ASSERT_TRUE(WaitUntil([&] { return m_Bus.GetConnectRequests() == 2; })) << m_Server.Log();
    ASSERT_TRUE(WaitUntil([&] { return LineState(hLine) == TovLineConnected; }));

    // The answer of 58 bytes comes in three fragments and loses the first;
    // the 20 bytes of the PDU negotiation fit in one.
    m_Bus.SetFragmentSize(24);
    m_Bus.InjectFault(sim::EMpiLineFault::eLostFragment);
    const Bytes longer = ReadDb1Request(40);
    ASSERT_EQ(TovSend(&m_Context, m_hClient, m_hAdapter, hLine,
                      static_cast<std::int32_t>(longer.size()), longer.data()),
              0u);
    ASSERT_TRUE(WaitUntil([&] { return Received(tovmpiline::kDR).size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return m_Bus.GetConnectRequests() == 3; })) << m_Server.Log();
    ASSERT_TRUE(WaitUntil([&] { return LineState(hLine) == TovLineConnected; }));
    ExpectRead(hLine, {0x12, 0x34});
}

TEST_F(MpiLineTest, UserConnectStrings)
{
    std::int32_t hLine = 0;
    ASSERT_EQ(TovMpiOverComPortCreateLine(&m_Context, m_hClient, m_hAdapter, "Line1", kPlc, &hLine),
              0u);
    EXPECT_EQ(LineState(hLine), TovLineNotConnected);
    const Bytes cr = {0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00};
    const Bytes ct = {0x05, 0x01, 0x02};
    const Bytes tooLong(241, 0x00);
    // The length is refused even with a null context, so it is checked before the context handle.
    EXPECT_EQ(TovSetCRString(nullptr, m_hClient, m_hAdapter, hLine, 241, tooLong.data()),
              tov::TOV_E_INVALID_PARAMETER_5);
    // An empty option string with a null pointer is accepted.
    EXPECT_EQ(TovSetCROptionString(&m_Context, m_hClient, m_hAdapter, hLine, 0, nullptr), 0u);
    ASSERT_EQ(TovSetCRString(&m_Context, m_hClient, m_hAdapter, hLine,
                             static_cast<std::int32_t>(cr.size()), cr.data()),
              0u);
    ASSERT_EQ(TovSetCTString(&m_Context, m_hClient, m_hAdapter, hLine,
                             static_cast<std::int32_t>(ct.size()), ct.data()),
              0u);
    ASSERT_EQ(TovConnectLine(&m_Context, m_hClient, m_hAdapter, hLine), 0u) << m_Server.Log();
    // The request sent is the usual four-byte header, then the user's CR string in place of the
    // default one, then the same four trailing bytes.
    Bytes expectedCr = {0x00, 0x0D, 0x00, 0x05};
    expectedCr.insert(expectedCr.end(), cr.begin(), cr.end());
    expectedCr.insert(expectedCr.end(), {0x02, kPlc, 0x01, 0x00});
    EXPECT_EQ(m_Bus.GetReceived().front(), expectedCr);
    // The server's CT goes the other way, so the two SAPs swap places against the received CC and
    // CT.
    Bytes expectedCt = {0x00, 0x0C, kPlcSap, 0x05};
    expectedCt.insert(expectedCt.end(), ct.begin(), ct.end());
    EXPECT_EQ(Received(tovmpiline::kCT), std::vector<Bytes>{expectedCt});
    ExpectRead(hLine, {0x12, 0x34});

    // Connecting a connected line changes nothing.
    EXPECT_EQ(TovConnectLine(&m_Context, m_hClient, m_hAdapter, hLine), 0u);
    // Still the single request from the first connect.
    EXPECT_EQ(m_Bus.GetConnectRequests(), 1);
}

TEST_F(MpiLineTest, PduSizeZero)
{
    // From the PLC's answer: the connect fails and leaves no line.
    m_Faults.Add(sim::SFault::PduSize(0).On(sim::ES7Service::Setup).Times(1));
    std::int32_t hLine = -1;
    EXPECT_EQ(Connect(hLine), tov::TOV_I_NOT_A_PDU_MSG) << m_Server.Log();
    EXPECT_EQ(hLine, 0);

    // Set by the client on a connected line: sends are refused, the line stays.
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    // TovSetPDUSize accepts 0x10000, yet the following 24-byte send is refused as parameter 5;
    // setting 240 again makes reads work.
    ASSERT_EQ(TovSetPDUSize(&m_Context, m_hClient, m_hAdapter, hLine, 0x10000), 0u);
    const Bytes request = ReadDb1Request(2);
    EXPECT_EQ(TovSend(&m_Context, m_hClient, m_hAdapter, hLine,
                      static_cast<std::int32_t>(request.size()), request.data()),
              tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_EQ(LineState(hLine), TovLineConnected);
    ASSERT_EQ(TovSetPDUSize(&m_Context, m_hClient, m_hAdapter, hLine, 240), 0u);
    ExpectRead(hLine, {0x12, 0x34});
}

TEST_F(MpiLineTest, ChecksOfTheLineOperations)
{
    std::int32_t hLine = -1;
    EXPECT_EQ(TovMpiOverComPortConnect(&m_Context, m_hClient, m_hAdapter, "Line1", 32, &hLine),
              tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_EQ(hLine, 0);
    // An empty line name is parameter 4.
    EXPECT_EQ(TovMpiOverComPortCreateLine(&m_Context, m_hClient, m_hAdapter, "", kPlc, &hLine),
              tov::TOV_E_INVALID_PARAMETER_4);
    ASSERT_EQ(TovMpiOverComPortCreateLine(&m_Context, m_hClient, m_hAdapter, "Line1", kPlc, &hLine),
              0u);
    // An ISO-on-TCP adapter has no MPI lines.
    std::int32_t hIso = 0;
    ASSERT_EQ(TovISOonTCPCreateAdapter(&m_Context, m_hClient, "ISO", "", "127.0.0.1", &hIso), 0u);
    // A handle of the other adapter kind is refused as not supported, even though hLine belongs to
    // the MPI adapter.
    EXPECT_EQ(TovSetPDUSize(&m_Context, m_hClient, hIso, hLine, 100),
              tov::TOV_E_FUNCTION_NOT_SUPPORTED);
    std::int32_t hOther = -1;
    EXPECT_EQ(TovMpiOverComPortConnect(&m_Context, m_hClient, hIso, "Line2", kPlc, &hOther),
              tov::TOV_E_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(hOther, 0);
    // An unknown line handle is parameter 4.
    EXPECT_EQ(TovSetCTString(&m_Context, m_hClient, m_hAdapter, 999, 0, nullptr),
              tov::TOV_E_INVALID_PARAMETER_4);
    std::uint8_t buffer[4];
    std::int32_t count = -1;
    // A line that never connected returns no CC string and no error.
    EXPECT_EQ(TovGetCCReceivedString(&m_Context, m_hClient, m_hAdapter, hLine, sizeof buffer,
                                     &count, buffer),
              0u);
    EXPECT_EQ(count, 0);
    // A null context is refused before anything else.
    EXPECT_EQ(TovConnectLine(nullptr, m_hClient, m_hAdapter, hLine),
              tov::TOV_E_INVALID_CONTEXT_HANDLE);
}

TEST_F(MpiLineTest, RundownOfAKilledClientDisconnectsItsLine)
{
    // The child reports its line handle through the pipe once it is connected.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        TovContextHandle context = nullptr;
        std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
        // "com3" joins the fixture's adapter, so the adapter has two owners.
        const bool ok =
            TovServerOpen("Victim", &context, &hClient) == 0 &&
            TovMpiOverComPortCreateAdapter(&context, hClient, "com3", 38400, 187500, 0, 31,
                                           &hAdapter) == 0 &&
            TovMpiOverComPortConnect(&context, hClient, hAdapter, "L", kPlc, &hLine) == 0;
        // On failure only one byte is written, so the parent's four-byte read fails its check.
        // pause() keeps the child alive until SIGKILL, so it never closes its own session.
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &hLine, ok ? 4 : 1);
        ::pause();
        ::_exit(0);
    }
    std::int32_t hVictimLine = 0;
    ASSERT_EQ(::read(ready[0], &hVictimLine, 4), 4);
    // The child's line is the only connection on the bus.
    EXPECT_EQ(m_Bus.GetOpenConnections(), 1u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // After the kill, the server's rundown disconnects the child's line with a DR.
    EXPECT_TRUE(WaitUntil([&] { return m_Bus.GetOpenConnections() == 0; })) << m_Server.Log();
    EXPECT_EQ(Received(tovmpiline::kDR).size(), 1u);
    // The line of another client is never valid for this one, so the end of the
    // rundown is read from the trace: the client goes after its lines.
    EXPECT_TRUE(m_Server.WaitForLog("Delete Client")) << m_Server.Log();
    std::int32_t state = 0;
    EXPECT_EQ(TovGetLineState(&m_Context, m_hClient, m_hAdapter, hVictimLine, &state),
              tov::TOV_E_INVALID_LINE_HANDLE);
    // The adapter stays with its other owner and its next line gets SAP 5 again.
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    // SAP 5 was freed by the rundown and goes to this client's line.
    EXPECT_EQ(Received(tovmpiline::kCR).back(), DefaultCr(5));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(MpiLineTest, AnAdapterThatVanishesFailsItsLinesAtOnce)
{
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    ExpectRead(hLine, {0x12, 0x34});

    // The serial device goes away while a caller waits for data: the wait
    // ends with the line's failure, not with an empty answer at its end.
    TovResult received = 0;
    // The receive blocks in its own thread while the serial device is removed underneath it.
    std::thread receiver(
        [&]
        {
            std::uint8_t buffer[16];
            std::int32_t count = 0;
            received = TovReceive(&m_Context, m_hClient, m_hAdapter, hLine, kWaitMs, sizeof buffer,
                                  &count, buffer);
        });
    m_Sim.Stop();
    // join() also makes the thread's write to received visible here.
    receiver.join();
    EXPECT_EQ(received, tov::TOV_E_TIMEOUT_CONNECT) << m_Server.Log();
    // The failed line stays, but is no longer connected.
    EXPECT_EQ(LineState(hLine), TovLineNotConnected);
}
