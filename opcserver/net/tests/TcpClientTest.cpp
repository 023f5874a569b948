/*
 * Tests CTcpClient against real sockets on 127.0.0.1. It covers connecting, sending, receiving and
 * peer close, refused and unanswered connects, reconnecting from a fixed local port, a large send
 * and the ping that must answer before a connect. It also drives CPing over raw ICMP sockets: on
 * loopback, inside a private network namespace, and in a child process without CAP_NET_RAW. The
 * fixture sets TcpMonitorCycle to 1 and points each client's connection log into a temporary
 * folder, which the tests search for expected lines. TearDown restores the real clock and the
 * timeouts. Tests lacking the privileges they need skip themselves.
 */
#include "opcserver/net/TcpClient.h"
#include "opcserver/base/Log.h"
#include "opcserver/net/Ping.h"

#include "platform/Clock.h"
#include "platform/WsaError.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <memory>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::test::ReadFile;
using tagserver::CTcpClient;

namespace
{
// A listening socket on 127.0.0.1 and an ephemeral port.
class CListener
{
public:
    // iReceiveBuffer: a small receive window for the accepted connections.
    explicit CListener(int backlog = 8, int iReceiveBuffer = 0)
    {
        m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set on the listening socket before listen, so that connections it accepts start with
        // this receive buffer.
        if (iReceiveBuffer > 0)
            ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &iReceiveBuffer, sizeof iReceiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0, so bind picks an ephemeral port; getsockname reads it back.
        address.sin_addr.s_addr = ::inet_addr("127.0.0.1");
        EXPECT_EQ(::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_Fd, backlog), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
    }
    ~CListener() { ::close(m_Fd); }
    std::uint16_t Port() const { return m_Port; }
    // The next connection, waiting at most 5 s.
    int Accept()
    {
        // Waits up to 5000 ms for a pending connection, so accept4 does not block. Returns -1 on a
        // time-out or a poll error.
        pollfd poll{m_Fd, POLLIN, 0};
        if (::poll(&poll, 1, 5000) != 1)
            return -1;
        return ::accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_Fd = -1;
    std::uint16_t m_Port = 0;
};

// Calls bConnect until it connects, at most 5 s of real time.
bool ConnectWithin5s(CTcpClient& client)
{
    // Real time on the steady clock, unaffected by any fake clock a test installs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A false from bConnect is simply retried every millisecond until the deadline.
    while (!client.bConnect())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether a TCP socket of this network namespace with that local port waits in TIME_WAIT.
// Whether the connection 127.0.0.1:usLocalPort -> 127.0.0.1:usRemotePort is
// in TIME_WAIT; connections of other programs that share a port number with
// it do not count.
bool InTimeWait(std::uint16_t usLocalPort, std::uint16_t usRemotePort)
{
    // Each line of the IPv4 table holds: slot, local address:port, remote address:port, and the
    // state in hex; state 06 is TIME_WAIT. Loopback is printed as 0100007F on little-endian hosts.
    std::ifstream in("/proc/net/tcp");
    char local[16], remote[16];
    // Ports are printed as four uppercase hex digits, as the kernel prints them; for example, port
    // 8080 becomes 1F90.
    std::snprintf(local, sizeof local, "0100007F:%04X", usLocalPort);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", usRemotePort);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state;
        fields >> slot >> localField >> remoteField >> state;
        if (localField == local && remoteField == remote && state == "06")
            return true;
    }
    return false;
}

bool RawSocketAllowed()
{
    // Opening a raw ICMP socket fails without root or CAP_NET_RAW, so success here means pings can
    // really run.
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class TcpClientTest : public ::testing::Test
{
protected:
    // Every test starts with TcpMonitorCycle at 1. The Reset in TearDown undoes this and any
    // timeout a test sets itself, such as TcpSendTimeout.
    void SetUp() override { platform::CTimeouts::Instance().Set("TcpMonitorCycle", 1); }
    void TearDown() override
    {
        // Removes any CFakeClock a test installed; that clock lives on the test's stack and would
        // dangle otherwise.
        platform::SetClock(nullptr);
        platform::CTimeouts::Instance().Reset();
    }
    std::unique_ptr<CTcpClient> MakeClient(std::uint16_t usRemotePort, bool bPing = false,
                                           std::uint16_t usLocalPort = 0,
                                           bool bSetSendBuffer = true)
    {
        // Local and remote addresses are both loopback; a local port of 0 lets the system choose.
        // The last argument is the host name the ping is sent to.
        auto client = std::make_unique<CTcpClient>(::inet_addr("127.0.0.1"), usLocalPort,
                                                   ::inet_addr("127.0.0.1"), usRemotePort, 10,
                                                   bSetSendBuffer, bPing, "127.0.0.1");
        // Logging must be enabled here, or LogText finds nothing.
        client->SetFileName((m_Dir / "connection.txt").string());
        client->SetEnabled(true);
        return client;
    }
    std::string LogText() const { return ReadFile(m_Dir / "connection.txt"); }

    platform::test::CTestFolder m_Folder{"tcpclient"};
    // Initialized from m_Folder, so it must stay declared after it.
    const fs::path m_Dir = m_Folder.Path();
};
} // namespace

TEST_F(TcpClientTest, ConnectsExchangesAndSeesThePeerClose)
{
    CListener listener;
    auto client = MakeClient(listener.Port());
    client->SetByteTrace(true);
    // Before bCreate there is no socket, so bSend fails.
    EXPECT_FALSE(client->bSend(reinterpret_cast<const std::uint8_t*>("x"), 1)); // not connected
    ASSERT_TRUE(client->bCreate());
    ASSERT_TRUE(ConnectWithin5s(*client));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    const std::uint8_t request[] = {'S', '5', 16, 1, 3, 5};
    EXPECT_FALSE(client->bSendBusy());
    ASSERT_TRUE(client->bSend(request, sizeof request));
    std::uint8_t got[16] = {};
    // MSG_WAITALL waits until all 6 bytes have arrived.
    ASSERT_EQ(::recv(peer, got, sizeof request, MSG_WAITALL), 6);
    EXPECT_EQ(std::memcmp(got, request, sizeof request), 0);

    // nCount is in and out: the buffer size going in, the bytes received coming out. It is reset
    // before each call.
    std::uint32_t nCount = sizeof got;
    EXPECT_FALSE(client->bReceive(got, nCount)); // nothing there yet
    EXPECT_EQ(nCount, 0u);
    ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
    // One 5 s deadline bounds both polling loops below.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do
    {
        nCount = sizeof got;
    } while (!client->bReceive(got, nCount) && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(nCount, 2u);

    ::close(peer);
    do
    {
        nCount = sizeof got;
        // After the peer closes, bReceive keeps returning false with a count of 0 until
        // bIsClosedByPeer turns true. A peer close leaves the last error at 0.
        EXPECT_FALSE(client->bReceive(got, nCount));
    } while (!client->bIsClosedByPeer() && std::chrono::steady_clock::now() < end);
    EXPECT_TRUE(client->bIsClosedByPeer());
    EXPECT_EQ(nCount, 0u);
    EXPECT_EQ(client->iGetLastError(), 0);
    client->vDisConnect();
    EXPECT_FALSE(client->bIsConnected());

    const std::string log = LogText();
    // Fragments of the connection log. The byte trace shows the request in hex: 'S' is 53, '5' is
    // 35 and 16 is 10.
    for (const char* line :
         {"CTcpClient::bCreate()\n", "CTcpSocket::iOpenSocket: Socket ( ",
          " ) angelegt fuer IP: 127.0.0.1, Port: 0\n",
          " ) an locale IP-Adresse gebunden fuer IP: 127.0.0.1, Port: 0\n",
          "CTcpSocket::bClientConnect: IP: 127.0.0.1, Port: 0 Connection to IP: 127.0.0.1, Port: ",
          "CTcpClient::bSend: 6 Bytes\n", "CTcpSocket::bSend: Socket: ", "53 35 10 01 03 05 \n",
          "CTcpSocket::iRecv (): 2 bytes received!\n",
          "CTcpClient::bReceive: 2 Bytes over IP: 127.0.0.1 from IP: 127.0.0.1 received\n",
          " wurde durch Gegenstation beendet!\n", "CTcpClient::vDisConnect ( )\n", " closed\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(TcpClientTest, RefusedConnectKeepsItsError)
{
    int port = 0;
    {
        CListener closed; // its port is free again once it is gone
        port = closed.Port();
    }
    auto client = MakeClient(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(client->bCreate());
    // At most 200 tries, 1 ms apart, until the refusal is recorded.
    for (int i = 0; i < 200 && client->iGetLastError() == 0; ++i)
    {
        EXPECT_FALSE(client->bConnect());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(client->iGetLastError(), platform::WSAECONNREFUSED);
    // A further attempt keeps the refusal as the last error.
    EXPECT_FALSE(client->bConnect());
    EXPECT_EQ(client->iGetLastError(), platform::WSAECONNREFUSED);
    EXPECT_NE(LogText().find("WINSOCK-Error: Connection refused.\n"), std::string::npos);
}

TEST_F(TcpClientTest, ConnectStartsOverAfterItsTimeout)
{
    // Backlog 0 plus the fillers below leaves a connect that the listener never completes.
    CListener listener(0);
    // Fill the listener's queue, so that the next connect is never answered.
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::inet_addr("127.0.0.1");
        address.sin_port = htons(listener.Port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
        pollfd poll{fd, POLLOUT, 0};
        // The first filler whose connect is not writable within 100 ms marks the queue as full.
        if (::poll(&poll, 1, 100) == 0)
            break; // this one hangs: the queue is full
    }
    // On the fake clock, the test expects the connect time-out to fire only once more than 10 000
    // ms have passed.
    platform::CFakeClock clock;
    platform::SetClock(&clock);
    auto client = MakeClient(listener.Port());
    ASSERT_TRUE(client->bCreate());
    EXPECT_FALSE(client->bConnect());
    clock.Advance(10'000);
    EXPECT_FALSE(client->bConnect());
    EXPECT_EQ(LogText().find("Connection timeout"), std::string::npos);
    clock.Advance(1);
    // This call sees the time-out, logs it and closes the socket. The next call starts a new
    // connect, and the time-out is not kept as the last error.
    EXPECT_FALSE(client->bConnect());
    EXPECT_FALSE(client->bConnect()); // the new socket connects anew
    EXPECT_EQ(client->iGetLastError(), 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("CTcpSocket::bClientConnect: IP: 127.0.0.1, Port: 0 Connection timeout to "
                       "IP: 127.0.0.1, Port: " +
                       std::to_string(listener.Port())),
              std::string::npos);
    EXPECT_NE(log.find(" closed\n"), std::string::npos);
    // The client never connected, so no "Connection to" line appears.
    EXPECT_EQ(log.find("Connection to IP"), std::string::npos);
    for (const int fd : fillers)
        ::close(fd);
}

TEST_F(TcpClientTest, FixedLocalPortReconnectsAtOnce)
{
    CListener listener;
    std::uint16_t localPort = 0;
    {
        CListener probe; // a free port for the fixed local port
        localPort = probe.Port();
    }
    auto client = MakeClient(listener.Port(), false, localPort);
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(client->bCreate()) << client->iGetLastError();
        ASSERT_TRUE(ConnectWithin5s(*client)) << client->iGetLastError();
        const int peer = listener.Accept();
        ASSERT_GE(peer, 0);
        // The local side closes first, which would normally leave the connection in TIME_WAIT. The
        // test expects it not to, so the next round can bind the same local port at once.
        client->vDisConnect(); // the local side closes first
        ::close(peer);
        EXPECT_FALSE(InTimeWait(localPort, listener.Port()));
    }
}

TEST_F(TcpClientTest, LargeSendArrivesWhole)
{
    // However slowly a loaded machine reads the 8 MiB, the send waits for it.
    platform::CTimeouts::Instance().Set("TcpSendTimeout", 60'000);
    // A 64 KiB receive window, together with the client's default send buffer, keeps 8 MiB from
    // fitting in flight, so bSend must wait for the reader.
    CListener listener(8, 65536);
    auto client = MakeClient(listener.Port(), false, 0, false); // the default send buffer
    ASSERT_TRUE(client->bCreate());
    ASSERT_TRUE(ConnectWithin5s(*client));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // 8 << 20 bytes is 8 MiB. The pattern i * 7 + i / 251 does not repeat in step with chunk
    // sizes, so lost or doubled chunks fail the compare.
    std::vector<std::uint8_t> data(8 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::vector<std::uint8_t> received;
    std::thread reader(
        [&]
        {
            // A late reader: the send buffer fills and the sender must wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::uint8_t chunk[65536];
            while (received.size() < data.size())
            {
                const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
                // Ends on the peer's close (0) or on an error.
                if (n <= 0)
                    break;
                received.insert(received.end(), chunk, chunk + n);
            }
        });
    EXPECT_TRUE(client->bSend(data.data(), static_cast<std::uint32_t>(data.size())));
    client->vDisConnect(); // the reader ends at the close, whatever arrived
    reader.join();
    // EXPECT_TRUE instead of EXPECT_EQ, so a failure does not print 8 MiB.
    EXPECT_TRUE(received == data);
    ::close(peer);
}

TEST_F(TcpClientTest, ConnectWaitsForThePing)
{
    CListener listener;
    auto client = MakeClient(listener.Port(), true);
    std::atomic<int> pings{0};
    std::atomic<bool> answer{false};
    // Replaces the real ping. The client must ask with a 2000 ms time-out, TTL 30 and 32 bytes. A
    // return of 1 counts as an answer and 0 as none.
    client->SetPingFunction(
        [&](const char* szHost, std::int32_t iTimeout, std::int32_t iTtl, std::int32_t iSize)
        {
            EXPECT_STREQ(szHost, "127.0.0.1");
            EXPECT_EQ(iTimeout, 2000);
            EXPECT_EQ(iTtl, 30);
            EXPECT_EQ(iSize, 32);
            ++pings;
            return answer.load() ? 1 : 0;
        });
    ASSERT_TRUE(client->bCreate());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // While the ping has no answer, every connect attempt fails.
    while (pings < 3 && std::chrono::steady_clock::now() < end)
        EXPECT_FALSE(client->bConnect());
    EXPECT_GE(pings.load(), 3);
    answer = true;
    ASSERT_TRUE(ConnectWithin5s(*client));
    // Connected: the monitor pings no more.
    const int settled = pings.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One ping already under way when settled was read is tolerated.
    EXPECT_LE(pings.load(), settled + 1);
}

TEST_F(TcpClientTest, PingOfLoopbackAnswers)
{
    if (!RawSocketAllowed())
        GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
    platform::CTimeouts::Instance().Set("PingReceiveSlice", 5);
    tagserver::CPing ping;
    ping.SetFileName((m_Dir / "ping.txt").string());
    ping.SetEnabled(true);
    // By address, by a name that resolves to loopback, and by a name under .invalid, which cannot
    // resolve; that one fails in setup and gives 0.
    EXPECT_EQ(ping.Ping("127.0.0.1", 2000, 300, 5000), 1);
    EXPECT_EQ(ping.Ping("localhost", 2000, 30, 32), 1);
    EXPECT_EQ(ping.Ping("host.invalid", 2000, 30, 32), 0);
    const std::string log = ReadFile(m_Dir / "ping.txt");
    EXPECT_NE(log.find("CPing::Ping: Host: 127.0.0.1\n"), std::string::npos);
    EXPECT_NE(log.find("CPing::Ping: cleanup: Result=0x1\n"), std::string::npos);
    EXPECT_NE(log.find("CPing::Ping: setup_for_ping failed\n"), std::string::npos);

    CListener listener;
    auto client = MakeClient(listener.Port(), true);
    ASSERT_TRUE(client->bCreate());
    EXPECT_TRUE(ConnectWithin5s(*client));
}

// Inside a network namespace of its own, loopback is up but ignores echo
// requests: the ping gives up after its time-out, on the fake clock.
TEST_F(TcpClientTest, PingOfSilentHostGivesUp)
{
    // The results come back from the thread. unshare moves only the calling thread into the new
    // namespace, so the test's own thread keeps the host network.
    int result = -1;
    std::uint64_t sleptMs = 0;
    std::string skip;
    std::thread isolated(
        [&]
        {
            if (::unshare(CLONE_NEWNET) != 0)
            {
                skip = "network namespaces are not allowed here";
                return;
            }
            // Loopback starts down in a new network namespace; SIOCSIFFLAGS on any datagram socket
            // brings it up.
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq request{};
            std::strcpy(request.ifr_name, "lo");
            request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
            const bool bUp = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
            ::close(fd);
            // This switch is per namespace; 1 makes loopback ignore echo requests.
            std::ofstream ignore("/proc/sys/net/ipv4/icmp_echo_ignore_all");
            ignore << "1\n";
            ignore.close();
            if (!bUp || !ignore || !RawSocketAllowed())
            {
                skip = "cannot set up loopback without echo in the namespace";
                return;
            }
            platform::CFakeClock clock;
            platform::SetClock(&clock);
            const std::uint64_t start = clock.TickMs();
            tagserver::CPing ping;
            result = ping.Ping("127.0.0.1", 2000, 30, 32);
            // The ping's waiting advances the fake clock. The test expects exactly 2400 ms to have
            // passed.
            sleptMs = clock.TickMs() - start;
            // Restored before clock leaves scope at the end of the lambda.
            platform::SetClock(nullptr);
        });
    isolated.join();
    // The switch was set in the namespace only.
    EXPECT_EQ(ReadFile("/proc/sys/net/ipv4/icmp_echo_ignore_all"), "0\n");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sleptMs, 2400u);
}

// Without CAP_NET_RAW the ping answers 0 and the server log says once what
// is missing. The log says it once a process: the pings run in a child
// process of their own, so the test holds however often and after whatever
// it runs.
TEST_F(TcpClientTest, PingWithoutRawSocketSaysWhatIsMissing)
{
    // Exit code that tells the parent the capability could not be dropped, so the test skips
    // rather than fails.
    constexpr int kCannotDrop = 100;
    // Only the child drops CAP_NET_RAW and pings, and it leaves through _exit, skipping
    // test-framework teardown. The parent reads only the exit status and the log file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) == 0)
        {
            // The capability sets are two 32-bit words. The bit for CAP_NET_RAW sits in word
            // CAP_NET_RAW / 32 at position CAP_NET_RAW % 32.
            data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
            ::syscall(SYS_capset, &header, data);
        }
        // If raw sockets still open, the drop did not take effect.
        if (RawSocketAllowed())
            ::_exit(kCannotDrop);
        tagserver::SetLogFolder(m_Dir);
        tagserver::CPing ping;
        const int first = ping.Ping("127.0.0.1", 2000, 30, 32);
        const int second = ping.Ping("127.0.0.1", 2000, 30, 32);
        ::_exit(first * 10 + second);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kCannotDrop)
        GTEST_SKIP() << "CAP_NET_RAW cannot be dropped here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "both pings answer 0";
    // SetLogFolder made the server log Log1.txt in m_Dir. The missing capability must be named
    // exactly once, in a line beginning "-E-;".
    const std::string log = ReadFile(m_Dir / "Log1.txt");
    const std::size_t at = log.find("CAP_NET_RAW");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(log.find("CAP_NET_RAW", at + 1), std::string::npos);
    EXPECT_EQ(log.substr(0, 4), "-E-;");
}
