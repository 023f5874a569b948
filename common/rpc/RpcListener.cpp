#include "common/rpc/RpcListener.h"

#include "common/rpc/RpcSocket.h"
#include "platform/Clock.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <semaphore>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tov::rpc
{
struct CRpcListener::SShared
{
    SShared(CRpcServerStub& s, FRpcLog l, unsigned maxCalls)
        : stub(s), log(std::move(l)), callSlots(static_cast<std::ptrdiff_t>(maxCalls))
    {
    }
    CRpcServerStub& stub;
    FRpcLog log;
    std::counting_semaphore<> callSlots;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable ended;
    std::set<int> connections; // sockets of the connections being served

    void Log(char level, const std::string& text)
    {
        if (log)
            log(level, text);
    }
};

namespace
{
using SShared = CRpcListener::SShared;

// One call: the answer frame is built in answer.
void ServeCall(SShared& shared, std::span<const std::uint8_t> request, TovContextHandle& context,
               CToken& token, std::vector<std::uint8_t>& answer)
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
    else
    {
        const TovContextHandle before = context;
        shared.callSlots.acquire();
        status =
            shared.stub.Dispatch(header.operation, context, !IsNullToken(header.token), r, answer);
        shared.callSlots.release();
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

void ServeConnection(std::shared_ptr<SShared> shared, int fd)
{
    CFrameDecoder decoder;
    std::vector<std::uint8_t> answer;
    TovContextHandle context = nullptr;
    CToken token{};

    if (ReadFrame(fd, decoder))
    {
        const EBindStatus bind = CheckBind(decoder.Payload());
        EncodeBindAck(answer, bind);
        bool serving = WriteAll(fd, answer.data(), answer.size()) && bind == EBindStatus::Accepted;
        if (bind != EBindStatus::Accepted)
            shared->Log('E', "Bind refused: unknown interface or version");
        while (serving)
        {
            decoder.Next();
            if (!ReadFrame(fd, decoder))
            {
                if (decoder.State() == CFrameDecoder::EState::Broken)
                    shared->Log('E', "Connection closed: frame length out of range");
                break;
            }
            ServeCall(*shared, decoder.Payload(), context, token, answer);
            serving = WriteAll(fd, answer.data(), answer.size());
        }
    }
    // The process ends with whatever exists when the listener stops.
    if (context != nullptr && !shared->stopping)
        shared->stub.Rundown(context);
    {
        std::lock_guard guard(shared->lock);
        shared->connections.erase(fd);
        close(fd);
    }
    shared->ended.notify_all();
}

} // namespace

CRpcListener::CRpcListener(CRpcServerStub& stub, FRpcLog log, unsigned maxCalls)
    : m_Shared(std::make_shared<SShared>(stub, std::move(log), maxCalls))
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
    if (m_WakeFd < 0)
        return EMFILE; // Stop could not wake Run
    const int error = ListenUnix(config.path, config.group, m_ListenFd);
    if (error == 0)
        m_Path = config.path;
    return error;
}

void CRpcListener::Run()
{
    while (m_ListenFd >= 0 && !m_Shared->stopping)
    {
        pollfd fds[2] = {{m_ListenFd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            m_Shared->Log('E', std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (m_Shared->stopping)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        m_Shared->Log('L', "Connection from " + PeerText(fd));
        {
            std::lock_guard guard(m_Shared->lock);
            m_Shared->connections.insert(fd);
        }
        std::thread(ServeConnection, m_Shared, fd).detach();
    }

    // No new connections; idle ones see the end of their stream; calls that
    // run finish and answer.
    CloseListenSocket();
    std::unique_lock guard(m_Shared->lock);
    for (const int fd : m_Shared->connections)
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
