#include "opcda/DaServer.h"

#include <benchmark/benchmark.h>

using namespace opcda;

namespace
{
class CBenchCreator : public Creator
{
public:
    DaAddressSpaceRoot* createDaAddressSpaceRoot() override { return nullptr; }
    DaTransaction* createTransaction(TransactionType, std::vector<DaRequest*>,
                                     std::uint32_t) override
    {
        return nullptr;
    }
    DaAddressSpaceElement* createInternalDaAddressSpaceElement(const std::string& itemId,
                                                               const std::string& name,
                                                               std::uint32_t, std::uint32_t,
                                                               std::uint32_t) override
    {
        return new DaAddressSpaceElement(itemId, name, 0, 0, 0);
    }
};

// n items added to the address space and to one group (1 ms unless given).
struct SFixture
{
    explicit SFixture(int count, std::uint32_t rate = 1) : group(1, rate, true, 0)
    {
        space.SetCreator(&creator);
        for (int i = 0; i < count; ++i)
        {
            CDaAddressSpace::ElementPtr element;
            space.Acquire("PLC1/MW" + std::to_string(i), element);
            element->valueChanged(ValueQT(Variant::FromUI2(0), kQualityGood, {}));
            group.AddItem(static_cast<std::uint32_t>(i + 1), 0, element);
            elements.push_back(std::move(element));
        }
        group.Collect(0);
    }
    CBenchCreator creator;
    CDaAddressSpace space;
    CDaGroup group;
    std::vector<CDaAddressSpace::ElementPtr> elements;
};
} // namespace

// A driver's report of one value into the cache.
static void BM_ValueChanged(benchmark::State& state)
{
    SFixture fixture(1);
    const ValueQT value(Variant::FromUI2(1), kQualityGood, DateTime::fromUnixMs(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.elements[0]->valueChanged(value));
}
BENCHMARK(BM_ValueChanged);

// One due pass of a group of n items, of which every hundredth changed.
static void BM_GroupPass(benchmark::State& state)
{
    SFixture fixture(static_cast<int>(state.range(0)));
    std::uint64_t now = 0;
    std::uint16_t n = 0;
    for (auto _ : state)
    {
        ++n;
        for (std::size_t i = 0; i < fixture.elements.size(); i += 100)
            fixture.elements[i]->valueChanged(ValueQT(Variant::FromUI2(n), kQualityGood, {}));
        benchmark::DoNotOptimize(fixture.group.Collect(++now));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupPass)->Arg(1000)->Arg(10000);

// One due pass of a group of n items of which none changed: the tag server's
// usual pass, which should cost the same at any item count.
static void BM_GroupPassUnchanged(benchmark::State& state)
{
    SFixture fixture(static_cast<int>(state.range(0)));
    std::uint64_t now = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.group.Collect(++now));
}
BENCHMARK(BM_GroupPassUnchanged)->Arg(1000)->Arg(10000);

// Passes between two due ones of a group of n items, every hundredth of which
// changed and waits for the due pass, beside an item that never gets a value:
// such a pass has nothing to send and should cost the same at any item count.
static void BM_GroupPassOffPeriod(benchmark::State& state)
{
    constexpr std::uint32_t kRate = 1'000'000'000;
    SFixture fixture(static_cast<int>(state.range(0)), kRate);
    CDaAddressSpace::ElementPtr waiting;
    fixture.space.Acquire("PLC1/NOVALUE", waiting);
    fixture.group.AddItem(static_cast<std::uint32_t>(state.range(0)) + 1, 0, waiting);
    for (std::size_t i = 0; i < fixture.elements.size(); i += 100)
        fixture.elements[i]->valueChanged(ValueQT(Variant::FromUI2(1), kQualityGood, {}));
    std::uint64_t now = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.group.Collect(++now));
}
BENCHMARK(BM_GroupPassOffPeriod)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
