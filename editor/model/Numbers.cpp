#include "editor/model/Numbers.h"

#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"

#include <cmath>
#include <locale.h>
#include <optional>
#include <stdlib.h>
#include <string>

namespace editor
{
namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the longest prefix of text in the decimal notation
// [sign] digits [. digits] [e [sign] digits], at least one mantissa digit;
// 0 when there is none.
std::size_t NumberLength(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i < text.size() && IsDigit(text[i]))
        {
            while (i < text.size() && IsDigit(text[i]))
                ++i;
            end = i;
        }
    }
    return end;
}

// The value of a text in that notation; nullopt when it does not fit a double.
std::optional<double> ParseNumber(std::string_view text)
{
    // strtod in the C locale: the program's locale may use a decimal comma,
    // and a number too small for a double is 0 rather than an error.
    static const locale_t s_CLocale = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const std::string number(text);
    const double value = ::strtod_l(number.c_str(), nullptr, s_CLocale);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}
} // namespace

bool IsNumeric(std::string_view szText)
{
    const std::string_view text = Trim(szText);
    return !text.empty() && NumberLength(text) == text.size() && ParseNumber(text).has_value();
}

double Val(std::string_view szText)
{
    std::string compact;
    for (char c : szText)
        if (c != ' ' && c != '\t' && c != '\n')
            compact += c;
    const std::size_t length = NumberLength(compact);
    if (length == 0)
        return 0;
    const auto value = ParseNumber(std::string_view(compact).substr(0, length));
    if (!value)
        Raise(errOverflow);
    return *value;
}

std::int32_t CLng(double dValue)
{
    const double rounded = std::nearbyint(dValue);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        Raise(errOverflow);
    return static_cast<std::int32_t>(rounded);
}

std::int32_t CLng(std::string_view szText)
{
    if (!IsNumeric(szText))
        Raise(errTypeMismatch);
    return CLng(*ParseNumber(Trim(szText)));
}
} // namespace editor
