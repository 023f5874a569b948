#pragma once
// What the S7 drivers (MPI and ISO on TCP) share about PLC areas and data:
// the TovArea of an item area, timer and counter words from and to the PLC,
// and when an item's bytes may share a read request with a record's.

#include "common/TovTypes.h"
#include "opcserver/parser/S7Item.h"

#include <cstdint>
#include <span>

namespace tagserver
{
// Records merge while at most 10 unused bytes lie between the ranges (the
// next first byte less the last byte, plus 1, at most 12) and the merged
// range stays within the largest request.
constexpr std::uint32_t kRequestGapLimit = 12;
constexpr std::uint32_t kMaxRequestBytes = 65534;

// Whether an item's bytes may join a record's range of the same area; the
// fetch/write driver passes its station's gap limit and its 4096 bytes.
bool RangesMerge(std::uint32_t ulRecordFirst, std::uint32_t ulRecordCount,
                 std::uint32_t ulItemFirst, std::uint32_t ulItemCount,
                 std::int64_t lGapLimit = kRequestGapLimit,
                 std::uint32_t ulMaxBytes = kMaxRequestBytes);

// TovArea of an item area; false for the areas that the drivers do not
// serve (system flags; extended data blocks, which their items never have).
bool ToTovArea(S7ItemArea eS7Object, TovArea& eArea);

// The answer bytes of a timer or counter record as the data points take
// them: per timer its time in milliseconds as a host-order 32-bit value, per
// counter its value as a host-order 16-bit value. out holds twice (timers)
// or as many (counters) bytes as the answer.
void ConvertTimers(std::span<const std::uint8_t> answer, std::span<std::uint8_t> out);
void ConvertCounters(std::span<const std::uint8_t> answer, std::span<std::uint8_t> out);
// A record's answer converted by its area (other areas copied); the part of
// out that holds it.
std::span<std::uint8_t> ConvertAnswer(S7ItemArea eS7Object, std::span<const std::uint8_t> answer,
                                      std::span<std::uint8_t> out);

// Counter values (big-endian words) into the PLC's BCD, in place.
void CountersToBcd(std::span<std::uint8_t> data);
} // namespace tagserver
