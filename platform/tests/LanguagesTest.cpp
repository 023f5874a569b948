/*
 * Tests the language table: lookups by abbreviation and by id, the fallback from unknown regional
 * ids to a primary language, and display names chosen by the user's language. Abbreviations match
 * without regard to case. The test also walks the whole table to show that each entry is found
 * again by both its id and its abbreviation.
 */
#include "platform/Languages.h"

#include "platform/IniFile.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Languages, AbbreviationsBothWays)
{
    const struct
    {
        const char* pszAbbreviation;
        std::uint16_t nLangId;
    } cases[] = {
        {"DEU", 1031},   {"deu", 1031},   {"ENU", 1033},   {"Enu", 1033},
        {"ENG", 0x0809}, {"DES", 0x0807}, {"DEA", 0x0C07},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(LanguageFromAbbreviation(c.pszAbbreviation), c.nLangId) << c.pszAbbreviation;
        ASSERT_NE(FindLanguage(c.nLangId), nullptr);
        EXPECT_TRUE(EqualsNoCase(FindLanguage(c.nLangId)->szAbbreviation, c.pszAbbreviation));
    }
    // Only exact three-letter abbreviations match. Empty, shorter, longer, unknown and
    // space-padded ones give kLangUserDefault.
    for (const char* pszUnknown : {"", "DE", "DEUT", "XYZ", "DEU "})
        EXPECT_EQ(LanguageFromAbbreviation(pszUnknown), kLangUserDefault) << pszUnknown;
    // Every id and every abbreviation appears once.
    for (const SLanguage& language : Languages())
    {
        EXPECT_EQ(FindLanguage(language.nLangId), &language);
        EXPECT_EQ(LanguageFromAbbreviation(language.szAbbreviation), language.nLangId);
    }
}

TEST(Languages, UnknownRegionalFormsFallBackToThePrimaryLanguage)
{
    const struct
    {
        std::uint16_t nLangId;
        const char* pszAbbreviation; // nullptr: none
    } cases[] = {
        {0x0407, "DEU"}, {0x0807, "DES"},   {0x7C07, "DEU"},   {0x2C09, "ENU"},
        {0x0409, "ENU"}, {0x0400, nullptr}, {0x040C, nullptr}, {0x0000, nullptr},
    };
    for (const auto& c : cases)
    {
        // Ids with no entry of their own, such as 0x7C07, fall back to DEU or ENU. 0x0400, 0x040C
        // and 0 find nothing.
        const SLanguage* pLanguage = FindLanguageOrPrimary(c.nLangId);
        if (c.pszAbbreviation == nullptr)
            EXPECT_EQ(pLanguage, nullptr) << c.nLangId;
        else
            EXPECT_EQ(pLanguage ? pLanguage->szAbbreviation : "-", c.pszAbbreviation) << c.nLangId;
    }
}

TEST(Languages, NamesInTheUsersLanguage)
{
    const SLanguage& german = *FindLanguage(1031);
    EXPECT_EQ(german.szNative, "Deutsch");
    // German readers, regional forms such as 0x0C07 included, see the native name; readers of any
    // other language see English.
    EXPECT_EQ(LanguageName(german, 1031), "Deutsch (Deutschland)");
    EXPECT_EQ(LanguageName(german, 0x0C07), "Deutsch (Deutschland)");
    EXPECT_EQ(LanguageName(german, 1033), "German (Germany)");
    EXPECT_EQ(LanguageName(german, 0x040C), "German (Germany)"); // others read English
}
