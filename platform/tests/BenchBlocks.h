#pragma once
// For benchmarks that time a call beside the bound it is compared with, call
// by call and interleaved, so that both see the same machine: sums per block
// of calls, whose ratios hold when the machine's speed drifts during a run.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace platform::test
{
using BenchClock = std::chrono::steady_clock;

// The median of the blocks' ratios bound / measured (1 when the call costs
// no more than its bound).
class CBlocks
{
public:
    explicit CBlocks(std::size_t calls) : m_nCalls(calls) {}
    void Add(BenchClock::duration measured, BenchClock::duration bound)
    {
        m_Measured += measured;
        m_Bound += bound;
        if (++m_nAdded < m_nCalls)
            return;
        if (m_Measured.count() > 0)
            m_Ratios.push_back(std::chrono::duration<double>(m_Bound) / m_Measured);
        m_Measured = m_Bound = {};
        m_nAdded = 0;
    }
    double MedianRatio()
    {
        if (m_Ratios.empty())
            return 0;
        const auto middle = m_Ratios.begin() + static_cast<std::ptrdiff_t>(m_Ratios.size() / 2);
        std::nth_element(m_Ratios.begin(), middle, m_Ratios.end());
        return *middle;
    }

private:
    const std::size_t m_nCalls;
    std::size_t m_nAdded = 0;
    BenchClock::duration m_Measured{}, m_Bound{};
    std::vector<double> m_Ratios;
};

inline double PerSecond(double units, BenchClock::duration took)
{
    const double seconds = std::chrono::duration<double>(took).count();
    return seconds > 0 ? units / seconds : 0;
}
} // namespace platform::test
