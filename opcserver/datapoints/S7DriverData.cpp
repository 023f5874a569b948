/*
 * Helpers the S7 drivers share. They decide whether an item's byte range may join a record's
 * request, map item areas to TovArea, turn raw timer and counter words from the PLC into host
 * values, and turn counter values back into BCD. Answer words are read big-endian and written to
 * out in host order with memcpy.
 */
#include "opcserver/datapoints/S7DriverData.h"

#include "opcserver/datapoints/ValueConversion.h"

#include <algorithm>
#include <cstring>

namespace tagserver
{
namespace
{
std::uint16_t BigEndianWord(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
} // namespace

bool RangesMerge(std::uint32_t ulRecordFirst, std::uint32_t ulRecordCount,
                 std::uint32_t ulItemFirst, std::uint32_t ulItemCount, std::int64_t lGapLimit,
                 std::uint32_t ulMaxBytes)
{
    // Signed, so that ranges of any order and overlap compare.
    const std::int64_t lItemFirst = ulItemFirst;
    const std::int64_t lItemLast = lItemFirst + ulItemCount - 1;
    const std::int64_t lRecordFirst = ulRecordFirst;
    const std::int64_t lRecordLast = lRecordFirst + ulRecordCount - 1;
    // The merged span runs from the lower first byte to the higher last byte, so [0, 3] and [10,
    // 19] span 20 bytes.
    if (std::max(lItemLast, lRecordLast) - std::min(lItemFirst, lRecordFirst) + 1 > ulMaxBytes)
        return false;
    // The gap is the next first byte less the last byte, plus one. An item ending at 3 and a
    // record starting at 10 give 8, within the default 12.
    if (lItemLast < lRecordFirst && lRecordFirst - lItemLast + 1 > lGapLimit)
        return false;
    if (lItemFirst > lRecordLast && lItemFirst - lRecordLast + 1 > lGapLimit)
        return false;
    return true;
}

bool ToTovArea(S7ItemArea eS7Object, TovArea& eArea)
{
    switch (eS7Object)
    {
    case S7AreaDB:
        eArea = TovAreaDB;
        return true;
    case S7AreaInput:
        eArea = TovAreaI;
        return true;
    case S7AreaOutput:
        eArea = TovAreaQ;
        return true;
    case S7AreaFlag:
        eArea = TovAreaM;
        return true;
    case S7AreaTimer:
        eArea = TovAreaTimer;
        return true;
    case S7AreaCounter:
        eArea = TovAreaCounter;
        return true;
    case S7AreaPeriphery:
        eArea = TovAreaP;
        return true;
    default:
        return false;
    }
}

void ConvertTimers(std::span<const std::uint8_t> answer, std::span<std::uint8_t> out)
{
    static constexpr std::uint32_t kBaseMs[] = {10, 100, 1000, 10000};
    for (std::size_t i = 0; i + 1 < answer.size(); i += 2)
    {
        const std::uint16_t w = BigEndianWord(&answer[i]);
        // Bits 12 and 13 pick the factor from kBaseMs, and the low 12 bits are a BCD count. For
        // example, 0x2123 gives 123 times 1000, which is 123000.
        const std::uint32_t dwMs = BcdToBinary(w & 0x0FFF) * kBaseMs[(w >> 12) & 3];
        // Timer i/2 lands at out offset 2*i, four bytes for every two answer bytes; an odd
        // trailing answer byte is skipped.
        std::memcpy(&out[2 * i], &dwMs, sizeof dwMs);
    }
}

void ConvertCounters(std::span<const std::uint8_t> answer, std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i + 1 < answer.size(); i += 2)
    {
        const auto wValue =
            static_cast<std::uint16_t>(BcdToBinary(BigEndianWord(&answer[i]) & 0x0FFF));
        // Each counter keeps its two-byte slot, so out offsets equal answer offsets.
        std::memcpy(&out[i], &wValue, sizeof wValue);
    }
}

std::span<std::uint8_t> ConvertAnswer(S7ItemArea eS7Object, std::span<const std::uint8_t> answer,
                                      std::span<std::uint8_t> out)
{
    switch (eS7Object)
    {
    case S7AreaTimer:
        out = out.first(2 * answer.size());
        ConvertTimers(answer, out);
        break;
    case S7AreaCounter:
        out = out.first(answer.size());
        ConvertCounters(answer, out);
        break;
    default:
        out = out.first(answer.size());
        std::memcpy(out.data(), answer.data(), answer.size());
        break;
    }
    return out;
}

void CountersToBcd(std::span<std::uint8_t> data)
{
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    {
        // The big-endian word is taken as binary and replaced by its BCD, so 0x007B (123) becomes
        // the bytes 0x01, 0x23.
        const auto wBcd = static_cast<std::uint16_t>(BinaryToBcd(BigEndianWord(&data[i])));
        data[i] = static_cast<std::uint8_t>(wBcd >> 8);
        data[i + 1] = static_cast<std::uint8_t>(wBcd);
    }
}
} // namespace tagserver
