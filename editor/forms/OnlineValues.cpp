#include "editor/forms/OnlineValues.h"

#include "platform/Cp1252.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace editor::forms
{
namespace
{
// Reals as the form runtime shows them: the shortest general form with the
// given significant digits, the exponent in capitals ("1E+15").
std::string RealText(double dValue, int nDigits, const CRegionalFormats& formats)
{
    char buffer[64];
    // General format with nDigits of precision picks the shorter of fixed and exponent notation:
    // 1e15 with 15 digits becomes "1e+15", then "1E+15" after the loop below.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), dValue,
                                      std::chars_format::general, nDigits);
    std::string szText;
    for (const char* p = buffer; p != result.ptr; ++p)
    {
        // The decimal point becomes the user's separator and every other character is uppercased,
        // so 2.5 with "," gives "2,5".
        if (*p == '.')
            szText += formats.DecimalSeparator();
        else
            szText += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return szText;
}
} // namespace

std::string ValueText(const Variant& value, const CRegionalFormats& formats)
{
    using namespace platform;
    switch (value.Vt())
    {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
        // Signed types go through AsInt64, so a VT_I1 holding -5 gives "-5".
        return std::to_string(value.AsInt64());
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
        return std::to_string(value.AsUInt64());
    case VT_R4:
        return RealText(value.AsDouble(), 7, formats);
    case VT_R8:
        return RealText(value.AsDouble(), 15, formats);
    case VT_BOOL:
        // Any value other than VARIANT_FALSE counts as "True".
        return value.Bool() != VARIANT_FALSE ? "True" : "False";
    case VT_BSTR:
        return Utf16ToUtf8(value.Bstr());
    // Every other type gives the empty text, including arrays; ShowValue handles arrays before it
    // calls this.
    default:
        return {};
    }
}

std::string ElementList(const Variant& array, const CRegionalFormats& formats)
{
    const platform::CSafeArray* pArray = array.Array();
    if (pArray == nullptr || pArray->Count() == 0)
        return {};
    std::string szText = "(";
    // Both bounds are inclusive, and the separator goes before every element but the first: 1, 2,
    // 3 give "(1 | 2 | 3)", and a single 7 gives "(7)".
    for (std::int64_t i = pArray->LowerBound(); i <= pArray->UpperBound(); ++i)
    {
        Variant element;
        pArray->GetElement(i, element);
        if (i != pArray->LowerBound())
            szText += " | ";
        szText += ValueText(element, formats);
    }
    return szText + ")";
}

std::optional<Variant> ToDoubles(const Variant& value)
{
    Variant doubles;
    // Any result other than S_OK gives nullopt, and the partly filled variant is dropped.
    if (opcda::client::CNumericArray(value, platform::VT_R8, doubles) != platform::S_OK)
        return std::nullopt;
    return doubles;
}

std::string QualityText(opcda::Quality wQuality)
{
    // The word must match exactly, so 0xC1 falls to "unknown".
    switch (wQuality)
    {
    case 0x00:
        return "bad (non-specific)";
    case 0x04:
        return "bad (configuration error)";
    case 0x08:
        return "bad (not connected)";
    case 0x0C:
        return "bad (device failure)";
    case 0x10:
        return "bad (sensor failure)";
    case 0x14:
        return "bad (last known value)";
    case 0x18:
        return "bad (comm failure)";
    case 0x1C:
        return "bad (out of service)";
    case 0x40:
        return "uncertain (non-specific)";
    case 0x44:
        return "uncertain (last usable value)";
    case 0x50:
        return "uncertain (sensor not accurate)";
    case 0x54:
        return "uncertain (engineering units)";
    case 0x58:
        return "uncertain (sub-normal)";
    case 0xC0:
        return "good (non-specific)";
    case 0xD8:
        return "good (local override)";
    default:
        return "unknown";
    }
}

FUtc2LocalTime ParserUtc2LocalTime()
{
    // ParserLibrary() is looked up on each call, not when the function is made.
    return [](SSystemTime& time) { return ParserLibrary().Utc2LocalTime(time); };
}

std::string LocalTimeStamp(const opcda::DateTime& time, const FUtc2LocalTime& utc2Local)
{
    std::int64_t lSeconds = time.unixMs() / 1000;
    // Division truncates toward zero, so times before 1970 are floored by hand: -1500 ms gives -1,
    // then -2, the second that holds that instant.
    if (time.unixMs() % 1000 < 0)
        --lSeconds;
    const std::time_t tSeconds = static_cast<std::time_t>(lSeconds);
    std::tm utc{};
    // gmtime_r splits the seconds in UTC. tm_year counts from 1900 and tm_mon from 0, which the
    // fields below correct.
    gmtime_r(&tSeconds, &utc);
    SSystemTime fields;
    fields.wYear = static_cast<std::uint16_t>(utc.tm_year + 1900);
    fields.wMonth = static_cast<std::uint16_t>(utc.tm_mon + 1);
    fields.wDay = static_cast<std::uint16_t>(utc.tm_mday);
    fields.wDayOfWeek = static_cast<std::uint16_t>(utc.tm_wday + 1); // 1 = Sunday
    fields.wHour = static_cast<std::uint16_t>(utc.tm_hour);
    fields.wMinute = static_cast<std::uint16_t>(utc.tm_min);
    fields.wSecond = static_cast<std::uint16_t>(utc.tm_sec);
    utc2Local(fields);
    char buffer[40];
    // Day, month, hour, minute and second are padded to two digits and the year is not: day 5,
    // month 3 and hour 9 give "05.03." and "09:".
    std::snprintf(buffer, sizeof buffer, "%02u.%02u.%u %02u:%02u:%02u", unsigned{fields.wDay},
                  unsigned{fields.wMonth}, unsigned{fields.wYear}, unsigned{fields.wHour},
                  unsigned{fields.wMinute}, unsigned{fields.wSecond});
    return buffer;
}
} // namespace editor::forms
