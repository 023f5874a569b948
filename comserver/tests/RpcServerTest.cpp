// The RPC interface end to end: a real tovcomsrv -debug on a temporary socket,
// called through the client library.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/rpc/RpcClientConnection.h"
#include "common/rpc/tests/RpcTestOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 10 ms, at most 10 s.
bool WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

struct SClientRecord
{
    std::int32_t valid;
    std::string name;
    std::int32_t hClient;
};

// The client list record as the server answers it.
std::vector<SClientRecord> ParseClientList(const std::uint8_t* p, std::int32_t length)
{
    auto get32 = [&](std::size_t at)
    {
        std::int32_t v;
        std::memcpy(&v, p + at, 4);
        return v;
    };
    std::vector<SClientRecord> clients;
    if (length < 8 || get32(0) != 1 || length != 8 + 280 * get32(4))
        return clients;
    for (std::int32_t i = 0; i < get32(4); ++i)
    {
        const std::size_t at = 8 + 280 * static_cast<std::size_t>(i);
        const char* name = reinterpret_cast<const char*>(p + at + 20);
        clients.push_back({get32(at), std::string(name, strnlen(name, 256)), get32(at + 276)});
    }
    return clients;
}

class RpcServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() /
                ("rpcserver-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "root" / "INI");
        fs::create_directories(m_Dir / "root" / "LOG");
        WriteIni("");
        ::setenv("TOVCOM_ROOT", (m_Dir / "root").c_str(), 1);
        ::setenv("TOVCOM_PIPE", Socket().c_str(), 1);
    }
    void TearDown() override
    {
        KillServer();
        ::unsetenv("TOVCOM_ROOT");
        ::unsetenv("TOVCOM_PIPE");
        fs::remove_all(m_Dir);
    }
    void WriteIni(const std::string& general)
    {
        std::ofstream(m_Dir / "root" / "INI" / "TovcomSrv.ini")
            << "[General]\r\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\r\n"
            << general;
    }
    fs::path Socket() const { return m_Dir / "Tovcom"; }
    // A server accepts on the socket (a file left by a killed one does not).
    bool IsListening() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", Socket().c_str());
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return ok;
    }

    void StartServer()
    {
        char* argv[] = {const_cast<char*>(TOVCOMSRV_PATH), const_cast<char*>("-debug"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (m_Dir / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(::posix_spawn(&m_Pid, TOVCOMSRV_PATH, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(WaitUntil([&] { return IsListening(); })) << Output();
    }
    void KillServer()
    {
        if (m_Pid <= 0)
            return;
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }
    // The exit code, or -1000 when the program did not end within 10 s.
    int WaitForExit()
    {
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(m_Pid, &status, WNOHANG) == m_Pid; }))
            return -1000;
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string Output() const { return ReadFile(m_Dir / "out"); }
    std::string Log() const { return ReadFile(m_Dir / "root" / "LOG" / "NetLog1.txt"); }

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

    fs::path m_Dir;
    pid_t m_Pid = -1;
};
} // namespace

TEST_F(RpcServerTest, SessionIsListedWithItsNameAndEndsWithClose)
{
    StartServer();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u) << Output();
    EXPECT_EQ(hClient, 2); // the first number of a fresh server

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
    std::memcpy(&year, record + 12, 2);
    EXPECT_GE(year, 2024);

    TovContextHandle other = nullptr;
    std::int32_t hOther = 0;
    ASSERT_EQ(TovServerOpen("Tagserver", &other, &hOther), 0u);
    EXPECT_EQ(hOther, 3);
    EXPECT_EQ(ListClients(&other).size(), 2u);
    TovServerClose(&context);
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
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TEST_F(RpcServerTest, KilledClientIsRunDown)
{
    StartServer();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        TovContextHandle context = nullptr;
        std::int32_t hClient = 0;
        const char ok = TovServerOpen("Victim", &context, &hClient) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    ASSERT_EQ(TovServerOpen("Observer", &context, &hClient), 0u);
    ASSERT_EQ(ListClients(&context).size(), 2u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(WaitUntil([&] { return ListClients(&context).size() == 1; }));
    EXPECT_EQ(ListClients(&context)[0].name, "Observer");
    TovServerClose(&context);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(RpcServerTest, LostServerClearsTheHandleAndARestartedServerServes)
{
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    EXPECT_EQ(TovServerOpen("Cpubench", &context, &hClient), tov::TOV_E_SERVER_NOT_AVAILABLE);

    StartServer();
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    KillServer();
    TovResult result = 0;
    ListClients(&context, &result);
    EXPECT_EQ(result, tov::TOV_E_SERVER_NOT_AVAILABLE);
    EXPECT_EQ(context, nullptr);

    StartServer(); // replaces the socket the killed server left behind
    ASSERT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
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
    TovRPC_Shutdown();
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_NE(Output().find("RpcServerUnregisterIf returned 0x0\n"), std::string::npos) << Output();
    EXPECT_NE(Log().find("========== Terminate Server =========="), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(Socket()));
    // The session ended with the server.
    TovResult result = 0;
    ListClients(&context, &result);
    EXPECT_EQ(result, tov::TOV_E_SERVER_NOT_AVAILABLE);
}

TEST_F(RpcServerTest, SocketGroupFromTheSettings)
{
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    WriteIni(std::string("SocketGroup=") + own->gr_name + "\r\n");
    StartServer();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(Socket().c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, ::getegid());
    KillServer();

    WriteIni("SocketGroup=no-such-group-here\r\n");
    StartServer();
    EXPECT_TRUE(WaitUntil(
        [&]
        { return Log().find("SocketGroup 'no-such-group-here' not found") != std::string::npos; }))
        << Log();
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0;
    EXPECT_EQ(TovServerOpen("Cpubench", &context, &hClient), 0u);
    TovServerClose(&context);
}

TEST_F(RpcServerTest, CommonChecksOfEveryOperation)
{
    using namespace tov::rpc;
    StartServer();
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
    const std::int32_t hOwn = 2;

    const std::vector<std::uint16_t> handleFamily = {12, 35, 51, 52};
    const std::vector<std::uint16_t> noChecks = {10, 17, 18, 19, 20, 21, 22,
                                                 23, 24, 25, 26, 27, 28, 29};
    for (const auto& op : tov::rpc::test::kOperations)
    {
        if (!op.hasResult || op.number == 0 || op.number == 34)
            continue;
        const bool handle = std::count(handleFamily.begin(), handleFamily.end(), op.number) != 0;
        const bool none = std::count(noChecks.begin(), noChecks.end(), op.number) != 0;
        const TovResult contextCode = none     ? tov::TOV_E_FUNCTION_NOT_SUPPORTED
                                      : handle ? tov::TOV_E_INVALID_CONTEXT_HANDLE
                                               : tov::TOV_E_INVALID_PARAMETER_1;
        const TovResult clientCode = none     ? tov::TOV_E_FUNCTION_NOT_SUPPORTED
                                     : handle ? tov::TOV_E_INVALID_CLIENT_HANDLE
                                              : tov::TOV_E_INVALID_PARAMETER_2;
        EXPECT_EQ(call(op.number, CToken{}, hOwn, op.zeroParams), contextCode) << op.name;
        EXPECT_EQ(call(op.number, token, 0, op.zeroParams), clientCode) << op.name;
        EXPECT_EQ(call(op.number, token, hOwn + 1, op.zeroParams), clientCode) << op.name;
        EXPECT_EQ(call(op.number, token, hOwn, op.zeroParams), tov::TOV_E_FUNCTION_NOT_SUPPORTED)
            << op.name;
    }
}
