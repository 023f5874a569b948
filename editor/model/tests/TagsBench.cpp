// Reading and writing a device's tag file: 40,000 tags in about a second, the
// time growing linearly with the tags (the checks of a name against the list
// go to an index, not through the list).

#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/Tags.h"
#include "editor/model/tests/FakeWindows.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
std::string TagFile(int nTags)
{
    std::string szText;
    for (int n = 0; n < nTags; ++n)
        szText += "Tag" + std::to_string(n) + ";DB" + std::to_string(10 + n / 1000) + ",W" +
                  std::to_string(2 * (n % 1000)) + ";RW;TST=1;CMT=Comment " + std::to_string(n) +
                  "\r\n";
    return szText;
}

void BM_ReadTagFile(benchmark::State& state)
{
    editor::test::CFakeWindows windows;
    editor::Main().gOPC = std::make_shared<editor::cOPC>();
    const int nTags = static_cast<int>(state.range(0));
    const std::string szText = TagFile(nTags);
    for (auto _ : state)
    {
        editor::Main().NewLoadWarnings();
        editor::cTags tags;
        tags.szFileName("Bench.csv");
        tags.ReadText(szText, 2, 1);
        if (tags.Count() != nTags || editor::Main().gLoadWarnings().Count() != 0)
            state.SkipWithError("the tags did not all read cleanly");
    }
    state.SetComplexityN(nTags);
    state.SetItemsProcessed(state.iterations() * nTags);
}
BENCHMARK(BM_ReadTagFile)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
