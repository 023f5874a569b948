/*
 * Runs the client library against an in-process RPC server reached through the pipe path set in
 * TOVCOM_PIPE. It checks session open and close, counted and fixed-length copy-out, server loss
 * and restart, null, stale and forged handles, concurrent calls, and the export table.
 * CSessionManager plays the server: it numbers clients from 2, uses that number as the context
 * handle, and counts every call so a test can show a call never reached it. The TovcomClt fixture
 * sets the path before any call and serves the manager through a CRpcServerStub on a CRpcListener
 * running on its own thread. It stops that server before removing the variable.
 */
#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/rpc/RpcListener.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tov::rpc;

namespace
{
// A server that knows sessions and the client list; the list record holds the
// number of the session that asked, so each caller can tell its answer.
class CSessionManager : public CTovRpcManager
{
public:
    // Incremented by every server entry point except rundown; tests expect 0 when a call must be
    // answered inside the client.
    std::atomic<int> calls{0};
    std::atomic<int> closes{0};
    std::atomic<int> rundowns{0};
    std::atomic<int> shutdowns{0};
    // The first open gets 2 and each later open the next number, so a second session gets hFirst +
    // 1.
    std::atomic<int> nextClient{2};

    // A null or empty name is refused with TOV_E_INVALID_PARAMETER_2 before a number is taken.
    // Otherwise the new number is also cast into the handle, so handle and hClient carry the same
    // value.
    TovResult TovRPC_ServerOpen(TovContextHandle* pContextHandle, const char* Clientname,
                                int32_t* phClient) override
    {
        ++calls;
        if (Clientname == nullptr || *Clientname == '\0')
            return tov::TOV_E_INVALID_PARAMETER_2;
        *phClient = nextClient++;
        *pContextHandle = reinterpret_cast<TovContextHandle>(static_cast<std::intptr_t>(*phClient));
        return 0;
    }
    void TovRPC_ServerClose(TovContextHandle* pContextHandle) override
    {
        ++calls;
        ++closes;
        *pContextHandle = nullptr;
    }
    // Builds a 288-byte answer (8 + 280) in zeroed memory and sets bytes 0 and 4 to 1. Byte 284
    // gets the low 8 bits of the caller's handle, which is its client number. The raw-stub test
    // frees this calloc buffer with std::free.
    TovResult TovRPC_GetListOfClients(TovContextHandle* pContextHandle, int32_t* pn,
                                      uint8_t** pp) override
    {
        ++calls;
        const auto client =
            static_cast<std::uint8_t>(reinterpret_cast<std::intptr_t>(*pContextHandle));
        *pn = 8 + 280;
        *pp = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(*pn), 1));
        (*pp)[0] = 1;
        (*pp)[4] = 1;
        (*pp)[8 + 276] = client;
        return 0;
    }
    void TovRPC_Shutdown() override
    {
        ++calls;
        ++shutdowns;
    }
    // Answers of a set length, to check the fixed-length copy-out.
    std::atomic<int> answerLength{130};
    TovResult TovRPC_GetPlcList(TovContextHandle*, int32_t, int32_t, int32_t* pn,
                                uint8_t** pp) override
    {
        ++calls;
        return Answer(pn, pp, tov::TOV_OK);
    }
    TovResult TovRPC_MpiOverComPortGetAdapterStatus(TovContextHandle*, int32_t, int32_t, int32_t,
                                                    int32_t* pn, uint8_t** pp) override
    {
        ++calls;
        return Answer(pn, pp, tov::TOV_E_NO_MPI_ADAPTER);
    }
    // Fills answerLength bytes from malloc with 0x5A and returns the given code, so the client
    // receives both the bytes and the result.
    TovResult Answer(int32_t* pn, uint8_t** pp, TovResult result)
    {
        *pn = answerLength;
        *pp = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(*pn)));
        std::memset(*pp, 0x5A, static_cast<std::size_t>(*pn));
        return result;
    }
    // Counted apart from calls so a test can check that no session was run down.
    void TovRPC_rundown(TovContextHandle) override { ++rundowns; }
};

class TovcomClt : public ::testing::Test
{
protected:
    // Must be set before any library call, because it names the pipe that both the client and the
    // listener use.
    void SetUp() override { setenv("TOVCOM_PIPE", m_Path.c_str(), 1); }
    // Stopping first lets the listener thread finish while the path is still set.
    void TearDown() override
    {
        StopServer();
        unsetenv("TOVCOM_PIPE");
    }
    // Start binds the path before the thread runs Run, so an open right after StartServer finds
    // the server.
    void StartServer()
    {
        m_Listener = std::make_unique<CRpcListener>(m_Stub, nullptr);
        ASSERT_EQ(m_Listener->Start({m_Path}), 0);
        m_Thread = std::thread([this] { m_Listener->Run(); });
    }
    // Returns at once when no server runs, so a test may stop the server itself and TearDown still
    // works.
    void StopServer()
    {
        if (!m_Listener)
            return;
        m_Listener->Stop();
        m_Thread.join();
        m_Listener.reset();
    }
    // Returns the client number from byte 284 of a 288-byte answer, or -1 when the call fails or
    // the length differs. When pResult is given, it receives the call's code.
    static std::int32_t ListClient(TovContextHandle* pContext, TovResult* pResult = nullptr)
    {
        std::uint8_t buffer[300] = {};
        std::int32_t length = -1;
        const TovResult result = TovGetListOfClients(pContext, sizeof(buffer), &length, buffer);
        if (pResult)
            *pResult = result;
        return result == 0 && length == 288 ? buffer[8 + 276] : -1;
    }

    // Members are built in declaration order: m_Path needs m_Folder and m_Stub is built from
    // m_Manager, so these lines must keep their order.
    platform::test::CTestFolder m_Folder{"tovcomclt"};
    const std::string m_Path = (m_Folder.Path() / "Tovcom").string();
    CSessionManager m_Manager;
    CRpcServerStub m_Stub{m_Manager};
    std::unique_ptr<CRpcListener> m_Listener;
    std::thread m_Thread;
};
} // namespace

// The first session gets 2 from nextClient, and the list answer carries the same number back.
TEST_F(TovcomClt, SessionOpensListsAndCloses)
{
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(hClient, 2);
    EXPECT_EQ(ListClient(&context), 2);

    // Counted copy-out: too small a buffer keeps its bytes and still learns the length.
    std::uint8_t small[100];
    // 0xEE lets the test see that no byte of the small buffer was written.
    std::memset(small, 0xEE, sizeof(small));
    std::int32_t length = 0;
    EXPECT_EQ(TovGetListOfClients(&context, sizeof(small), &length, small),
              tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
    EXPECT_EQ(length, 288);
    EXPECT_EQ(small[0], 0xEE);

    // Closing runs the server's close once and clears the handle.
    TovServerClose(&context);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(m_Manager.closes, 1);
    // The name is checked by the server; its code comes back unchanged.
    EXPECT_EQ(TovServerOpen("", &context, &hClient), tov::TOV_E_INVALID_PARAMETER_2);
    EXPECT_EQ(context, nullptr);
    // No rundown happened: the explicit close and the refused open left nothing for the server to
    // run down.
    EXPECT_EQ(m_Manager.rundowns, 0);
}

// P_TovServerOpen and P_TovServerClose are expected to act like the plain calls. Closing the
// second session must not disturb the first, whose list answer still names hFirst.
TEST_F(TovcomClt, SecondSessionIsIndependentAndTwinsGiveTheSameAnswers)
{
    StartServer();
    TovContextHandle first = nullptr;
    TovContextHandle second = nullptr;
    std::int32_t hFirst = 0;
    std::int32_t hSecond = 0;
    ASSERT_EQ(TovServerOpen("one", &first, &hFirst), 0u);
    ASSERT_EQ(P_TovServerOpen("two", &second, &hSecond), 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(hSecond, hFirst + 1);
    P_TovServerClose(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ListClient(&first), hFirst);
    TovServerClose(&first);
}

// With no listener the open fails and leaves the handle null.
TEST_F(TovcomClt, WithoutServerOpenFailsAndLeavesNoBinding)
{
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    EXPECT_EQ(TovServerOpen("Tagserver", &context, &hClient), tov::TOV_E_SERVER_NOT_AVAILABLE);
    EXPECT_EQ(context, nullptr);
    // The slot is empty: operation 33 has no binding to travel on.
    StartServer();
    TovRPC_Shutdown();
    // Before any open the shutdown reaches no server; after a successful open the same call
    // arrives exactly once.
    EXPECT_EQ(m_Manager.shutdowns, 0);
    ASSERT_EQ(TovServerOpen("Tagserver", &context, &hClient), 0u);
    TovRPC_Shutdown();
    EXPECT_EQ(m_Manager.shutdowns, 1);
    TovServerClose(&context);
}

// After the server stops, the next call reports TOV_E_SERVER_NOT_AVAILABLE and clears the handle,
// so the later close has nothing to send. A new server then accepts a fresh open.
TEST_F(TovcomClt, ServerLostMidSessionClearsTheHandleAndARestartedServerServes)
{
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    StopServer();
    TovResult result = 0;
    EXPECT_EQ(ListClient(&context, &result), -1);
    EXPECT_EQ(result, tov::TOV_E_SERVER_NOT_AVAILABLE);
    EXPECT_EQ(context, nullptr);
    TovServerClose(&context); // nothing to do, nothing reported

    StartServer();
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    EXPECT_EQ(ListClient(&context), hClient);
    TovServerClose(&context);
}

// TovGetPlcList copies only an answer of exactly 130 bytes. With 129 and 131 it still returns 0
// but leaves list[0] at 0, and at 130 byte 129 is written while byte 130 is not.
TEST_F(TovcomClt, StationListAndStatusAreCopiedOnlyAtTheirExactLength)
{
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    std::uint8_t list[131];
    std::uint8_t status[34];
    for (const int length : {129, 131})
    {
        m_Manager.answerLength = length;
        std::memset(list, 0, sizeof list);
        EXPECT_EQ(TovGetPlcList(&context, hClient, 3, list), 0u) << length;
        EXPECT_EQ(list[0], 0) << length;
    }
    m_Manager.answerLength = 130;
    EXPECT_EQ(TovGetPlcList(&context, hClient, 3, list), 0u);
    EXPECT_EQ(list[129], 0x5A);
    EXPECT_EQ(list[130], 0);

    // A status that failed still hands back its record of 33 bytes.
    m_Manager.answerLength = 33;
    std::memset(status, 0, sizeof status);
    EXPECT_EQ(TovGetMpiStatus(&context, hClient, 3, 0, status), tov::TOV_E_NO_MPI_ADAPTER);
    EXPECT_EQ(status[32], 0x5A);
    EXPECT_EQ(status[33], 0);
    // One byte short and the record is not copied at all, though the server's code still comes
    // back.
    m_Manager.answerLength = 32;
    std::memset(status, 0, sizeof status);
    EXPECT_EQ(TovGetMpiStatus(&context, hClient, 3, 0, status), tov::TOV_E_NO_MPI_ADAPTER);
    EXPECT_EQ(status[0], 0);
    TovServerClose(&context);
}

// Each case is called twice, with a pointer to a null handle and with a null pointer, and must
// return its code without touching the server. The create-adapter calls report
// TOV_E_INVALID_PARAMETER_1 instead of the server code.
TEST_F(TovcomClt, NullContextIsAnsweredWithoutContactingTheServer)
{
    StartServer();
    struct SCase
    {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        TovResult (*call)(TovContextHandle*);
        TovResult expected;
    };
    // Each export built so far: its own null code, or 0xE0000016 for the
    // exports marked "none".
    const SCase cases[] = {
        {"TovGetListOfClients",
         [](TovContextHandle* p)
         {
             std::uint8_t buffer[4];
             std::int32_t n = 0;
             return TovGetListOfClients(p, sizeof(buffer), &n, buffer);
         },
         tov::TOV_E_SERVER_NOT_AVAILABLE},
        {"TovRPC_GetListOfClients",
         [](TovContextHandle* p)
         {
             std::int32_t n = 0;
             std::uint8_t* bytes = nullptr;
             return TovRPC_GetListOfClients(p, &n, &bytes);
         },
         tov::TOV_E_SERVER_NOT_AVAILABLE},
        {"TovRPC_DisConnect", [](TovContextHandle* p) { return TovRPC_DisConnect(p, 2, 3, 4); },
         tov::TOV_E_SERVER_NOT_AVAILABLE},
        {"TovMpiOverComPortCreateAdapter",
         [](TovContextHandle* p)
         {
             std::int32_t hAdapter = 0;
             return TovMpiOverComPortCreateAdapter(p, 2, "COM1", 38400, 187500, 0, 31, &hAdapter);
         },
         tov::TOV_E_INVALID_PARAMETER_1},
        {"TovMpiOverComPortCreateAdapterEx",
         [](TovContextHandle* p)
         {
             std::int32_t hAdapter = 0;
             return TovMpiOverComPortCreateAdapterEx(p, 2, "a", "b", "COM1", 38400, 187500, 0, 31,
                                                     &hAdapter);
         },
         tov::TOV_E_INVALID_PARAMETER_1},
        {"TovGetPlcList",
         [](TovContextHandle* p)
         {
             std::uint8_t list[130];
             return TovGetPlcList(p, 2, 3, list);
         },
         tov::TOV_E_SERVER_NOT_AVAILABLE},
        {"TovGetMpiStatus",
         [](TovContextHandle* p)
         {
             std::uint8_t status[33];
             return TovGetMpiStatus(p, 2, 3, 0, status);
         },
         tov::TOV_E_SERVER_NOT_AVAILABLE},
    };
    for (const SCase& c : cases)
    {
        TovContextHandle context = nullptr;
        EXPECT_EQ(c.call(&context), c.expected) << c.name;
        EXPECT_EQ(context, nullptr) << c.name;
        EXPECT_EQ(c.call(nullptr), c.expected) << c.name;
    }
    // Closing a null handle, or passing no handle at all, must also stay local, so calls is still
    // 0 at the end.
    TovContextHandle context = nullptr;
    TovServerClose(&context);
    TovServerClose(nullptr);
    TovRPC_ServerClose(&context);
    EXPECT_EQ(m_Manager.calls, 0);
}

// A copy of a closed handle and a made-up pointer both fail the list call and come back set to
// null without reaching a session.
TEST_F(TovcomClt, ForgedOrStaleHandlesReachNothing)
{
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    TovContextHandle stale = context;
    TovServerClose(&context);
    TovResult result = 0;
    EXPECT_EQ(ListClient(&stale, &result), -1);
    EXPECT_EQ(result, tov::TOV_E_SERVER_NOT_AVAILABLE);
    EXPECT_EQ(stale, nullptr);
    TovContextHandle forged = reinterpret_cast<TovContextHandle>(0x1234);
    EXPECT_EQ(ListClient(&forged, &result), -1);
    EXPECT_EQ(forged, nullptr);
}

TEST_F(TovcomClt, RawStubsHandTheServersBufferToTheCaller)
{
    // The raw stubs hand over the server's own buffer, which the caller frees with std::free to
    // match the calloc in the manager.
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    // Operation 0 travels through the binding that TovServerOpen builds.
    EXPECT_EQ(TovRPC_ServerOpen(&context, "raw", &hClient), tov::TOV_E_SERVER_NOT_AVAILABLE);
    TovContextHandle session = nullptr;
    ASSERT_EQ(TovServerOpen("session", &session, &hClient), 0u);
    // Once TovServerOpen has built the binding, the raw open succeeds and overwrites hClient with
    // the raw session's number, which the list answer then carries.
    ASSERT_EQ(TovRPC_ServerOpen(&context, "raw", &hClient), 0u);
    std::int32_t n = 0;
    std::uint8_t* list = nullptr;
    ASSERT_EQ(TovRPC_GetListOfClients(&context, &n, &list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(n, 288);
    EXPECT_EQ(list[8 + 276], hClient);
    std::free(list);
    // An operation the server does not offer answers "function not supported".
    std::int32_t state = -1;
    EXPECT_EQ(TovRPC_GetLineState(&context, hClient, 3, 4, &state),
              tov::TOV_E_FUNCTION_NOT_SUPPORTED);
    // The out value is set to 0 when the server does not offer the call, replacing the -1 it
    // started with.
    EXPECT_EQ(state, 0);
    // A null out pointer is refused before anything is sent.
    EXPECT_EQ(TovRPC_GetLineState(&context, hClient, 3, 4, nullptr),
              tov::TOV_E_SERVER_NOT_AVAILABLE);
    TovRPC_ServerClose(&context);
    EXPECT_EQ(context, nullptr);
    TovServerClose(&session);
}

// Two threads per session each make 300 list calls. Each answer must carry its own session's
// number, so a reply handed to the wrong caller is counted in wrong.
TEST_F(TovcomClt, CallsOnOneContextFromTwoThreadsDoNotMix)
{
    StartServer();
    TovContextHandle first = nullptr;
    TovContextHandle second = nullptr;
    std::int32_t hFirst = 0;
    std::int32_t hSecond = 0;
    ASSERT_EQ(TovServerOpen("one", &first, &hFirst), 0u);
    ASSERT_EQ(TovServerOpen("two", &second, &hSecond), 0u);
    std::atomic<int> wrong{0};
    auto hammer = [&](TovContextHandle context, std::int32_t expected)
    {
        for (int i = 0; i < 300; ++i)
            if (ListClient(&context) != expected)
                ++wrong;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
    {
        threads.emplace_back(hammer, first, hFirst);
        threads.emplace_back(hammer, second, hSecond);
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    TovServerClose(&first);
    TovServerClose(&second);
}

// Checks the ordinal table against a fixed list. It then checks that each raw stub and each built
// ordinal is found by name in the loaded library, while the internal stubs are not.
TEST(TovcomCltExports, OrdinalTableAndExportedNames)
{
    // The export table of the library as its callers bound it.
    const std::vector<std::pair<int, std::string>> expected = {
        {4, "ComputeQuantityBytes"},
        {5, "DllMain"},
        {6, "FormatAnyPtrForDataBits"},
        {7, "FormatAnyPtrForDataTypes"},
        {8, "IsValidRegion"},
        {9, "TovDateTimeGetEx"},
        {11, "Tov_MRL_Request_Add"},
        {12, "Tov_MRL_Request_Init"},
        {13, "Tov_MRL_Response_Init"},
        {14, "Tov_MRL_Response_Next"},
        {15, "Tov_MWL_Request_Add"},
        {16, "Tov_MWL_Request_Add_Bit"},
        {17, "Tov_MWL_Request_Init"},
        {18, "Tov_MWL_Response_Init"},
        {19, "Tov_MWL_Response_Next"},
        {20, "TovConnectLine"},
        {21, "TovCpuMRes"},
        {22, "TovCpuStart"},
        {23, "TovCpuStop"},
        {24, "TovDateTimeGet"},
        {25, "TovDateTimeSet"},
        {26, "TovDeleteAdapter"},
        {27, "TovDisConnect"},
        {28, "TovDoBackup"},
        {29, "TovGetCCReceivedString"},
        {30, "TovGetCTReceivedString"},
        {31, "TovGetLineDataUnitSize"},
        {32, "TovGetLineState"},
        {33, "TovGetListOfClients"},
        {34, "TovGetMpiStatus"},
        {35, "TovGetPlcList"},
        {36, "TovISOonTCPConnect"},
        {37, "TovISOonTCPCreateAdapter"},
        {38, "TovMpiOverComPortConnect"},
        {39, "TovMpiOverComPortCreateAdapter"},
        {40, "TovMpiOverComPortCreateAdapterEx"},
        {41, "TovMpiOverComPortCreateLine"},
        {42, "TovNegotiatePDUSize"},
        {43, "TovReadBit"},
        {44, "TovReadBytes"},
        {45, "TovReadCounterWords"},
        {46, "TovReadGlobalDataBytes"},
        {47, "TovReadInputBytes"},
        {48, "TovReadMerkerBytes"},
        {49, "TovReadMultipleBytes"},
        {50, "TovReadOutputBytes"},
        {51, "TovReadPeripherieBytes"},
        {52, "TovReadTimerWords"},
        {53, "TovReceive"},
        {54, "TovRPC_ConnectLine"},
        {55, "TovRPC_CpuMRes"},
        {56, "TovRPC_CpuStart"},
        {57, "TovRPC_CpuStop"},
        {58, "TovRPC_DateTimeGet"},
        {59, "TovRPC_DateTimeSet"},
        {60, "TovRPC_DeleteAdapter"},
        {61, "TovRPC_DisConnect"},
        {62, "TovRPC_DoBackup"},
        {63, "TovRPC_GetCCReceivedString"},
        {64, "TovRPC_GetCTReceivedString"},
        {65, "TovRPC_GetLineState"},
        {66, "TovRPC_GetListOfClients"},
        {67, "TovRPC_GetPlcList"},
        {68, "TovRPC_ISOonTCPConnect"},
        {69, "TovRPC_ISOonTCPCreateAdapter"},
        {70, "TovRPC_MpiOverComPortConnect"},
        {71, "TovRPC_MpiOverComPortCreateAdapter"},
        {72, "TovRPC_MpiOverComPortCreateAdapterEx"},
        {73, "TovRPC_MpiOverComPortCreateLine"},
        {74, "TovRPC_MpiOverComPortGetAdapterStatus"},
        {75, "TovRPC_NegotiatePDUSize"},
        {76, "TovRPC_ReadBit"},
        {77, "TovRPC_ReadDataTypes"},
        {78, "TovRPC_ReadMultipleDataTypes"},
        {79, "TovRPC_Receive"},
        {80, "TovRPC_Send"},
        {81, "TovRPC_SendCTAfterCR"},
        {82, "TovRPC_ServerClose"},
        {83, "TovRPC_ServerOpen"},
        {84, "TovRPC_SetCROptionString"},
        {85, "TovRPC_SetCRString"},
        {86, "TovRPC_SetCTString"},
        {87, "TovRPC_SetDRString"},
        {88, "TovRPC_SetPDUSize"},
        {89, "TovRPC_Shutdown"},
        {90, "TovRPC_SZLRead"},
        {91, "TovRPC_WriteBit"},
        {92, "TovRPC_WriteDataTypes"},
        {93, "TovRPC_WriteMultipleDataTypes"},
        {94, "TovSend"},
        {95, "TovSendCTAfterCR"},
        {96, "TovServerClose"},
        {97, "TovServerOpen"},
        {98, "TovSetCROptionString"},
        {99, "TovSetCRString"},
        {100, "TovSetCTString"},
        {101, "TovSetDRString"},
        {102, "TovSetPDUSize"},
        {103, "TovSZLRead"},
        {104, "TovWriteBit"},
        {105, "TovWriteBytes"},
        {106, "TovWriteCounterWords"},
        {107, "TovWriteGlobalDataBytes"},
        {108, "TovWriteInputBytes"},
        {109, "TovWriteMerkerBytes"},
        {110, "TovWriteMultipleBytes"},
        {111, "TovWriteOutputBytes"},
        {112, "TovWritePeripherieBytes"},
        {226, "P_TovDeleteAdapter"},
        {227, "P_TovDisConnect"},
        {236, "P_TovISOonTCPConnect"},
        {237, "P_TovISOonTCPCreateAdapter"},
        {238, "P_TovMpiOverComPortConnect"},
        {240, "P_TovMpiOverComPortCreateAdapterEx"},
        {296, "P_TovServerClose"},
        {297, "P_TovServerOpen"},
        {298, "P_TovWriteBit"},
        {300, "Tov_MRL_Response_NextEx"},
        {301, "TovBausteinSchreiben"},
        {302, "TovBausteinLesen"},
        {303, "TovWLDSchreiben"},
        {304, "TovWLDLesen"},
        {305, "TovBausteinGueltigSetzenBlock"},
        {306, "TovBausteinUebersicht"},
        {307, "TovCheckCpuType"},
        {308, "TovMpiOverComPortConnect_D"},
        {309, "TovISOonTCPConnect_D"},
        {310, "TovDoBackupEx"},
        {311, "TovDeleteBlocks"},
        {312, "TovDeleteBlocksType"},
        {313, "TovCompress"}};
    std::vector<std::pair<int, std::string>> table;
// Each row of the X-macro becomes a pair of ordinal and stringised name, in table order.
#define TOVCLT_ROW(ordinal, name) table.emplace_back(ordinal, #name);
    TOVCLT_ORDINAL_TABLE(TOVCLT_ROW)
#undef TOVCLT_ROW
    EXPECT_EQ(table, expected);

    // Every raw stub of ordinals 54 to 93 and every function built so far is
    // exported by name; the stubs kept inside the library are not.
    std::vector<int> built = {5,   9,   20,  21,  22,  23,  24,  25,  26,  27,  28,  29,
                              30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
                              42,  53,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103,
                              226, 227, 236, 237, 238, 240, 296, 297, 301, 302, 303, 304,
                              305, 306, 307, 308, 309, 310, 311, 312, 313};
    // Areas, ANY pointers, variables and the multiple read and write lists.
    for (int ordinal : {4, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 298, 300})
        built.push_back(ordinal);
    // Ordinals 43 to 52 and 104 to 112 are the single-area read and write calls.
    for (int ordinal = 43; ordinal <= 52; ++ordinal)
        built.push_back(ordinal);
    for (int ordinal = 104; ordinal <= 112; ++ordinal)
        built.push_back(ordinal);
    // RTLD_NOLOAD returns a handle only if the library is already in the process, as it is when
    // the test links against it; no second copy is loaded.
    void* library = dlopen("libTovcomClt.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const auto& [ordinal, name] : table)
    {
        // Ordinals not counted as exported are skipped, so their presence is not checked either
        // way.
        const bool exported = (ordinal >= 54 && ordinal <= 93) ||
                              std::find(built.begin(), built.end(), ordinal) != built.end();
        if (exported)
        {
            EXPECT_NE(dlsym(library, name.c_str()), nullptr) << ordinal << " " << name;
        }
    }
    // These stubs stay inside the library and must not be visible to dlsym.
    for (const char* internal :
         {"TovRPC_Compress", "TovRPC_ReadBytes", "TovRPC_WriteBytes", "TovRPC_BausteinSchreiben",
          "TovRPC_BausteinLesen", "TovRPC_BausteinLesenIndex", "TovRPC_BausteinUebersicht",
          "TovRPC_CheckCpuType", "TovRPC_BausteinGueltigSetzenBlock", "TovRPC_DeleteBlocks",
          "TovRPC_DeleteBlocksType", "TovRPC_BausteinGueltigSetzen", "TovRPC_WLDLesen",
          "TovRPC_WLDSchreiben"})
        EXPECT_EQ(dlsym(library, internal), nullptr) << internal;
    // Called with reason 1 and null pointers, the entry point is expected to return 1.
    EXPECT_EQ(DllMain(nullptr, 1, nullptr), 1);
    // Releases the reference that dlopen added.
    dlclose(library);
}
