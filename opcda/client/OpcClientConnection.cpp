/*
 * Keeps one Unix-socket connection to the server, with a reader thread and an optional pinger
 * thread. Send records each request's handler in m_Sent under m_Lock before writing its frame. The
 * reader decodes each frame, hands id 0 to the push callback and any other id to that request's
 * handler. Exchange turns this into a blocking wait, and Call builds on it. When the socket ends,
 * the reader fails every pending handler with E_FAIL, and Close shuts the socket so the reader's
 * read returns, joins it, then closes the descriptor.
 */
#include "opcda/client/OpcClientConnection.h"

#include "common/ReceiveBuffer.h"
#include "common/rpc/RpcSocket.h"

#include <algorithm>
#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace opcda::client
{
COpcClientConnection::~COpcClientConnection()
{
    Close();
}

HRESULT COpcClientConnection::Open(const std::string& socketPath, const SConnectionOptions& options,
                                   FPush push, FLost lost)
{
    // Close first, so a reopened connection starts without the threads or descriptor of the last
    // one.
    Close();
    // Stored before the hello, whose request carries m_Options.clientName and whose wait uses
    // m_Options.timeoutMs.
    m_Options = options;
    m_Push = std::move(push);
    m_Lost = std::move(lost);
    std::uint16_t version = wire::kProtocolVersion;
    HRESULT hr = SayHello(socketPath, version);
    // A server of an older version refuses the hello and names its own.
    if (!Succeeded(hr) && m_Hello.version >= wire::kOldestProtocolVersion &&
        m_Hello.version < version)
        hr = SayHello(socketPath, version = m_Hello.version);
    if (!Succeeded(hr))
        return hr;
    // Often enough for the server's check, and for our own monitoring.
    std::uint32_t period = m_Hello.clientCheckPeriod > 0 ? m_Hello.clientCheckPeriod / 3 : 0;
    // Example: a check period of 30000 gives 10000, and monitoring at 5000 ms lowers it to 5000. A
    // zero check period without monitoring starts no pinger.
    if (options.monitor && options.monitorTimeoutMs > 0)
        period =
            period == 0 ? options.monitorTimeoutMs : std::min(period, options.monitorTimeoutMs);
    if (period > 0)
        m_Pinger = std::thread([this, period] { PingLoop(std::max<std::uint32_t>(period, 1)); });
    return S_OK;
}

HRESULT COpcClientConnection::SayHello(const std::string& socketPath, std::uint16_t version)
{
    m_Hello = wire::SHelloAck{};
    m_Fd = tov::rpc::ConnectUnix(socketPath);
    if (m_Fd < 0)
        return E_FAIL;
    // Reset before the reader starts, since the Close of a refused first attempt left them set.
    m_bClosing = false;
    m_bGreeted = false;
    m_bOpen = true;
    m_bStopPing = false;
    // The reader must run before Call, which waits for the reader to deliver the answer.
    m_Reader = std::thread([this] { ReadLoop(); });

    wire::SHelloAck answer;
    if (Succeeded(Call(wire::SHello{version, m_Options.clientName}, answer)))
        m_Hello = answer;
    // The hello is taken only on the result inside the server's answer, not merely on the call
    // succeeding.
    if (Succeeded(m_Hello.result))
    {
        // Set only now, so a reader that ends during the hello does not report a lost connection.
        m_bGreeted = true;
        return S_OK;
    }
    Close();
    return E_FAIL;
}

void COpcClientConnection::Close()
{
    // Set first, so the reader, ending because of the shutdown below, does not call the lost
    // handler.
    m_bClosing = true;
    {
        std::lock_guard guard(m_Lock);
        // Under m_Lock, so the pinger cannot miss the wake between testing the flag and starting
        // to wait.
        m_bStopPing = true;
    }
    m_PingWake.notify_all();
    // The pinger is joined while the socket still works, so a ping in progress can still get its
    // answer from the reader.
    if (m_Pinger.joinable())
        m_Pinger.join();
    // Shutdown, not close, wakes the reader blocked in its read while the descriptor stays valid
    // until the join.
    if (m_Fd >= 0)
        shutdown(m_Fd, SHUT_RDWR);
    if (m_Reader.joinable())
        m_Reader.join();
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = -1;
    m_bOpen = false;
}

std::uint32_t COpcClientConnection::NextRequestId()
{
    // Example: at 0xFFFFFFFF that id is returned and the counter wraps to 0, which is moved on to
    // 1.
    const std::uint32_t id = m_dwNextRequest++;
    if (m_dwNextRequest == 0)
        m_dwNextRequest = 1; // 0 marks the server's pushes
    return id;
}

bool COpcClientConnection::WriteFrame(const std::vector<std::uint8_t>& frame)
{
    // One lock for a whole frame, so frames from callers and the pinger never interleave on the
    // socket.
    std::lock_guard guard(m_WriteLock);
    if (tov::rpc::WriteAll(m_Fd, frame.data(), frame.size()))
        return true;
    // A failed write ends the connection: the reader's read returns and it fails every pending
    // request.
    shutdown(m_Fd, SHUT_RDWR);
    return false;
}

HRESULT COpcClientConnection::Send(const wire::CClientMessage& request, FAnswer onAnswer)
{
    std::vector<std::uint8_t> frame;
    std::uint32_t id = 0;
    {
        std::lock_guard guard(m_Lock);
        if (!m_bOpen)
            return E_FAIL;
        id = NextRequestId();
        if (!wire::EncodeFrame(request, id, frame))
            return E_FAIL;
        // Registered before the frame goes out, so an answer that arrives at once finds its
        // handler.
        m_Sent.emplace(id, SSent{std::move(onAnswer), Clock::now(), {}});
    }
    if (WriteFrame(frame))
        return S_OK;
    // The reader, ending now, may already have answered it with E_FAIL.
    std::lock_guard guard(m_Lock);
    // Erased here means the handler will not run, so E_FAIL; already gone means the reader has
    // called it, so S_OK keeps the rule that onAnswer follows.
    return m_Sent.erase(id) > 0 ? E_FAIL : S_OK;
}

std::optional<wire::CServerMessage>
COpcClientConnection::Exchange(const wire::CClientMessage& request, std::uint32_t timeoutMs,
                               std::function<bool(wire::CServerMessage& answer)> apply,
                               std::function<bool()> busy)
{
    // Shared with the answer handler, which may outlive a wait that timed out.
    struct SDone
    {
        std::mutex lock;
        std::condition_variable answered;
        bool bDone = false;
        std::optional<wire::CServerMessage> answer;
    };
    const auto done = std::make_shared<SDone>();
    const HRESULT sent =
        Send(request,
             [done, apply = std::move(apply)](HRESULT hr, wire::CServerMessage&& answer)
             {
                 // Runs on the reader thread; when apply refuses, the wait still ends but with no
                 // answer.
                 const bool bTaken = Succeeded(hr) && (!apply || apply(answer));
                 std::lock_guard guard(done->lock);
                 if (bTaken)
                     done->answer = std::move(answer);
                 done->bDone = true;
                 done->answered.notify_all();
             });
    if (!Succeeded(sent))
        return std::nullopt;
    std::unique_lock guard(done->lock);
    // wait_for with a predicate returns false only when the time ran out without an answer.
    while (!done->answered.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                    [&] { return done->bDone; }))
    {
        // Unlocked so the handler can finish while busy runs.
        guard.unlock();
        if (!busy || !busy())
        {
            // A server that does not answer in time is taken as gone.
            Abort();
            return std::nullopt;
        }
        // Each further pass waits a whole timeoutMs again.
        guard.lock();
    }
    return std::move(done->answer);
}

std::optional<COpcClientConnection::Clock::duration> COpcClientConnection::OldestWait() const
{
    // A linear scan by send time, as map order by id need not be age order once ids wrap.
    if (m_Sent.empty())
        return std::nullopt;
    const auto oldest = std::min_element(m_Sent.begin(), m_Sent.end(),
                                         [](const auto& a, const auto& b)
                                         { return a.second.sent < b.second.sent; });
    return Clock::now() - oldest->second.sent;
}

void COpcClientConnection::Abort()
{
    std::lock_guard guard(m_Lock);
    // The reader clears m_bOpen under this lock before Close can close the descriptor, so no
    // shutdown reaches a closed one.
    if (m_bOpen)
        shutdown(m_Fd, SHUT_RDWR);
}

void COpcClientConnection::ReadLoop()
{
    // What a receive brought beyond a frame, for the next one.
    tov::CReceiveBuffer inbox;
    wire::CFrameDecoder decoder(wire::kMaxFramePayload);
    while (tov::rpc::ReadFrame(m_Fd, inbox, decoder))
    {
        wire::CServerMessage message;
        std::uint32_t id = 0;
        if (!wire::DecodeServerMessage(decoder.Payload(), id, message))
            break; // a server that speaks otherwise cannot be followed
        decoder.Next();
        // NextRequestId never hands out 0, so id 0 can only be a push.
        if (id == 0)
        {
            if (m_Push)
                m_Push(std::move(message));
            continue;
        }
        FAnswer onAnswer;
        std::vector<SBrowseElement> parts;
        {
            std::lock_guard guard(m_Lock);
            const auto sent = m_Sent.find(id);
            if (sent == m_Sent.end())
                continue; // no request of ours has that number
            // Parts keep the request and its send time in m_Sent, so a long browse still counts as
            // waiting for the pinger.
            if (auto* part = std::get_if<wire::SBrowsePart>(&message))
            {
                // Joined in order; the BrowseAck that ends the answer follows.
                std::vector<SBrowseElement>& joined = sent->second.browseParts;
                joined.insert(joined.end(), std::make_move_iterator(part->elements.begin()),
                              std::make_move_iterator(part->elements.end()));
                continue;
            }
            onAnswer = std::move(sent->second.onAnswer);
            parts = std::move(sent->second.browseParts);
            m_Sent.erase(sent);
        }
        // Example: parts [a,b] and [c] followed by an ack with [d] give the handler [a,b,c,d].
        if (auto* browse = std::get_if<wire::SBrowseAck>(&message); browse && !parts.empty())
        {
            parts.insert(parts.end(), std::make_move_iterator(browse->elements.begin()),
                         std::make_move_iterator(browse->elements.end()));
            browse->elements = std::move(parts);
        }
        // Called outside m_Lock, so the handler may send further requests.
        onAnswer(S_OK, std::move(message));
    }
    std::map<std::uint32_t, SSent> unanswered;
    {
        std::lock_guard guard(m_Lock);
        // Cleared under m_Lock, so Send refuses new requests and none can be added after the swap.
        m_bOpen = false;
        m_bStopPing = true;
        unanswered.swap(m_Sent);
    }
    m_PingWake.notify_all();
    // Each fails with an empty message, which ends every Exchange still waiting.
    for (auto& [id, sent] : unanswered)
        sent.onAnswer(E_FAIL, wire::CServerMessage{});
    // A server that refuses the hello and hangs up was never connected.
    if (!m_bClosing && m_bGreeted && m_Lost)
        m_Lost();
}

void COpcClientConnection::PingLoop(std::uint32_t periodMs)
{
    // Example: with monitoring at 5000 ms a ping must be answered in 5 s; without monitoring it
    // gets timeoutMs.
    const std::uint32_t answerMs = m_Options.monitor && m_Options.monitorTimeoutMs > 0
                                       ? m_Options.monitorTimeoutMs
                                       : m_Options.timeoutMs;
    while (true)
    {
        {
            std::unique_lock guard(m_Lock);
            if (m_PingWake.wait_for(guard, std::chrono::milliseconds(periodMs),
                                    [this] { return m_bStopPing; }))
                return;
        }
        // A request in progress shows that the connection lives, until it
        // has waited longer than a call may.
        const auto callTime = std::chrono::milliseconds(m_Options.timeoutMs);
        {
            std::lock_guard guard(m_Lock);
            // While any request is pending, no ping is sent this round.
            if (const auto wait = OldestWait())
            {
                if (*wait > callTime)
                {
                    // A request older than timeoutMs ends the connection; the reader then fails it
                    // and may report the loss.
                    shutdown(m_Fd, SHUT_RDWR);
                    return;
                }
                continue;
            }
        }
        // So does one sent while the ping waits (the server answers the
        // ping after it): its answer may be late, the ping's with it.
        const auto busy = [this, callTime]
        {
            std::lock_guard guard(m_Lock);
            // More than one because the ping itself is in m_Sent, which also guarantees OldestWait
            // has a value.
            return m_Sent.size() > 1 && *OldestWait() <= callTime;
        };
        // No answer means the ping timed out and Exchange aborted, or the connection ended; either
        // way the pinger stops.
        if (!Exchange(wire::SPing{}, answerMs, {}, busy))
            return;
    }
}
} // namespace opcda::client
