#pragma once
// Test support: fixed regional formats, as build machines lack the locales.

#include "editor/forms/RegionalFormats.h"

#include <ctime>

namespace editor::test
{
inline const CRegionalFormats& EnglishFormats()
{
    static const CRegionalFormats formats(".", ",", "%m/%d/%Y", "%I:%M:%S %p");
    return formats;
}

inline const CRegionalFormats& GermanFormats()
{
    static const CRegionalFormats formats(",", ".", "%d.%m.%Y", "%H:%M:%S");
    return formats;
}

// 17 December 2012, 11:41:44.
inline std::tm SampleTime()
{
    std::tm tm{};
    tm.tm_year = 112;
    tm.tm_mon = 11;
    tm.tm_mday = 17;
    tm.tm_hour = 11;
    tm.tm_min = 41;
    tm.tm_sec = 44;
    tm.tm_wday = 1;
    return tm;
}
} // namespace editor::test
