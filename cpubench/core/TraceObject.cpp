/*
 * Converts Unix milliseconds into split UTC fields and implements the trace list, whose entries
 * are stamped with that time. Each member function takes the list's mutex, and Append takes both
 * lists' mutexes, so entries can be added and read from different threads.
 */
#include "cpubench/core/TraceObject.h"

#include "platform/Clock.h"

#include <ctime>
#include <iterator>

namespace cpubench
{
SSystemTime UtcSystemTime(std::int64_t unixMs)
{
    // C++ division truncates toward zero, so a negative remainder is corrected to floor division.
    // For -1 ms this gives second -1 and 999 ms, i.e. 23:59:59.999 on the day before the epoch.
    std::int64_t seconds = unixMs / 1000;
    std::int64_t ms = unixMs % 1000;
    if (ms < 0)
    {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm fields{};
    ::gmtime_r(&t, &fields);
    SSystemTime time;
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    time.wYear = static_cast<std::uint16_t>(fields.tm_year + 1900);
    time.wMonth = static_cast<std::uint16_t>(fields.tm_mon + 1);
    time.wDayOfWeek = static_cast<std::uint16_t>(fields.tm_wday);
    time.wDay = static_cast<std::uint16_t>(fields.tm_mday);
    time.wHour = static_cast<std::uint16_t>(fields.tm_hour);
    time.wMinute = static_cast<std::uint16_t>(fields.tm_min);
    time.wSecond = static_cast<std::uint16_t>(fields.tm_sec);
    time.wMilliseconds = static_cast<std::uint16_t>(ms);
    return time;
}

void CTraceObject::Add(std::int32_t nLevel, std::int32_t nMessageId, std::uint32_t dwCode,
                       std::int32_t nCodeKind, std::string_view strModule,
                       std::string_view strSourceFile, std::uint32_t nLine)
{
    // The entry is built before the lock is taken, so the lock is held only for the push.
    SLogItem item;
    item.m_stTime = UtcSystemTime(platform::Clock().UnixMs());
    item.m_nMessageId = nMessageId;
    item.m_dwCode = dwCode;
    item.m_nLevel = nLevel;
    item.m_nCodeKind = nCodeKind;
    item.m_strModule = strModule;
    item.m_strSourceFile = strSourceFile;
    item.m_nLine = nLine;
    std::lock_guard lock(m_Lock);
    m_Items.push_back(std::move(item));
}

void CTraceObject::Append(CTraceObject& other)
{
    // Appending a list to itself would lock the same mutex twice, so it is a no-op.
    if (&other == this)
        return;
    // scoped_lock takes both mutexes with deadlock avoidance, so two lists appending into each
    // other at once cannot deadlock.
    std::scoped_lock lock(m_Lock, other.m_Lock);
    m_Items.insert(m_Items.end(), std::make_move_iterator(other.m_Items.begin()),
                   std::make_move_iterator(other.m_Items.end()));
    other.m_Items.clear();
}

void CTraceObject::RemoveAll()
{
    std::lock_guard lock(m_Lock);
    m_Items.clear();
}

std::size_t CTraceObject::GetCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Items.size();
}

std::vector<CTraceObject::SLogItem> CTraceObject::GetItems() const
{
    std::lock_guard lock(m_Lock);
    // Returns a copy made under the lock, so the caller can read it while other threads keep
    // adding.
    return m_Items;
}
} // namespace cpubench
