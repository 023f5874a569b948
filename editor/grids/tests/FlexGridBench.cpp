// Filling the grid as the tag list does: painting off, rows appended, painting
// on. The time must grow linearly with the rows (10,000 tags in a device).

#include "editor/grids/FlexGrid.h"
#include "editor/grids/tests/QtTestApp.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
void BM_FillRows(benchmark::State& state)
{
    editor::test::QtTestApp();
    editor::CFlexGrid grid("vsgTags");
    grid.SetColCount(10);
    grid.SetFixedCols(1);
    grid.resize(800, 600);
    grid.show();
    const int nRows = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        grid.SetRedraw(false);
        grid.ReduceToHeader();
        for (int row = 0; row < nRows; ++row)
        {
            const std::string szName = "Tag" + std::to_string(row);
            grid.AddRow(szName + "\t" + szName + "\tDB10.DBW" + std::to_string(row * 2) +
                        "\tRW\t\t\t0\t100\t\tComment");
        }
        grid.AddRow("");
        grid.SelectCell(0, 0);
        grid.SetRedraw(true);
        editor::test::Settle();
    }
    state.SetComplexityN(nRows);
    state.SetItemsProcessed(state.iterations() * nRows);
}
BENCHMARK(BM_FillRows)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
