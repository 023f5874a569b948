// ISO-on-TCP adapters and lines end to end: tovcomsrv -debug on a temporary
// socket, the simulated PLC on a free port of a loopback address, and the
// client library.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "comserver/tests/LineExchange.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/WsaError.h"
#include "platform/tests/TestFolder.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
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
// Every exchange in this file waits up to this many milliseconds for its answer.
constexpr std::int32_t kWaitMs = 20'000; // generous: the machine may be slow

// A write of the bytes to DB2 at byte 0 (at most 230 bytes of request).
Bytes WriteRequest(const Bytes& data)
{
    // n counts the data bytes; the write request takes at most 230 bytes, so n * 8 always fits in
    // 16 bits.
    const auto n = static_cast<std::uint16_t>(data.size());
    // The length is given in bits, high byte first: 180 data bytes give 1440 bits, sent as 0x05
    // 0xA0.
    const auto bits = static_cast<std::uint16_t>(n * 8);
    // The data part is the data plus a 4-byte item header in front of it: 180 bytes give 184, sent
    // as 0x00 0xB8.
    const auto dataPart = static_cast<std::uint16_t>(n + 4);
    Bytes request = {0x32,
                     0x01,
                     0x00,
                     0x00,
                     0x00,
                     0x02,
                     0x00,
                     0x0E,
                     static_cast<std::uint8_t>(dataPart >> 8),
                     static_cast<std::uint8_t>(dataPart),
                     0x05,
                     0x01,
                     0x12,
                     0x0A,
                     0x10,
                     0x02,
                     static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(n),
                     0x00,
                     0x02,
                     0x84,
                     0x00,
                     0x00,
                     0x00,
                     0x00,
                     0x04,
                     static_cast<std::uint8_t>(bits >> 8),
                     static_cast<std::uint8_t>(bits)};
    // The data follows the 28 fixed bytes, so 180 data bytes make a 208-byte request.
    request.insert(request.end(), data.begin(), data.end());
    return request;
}

// Members are built in the order they are declared, so m_Folder exists before m_Server takes its
// path. Every test gets its own folder, server process and simulated PLC.
class IsoLineTest : public ::testing::Test
{
protected:
    static sim::SSimPlcSettings PlcSettings(const char* address)
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = address;
        // The real port is known only after Start, so StartPlc has to run before StartServer reads
        // it through Sim().Port().
        settings.iso.uPort = 0; // a free port, which the server dials (ISOonTCPPort)
        // More than the line asks for: the line gets exactly what it asked.
        settings.cpu.uMaxPduSize = 1920;
        return settings;
    }

    // After StartPlc: the server dials the simulator's port.
    void StartServer(const std::string& general = "")
    {
        // The caller's general text is appended to the port line as it stands, so each key it adds
        // must end with \r\n.
        m_Server.WriteIni("ISOonTCPPort=" + std::to_string(Sim().Port()) + "\r\n" + general);
        m_Server.Start({"-debug"});
        // A failed ASSERT here leaves only this helper, so callers check HasFatalFailure before
        // they go on.
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
    }
    // Each test has a PLC address of its own, so that the tests run side by side.
    void StartPlc(const char* address)
    {
        m_strPlc = address;
        m_pPlc = std::make_unique<sim::CSimPlc>(PlcSettings(address));
        const int error = m_pPlc->Start();
        // A non-zero result is printed as an errno text, with the address in front of it.
        ASSERT_EQ(error, 0) << address << ": " << std::strerror(error);
    }
    void Open(TovContextHandle& context, std::int32_t& hClient, const char* name = "Cpubench")
    {
        ASSERT_EQ(TovServerOpen(name, &context, &hClient), 0u) << m_Server.Output();
    }
    TovResult Connect(std::int32_t& hLine)
    {
        // Uses the fixture's session and adapter, slot 2 and the test's own PLC address.
        return TovISOonTCPConnect(&m_Context, m_hClient, m_hAdapter, "Line1", Plc(), 2, &hLine);
    }
    // Sends the request and takes its answer.
    TovResult Exchange(std::int32_t hLine, const Bytes& request, Bytes& answer)
    {
        return tovcom::test::Exchange(m_Context, m_hClient, m_hAdapter, hLine, request, answer,
                                      kWaitMs);
    }
    std::int32_t LineState(std::int32_t hLine)
    {
        std::int32_t state = -1;
        // EXPECT rather than ASSERT keeps the test running; if the call fails, -1 comes back.
        EXPECT_EQ(TovGetLineState(&m_Context, m_hClient, m_hAdapter, hLine, &state), 0u);
        return state;
    }
    // The session, its ISO-on-TCP adapter on 127.0.0.1 and the simulator.
    void StartAll(const char* address, const std::string& general = "")
    {
        StartPlc(address);
        StartServer(general);
        // Stops before opening a session when the PLC or the server did not start.
        if (HasFatalFailure())
            return;
        Open(m_Context, m_hClient);
        ASSERT_EQ(TovISOonTCPCreateAdapter(&m_Context, m_hClient, "ISO", "ISO on TCP", "127.0.0.1",
                                           &m_hAdapter),
                  0u);
    }
    void TearDown() override
    {
        // Only the fixture's own session is closed here; a test that opens a second session closes
        // it itself.
        if (m_Context != nullptr)
            TovServerClose(&m_Context);
    }

    const char* Plc() const { return m_strPlc.c_str(); }
    sim::CSimPlc& Sim() { return *m_pPlc; }

    platform::test::CTestFolder m_Folder{"isoline"};
    tovcom::test::CTovcomSrvProcess m_Server{m_Folder.Path()};
    std::string m_strPlc;
    std::unique_ptr<sim::CSimPlc> m_pPlc;
    // Stays null until Open succeeds, which lets TearDown skip the close.
    TovContextHandle m_Context = nullptr;
    std::int32_t m_hClient = 0;
    std::int32_t m_hAdapter = 0;
};
} // namespace

TEST_F(IsoLineTest, SharedAdapterLineRoundTripAndRelease)
{
    StartAll("127.0.0.131");
    if (HasFatalFailure())
        return;
    TovContextHandle other = nullptr;
    std::int32_t hOther = 0;
    Open(other, hOther, "Second");
    std::int32_t hShared = 0;
    // A second session asks for an adapter on the same local address and gets the first session's
    // handle back.
    ASSERT_EQ(TovISOonTCPCreateAdapter(&other, hOther, "ISO 2", "", "127.0.0.1", &hShared), 0u);
    EXPECT_EQ(hShared, m_hAdapter);

    // Sets the first two bytes of DB1, which the read's answer must end with.
    ASSERT_TRUE(Sim().Cpu().Poke(sim::EArea::DataBlock, 1, 0, Bytes{0x12, 0x34}));
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u) << m_Server.Log();
    EXPECT_NE(hLine, 0);
    EXPECT_EQ(LineState(hLine), TovLineConnected);

    Bytes answer;
    ASSERT_EQ(Exchange(hLine, ReadDb1Request(2), answer), 0u);
    ASSERT_GE(answer.size(), 20u);
    EXPECT_EQ(answer[0], 0x32);
    EXPECT_EQ(answer[1], 0x03);
    EXPECT_EQ(Bytes(answer.end() - 2, answer.end()), (Bytes{0x12, 0x34}));

    // Nothing more comes: an empty answer within the wait.
    std::uint8_t buffer[16];
    std::int32_t count = -1;
    // A 100 ms receive with nothing pending still returns success, with count 0.
    EXPECT_EQ(
        TovReceive(&m_Context, m_hClient, m_hAdapter, hLine, 100, sizeof buffer, &count, buffer),
        0u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LineState(hLine), TovLineConnected);

    // The setup asked for 960 bytes, and the line holds to what it got.
    const Bytes tooLong(961, 0x00);
    // Both a length of 961 and a length of 0 are refused with the fifth-parameter code.
    EXPECT_EQ(TovRPC_Send(&m_Context, m_hClient, m_hAdapter, hLine, 961, tooLong.data()),
              tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_EQ(TovSend(&m_Context, m_hClient, m_hAdapter, hLine, 0, tooLong.data()),
              tov::TOV_E_INVALID_PARAMETER_5);

    // The second owner's lines and the first owner's are their own.
    std::int32_t hOtherLine = 0;
    // This line belongs to the second session but goes through the shared adapter.
    ASSERT_EQ(TovISOonTCPConnect(&other, hOther, hShared, "Line2", Plc(), 2, &hOtherLine), 0u);
    EXPECT_TRUE(WaitUntil([&] { return Sim().Iso().OpenConnections() == 2; }));

    // After the disconnect the handle is unknown, and the simulator's count of open connections
    // falls from 2 to 1.
    ASSERT_EQ(TovDisConnect(&m_Context, m_hClient, m_hAdapter, hLine), 0u);
    std::int32_t state = 0;
    EXPECT_EQ(TovGetLineState(&m_Context, m_hClient, m_hAdapter, hLine, &state),
              tov::TOV_E_INVALID_LINE_HANDLE);
    EXPECT_TRUE(WaitUntil([&] { return Sim().Iso().OpenConnections() == 1; }));

    // The first owner gives the adapter up; it stays for the second.
    ASSERT_EQ(TovDeleteAdapter(&m_Context, m_hClient, m_hAdapter), 0u);
    EXPECT_EQ(TovGetLineState(&other, hOther, hShared, hOtherLine, &state), 0u);
    EXPECT_EQ(state, TovLineConnected);
    // The last owner's delete closes its line as well; the adapter handle is unknown after that.
    ASSERT_EQ(TovDeleteAdapter(&other, hOther, hShared), 0u);
    EXPECT_TRUE(WaitUntil([&] { return Sim().Iso().OpenConnections() == 0; }));
    EXPECT_EQ(TovGetLineState(&other, hOther, hShared, hOtherLine, &state),
              tov::TOV_E_INVALID_ADAPTER_HANDLE);
    TovServerClose(&other);
}

TEST_F(IsoLineTest, ChecksOfTheOperations)
{
    StartAll("127.0.0.132");
    if (HasFatalFailure())
        return;
    std::int32_t hLine = 0;
    std::int32_t state = 0;
    // Slot 256 is out of range; 2 is used everywhere else.
    EXPECT_EQ(TovISOonTCPConnect(&m_Context, m_hClient, m_hAdapter, "L", Plc(), 256, &hLine),
              tov::TOV_E_INVALID_SLOT_NUMBER);
    // An empty line name is answered with the line-handle code.
    EXPECT_EQ(TovISOonTCPConnect(&m_Context, m_hClient, m_hAdapter, "", Plc(), 2, &hLine),
              tov::TOV_E_INVALID_LINE_HANDLE);
    EXPECT_EQ(TovISOonTCPConnect(&m_Context, m_hClient, m_hAdapter, "L", "", 2, &hLine),
              tov::TOV_E_INVALID_IP_ADDRESS);
    EXPECT_EQ(TovISOonTCPConnect(&m_Context, m_hClient, 9999, "L", Plc(), 2, &hLine),
              tov::TOV_E_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(TovGetLineState(&m_Context, m_hClient, m_hAdapter, 9999, &state),
              tov::TOV_E_INVALID_LINE_HANDLE);
    EXPECT_EQ(TovDisConnect(&m_Context, m_hClient, m_hAdapter, 9999),
              tov::TOV_E_INVALID_PARAMETER_4);
    // A null local address is refused when the adapter is created.
    EXPECT_EQ(TovISOonTCPCreateAdapter(&m_Context, m_hClient, "I", "", nullptr, &hLine),
              tov::TOV_E_INVALID_IP_ADDRESS);
    // A name that does not resolve returns the socket error code itself as the result.
    EXPECT_EQ(TovISOonTCPConnect(&m_Context, m_hClient, m_hAdapter, "L", "plc.invalid", 2, &hLine),
              static_cast<TovResult>(platform::WSAHOST_NOT_FOUND));
    EXPECT_EQ(hLine, 0);
    // None of the refused connects reached the simulator.
    EXPECT_EQ(Sim().Stats().Connections(), 0u);
}

TEST_F(IsoLineTest, FaultsGiveTheirCodesAndTheNextConnectWorks)
{
    StartAll("127.0.0.133");
    if (HasFatalFailure())
        return;
    // Its length indicator does not match the packet.
    const Bytes badCc = {0x03, 0x00, 0x00, 0x0B, 0x07, 0xD0, 0x00, 0x01, 0x44, 0x31, 0x00};
    struct SCase
    {
        const char* name;
        sim::SFault fault;
        TovResult result;
    };
    // Each fault is armed for one connect. The failed connect leaves hLine at 0, and the next
    // connect and exchange must work, so no fault leaves state behind.
    const std::vector<SCase> cases = {
        {"malformed CC", sim::SFault::RawCc(badCc), tov::TOV_E_RECEIVEBUFFER_TOO_SMALL},
        {"TPDU size code 6", sim::SFault::CcTpduSize(6), tov::TOV_E_RECEIVEBUFFER_TOO_SMALL},
        {"PDU too small for a piece", sim::SFault::PduSize(20).On(sim::ES7Service::Setup),
         tov::TOV_I_NOT_A_PDU_MSG},
        {"setup answer cut off", sim::SFault::CutAndDrop(9).On(sim::ES7Service::Setup),
         tov::TOV_E_TIMEOUT_CONNECT},
    };
    for (const SCase& c : cases)
    {
        Sim().Faults().Add(c.fault.Times(1));
        std::int32_t hLine = 0;
        EXPECT_EQ(Connect(hLine), c.result) << c.name;
        EXPECT_EQ(hLine, 0) << c.name;
        ASSERT_EQ(Connect(hLine), 0u) << c.name;
        Bytes answer;
        EXPECT_EQ(Exchange(hLine, ReadDb1Request(2), answer), 0u) << c.name;
        ASSERT_EQ(TovDisConnect(&m_Context, m_hClient, m_hAdapter, hLine), 0u);
    }

    // A connect confirm without the TPDU size: requests go in 128-byte TPDUs.
    Sim().Faults().Add(sim::SFault::CcTpduSize(sim::SFault::kNoTpduSize).Times(1));
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u);
    Bytes data(180);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    Bytes answer;
    ASSERT_EQ(Exchange(hLine, WriteRequest(data), answer), 0u);
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::DataBlock, 2, 0, 180), data);

    // An answer cut off inside its frame: the socket is closed, the line
    // reports it, and only a new connect brings the line back.
    Sim().Faults().Add(sim::SFault::CutAndDrop(12).On(sim::ES7Service::ReadVar).Times(1));
    // The second exchange on the same handle fails the same way, so the line does not reconnect on
    // its own.
    EXPECT_EQ(Exchange(hLine, ReadDb1Request(2), answer), tov::TOV_E_TIMEOUT_CONNECT);
    EXPECT_EQ(LineState(hLine), TovLineNotConnected);
    EXPECT_EQ(Exchange(hLine, ReadDb1Request(2), answer), tov::TOV_E_TIMEOUT_CONNECT);
    std::int32_t hNext = 0;
    // Recovery needs a new connect, which gives a new handle.
    ASSERT_EQ(Connect(hNext), 0u);
    EXPECT_EQ(Exchange(hNext, ReadDb1Request(2), answer), 0u);
    EXPECT_EQ(LineState(hNext), TovLineConnected);
}

TEST_F(IsoLineTest, FastAcknowledgeKeepsTheLineWorking)
{
    StartAll("127.0.0.134", "FastAck=1\r\n");
    if (HasFatalFailure())
        return;
    // Both reads run with this fault in place and with FastAck=1 in the server's ini.
    Sim().Faults().Add(sim::SFault::DtFragment(5));
    std::int32_t hLine = 0;
    ASSERT_EQ(Connect(hLine), 0u);
    // 40 bytes of 0xA5 in DB1, which must come back as the last 40 bytes of the answer.
    ASSERT_TRUE(Sim().Cpu().Poke(sim::EArea::DataBlock, 1, 0, Bytes(40, 0xA5)));
    Bytes answer;
    ASSERT_EQ(Exchange(hLine, ReadDb1Request(40), answer), 0u);
    EXPECT_EQ(Bytes(answer.end() - 40, answer.end()), Bytes(40, 0xA5));
    EXPECT_EQ(Exchange(hLine, ReadDb1Request(40), answer), 0u);
    EXPECT_EQ(LineState(hLine), TovLineConnected);
}

TEST_F(IsoLineTest, RundownOfAKilledClientClosesItsLinesAndReleasesItsAdapter)
{
    // No session is opened yet, so the victim is the only owner of the adapter on 127.0.0.2.
    StartPlc("127.0.0.135");
    StartServer();
    if (HasFatalFailure())
        return;
    // The lambda's result is read through Value(): the adapter handle, or -1 if any step fails.
    tovcom::test::CChildClient victim(
        [&]
        {
            TovContextHandle context = nullptr;
            std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
            // && stops at the first failing call, so later steps never run with an empty handle.
            const bool ok =
                TovServerOpen("Victim", &context, &hClient) == 0 &&
                TovISOonTCPCreateAdapter(&context, hClient, "ISO", "", "127.0.0.2", &hAdapter) ==
                    0 &&
                TovISOonTCPConnect(&context, hClient, hAdapter, "L", Plc(), 2, &hLine) == 0;
            return ok ? hAdapter : -1;
        });
    const std::int32_t hVictimAdapter = victim.Value();
    ASSERT_GT(hVictimAdapter, 0);
    EXPECT_EQ(Sim().Iso().OpenConnections(), 1u);
    victim.Kill();
    EXPECT_TRUE(WaitUntil([&] { return Sim().Iso().OpenConnections() == 0; }));

    // The adapter went with its only owner: the same address makes a new one.
    Open(m_Context, m_hClient);
    // Creating an adapter on the victim's address works again, and a different handle shows that
    // it is a new adapter.
    ASSERT_EQ(TovISOonTCPCreateAdapter(&m_Context, m_hClient, "ISO", "", "127.0.0.2", &m_hAdapter),
              0u);
    EXPECT_NE(m_hAdapter, hVictimAdapter);
}

TEST_F(IsoLineTest, ClientsKilledInAReceiveWithoutEndGiveTheirCallsAndLinesBack)
{
    // As many as one user may hold of the server's 20 call slots.
    constexpr int kStuck = 15;
    StartAll("127.0.0.136");
    if (IsSkipped())
        return;
    std::vector<std::unique_ptr<tovcom::test::CChildClient>> stuck;
    // Each client opens its own session, adapter and line before it blocks.
    for (int n = 0; n < kStuck; ++n)
    {
        stuck.push_back(std::make_unique<tovcom::test::CChildClient>(
            [&]
            {
                TovContextHandle context = nullptr;
                std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
                if (TovServerOpen("Stuck", &context, &hClient) != 0 ||
                    TovISOonTCPCreateAdapter(&context, hClient, "ISO", "", "127.0.0.1",
                                             &hAdapter) != 0 ||
                    TovISOonTCPConnect(&context, hClient, hAdapter, "L", Plc(), 2, &hLine) != 0)
                    return -1;
                // The thread is detached so that the lambda can return the line handle while the
                // endless receive (wait -1) stays blocked. The lambda is mutable because
                // TovReceive takes the address of its own copy of context.
                std::thread(
                    [=]() mutable
                    {
                        std::uint8_t buffer[16];
                        std::int32_t count = 0;
                        TovReceive(&context, hClient, hAdapter, hLine, -1, sizeof buffer, &count,
                                   buffer);
                    })
                    .detach();
                return hLine;
            }));
        // One client that fails to set up ends the test, since the later counts would be
        // meaningless.
        ASSERT_GT(stuck.back()->Value(), 0);
    }
    // Each stuck client holds exactly one connection to the simulator.
    EXPECT_TRUE(WaitUntil([&] { return Sim().Iso().OpenConnections() == kStuck; }));

    // The clients die in their calls: their sessions end at once, the
    // waits with them, and so their lines go.
    for (auto& client : stuck)
        client->Kill();
    // On failure the message shows how many connections are still open.
    EXPECT_TRUE(WaitUntil([&] { return Sim().Iso().OpenConnections() == 0; }))
        << Sim().Iso().OpenConnections();

    // The server serves as before.
    std::int32_t hLine = 0;
    // A fresh connect and a read after the kills show the call slots were given back.
    ASSERT_EQ(Connect(hLine), 0u);
    Bytes answer;
    EXPECT_EQ(Exchange(hLine, ReadDb1Request(2), answer), 0u);
}
