#pragma once
// CFailureLogGate: keeps a failure that lasts from filling the log. The
// first failure of a run is logged; while the run lasts, at most one line a
// period, telling how many failures went unlogged since the line before;
// the end of the run once. A state machine over the caller's ticks.

#include <cstdint>

namespace tov
{
class CFailureLogGate
{
public:
    // A failure at nTickMs: true when it is to be logged, the first of a run
    // or the first nPeriodMs after the last logged one; nUnlogged then holds
    // the failures in between that were not (0 for the first of a run).
    bool Failure(std::uint64_t nTickMs, std::uint64_t nPeriodMs, std::uint32_t& nUnlogged);
    // The thing works again: the failures of the run that ends now (0 when
    // none was going on, and nothing is to be logged).
    std::uint32_t Success();

private:
    bool m_bFailing = false;
    std::uint64_t m_nLoggedAtMs = 0;
    std::uint32_t m_nUnlogged = 0;
    std::uint32_t m_nFailures = 0;
};
} // namespace tov
