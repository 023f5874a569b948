// The RPC interface end to end: a real tovcomsrv -debug on a temporary socket,
// called through the client library.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/rpc/RpcClientConnection.h"
#include "common/rpc/tests/RpcTestOperations.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tovcom::test::WaitUntil;

namespace fs = std::filesystem;

namespace
{
// One entry of the server's client list, holding the fields that ParseClientList takes from each
// 280-byte record: the valid word, the name and the client's handle.
struct SClientRecord
{
    std::int32_t valid;
    std::string name;
    std::int32_t hClient;
};

// The client list record as the server answers it.
std::vector<SClientRecord> ParseClientList(const std::uint8_t* p, std::int32_t length)
{
    // Reads a 32-bit word at a byte offset in host byte order; memcpy keeps the read valid at any
    // alignment.
    auto get32 = [&](std::size_t at)
    {
        std::int32_t v;
        std::memcpy(&v, p + at, 4);
        return v;
    };
    std::vector<SClientRecord> clients;
    // Anything but a header whose first word is 1 and whose length is exactly 8 plus 280 per
    // counted record gives an empty list, never a partial one: a count of 2 needs a length of 568.
    // The length < 8 test comes first, so the header is never read past a short buffer.
    if (length < 8 || get32(0) != 1 || length != 8 + 280 * get32(4))
        return clients;
    for (std::int32_t i = 0; i < get32(4); ++i)
    {
        // Record i starts after the 8-byte header: record 1 starts at 8 + 280 = 288.
        const std::size_t at = 8 + 280 * static_cast<std::size_t>(i);
        // The name sits 20 bytes into the record; strnlen stops at 256 bytes, the end of the name
        // field at offset 276, where the handle word begins, so an unterminated name never runs
        // into it.
        const char* name = reinterpret_cast<const char*>(p + at + 20);
        clients.push_back({get32(at), std::string(name, strnlen(name, 256)), get32(at + 276)});
    }
    return clients;
}

class RpcServerTest : public ::testing::Test
{
protected:
    fs::path Socket() const { return m_Server.Socket(); }
    // Every test starts its own server process in its own folder, so handle numbering starts
    // afresh each time.
    void StartServer()
    {
        m_Server.Start({"-debug"});
        // (A socket file left by a killed server does not count.)
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
    }

    // Room for eight records (8 + 280 * 8 = 2248 bytes). A failed call yields an empty list, and
    // the code goes to pResult when the caller asks for it, so a lost server shows up both as size
    // 0 and as its code.
    static std::vector<SClientRecord> ListClients(TovContextHandle* pContext,
                                                  TovResult* pResult = nullptr)
    {
        std::vector<std::uint8_t> buffer(8 + 280 * 8);
        std::int32_t length = 0;
        const TovResult result = TovGetListOfClients(
            pContext, static_cast<std::int32_t>(buffer.size()), &length, buffer.data());
        if (pResult)
            *pResult = result;
        return result == 0 ? ParseClientList(buffer.data(), length) : std::vector<SClientRecord>{};
    }

    platform::test::CTestFolder m_Folder{"rpcserver"};
    // Declared after m_Folder, so the folder exists before the server process is set up in it and
    // outlives it.
    tovcom::test::CTovcomSrvProcess m_Server{m_Folder.Path()};
};
} // namespace

TEST_F(RpcServerTest, SessionIsListedWithItsNameAndEndsWithClose)
{
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u) << m_Server.Output();
    EXPECT_EQ(hClient, 2); // the first number of a fresh server

    // Sized for exactly one record, so the call succeeds here only because the session is the only
    // one.
    std::uint8_t record[8 + 280];
    std::int32_t length = 0;
    ASSERT_EQ(TovGetListOfClients(&context, sizeof(record), &length, record), 0u);
    ASSERT_EQ(length, 8 + 280);
    const auto clients = ParseClientList(record, length);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].valid, 1);
    EXPECT_EQ(clients[0].name, "Cpubench");
    EXPECT_EQ(clients[0].hClient, 2);
    std::uint16_t year = 0;
    // Offset 12 is four bytes into the first record (8 + 4), read as a 16-bit year.
    std::memcpy(&year, record + 12, 2);
    EXPECT_GE(year, 2024);

    TovContextHandle other = nullptr;
    std::int32_t hOther = 0;
    ASSERT_EQ(TovServerOpen("Tagserver", &other, &hOther), 0u);
    // Handles go up by one per session: the first was 2, this one is 3.
    EXPECT_EQ(hOther, 3);
    EXPECT_EQ(ListClients(&other).size(), 2u);
    TovServerClose(&context);
    // Closing clears the caller's handle, which lets the same variable be reused by the open
    // below.
    EXPECT_EQ(context, nullptr);
    const auto left = ListClients(&other);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "Tagserver");
    // An empty name is the server's to refuse.
    EXPECT_EQ(TovServerOpen("", &context, &hClient), tov::TOV_E_INVALID_PARAMETER_2);
    TovServerClose(&other);

    struct stat info
    {
    };
    ASSERT_EQ(::stat(Socket().c_str(), &info), 0);
    // Only owner and group may read and write the socket; others get no access.
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

// A client's name reaches the log as one line of text, whatever it holds.
TEST_F(RpcServerTest, AClientsNameIsLoggedEscaped)
{
    // The settings are written before the start because the server reads them only when it starts.
    m_Server.WriteIni("LogTrace=1\r\n");
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    // The name holds a newline and an escape sequence, both control bytes.
    ASSERT_EQ(TovServerOpen("Two\nlines \x1B[2J", &context, &hClient), 0u);
    TovServerClose(&context);
    // Each control byte appears as a \x escape of its hex value, while printable characters such
    // as "[2J" stay as they are, so the entry stays on one line.
    EXPECT_NE(m_Server.Log().find("Entry, Clientname = 'Two\\x0Alines \\x1B[2J' \n"),
              std::string::npos)
        << m_Server.Log();
}

TEST_F(RpcServerTest, KilledClientIsRunDown)
{
    StartServer();
    // The child opens a session and returns 1 on success, then stays alive without closing it, so
    // only the kill below ends it.
    tovcom::test::CChildClient victim(
        []
        {
            TovContextHandle context = nullptr;
            std::int32_t hClient = 0;
            return TovServerOpen("Victim", &context, &hClient) == 0 ? 1 : -1;
        });
    ASSERT_EQ(victim.Value(), 1);

    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Observer", &context, &hClient), 0u);
    ASSERT_EQ(ListClients(&context).size(), 2u);
    victim.Kill();
    // The server must notice the dead peer and run its session down by itself; WaitUntil polls
    // until only the observer is left.
    EXPECT_TRUE(WaitUntil([&] { return ListClients(&context).size() == 1; }));
    EXPECT_EQ(ListClients(&context)[0].name, "Observer");
    TovServerClose(&context);
}

TEST_F(RpcServerTest, LostServerClearsTheHandleAndARestartedServerServes)
{
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    // With no server running, the open fails at once instead of waiting.
    EXPECT_EQ(TovServerOpen("Cpubench", &context, &hClient), tov::TOV_E_SERVER_NOT_AVAILABLE);

    StartServer();
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    m_Server.Kill();
    TovResult result = 0;
    ListClients(&context, &result);
    // The first call after the kill reports the lost server and clears the context handle, so the
    // next open starts from nothing.
    EXPECT_EQ(result, tov::TOV_E_SERVER_NOT_AVAILABLE);
    EXPECT_EQ(context, nullptr);

    StartServer(); // replaces the socket the killed server left behind
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    // A fresh server process numbers its sessions from 2 again.
    EXPECT_EQ(hClient, 2);
    EXPECT_EQ(ListClients(&context).size(), 1u);
    TovServerClose(&context);
}

TEST_F(RpcServerTest, ShutdownStopsTheServerWithItsStopLines)
{
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    // The shutdown request must end the process with exit code 0 and, as the checks below require,
    // remove its socket file.
    TovRPC_Shutdown();
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    EXPECT_NE(m_Server.Output().find("RpcServerUnregisterIf returned 0x0\n"), std::string::npos)
        << m_Server.Output();
    EXPECT_NE(m_Server.Log().find("========== Terminate Server =========="), std::string::npos)
        << m_Server.Log();
    EXPECT_FALSE(fs::exists(Socket()));
    // The session ended with the server.
    TovResult result = 0;
    // The old context now fails with the same code as a killed server.
    ListClients(&context, &result);
    EXPECT_EQ(result, tov::TOV_E_SERVER_NOT_AVAILABLE);
}

TEST_F(RpcServerTest, SocketGroupFromTheSettings)
{
    // The process's own effective group, the one group the server is sure to be able to set on the
    // socket.
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    m_Server.WriteIni(std::string("SocketGroup=") + own->gr_name + "\r\n");
    StartServer();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(Socket().c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, ::getegid());
    // Killed before the settings are rewritten, so the next start reads the new group.
    m_Server.Kill();

    // An unknown group is logged, and the server still serves, as the open below shows.
    m_Server.WriteIni("SocketGroup=no-such-group-here\r\n");
    StartServer();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return m_Server.Log().find("SocketGroup 'no-such-group-here' not found") !=
                   std::string::npos;
        }))
        << m_Server.Log();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    EXPECT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    TovServerClose(&context);
}

TEST_F(RpcServerTest, CommonChecksOfEveryOperation)
{
    using namespace tov::rpc;
    StartServer();
    // A raw connection that sends hand-built frames, so that requests can carry contexts and
    // handles the client library would not send.
    auto connection = CRpcClientConnection::Open(Socket().string());
    ASSERT_TRUE(connection);
    // Sends operation with its smallest parameters, hClient first where it has one.
    auto call =
        [&](std::uint16_t operation, const CToken& token, std::int32_t hClient, std::size_t size)
    {
        std::vector<std::uint8_t> frame;
        BeginFrame(frame);
        CWriter w(frame);
        EncodeRequestHeader(w, operation, token);
        std::vector<std::uint8_t> params(size, 0);
        if (size >= 4)
            std::memcpy(params.data(), &hClient, 4);
        w.Bytes(params.data(), params.size());
        EndFrame(frame);
        std::uint32_t result = 0;
        if (!connection->Transact(frame))
            return result;
        std::memcpy(&result, connection->Answer().data() + connection->Answer().size() - 4, 4);
        return result;
    };
    // Operation 0 with the client's name opens a session; the token in its answer header is the
    // context used by the valid calls below.
    std::vector<std::uint8_t> open;
    {
        CWriter w(open);
        CParamInString::CClient{"Checks"}.EncodeIn(w);
    }
    std::vector<std::uint8_t> frame;
    BeginFrame(frame);
    CWriter w(frame);
    EncodeRequestHeader(w, 0, CToken{});
    w.Bytes(open.data(), open.size());
    EndFrame(frame);
    ASSERT_TRUE(connection->Transact(frame));
    CReader r(connection->Answer());
    ECallStatus status{};
    CToken token{};
    ASSERT_TRUE(DecodeResponseHeader(r, status, token));
    ASSERT_EQ(status, ECallStatus::Ok);
    // The first handle a fresh server gives out.
    const std::int32_t hOwn = 2;

    // These operations report a bad context or client with handle codes instead of parameter
    // numbers.
    const std::vector<std::uint16_t> handleFamily = {12, 35, 51, 52};
    // Operation 24 runs the checks of operation 13.
    const std::vector<std::uint16_t> noChecks = {10, 17, 18, 19, 20, 21, 22,
                                                 23, 25, 26, 27, 28, 29};
    // The code each operation gives once context and client pass, that is its own first check
    // against all-zero parameters; operation 12 gives TOV_E_INVALID_ADAPTER_HANDLE for adapter 0.
    std::map<std::uint16_t, TovResult> kFirstOwnCheck = {
        {2, tov::TOV_E_INVALID_PARAMETER_3},     {3, tov::TOV_E_INVALID_PARAMETER_3},
        {4, tov::TOV_E_INVALID_PARAMETER_3},     {6, tov::TOV_E_INVALID_PARAMETER_3},
        {36, tov::TOV_E_INVALID_PARAMETER_3},    {37, tov::TOV_E_INVALID_PARAMETER_3},
        {7, tov::TOV_E_INVALID_PARAMETER_3},     {8, tov::TOV_E_INVALID_PARAMETER_3},
        {9, tov::TOV_E_INVALID_PARAMETER_3},     {11, tov::TOV_E_INVALID_PARAMETER_3},
        {12, tov::TOV_E_INVALID_ADAPTER_HANDLE}, {13, tov::TOV_E_INVALID_PARAMETER_3},
        {14, tov::TOV_E_INVALID_PARAMETER_3},    {15, tov::TOV_E_INVALID_PARAMETER_3},
        {16, tov::TOV_E_INVALID_PARAMETER_3},    {24, tov::TOV_E_INVALID_PARAMETER_3},
        {30, tov::TOV_E_INVALID_PARAMETER_3},    {31, tov::TOV_E_INVALID_PARAMETER_3},
        {32, tov::TOV_E_INVALID_PARAMETER_3},    {35, tov::TOV_E_INVALID_ADAPTER_HANDLE},
        {49, tov::TOV_E_INVALID_PARAMETER_3},    {50, tov::TOV_E_INVALID_PARAMETER_3},
        {51, tov::TOV_E_INVALID_IP_ADDRESS},     {52, tov::TOV_E_INVALID_ADAPTER_HANDLE},
        {53, tov::TOV_E_INVALID_PARAMETER_3}};
    // The block operations and the reads and writes of bytes resolve their
    // adapter first; 19 tests its record
    // and 29 opens its file first, 25 and 26 have nothing to do without entries.
    const std::map<std::uint16_t, TovResult> kNoCheckResult = {
        {10, tov::TOV_E_INVALID_PARAMETER_3},
        {17, tov::TOV_E_INVALID_PARAMETER_3},
        {18, tov::TOV_E_INVALID_PARAMETER_3},
        {19, tov::TOV_E_WLD_FILE_CORRUPTED},
        {20, tov::TOV_E_INVALID_PARAMETER_3},
        {21, tov::TOV_E_INVALID_PARAMETER_3},
        {22, tov::TOV_E_INVALID_PARAMETER_3},
        {23, tov::TOV_E_INVALID_PARAMETER_3},
        {25, tov::TOV_OK},
        {26, tov::TOV_OK},
        {27, tov::TOV_E_INVALID_PARAMETER_3},
        {28, tov::TOV_E_INVALID_PARAMETER_3},
        {29, tov::TOV_E_INVALID_PARAMETER_5}};
    // The MPI line operations share the third-parameter check.
    for (const std::uint16_t nMpiLineOperation : {5, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48})
        kFirstOwnCheck.emplace(nMpiLineOperation, tov::TOV_E_INVALID_PARAMETER_3);
    for (const auto& op : tov::rpc::test::kOperations)
    {
        // Operations without a result code, operation 0 that opens sessions, and operation 34 are
        // left out.
        if (!op.hasResult || op.number == 0 || op.number == 34)
            continue;
        const bool handle = std::count(handleFamily.begin(), handleFamily.end(), op.number) != 0;
        const bool none = std::count(noChecks.begin(), noChecks.end(), op.number) != 0;
        // Operations without the common checks that have a body answer their
        // own first check whatever the context.
        if (const auto own = kNoCheckResult.find(op.number); own != kNoCheckResult.end())
        {
            EXPECT_EQ(call(op.number, CToken{}, hOwn, op.zeroParams), own->second) << op.name;
            EXPECT_EQ(call(op.number, token, 0, op.zeroParams), own->second) << op.name;
            continue;
        }
        // Operation 12 is in handleFamily, so an empty token gives TOV_E_INVALID_CONTEXT_HANDLE;
        // operation 10 is in kNoCheckResult and never reaches this point; others give the
        // parameter code.
        const TovResult contextCode = none     ? tov::TOV_E_FUNCTION_NOT_SUPPORTED
                                      : handle ? tov::TOV_E_INVALID_CONTEXT_HANDLE
                                               : tov::TOV_E_INVALID_PARAMETER_1;
        const TovResult clientCode = none     ? tov::TOV_E_FUNCTION_NOT_SUPPORTED
                                     : handle ? tov::TOV_E_INVALID_CLIENT_HANDLE
                                              : tov::TOV_E_INVALID_PARAMETER_2;
        EXPECT_EQ(call(op.number, CToken{}, hOwn, op.zeroParams), contextCode) << op.name;
        // Client 0 and client 3, a handle no session holds, both count as a bad client.
        EXPECT_EQ(call(op.number, token, 0, op.zeroParams), clientCode) << op.name;
        EXPECT_EQ(call(op.number, token, hOwn + 1, op.zeroParams), clientCode) << op.name;
        // Past context and client: the first check of the operation's own,
        // or "function not supported" for an operation without a body.
        const auto built = kFirstOwnCheck.find(op.number);
        // Valid context and client: the operation's own first check, or
        // TOV_E_FUNCTION_NOT_SUPPORTED when it has no entry in kFirstOwnCheck.
        EXPECT_EQ(call(op.number, token, hOwn, op.zeroParams),
                  built != kFirstOwnCheck.end() ? built->second : tov::TOV_E_FUNCTION_NOT_SUPPORTED)
            << op.name;
    }
}
