#include "opcda/DaServer.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// A driver's report of one value into the cache.
static void BM_ValueChanged(benchmark::State& state)
{
    SFixture fixture(1);
    const ValueQT value(Variant::FromUI2(1), kQualityGood, DateTime::fromUnixMs(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.elements[0]->valueChanged(value));
}
BENCHMARK(BM_ValueChanged);

// The heap in use, malloc's own overhead included.
std::size_t HeapInUse()
{
    return ::mallinfo2().uordblks;
}

// A driver's reader, as the tag server's: it hands every item's read to its
// element, sweep after sweep, and changes every hundredth value per sweep
// when asked to.
class CReader
{
public:
    CReader(const std::vector<CDaAddressSpace::ElementPtr>& elements, bool bChanging)
        : m_Elements(elements), m_bChanging(bChanging), m_Thread([this] { Run(); })
    {
    }
    ~CReader()
    {
        m_bStop = true;
        m_Thread.join();
    }
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;
    std::uint64_t Sweeps() const { return m_uSweeps; }

private:
    void Run()
    {
        for (std::uint16_t sweep = 1; !m_bStop; ++sweep)
        {
            DateTime now;
            now.now();
            for (std::size_t i = 0; i < m_Elements.size(); ++i)
            {
                const bool changed = m_bChanging && i % 100 == 0;
                m_Elements[i]->valueChanged(
                    ValueQT(Variant::FromUI2(changed ? sweep : 0), kQualityGood, now));
            }
            ++m_uSweeps;
        }
    }

    const std::vector<CDaAddressSpace::ElementPtr>& m_Elements;
    const bool m_bChanging;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_uSweeps{0};
    std::thread m_Thread;
};
} // namespace

// The tag server's usual pass: one due pass of a group of n items after each
// sweep of its reader, which reads every item again and again and whose next
// sweep runs during the pass; none or one in a hundred of the values change.
// Arguments: changing percent, items. pass_us is the pass (the benchmark's
// time), reader_sweeps_per_s the reader's sweeps over all items while the
// passes run, bytes_per_item the heap that an item takes in the address space
// and in its group.
static void BM_GroupPass(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const bool changing = state.range(0) != 0;
    const auto count = static_cast<int>(state.range(1));
    const std::size_t heapBefore = HeapInUse();
    SFixture fixture(count);
    const std::size_t heapAfter = HeapInUse();
    CReader reader(fixture.elements, changing);
    std::uint64_t now = 0;
    std::uint64_t sweeps = reader.Sweeps();
    const std::uint64_t sweepsBefore = sweeps;
    const Clock::time_point start = Clock::now();
    Clock::duration passes{};
    for (auto _ : state)
    {
        while (reader.Sweeps() == sweeps)
            std::this_thread::yield();
        sweeps = reader.Sweeps();
        const Clock::time_point passStart = Clock::now();
        benchmark::DoNotOptimize(fixture.group.Collect(++now));
        const Clock::duration pass = Clock::now() - passStart;
        passes += pass;
        state.SetIterationTime(std::chrono::duration<double>(pass).count());
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["pass_us"] =
        std::chrono::duration<double, std::micro>(passes).count() / iterations;
    state.counters["reader_sweeps_per_s"] =
        static_cast<double>(reader.Sweeps() - sweepsBefore) / elapsed.count();
    state.counters["bytes_per_item"] =
        static_cast<double>(heapAfter - heapBefore) / static_cast<double>(count);
}
// Runs of fixed length, as each pass waits for a sweep.
BENCHMARK(BM_GroupPass)
    ->ArgNames({"changing_pct", "items"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 50000}})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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
