// Reads through the client library and the server (in this process) against
// the simulated PLC, each reported beside a baseline with their ratio:
// - over ISO-on-TCP, rounds per second of reads of 100 bytes against a
//   minimal S7 client of its own on the same simulator;
// - over MPI on a pseudo terminal, bytes per second of reads of 888 bytes (4
//   pieces of a PDU of 240) against the raw 3964R link carrying the same
//   request and answer frames to a simulated adapter that answers at once.

#include "comclient/TovcomClt.h"
#include "common/IsoS7Codec.h"
#include "common/MpiLineTelegrams.h"
#include "common/TovTypes.h"
#include "common/rpc/RpcClientConnection.h"
#include "comserver/Tov3964R.h"
#include "comserver/TovDataBuffer.h"
#include "comserver/TovListener.h"
#include "comserver/TovMain.h"
#include "sim/Sim3964R.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimMpiBus.h"
#include "sim/SimPlc.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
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

// The server of this process, with its program root in a temporary folder
// whose INI maps COM3 (the server's MPI adapter) and COM4 (the raw link) to
// simulated adapters' terminals in run/. Started at its first use, stopped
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
            << "[ComPorts]\r\nCOM3=" << (RunDir() / "COM3").string()
            << "\r\nCOM4=" << (RunDir() / "COM4").string() << "\r\n";
        ::setenv("TOVCOM_ROOT", m_Root.c_str(), 1);
        ::setenv("TOVCOM_PIPE", (m_Root / "Tovcom").c_str(), 1);
        m_Thread = std::thread([] { tov::RunTovServer(CreateTovListener()); });
        while (!tov::rpc::CRpcClientConnection::Open(m_Root / "Tovcom"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::filesystem::path m_Root;
    std::thread m_Thread;
};

using Clock = std::chrono::steady_clock;

// Units per second through the server and through the baseline, and their
// ratio (1: the server costs nothing).
void CountRates(benchmark::State& state, double units, const std::string& unit,
                Clock::duration server, const std::string& baseline, Clock::duration base)
{
    const double server_s = std::chrono::duration<double>(server).count();
    const double base_s = std::chrono::duration<double>(base).count();
    state.counters["server_" + unit + "_per_s"] = server_s > 0 ? units / server_s : 0;
    state.counters[baseline + "_" + unit + "_per_s"] = base_s > 0 ? units / base_s : 0;
    state.counters["server_vs_" + baseline] = server_s > 0 ? base_s / server_s : 0;
}

void BM_ReadBytesThroughTheServerVersusDirect(benchmark::State& state)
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
    CDirectClient direct;
    if (connected != 0 || !direct.Connect())
        state.SkipWithError("no connection to the simulator");

    isos7::AnyPointer pointer;
    isos7::BuildAnyPointer({TovAreaDB, 1, 0, kBytes, 0}, false, pointer);
    const isos7::Bytes request = isos7::BuildReadRequest(1, {&pointer, 1});
    std::uint8_t buffer[kBytes];
    isos7::Bytes answer;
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
    CountRates(state, static_cast<double>(state.iterations()), "rounds", throughServer, "direct",
               throughDirect);
    TovServerClose(&context);
}
// One run of fixed length: the set-up starts a PLC.
BENCHMARK(BM_ReadBytesThroughTheServerVersusDirect)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

constexpr std::uint8_t kStation = 2;
constexpr std::uint16_t kMpiPiece = 222; // the read answer of a PDU of 240
constexpr std::uint16_t kMpiPieces = 4;

// The frames of one read piece on an MPI line, as the server and the adapter
// exchange them: the request, its acknowledgement, the answer and its
// acknowledgement (SAPs and sequence numbers do not matter to the link).
struct SMpiPieceFrames
{
    SMpiPieceFrames()
    {
        isos7::AnyPointer pointer;
        isos7::BuildAnyPointer({TovAreaDB, 2, 0, kMpiPiece, 0}, false, pointer);
        const isos7::Bytes read = isos7::BuildReadRequest(1, {&pointer, 1});
        request = tovmpiline::BuildDM(0x14, 5, true, 0, read);
        acknowledgement = tovmpiline::BuildDMC(0x14, 5, 0);
        // S7 header of 12 bytes, parameter 04 01, item header, the data.
        answer = tovmpiline::BuildDM(5, 0x14, true, 0, isos7::Bytes(12 + 2 + 4 + kMpiPiece, 0));
    }
    isos7::Bytes request, acknowledgement, answer;
};

// The raw link to a simulated adapter on COM4 that answers each request
// frame with the acknowledgement and the answer.
class CRawMpiLink
{
public:
    explicit CRawMpiLink(const std::filesystem::path& runDir)
    {
        m_Adapter.SetTelegramHandler(
            [this](const CSim3964R::Telegram& telegram)
            {
                if (telegram.size() == m_Frames.request.size())
                {
                    m_Adapter.Send(m_Frames.acknowledgement);
                    m_Adapter.Send(m_Frames.answer);
                }
            });
        if (m_Adapter.Start(runDir, "COM4") == 0)
            m_pLink = std::make_unique<CTov3964R>("COM4", 38400, m_Pool, nullptr);
    }
    ~CRawMpiLink()
    {
        m_pLink.reset();
        m_Adapter.Stop();
    }
    bool IsValid() const { return m_pLink && m_pLink->IsValid(); }
    // One piece: the request out, the acknowledgement and the answer in,
    // the answer acknowledged.
    bool Piece()
    {
        return Send(m_Frames.request) && Take() == m_Frames.acknowledgement.size() &&
               Take() == m_Frames.answer.size() && Send(m_Frames.acknowledgement);
    }

private:
    bool Send(const isos7::Bytes& telegram)
    {
        TovDataBufferPtr buffer = m_Pool.RequestDataBuffer(this);
        if (!buffer ||
            !buffer->Append(telegram.data(), static_cast<std::uint32_t>(telegram.size())))
            return false;
        m_pLink->SendThisDataBuffer(std::move(buffer));
        return true;
    }
    std::size_t Take()
    {
        TovDataBufferPtr buffer = m_pLink->TakeReceivedTelegram(5000);
        if (!buffer)
            return 0;
        const auto length = static_cast<std::size_t>(buffer->GetLength());
        m_Pool.ReturnDataBuffer(std::move(buffer));
        return length;
    }

    const SMpiPieceFrames m_Frames;
    CSim3964R m_Adapter;
    CTovDataBuffers m_Pool;
    std::unique_ptr<CTov3964R> m_pLink;
};

void BM_MpiBytesThroughTheServerVersusTheRawLink(benchmark::State& state)
{
    CBenchServer& server = CBenchServer::Get();
    sim::CSimCpu cpu;
    sim::CSimFaults faults;
    CSim3964R line;
    CSimMpiAdapter adapter{line};
    sim::CSimMpiBus bus;
    bus.AddStation(kStation, cpu, faults);
    bus.Attach(adapter);
    if (line.Start(server.RunDir(), "COM3") != 0)
    {
        state.SkipWithError("no pseudo terminal for the MPI adapter");
        return;
    }
    CRawMpiLink raw(server.RunDir());
    TovContextHandle context = nullptr;
    std::int32_t hClient = 0, hAdapter = 0, hLine = 0;
    TovServerOpen("Bench", &context, &hClient);
    TovMpiOverComPortCreateAdapter(&context, hClient, "COM3", 38400, 187500, 0, 31, &hAdapter);
    if (TovMpiOverComPortConnect(&context, hClient, hAdapter, "Line", kStation, &hLine) != 0 ||
        !raw.IsValid())
        state.SkipWithError("no MPI line or no raw link");

    constexpr std::uint16_t kMpiBytes = kMpiPiece * kMpiPieces;
    std::uint8_t buffer[kMpiBytes];
    Clock::duration throughServer{}, throughLink{};
    bool bAllRead = true;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        bAllRead = TovReadBytes(&context, hClient, hAdapter, hLine, TovAreaDB, 2, 0, kMpiBytes,
                                kMpiBytes, buffer, nullptr) == 0 &&
                   bAllRead;
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kMpiPieces; ++i)
            bAllRead = raw.Piece() && bAllRead;
        throughServer += middle - start;
        throughLink += Clock::now() - middle;
    }
    if (!bAllRead)
        state.SkipWithError("a read failed");
    CountRates(state, static_cast<double>(state.iterations()) * kMpiBytes, "bytes", throughServer,
               "raw_link", throughLink);
    TovServerClose(&context);
}
// One run of fixed length: the set-up starts an adapter, a bus and a raw link.
BENCHMARK(BM_MpiBytesThroughTheServerVersusTheRawLink)
    ->Iterations(50)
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
