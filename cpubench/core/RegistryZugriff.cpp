/*
 * Reads and writes the text values of the settings key through one handle opened at construction,
 * and parses stored numbers for the parameter dialog. When the key cannot be created or opened,
 * reads give empty text and writes do nothing. WriteText stores empty text as a single blank,
 * ReadText turns that blank back into empty, and Get replaces any empty result with the caller's
 * default.
 */
#include "cpubench/core/RegistryZugriff.h"

#include "platform/Cp1252.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace cpubench
{
namespace
{
constexpr platform::ERegistryRoot kRoot = platform::ERegistryRoot::CurrentUser;
constexpr const char* kBlank = " ";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

// Example: " -12.9e1x" loses its leading blank and sign, from_chars reads "12.9e1" as 129, and the
// result is -129.
std::int32_t ReadStoredNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    const bool bNegative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    // Only a number in figures: from_chars would also take "inf" and "nan".
    const bool bFigures =
        !text.empty() &&
        (IsDigit(text.front()) || (text.size() > 1 && text[0] == '.' && IsDigit(text[1])));
    if (!bFigures)
        return 0;
    double value = 0;
    // On result_out_of_range from_chars leaves value untouched, so it is set here by hand.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec ==
        std::errc::result_out_of_range)
    {
        // Too large or too small for a double: the exponent's sign tells which.
        const std::size_t nExponent = text.find_first_of("eE");
        // Without an exponent, npos + 1 wraps to 0 and text[0] is a digit or '.', so a huge plain
        // number such as "1" followed by 400 zeros gives infinity; "1e-400" gives 0.
        const bool bTiny = nExponent + 1 < text.size() && text[nExponent + 1] == '-';
        value = bTiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    value = std::trunc(bNegative ? -value : value);
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // Clamping before the cast keeps infinity and other out-of-range doubles inside the int32
    // range: "1e400" gives 2147483647.
    return static_cast<std::int32_t>(value < kMin ? kMin : value > kMax ? kMax : value);
}

CRegistryZugriff::CRegistryZugriff()
{
    m_bHasKey = platform::CreateRegistryKey(kRoot, kSettingsKey) &&
                m_Key.Open(kRoot, kSettingsKey, platform::KEY_READ | platform::KEY_SET_VALUE);
}

std::string CRegistryZugriff::ReadText(const std::string& name)
{
    if (!m_bHasKey || !m_Key.Query(name))
        return {};
    std::string text = m_Key.GetValue();
    // The length is counted in UTF-16 units, not in bytes.
    if (text == kBlank || platform::Utf8ToUtf16(text).size() > kMaxChars)
        return {};
    return text;
}

void CRegistryZugriff::WriteText(const std::string& name, const std::string& text)
{
    if (m_bHasKey)
        platform::SetRegistryString(kRoot, kSettingsKey, name, text.empty() ? kBlank : text);
}

std::string CRegistryZugriff::Get(const std::string& name, const char* pszDefault)
{
    std::string text = ReadText(name);
    return text.empty() ? pszDefault : text;
}
} // namespace cpubench
