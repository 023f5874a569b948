#include "common/TovResult.h"
#include "common/rpc/RpcClientConnection.h"
#include "common/rpc/RpcListener.h"
#include "common/rpc/RpcSocket.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace tov::rpc;
using namespace std::chrono_literals;

namespace
{
// Bounded wait for something another thread does.
template <class TPred> bool WaitFor(TPred pred)
{
    for (int i = 0; i < 1000 && !pred(); ++i)
        std::this_thread::sleep_for(5ms);
    return pred();
}

class CTestManager : public CTovRpcManager
{
public:
    int session = 0;
    std::atomic<int> rundowns{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool gateOpen = true;
    CRpcListener* listener = nullptr;

    TovResult TovRPC_ServerOpen(TovContextHandle* pContextHandle, const char*,
                                int32_t* phClient) override
    {
        *pContextHandle = &session;
        *phClient = 2;
        return 0;
    }
    void TovRPC_ServerClose(TovContextHandle* pContextHandle) override
    {
        *pContextHandle = nullptr;
    }
    TovResult TovRPC_GetListOfClients(TovContextHandle* pContextHandle, int32_t* pn,
                                      uint8_t**) override
    {
        *pn = *pContextHandle == &session ? 1 : 0;
        return 0;
    }
    // Held at the gate so that calls pile up.
    TovResult TovRPC_CpuStart(TovContextHandle*, int32_t, int32_t, int32_t, int16_t*) override
    {
        const int now = ++inFlight;
        int seen = maxInFlight;
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now))
        {
        }
        std::unique_lock guard(gateLock);
        gateOpened.wait(guard, [this] { return gateOpen; });
        --inFlight;
        return 0;
    }
    void TovRPC_Shutdown() override { listener->Stop(); }
    void TovRPC_rundown(TovContextHandle context) override
    {
        if (context == &session)
            ++rundowns;
    }
};

struct SAnswer
{
    bool delivered = false;
    ECallStatus status = ECallStatus::ServerFault;
    CToken token{};
    std::vector<std::uint8_t> rest;
};

SAnswer Call(CRpcClientConnection& connection, std::uint16_t operation, const CToken& token,
             const std::vector<std::uint8_t>& params = {})
{
    std::vector<std::uint8_t> frame;
    BeginFrame(frame);
    CWriter w(frame);
    EncodeRequestHeader(w, operation, token);
    w.Bytes(params.data(), params.size());
    EndFrame(frame);
    SAnswer answer;
    if (!connection.Transact(frame))
        return answer;
    CReader r(connection.Answer());
    answer.delivered = DecodeResponseHeader(r, answer.status, answer.token);
    const std::uint8_t* rest = nullptr;
    const std::size_t size = r.Remaining();
    if (r.Bytes(size, rest))
        answer.rest.assign(rest, rest + size);
    return answer;
}

std::vector<std::uint8_t> OpenParams()
{
    std::vector<std::uint8_t> bytes;
    CWriter w(bytes);
    CParamInString::CClient{"test"}.EncodeIn(w);
    return bytes;
}

class RpcTransport : public ::testing::Test
{
protected:
    void SetUp() override { m_Manager.listener = &m_Listener; }
    void TearDown() override { StopServer(); }
    void StartServer()
    {
        ASSERT_EQ(m_Listener.Start({m_Path}), 0);
        m_Thread = std::thread([this] { m_Listener.Run(); });
    }
    void StopServer()
    {
        m_Listener.Stop();
        if (m_Thread.joinable())
            m_Thread.join();
    }

    platform::test::CTestFolder m_Folder{"rpc-transport"};
    std::string m_Path = (m_Folder.Path() / "Tovcom").string();
    CTestManager m_Manager;
    CRpcServerStub m_Stub{m_Manager};
    std::mutex m_LogLock;
    std::vector<std::string> m_Log;
    CRpcListener m_Listener{m_Stub, [this](char level, const std::string& text)
                            {
                                std::lock_guard guard(m_LogLock);
                                m_Log.push_back(std::string(1, level) + " " + text);
                            }};
    std::thread m_Thread;
};
} // namespace

TEST_F(RpcTransport, ContextTokenIsBoundToItsConnectionAndRunDownWhenItCloses)
{
    StartServer();
    auto first = CRpcClientConnection::Open(m_Path);
    auto second = CRpcClientConnection::Open(m_Path);
    ASSERT_TRUE(first && second);

    const SAnswer opened = Call(*first, 0, CToken{}, OpenParams());
    ASSERT_TRUE(opened.delivered);
    ASSERT_EQ(opened.status, ECallStatus::Ok);
    ASSERT_FALSE(IsNullToken(opened.token));

    const SAnswer own = Call(*first, 34, opened.token);
    EXPECT_EQ(own.status, ECallStatus::Ok);
    EXPECT_EQ(own.token, opened.token);
    EXPECT_EQ(own.rest[0], 1); // the routine saw the session's context

    const SAnswer stolen = Call(*second, 34, opened.token);
    EXPECT_EQ(stolen.status, ECallStatus::ContextMismatch);
    CToken guessed = opened.token;
    guessed[0] ^= 1;
    EXPECT_EQ(Call(*first, 34, guessed).status, ECallStatus::ContextMismatch);

    EXPECT_EQ(m_Manager.rundowns, 0);
    first.reset(); // the client went away without operation 1
    EXPECT_TRUE(WaitFor([&] { return m_Manager.rundowns == 1; }));
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 1; }));

    std::lock_guard guard(m_LogLock);
    ASSERT_FALSE(m_Log.empty());
    EXPECT_NE(m_Log[0].find("pid=" + std::to_string(getpid())), std::string::npos) << m_Log[0];
    EXPECT_NE(m_Log[0].find("uid=" + std::to_string(getuid())), std::string::npos) << m_Log[0];
}

TEST_F(RpcTransport, ClosedSessionIsNotRunDownAgain)
{
    StartServer();
    auto connection = CRpcClientConnection::Open(m_Path);
    ASSERT_TRUE(connection);
    const SAnswer opened = Call(*connection, 0, CToken{}, OpenParams());
    const SAnswer closed = Call(*connection, 1, opened.token);
    EXPECT_EQ(closed.status, ECallStatus::Ok);
    EXPECT_TRUE(IsNullToken(closed.token));
    // The old token is dead even on its own connection.
    EXPECT_EQ(Call(*connection, 34, opened.token).status, ECallStatus::ContextMismatch);
    connection.reset();
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 0; }));
    EXPECT_EQ(m_Manager.rundowns, 0);
}

TEST_F(RpcTransport, RefusesForeignBindsAndBrokenFramesAndKeepsServing)
{
    StartServer();
    // Another interface: refused, and the connection is closed.
    {
        const int fd = ConnectUnix(m_Path);
        ASSERT_GE(fd, 0);
        std::array<std::uint8_t, 16> other = kInterfaceUuid;
        other[0] ^= 0xFF;
        std::vector<std::uint8_t> frame;
        EncodeBind(frame, other, kVersionMajor, kVersionMinor);
        ASSERT_TRUE(WriteAll(fd, frame.data(), frame.size()));
        CFrameDecoder decoder;
        ASSERT_TRUE(ReadFrame(fd, decoder));
        EBindStatus status = EBindStatus::Accepted;
        ASSERT_TRUE(DecodeBindAck(decoder.Payload(), status));
        EXPECT_EQ(status, EBindStatus::UnknownInterface);
        decoder.Next();
        EXPECT_FALSE(ReadFrame(fd, decoder));
        close(fd);
    }
    // A length above the cap after a good bind: the connection is dropped.
    {
        auto connection = CRpcClientConnection::Open(m_Path);
        ASSERT_TRUE(connection);
        const std::vector<std::uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F, 3, 0};
        EXPECT_FALSE(connection->Transact(huge));
    }
    // Requests that are not requests, and unknown operations, are answered.
    {
        auto connection = CRpcClientConnection::Open(m_Path);
        ASSERT_TRUE(connection);
        std::vector<std::uint8_t> notRequest;
        EncodeBindAck(notRequest, EBindStatus::Accepted);
        ASSERT_TRUE(connection->Transact(notRequest));
        CReader r(connection->Answer());
        ECallStatus status = ECallStatus::Ok;
        CToken token{};
        ASSERT_TRUE(DecodeResponseHeader(r, status, token));
        EXPECT_EQ(status, ECallStatus::Malformed);
        EXPECT_EQ(Call(*connection, 54, CToken{}).status, ECallStatus::UnknownOperation);
        EXPECT_EQ(Call(*connection, 0xFFFF, CToken{}).status, ECallStatus::UnknownOperation);
        EXPECT_EQ(Call(*connection, 0, CToken{}, {7}).status, ECallStatus::Malformed);
        EXPECT_EQ(Call(*connection, 0, CToken{}, OpenParams()).status, ECallStatus::Ok);
    }
    EXPECT_TRUE(WaitFor([&] { return m_Manager.rundowns == 1; }));
}

TEST_F(RpcTransport, AtMostTwentyCallsRunAtOnceAndTheOthersWait)
{
    StartServer();
    {
        std::lock_guard guard(m_Manager.gateLock);
        m_Manager.gateOpen = false;
    }
    constexpr int kCallers = 25;
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back(
            [&]
            {
                auto connection = CRpcClientConnection::Open(m_Path);
                const std::vector<std::uint8_t> handles(12, 0);
                if (connection && Call(*connection, 9, CToken{}, handles).status == ECallStatus::Ok)
                    ++answered;
            });
    ASSERT_TRUE(WaitFor([&] { return m_Manager.inFlight == 20; }));
    std::this_thread::sleep_for(50ms); // room for a 21st call, if one could start
    EXPECT_EQ(m_Manager.inFlight, 20);
    EXPECT_EQ(answered, 0);
    {
        std::lock_guard guard(m_Manager.gateLock);
        m_Manager.gateOpen = true;
    }
    m_Manager.gateOpened.notify_all();
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(answered, kCallers);
    EXPECT_EQ(m_Manager.maxInFlight, 20);
}

TEST_F(RpcTransport, SocketFileIsGroupOnlyAndOnlyAStaleSocketIsReplaced)
{
    // A file that is not a socket is never removed.
    std::ofstream(m_Path) << "keep";
    EXPECT_EQ(m_Listener.Start({m_Path}), EEXIST);
    std::filesystem::remove(m_Path);

    // A socket nobody listens on any more is replaced.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_Path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    StartServer();
    struct stat info
    {
    };
    ASSERT_EQ(stat(m_Path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_gid, getegid());

    // A second server on a live socket is refused.
    CTestManager other;
    CRpcServerStub otherStub(other);
    CRpcListener second(otherStub, nullptr);
    EXPECT_EQ(second.Start({m_Path}), EADDRINUSE);
    EXPECT_TRUE(CRpcClientConnection::Open(m_Path) != nullptr);
}

TEST_F(RpcTransport, ShutdownFromInsideACallIsAnsweredAndEndsTheListener)
{
    StartServer();
    auto idle = CRpcClientConnection::Open(m_Path);
    auto connection = CRpcClientConnection::Open(m_Path);
    ASSERT_TRUE(idle && connection);
    const SAnswer opened = Call(*idle, 0, CToken{}, OpenParams());
    ASSERT_EQ(opened.status, ECallStatus::Ok);
    EXPECT_EQ(Call(*connection, 33, CToken{}).status, ECallStatus::Ok);
    m_Thread.join(); // Run returned
    // The idle session's connection was ended, without a rundown.
    EXPECT_FALSE(Call(*idle, 34, opened.token).delivered);
    EXPECT_EQ(m_Manager.rundowns, 0);
    EXPECT_EQ(CRpcClientConnection::Open(m_Path), nullptr);
}
