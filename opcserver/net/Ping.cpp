/*
 * Ping resolves the host, opens a non-blocking raw ICMP socket with the requested TTL and sends
 * one request from BuildEchoRequest. It then reads datagrams through RecvPing and lets DecodeReply
 * decide what each one means. Ping sets the time budget m_iRemainingMs and RecvPing's sleeps spend
 * it, and m_iResult is reset at each call, so an object serves one Ping at a time. Every step goes
 * to the inherited CLog through WriteFormatted, which writes only when the log is enabled.
 */
#include "opcserver/net/Ping.h"

#include "opcserver/base/Log.h"
#include "opcserver/net/IcmpEcho.h"
#include "platform/Clock.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tagserver
{
namespace
{
constexpr const char* kMethod = "CPing::Ping";
constexpr std::int32_t kDefaultTtl = 30;
constexpr std::int32_t kMinSize = 12;
constexpr std::int32_t kMaxSize = 1024;
constexpr std::size_t kReceiveArea = 1044;
constexpr int kAttempts = 10;

// A new sequence number for every probe of the process, so a late answer to
// an earlier probe is never taken for the answer to this one.
std::uint16_t NextSequence()
{
    static std::atomic<std::uint16_t> sequence{0};
    // The 16-bit counter gives the first probe 1 and wraps from 65535 to 0.
    return ++sequence;
}

void ReportRawSocketRefused()
{
    static std::atomic<bool> reported{false};
    // The exchange lets only the first refusal of the process be logged, even across threads.
    if (!reported.exchange(true))
        Log('E', "CPing::", "Ping", nullptr,
            "The raw ICMP socket for ping was refused: the server needs root or CAP_NET_RAW");
}
} // namespace

int CPing::Ping(const char* szHost, std::int32_t iTimeoutMs, std::int32_t iTtl, std::int32_t iSize)
{
    m_iResult = 0;
    // Only values of 256 and more are replaced; lower ones, zero and negatives included, go to
    // setsockopt as given.
    if (iTtl >= 256)
        iTtl = kDefaultTtl;
    // Example: 5 becomes 12, and 2000 becomes 1024.
    iSize = iSize > kMaxSize ? kMaxSize : iSize < kMinSize ? kMinSize : iSize;
    m_iRemainingMs = iTimeoutMs;
    WriteFormatted("%s: Host: %s\n", kMethod, szHost ? szHost : "");

    int iSocket = -1;
    std::uint32_t ulDestination = 0;
    if (!SetupForPing(szHost, iTtl, iSocket, ulDestination))
    {
        WriteFormatted("%s: setup_for_ping failed\n", kMethod);
        WriteFormatted("%s: cleanup: Result=0x%x\n", kMethod, m_iResult);
        return m_iResult;
    }

    // The identifier is the low 16 bits of the process id.
    const SEchoProbe probe{static_cast<std::uint16_t>(::getpid()), NextSequence(), ulDestination};
    const std::vector<std::uint8_t> packet =
        BuildEchoRequest(probe, static_cast<std::uint32_t>(platform::Clock().TickMs()),
                         static_cast<std::size_t>(iSize));
    std::vector<std::uint8_t> area(kReceiveArea);
    WriteFormatted("%s: send_ping...\n", kMethod);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = ulDestination;
    if (::sendto(iSocket, packet.data(), packet.size(), 0,
                 reinterpret_cast<const sockaddr*>(&destination), sizeof destination) < 0)
    {
        WriteFormatted("%s: send_ping failed\n", kMethod);
    }
    else
    {
        // Only datagrams that are not ours use up one of the ten attempts. A receive error or
        // time-out, an answer or a failure each end the loop.
        for (int attempt = 0; attempt < kAttempts;)
        {
            WriteFormatted("%s: recv_ping...\n", kMethod);
            std::size_t nLength = 0;
            std::uint32_t ulSource = 0;
            const int result = RecvPing(iSocket, area.data(), area.size(), nLength, ulSource);
            WriteFormatted("%s: recv_ping, Result = 0x%x\n", kMethod, result);
            if (result != 0)
            {
                WriteFormatted("%s: recv_ping failed, Result = 0x%x\n", kMethod, result);
                break;
            }
            const EEchoAnswer answer = DecodeReply(area.data(), nLength, ulSource, probe);
            if (answer == EEchoAnswer::Answer)
            {
                m_iResult = 1;
                break;
            }
            if (answer == EEchoAnswer::Failed)
            {
                WriteFormatted("%s: decode_reply failed, iResult = 0x%x\n", kMethod, area[0]);
                break;
            }
            // Our own request (seen on loopback) is no attempt of its own.
            if (answer == EEchoAnswer::NotOurs)
                ++attempt;
        }
    }
    ::close(iSocket);
    WriteFormatted("%s: cleanup: Result=0x%x\n", kMethod, m_iResult);
    return m_iResult;
}

bool CPing::SetupForPing(const char* szHost, std::int32_t iTtl, int& iSocket,
                         std::uint32_t& ulDestination)
{
    // With a null host, or a name that is neither a numeric address nor resolvable, no socket is
    // opened and the result stays 0.
    if (szHost == nullptr)
        return false;
    in_addr address{};
    // A numeric address is used directly; otherwise the first IPv4 result of getaddrinfo is taken.
    if (::inet_pton(AF_INET, szHost, &address) != 1)
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* pResult = nullptr;
        if (::getaddrinfo(szHost, nullptr, &hints, &pResult) != 0 || pResult == nullptr)
            return false;
        address = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr;
        ::freeaddrinfo(pResult);
    }
    ulDestination = address.s_addr;
    // The socket is non-blocking, so when nothing has arrived recvfrom fails with EAGAIN, which
    // RecvPing turns into sleeping slices.
    iSocket = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (iSocket < 0)
    {
        if (errno == EPERM || errno == EACCES)
            ReportRawSocketRefused();
        return false;
    }
    const int ttl = iTtl;
    // On failure the socket is closed here, since Ping closes it only after a successful setup.
    if (::setsockopt(iSocket, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
    {
        ::close(iSocket);
        iSocket = -1;
        return false;
    }
    return true;
}

int CPing::RecvPing(int iSocket, std::uint8_t* pBuffer, std::size_t nSize, std::size_t& nLength,
                    std::uint32_t& ulSource)
{
    for (;;)
    {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(iSocket, pBuffer, nSize, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        WriteFormatted("%s: recvfrom(), Result = 0x%x\n", kMethod, static_cast<int>(n));
        if (n >= 0)
        {
            nLength = static_cast<std::size_t>(n);
            ulSource = from.sin_addr.s_addr;
            WriteFormatted("%s: after while recvfrom(), Result = 0x%x\n", kMethod,
                           static_cast<int>(n));
            return 0;
        }
        // An interrupted call is retried at once without spending time.
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
        {
            WriteFormatted("%s: recvfrom() failed, error=0x%x\n", kMethod, errno);
            return errno;
        }
        const std::uint32_t sliceMs = platform::Timeout("PingReceiveSlice", 400);
        platform::Clock().SleepMs(sliceMs);
        // Only the sleeps are charged, not the time spent receiving. With 1000 ms and 400 ms
        // slices the budget goes 600, 200, -200, so the time-out comes after the third sleep,
        // about 1200 ms. A zero budget still sleeps once.
        m_iRemainingMs -= static_cast<std::int32_t>(sliceMs);
        if (m_iRemainingMs < 0)
        {
            WriteFormatted("%s: recvfrom(), timeout\n", kMethod);
            return -2;
        }
    }
}
} // namespace tagserver
