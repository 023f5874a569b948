// The MPI request list at plant scale: adding items that each need a record
// of their own, and a session of contiguous byte items that leaves, from the
// middle outwards. Both should cost time linear in the items.

#include "opcserver/datapoints/tests/RegroupCases.h"
#include "opcserver/mpi/tests/MPITestNetwork.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mpitest;
using tagserver::test::MiddleOutwards;

namespace
{
// 20 bytes apart: 3,000 to a data block.
std::vector<std::unique_ptr<CFakeItem>> SeparateItems(std::uint32_t nItems)
{
    std::vector<std::unique_ptr<CFakeItem>> items;
    for (std::uint32_t i = 0; i < nItems; ++i)
        items.push_back(std::make_unique<CFakeItem>(2, S7AreaDB, 1 + i / 3000, 20 * (i % 3000), 1));
    return items;
}

void BM_AddInRecordsOfTheirOwn(benchmark::State& state)
{
    const auto nItems = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto pNetwork = std::make_unique<CTestNetwork>();
        auto items = SeparateItems(nItems);
        state.ResumeTiming();
        for (const auto& pItem : items)
            pNetwork->Add(*pItem);
        state.PauseTiming();
        pNetwork.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddInRecordsOfTheirOwn)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CloseContiguousSession(benchmark::State& state)
{
    const auto nItems = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::size_t> order = MiddleOutwards(nItems);
    for (auto _ : state)
    {
        state.PauseTiming();
        CTestNetwork network;
        std::vector<std::unique_ptr<CFakeItem>> items;
        for (std::uint32_t i = 0; i < nItems; ++i)
        {
            items.push_back(std::make_unique<CFakeItem>(2, S7AreaDB, 1, i, 1));
            network.Add(*items.back());
        }
        state.ResumeTiming();
        for (const std::size_t i : order)
            network.Remove(*items[i]);
    }
}
BENCHMARK(BM_CloseContiguousSession)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
