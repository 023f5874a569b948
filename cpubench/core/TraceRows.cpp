/*
 * Turns trace entries into list-view rows and renders an entry's code as text. Each entry yields
 * one row; an entry with a nonzero code yields a second row whose text depends on the code kind.
 * The text lookups and inserts go through Texts, and dates and times through the caller's
 * callbacks.
 */
#include "cpubench/core/TraceRows.h"

#include "cpubench/core/Texts.h"

#include <cstdio>
#include <cstring>

namespace cpubench
{
namespace
{
// Ids of the three code texts in the string table.
constexpr std::int32_t kTextSystemError = 148;
constexpr std::int32_t kTextPlcError = 149;
constexpr std::int32_t kTextServerError = 150;

std::string SystemMessage(std::uint32_t dwCode)
{
    // The message without "Unknown error N" for numbers the system does not know.
    const char* pszText =
        dwCode <= 0x7FFFFFFF ? ::strerrordesc_np(static_cast<int>(dwCode)) : nullptr;
    return pszText != nullptr ? pszText : "???";
}
} // namespace

std::string FormatTraceCode(std::uint32_t dwCode)
{
    char text[16];
    // At least eight digits, zero-padded. For example, 255 gives "0x000000ff". The longest result,
    // 10 characters plus the terminator, fits in 16.
    std::snprintf(text, sizeof text, "0x%.8lx", static_cast<unsigned long>(dwCode));
    return text;
}

std::string TraceCodeText(const CTraceObject::SLogItem& item, std::uint16_t nLangId)
{
    const std::string hex = FormatTraceCode(item.m_dwCode);
    switch (item.m_nCodeKind)
    {
    case kCodePlc:
        return InsertArgs(LoadText(kTextPlcError, nLangId), {hex});
    case kCodeServer:
        return InsertArgs(LoadText(kTextServerError, nLangId), {hex});
    // Covers kCodeSystem and any unlisted kind.
    default:
        // The system text takes the message as %1 and the hex code as %2.
        return InsertArgs(LoadText(kTextSystemError, nLangId), {SystemMessage(item.m_dwCode), hex});
    }
}

std::vector<STraceRow> FormatTraceRows(const std::vector<CTraceObject::SLogItem>& items,
                                       const STraceRowFormats& formats)
{
    std::vector<STraceRow> rows;
    rows.reserve(items.size());
    for (const auto& item : items)
    {
        STraceRow row;
        row.nImage = item.m_nLevel;
        // A missing callback gives an empty part, so the time cell can read "  (+ 5 ms)".
        const std::string date = formats.formatDate ? formats.formatDate(item.m_stTime) : "";
        const std::string time = formats.formatTime ? formats.formatTime(item.m_stTime) : "";
        row.strTime =
            date + " " + time + " (+ " + std::to_string(item.m_stTime.wMilliseconds) + " ms)";
        row.strEvent = InsertArgs(LoadText(item.m_nMessageId, formats.nLangId), {item.m_strModule});
        row.strModule = item.m_strSourceFile;
        row.strLine = std::to_string(item.m_nLine);
        rows.push_back(std::move(row));
        // A code of 0 means none. The code row follows its entry and leaves time, module and line
        // empty.
        if (item.m_dwCode != 0)
        {
            STraceRow code;
            code.nImage = kTraceCodeImage;
            code.strEvent = TraceCodeText(item, formats.nLangId);
            rows.push_back(std::move(code));
        }
    }
    return rows;
}
} // namespace cpubench
