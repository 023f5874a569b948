/*
 * Failure counts each failure and says whether to log it; Success ends the run, returns its total
 * and resets every counter.
 */
#include "common/FailureLogGate.h"

namespace tov
{
bool CFailureLogGate::Failure(std::uint64_t nTickMs, std::uint64_t nPeriodMs,
                              std::uint32_t& nUnlogged)
{
    ++m_nFailures;
    // An earlier tick wraps the unsigned gap to a huge value, so that failure is logged.
    if (m_bFailing && nTickMs - m_nLoggedAtMs < nPeriodMs)
    {
        ++m_nUnlogged;
        return false;
    }
    nUnlogged = m_bFailing ? m_nUnlogged : 0;
    m_bFailing = true;
    m_nLoggedAtMs = nTickMs;
    m_nUnlogged = 0;
    return true;
}

std::uint32_t CFailureLogGate::Success()
{
    const std::uint32_t nFailures = m_bFailing ? m_nFailures : 0;
    m_bFailing = false;
    m_nUnlogged = 0;
    m_nFailures = 0;
    return nFailures;
}
} // namespace tov
