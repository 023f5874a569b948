/*
 * Serves OPC DA sessions over a Unix socket. An accept thread polls the listening socket and an
 * eventfd that Stop signals, applies a per-user client quota, and keeps one CConnection per client
 * in a shared list. Each connection runs a reader thread, which waits for a hello, opens a session
 * and answers requests through CDispatcher. It also runs a writer thread, which sends frames from
 * a byte-bounded queue that answers, data changes and shutdown notices all pass through. Reap
 * destroys finished connections, joining their threads outside the list lock, and Stop wakes the
 * accept thread, unlinks the socket and ends every connection.
 */
#include "opcda/OpcSocketServer.h"

#include "opcda/OpcWire.h"

#include "common/ReceiveBuffer.h"
#include "common/rpc/PeerLogGate.h"
#include "common/rpc/PeerQuota.h"
#include "common/rpc/RpcSocket.h"
#include "platform/Clock.h"
#include "platform/Cp1252.h"
#include "platform/EscapedText.h"
#include "platform/FreeMemory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace opcda
{
using namespace wire;

// State shared by the accept thread, every connection and the owner; connections hold a reference
// to it, so it must outlive them.
struct COpcSocketServer::SShared
{
    explicit SShared(Application& a) : app(a) {}

    Application& app;
    std::function<void(char, const std::string&)> log;
    std::function<uid_t(int)> peerUid;
    // A slot per peer user, at most kMaxClients: AcceptLoop takes one, and ~CConnection gives it
    // back.
    tov::rpc::CPeerQuota clientSlots{kMaxClients};
    tov::rpc::CPeerLogGate peerLines;
    std::string path;
    int listenFd = -1;
    // An eventfd that Stop writes to so that the accept thread's poll returns.
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    class CConnection;
    // Guards connections only; each connection's queue has its own lock.
    mutable std::mutex lock;
    std::list<std::unique_ptr<CConnection>> connections;

    void Log(char level, const std::string& text)
    {
        if (log)
            log(level, text);
    }
    // A line that each connection of a peer may bring: thinned per peer
    // user and kind, so that one user's flood leaves the log's other lines.
    void LogPeer(char level, uid_t uid, std::string_view kind, const std::string& text)
    {
        // Line gives nothing when this user's lines of this kind are being thinned.
        if (const auto line = peerLines.Line(uid, kind, text))
            Log(level, *line);
    }
    void AcceptLoop();
    void Reap(bool all);
};

namespace
{
// The layer's text is Windows-1252, and the wire carries UTF-8.
std::string ToWire(const std::string& layerText)
{
    return platform::Cp1252ToUtf8(layerText);
}

// The layer's answers for the entries whose ID has a Windows-1252 form; the
// others are unknown items. idOf gives an entry's ID.
template <class T, class Id, class Call>
std::vector<SItemResult> ForLayerIds(const std::vector<T>& wireEntries, Id idOf, Call call)
{
    // Entries whose ID does not convert keep their place and get OPC_E_BADTYPE; the rest go to
    // call in order and are mapped back through indexes. For IDs [a, bad, c], call gets [a, c] and
    // its second answer lands in results[2].
    std::vector<SItemResult> results(wireEntries.size());
    std::vector<T> entries;
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < wireEntries.size(); ++i)
    {
        T entry = wireEntries[i];
        const std::string wireId = idOf(entry);
        // The converted ID is written back into the entry's own field through the reference idOf
        // returns, so call sees layer text.
        if (Utf8ToLayerText(wireId, idOf(entry)))
        {
            entries.push_back(std::move(entry));
            indexes.push_back(i);
        }
        else
            results[i].result = OPC_E_BADTYPE;
    }
    if (!entries.empty())
    {
        const std::vector<SItemResult> answered = call(entries);
        // If call answers fewer entries than it was given, the rest keep a default SItemResult.
        for (std::size_t k = 0; k < indexes.size() && k < answered.size(); ++k)
            results[indexes[k]] = answered[k];
    }
    return results;
}

// One request of a connected client, answered by its session.
class CDispatcher
{
public:
    explicit CDispatcher(CDaSession& session) : m_Session(session) {}

    CServerMessage operator()(const SHello&) { return SHelloAck{}; } // only the first counts
    CServerMessage operator()(const SBrowse& m)
    {
        SBrowseAck ack;
        std::string id;
        // A browse ID that cannot be converted is refused with E_INVALIDARG before the session is
        // asked.
        if (!Utf8ToLayerText(m.itemId, id))
        {
            ack.result = E_INVALIDARG;
            return ack;
        }
        ack.result = m_Session.Browse(id, ack.elements);
        // Names and IDs go back to UTF-8 for the wire.
        for (SBrowseElement& element : ack.elements)
        {
            element.name = ToWire(element.name);
            element.itemId = ToWire(element.itemId);
        }
        return ack;
    }
    CServerMessage operator()(const SValidate& m)
    {
        return SValidateAck{ForLayerIds(
            m.itemIds, [](std::string& id) -> std::string& { return id; },
            [this](const std::vector<std::string>& ids) { return m_Session.ValidateItems(ids); })};
    }
    CServerMessage operator()(const SAddGroup& m)
    {
        SAddGroupAck ack;
        ack.result = m_Session.AddGroup(m.updateRate, m.active, ack.groupHandle, ack.revisedRate);
        return ack;
    }
    CServerMessage operator()(const SSetGroupState& m)
    {
        SSetGroupStateAck ack;
        // A field whose flag is not set is passed as nullopt.
        ack.result = m_Session.SetGroupState(
            m.groupHandle, m.setRate ? std::optional(m.updateRate) : std::nullopt,
            m.setActive ? std::optional(m.active) : std::nullopt, ack.revisedRate);
        return ack;
    }
    CServerMessage operator()(const SRemoveGroup& m)
    {
        return SRemoveGroupAck{m_Session.RemoveGroup(m.groupHandle)};
    }
    CServerMessage operator()(const SAddItems& m)
    {
        return SAddItemsAck{ForLayerIds(
            m.items, [](SItemDef& item) -> std::string& { return item.itemId; },
            [&](const std::vector<SItemDef>& items)
            { return m_Session.AddItems(m.groupHandle, items); })};
    }
    CServerMessage operator()(const SRemoveItems& m)
    {
        return SRemoveItemsAck{m_Session.RemoveItems(m.groupHandle, m.serverHandles)};
    }
    CServerMessage operator()(const SRead& m)
    {
        return SReadAck{m_Session.Read(m.groupHandle, m.serverHandles)};
    }
    CServerMessage operator()(const SWrite& m)
    {
        return SWriteAck{m_Session.Write(m.groupHandle, m.serverHandles, m.values)};
    }
    CServerMessage operator()(const SPing&) { return SPong{}; }

private:
    CDaSession& m_Session;
};
} // namespace

class COpcSocketServer::SShared::CConnection
{
public:
    // If the reader thread cannot start, the connection is marked finished so that the next Reap
    // removes it.
    CConnection(SShared& shared, int fd, uid_t uid) : m_Shared(shared), m_Fd(fd), m_Uid(uid)
    {
        try
        {
            m_Reader = std::thread([this] { Serve(); });
        }
        catch (const std::system_error&)
        {
            // No thread for this connection: it ends, the others go on.
            m_Shared.Log('E', "Client dropped: no thread could be started for it");
            m_bFinished = true;
        }
    }
    // The order matters: the reader is joined (and it has already joined the writer) before the
    // descriptor is closed, so no thread uses a closed or reused descriptor, and the slot is
    // returned last.
    ~CConnection()
    {
        EndReading();
        if (m_Reader.joinable())
            m_Reader.join();
        close(m_Fd);
        m_Shared.clientSlots.Give(m_Uid);
    }
    bool Finished() const { return m_bFinished; }
    // Ends the connection from any thread; the reader then closes the session.
    void Drop() { shutdown(m_Fd, SHUT_RDWR); }
    // Ends the reader but lets the writer send what is queued, a shutdown
    // notice among it; a client that reads nothing cannot hold the stop.
    void EndReading()
    {
        // Each blocked send now gives up after one second, so a writer stuck on a client that does
        // not read cannot hold up Stop.
        const timeval limit{1, 0};
        setsockopt(m_Fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        shutdown(m_Fd, SHUT_RD);
    }

private:
    void Serve()
    {
        // Last: what the session held is given back once it is freed.
        const platform::CReturnFreeMemoryOnExit giveBack;
        // The check period in milliseconds becomes a receive time-out; 2500 gives {2, 500000}, and
        // a client that is silent that long is dropped.
        const std::uint32_t period = m_Shared.app.getClientCheckPeriod();
        if (period > 0)
        {
            const timeval timeout{static_cast<time_t>(period / 1000),
                                  static_cast<suseconds_t>((period % 1000) * 1000)};
            setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        }
        // The writer must run before Hello, because the hello answer also goes through the queue.
        std::thread writer;
        try
        {
            writer = std::thread([this] { WriteLoop(); });
        }
        catch (const std::system_error&)
        {
            m_Shared.Log('E', "Client dropped: no thread could be started for it");
            Drop();
            m_bFinished = true;
            return;
        }
        std::shared_ptr<CDaSession> session;
        if (Hello(session))
            ServeRequests(*session);
        // The callbacks are cleared before Close so that the session cannot push into this
        // connection once it is ending.
        if (session)
        {
            session->SetDataChangeCallback(nullptr);
            session->SetShutdownCallback(nullptr);
            session->Close();
        }
        {
            // With m_bClosing set under the lock, the writer sends what is still queued and then
            // returns.
            std::lock_guard guard(m_Lock);
            m_bClosing = true;
        }
        m_Wake.notify_all();
        writer.join();
        Drop(); // the client sees the end at once, not when the connection is reaped
        // Set last, because Reap destroys the connection once it sees this flag.
        m_bFinished = true;
    }

    bool Hello(std::shared_ptr<CDaSession>& session)
    {
        CClientMessage message;
        std::uint32_t requestId = 0;
        // Until a hello arrives, the wait is OpcHelloWait (10000 ms by default) rather than the
        // check period.
        if (!ReadMessage(message, requestId,
                         static_cast<int>(platform::Timeout("OpcHelloWait", 10000))))
            return false;
        const SHello* hello = std::get_if<SHello>(&message);
        SHelloAck ack;
        ack.clientCheckPeriod = m_Shared.app.getClientCheckPeriod();
        ack.progId = ToWire(m_Shared.app.getIdentity().progId);
        ack.vendorInfo = ToWire(m_Shared.app.getIdentity().vendorInfo);
        // Versions from kOldestProtocolVersion to kProtocolVersion are accepted. The ack is sent
        // in every case, and on refusal the session stays null, so Hello returns false.
        if (hello == nullptr || hello->version < kOldestProtocolVersion ||
            hello->version > kProtocolVersion)
            m_Shared.LogPeer('E', m_Uid, "no hello",
                             "Client refused: no hello of protocol version " +
                                 std::to_string(kOldestProtocolVersion) + " to " +
                                 std::to_string(kProtocolVersion));
        else if (!(session = m_Shared.app.openSession(platform::Utf8ToCp1252(hello->clientName))))
            m_Shared.Log('W', "Client refused: the server does not serve");
        else
        {
            m_Shared.Log('T',
                         "Client \"" + platform::EscapedText(hello->clientName) + "\" connected");
            ack.result = S_OK;
            // The client's version is the one spoken on this connection.
            ack.version = m_wVersion = hello->version;
            // Data changes and shutdown notices use request id 0 and share the queue with the
            // answers.
            session->SetDataChangeCallback(
                [this](std::uint32_t group, const std::vector<SItemValue>& items)
                { PushDataChange(group, items.begin(), items.end()); });
            session->SetShutdownCallback([this](const std::string& reason)
                                         { Push(SShutdown{ToWire(reason)}, 0); });
        }
        Push(ack, requestId);
        return session != nullptr;
    }

    void ServeRequests(CDaSession& session)
    {
        CDispatcher dispatcher(session);
        CClientMessage message;
        std::uint32_t requestId = 0;
        while (ReadMessage(message, requestId))
        {
            CServerMessage answer = std::visit(dispatcher, message);
            // From protocol version 2, a browse answer may span several frames; older clients get
            // one frame, emptied if it is too large.
            if (auto* browse = std::get_if<SBrowseAck>(&answer); browse && m_wVersion >= 2)
                PushBrowseAnswer(std::move(*browse), requestId);
            else
                Push(answer, requestId);
        }
    }

    // However many frames the answer takes; each waits for room in the
    // queue, so that a station of any size reaches a client that reads.
    void PushBrowseAnswer(SBrowseAck answer, std::uint32_t requestId)
    {
        std::vector<std::vector<std::uint8_t>> frames;
        if (!EncodeBrowseAnswer(std::move(answer), requestId, frames))
        {
            m_Shared.Log('E', "An answer too large for the protocol is sent empty");
            return Push(SBrowseAck{}, requestId);
        }
        // One deadline, OpcAnswerWait (30000 ms by default), covers every frame of the answer.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(platform::Timeout("OpcAnswerWait", 30000));
        for (std::vector<std::uint8_t>& frame : frames)
            if (!EnqueueWhenRoom(std::move(frame), deadline))
                return;
    }

    // False at the end of the stream, after the check period (or idleMs)
    // without a byte, for a frame that does not complete in time or whose
    // peer hangs up inside it, and for a frame that is not a client request.
    bool ReadMessage(CClientMessage& message, std::uint32_t& requestId, int idleMs = -1)
    {
        m_Decoder.Next();
        // idleMs bounds the wait for a frame's first byte (−1 leaves it to the receive time-out),
        // and OpcFrameWait bounds a frame once it has begun.
        if (!tov::rpc::ReadFrame(m_Fd, m_Inbox, m_Decoder, idleMs,
                                 static_cast<int>(platform::Timeout("OpcFrameWait", 10000))))
        {
            // EAGAIN or EWOULDBLOCK comes from the SO_RCVTIMEO time-out.
            const bool timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
            // The cases are checked in order: a broken length, then a started frame that timed out
            // or was cut off, then the hello wait, then the check period. A plain end of stream
            // between frames logs nothing.
            if (m_Decoder.State() == CFrameDecoder::EState::Broken)
                m_Shared.LogPeer('E', m_Uid, "frame length",
                                 "Client dropped: frame length out of range");
            else if (m_Decoder.Started() && timedOut)
                m_Shared.LogPeer('E', m_Uid, "frame time",
                                 "Client dropped: frame not complete in time");
            else if (m_Decoder.Started())
                m_Shared.LogPeer('E', m_Uid, "frame hang-up",
                                 "Connection closed: peer hung up inside a frame");
            else if (idleMs >= 0)
                m_Shared.LogPeer('E', m_Uid, "no hello", "Client dropped: no hello in time");
            else if (timedOut)
                m_Shared.Log('W', "Client dropped: nothing received within the check period");
            return false;
        }
        if (!DecodeClientMessage(m_Decoder.Payload(), requestId, message))
            m_Shared.Log('E', "Client dropped: malformed message");
        else if (requestId == 0)
            m_Shared.Log('E', "Client dropped: a request with id 0");
        else
            return true;
        return false;
    }

    // Data changes that do not fit one frame go in several.
    template <class It> void PushDataChange(std::uint32_t group, It begin, It end)
    {
        std::vector<std::uint8_t> frame;
        if (EncodeFrame(SDataChange{group, std::vector<SItemValue>(begin, end)}, 0, frame))
            return Enqueue(std::move(frame));
        // A batch that is too large is halved until it fits: 10 items become 5 + 5, and so on
        // down. A single item that still does not fit is dropped with a warning.
        if (end - begin < 2)
            return m_Shared.Log('W', "A value too large for the protocol is not sent");
        const It middle = begin + (end - begin) / 2;
        PushDataChange(group, begin, middle);
        PushDataChange(group, middle, end);
    }

    void Push(const CServerMessage& message, std::uint32_t requestId)
    {
        std::vector<std::uint8_t> frame;
        if (!EncodeFrame(message, requestId, frame))
        {
            // Too large for a frame: the answer of its kind without contents.
            m_Shared.Log('E', "An answer too large for the protocol is sent empty");
            // The same message type, default-constructed, so the client still gets an answer to
            // its request id.
            std::visit([&](const auto& m)
                       { EncodeFrame(std::decay_t<decltype(m)>{}, requestId, frame); },
                       message);
        }
        Enqueue(std::move(frame));
    }

    void Enqueue(std::vector<std::uint8_t> frame)
    {
        {
            std::lock_guard guard(m_Lock);
            // Once closing, new frames are discarded.
            if (m_bClosing)
                return;
            m_QueuedBytes += frame.size();
            // Going over kMaxQueuedBytes drops the client at once instead of blocking the caller.
            if (m_QueuedBytes > kMaxQueuedBytes)
            {
                m_bClosing = true;
                m_Shared.Log('E', "Client dropped: it does not take its data");
                Drop();
            }
            else
                m_Queue.push_back(std::move(frame));
        }
        m_Wake.notify_all();
    }

    // A part of an answer waits until the deadline for the queue to hold at
    // most half its bytes, so that data changes still find room; a client
    // that takes nothing meanwhile is dropped.
    bool EnqueueWhenRoom(std::vector<std::uint8_t> frame,
                         std::chrono::steady_clock::time_point deadline)
    {
        {
            std::unique_lock guard(m_Lock);
            // Parts of an answer may fill only half the limit, leaving the other half for data
            // changes. room is false only when the deadline passed without space.
            const bool room = m_Wake.wait_until(
                guard, deadline,
                [&] { return m_bClosing || m_QueuedBytes + frame.size() <= kMaxQueuedBytes / 2; });
            if (m_bClosing)
                return false;
            if (!room)
            {
                m_bClosing = true;
                m_Shared.Log('E', "Client dropped: it does not take its data");
                Drop();
                return false;
            }
            m_QueuedBytes += frame.size();
            m_Queue.push_back(std::move(frame));
        }
        m_Wake.notify_all();
        return true;
    }

    void WriteLoop()
    {
        // The lock is held except during the send. The loop returns only when the queue is empty,
        // so a closing connection still sends the frames already queued.
        std::unique_lock guard(m_Lock);
        while (true)
        {
            m_Wake.wait(guard, [this] { return m_bClosing || !m_Queue.empty(); });
            if (m_Queue.empty())
                return;
            std::vector<std::uint8_t> frame = std::move(m_Queue.front());
            m_Queue.pop_front();
            guard.unlock();
            const bool sent = tov::rpc::WriteAll(m_Fd, frame.data(), frame.size());
            guard.lock();
            // Bytes count against the limit until they are written, and the notify wakes
            // EnqueueWhenRoom.
            m_QueuedBytes -= frame.size();
            m_Wake.notify_all(); // an answer in parts may wait for the room
            // After a failed send, the rest of the queue is discarded and the connection is ended.
            if (!sent)
            {
                m_Queue.clear();
                m_bClosing = true;
                Drop();
                return;
            }
        }
    }

    SShared& m_Shared;
    const int m_Fd;
    const uid_t m_Uid;
    // The bytes a receive brought beyond the current frame, kept for the next one.
    tov::CReceiveBuffer m_Inbox; // what a receive brought beyond a frame, for the next
    // Frames whose payload is larger than kMaxFramePayload are rejected.
    CFrameDecoder m_Decoder{kMaxFramePayload};
    // Read by ServeRequests to choose how a browse answer is framed.
    std::uint16_t m_wVersion = kOldestProtocolVersion; // spoken since the hello
    std::thread m_Reader;
    // Atomic, because it is set by the reader and read by Reap on other threads.
    std::atomic<bool> m_bFinished{false};

    std::mutex m_Lock; // the queue
    std::condition_variable m_Wake; // the writer's queue, and room in it
    std::deque<std::vector<std::uint8_t>> m_Queue;
    std::size_t m_QueuedBytes = 0;
    bool m_bClosing = false;
};

void COpcSocketServer::SShared::Reap(bool all)
{
    std::list<std::unique_ptr<CConnection>> ended;
    {
        std::lock_guard guard(lock);
        for (auto it = connections.begin(); it != connections.end();)
        {
            // With all set, every connection stops reading before any of them is joined, so they
            // wind down together.
            if (all)
                (*it)->EndReading();
            if (all || (*it)->Finished())
                ended.splice(ended.end(), connections, it++);
            else
                ++it;
        }
    }
    // The destructors join threads, which can take up to the send time-out, so they run after the
    // list lock is released.
    ended.clear(); // joins, outside the lock
}

void COpcSocketServer::SShared::AcceptLoop()
{
    tov::rpc::CAcceptor acceptor;
    bool atLimit = false;
    while (!stopping)
    {
        // Without a spare descriptor the limit is waited out instead.
        const bool pause = atLimit && !acceptor.HasSpare();
        pollfd fds[2] = {{pause ? -1 : listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready =
            poll(fds, 2, pause ? static_cast<int>(platform::Timeout("OpcAcceptPause", 100)) : -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            Log('E', std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        // The loop goes on only when the listening socket is readable, or when a pause timed out
        // and the accept should be retried; readiness of the eventfd alone just rechecks stopping.
        if (stopping || ((fds[0].revents & POLLIN) == 0 && !(pause && ready == 0)))
            continue;
        // Finished connections are reaped first, so their descriptors and slots are free for the
        // new client.
        Reap(false);
        const bool wasAtLimit = atLimit;
        const int fd = acceptor.Accept(listenFd, atLimit);
        // Logged only when the limit is first reached, not on every retry.
        if (atLimit && !wasAtLimit)
            Log('E', "Out of descriptors: new clients are closed");
        if (fd < 0)
            continue;
        const uid_t uid = peerUid(fd);
        // The quota is counted per peer user, not per connection.
        if (!clientSlots.TryTake(uid))
        {
            LogPeer('E', uid, "too many",
                    "Client refused: too many clients (" + tov::rpc::PeerText(fd) + ")");
            close(fd);
            continue;
        }
        LogPeer('T', uid, "connect", "Connection from " + tov::rpc::PeerText(fd));
        std::lock_guard guard(lock);
        connections.push_back(std::make_unique<CConnection>(*this, fd, uid));
    }
}

COpcSocketServer::COpcSocketServer(Application& app) : m_Shared(std::make_shared<SShared>(app)) {}

COpcSocketServer::~COpcSocketServer()
{
    Stop();
}

HRESULT COpcSocketServer::Start(const SSocketConfig& config)
{
    SShared& shared = *m_Shared;
    shared.log = config.log;
    // Without a configured lookup, the peer user comes from tov::rpc::PeerUid.
    shared.peerUid = config.peerUid ? config.peerUid : tov::rpc::PeerUid;
    gid_t group = static_cast<gid_t>(-1);
    // An unknown group is logged, and the socket is still created with group −1.
    if (!config.group.empty() && !tov::rpc::LookupGroup(config.group, group))
        shared.Log('E', "Socket group \"" + config.group +
                            "\" not found, the socket keeps the server's group");
    const int error = tov::rpc::ListenUnix(config.path, group, shared.listenFd);
    if (error != 0)
    {
        shared.Log('E', "Cannot listen on " + config.path + ": " + std::strerror(error));
        return E_FAIL;
    }
    shared.path = config.path;
    shared.wakeFd = eventfd(0, EFD_CLOEXEC);
    // The lambda captures shared by reference; m_Shared keeps it alive, and the destructor calls
    // Stop, which joins this thread.
    shared.acceptThread = std::thread([&shared] { shared.AcceptLoop(); });
    return S_OK;
}

void COpcSocketServer::Stop()
{
    SShared& shared = *m_Shared;
    // A listenFd below zero means the server was never started or is already stopped, so repeated
    // calls return here.
    if (shared.listenFd < 0)
        return;
    shared.stopping = true;
    const std::uint64_t one = 1;
    // stopping is set before the write, so the woken loop sees it and exits.
    [[maybe_unused]] const ssize_t written = write(shared.wakeFd, &one, sizeof(one));
    shared.acceptThread.join();
    close(shared.listenFd);
    close(shared.wakeFd);
    shared.listenFd = shared.wakeFd = -1;
    // The socket path is removed so that it does not outlive the server.
    unlink(shared.path.c_str());
    // Runs after the accept thread is joined, so no new connection can appear meanwhile.
    shared.Reap(true);
}

int COpcSocketServer::ConnectedClients() const
{
    // Finished connections are reaped first so they are not counted.
    m_Shared->Reap(false);
    std::lock_guard guard(m_Shared->lock);
    return static_cast<int>(m_Shared->connections.size());
}
} // namespace opcda
