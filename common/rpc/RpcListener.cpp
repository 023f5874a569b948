#include "common/rpc/RpcListener.h"

#include "common/rpc/PeerLogGate.h"
#include "common/rpc/PeerQuota.h"
#include "common/rpc/RpcCaller.h"
#include "common/rpc/RpcSocket.h"
#include "platform/Clock.h"
#include "platform/FreeMemory.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tov::rpc
{
namespace
{
struct SConnection
{
    uid_t uid = static_cast<uid_t>(-1);
    // Tells this connection from a later one on the same descriptor.
    std::uint32_t serial = 0;
    // The context of the call that runs, for its cancel at a hang-up.
    TovContextHandle context = nullptr;
    bool inCall = false;
    // The peer closed its end: a call that starts is cancelled at once.
    bool hungUp = false;
};
} // namespace

struct CRpcListener::SShared
{
    SShared(CRpcServerStub& s, FRpcLog l, unsigned maxCalls, unsigned maxConnections)
        : stub(s), log(std::move(l)), callSlots(maxCalls), connectionSlots(maxConnections),
          hangUps(epoll_create1(EPOLL_CLOEXEC))
    {
    }
    ~SShared()
    {
        if (hangUps >= 0)
            close(hangUps);
    }
    SShared(const SShared&) = delete;
    SShared& operator=(const SShared&) = delete;
    CRpcServerStub& stub;
    FRpcLog log;
    CPeerQuota callSlots;
    CPeerQuota connectionSlots;
    CPeerLogGate peerLines;
    std::function<uid_t(int)> peerUid;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable ended;
    std::map<int, SConnection> connections; // by socket
    std::uint32_t nextSerial = 0;
    // Every connection's socket, watched once for the peer's hang-up.
    int hangUps = -1;

    void Log(char level, const std::string& text)
    {
        if (log)
            log(level, text);
    }
    // A line that each connection of a peer may bring: thinned per peer
    // user and kind, so that one user's flood leaves the log's other lines.
    void LogPeer(char level, uid_t uid, std::string_view kind, const std::string& text)
    {
        if (const auto line = peerLines.Line(uid, kind, text))
            Log(level, *line);
    }
    // The client is gone: the call's waits end; the rundown follows the call.
    void CancelCall(TovContextHandle context)
    {
        Log('L', "Connection closed during a call: its calls are cancelled");
        stub.Cancel(context);
    }
};

namespace
{
using SShared = CRpcListener::SShared;

// Marks the connection's call as running (or done) for the hang-up watch;
// a call of a peer that has hung up already is cancelled as it starts.
void WatchCall(SShared& shared, int fd, TovContextHandle context, bool running)
{
    bool cancel = false;
    {
        std::lock_guard guard(shared.lock);
        SConnection& connection = shared.connections[fd];
        connection.inCall = running;
        connection.context = context;
        cancel = running && connection.hungUp && context != nullptr;
    }
    if (cancel)
        shared.CancelCall(context);
}

// One call: the answer frame is built in answer.
void ServeCall(SShared& shared, int fd, uid_t uid, std::span<const std::uint8_t> request,
               TovContextHandle& context, CToken& token, std::vector<std::uint8_t>& answer)
{
    BeginFrame(answer);
    CWriter w(answer);
    EncodeResponseHeader(w, ECallStatus::Ok, token); // status and token filled in below

    CReader r(request);
    SRequestHeader header;
    ECallStatus status = ECallStatus::Ok;
    if (!DecodeRequestHeader(r, header))
        status = ECallStatus::Malformed;
    else if (!IsNullToken(header.token) && header.token != token)
        status = ECallStatus::ContextMismatch; // a token of another connection, or a stale one
    else if (header.operation >= kOperationCount)
        status = ECallStatus::UnknownOperation;
    else if (header.operation == kShutdownOperation && !IsServerPeer(uid))
        shared.LogPeer('E', uid, "Shutdown refused",
                       "Shutdown refused: the peer (uid=" + std::to_string(uid) +
                           ") is neither root nor the server's user");
    else
    {
        const TovContextHandle before = context;
        WatchCall(shared, fd, context, true);
        shared.callSlots.Take(uid);
        status =
            shared.stub.Dispatch(header.operation, context, !IsNullToken(header.token), r, answer);
        shared.callSlots.Give(uid);
        WatchCall(shared, fd, context, false);
        if (before == nullptr && context != nullptr)
            token = NewToken();
        else if (context == nullptr)
            token = CToken{};
    }
    if (status != ECallStatus::Ok)
        answer.resize(kFrameHeaderSize + kResponseHeaderSize);
    answer[kFrameHeaderSize + 1] = static_cast<std::uint8_t>(status);
    std::copy(token.begin(), token.end(), answer.begin() + kFrameHeaderSize + 2);
    if (!EndFrame(answer))
    {
        // Cannot happen with the caps of the out values; answer a fault all the same.
        answer.resize(kFrameHeaderSize + kResponseHeaderSize);
        answer[kFrameHeaderSize + 1] = static_cast<std::uint8_t>(ECallStatus::ServerFault);
        EndFrame(answer);
    }
}

int FrameWaitMs()
{
    return static_cast<int>(platform::Timeout("RpcFrameWait", 10000));
}

// A connection without a session holds a place for nothing: it has this
// long for its next call.
int SessionWaitMs()
{
    return static_cast<int>(platform::Timeout("RpcSessionWait", 10000));
}

void ServeConnection(std::shared_ptr<SShared> shared, int fd, uid_t uid)
{
    // Last: what the connection and its session held is given back once it is freed.
    const platform::CReturnFreeMemoryOnExit giveBack;
    // The calls of this connection run on this thread, in the peer's name.
    const CCallerScope caller(fd);
    std::vector<std::uint8_t> answer;
    TovContextHandle context = nullptr;
    CToken token{};

    // What a receive brought beyond a frame, for the next one.
    tov::CReceiveBuffer inbox;
    CFrameDecoder bind(kBindPayloadSize);
    const int bindMs = static_cast<int>(platform::Timeout("RpcBindWait", 10000));
    if (ReadFrame(fd, inbox, bind, bindMs, bindMs))
    {
        const EBindStatus status = CheckBind(bind.Payload());
        EncodeBindAck(answer, status);
        bool serving =
            WriteAll(fd, answer.data(), answer.size()) && status == EBindStatus::Accepted;
        if (status != EBindStatus::Accepted)
            shared->LogPeer('E', uid, "Bind refused", "Bind refused: unknown interface or version");
        CFrameDecoder decoder(kMaxRequestPayload);
        while (serving)
        {
            const int idleMs = context == nullptr ? SessionWaitMs() : -1;
            if (!ReadFrame(fd, inbox, decoder, idleMs, FrameWaitMs()))
            {
                const bool timedOut = errno == EAGAIN;
                if (decoder.State() == CFrameDecoder::EState::Broken)
                    shared->LogPeer('E', uid, "frame length",
                                    "Connection closed: request length out of range (uid=" +
                                        std::to_string(uid) + ")");
                else if (decoder.Started() && timedOut)
                    shared->LogPeer('E', uid, "frame time",
                                    "Connection closed: frame not complete in time");
                else if (decoder.Started())
                    shared->LogPeer('E', uid, "frame hang-up",
                                    "Connection closed: peer hung up inside a frame");
                else if (context == nullptr && timedOut)
                    shared->LogPeer(
                        'E', uid, "no session",
                        "Connection closed: no session in time (uid=" + std::to_string(uid) + ")");
                break;
            }
            ServeCall(*shared, fd, uid, decoder.Payload(), context, token, answer);
            decoder.Next();
            serving = WriteAll(fd, answer.data(), answer.size());
        }
    }
    else if (bind.State() != CFrameDecoder::EState::Frame)
        shared->LogPeer('E', uid, "no bind", "Connection closed: no bind in time");
    // The process ends with whatever exists when the listener stops.
    if (context != nullptr && !shared->stopping)
        shared->stub.Rundown(context);
    {
        std::lock_guard guard(shared->lock);
        shared->connections.erase(fd);
        close(fd);
    }
    shared->connectionSlots.Give(uid);
    shared->ended.notify_all();
}

} // namespace

CRpcListener::CRpcListener(CRpcServerStub& stub, FRpcLog log, unsigned maxCalls,
                           unsigned maxConnections)
    : m_Shared(std::make_shared<SShared>(stub, std::move(log), maxCalls, maxConnections))
{
    m_WakeFd = eventfd(0, EFD_CLOEXEC);
}

CRpcListener::~CRpcListener()
{
    CloseListenSocket();
    if (m_WakeFd >= 0)
        close(m_WakeFd);
}

int CRpcListener::Start(const SRpcListenerConfig& config)
{
    if (m_WakeFd < 0 || m_Shared->hangUps < 0)
        return EMFILE; // Stop could not wake Run, or hang-ups could not be seen
    m_Shared->peerUid = config.peerUid ? config.peerUid : PeerUid;
    const int error = ListenUnix(config.path, config.group, m_ListenFd);
    if (error == 0)
        m_Path = config.path;
    return error;
}

void CRpcListener::Accept(CAcceptor& acceptor, bool& atLimit)
{
    const bool wasAtLimit = atLimit;
    const int fd = acceptor.Accept(m_ListenFd, atLimit);
    if (atLimit && !wasAtLimit)
        m_Shared->Log('E', "Out of descriptors: new connections are closed");
    if (fd < 0)
        return;
    const uid_t uid = m_Shared->peerUid(fd);
    if (!m_Shared->connectionSlots.TryTake(uid))
    {
        m_Shared->LogPeer('E', uid, "too many",
                          "Connection closed: too many connections (uid=" + std::to_string(uid) +
                              ")");
        close(fd);
        return;
    }
    m_Shared->LogPeer('L', uid, "connect", "Connection from " + PeerText(fd));
    int watchError = 0;
    {
        std::lock_guard guard(m_Shared->lock);
        SConnection& connection = m_Shared->connections[fd];
        connection.uid = uid;
        connection.serial = ++m_Shared->nextSerial;
        // Registered for the connection's life: a call costs no system call
        // for the watch. The serial tells a stale event from a new connection.
        epoll_event event{};
        event.events = EPOLLRDHUP | EPOLLONESHOT;
        event.data.u64 =
            static_cast<std::uint64_t>(connection.serial) << 32 | static_cast<std::uint32_t>(fd);
        if (epoll_ctl(m_Shared->hangUps, EPOLL_CTL_ADD, fd, &event) != 0)
            watchError = errno;
    }
    if (watchError != 0)
        m_Shared->Log('E', std::string("No hang-up watch for the connection: ") +
                               std::strerror(watchError) + "; its calls end only with their waits");
    try
    {
        std::thread(ServeConnection, m_Shared, fd, uid).detach();
    }
    catch (const std::system_error&)
    {
        // No thread for this connection: the others go on.
        m_Shared->Log('E', "Connection closed: no thread could be started for it");
        {
            std::lock_guard guard(m_Shared->lock);
            m_Shared->connections.erase(fd);
            close(fd);
        }
        m_Shared->connectionSlots.Give(uid);
    }
}

void CRpcListener::CancelHungUpCalls()
{
    epoll_event events[16];
    const int count = epoll_wait(m_Shared->hangUps, events, 16, 0);
    for (int n = 0; n < count; ++n)
    {
        const int fd = static_cast<int>(events[n].data.u64 & 0xffffffffu);
        const auto serial = static_cast<std::uint32_t>(events[n].data.u64 >> 32);
        TovContextHandle context = nullptr;
        {
            std::lock_guard guard(m_Shared->lock);
            const auto it = m_Shared->connections.find(fd);
            if (it == m_Shared->connections.end() || it->second.serial != serial)
                continue;
            it->second.hungUp = true;
            if (!it->second.inCall || it->second.context == nullptr)
                continue;
            context = it->second.context;
        }
        m_Shared->CancelCall(context);
    }
}

void CRpcListener::Run()
{
    CAcceptor acceptor;
    bool atLimit = false;
    while (m_ListenFd >= 0 && !m_Shared->stopping)
    {
        // Without a spare descriptor the limit is waited out instead.
        const bool pause = atLimit && !acceptor.HasSpare();
        pollfd fds[3] = {{m_WakeFd, POLLIN, 0},
                         {m_Shared->hangUps, POLLIN, 0},
                         {pause ? -1 : m_ListenFd, POLLIN, 0}};
        const int ready =
            poll(fds, 3, pause ? static_cast<int>(platform::Timeout("RpcAcceptPause", 100)) : -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            m_Shared->Log('E', std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (m_Shared->stopping)
            break;
        if (fds[1].revents & POLLIN)
            CancelHungUpCalls();
        if (fds[2].revents & POLLIN || (pause && ready == 0))
            Accept(acceptor, atLimit);
    }

    // No new connections; idle ones see the end of their stream; calls that
    // run finish and answer.
    CloseListenSocket();
    std::unique_lock guard(m_Shared->lock);
    for (const auto& [fd, connection] : m_Shared->connections)
        shutdown(fd, SHUT_RD);
    m_Shared->ended.wait_for(guard,
                             std::chrono::milliseconds(platform::Timeout("RpcStopWait", 2000)),
                             [this] { return m_Shared->connections.empty(); });
}

void CRpcListener::CloseListenSocket()
{
    if (m_ListenFd < 0)
        return;
    close(m_ListenFd);
    m_ListenFd = -1;
    unlink(m_Path.c_str());
}

void CRpcListener::Stop()
{
    m_Shared->stopping = true;
    if (m_WakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_WakeFd, &one, sizeof(one));
    }
}

int CRpcListener::ActiveConnections() const
{
    std::lock_guard guard(m_Shared->lock);
    return static_cast<int>(m_Shared->connections.size());
}
} // namespace tov::rpc
