#pragma once
// The user's regional formats: decimal and thousands separator, short date
// and long time. They come from the C library's locale of the user's
// environment (LANG, LC_ALL, LC_TIME, LC_NUMERIC), never from the process's
// global locale, which a GUI toolkit may have changed.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace editor
{
class CRegionalFormats
{
public:
    // The user's formats ("C" when the environment names no usable locale),
    // read once.
    static const CRegionalFormats& User();
    // The formats of a named locale of the C library ("" the environment's,
    // "de_DE.UTF-8"); the "C" locale's when it is not installed.
    static CRegionalFormats Named(const char* szLocale);

    // Fixed formats: strftime patterns for the short date and the long time,
    // applied in the "C" locale ("%d.%m.%Y", "%H:%M:%S").
    CRegionalFormats(std::string szDecimal, std::string szThousands, std::string szShortDate,
                     std::string szLongTime);

    const std::string& DecimalSeparator() const { return m_szDecimal; }
    const std::string& ThousandsSeparator() const { return m_szThousands; }

    // The date in the short date format, a blank, the time in the long time format.
    std::string FormatDateTime(const std::tm& time) const;
    std::string FormatShortDate(const std::tm& time) const;
    std::string FormatLongTime(const std::tm& time) const;

    // "#,##0": the whole number with thousands separators.
    std::string FormatGrouped(std::int64_t nValue) const;
    // "0.00" and its kin: nDecimals decimals, rounded half away from zero
    // (10.25 with one decimal is 10.3), no thousands separators.
    std::string FormatFixed(double dValue, int nDecimals) const;

private:
    class CLocale;
    CRegionalFormats(std::shared_ptr<const CLocale> locale, std::string szDecimal,
                     std::string szThousands, std::string szShortDate, std::string szLongTime);
    std::string Format(const char* szPattern, const std::tm& time) const;

    std::shared_ptr<const CLocale> m_locale;
    std::string m_szDecimal;
    std::string m_szThousands;
    std::string m_szShortDate;
    std::string m_szLongTime;
};
} // namespace editor
