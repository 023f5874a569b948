// Reads of 100 bytes from the simulated PLC over ISO-on-TCP: rounds per
// second through the client library and the server (in this process),
// against a minimal S7 client of its own on the same simulator, reported
// side by side with their ratio.

#include "comclient/TovcomClt.h"
#include "common/IsoS7Codec.h"
#include "common/TovTypes.h"
#include "common/rpc/RpcClientConnection.h"
#include "comserver/TovListener.h"
#include "comserver/TovMain.h"
#include "sim/SimPlc.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

void BM_ReadBytesThroughTheServerVersusDirect(benchmark::State& state)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("s7bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "INI");
    std::filesystem::create_directories(root / "LOG");
    std::ofstream(root / "INI" / "TovcomSrv.ini")
        << "[General]\r\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\r\nLogError=1\r\n";
    ::setenv("TOVCOM_ROOT", root.c_str(), 1);
    ::setenv("TOVCOM_PIPE", (root / "Tovcom").c_str(), 1);
    sim::SSimPlcSettings settings;
    settings.iso.sAddress = kPlcAddress;
    settings.iso.uPort = 102;
    sim::CSimPlc plc(settings);
    if (plc.Start() != 0)
    {
        state.SkipWithError("the simulator cannot listen on port 102");
        return;
    }
    std::thread server([] { tov::RunTovServer(CreateTovListener()); });
    while (!tov::rpc::CRpcClientConnection::Open(root / "Tovcom"))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    TovContextHandle context = nullptr;
    std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
    TovServerOpen("Bench", &context, &hClient);
    TovISOonTCPCreateAdapter(&context, hClient, "ISO", "", "127.0.0.1", &hAdapter);
    const TovResult connected =
        TovISOonTCPConnect(&context, hClient, hAdapter, "Line", kPlcAddress, 2, &hLine);
    CDirectClient direct;
    if (connected != 0 || !direct.Connect())
        state.SkipWithError("no connection to the simulator");

    isos7::AnyPointer pointer;
    isos7::BuildAnyPointer({TovAreaDB, 1, 0, kBytes, 0}, false, pointer);
    const isos7::Bytes request = isos7::BuildReadRequest(1, {&pointer, 1});
    std::uint8_t buffer[kBytes];
    isos7::Bytes answer;
    using Clock = std::chrono::steady_clock;
    Clock::duration throughServer{}, throughDirect{};
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(TovReadBytes(&context, hClient, hAdapter, hLine, TovAreaDB, 1, 0,
                                              kBytes, kBytes, buffer, nullptr));
        const Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(direct.Exchange(request, answer));
        throughServer += middle - start;
        throughDirect += Clock::now() - middle;
    }
    const double server_s = std::chrono::duration<double>(throughServer).count();
    const double direct_s = std::chrono::duration<double>(throughDirect).count();
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["server_rounds_per_s"] = server_s > 0 ? rounds / server_s : 0;
    state.counters["direct_rounds_per_s"] = direct_s > 0 ? rounds / direct_s : 0;
    state.counters["server_vs_direct"] = server_s > 0 ? direct_s / server_s : 0;

    TovServerClose(&context);
    tov::ServiceStop();
    server.join();
    std::filesystem::remove_all(root);
}
// One run of fixed length: the set-up starts a server and a PLC.
BENCHMARK(BM_ReadBytesThroughTheServerVersusDirect)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
