#pragma once
// A trace list of Cpubench: every step of connecting, reading and commanding
// adds an entry with its text id, level and, where a call failed, its code.
// Each list has its own lock, so the worker can add entries while the user
// interface shows them.

#include "platform/SystemTime.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cpubench
{
using platform::SSystemTime;

// A UTC time split into its fields, as the trace keeps it.
SSystemTime UtcSystemTime(std::int64_t unixMs);

// Levels of an entry.
constexpr std::int32_t kTraceError = 0;
constexpr std::int32_t kTraceInfo = 1; // a step begins
constexpr std::int32_t kTraceSuccess = 2;
constexpr std::int32_t kTraceWarning = 3; // an attempt failed
// What the code of an entry is.
constexpr std::int32_t kCodeSystem = 0; // an operating-system error number
constexpr std::int32_t kCodePlc = 1;    // the CPU's 16-bit error word
constexpr std::int32_t kCodeServer = 2; // a TovResult

class CTraceObject
{
public:
    struct SLogItem
    {
        SSystemTime m_stTime; // UTC, when the entry was added
        std::int32_t m_nMessageId = 0;
        std::uint32_t m_dwCode = 0; // 0: none
        std::int32_t m_nLevel = kTraceInfo;
        std::int32_t m_nCodeKind = kCodeSystem;
        std::string m_strModule;     // inserted for %1 into the text
        std::string m_strSourceFile; // the unit that added the entry
        std::uint32_t m_nLine = 0;
    };

    CTraceObject() = default;
    CTraceObject(const CTraceObject&) = delete;
    CTraceObject& operator=(const CTraceObject&) = delete;

    void Add(std::int32_t nLevel, std::int32_t nMessageId, std::uint32_t dwCode,
             std::int32_t nCodeKind, std::string_view strModule = {},
             std::string_view strSourceFile = {}, std::uint32_t nLine = 0);
    // Moves every entry of other to the end of this list; other is left empty.
    void Append(CTraceObject& other);
    void RemoveAll();

    std::size_t GetCount() const;
    // A copy of the entries, oldest first, for display.
    std::vector<SLogItem> GetItems() const;

private:
    mutable std::mutex m_Lock;
    std::vector<SLogItem> m_Items;
};
} // namespace cpubench
