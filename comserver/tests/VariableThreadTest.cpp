// The variable services with the server in this process, so that the
// thread checker sees both sides: two clients reading at the same time on
// one shared adapter, and answers that come after their request gave up.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "common/rpc/RpcClientConnection.h"
#include "comserver/TovListener.h"
#include "comserver/TovMain.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/Clock.h"
#include "platform/tests/TestFolder.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace
{
// The server of this process on a socket of the test's folder.
class VariableThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_Folder.Path() / "root" / "INI");
        std::filesystem::create_directories(m_Folder.Path() / "root" / "LOG");
        std::ofstream(m_Folder.Path() / "root" / "INI" / "TovcomSrv.ini")
            << "[General]\r\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\r\nLogError=1\r\n";
        ::setenv("TOVCOM_ROOT", (m_Folder.Path() / "root").c_str(), 1);
        ::setenv("TOVCOM_PIPE", (m_Folder.Path() / "Tovcom").c_str(), 1);
        m_Server = std::thread([] { tov::RunTovServer(CreateTovListener()); });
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
        tov::ServiceStop();
        if (m_Server.joinable())
            m_Server.join();
        platform::CTimeouts::Instance().Reset();
        ::unsetenv("TOVCOM_ROOT");
        ::unsetenv("TOVCOM_PIPE");
    }

    // Skips the test when port 102 cannot be bound.
    void StartPlc(const char* address)
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = address;
        settings.iso.uPort = 102;
        settings.cpu.uMaxPduSize = 240;
        settings.cpu.dataBlocks = {{5, 400}, {6, 400}};
        m_pPlc = std::make_unique<sim::CSimPlc>(settings);
        const int error = m_pPlc->Start();
        if (error == EACCES)
            GTEST_SKIP() << "port 102 needs the right to bind it";
        ASSERT_EQ(error, 0);
    }

    // A session of its own with the shared adapter and a line to the PLC.
    struct SSession
    {
        TovContextHandle* pContext = nullptr;
        std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
    };
    SSession Open(std::size_t index, const char* address)
    {
        SSession session;
        session.pContext = &m_Contexts[index];
        EXPECT_EQ(TovServerOpen("Client", session.pContext, &session.hClient), 0u);
        EXPECT_EQ(TovISOonTCPCreateAdapter(session.pContext, session.hClient, "ISO", "",
                                           "127.0.0.1", &session.hAdapter),
                  0u);
        EXPECT_EQ(TovISOonTCPConnect(session.pContext, session.hClient, session.hAdapter, "Line",
                                     address, 2, &session.hLine),
                  0u);
        return session;
    }

    platform::test::CTestFolder m_Folder{"s7threads"};
    std::thread m_Server;
    std::unique_ptr<sim::CSimPlc> m_pPlc;
    TovContextHandle m_Contexts[2] = {nullptr, nullptr};
};

TEST_F(VariableThreadTest, TwoClientsOnOneAdapterGetTheirOwnData)
{
    StartPlc("127.0.12.20");
    if (IsSkipped())
        return;
    Bytes expected[2] = {Bytes(300), Bytes(300)};
    std::iota(expected[0].begin(), expected[0].end(), std::uint8_t{1});
    std::iota(expected[1].begin(), expected[1].end(), std::uint8_t{101});
    ASSERT_TRUE(m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 5, 0, expected[0]));
    ASSERT_TRUE(m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 6, 0, expected[1]));
    const SSession sessions[2] = {Open(0, "127.0.12.20"), Open(1, "127.0.12.20")};
    ASSERT_EQ(sessions[0].hAdapter, sessions[1].hAdapter);

    std::atomic<int> failures{0};
    auto reader = [&](std::size_t index)
    {
        const SSession& s = sessions[index];
        TovMultipleReadList list;
        Tov_MRL_Request_Init(&list);
        Tov_MRL_Request_Add(&list, static_cast<std::int32_t>(index), TovAreaDB,
                            static_cast<std::int32_t>(5 + index), 7, 4);
        for (int round = 0; round < 40; ++round)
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

TEST_F(VariableThreadTest, ALateAnswerIsDroppedByTheNextRequest)
{
    StartPlc("127.0.12.21");
    if (IsSkipped())
        return;
    platform::CTimeouts::Instance().Set("S7JobAnswer", 500);
    platform::CTimeouts::Instance().Set("S7DirectAnswer", 500);
    ASSERT_TRUE(m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 5, 0, Bytes{0x11, 0x22}));
    const SSession s = Open(0, "127.0.12.21");
    Bytes buffer(2);
    m_pPlc->Faults().Add(sim::SFault::Delay(750).On(sim::ES7Service::ReadVar).Times(1));
    EXPECT_EQ(TovReadBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, TovAreaDB, 5, 0, 2, 2,
                           buffer.data(), nullptr),
              0xA000F82Du);
    // The answer to the first read comes while the second waits, and is dropped.
    ASSERT_TRUE(m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 5, 0, Bytes{0x33, 0x44}));
    EXPECT_EQ(TovReadBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, TovAreaDB, 5, 0, 2, 2,
                           buffer.data(), nullptr),
              0u);
    EXPECT_EQ(buffer, (Bytes{0x33, 0x44}));

    // A direct exchange without an answer says so too.
    m_pPlc->Faults().Add(sim::SFault::NoAnswer().On(sim::ES7Service::ReadVar).Times(1));
    TovMultipleReadList list;
    Tov_MRL_Request_Init(&list);
    Tov_MRL_Request_Add(&list, 1, TovAreaDB, 5, 0, 2);
    TovMultipleResponse response;
    EXPECT_EQ(
        TovReadMultipleBytes(s.pContext, s.hClient, s.hAdapter, s.hLine, &list, &response, nullptr),
        tov::TOV_A_UNKNOWN_READ_PROBLEM);
    EXPECT_EQ(response.lLength, 0);
}
} // namespace
