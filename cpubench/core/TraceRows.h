#pragma once
// The rows in which a list view shows a trace list: one row per entry and,
// for an entry with a code, a second row with the code's text. Pure, so that
// the widget only copies the cells.

#include "cpubench/core/TraceObject.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cpubench
{
// The image of a code row; the images 0 to 3 are the levels.
constexpr int kTraceCodeImage = 4;

struct STraceRow
{
    int nImage = 0;
    std::string strTime;  // column 0
    std::string strEvent; // column 1
    std::string strModule;
    std::string strLine;
};

struct STraceRowFormats
{
    std::uint16_t nLangId = 0;
    // The user's short date and time formats.
    std::function<std::string(const SSystemTime&)> formatDate;
    std::function<std::string(const SSystemTime&)> formatTime;
};

// "0x" and eight lower-case hexadecimal digits.
std::string FormatTraceCode(std::uint32_t dwCode);
// The text of an entry's code: kind 1 text 149, kind 2 text 150, kind 0
// text 148 with the operating system's message ("???" when it has none).
std::string TraceCodeText(const CTraceObject::SLogItem& item, std::uint16_t nLangId);

std::vector<STraceRow> FormatTraceRows(const std::vector<CTraceObject::SLogItem>& items,
                                       const STraceRowFormats& formats);
} // namespace cpubench
