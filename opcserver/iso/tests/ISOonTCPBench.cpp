// The ISO-on-TCP reader against a simulated CPU: S7 round trips per read
// cycle for typical tag layouts (against the fewest jobs that can carry
// them), and item updates per second against a direct S7 client.

#include "opcserver/datapoints/tests/DataPointFakes.h"
#include "opcserver/iso/ISOonTCPDataPoint.h"
#include "opcserver/iso/ISOonTCPRequestList.h"
#include "opcserver/iso/ISOonTCPSPS.h"
#include "opcserver/iso/tests/ISOonTCPTestReader.h"

#include "opcserver/base/Log.h"
#include "sim/SimPlc.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tagserver;
using namespace tagserver::test;

namespace
{
// The simulated CPU listens on this address, and the data points name it so their requests reach
// it.
constexpr const char* kPlcAddress = "127.0.0.125";

struct SLayout
{
    const char* szName;
    std::vector<std::string> items;
    std::uint16_t uPduSize;
    double dIdealJobs; // fewest read jobs that carry every record once
};

// Builds item addresses from a printf format and evenly spaced numbers: ("MW%d", 20, 2) gives MW0,
// MW2 up to MW38, and nFirst shifts the first number.
std::vector<std::string> Items(const char* szFormat, int nCount, int nStep, int nFirst = 0)
{
    std::vector<std::string> items;
    for (int i = 0; i < nCount; ++i)
    {
        char text[32];
        std::snprintf(text, sizeof text, szFormat, nFirst + i * nStep);
        items.emplace_back(text);
    }
    return items;
}

std::vector<SLayout> Layouts()
{
    // The ideal counts follow from the limits. 100 items at 18 per job need 6 jobs, since 5 × 18 =
    // 90 falls short. 2000 bytes in pieces of 942 at PDU 960 need 3 (942 + 942 + 116).
    return {
        {"contiguous 20 words", Items("MW%d", 20, 2), 960, 1},
        {"gaps below the limit", Items("MW%d", 20, 12), 960, 1},
        {"gaps above the limit", Items("MW%d", 20, 20), 960, 1},
        {"several DBs", Items("DB%d,W0", 10, 1, 1), 960, 1},
        {"100 items at PDU 240", Items("MW%d", 100, 20), 240, 6},
        {"one item larger than a PDU", {"DB1,B0,2000"}, 960, 3},
    };
}

// One station's reader with its items, against its own simulated CPU.
class CReaderWorld
{
public:
    CReaderWorld(const std::vector<std::string>& items, std::uint16_t uPduSize)
        : m_Plc(Settings(uPduSize))
    {
        m_Plc.Start();
        MakeTestReader(m_Bus, m_StationLock, m_Fifo, m_Plc.Port(), uPduSize, m_pRequestList,
                       m_pSPS);
        // Ping is switched off, so connecting needs only the simulated CPU.
        m_pSPS->Client().SetPingBeforeConnect(false);
        for (const std::string& strItem : items)
            m_Points.push_back(std::make_unique<CISOonTCPDataPoint>(
                m_Bus, m_Station, *m_pRequestList, kPlcAddress, 2, strItem, strItem, nullptr));
    }
    ~CReaderWorld()
    {
        // The points leave before the SPS is reset. The request list they were built on is
        // destroyed afterwards with the other members.
        m_Points.clear();
        m_pSPS.reset();
    }

    // Passes until every item was read once more; the S7 read jobs they took.
    std::uint32_t ReadCycle()
    {
        // Every point is marked bad first, so AllGood turns true only once each point has been
        // read again in this cycle.
        for (const auto& pPoint : m_Points)
            pPoint->SetOpcReadQuality(OPC_QUALITY_BAD);
        const std::uint32_t nBefore = m_Plc.Stats().Requests(sim::ES7Service::ReadVar);
        // At most 1000 passes, so a layout that never reads all its items still ends.
        for (int nPass = 0; nPass < 1000 && !AllGood(); ++nPass)
            m_pSPS->DoReadRequest();
        // The difference of the CPU's ReadVar count gives the jobs this cycle took, pieces
        // included.
        return m_Plc.Stats().Requests(sim::ES7Service::ReadVar) - nBefore;
    }
    void Pass() { m_pSPS->DoReadRequest(); }
    std::uint16_t Port() const { return m_Plc.Port(); }

private:
    static sim::SSimPlcSettings Settings(std::uint16_t uPduSize)
    {
        sim::SSimPlcSettings settings;
        settings.iso.sAddress = kPlcAddress;
        // Port 0 lets the simulator pick a port, which Port() reports.
        settings.iso.uPort = 0;
        settings.cpu.uMaxPduSize = uPduSize;
        // The data blocks are replaced by DB1 to DB10 of 4096 bytes each, enough for the "several
        // DBs" layout and the 2000-byte item in DB1.
        settings.cpu.dataBlocks.clear();
        for (std::uint16_t i = 1; i <= 10; ++i)
            settings.cpu.dataBlocks[i] = 4096;
        return settings;
    }
    bool AllGood() const
    {
        for (const auto& pPoint : m_Points)
            if (pPoint->GetQuality() != OPC_QUALITY_GOOD)
                return false;
        return true;
    }

    sim::CSimPlc m_Plc;
    CFakeBus m_Bus{S7RuleSetISOonTCP};
    CFakeStation m_Station{m_Bus, PLCTypeS7};
    std::recursive_mutex m_StationLock;
    CISOonTCPFifo m_Fifo;
    std::unique_ptr<CISOonTCPRequestList> m_pRequestList;
    std::unique_ptr<CISOonTCPSPS> m_pSPS;
    std::vector<std::unique_ptr<CISOonTCPDataPoint>> m_Points;
};

void QuietLog()
{
    // The static initializer runs once per process, however many benchmarks call QuietLog.
    static const bool bSet = []
    {
        const auto folder = std::filesystem::temp_directory_path() / "isoontcp-bench-log";
        std::filesystem::create_directories(folder);
        SetLogFolder(folder);
        ServerLog().ApplySettings(false, false, 10000);
        return true;
    }();
    (void)bSet;
}

void RoundTripsPerCycle(benchmark::State& state)
{
    QuietLog();
    const SLayout layout = Layouts()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(layout.szName);
    CReaderWorld world(layout.items, layout.uPduSize);
    // A first cycle outside the timed loop connects and negotiates, so that work is not counted.
    world.ReadCycle();
    double dJobs = 0;
    std::int64_t nCycles = 0;
    for (auto _ : state)
    {
        dJobs += world.ReadCycle();
        ++nCycles;
    }
    // The mean number of read jobs per timed cycle, shown beside the layout's ideal.
    state.counters["round_trips"] = dJobs / static_cast<double>(nCycles);
    state.counters["ideal"] = layout.dIdealJobs;
}
// DenseRange(0, 5) runs the benchmark once for each of the six layout indices.
BENCHMARK(RoundTripsPerCycle)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// 78 separate records: one full job per pass.
void ItemUpdatesReader(benchmark::State& state)
{
    QuietLog();
    // Items 20 bytes apart stay in separate records.
    CReaderWorld world(Items("MW%d", 78, 20), 960);
    world.Pass();
    for (auto _ : state)
        world.Pass();
    state.counters["items"] = benchmark::Counter(78.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(ItemUpdatesReader)->Unit(benchmark::kMicrosecond);

// The same 78 variables read by a client that converts and delivers nothing.
void ItemUpdatesDirectClient(benchmark::State& state)
{
    QuietLog();
    // A world without items gives only the simulated CPU for the direct client.
    CReaderWorld world({}, 960);
    CS7PGClt client;
    client.SetRemotePort(world.Port());
    client.SetPingBeforeConnect(false);
    // Slot 2 matches the data points' slot. Any nonzero result skips the benchmark.
    if (client.ConnectPLC("", kPlcAddress, 0, 2, 1, 0, 960) != 0)
    {
        state.SkipWithError("no connection");
        return;
    }
    SS7ReadList list{};
    CS7PGClt::ReadListInit(&list);
    for (int i = 0; i < 78; ++i)
        client.ReadListAdd(&list, i, TovAreaM, 0, i * 20, 2);
    // SS7Response is over 64 KiB, so it lives on the heap.
    auto pResponse = std::make_unique<SS7Response>();
    for (auto _ : state)
        benchmark::DoNotOptimize(client.ReadVars(&list, pResponse.get()));
    state.counters["items"] = benchmark::Counter(78.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(ItemUpdatesDirectClient)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
