#pragma once
// The value types of the OPC layer: a UTC time stamp and the value-quality-
// time record that an item's cache holds and clients receive.

#include "platform/Variant.h"

#include <cstdint>
#include <string>

namespace opcda
{
using platform::Variant;

// OPC DA quality word (only the low byte is used by this system).
using Quality = std::uint16_t;
constexpr Quality kQualityBad = 0x00;
constexpr Quality kQualityGood = 0xC0;

// A UTC instant in milliseconds, or no time at all.
class DateTime
{
public:
    DateTime() = default;
    static DateTime fromUnixMs(std::int64_t unixMs);

    // No time.
    void init() { m_bSet = false, m_lUnixMs = 0; }
    // The current time of the process clock (platform::Clock).
    void now();

    bool isSet() const { return m_bSet; }
    std::int64_t unixMs() const { return m_lUnixMs; }
    // "2026-12-14T09:30:00.123Z"; the empty text when no time is set.
    std::string toIso8601() const;

    bool operator==(const DateTime& other) const = default;

private:
    bool m_bSet = false;
    std::int64_t m_lUnixMs = 0;
};

class ValueQT
{
public:
    ValueQT() = default;
    ValueQT(Variant data, Quality quality, DateTime timeStamp)
        : m_Data(std::move(data)), m_wQuality(quality), m_TimeStamp(timeStamp)
    {
    }

    const Variant& getData() const { return m_Data; }
    Variant& getData() { return m_Data; }
    Quality getQuality() const { return m_wQuality; }
    const DateTime& getTimeStamp() const { return m_TimeStamp; }
    void setData(Variant data) { m_Data = std::move(data); }
    void setQuality(Quality quality) { m_wQuality = quality; }
    void setTimeStamp(DateTime timeStamp) { m_TimeStamp = timeStamp; }

    bool operator==(const ValueQT& other) const = default;

private:
    Variant m_Data;
    Quality m_wQuality = kQualityBad;
    DateTime m_TimeStamp;
};
} // namespace opcda
