#include "common/TovResult.h"
#include "common/rpc/RpcClientConnection.h"
#include "common/rpc/RpcListener.h"
#include "common/rpc/RpcSocket.h"
#include "common/rpc/tests/RpcTestOperations.h"
#include "platform/Clock.h"
#include "platform/tests/ClockScope.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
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

// A call's frame, appended to bytes.
void AppendCall(std::vector<std::uint8_t>& bytes, std::uint16_t operation, const CToken& token,
                const std::vector<std::uint8_t>& params)
{
    std::vector<std::uint8_t> frame;
    BeginFrame(frame);
    CWriter w(frame);
    EncodeRequestHeader(w, operation, token);
    w.Bytes(params.data(), params.size());
    EndFrame(frame);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
}

SAnswer Call(CRpcClientConnection& connection, std::uint16_t operation, const CToken& token,
             const std::vector<std::uint8_t>& params = {})
{
    std::vector<std::uint8_t> frame;
    AppendCall(frame, operation, token, params);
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
        ASSERT_EQ(m_Listener.Start({m_Path, static_cast<gid_t>(-1), m_PeerUid}), 0);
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
    // The peer's user as the listener sees it; empty asks the socket.
    std::function<uid_t(int)> m_PeerUid;
};

// A peer user for each connection in turn: the first `count` are `first`, the
// others `other`.
std::function<uid_t(int)> UsersInTurn(int count, uid_t first, uid_t other)
{
    auto accepted = std::make_shared<std::atomic<int>>(0);
    return [=](int) { return (*accepted)++ < count ? first : other; };
}

// A client on a bare socket, so that it can leave a call unanswered or a
// frame unfinished and go away.
class CBareClient
{
public:
    CBareClient() : m_Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    explicit CBareClient(const std::string& path) : CBareClient() { Connect(path); }
    ~CBareClient() { Close(); }
    bool Connect(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        return m_Fd >= 0 &&
               connect(m_Fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    CBareClient(const CBareClient&) = delete;
    CBareClient& operator=(const CBareClient&) = delete;

    bool Send(const std::vector<std::uint8_t>& bytes)
    {
        return m_Fd >= 0 && WriteAll(m_Fd, bytes.data(), bytes.size());
    }
    // Bind and operation 0: true when both were answered.
    bool Open()
    {
        std::vector<std::uint8_t> frame;
        EncodeBind(frame, kInterfaceUuid, kVersionMajor, kVersionMinor);
        if (!Send(frame) || !ReadFrame(m_Fd, m_Inbox, m_Decoder))
            return false;
        return SendCall(0, OpenParams()) && Answered();
    }
    bool SendCall(std::uint16_t operation, const std::vector<std::uint8_t>& params)
    {
        std::vector<std::uint8_t> frame;
        AppendCall(frame, operation, m_Token, params);
        return Send(frame);
    }
    bool Answered()
    {
        m_Decoder.Next();
        if (!ReadFrame(m_Fd, m_Inbox, m_Decoder))
            return false;
        CReader r(m_Decoder.Payload());
        ECallStatus status = ECallStatus::ServerFault;
        return DecodeResponseHeader(r, status, m_Token) && status == ECallStatus::Ok;
    }
    void Close()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd;
    tov::CReceiveBuffer m_Inbox;
    CFrameDecoder m_Decoder;
    CToken m_Token{};
};

// Sessions of their own per connection; operation 8 waits until its
// session is cancelled, as a receive with no time limit waits for its line.
class CWaitingManager : public CTovRpcManager
{
public:
    struct SSession
    {
        bool cancelled = false;
        bool runDown = false;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::deque<SSession> sessions;
    int waiting = 0;

    TovResult TovRPC_ServerOpen(TovContextHandle* pContextHandle, const char*,
                                int32_t* phClient) override
    {
        std::lock_guard guard(lock);
        sessions.emplace_back();
        *pContextHandle = &sessions.back();
        *phClient = static_cast<int32_t>(sessions.size());
        return 0;
    }
    TovResult TovRPC_Receive(TovContextHandle* pContextHandle, int32_t, int32_t, int32_t, int32_t,
                             int32_t*, uint8_t**) override
    {
        auto* session = static_cast<SSession*>(*pContextHandle);
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [&] { return session->cancelled; });
        --waiting;
        changed.notify_all();
        return 0;
    }
    void TovRPC_cancel(TovContextHandle context) override
    {
        std::lock_guard guard(lock);
        static_cast<SSession*>(context)->cancelled = true;
        changed.notify_all();
    }
    void TovRPC_rundown(TovContextHandle context) override
    {
        std::lock_guard guard(lock);
        static_cast<SSession*>(context)->runDown = true;
        changed.notify_all();
    }
    template <class TPred> bool WaitUntil(TPred pred)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, pred);
    }
    int RunDown()
    {
        std::lock_guard guard(lock);
        return static_cast<int>(std::count_if(sessions.begin(), sessions.end(),
                                              [](const SSession& s) { return s.runDown; }));
    }
};

std::vector<std::uint8_t> ZeroParams(std::uint16_t operation)
{
    return std::vector<std::uint8_t>(test::kOperations[operation].zeroParams, 0);
}

// Peak resident memory of this process in KiB.
long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Raises the descriptor limit to at least `wanted`; false when the hard limit is lower.
bool RaiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted)
        return true;
    if (limit.rlim_max < wanted)
        return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int OpenDescriptors()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator{}));
}
} // namespace

// One receive takes what the socket holds: frames of every size around the
// buffer's room come out whole, and what came beyond a frame is kept.
TEST(RpcFrameReading, KeepsWhatCameBeyondAFrameForTheNext)
{
    constexpr std::size_t kRoom = tov::CReceiveBuffer::kCapacity;
    const auto append =
        [](std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& payload)
    {
        std::vector<std::uint8_t> frame;
        BeginFrame(frame);
        CWriter(frame).Bytes(payload.data(), payload.size());
        ASSERT_TRUE(EndFrame(frame));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    };
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    tov::CReceiveBuffer inbox;
    CFrameDecoder decoder;
    for (const std::size_t size :
         {std::size_t{1}, kRoom - 5, kRoom - 4, kRoom - 3, kRoom, kRoom + 1, 3 * kRoom + 5})
    {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes, large(size), small = {1, 2, 3};
        for (std::size_t n = 0; n < size; ++n)
            large[n] = static_cast<std::uint8_t>(n * 7);
        append(bytes, large);
        append(bytes, small);
        ASSERT_TRUE(WriteAll(fds[0], bytes.data(), bytes.size()));
        ASSERT_TRUE(ReadFrame(fds[1], inbox, decoder, 1000, 1000));
        EXPECT_TRUE(std::ranges::equal(decoder.Payload(), large));
        decoder.Next();
        // The small frame arrived with the large one, or is still in the
        // socket when the large one was read straight into its frame.
        ASSERT_TRUE(ReadFrame(fds[1], inbox, decoder, 1000, 1000));
        EXPECT_TRUE(std::ranges::equal(decoder.Payload(), small));
        decoder.Next();
        EXPECT_EQ(inbox.Size(), 0u);
    }

    // A frame kept whole is taken without waiting for the socket.
    std::vector<std::uint8_t> bytes;
    append(bytes, {0});
    append(bytes, {1});
    bytes.insert(bytes.end(), {9, 0}); // half of the next frame's length
    ASSERT_TRUE(WriteAll(fds[0], bytes.data(), bytes.size()));
    ASSERT_TRUE(ReadFrame(fds[1], inbox, decoder, 1000, 1000));
    decoder.Next();
    ASSERT_TRUE(ReadFrame(fds[1], inbox, decoder, 0, 1000));
    EXPECT_EQ(decoder.Payload()[0], 1);
    decoder.Next();
    // A frame begun in the kept bytes has its frame time from then on.
    EXPECT_FALSE(ReadFrame(fds[1], inbox, decoder, -1, 20));
    EXPECT_TRUE(decoder.Started());
    EXPECT_EQ(decoder.State(), CFrameDecoder::EState::Incomplete);
    close(fds[0]);
    close(fds[1]);
}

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
        tov::CReceiveBuffer inbox;
        CFrameDecoder decoder;
        ASSERT_TRUE(ReadFrame(fd, inbox, decoder));
        EBindStatus status = EBindStatus::Accepted;
        ASSERT_TRUE(DecodeBindAck(decoder.Payload(), status));
        EXPECT_EQ(status, EBindStatus::UnknownInterface);
        decoder.Next();
        EXPECT_FALSE(ReadFrame(fd, inbox, decoder));
        close(fd);
    }
    // A length above the cap after a good bind: the connection is dropped.
    {
        auto connection = CRpcClientConnection::Open(m_Path);
        ASSERT_TRUE(connection);
        const std::vector<std::uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F, 3, 0};
        EXPECT_FALSE(connection->Transact(huge));
    }
    // A request over the cap, though far below a frame's: refused before
    // its bytes are taken.
    {
        auto connection = CRpcClientConnection::Open(m_Path);
        ASSERT_TRUE(connection);
        std::vector<std::uint8_t> over(kFrameHeaderSize + kMaxRequestPayload + 1, 0);
        const std::uint32_t length = kMaxRequestPayload + 1;
        std::memcpy(over.data(), &length, sizeof length);
        over[kFrameHeaderSize] = 3;
        EXPECT_FALSE(connection->Transact(over));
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

TEST_F(RpcTransport, FramesSentTogetherAreAnsweredInTurn)
{
    StartServer();
    const int fd = ConnectUnix(m_Path);
    ASSERT_GE(fd, 0);
    // The bind and two calls in one write: the server keeps what came beyond each frame.
    std::vector<std::uint8_t> bytes;
    EncodeBind(bytes, kInterfaceUuid, kVersionMajor, kVersionMinor);
    AppendCall(bytes, 54, CToken{}, ZeroParams(0));
    AppendCall(bytes, 0, CToken{}, OpenParams());
    ASSERT_TRUE(WriteAll(fd, bytes.data(), bytes.size()));

    tov::CReceiveBuffer inbox;
    CFrameDecoder decoder;
    ASSERT_TRUE(ReadFrame(fd, inbox, decoder));
    EBindStatus bound = EBindStatus::UnknownInterface;
    ASSERT_TRUE(DecodeBindAck(decoder.Payload(), bound));
    EXPECT_EQ(bound, EBindStatus::Accepted);
    for (const ECallStatus expected : {ECallStatus::UnknownOperation, ECallStatus::Ok})
    {
        decoder.Next();
        ASSERT_TRUE(ReadFrame(fd, inbox, decoder));
        CReader r(decoder.Payload());
        ECallStatus status = ECallStatus::ServerFault;
        CToken token{};
        ASSERT_TRUE(DecodeResponseHeader(r, status, token));
        EXPECT_EQ(status, expected);
    }
    close(fd);
}

TEST_F(RpcTransport, AtMostTwentyCallsRunAtOnceAndTheOthersWait)
{
    // Each caller a peer of its own, so that no share of one peer limits
    // them; the last ones are root's, which alone take the reserved slots.
    m_PeerUid = [next = std::make_shared<std::atomic<uid_t>>(5000)](int)
    { return *next < 5020 ? uid_t{(*next)++} : uid_t{0}; };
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

TEST_F(RpcTransport, ShutdownFromAnotherUserDoesNothingAndIsLogged)
{
    m_PeerUid = [](int) { return geteuid() == 4242 ? uid_t{4243} : uid_t{4242}; };
    StartServer();
    auto connection = CRpcClientConnection::Open(m_Path);
    ASSERT_TRUE(connection);
    EXPECT_EQ(Call(*connection, 33, CToken{}).status, ECallStatus::Ok);
    // Still listening and serving.
    auto other = CRpcClientConnection::Open(m_Path);
    ASSERT_TRUE(other);
    EXPECT_EQ(Call(*other, 0, CToken{}, OpenParams()).status, ECallStatus::Ok);
    EXPECT_TRUE(m_Thread.joinable());
    std::lock_guard guard(m_LogLock);
    EXPECT_TRUE(std::any_of(m_Log.begin(), m_Log.end(),
                            [](const std::string& line)
                            { return line.find("Shutdown refused") != std::string::npos; }));
}

class RpcTransportAbuse : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_Listener.Stop();
        if (m_Thread.joinable())
            m_Thread.join();
        platform::CTimeouts::Instance().Reset();
    }
    void StartServer(std::function<uid_t(int)> peerUid)
    {
        ASSERT_EQ(m_Listener.Start({m_Path, static_cast<gid_t>(-1), std::move(peerUid)}), 0);
        m_Thread = std::thread([this] { m_Listener.Run(); });
    }
    long LogCount(const std::string& text)
    {
        std::lock_guard guard(m_LogLock);
        return std::count_if(m_Log.begin(), m_Log.end(),
                             [&](const std::string& line)
                             { return line.find(text) != std::string::npos; });
    }
    bool LogHas(const std::string& text) { return LogCount(text) > 0; }

    platform::test::CTestFolder m_Folder{"rpc-abuse"};
    std::string m_Path = (m_Folder.Path() / "Tovcom").string();
    CWaitingManager m_Manager;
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

TEST_F(RpcTransportAbuse, StuckCallsOfOnePeerLeaveSlotsToOthersAndEndWithTheirConnections)
{
    constexpr int kStuck = 20;
    StartServer(UsersInTurn(kStuck, 7001, 7002));
    std::vector<std::unique_ptr<CBareClient>> stuck;
    for (int n = 0; n < kStuck; ++n)
    {
        stuck.push_back(std::make_unique<CBareClient>(m_Path));
        ASSERT_TRUE(stuck.back()->Open());
    }
    for (auto& client : stuck)
        ASSERT_TRUE(client->SendCall(8, ZeroParams(8)));
    // One peer holds no more than its share; the rest of its calls wait.
    ASSERT_TRUE(m_Manager.WaitUntil([&] { return m_Manager.waiting == 12; }));

    // Another client is served all the while.
    auto normal = CRpcClientConnection::Open(m_Path);
    ASSERT_TRUE(normal);
    const SAnswer opened = Call(*normal, 0, CToken{}, OpenParams());
    ASSERT_EQ(opened.status, ECallStatus::Ok);
    EXPECT_EQ(Call(*normal, 34, opened.token).status, ECallStatus::Ok);

    // The stuck clients go away: their calls are cancelled, which ends the
    // waits, also of the calls that waited for a slot; then their sessions
    // are run down.
    for (auto& client : stuck)
        client->Close();
    EXPECT_TRUE(m_Manager.WaitUntil([&] { return m_Manager.waiting == 0; }));
    EXPECT_TRUE(WaitFor([&] { return m_Manager.RunDown() == kStuck; }));
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 1; }));
    EXPECT_TRUE(LogHas("Connection closed during a call"));
    EXPECT_EQ(Call(*normal, 34, opened.token).status, ECallStatus::Ok);
}

// A peer that sends its call and hangs up at once: the server may see the
// hang-up before the call starts or while it runs; either way the call is
// cancelled and the session run down.
TEST_F(RpcTransportAbuse, CallsOfPeersThatHangUpAtOnceAreCancelledWheneverTheHangUpIsSeen)
{
    constexpr int kPeers = 12;
    StartServer([](int) { return uid_t{7001}; });
    for (int n = 0; n < kPeers; ++n)
    {
        CBareClient client(m_Path);
        ASSERT_TRUE(client.Open());
        ASSERT_TRUE(client.SendCall(8, ZeroParams(8)));
    }
    EXPECT_TRUE(WaitFor([&] { return m_Manager.RunDown() == kPeers; }));
    EXPECT_TRUE(m_Manager.WaitUntil([&] { return m_Manager.waiting == 0; }));
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 0; }));
}

TEST_F(RpcTransportAbuse, HalfOpenConnectionsTakeLittleMemoryAreCappedAndTimedOut)
{
    constexpr int kHalfOpen = 1000;
    if (!RaiseDescriptorLimit(4096))
        GTEST_SKIP() << "the descriptor limit is below what the test needs";
    // While the connections pile up none may time out, however slowly a
    // loaded machine accepts them; the time-out has its own step below.
    platform::CTimeouts::Instance().Set("RpcFrameWait", 600000);
    StartServer(UsersInTurn(kHalfOpen, 7001, 7002));
    const long before = PeakResidentKiB();

    // Each binds, announces the largest request and sends a few bytes of it.
    std::vector<std::uint8_t> bind;
    EncodeBind(bind, kInterfaceUuid, kVersionMajor, kVersionMinor);
    std::vector<std::uint8_t> start;
    const std::uint32_t length = kMaxRequestPayload;
    for (int shift = 0; shift < 32; shift += 8)
        start.push_back(static_cast<std::uint8_t>(length >> shift));
    start.insert(start.end(), {3, 34, 0});
    std::vector<std::uint8_t> bindAndStart = bind;
    bindAndStart.insert(bindAndStart.end(), start.begin(), start.end());
    std::vector<std::unique_ptr<CBareClient>> halfOpen;
    for (int n = 0; n < kHalfOpen; ++n)
    {
        halfOpen.push_back(std::make_unique<CBareClient>(m_Path));
        halfOpen.back()->Send(bindAndStart);
    }
    // The peer holds its share of the connections; the newest beyond it were closed.
    ASSERT_TRUE(WaitFor([&] { return LogHas("too many connections (uid=7001)"); }));
    EXPECT_LE(m_Listener.ActiveConnections(), static_cast<int>(kMaxConnections * 3 / 4));
    // Its refused connects leave one line between them.
    EXPECT_EQ(LogCount("too many connections (uid=7001)"), 1);

    auto normal = CRpcClientConnection::Open(m_Path);
    ASSERT_TRUE(normal);
    EXPECT_EQ(Call(*normal, 0, CToken{}, OpenParams()).status, ECallStatus::Ok);
    // Far below a reserved request per connection (153 x 320 KiB). Under
    // ThreadSanitizer each of the server's threads carries shadow memory, so
    // the figure says nothing about the frames there.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(PeakResidentKiB() - before, 96 * 1024);
#else
    (void)before;
#endif
    halfOpen.clear();
    ASSERT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 1; }));

    // Frames that do not complete in time end their connections, although
    // their peers keep them open.
    platform::CTimeouts::Instance().Set("RpcFrameWait", 300);
    {
        std::lock_guard guard(m_LogLock);
        m_Log.clear();
    }
    for (int n = 0; n < 3; ++n)
    {
        halfOpen.push_back(std::make_unique<CBareClient>(m_Path));
        halfOpen.back()->Send(bind);
    }
    // Their frames begin once all are there, however slowly they were accepted.
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 4; }));
    for (auto& client : halfOpen)
        client->Send(start);
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 1; }));
    EXPECT_EQ(LogCount("frame not complete in time"), 1) << "the user's lines are thinned";
    EXPECT_EQ(Call(*normal, 34, CToken{}).status, ECallStatus::Ok);
}

// A peer that hangs up inside a frame is told from one whose frame does not
// complete in time; each line is thinned per user.
TEST_F(RpcTransportAbuse, AHangUpInsideAFrameIsNotLoggedAsATimeOut)
{
    platform::CTimeouts::Instance().Set("RpcFrameWait", 300);
    StartServer(UsersInTurn(2, 7001, 7002));
    // The start of the largest request, as in the half-open connections above.
    std::vector<std::uint8_t> start;
    for (int shift = 0; shift < 32; shift += 8)
        start.push_back(static_cast<std::uint8_t>(kMaxRequestPayload >> shift));
    start.insert(start.end(), {3, 34, 0});
    for (int n = 0; n < 2; ++n)
    {
        CBareClient gone(m_Path);
        ASSERT_TRUE(gone.Open());
        ASSERT_TRUE(gone.Send(start));
    }
    CBareClient stays(m_Path);
    ASSERT_TRUE(stays.Open());
    ASSERT_TRUE(stays.Send(start));
    ASSERT_TRUE(WaitFor([&] { return LogHas("frame not complete in time"); }));
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 0; }));
    EXPECT_EQ(LogCount("E Connection closed: peer hung up inside a frame"), 1)
        << "the user's lines are thinned";
    EXPECT_EQ(LogCount("E Connection closed: frame not complete in time"), 1);
}

// Two users keep every call slot they may have busy: root and the server's
// own user are served all the same, and the held calls end when their
// callers hang up.
TEST_F(RpcTransportAbuse, TwoUsersHoldingTheirSharesLeaveRootAndTheServersUserServed)
{
    const std::vector<uid_t> users = {7001, 7002, 0, geteuid()};
    auto peers = std::make_shared<std::vector<uid_t>>();
    auto peersLock = std::make_shared<std::mutex>();
    StartServer(
        [=](int)
        {
            std::lock_guard guard(*peersLock);
            const uid_t uid = peers->empty() ? uid_t{0} : peers->front();
            if (!peers->empty())
                peers->erase(peers->begin());
            return uid;
        });
    const auto nextPeers = [&](std::size_t count, uid_t uid)
    {
        std::lock_guard guard(*peersLock);
        peers->assign(count, uid);
    };
    std::vector<std::unique_ptr<CBareClient>> held;
    const auto hold = [&](std::size_t count, uid_t uid)
    {
        nextPeers(count, uid);
        const std::size_t first = held.size();
        for (std::size_t n = 0; n < count; ++n)
        {
            held.push_back(std::make_unique<CBareClient>(m_Path));
            ASSERT_TRUE(held.back()->Open());
        }
        for (std::size_t n = first; n < held.size(); ++n)
            ASSERT_TRUE(held[n]->SendCall(8, ZeroParams(8)));
    };
    hold(15, users[0]);
    ASSERT_TRUE(m_Manager.WaitUntil([&] { return m_Manager.waiting == 12; }));
    hold(5, users[1]);
    // The second user gets what is left outside the reserve.
    ASSERT_TRUE(m_Manager.WaitUntil([&] { return m_Manager.waiting == 16; }));

    for (const uid_t served : {users[2], users[3]})
    {
        nextPeers(1, served);
        auto connection = CRpcClientConnection::Open(m_Path);
        ASSERT_TRUE(connection);
        const SAnswer opened = Call(*connection, 0, CToken{}, OpenParams());
        ASSERT_EQ(opened.status, ECallStatus::Ok) << served;
        EXPECT_EQ(Call(*connection, 34, opened.token).status, ECallStatus::Ok) << served;
    }
    held.clear();
    EXPECT_TRUE(m_Manager.WaitUntil([&] { return m_Manager.waiting == 0; }));
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 0; }));
}

// A connection that opens no session gives its place back; a flood of
// connects leaves one line a period, with the count, and the lines of others.
TEST_F(RpcTransportAbuse, ConnectionsWithoutSessionTimeOutAndFloodsAreLoggedOnceAPeriod)
{
    constexpr int kFlood = 200;
    platform::CFakeClock clock;
    const platform::test::CClockScope scope(&clock);
    platform::CTimeouts::Instance().Set("RpcSessionWait", 200);
    auto accepted = std::make_shared<std::atomic<int>>(0);
    StartServer([=](int) { return (*accepted)++ == kFlood ? uid_t{7002} : uid_t{7001}; });
    for (int n = 0; n < kFlood; ++n)
        CBareClient(m_Path).Close();
    CBareClient idle(m_Path);
    std::vector<std::uint8_t> bind;
    EncodeBind(bind, kInterfaceUuid, kVersionMajor, kVersionMinor);
    ASSERT_TRUE(idle.Send(bind));
    ASSERT_TRUE(WaitFor([&] { return LogHas("no session in time (uid=7002)"); }));
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 0; }));
    EXPECT_EQ(LogCount("Connection from"), 2) << "one of each user";
    EXPECT_EQ(LogCount("no bind in time"), 1);

    clock.Advance(60000);
    CBareClient(m_Path).Close();
    EXPECT_TRUE(WaitFor([&] { return LogHas(" more from uid=7001 not logged)"); }));
    // No connection asks the test's clock any more when it goes: the last
    // one's closing line is its last look.
    EXPECT_TRUE(WaitFor([&] { return LogCount("no bind in time") == 2; }));
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == 0; }));
}

TEST_F(RpcTransportAbuse, AtTheDescriptorLimitNewConnectionsAreClosedAndServingGoesOn)
{
    constexpr int kRoom = 10; // descriptors left for the server's side
    StartServer(UsersInTurn(1000, 7001, 7002));
    // The clients' sockets exist before the limit, so only the server runs out.
    std::vector<std::unique_ptr<CBareClient>> clients;
    for (int n = 0; n < kRoom + 5; ++n)
        clients.push_back(std::make_unique<CBareClient>());
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + kRoom);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    // Beyond the limit a waiting connection is closed instead of left in the
    // backlog, where it would wake the listener again and again.
    int served = 0;
    for (auto& client : clients)
        if (client->Connect(m_Path) && client->Open())
            ++served;
    EXPECT_GE(served, kRoom - 2);
    EXPECT_LT(served, static_cast<int>(clients.size()));
    EXPECT_TRUE(LogHas("Out of descriptors"));

    // Some clients leave: the server serves a new one.
    for (std::size_t n = 0; n < 3; ++n)
        clients[n]->Close();
    EXPECT_TRUE(WaitFor([&] { return m_Listener.ActiveConnections() == served - 3; }));
    CBareClient normal(m_Path);
    EXPECT_TRUE(normal.Open());
    setrlimit(RLIMIT_NOFILE, &saved);
}
