// The variable services with the server in this process, so that the
// thread checker sees both sides: two clients reading at the same time on
// one shared adapter, over ISO-on-TCP and over MPI (the simulated serial
// adapter on a pseudo terminal), and answers that come after their request
// gave up.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "common/rpc/RpcClientConnection.h"
#include "comserver/rpc/RpcServer.h"
#include "comserver/service/TovMain.h"
#include "comserver/tests/PlcLineTest.h"
#include "platform/Clock.h"
#include "platform/tests/TestFolder.h"
#include "sim/Sim3964R.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimMpiBus.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using tovcom::test::ELineKind;

namespace
{
// The server of this process on a socket of the test's folder, COM3 mapped
// to the simulated MPI adapter's terminal.
class VariableThreadTest : public ::testing::TestWithParam<ELineKind>
{
protected:
    // The kind of line: the test's parameter, unless the fixture fixes it.
    explicit VariableThreadTest(std::optional<ELineKind> kind = std::nullopt)
        : m_eKind(kind ? *kind : GetParam())
    {
    }
    void SetUp() override
    {
        std::filesystem::create_directories(m_Folder.Path() / "root" / "INI");
        std::filesystem::create_directories(m_Folder.Path() / "root" / "LOG");
        ::setenv("TOVCOM_ROOT", (m_Folder.Path() / "root").c_str(), 1);
        ::setenv("TOVCOM_PIPE", (m_Folder.Path() / "Tovcom").c_str(), 1);
    }
    // The server in this process, dialling ISO-on-TCP PLCs on uIsoPort.
    void StartServer(std::uint16_t uIsoPort)
    {
        std::ofstream(m_Folder.Path() / "root" / "INI" / "TovcomSrv.ini")
            << "[General]\r\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\r\nLogError=1\r\n"
            << "ISOonTCPPort=" << uIsoPort << "\r\n"
            << "[ComPorts]\r\nCOM3=" << (RunDir() / "COM3").string() << "\r\n";
        m_Server = std::thread([] { tov::RunTovServer(CreateTovListener(tov::ServiceStop)); });
        ASSERT_TRUE(tovcom::test::WaitUntil(
            [&] {
                return tov::rpc::CRpcClientConnection::Open(m_Folder.Path() / "Tovcom") != nullptr;
            }));
    }
    void TearDown() override
    {
        for (TovContextHandle& context : m_Contexts)
            if (context != nullptr)
                TovServerClose(&context);
        if (m_Server.joinable())
        {
            tov::ServiceStop();
            m_Server.join();
        }
        m_MpiLine.Stop();
        platform::CTimeouts::Instance().Reset();
        ::unsetenv("TOVCOM_ROOT");
        ::unsetenv("TOVCOM_PIPE");
    }

    std::filesystem::path RunDir() const { return m_Folder.Path() / "run"; }

    // The CPU with DBs 5 and 6 and a PDU of 240: on a free port of the
    // address over ISO-on-TCP, or station 2 on the MPI bus; then the server.
    void StartPlc(const char* address)
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = address;
        settings.iso.uPort = 0;
        settings.cpu.uMaxPduSize = 240;
        settings.cpu.dataBlocks = {{5, 400}, {6, 400}};
        m_pPlc = std::make_unique<sim::CSimPlc>(settings);
        m_Path = {m_eKind, address, 2};
        if (m_eKind == ELineKind::Mpi)
        {
            m_Bus.AddStation(m_Path.ucStation, Cpu(), Faults());
            m_Bus.Attach(m_MpiAdapter);
            ASSERT_EQ(m_MpiLine.Start(RunDir(), "COM3"), 0);
            StartServer(102);
            return;
        }
        const int error = m_pPlc->Start();
        ASSERT_EQ(error, 0) << address << ": " << std::strerror(error);
        StartServer(m_pPlc->Port());
    }
    sim::CSimCpu& Cpu() { return m_pPlc->Cpu(); }
    sim::CSimFaults& Faults() { return m_pPlc->Faults(); }

    // A session of its own with the shared adapter and a line to the PLC.
    struct SSession
    {
        TovContextHandle* pContext = nullptr;
        std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
    };
    SSession Open(std::size_t index)
    {
        SSession session;
        session.pContext = &m_Contexts[index];
        EXPECT_EQ(TovServerOpen("Client", session.pContext, &session.hClient), 0u);
        EXPECT_EQ(m_Path.CreateAdapter(*session.pContext, session.hClient, session.hAdapter), 0u);
        EXPECT_EQ(m_Path.Connect(*session.pContext, session.hClient, session.hAdapter, "Line",
                                 session.hLine),
                  0u);
        return session;
    }

    const ELineKind m_eKind;
    platform::test::CTestFolder m_Folder{"s7threads"};
    std::thread m_Server;
    // The CPU, served by its ISO-on-TCP front end or as the station of the bus.
    std::unique_ptr<sim::CSimPlc> m_pPlc;
    tovcom::test::SPlcPath m_Path;
    CSim3964R m_MpiLine;
    CSimMpiAdapter m_MpiAdapter{m_MpiLine};
    sim::CSimMpiBus m_Bus; // after the adapter and the PLC: goes first
    TovContextHandle m_Contexts[2] = {nullptr, nullptr};
};

// The cases of ISO-on-TCP alone.
class VariableThreadIsoTest : public VariableThreadTest
{
protected:
    VariableThreadIsoTest() : VariableThreadTest(ELineKind::IsoOnTcp) {}
};

TEST_P(VariableThreadTest, TwoClientsOnOneAdapterGetTheirOwnData)
{
    StartPlc("127.0.12.20");
    if (HasFatalFailure())
        return;
    Bytes expected[2] = {Bytes(300), Bytes(300)};
    std::iota(expected[0].begin(), expected[0].end(), std::uint8_t{1});
    std::iota(expected[1].begin(), expected[1].end(), std::uint8_t{101});
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, expected[0]));
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 6, 0, expected[1]));
    const SSession sessions[2] = {Open(0), Open(1)};
    ASSERT_EQ(sessions[0].hAdapter, sessions[1].hAdapter);

    std::atomic<int> failures{0};
    auto reader = [&](std::size_t index)
    {
        const SSession& s = sessions[index];
        TovMultipleReadList list;
        Tov_MRL_Request_Init(&list);
        Tov_MRL_Request_Add(&list, static_cast<std::int32_t>(index), TovAreaDB,
                            static_cast<std::int32_t>(5 + index), 7, 4);
        // An MPI adapter carries one telegram per 10 ms cycle for both lines.
        const int rounds = m_eKind == ELineKind::Mpi ? 15 : 40;
        for (int round = 0; round < rounds; ++round)
        {
            Bytes buffer(300);
            if (TovReadBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, TovAreaDB,
                             static_cast<std::int32_t>(5 + index), 0, 300, 300, buffer.data(),
                             nullptr) != 0 ||
                buffer != expected[index])
                ++failures;
            TovMultipleResponse response;
            std::int32_t tag = -1, status = -1, count = 0;
            std::uint8_t* data = nullptr;
            if (TovReadMultipleBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, &list, &response,
                                     nullptr) != 0 ||
                Tov_MRL_Response_Next(&response, &tag, &status, &count, &data) != 0 ||
                tag != static_cast<std::int32_t>(index) || count != 4 ||
                Bytes(data, data + 4) !=
                    Bytes(expected[index].begin() + 7, expected[index].begin() + 11))
                ++failures;
        }
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(VariableThreadIsoTest, ALateAnswerIsDroppedByTheNextRequest)
{
    StartPlc("127.0.12.21");
    if (HasFatalFailure())
        return;
    platform::CTimeouts::Instance().Set("S7JobAnswer", 500);
    platform::CTimeouts::Instance().Set("S7DirectAnswer", 500);
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, Bytes{0x11, 0x22}));
    const SSession s = Open(0);
    Bytes buffer(2);
    Faults().Add(sim::SFault::Delay(750).On(sim::ES7Service::ReadVar).Times(1));
    EXPECT_EQ(TovReadBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, TovAreaDB, 5, 0, 2, 2,
                           buffer.data(), nullptr),
              0xA000F82Du);
    // The answer to the first read comes while the second waits, and is
    // dropped; the second waits as long as a busy machine needs.
    platform::CTimeouts::Instance().Set("S7JobAnswer", 60'000);
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, Bytes{0x33, 0x44}));
    EXPECT_EQ(TovReadBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, TovAreaDB, 5, 0, 2, 2,
                           buffer.data(), nullptr),
              0u);
    EXPECT_EQ(buffer, (Bytes{0x33, 0x44}));

    // A direct exchange without an answer says so too.
    Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::ReadVar).Times(1));
    TovMultipleReadList list;
    Tov_MRL_Request_Init(&list);
    Tov_MRL_Request_Add(&list, 1, TovAreaDB, 5, 0, 2);
    TovMultipleResponse response;
    EXPECT_EQ(
        TovReadMultipleBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, &list, &response, nullptr),
        tov::TOV_A_UNKNOWN_READ_PROBLEM);
    EXPECT_EQ(response.lLength, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, VariableThreadTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);
} // namespace
