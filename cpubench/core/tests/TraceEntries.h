// Test support: the entries of a trace list as (id, level, code, code kind),
// comparable in one expectation.
#pragma once

#include "cpubench/core/TraceObject.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace cpubench::test
{
struct SEntry
{
    std::int32_t nId;
    std::int32_t nLevel;
    std::uint32_t dwCode = 0;
    std::int32_t nCodeKind = kCodeSystem;
    bool operator==(const SEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SEntry& e)
{
    return out << "{" << e.nId << ", level " << e.nLevel << ", 0x" << std::hex << e.dwCode
               << std::dec << " kind " << e.nCodeKind << "}";
}

// The levels, short enough for tables of entries.
constexpr std::int32_t E = kTraceError, I = kTraceInfo, S = kTraceSuccess, W = kTraceWarning;

// An entry without a code compares with kind kCodeSystem whatever kind it holds.
inline std::vector<SEntry> Entries(const CTraceObject& trace)
{
    std::vector<SEntry> entries;
    for (const auto& item : trace.GetItems())
        entries.push_back({item.m_nMessageId, item.m_nLevel, item.m_dwCode,
                           item.m_dwCode != 0 ? item.m_nCodeKind : kCodeSystem});
    return entries;
}

// The message ids of the entries, in order.
inline std::vector<std::int32_t> MessageIds(const CTraceObject& trace)
{
    std::vector<std::int32_t> ids;
    for (const auto& item : trace.GetItems())
        ids.push_back(item.m_nMessageId);
    return ids;
}
} // namespace cpubench::test
