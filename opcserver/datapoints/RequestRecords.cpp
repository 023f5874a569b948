/*
 * Keeps one record's byte range as a deque of per-byte item counts, where index 0 stands for
 * m_ulFirst. Add and Remove raise and lower the counts, and Remove trims unneeded ends. FindGap
 * looks for a long run of zero counts; SplitOff cuts the range in two at such a run, and Absorb
 * adds another range's counts back in.
 */
#include "opcserver/datapoints/RequestRecords.h"

namespace tagserver
{
void CByteCoverage::Widen(std::uint32_t ulFirst, std::uint32_t ulCount)
{
    if (m_Counts.empty())
        m_ulFirst = ulFirst;
    if (ulFirst < m_ulFirst)
    {
        // Growing downwards prepends zeros. With first 10, Add(8, 3) inserts two, moves first to 8
        // and shifts every old index up by two.
        m_Counts.insert(m_Counts.begin(), m_ulFirst - ulFirst, 0);
        m_ulFirst = ulFirst;
    }
    const std::size_t nEnd = std::size_t(ulFirst - m_ulFirst) + ulCount;
    if (nEnd > m_Counts.size())
        m_Counts.resize(nEnd, 0);
}

void CByteCoverage::Add(std::uint32_t ulFirst, std::uint32_t ulCount)
{
    if (ulCount == 0)
        return;
    Widen(ulFirst, ulCount);
    for (std::size_t i = ulFirst - m_ulFirst; i < std::size_t(ulFirst - m_ulFirst) + ulCount; ++i)
        ++m_Counts[i];
}

void CByteCoverage::Remove(std::uint32_t ulFirst, std::uint32_t ulCount)
{
    // Bytes below the range were never counted, so such a call changes nothing; the end of the
    // range is clamped to the stored bytes.
    if (m_Counts.empty() || ulFirst < m_ulFirst)
        return;
    const std::size_t nEnd = std::min(std::size_t(ulFirst - m_ulFirst) + ulCount, m_Counts.size());
    for (std::size_t i = ulFirst - m_ulFirst; i < nEnd; ++i)
        if (m_Counts[i] != 0)
            --m_Counts[i];
    // Trimming keeps both ends needed, which FindGap relies on: every run of zeros is bounded by a
    // needed byte on each side.
    TrimEnds();
}

void CByteCoverage::TrimEnds()
{
    while (!m_Counts.empty() && m_Counts.front() == 0)
    {
        m_Counts.pop_front();
        ++m_ulFirst;
    }
    while (!m_Counts.empty() && m_Counts.back() == 0)
        m_Counts.pop_back();
}

bool CByteCoverage::FindGap(std::uint32_t ulFrom, std::uint32_t ulTo, std::uint32_t ulMaxUnused,
                            std::uint32_t& ulGapFirst, std::uint32_t& ulGapLast,
                            std::uint64_t& ulInspected) const
{
    if (m_Counts.empty() || ulTo < m_ulFirst)
        return false;
    // The scan starts at ulFrom, but a run found there is grown both ways past [ulFrom, ulTo].
    // With first 100, counts 1,0,0,0,1 and ulMaxUnused 2, the run is bytes 101 to 103; it holds
    // three bytes, so it is returned.
    std::size_t i = ulFrom > m_ulFirst ? ulFrom - m_ulFirst : 0;
    const std::size_t nEnd = std::min(std::size_t(ulTo - m_ulFirst) + 1, m_Counts.size());
    while (i < nEnd)
    {
        ++ulInspected;
        if (m_Counts[i] != 0)
        {
            ++i;
            continue;
        }
        std::size_t nRunFirst = i, nRunLast = i;
        while (nRunFirst > 0 && m_Counts[nRunFirst - 1] == 0)
            --nRunFirst;
        while (nRunLast + 1 < m_Counts.size() && m_Counts[nRunLast + 1] == 0)
            ++nRunLast;
        // The run's other bytes and the needed byte at each of its ends.
        ulInspected += nRunLast - nRunFirst + 2;
        if (nRunLast - nRunFirst + 1 > ulMaxUnused)
        {
            ulGapFirst = m_ulFirst + std::uint32_t(nRunFirst);
            ulGapLast = m_ulFirst + std::uint32_t(nRunLast);
            return true;
        }
        // A run short enough to keep is skipped whole, so no zero byte is looked at twice from the
        // scan.
        i = nRunLast + 1;
    }
    return false;
}

void CByteCoverage::SplitOff(std::uint32_t ulGapFirst, std::uint32_t ulGapLast, bool bUpper,
                             CByteCoverage& other)
{
    const auto itGapFirst = m_Counts.begin() + (ulGapFirst - m_ulFirst);
    const auto itAbove = m_Counts.begin() + (ulGapLast - m_ulFirst + 1);
    if (bUpper)
    {
        other.m_ulFirst = ulGapLast + 1;
        other.m_Counts.assign(itAbove, m_Counts.end());
        m_Counts.erase(itGapFirst, m_Counts.end());
        return;
    }
    // Splitting off the lower part leaves this holding only the bytes above the run, so its first
    // byte moves past the run.
    other.m_ulFirst = m_ulFirst;
    other.m_Counts.assign(m_Counts.begin(), itGapFirst);
    m_Counts.erase(m_Counts.begin(), itAbove);
    m_ulFirst = ulGapLast + 1;
}

void CByteCoverage::Absorb(CByteCoverage& other)
{
    if (other.m_Counts.empty())
        return;
    if (m_Counts.empty())
    {
        std::swap(m_ulFirst, other.m_ulFirst);
        m_Counts.swap(other.m_Counts);
        return;
    }
    // Widen first makes zero-filled room for every byte of other, then other's counts are added in
    // place.
    Widen(other.m_ulFirst, other.Count());
    for (std::size_t i = 0; i < other.m_Counts.size(); ++i)
        m_Counts[other.m_ulFirst - m_ulFirst + i] += other.m_Counts[i];
    other.m_Counts.clear();
}
} // namespace tagserver
