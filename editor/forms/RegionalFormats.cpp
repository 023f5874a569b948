/*
 * Builds number and date formats from a C-library locale object held by CLocale and shared by
 * every copy of a CRegionalFormats. The separators are read from that locale once, at
 * construction. Dates and times are formatted by strftime_l against the locale on each call.
 * Numbers are assembled from to_string digits and the stored separators.
 */
#include "editor/forms/RegionalFormats.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>

namespace editor
{
// A locale object of the C library, freed with the last format that uses it.
class CRegionalFormats::CLocale
{
public:
    explicit CLocale(const char* szName) : m_locale(newlocale(LC_ALL_MASK, szName, nullptr))
    {
        // An unknown or uninstalled name falls back to "C"; if that fails too, m_locale stays null
        // and Info returns the defaults.
        if (m_locale == nullptr)
            m_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    ~CLocale()
    {
        if (m_locale != nullptr)
            freelocale(m_locale);
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

    locale_t Get() const { return m_locale; }
    std::string Info(nl_item item, const char* szDefault) const
    {
        return m_locale != nullptr ? nl_langinfo_l(item, m_locale) : szDefault;
    }

private:
    locale_t m_locale;
};

const CRegionalFormats& CRegionalFormats::User()
{
    // Built on the first call and kept for the program's life; "" makes newlocale read the
    // environment.
    static const CRegionalFormats formats = Named("");
    return formats;
}

CRegionalFormats CRegionalFormats::Named(const char* szLocale)
{
    auto locale = std::make_shared<const CLocale>(szLocale);
    std::string szDecimal = locale->Info(RADIXCHAR, ".");
    std::string szThousands = locale->Info(THOUSEP, "");
    // "%x" and "%X" let strftime_l use the locale's own short date and time forms.
    return CRegionalFormats(std::move(locale), std::move(szDecimal), std::move(szThousands), "%x",
                            "%X");
}

CRegionalFormats::CRegionalFormats(std::string szDecimal, std::string szThousands,
                                   std::string szShortDate, std::string szLongTime)
    : CRegionalFormats(std::make_shared<const CLocale>("C"), std::move(szDecimal),
                       std::move(szThousands), std::move(szShortDate), std::move(szLongTime))
{
}

CRegionalFormats::CRegionalFormats(std::shared_ptr<const CLocale> locale, std::string szDecimal,
                                   std::string szThousands, std::string szShortDate,
                                   std::string szLongTime)
    : m_locale(std::move(locale)), m_szDecimal(std::move(szDecimal)),
      m_szThousands(std::move(szThousands)), m_szShortDate(std::move(szShortDate)),
      m_szLongTime(std::move(szLongTime))
{
}

std::string CRegionalFormats::Format(const char* szPattern, const std::tm& time) const
{
    // A result that does not fit the 256 bytes is also empty, since strftime_l then returns 0.
    if (*szPattern == '\0' || m_locale->Get() == nullptr)
        return {};
    char szText[256];
    const std::size_t n = strftime_l(szText, sizeof szText, szPattern, &time, m_locale->Get());
    return std::string(szText, n);
}

std::string CRegionalFormats::FormatShortDate(const std::tm& time) const
{
    return Format(m_szShortDate.c_str(), time);
}

std::string CRegionalFormats::FormatLongTime(const std::tm& time) const
{
    return Format(m_szLongTime.c_str(), time);
}

std::string CRegionalFormats::FormatDateTime(const std::tm& time) const
{
    return FormatShortDate(time) + " " + FormatLongTime(time);
}

std::string CRegionalFormats::FormatGrouped(std::int64_t nValue) const
{
    const bool bNegative = nValue < 0;
    // Through unsigned, so the smallest value has its digits too.
    std::uint64_t nRest =
        bNegative ? 0 - static_cast<std::uint64_t>(nValue) : static_cast<std::uint64_t>(nValue);
    const std::string szDigits = std::to_string(nRest);
    std::string szText = bNegative ? "-" : "";
    for (std::size_t i = 0; i < szDigits.size(); ++i)
    {
        // Example: 1234567 with "," has 7 digits; separators go before i = 1 and i = 4, where 6
        // and 3 digits remain, giving "1,234,567".
        if (i > 0 && (szDigits.size() - i) % 3 == 0)
            szText += m_szThousands;
        szText += szDigits[i];
    }
    return szText;
}

std::string CRegionalFormats::FormatFixed(double dValue, int nDecimals) const
{
    double dScale = 1.0;
    for (int i = 0; i < nDecimals; ++i)
        dScale *= 10.0;
    // std::round rounds half away from zero, unlike printf.
    const double dScaled = std::round(std::fabs(dValue) * dScale);
    // 9.0e18 stays below the uint64 range, so the cast below is defined; NaN, infinity and larger
    // magnitudes give an empty string.
    if (!std::isfinite(dScaled) || dScaled >= 9.0e18)
        return {};
    const auto nScaled = static_cast<std::uint64_t>(dScaled);
    const auto nScale = static_cast<std::uint64_t>(dScale);
    // A value that rounds to zero drops its sign: -0.004 with 2 decimals gives "0.00".
    std::string szText = dValue < 0 && nScaled != 0 ? "-" : "";
    szText += std::to_string(nScaled / nScale);
    if (nDecimals > 0)
    {
        // The padding restores leading zeros: 3.07 with 2 decimals gives 307, fraction "7" and one
        // zero of padding, so "3.07".
        std::string szFraction = std::to_string(nScaled % nScale);
        szText += m_szDecimal +
                  std::string(static_cast<std::size_t>(nDecimals) - szFraction.size(), '0') +
                  szFraction;
    }
    return szText;
}
} // namespace editor
