#pragma once
// What the S7 request lists share to keep their records in order at plant
// scale: a record's items in byte order with the number of items that need
// each of its bytes, so that an item that leaves finds the holes it opens in
// time of its own size, and an index of the records by area and first byte,
// so that an item finds the records it may join without walking the list.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace tagserver
{
// The bytes of a record's range with the number of its items that need each.
// Its ends are always needed by an item.
class CByteCoverage
{
public:
    bool Empty() const { return m_Counts.empty(); }
    std::uint32_t First() const { return m_ulFirst; }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(m_Counts.size()); }

    void Add(std::uint32_t ulFirst, std::uint32_t ulCount);
    // The range's bytes need one item less; unneeded bytes at the ends leave.
    void Remove(std::uint32_t ulFirst, std::uint32_t ulCount);
    // The first run of more than ulMaxUnused unneeded bytes that touches
    // [ulFrom, ulTo]: its first and last byte. ulInspected grows by the
    // bytes the search looked at, which is what its time grows with.
    bool FindGap(std::uint32_t ulFrom, std::uint32_t ulTo, std::uint32_t ulMaxUnused,
                 std::uint32_t& ulGapFirst, std::uint32_t& ulGapLast,
                 std::uint64_t& ulInspected) const;
    // Moves the bytes above (bUpper) or below the unneeded run
    // [ulGapFirst, ulGapLast] into the empty other; this keeps the rest.
    void SplitOff(std::uint32_t ulGapFirst, std::uint32_t ulGapLast, bool bUpper,
                  CByteCoverage& other);
    // Takes over the needs of other, which is left empty.
    void Absorb(CByteCoverage& other);

private:
    // The range reaches over [ulFirst, ulFirst + ulCount - 1], with no need
    // for the bytes it gains.
    void Widen(std::uint32_t ulFirst, std::uint32_t ulCount);
    void TrimEnds();

    std::uint32_t m_ulFirst = 0;
    std::deque<std::uint32_t> m_Counts;
};

// The items of one record, ordered by first byte, and the bytes they need.
// Iterating yields the items.
template <class TItem> class CRecordItems
{
    using Entry = std::pair<std::uint32_t, TItem*>;
    struct SByFirst
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return a.first != b.first ? a.first < b.first : std::less<TItem*>()(a.second, b.second);
        }
    };
    using Set = std::set<Entry, SByFirst>;

public:
    class const_iterator
    {
    public:
        using value_type = TItem*;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        explicit const_iterator(typename Set::const_iterator it) : m_It(it) {}
        TItem* operator*() const { return m_It->second; }
        const_iterator& operator++()
        {
            ++m_It;
            return *this;
        }
        const_iterator operator++(int)
        {
            const const_iterator old = *this;
            ++m_It;
            return old;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        typename Set::const_iterator m_It;
    };

    const_iterator begin() const { return const_iterator(m_Items.begin()); }
    const_iterator end() const { return const_iterator(m_Items.end()); }
    std::size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }

    std::uint32_t First() const { return m_Coverage.First(); }
    std::uint32_t Count() const { return m_Coverage.Count(); }

    void Add(TItem* pItem, std::uint32_t ulFirst, std::uint32_t ulCount)
    {
        m_Items.emplace(ulFirst, pItem);
        m_Coverage.Add(ulFirst, ulCount);
    }
    // False when the item is not one of the record's.
    bool Remove(TItem* pItem, std::uint32_t ulFirst, std::uint32_t ulCount)
    {
        if (m_Items.erase({ulFirst, pItem}) == 0)
            return false;
        m_Coverage.Remove(ulFirst, ulCount);
        return true;
    }
    bool FindGap(std::uint32_t ulFrom, std::uint32_t ulTo, std::uint32_t ulMaxUnused,
                 std::uint32_t& ulGapFirst, std::uint32_t& ulGapLast,
                 std::uint64_t& ulInspected) const
    {
        return m_Coverage.FindGap(ulFrom, ulTo, ulMaxUnused, ulGapFirst, ulGapLast, ulInspected);
    }
    // Moves the items on the side of the unneeded run that holds fewer bytes
    // into the empty other, so that splitting a record repeatedly costs no
    // more than sorting it; moved is told of every item that moves.
    void SplitOff(std::uint32_t ulGapFirst, std::uint32_t ulGapLast, CRecordItems& other,
                  const std::function<void(TItem*)>& moved)
    {
        const bool bUpper = Count() - (ulGapLast - First() + 1) <= ulGapFirst - First();
        m_Coverage.SplitOff(ulGapFirst, ulGapLast, bUpper, other.m_Coverage);
        // No item needs a byte of the run: the items below it start below it.
        auto it = bUpper ? m_Items.lower_bound({ulGapLast + 1, nullptr}) : m_Items.begin();
        const auto itEnd = bUpper ? m_Items.end() : m_Items.lower_bound({ulGapFirst, nullptr});
        while (it != itEnd)
        {
            auto node = m_Items.extract(it++);
            moved(node.value().second);
            other.m_Items.insert(std::move(node));
        }
    }
    // Takes over every item of other, which is left empty; moved is told of
    // each.
    void Absorb(CRecordItems& other, const std::function<void(TItem*)>& moved)
    {
        for (const auto& entry : other.m_Items)
            moved(entry.second);
        m_Items.merge(other.m_Items);
        m_Coverage.Absorb(other.m_Coverage);
    }

private:
    Set m_Items;
    CByteCoverage m_Coverage;
};

// The records of a request list by what they read (TKey: station, area and
// data block) and first byte. A record is entered with its range and taken
// out with the same range before that changes.
template <class TKey, class TRecord> class CRecordIndex
{
    using Entry = std::pair<std::uint32_t, TRecord*>;
    struct SByFirst
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return a.first != b.first ? a.first < b.first
                                      : std::less<TRecord*>()(a.second, b.second);
        }
    };

public:
    void Insert(const TKey& key, TRecord* pRecord, std::uint32_t ulFirst, std::uint32_t ulCount)
    {
        SGroup& group = m_Groups[key];
        group.records.emplace(ulFirst, pRecord);
        group.spans.insert(ulCount);
    }
    void Erase(const TKey& key, TRecord* pRecord, std::uint32_t ulFirst, std::uint32_t ulCount)
    {
        const auto it = m_Groups.find(key);
        if (it == m_Groups.end())
            return;
        it->second.records.erase({ulFirst, pRecord});
        const auto itSpan = it->second.spans.find(ulCount);
        if (itSpan != it->second.spans.end())
            it->second.spans.erase(itSpan);
        if (it->second.records.empty())
            m_Groups.erase(it);
    }
    // Takes the record out with the range it holds, which is the one it was
    // entered with.
    void Erase(const TKey& key, TRecord& record)
    {
        Erase(key, &record, record.m_ulByteNr, record.m_ulCountBytes);
    }
    // Gives the record the range its items cover and enters it with that.
    void Reenter(const TKey& key, TRecord& record)
    {
        record.m_ulByteNr = record.m_DataPoints.First();
        record.m_ulCountBytes = record.m_DataPoints.Count();
        Insert(key, &record, record.m_ulByteNr, record.m_ulCountBytes);
    }
    // The first record of the key, by first byte, that reaches within
    // ulMaxUnused unused bytes of [ulFirst, ulFirst + ulCount - 1] and that
    // passes takes (the list's merge test); null when none does.
    TRecord* Find(const TKey& key, std::uint32_t ulFirst, std::uint32_t ulCount,
                  std::uint32_t ulMaxUnused, const std::function<bool(TRecord*)>& takes) const
    {
        const auto it = m_Groups.find(key);
        if (it == m_Groups.end())
            return nullptr;
        const SGroup& group = it->second;
        // No record is longer than the longest: one that starts further
        // below ends too far below.
        const std::int64_t lReach = std::int64_t(*group.spans.rbegin()) + ulMaxUnused;
        const std::int64_t lLowest = std::max<std::int64_t>(0, std::int64_t(ulFirst) - lReach);
        const std::int64_t lHighest = std::int64_t(ulFirst) + ulCount + ulMaxUnused;
        for (auto itRecord = group.records.lower_bound({std::uint32_t(lLowest), nullptr});
             itRecord != group.records.end() && itRecord->first <= lHighest; ++itRecord)
            if (takes(itRecord->second))
                return itRecord->second;
        return nullptr;
    }

private:
    struct SGroup
    {
        std::set<Entry, SByFirst> records;
        std::multiset<std::uint32_t> spans;
    };
    std::map<TKey, SGroup> m_Groups;
};
} // namespace tagserver
