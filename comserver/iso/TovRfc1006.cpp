/*
 * Carries RFC 1006 over one TCP socket. ConnectLine opens the socket non-blocking, binds, resolves
 * and connects within a time-out, then makes it blocking, sends CR and reads exactly the CC. Only
 * after all that does it publish the descriptor under m_Lock with a new connection number. SendDT,
 * SendFastAck and ReceiveDT each hold a CUse while they work, so a Disconnect from another thread
 * only shuts the socket down and defers its close until the last user leaves. Receives go through
 * ReadExact, which keeps bytes received ahead in an inbox and resets SO_RCVTIMEO only when the
 * deadline has moved.
 */
#include "comserver/iso/TovRfc1006.h"

#include "common/IsoS7Codec.h"
#include "comserver/core/TovLog.h"
#include "platform/Clock.h"
#include "platform/WsaError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
constexpr const char* kClass = "CTovRFC1006::";
// Sending, and every wait after the first byte of something received.
constexpr std::uint32_t kTransferMs = 10'000;
// Passed to platform::Timeout under the key Rfc1006Connect to bound the TCP connect.
constexpr std::uint32_t kConnectMs = 10'000;
// A closed connection or any other socket error during a transfer.
constexpr TovResult kSocketFailed = tov::TOV_E_TIMEOUT_CONNECT;

std::uint32_t TransferMs()
{
    return platform::Timeout("Rfc1006Transfer", kTransferMs);
}

// Millisecond ticks; every deadline below is an absolute tick value compared against this.
std::uint64_t Now()
{
    return platform::Clock().TickMs();
}

// Falls back to the bare number when TovResultText has no text for the result.
std::string ErrorText(TovResult result)
{
    const std::string_view text = tov::TovResultText(result);
    if (!text.empty())
        return std::string(text);
    return "Winsock error " + std::to_string(result);
}

// 1 when the socket is ready, 0 at the deadline, -1 on an error.
int WaitFor(int iSocket, short events, std::uint64_t deadline)
{
    // Each pass recomputes what is left, so an EINTR never stretches the wait past the deadline.
    for (;;)
    {
        const std::uint64_t now = Now();
        if (now >= deadline)
            return 0;
        pollfd pfd{iSocket, events, 0};
        const std::uint64_t left = deadline - now;
        // poll takes an int of milliseconds, so longer waits are clamped and the loop polls again.
        const int r = ::poll(&pfd, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (r > 0)
            return 1;
        // A poll that returns 0 or is interrupted loops back; the deadline check at the top then
        // returns 0.
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

// A connection's receiving side: its socket, what was received ahead and
// the receive time-out last set on the socket (0 while none is known).
struct SReceiver
{
    // References, so that ReadExact, which takes the struct by value, still updates the caller's
    // inbox and its remembered time-out.
    int iSocket;
    tov::CReceiveBuffer& inbox;
    std::uint32_t& uWaitMs;
};

// Lets the next receive wait no longer than left ms. The time-out is set
// again only when the one set would end after the deadline or more than
// kWaitSlackMs before it, so that a run of equal waits costs no system call.
constexpr std::uint32_t kWaitSlackMs = 2;
// Example: with 1000 set, a wait of 1001 or 1002 keeps it, while 999 or 1003 sets it again. The
// socket may therefore time out up to 2 ms early but never late. ReadExact passes left of at least
// 1, so a zero time-out, which would mean no time-out at all, is never set.
bool SetReceiveWait(SReceiver& receiver, std::uint64_t left)
{
    const auto ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, UINT32_MAX));
    const std::uint64_t set = receiver.uWaitMs;
    // uWaitMs of 0 means the socket's time-out is unknown, so it is always set in that case.
    if (set != 0 && set <= ms && set + kWaitSlackMs >= ms)
        return true;
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(ms / 1000);
    wait.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    if (::setsockopt(receiver.iSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        return false;
    // Remembered only after setsockopt succeeds, so a failed set is tried again on the next call.
    receiver.uWaitMs = ms;
    return true;
}

// Takes exactly n bytes from the inbox, receiving into it what is missing:
// the first byte until firstDeadline, the rest within the transfer time-out
// from the first. The receive waits itself (the socket blocks, under a
// receive time-out): one system call for each piece that arrives.
// bReadAhead lets a receive take more than n bytes, which stay in the inbox.
TovResult ReadExact(SReceiver receiver, std::uint8_t* p, std::size_t n, std::uint64_t firstDeadline,
                    bool& bGotAny, bool bReadAhead)
{
    tov::CReceiveBuffer& inbox = receiver.inbox;
    // Bytes already in the inbox count as the first byte having arrived, so the shorter transfer
    // time-out applies instead of firstDeadline.
    std::uint64_t deadline = inbox.Size() > 0 ? Now() + TransferMs() : firstDeadline;
    bGotAny = bGotAny || inbox.Size() > 0;
    // On the time-out return, bGotAny tells the caller whether anything had arrived, which
    // ReceiveDT uses to tell a quiet line from a broken message.
    while (inbox.Size() < n)
    {
        const std::uint64_t now = Now();
        if (now >= deadline)
            return platform::WSAETIMEDOUT;
        if (!SetReceiveWait(receiver, deadline - now))
            return kSocketFailed;
        std::span<std::uint8_t> room = inbox.Room();
        // Without read-ahead, recv asks only for the missing bytes. WaitForCC relies on this: its
        // inbox is local and discarded, so anything after the CC must stay in the socket for
        // ReceiveDT.
        if (!bReadAhead)
            room = room.first(n - inbox.Size());
        const ssize_t r = ::recv(receiver.iSocket, room.data(), room.size(), 0);
        if (r > 0)
        {
            // The first byte of this read has just arrived, so the rest gets a fresh transfer
            // time-out from now.
            if (inbox.Size() == 0)
                deadline = Now() + TransferMs();
            bGotAny = true;
            inbox.Commit(static_cast<std::size_t>(r));
            continue;
        }
        // 0 means the peer closed the connection.
        if (r == 0)
            return kSocketFailed;
        // EAGAIN/EWOULDBLOCK is what a blocking recv returns when SO_RCVTIMEO expires; the loop
        // then checks the deadline and returns WSAETIMEDOUT.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return kSocketFailed;
    }
    inbox.Take(p, n);
    return tov::TOV_OK;
}

// Sends without blocking: a full send buffer is waited out in poll, within
// the transfer time-out.
TovResult WriteAll(int iSocket, const std::uint8_t* p, std::size_t n)
{
    // One deadline for the whole buffer, not for each piece sent.
    const std::uint64_t deadline = Now() + TransferMs();
    std::size_t sent = 0;
    while (sent < n)
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE; MSG_DONTWAIT
        // keeps the now blocking socket from blocking here.
        const ssize_t r = ::send(iSocket, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0)
        {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return kSocketFailed;
        // A full send buffer is waited out until the socket is writable or the deadline passes.
        const int w = WaitFor(iSocket, POLLOUT, deadline);
        if (w == 0)
            return platform::WSAETIMEDOUT;
        if (w < 0)
            return kSocketFailed;
    }
    return tov::TOV_OK;
}

// The remote host as a dotted address or, when it is none, by name. Every
// failure of the resolver, a temporary one too, means "host not found".
bool ResolveHost(const std::string& strHost, in_addr& addr)
{
    // A dotted address skips the resolver.
    if (::inet_pton(AF_INET, strHost.c_str(), &addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    const int gai = ::getaddrinfo(strHost.c_str(), nullptr, &hints, &pResult);
    if (gai != 0 || pResult == nullptr)
    {
        LogMessage('E', kClass, "Connect", nullptr, "gethostbyname() failed. Errortext: %s",
                   gai != 0 ? ::gai_strerror(gai) : "no address");
        return false;
    }
    // Only the first IPv4 result is used.
    addr = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr;
    ::freeaddrinfo(pResult);
    return true;
}
} // namespace

// Snapshots the descriptor and connection number under the lock, and counts a user only when a
// socket is open; the destructor mirrors that test.
CTovRFC1006::CUse::CUse(CTovRFC1006& owner) : m_Owner(owner)
{
    std::lock_guard lock(owner.m_Lock);
    m_iSocket = owner.m_iSocket;
    m_uConnection = owner.m_uConnection;
    if (m_iSocket >= 0)
        ++owner.m_nUsers;
}

CTovRFC1006::CUse::~CUse()
{
    if (m_iSocket < 0)
        return;
    std::lock_guard lock(m_Owner.m_Lock);
    // Deferred closes wait until no call uses any descriptor, so a number still held by a call
    // cannot be reused for a new socket meanwhile.
    if (--m_Owner.m_nUsers == 0)
    {
        for (const int iSocket : m_Owner.m_Closing)
            ::close(iSocket);
        m_Owner.m_Closing.clear();
    }
}

CTovRFC1006::~CTovRFC1006()
{
    Disconnect();
}

bool CTovRFC1006::IsConnected() const
{
    std::lock_guard lock(m_Lock);
    return m_iSocket >= 0;
}

// Also runs from the destructor and at the start of ConnectLine.
void CTovRFC1006::Disconnect()
{
    std::lock_guard lock(m_Lock);
    if (m_iSocket >= 0)
    {
        ::shutdown(m_iSocket, SHUT_RDWR);
        if (m_nUsers == 0)
            ::close(m_iSocket);
        else
            m_Closing.push_back(m_iSocket);
        m_iSocket = -1;
    }
    // A zero TPDU size makes SendDT refuse until the next successful ConnectLine.
    m_uTpduSize = 0;
    m_uPeerRef = 0;
}

TovResult CTovRFC1006::Fail(TovResult result)
{
    Disconnect();
    return result;
}

// The descriptor is returned through iSocket even on failure, so that ConnectLine can close it;
// the early returns leave it open.
TovResult CTovRFC1006::Connect(int& iSocket, const std::string& strLocalIp,
                               const std::string& strRemoteHost)
{
    static constexpr const char* kMethod = "Connect";
    // Non-blocking so that the connect below can be bounded by WaitFor.
    iSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (iSocket < 0)
    {
        const TovResult result = platform::WsaErrorFromErrno(errno);
        LogMessage('E', kClass, kMethod, this, "socket() failed. Errortext: %s",
                   ErrorText(result).c_str());
        return result;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // An empty local address leaves sin_addr zero (any address); port 0 lets bind pick a free
    // port.
    if (!strLocalIp.empty() && ::inet_pton(AF_INET, strLocalIp.c_str(), &local.sin_addr) != 1)
        return platform::WSAEADDRNOTAVAIL;
    if (::bind(iSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return platform::WsaErrorFromErrno(errno);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(m_uPort);
    if (!ResolveHost(strRemoteHost, remote.sin_addr))
        return platform::WSAHOST_NOT_FOUND;

    // Bounded by the transport's time-out, so that a dead address cannot
    // hold the calling client for the system's minutes.
    TovResult result = tov::TOV_OK;
    // On a non-blocking socket, connect normally reports EINPROGRESS, and the outcome comes later
    // through SO_ERROR.
    if (::connect(iSocket, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
    {
        if (errno != EINPROGRESS)
            result = platform::WsaErrorFromErrno(errno);
        else
        {
            const int w =
                WaitFor(iSocket, POLLOUT, Now() + platform::Timeout("Rfc1006Connect", kConnectMs));
            int error = 0;
            socklen_t len = sizeof error;
            // Three outcomes: a deadline hit is a time-out, a poll error uses errno, and otherwise
            // SO_ERROR holds the connect's own result.
            if (w == 0)
                result = platform::WSAETIMEDOUT;
            else if (w < 0)
                result = platform::WsaErrorFromErrno(errno);
            else if (::getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                result = platform::WsaErrorFromErrno(errno);
            else
                result = platform::WsaErrorFromErrno(error);
        }
    }
    if (result != tov::TOV_OK)
    {
        LogMessage('E', kClass, kMethod, this, "connect() failed. Errortext: %s",
                   ErrorText(result).c_str());
        return result;
    }
    // Keepalive is best effort; its result is not checked.
    const int on = 1;
    ::setsockopt(iSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Connected: receives block from now on, under their time-outs.
    if (::fcntl(iSocket, F_SETFL, ::fcntl(iSocket, F_GETFL) & ~O_NONBLOCK) != 0)
        return platform::WsaErrorFromErrno(errno);
    return tov::TOV_OK;
}

// Only uSlot varies in the request; any send failure is logged and returned, and the caller closes
// the socket.
TovResult CTovRFC1006::SendCR(int iSocket, std::uint8_t uSlot)
{
    const auto cr = rfc1006::BuildCR(uSlot);
    const TovResult result = WriteAll(iSocket, cr.data(), cr.size());
    if (result != tov::TOV_OK)
        LogMessage('E', kClass, "SendCR", this, "Error on sending RFC1006 CR. Errortext: %s",
                   ErrorText(result).c_str());
    else
        LogMessage('I', kClass, "SendCR", this, "Sending RFC1006 CR");
    return result;
}

TovResult CTovRFC1006::WaitForCC(int iSocket)
{
    static constexpr const char* kMethod = "WaitForCC";
    // Sized for the largest confirm accepted; the length check below keeps both reads inside it.
    std::uint8_t packet[rfc1006::kMaxCcLength];
    bool bGotAny = false;
    // Exactly the confirm: what follows it belongs to the connection's messages.
    tov::CReceiveBuffer inbox;
    std::uint32_t uWaitMs = 0;
    const SReceiver receiver{iSocket, inbox, uWaitMs};
    TovResult result =
        ReadExact(receiver, packet, rfc1006::kTpktHeaderSize, Now() + TransferMs(), bGotAny, false);
    const std::uint16_t length = rfc1006::TpktLength({packet, rfc1006::kTpktHeaderSize});
    // The upper bound protects the packet buffer, and the lower bound keeps length minus the
    // header from going negative. A header with the wrong version gives length 0 and is rejected
    // here.
    if (result == tov::TOV_OK && (length < rfc1006::kMinCcLength || length > rfc1006::kMaxCcLength))
        result = rfc1006::kBadCc;
    if (result == tov::TOV_OK)
        result = ReadExact(receiver, packet + rfc1006::kTpktHeaderSize,
                           length - rfc1006::kTpktHeaderSize, Now() + TransferMs(), bGotAny, false);
    rfc1006::SConnectConfirm cc;
    if (result == tov::TOV_OK)
        result = rfc1006::ParseCC({packet, length}, cc);
    // Logs at most two bytes of each TSAP, whatever length the confirm gave.
    if (result == rfc1006::kIllegalTsap)
    {
        LogMessage('E', kClass, "CheckCC", this, "Illegal TSAP received");
        LogMessageDump('E', kClass, "CheckCC", this, cc.remoteTsap.bytes.data(),
                       std::min<std::uint32_t>(cc.remoteTsap.uLength, 2), "Remote-TSAP:");
        LogMessageDump('E', kClass, "CheckCC", this, cc.localTsap.bytes.data(),
                       std::min<std::uint32_t>(cc.localTsap.uLength, 2), "Local-TSAP:");
        return result;
    }
    if (result != tov::TOV_OK)
    {
        LogMessage('E', kClass, kMethod, this, "Error on waiting for RFC1006 CC. Errortext: %s",
                   ErrorText(result).c_str());
        return result;
    }
    // Peer reference and TPDU size are stored only for a confirm that parsed completely.
    m_uPeerRef = cc.uPeerRef;
    m_uTpduSize = cc.uTpduSize;
    LogMessage('I', kClass, kMethod, this, "valid RFC1006 CC received");
    return tov::TOV_OK;
}

TovResult CTovRFC1006::ConnectLine(const std::string& strLocalIp, const std::string& strRemoteHost,
                                   std::int32_t lSlot)
{
    // Any earlier socket is shut down first, waking its callers.
    Disconnect();
    int iSocket = -1;
    TovResult result = Connect(iSocket, strLocalIp, strRemoteHost);
    if (result == tov::TOV_OK)
        result = SendCR(iSocket, static_cast<std::uint8_t>(lSlot));
    if (result == tov::TOV_OK)
        result = WaitForCC(iSocket);
    // The failed socket was never published, so no CUse can hold it and it is closed directly.
    if (result != tov::TOV_OK)
    {
        if (iSocket >= 0)
            ::close(iSocket);
        m_uTpduSize = 0;
        return result;
    }
    // Publishing under the lock with a new connection number lets ReceiveDT notice the change and
    // drop stale inbox bytes.
    std::lock_guard lock(m_Lock);
    m_iSocket = iSocket;
    ++m_uConnection;
    return tov::TOV_OK;
}

TovResult CTovRFC1006::SendDT(const std::uint8_t* pData, std::size_t nLength)
{
    static constexpr const char* kMethod = "SendDT";
    const CUse use(*this);
    if (use.Socket() < 0)
        return kSocketFailed;
    // Read once, so a concurrent Disconnect cannot change the fragment size partway through a
    // message.
    const std::uint32_t uTpduSize = m_uTpduSize;
    // A TPDU size too small for the DT header, including the 0 left by Disconnect, is treated as a
    // lost socket.
    if (uTpduSize <= rfc1006::kDtHeaderSize)
        return kSocketFailed;
    const std::size_t nMaxData = uTpduSize - rfc1006::kDtHeaderSize;
    std::uint8_t frame[1024];
    std::size_t done = 0;
    // Example: 2*nMaxData+1 bytes go out as three frames, only the last marked as the end. A
    // message of 0 bytes still sends one empty frame marked as the end.
    do
    {
        const std::size_t remaining = nLength - done;
        const std::size_t n = std::min(remaining, nMaxData);
        const auto header = isos7::BuildDtHeader(n, n == remaining);
        std::memcpy(frame, header.data(), header.size());
        if (n > 0)
            std::memcpy(frame + header.size(), pData + done, n);
        const TovResult result = WriteAll(use.Socket(), frame, header.size() + n);
        if (result != tov::TOV_OK)
        {
            LogMessage('E', kClass, kMethod, this,
                       "Error on sending RFC1006 DT message. Errortext: %s",
                       ErrorText(result).c_str());
            // Part of the message may already be on the wire, so the connection is closed rather
            // than reused.
            return Fail(result);
        }
        LogMessage('I', kClass, kMethod, this, "sending RFC1006 DT message");
        done += n;
    } while (done < nLength);
    LogMessage('T', kClass, kMethod, this, "RFC1006 DT user message send");
    return tov::TOV_OK;
}

// Unlike ReceiveDT's own acknowledge, a failure here does not close the socket.
TovResult CTovRFC1006::SendFastAck()
{
    const CUse use(*this);
    if (use.Socket() < 0)
        return kSocketFailed;
    return WriteAll(use.Socket(), isos7::kEmptyDt.data(), isos7::kEmptyDt.size());
}

TovResult CTovRFC1006::ReceiveDT(std::uint8_t* pDest, std::size_t nDestSize, std::size_t& nLength,
                                 std::uint32_t ms)
{
    static constexpr const char* kMethod = "ReceiveDT";
    // nLength stays 0 on every return except a complete message.
    nLength = 0;
    const CUse use(*this);
    if (use.Socket() < 0)
        return kSocketFailed;
    if (use.Connection() != m_uInboxConnection)
    {
        // Nothing received on an earlier connection belongs to this one.
        m_Inbox.Clear();
        m_uInboxConnection = use.Connection();
        // The new socket's time-out is unknown, so the next receive sets it.
        m_uReceiveWaitMs = 0;
    }
    const SReceiver receiver{use.Socket(), m_Inbox, m_uReceiveWaitMs};
    // A null pDest allows only messages without data; anything else is capped by the buffer and by
    // kMaxMessage.
    const std::size_t nLimit = pDest == nullptr ? 0 : std::min(nDestSize, kMaxMessage);
    // Covers only the message's first byte; later headers and fragments use the transfer time-out.
    const std::uint64_t firstDeadline = Now() + ms;
    isos7::CDtMessageCutter cutter(nLimit);
    for (;;)
    {
        bool bGotAny = false;
        std::uint8_t header[rfc1006::kDtHeaderSize];
        const std::uint64_t deadline =
            cutter.Received() == 0 ? firstDeadline : Now() + TransferMs();
        // Read-ahead is allowed: bytes beyond this header stay in m_Inbox for the next read or the
        // next call.
        TovResult result = ReadExact(receiver, header, sizeof header, deadline, bGotAny, true);
        // Nothing at all arrived within ms: the line is quiet, not broken, so the socket stays
        // open. Once part of a header has arrived, a time-out closes it.
        if (result == platform::WSAETIMEDOUT && !bGotAny && cutter.Received() == 0)
            return tov::TOV_OK;
        if (result != tov::TOV_OK)
        {
            LogMessage('E', kClass, kMethod, this,
                       "Error on receiving RFC1006 DT message header. Errortext: %s",
                       ErrorText(result).c_str());
            return Fail(result);
        }
        isos7::SDtHeader dt;
        if (!rfc1006::ParseDtHeader({header, sizeof header}, dt))
        {
            LogMessageDump('E', kClass, kMethod, this, header, sizeof header,
                           "invalid RFC1006 DT header: ");
            return Fail(rfc1006::kBadDtHeader);
        }
        const isos7::CDtMessageCutter::EStep step = cutter.OnHeader(dt);
        // A header with no data; the next header still uses firstDeadline while nothing has been
        // received.
        if (step == isos7::CDtMessageCutter::EStep::Header)
            continue; // the peer's fast acknowledge
        // The rest of the long message is still on its way, so the connection is closed instead of
        // skipped.
        if (step == isos7::CDtMessageCutter::EStep::TooLong)
        {
            LogMessage('E', kClass, kMethod, this, "RFC1006 DT user message longer than %zu bytes",
                       nLimit);
            return Fail(tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
        }
        // Each fragment lands right after the previous one in pDest.
        result = ReadExact(receiver, pDest + cutter.Received(), cutter.FragmentSize(),
                           Now() + TransferMs(), bGotAny, true);
        if (result != tov::TOV_OK)
        {
            LogMessage('E', kClass, kMethod, this,
                       "Error on receiving RFC1006 DT message fragment. Errortext: %s",
                       ErrorText(result).c_str());
            return Fail(result);
        }
        const isos7::CDtMessageCutter::EStep next = cutter.OnData();
        // With fast acknowledge on, an empty DT goes back after every fragment, and a failed send
        // closes the connection.
        if (m_bFastAck)
        {
            result = WriteAll(use.Socket(), isos7::kEmptyDt.data(), isos7::kEmptyDt.size());
            if (result != tov::TOV_OK)
                return Fail(result);
        }
        LogMessage('T', kClass, kMethod, this, "valid RFC1006 DT message fragment received");
        // Done follows the fragment whose header marked the end of the message.
        if (next == isos7::CDtMessageCutter::EStep::Done)
            break;
    }
    nLength = cutter.Received();
    LogMessage('T', kClass, kMethod, this, "valid RFC1006 DT user message received");
    return tov::TOV_OK;
}
