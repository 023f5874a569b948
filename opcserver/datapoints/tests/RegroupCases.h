#pragma once
// Test support: sequences of items that join a request list and leave it
// again, for the request lists of both S7 drivers. After every removal each
// remaining item sits in one record that spans exactly its items, with no
// gap above the limit among them, and reads its own bytes.

#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/parser/S7Item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tagserver::test
{
struct SRegroupItem
{
    S7ItemArea eArea;
    std::uint32_t ulDB;
    std::uint32_t ulFirst;
    std::uint32_t ulCount;
};

struct SRegroupCase
{
    const char* szWhat;
    std::vector<SRegroupItem> items;
    std::vector<std::size_t> removals; // indexes into items, in order
};

// The merge test on a record's items, given as their first and last bytes:
// no gap above the limit among them, and the record spans exactly their first
// to last byte, within the request cap.
inline void ExpectRecordSpansItsItems(std::vector<std::pair<long, long>> ranges,
                                      std::uint32_t ulByteNr, std::uint32_t ulCountBytes)
{
    ASSERT_FALSE(ranges.empty());
    std::sort(ranges.begin(), ranges.end());
    long lReach = ranges[0].second;
    for (const auto& [lFirst, lLast] : ranges)
    {
        EXPECT_LE(lFirst - lReach + 1, long(kRequestGapLimit)) << "gap before " << lFirst;
        lReach = std::max(lReach, lLast);
    }
    EXPECT_EQ(long(ulByteNr), ranges[0].first);
    EXPECT_EQ(long(ulByteNr) + long(ulCountBytes) - 1, lReach);
    EXPECT_LE(ulCountBytes, kMaxRequestBytes);
}

inline std::vector<SRegroupItem> RunOfBytes(std::uint32_t ulDB, std::uint32_t ulFirst,
                                            std::uint32_t nBytes)
{
    std::vector<SRegroupItem> items;
    for (std::uint32_t i = 0; i < nBytes; ++i)
        items.push_back({S7AreaDB, ulDB, ulFirst + i, 1});
    return items;
}

inline std::vector<std::size_t> Order(std::size_t nFirst, std::size_t nLast)
{
    std::vector<std::size_t> order;
    for (std::size_t i = nFirst;; nFirst <= nLast ? ++i : --i)
    {
        order.push_back(i);
        if (i == nLast)
            return order;
    }
}

inline std::vector<std::size_t> Join(std::vector<std::vector<std::size_t>> parts)
{
    std::vector<std::size_t> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Every other index first (from nStart), then the rest.
inline std::vector<std::size_t> Alternate(std::size_t nCount, std::size_t nStart)
{
    std::vector<std::size_t> order;
    for (std::size_t i = nStart; i < nCount; i += 2)
        order.push_back(i);
    for (std::size_t i = 1 - nStart; i < nCount; i += 2)
        order.push_back(i);
    return order;
}

// Indexes from the middle outwards, every other pair first, then the rest:
// a contiguous run that leaves this way opens many holes before it closes them.
inline std::vector<std::size_t> MiddleOutwards(std::size_t nCount)
{
    std::vector<std::size_t> order;
    for (std::size_t nStep = 0; nStep < 2; ++nStep)
        for (std::size_t i = nStep; i < nCount / 2; i += 2)
        {
            order.push_back(nCount / 2 + i);
            order.push_back(nCount / 2 - 1 - i);
        }
    return order;
}

// Indexes of a run of bytes from its low end, a step of the gap limit at a
// time: the step's first byte stays while the others leave, which opens a
// gap just above it, then it leaves too; what is left over at the top
// leaves last. Each gap opens near the low end of a long record, whose
// small side is that one byte.
inline std::vector<std::size_t> GapsFromTheLowEnd(std::size_t nCount)
{
    std::vector<std::size_t> order;
    std::size_t nStep = 0;
    for (; nStep + kRequestGapLimit <= nCount; nStep += kRequestGapLimit)
    {
        for (std::size_t i = nStep + 1; i < nStep + kRequestGapLimit; ++i)
            order.push_back(i);
        order.push_back(nStep);
    }
    for (std::size_t i = nStep; i < nCount; ++i)
        order.push_back(i);
    return order;
}

// What the search for the gaps that one byte's leaving opened may look at:
// that byte and the run of unneeded bytes it joined (at most one more than
// the unused bytes a record may hold, since a longer run is split off at
// once), with the needed byte at each end.
inline constexpr std::uint64_t kGapBytesPerItem = kRequestGapLimit + 2;

// Within the first bytes of data blocks 1 and 2 and of the flags.
inline std::vector<SRegroupCase> RegroupCases()
{
    std::vector<SRegroupItem> bridge = {
        {S7AreaDB, 1, 0, 1}, {S7AreaDB, 1, 10, 1}, {S7AreaDB, 1, 20, 1}};
    std::vector<SRegroupItem> wide = {
        {S7AreaDB, 1, 0, 1}, {S7AreaDB, 1, 20, 1}, {S7AreaDB, 1, 40, 1}, {S7AreaDB, 1, 0, 41}};
    std::vector<SRegroupItem> overlapping = {{S7AreaDB, 1, 100, 8},
                                             {S7AreaDB, 1, 102, 2},
                                             {S7AreaDB, 1, 102, 2},
                                             {S7AreaDB, 1, 109, 1},
                                             {S7AreaDB, 1, 120, 1}};
    std::vector<SRegroupItem> mixed = {
        {S7AreaFlag, 0, 0, 2}, {S7AreaDB, 1, 0, 2},    {S7AreaFlag, 0, 4, 2}, {S7AreaDB, 2, 0, 2},
        {S7AreaDB, 1, 6, 2},   {S7AreaFlag, 0, 30, 2}, {S7AreaDB, 1, 30, 2}};
    std::vector<SRegroupItem> twoRuns = RunOfBytes(1, 0, 20);
    const std::vector<SRegroupItem> upper = RunOfBytes(1, 40, 20);
    twoRuns.insert(twoRuns.end(), upper.begin(), upper.end());
    twoRuns.push_back({S7AreaDB, 1, 19, 22}); // joins both runs
    return {
        {"a run of bytes leaves from its start", RunOfBytes(1, 0, 30), Order(0, 29)},
        {"a run of bytes leaves from its end", RunOfBytes(1, 0, 30), Order(29, 0)},
        {"a run of bytes leaves from its middle outwards", RunOfBytes(1, 0, 30),
         Join({Order(15, 29), Order(14, 0)})},
        {"eleven bytes leave a run's middle: it splits", RunOfBytes(1, 0, 40),
         Join({Order(10, 20), Order(0, 9), Order(39, 21)})},
        {"ten bytes leave a run's middle: it stays whole", RunOfBytes(1, 0, 40),
         Join({Order(10, 19), Order(39, 20), Order(0, 9)})},
        {"every other byte, then the rest", RunOfBytes(1, 0, 60), Alternate(60, 0)},
        {"a bridge leaves: its neighbours part", bridge, {1, 0, 2}},
        {"an array over three bytes with gaps leaves first", wide, {3, 1, 0, 2}},
        {"an array that joins two runs leaves first", twoRuns, Join({{40}, Order(0, 39)})},
        {"overlapping items and two at the same bytes", overlapping, {0, 1, 4, 3, 2}},
        {"areas and data blocks apart", mixed, {1, 2, 5, 0, 6, 3, 4}},
    };
}
} // namespace tagserver::test
