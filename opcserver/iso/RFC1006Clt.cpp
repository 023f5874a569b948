/*
 * Implements the ISO-on-TCP client over a TCP socket that is only ever waited on through poll.
 * Connect opens and binds the socket, resolves the host and connects within the time-out. It then
 * sends a connect request and reads the confirm, which gives the TPDU size. Transact writes the
 * request into data TPDUs no larger than that size and collects the answer's fragments through a
 * message cutter into the answer buffer. Each wait runs in slices that check the abort flag and a
 * deadline. A failed transaction is kept as the last error until Disconnect or a successful
 * Connect clears it.
 */
#include "opcserver/iso/RFC1006Clt.h"

#include "common/IsoS7Codec.h"
#include "platform/Clock.h"
#include "platform/WsaError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace tagserver
{
namespace
{
// A wait ends early when its data come; the slice bounds how late a stop or
// a deadline is seen. Thousands of connects waiting side by side must not
// wake the processors every few milliseconds.
constexpr int kSliceMs = 50;
// Connect cuts longer host texts to this many characters.
constexpr std::size_t kMaxHostLength = 99;
// Bounds of the TPKT length of a connect confirm; the upper one is the size of the receive buffer,
// so the second read stays inside it.
constexpr std::uint16_t kMinCcLength = 20;
constexpr std::uint16_t kMaxCcLength = 128;

// Negative or zero times give a deadline of now, so the first Expired check already succeeds.
std::uint64_t DeadlineAfter(std::int32_t iMs)
{
    return platform::Clock().TickMs() + static_cast<std::uint64_t>(iMs > 0 ? iMs : 0);
}

bool Expired(std::uint64_t ulDeadlineMs)
{
    return platform::Clock().TickMs() >= ulDeadlineMs;
}

// The IPv4 address of a dotted text or, failing that, of a host name.
int ResolveHost(const std::string& host, std::uint32_t& ulAddress)
{
    in_addr address{};
    // A dotted address is taken as it is, without a name lookup.
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
    {
        ulAddress = address.s_addr;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), nullptr, &hints, &pResult);
    // EAI_NONAME, and a lookup that reports success but gives no result, both count as host not
    // found; other lookup codes are mapped to Winsock numbers.
    if (gai != 0 || pResult == nullptr)
        return gai == EAI_NONAME || gai == 0 ? platform::WSAHOST_NOT_FOUND
                                             : platform::WsaErrorFromGai(gai);
    // Only the first result is used.
    ulAddress = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(pResult);
    return 0;
}
} // namespace

// The time-out is in milliseconds and defaults to 10000. The socket's own limit is in seconds and
// one above it: 10000 ms gives 11 s, and 999 ms gives 1 s.
CRFC1006Clt::CRFC1006Clt()
    : m_iTimeoutMs(static_cast<std::int32_t>(platform::Timeout("RFC1006Timeout", 10000))),
      // The connect waits at most the time-out; the socket's own limit lies beyond it.
      m_Tcp(true, false, m_iTimeoutMs / 1000 + 1, false, false)
{
}

CRFC1006Clt::~CRFC1006Clt()
{
    CloseSocket();
}

int CRFC1006Clt::Connect(const char* szLocalAddress, const char* szRemoteHost, std::int32_t iRack,
                         std::int32_t iSlot, std::int32_t iConnectionType,
                         std::int32_t iFastAcknowledge)
{
    // Only a positive value turns the fast acknowledgement on.
    m_bFastAcknowledge = iFastAcknowledge > 0;
    // POSIX sockets need no start-up: the object holds one while it is connected.
    m_iWinsockState = 0;
    // A null host becomes an empty text.
    m_strRemoteHost = std::string(szRemoteHost ? szRemoteHost : "").substr(0, kMaxHostLength);
    m_strLocalAddress = szLocalAddress ? szLocalAddress : "";
    m_iRack = iRack;
    m_iSlot = iSlot;
    m_iConnectionType = iConnectionType;
    // Called TSAP: the connection type, then rack*32+slot; rack 0 slot 2 gives 2, rack 1 slot 3
    // gives 35. The calling TSAP is always 01 00.
    m_abCalledTsap[0] = static_cast<std::uint8_t>(iConnectionType);
    m_abCalledTsap[1] = static_cast<std::uint8_t>(iRack * 32 + iSlot);
    m_nCalledTsapLength = 2;
    m_abCallingTsap[0] = 0x01;
    m_abCallingTsap[1] = 0x00;
    m_nCallingTsapLength = 2;

    // The TCP connect comes first and the ISO connect exchange second. On any failure the socket
    // is closed, the object is marked not started and the error is kept, so a later Transact
    // returns it at once.
    int iResult = OpenAndConnect();
    if (iResult == 0)
        iResult = ExchangeConnect();
    if (iResult == 0)
    {
        m_ulLastError = 0;
        return 0;
    }
    CloseSocket();
    m_iWinsockState = RFC1006_E_NO_STARTUP;
    m_ulLastError = static_cast<std::uint32_t>(iResult);
    return iResult;
}

int CRFC1006Clt::OpenAndConnect()
{
    // A socket left from an earlier connect is closed before a new one opens.
    CloseSocket();
    in_addr local{};
    // An empty local address binds to any address; an unreadable one fails before a socket is
    // opened.
    if (!m_strLocalAddress.empty() && ::inet_pton(AF_INET, m_strLocalAddress.c_str(), &local) != 1)
        return platform::WSAEADDRNOTAVAIL;
    int iResult = m_Tcp.iOpenSocket(local.s_addr, 0, m_iSocket);
    if (iResult != 0)
        return iResult;
    std::uint32_t ulRemote = 0;
    iResult = ResolveHost(m_strRemoteHost, ulRemote);
    if (iResult != 0)
        return iResult;
    const std::uint64_t ulDeadline = DeadlineAfter(m_iTimeoutMs);
    // While bClientConnect returns false with no socket error, the connect is still in progress.
    // Each round then checks the abort flag and the deadline and waits at most one slice for the
    // socket to become writable.
    while (!m_Tcp.bClientConnect(m_iSocket, local.s_addr, 0, ulRemote, m_usRemotePort))
    {
        if (m_Tcp.iGetLastError() != 0)
            return m_Tcp.iGetLastError();
        if (m_bAborted)
            return platform::WSAEINTR;
        if (Expired(ulDeadline))
            return platform::WSAETIMEDOUT;
        pollfd wait{m_iSocket, POLLOUT, 0};
        ::poll(&wait, 1, kSliceMs);
    }
    // Small requests go out at once instead of being held back to join later ones.
    const int on = 1;
    ::setsockopt(m_iSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return 0;
}

int CRFC1006Clt::ExchangeConnect()
{
    const isos7::Bytes request = isos7::BuildConnectRequest(
        {m_abCalledTsap, m_nCalledTsapLength}, {m_abCallingTsap, m_nCallingTsapLength});
    int iResult = SendBytes(request.data(), static_cast<std::uint32_t>(request.size()));
    if (iResult != 0)
        return iResult;

    // One deadline covers both reads of the confirm.
    const std::uint64_t ulDeadline = DeadlineAfter(m_iTimeoutMs);
    std::uint8_t packet[kMaxCcLength];
    iResult = ReceiveBytes(packet, isos7::kTpktHeaderSize, ulDeadline);
    if (iResult != 0)
        return iResult;
    std::uint16_t length = 0;
    if (!isos7::ParseTpktHeader({packet, isos7::kTpktHeaderSize}, length) ||
        length < kMinCcLength || length > kMaxCcLength)
        return RFC1006_E_BAD_CC;
    iResult =
        ReceiveBytes(packet + isos7::kTpktHeaderSize, length - isos7::kTpktHeaderSize, ulDeadline);
    if (iResult != 0)
        return iResult;
    std::uint32_t ulTpduSize = 0;
    if (isos7::ParseConnectConfirm({packet, length}, ulTpduSize) != isos7::EConnectConfirm::Ok)
        return RFC1006_E_BAD_CC;
    // The TPDU size is set only after the confirm has been accepted.
    m_ulTpduSize = ulTpduSize;
    return 0;
}

int CRFC1006Clt::SendBytes(const std::uint8_t* pData, std::uint32_t nCount)
{
    if (m_Tcp.bSend(m_iSocket, pData, nCount))
        return 0;
    // A failed send with no error from the socket still reports not connected.
    return m_Tcp.iGetLastError() != 0 ? m_Tcp.iGetLastError() : platform::WSAENOTCONN;
}

// Collects exactly nCount bytes; for nCount 0 it returns 0 at once, without checking the abort
// flag or the deadline.
int CRFC1006Clt::ReceiveBytes(std::uint8_t* pTarget, std::uint32_t nCount,
                              std::uint64_t ulDeadlineMs)
{
    std::uint32_t nReceived = 0;
    while (nReceived < nCount)
    {
        if (m_bAborted)
            return platform::WSAEINTR;
        if (Expired(ulDeadlineMs))
            return platform::WSAETIMEDOUT;
        pollfd wait{m_iSocket, POLLIN, 0};
        const int n = ::poll(&wait, 1, kSliceMs);
        // An interrupted poll is not an error.
        if (n < 0 && errno != EINTR)
            return platform::WsaErrorFromErrno(errno);
        // With no data, or after an interrupted poll, the loop goes round to check the abort flag
        // and the deadline again.
        if (n <= 0)
            continue;
        std::uint32_t nChunk = nCount - nReceived;
        // iRecv replaces nChunk with the number of bytes it actually read.
        const int iError = m_Tcp.iRecv(m_iSocket, pTarget + nReceived, nChunk);
        if (iError != 0)
            return iError;
        // Zero bytes count as a failure only when the peer has closed; otherwise the loop waits
        // again.
        if (nChunk == 0 && m_Tcp.bIsClosedByPeer())
            return platform::WSAENOTCONN;
        nReceived += nChunk;
    }
    return 0;
}

int CRFC1006Clt::SendRequest()
{
    // Transact allows this call only when the TPDU size is larger than the header, so each piece
    // carries at least one byte.
    const std::uint32_t nMaxData = m_ulTpduSize - isos7::kDtHeaderSize;
    for (std::uint32_t nSent = 0; nSent < m_nRequestLength;)
    {
        // With nMaxData 1000, a request of 2500 bytes goes out as 1000, 1000 and 500, and only the
        // last piece is flagged as the end. An empty request sends nothing.
        const std::uint32_t nPiece = std::min(nMaxData, m_nRequestLength - nSent);
        const bool bLast = nSent + nPiece == m_nRequestLength;
        const auto header = isos7::BuildDtHeader(nPiece, bLast);
        // Each frame is built in the frame buffer as the header at offset 0 and the piece right
        // after it.
        int iResult = m_FrameBuffer.Write(header.data(), 0, isos7::kDtHeaderSize);
        if (iResult == 0)
            iResult =
                m_FrameBuffer.Write(m_RequestBuffer.Data() + nSent, isos7::kDtHeaderSize, nPiece);
        if (iResult == 0)
            iResult = SendBytes(m_FrameBuffer.Data(), nPiece + isos7::kDtHeaderSize);
        if (iResult != 0)
            return iResult;
        nSent += nPiece;
    }
    return 0;
}

int CRFC1006Clt::ReceiveAnswer(std::uint32_t nMaxLength)
{
    // The deadline covers the whole answer, not each fragment, so a slow trickle of bytes still
    // ends with a time-out.
    const std::uint64_t ulDeadline = DeadlineAfter(m_iTimeoutMs);
    m_nAnswerLength = 0;
    // Stops before the bytes come in: a peer cannot make the answer grow past
    // the caller's buffer.
    isos7::CDtMessageCutter cutter(nMaxLength);
    for (;;)
    {
        std::uint8_t header[isos7::kDtHeaderSize];
        int iResult = ReceiveBytes(header, sizeof header, ulDeadline);
        if (iResult != 0)
            return iResult;
        isos7::SDtHeader dt;
        if (!isos7::ParseDtHeader(header, dt))
            return RFC1006_E_BAD_DT;
        const isos7::CDtMessageCutter::EStep step = cutter.OnHeader(dt);
        // A Header step asks for the next header before any data are read.
        if (step == isos7::CDtMessageCutter::EStep::Header)
            continue;
        if (step == isos7::CDtMessageCutter::EStep::TooLong)
            return RFC1006_E_ANSWER_SIZE;
        const auto nUserData = static_cast<std::uint32_t>(cutter.FragmentSize());
        // The buffer grows to hold the new fragment after the bytes already received.
        iResult = m_AnswerBuffer.Reserve(m_nAnswerLength + nUserData);
        if (iResult == 0)
            iResult = ReceiveBytes(m_AnswerBuffer.Data() + m_nAnswerLength, nUserData, ulDeadline);
        if (iResult != 0)
            return iResult;
        const isos7::CDtMessageCutter::EStep next = cutter.OnData();
        m_nAnswerLength = static_cast<std::uint32_t>(cutter.Received());
        // After each fragment an empty data TPDU goes back as the acknowledgement; the result of
        // that send does not change the outcome.
        if (m_bFastAcknowledge)
            m_Tcp.bSend(m_iSocket, isos7::kEmptyDt.data(), isos7::kDtHeaderSize);
        if (next == isos7::CDtMessageCutter::EStep::Done)
            return 0;
    }
}

// On entry nAnswerLength is the capacity of pAnswer, and the cutter stops any answer longer than
// that. pAnswer is filled only on success.
int CRFC1006Clt::Transact(const std::uint8_t* pRequest, std::uint32_t nRequestLength,
                          std::uint8_t* pAnswer, std::uint32_t& nAnswerLength)
{
    // A kept error ends the call before anything is sent.
    if (m_ulLastError != 0)
        return static_cast<int>(m_ulLastError);
    if (m_iSocket < 0 || m_iWinsockState != 0 || m_ulTpduSize <= isos7::kDtHeaderSize)
        return Fail(platform::WSAENOTCONN);
    // The request is written into the object's own buffer, and the pieces are taken from there.
    int iResult = m_RequestBuffer.Write(pRequest, 0, nRequestLength);
    if (iResult != 0)
        return Fail(iResult);
    m_nRequestLength = nRequestLength;
    iResult = SendRequest();
    if (iResult == 0)
        iResult = ReceiveAnswer(nAnswerLength);
    if (iResult != 0)
        return Fail(iResult);
    std::memcpy(pAnswer, m_AnswerBuffer.Data(), m_nAnswerLength);
    nAnswerLength = m_nAnswerLength;
    return 0;
}

int CRFC1006Clt::Fail(int iError)
{
    // Keeps the error, which every later Transact returns until Disconnect or Connect clears it.
    m_ulLastError = static_cast<std::uint32_t>(iError);
    return iError;
}

void CRFC1006Clt::Disconnect()
{
    CloseSocket();
    // Clearing the TPDU size and the state makes Transact answer WSAENOTCONN until the next
    // Connect.
    m_iWinsockState = RFC1006_E_NO_STARTUP;
    m_nCalledTsapLength = 0;
    m_nCallingTsapLength = 0;
    m_ulTpduSize = 0;
    m_ulLastError = 0;
}

bool CRFC1006Clt::IsConnected() const
{
    // A kept transaction error also counts as not connected.
    return m_iSocket >= 0 && m_iWinsockState == 0 && m_ulLastError == 0;
}

void CRFC1006Clt::CloseSocket()
{
    if (m_iSocket >= 0)
        m_Tcp.vCloseSocket(m_iSocket);
    // The handle is -1 afterwards, so a second call closes nothing.
    m_iSocket = -1;
}
} // namespace tagserver
