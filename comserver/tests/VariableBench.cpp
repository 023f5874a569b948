// Reads through the client library and the server (in this process) against
// the simulated PLC, each reported beside what bounds it. Timings are taken
// call by call, interleaved, and compared per block of calls; the median of
// the blocks' ratios holds when the machine's speed drifts during the run.
// - ISO-on-TCP: rounds per second of reads of 100 bytes against the physical
//   limit, a minimal S7 client's round trip on the same simulator plus one
//   Unix-socket request and answer of about the call's size, and against a
//   minimal relay thread between a Unix socket and the PLC; once as the
//   scheduler places the threads, once with every thread on one CPU, where
//   each hand-over is a plain switch and the ratio shows the work per read
//   without the luck of the placement;
// - MPI: bytes per second of reads of 888 bytes (4 pieces of a PDU of 240)
//   over a simulated adapter whose line is paced at 38,400 baud, the
//   share of the time that the line carried characters, and the time each
//   piece spent beyond its characters.

#include "comclient/TovcomClt.h"
#include "common/IsoS7Codec.h"
#include "common/TovTypes.h"
#include "common/rpc/RpcClientConnection.h"
#include "comserver/rpc/RpcServer.h"
#include "comserver/service/TovMain.h"
#include "sim/Sim3964R.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimMpiBus.h"
#include "sim/SimPlc.h"

#include "platform/tests/BenchBlocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kPlcAddress = "127.0.12.30";
constexpr std::uint16_t kBytes = 100;

bool WriteAll(int fd, const isos7::Bytes& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0)
    {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The smallest S7 client: one TCP connection, one TPDU per message.
class CDirectClient
{
public:
    bool Connect()
    {
        m_iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(102);
        ::inet_pton(AF_INET, kPlcAddress, &address.sin_addr);
        if (::connect(m_iSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        const std::uint8_t called[] = {0x01, 0x02}, calling[] = {0x01, 0x00};
        isos7::Bytes packet;
        return WriteAll(m_iSocket, isos7::BuildConnectRequest(called, calling)) &&
               ReceivePacket(packet) && Exchange(isos7::BuildSetupRequest(240), packet);
    }
    ~CDirectClient()
    {
        if (m_iSocket >= 0)
            ::close(m_iSocket);
    }
    bool Exchange(const isos7::Bytes& message, isos7::Bytes& answer)
    {
        const auto header = isos7::BuildDtHeader(message.size(), true);
        isos7::Bytes packet(header.begin(), header.end());
        packet.insert(packet.end(), message.begin(), message.end());
        if (!WriteAll(m_iSocket, packet) || !ReceivePacket(answer) ||
            answer.size() < isos7::kDtHeaderSize)
            return false;
        answer.erase(answer.begin(), answer.begin() + isos7::kDtHeaderSize);
        return true;
    }

private:
    bool ReceivePacket(isos7::Bytes& packet)
    {
        packet.resize(isos7::kTpktHeaderSize);
        std::uint16_t length = 0;
        if (!ReadAll(m_iSocket, packet.data(), packet.size()) ||
            !isos7::ParseTpktHeader(packet, length) || length < isos7::kTpktHeaderSize)
            return false;
        packet.resize(length);
        return ReadAll(m_iSocket, packet.data() + isos7::kTpktHeaderSize,
                       length - isos7::kTpktHeaderSize);
    }

    int m_iSocket = -1;
};

// The server of this process, with its program root in a temporary folder
// whose INI maps COM3 (the server's MPI adapter) to a simulated adapter's
// terminal in run/. Started at its first use, stopped
// when the benchmarks are done.
class CBenchServer
{
public:
    static CBenchServer& Get()
    {
        static CBenchServer server;
        return server;
    }
    ~CBenchServer() { Stop(); }
    void Stop()
    {
        if (!m_Thread.joinable())
            return;
        tov::ServiceStop();
        m_Thread.join();
        std::filesystem::remove_all(m_Root);
    }
    std::filesystem::path RunDir() const { return m_Root / "run"; }

private:
    CBenchServer()
        : m_Root(std::filesystem::temp_directory_path() / ("s7bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_Root / "INI");
        std::filesystem::create_directories(m_Root / "LOG");
        std::filesystem::create_directories(RunDir());
        std::ofstream(m_Root / "INI" / "TovcomSrv.ini")
            << "[General]\r\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\r\nLogError=1\r\n"
            << "[ComPorts]\r\nCOM3=" << (RunDir() / "COM3").string() << "\r\n";
        ::setenv("TOVCOM_ROOT", m_Root.c_str(), 1);
        ::setenv("TOVCOM_PIPE", (m_Root / "Tovcom").c_str(), 1);
        m_Thread = std::thread([] { tov::RunTovServer(CreateTovListener(tov::ServiceStop)); });
        while (!tov::rpc::CRpcClientConnection::Open(m_Root / "Tovcom"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::filesystem::path m_Root;
    std::thread m_Thread;
};

using Clock = platform::test::BenchClock;
using platform::test::CBlocks;
using platform::test::PerSecond;

// One request and answer over a Unix stream socket, of about the sizes of a
// read call of kBytes and its answer: the least that the way through the
// server adds to a direct round trip. Given a relay, the peer runs it between
// request and answer: with a direct S7 round trip there, it is the least any
// server does that puts a thread of its own between caller and PLC.
class CUnixRoundTrip
{
public:
    static constexpr std::size_t kRequest = 64;
    static constexpr std::size_t kAnswer = kBytes + 48;

    explicit CUnixRoundTrip(std::function<bool()> relay = {})
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_Fds) != 0)
            return;
        m_Peer = std::thread(
            [fd = m_Fds[1], relay = std::move(relay)]
            {
                std::uint8_t request[kRequest], answer[kAnswer] = {};
                while (ReadAll(fd, request, sizeof request) && (!relay || relay()) &&
                       ::send(fd, answer, sizeof answer, MSG_NOSIGNAL) > 0)
                {
                }
            });
    }
    ~CUnixRoundTrip()
    {
        ::shutdown(m_Fds[0], SHUT_RDWR);
        if (m_Peer.joinable())
            m_Peer.join();
        ::close(m_Fds[0]);
        ::close(m_Fds[1]);
    }
    CUnixRoundTrip(const CUnixRoundTrip&) = delete;
    CUnixRoundTrip& operator=(const CUnixRoundTrip&) = delete;
    bool Exchange()
    {
        std::uint8_t request[kRequest] = {}, answer[kAnswer];
        return ::send(m_Fds[0], request, sizeof request, MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(sizeof request) &&
               ReadAll(m_Fds[0], answer, sizeof answer);
    }

private:
    int m_Fds[2] = {-1, -1};
    std::thread m_Peer;
};

// Every thread of the process on the CPU it runs on, while it lives; the
// CPUs before, after. Threads started meanwhile inherit it from their creator.
class CPinnedToOneCpu
{
public:
    CPinnedToOneCpu()
    {
        ::sched_getaffinity(0, sizeof m_Former, &m_Former);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        SetAll(one);
    }
    ~CPinnedToOneCpu() { SetAll(m_Former); }
    CPinnedToOneCpu(const CPinnedToOneCpu&) = delete;
    CPinnedToOneCpu& operator=(const CPinnedToOneCpu&) = delete;

private:
    static void SetAll(const cpu_set_t& cpus)
    {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof cpus, &cpus);
    }

    cpu_set_t m_Former;
};

void ReadBytesThroughTheServerVersusTheLimit(benchmark::State& state)
{
    CBenchServer::Get();
    sim::SSimPlcSettings settings;
    settings.iso.sAddress = kPlcAddress;
    settings.iso.uPort = 102;
    sim::CSimPlc plc(settings);
    if (plc.Start() != 0)
    {
        state.SkipWithError("the simulator cannot listen on port 102");
        return;
    }
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
    TovServerOpen("Bench", &context, &hClient);
    TovISOonTCPCreateAdapter(&context, hClient, "ISO", "", "127.0.0.1", &hAdapter);
    const TovResult connected =
        TovISOonTCPConnect(&context, hClient, hAdapter, "Line", kPlcAddress, 2, &hLine);
    CDirectClient direct, relayed;
    if (connected != 0 || !direct.Connect() || !relayed.Connect())
        state.SkipWithError("no connection to the simulator");

    isos7::AnyPointer pointer;
    isos7::BuildAnyPointer({TovAreaDB, 1, 0, kBytes, 0}, false, pointer);
    const isos7::Bytes request = isos7::BuildReadRequest(1, {&pointer, 1});
    std::uint8_t buffer[kBytes];
    isos7::Bytes answer;
    CUnixRoundTrip socket;
    isos7::Bytes relayedAnswer;
    CUnixRoundTrip relay([&] { return relayed.Exchange(request, relayedAnswer); });
    CBlocks versusLimit(100), versusDirect(100), versusRelay(100);
    Clock::duration throughServer{}, throughDirect{}, throughSocket{}, throughRelay{};
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(TovReadBytes(&context, hClient, hAdapter, hLine, TovAreaDB, 1, 0,
                                              kBytes, kBytes, buffer, nullptr));
        const Clock::time_point afterServer = Clock::now();
        benchmark::DoNotOptimize(direct.Exchange(request, answer));
        const Clock::time_point afterDirect = Clock::now();
        benchmark::DoNotOptimize(socket.Exchange());
        const Clock::time_point afterSocket = Clock::now();
        benchmark::DoNotOptimize(relay.Exchange());
        const Clock::duration server = afterServer - start, plain = afterDirect - afterServer,
                              viaSocket = afterSocket - afterDirect,
                              viaRelay = Clock::now() - afterSocket;
        throughServer += server;
        throughDirect += plain;
        throughSocket += viaSocket;
        throughRelay += viaRelay;
        versusLimit.Add(server, plain + viaSocket);
        versusDirect.Add(server, plain);
        versusRelay.Add(server, viaRelay);
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["server_rounds_per_s"] = PerSecond(rounds, throughServer);
    state.counters["direct_rounds_per_s"] = PerSecond(rounds, throughDirect);
    state.counters["limit_rounds_per_s"] = PerSecond(rounds, throughDirect + throughSocket);
    state.counters["relay_rounds_per_s"] = PerSecond(rounds, throughRelay);
    state.counters["server_vs_limit"] = versusLimit.MedianRatio();
    state.counters["server_vs_direct"] = versusDirect.MedianRatio();
    state.counters["server_vs_relay"] = versusRelay.MedianRatio();
    TovServerClose(&context);
}
void BM_ReadBytesThroughTheServerVersusTheLimit(benchmark::State& state)
{
    ReadBytesThroughTheServerVersusTheLimit(state);
}
void BM_ReadBytesThroughTheServerVersusTheLimitOnOneCpu(benchmark::State& state)
{
    const CPinnedToOneCpu pinned;
    ReadBytesThroughTheServerVersusTheLimit(state);
}
// Runs of fixed length: the set-up starts a PLC.
BENCHMARK(BM_ReadBytesThroughTheServerVersusTheLimit)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBytesThroughTheServerVersusTheLimitOnOneCpu)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

constexpr std::uint8_t kStation = 2;
constexpr std::uint16_t kMpiPiece = 222; // the read answer of a PDU of 240
constexpr std::uint16_t kMpiPieces = 4;
constexpr std::uint32_t kComBaudrate = 38400;

void BM_MpiBytesThroughTheServerOnAPacedLine(benchmark::State& state)
{
    CBenchServer& server = CBenchServer::Get();
    sim::CSimCpu cpu;
    sim::CSimFaults faults;
    CSim3964R line;
    line.SetLineRate(kComBaudrate);
    CSimMpiAdapter adapter{line};
    sim::CSimMpiBus bus;
    bus.AddStation(kStation, cpu, faults);
    bus.Attach(adapter);
    if (line.Start(server.RunDir(), "COM3") != 0)
    {
        state.SkipWithError("no pseudo terminal for the MPI adapter");
        return;
    }
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
    TovServerOpen("Bench", &context, &hClient);
    TovMpiOverComPortCreateAdapter(&context, hClient, "COM3", kComBaudrate, 187500, 0, 31,
                                   &hAdapter);
    if (TovMpiOverComPortConnect(&context, hClient, hAdapter, "Line", kStation, &hLine) != 0)
        state.SkipWithError("no MPI line");

    constexpr std::uint16_t kMpiBytes = kMpiPiece * kMpiPieces;
    std::uint8_t buffer[kMpiBytes];
    const auto charTime = line.GetCharTime();
    CBlocks blocks(3);
    Clock::duration throughServer{}, onTheLine{};
    bool bAllRead = true;
    for (auto _ : state)
    {
        const std::size_t wireBefore = line.GetWireSize();
        const Clock::time_point start = Clock::now();
        bAllRead = TovReadBytes(&context, hClient, hAdapter, hLine, TovAreaDB, 2, 0, kMpiBytes,
                                kMpiBytes, buffer, nullptr) == 0 &&
                   bAllRead;
        const Clock::duration took = Clock::now() - start;
        throughServer += took;
        // The time the line needs for the characters of this read, both ways.
        const auto chars = static_cast<std::int64_t>(line.GetWireSize() - wireBefore);
        const auto wire = std::chrono::duration_cast<Clock::duration>(charTime * chars);
        onTheLine += wire;
        blocks.Add(took, wire);
    }
    if (!bAllRead)
        state.SkipWithError("a read failed");
    state.counters["server_bytes_per_s"] =
        PerSecond(static_cast<double>(state.iterations()) * kMpiBytes, throughServer);
    state.counters["line_chars_per_s"] = 1e9 / static_cast<double>(charTime.count());
    state.counters["server_vs_paced_line"] = blocks.MedianRatio();
    // What a piece spends beyond its characters' time on the line.
    state.counters["wait_per_piece_ms"] =
        std::chrono::duration<double, std::milli>(throughServer - onTheLine).count() /
        (static_cast<double>(state.iterations()) * kMpiPieces);
    TovServerClose(&context);
}
// One run of fixed length: the set-up starts an adapter and a bus.
BENCHMARK(BM_MpiBytesThroughTheServerOnAPacedLine)
    ->Iterations(30)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    CBenchServer::Get().Stop();
    benchmark::Shutdown();
    return 0;
}
