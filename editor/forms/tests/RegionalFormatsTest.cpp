/*
 * Checks that CRegionalFormats renders dates, times, digit-grouped integers and fixed-decimal
 * numbers in the English and German test formats. It also checks that User() takes the user's
 * formats from the environment and not from the process's global locale, and that it hands back
 * one shared object. Named() is checked to use an installed locale and to fall back to the C
 * formats when the name is unknown.
 */
#include "editor/forms/RegionalFormats.h"

#include "editor/forms/tests/FormatsFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace editor
{
namespace
{
using test::EnglishFormats;
using test::GermanFormats;
using test::SampleTime;

TEST(RegionalFormats, DateAndTimeInTheGivenFormats)
{
    EXPECT_EQ(GermanFormats().FormatDateTime(SampleTime()), "17.12.2012 11:41:44");
    EXPECT_EQ(EnglishFormats().FormatDateTime(SampleTime()), "12/17/2012 11:41:44 AM");
}

TEST(RegionalFormats, GroupedAndFixedNumbers)
{
    const struct
    {
        std::int64_t nValue;
        const char* szEnglish;
        const char* szGerman;
    } kGrouped[] = {{0, "0", "0"},
                    {999, "999", "999"},
                    {1000, "1,000", "1.000"},
                    {-1234567, "-1,234,567", "-1.234.567"},
                    {INT64_MIN, "-9,223,372,036,854,775,808", "-9.223.372.036.854.775.808"}};
    for (const auto& c : kGrouped)
    {
        EXPECT_EQ(EnglishFormats().FormatGrouped(c.nValue), c.szEnglish);
        EXPECT_EQ(GermanFormats().FormatGrouped(c.nValue), c.szGerman);
    }
    const struct
    {
        double dValue;
        int nDecimals;
        const char* szText;
    } kFixed[] = {{10.25, 1, "10.3"},   {-10.25, 1, "-10.3"}, {4.8828125, 2, "4.88"},
                  {976.5625, 0, "977"}, {0.5, 0, "1"},        {-0.004, 2, "0.00"},
                  {9.995, 2, "9.99"},   {1.0, 3, "1.000"},    {1234.5, 1, "1234.5"}};
    for (const auto& c : kFixed)
        EXPECT_EQ(EnglishFormats().FormatFixed(c.dValue, c.nDecimals), c.szText) << c.dValue;
    EXPECT_EQ(GermanFormats().FormatFixed(4.8828125, 2), "4,88");
}

TEST(RegionalFormats, UserFormatsComeFromTheEnvironmentNotTheGlobalLocale)
{
    // A GUI toolkit may switch the process's global locale; the formats stay the user's.
    ::setenv("LC_ALL", "C", 1);
    ::setlocale(LC_ALL, "C.UTF-8");
    const CRegionalFormats& formats = CRegionalFormats::User();
    EXPECT_EQ(formats.DecimalSeparator(), ".");
    EXPECT_EQ(formats.ThousandsSeparator(), "");
    EXPECT_EQ(formats.FormatDateTime(SampleTime()), "12/17/12 11:41:44");
    // A second call returns the same object, not a fresh copy.
    EXPECT_EQ(&formats, &CRegionalFormats::User());
    ::setlocale(LC_ALL, "C");
}

TEST(RegionalFormats, GermanLocaleWhereInstalled)
{
    // newlocale returns null when the locale is not installed, and the test then skips; otherwise
    // the probe is only needed for this check and is freed at once.
    locale_t probe = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    if (probe == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ::freelocale(probe);
    const CRegionalFormats formats = CRegionalFormats::Named("de_DE.UTF-8");
    EXPECT_EQ(formats.DecimalSeparator(), ",");
    EXPECT_EQ(formats.ThousandsSeparator(), ".");
    EXPECT_EQ(formats.FormatDateTime(SampleTime()), "17.12.2012 11:41:44");
}

TEST(RegionalFormats, AnUnknownLocaleGivesTheCFormats)
{
    // The name matches no installed locale, so the result carries the C formats, including the
    // two-digit year "12/17/12".
    const CRegionalFormats formats = CRegionalFormats::Named("xx_NOWHERE");
    EXPECT_EQ(formats.DecimalSeparator(), ".");
    EXPECT_EQ(formats.FormatDateTime(SampleTime()), "12/17/12 11:41:44");
}
} // namespace
} // namespace editor
