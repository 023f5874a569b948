// The paths every telegram and every RPC call takes: lending and returning a
// data buffer, handing it through a queue, resolving a number to its object.

#include "comserver/core/TovClients.h"
#include "comserver/core/TovDataBuffer.h"
#include "comserver/core/TovLog.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace
{
// No log file and no switches: only the default levels, as in production.
void QuietLog()
{
    const auto none = std::filesystem::temp_directory_path() / "tovcomsrv-bench-none";
    SetLogPaths(none / "TovcomSrv.ini", none);
}

void BM_PoolRequestReturn(benchmark::State& state)
{
    QuietLog();
    CTovDataBuffers pool;
    for (auto _ : state)
    {
        TovDataBufferPtr buffer = pool.RequestDataBuffer(&pool);
        buffer->Push(0x32);
        pool.ReturnDataBuffer(std::move(buffer));
    }
}
BENCHMARK(BM_PoolRequestReturn);

void BM_QueueAddRemove(benchmark::State& state)
{
    QuietLog();
    CTovDataBuffers pool;
    CTovDataBufferList list;
    for (auto _ : state)
    {
        list.Add(pool.RequestDataBuffer(&list));
        pool.ReturnDataBuffer(list.Remove(0));
    }
}
BENCHMARK(BM_QueueAddRemove);

// Resolving a client's number among the given number of other objects.
void BM_FindClient(benchmark::State& state)
{
    QuietLog();
    CTovHandles handles;
    CTovClients clients(handles);
    std::int32_t hClient = 0;
    for (int i = 0; i < state.range(0); ++i)
        hClient = clients.CreateClient("client");
    for (auto _ : state)
        benchmark::DoNotOptimize(handles.Find<CTovClient>(hClient));
}
BENCHMARK(BM_FindClient)->Arg(1)->Arg(100)->Arg(1000);
} // namespace

BENCHMARK_MAIN();
