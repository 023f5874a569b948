/*
 * Tests the UI language helpers. EnumUiLanguages names the available languages in the user's
 * language. CUiLanguage keeps the chosen language id apart from the language of the texts.
 * StartTextLanguage picks the first text language from the locale environment.
 */
#include "cpubench/core/UiLanguage.h"

#include "cpubench/core/Texts.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace cpubench;

TEST(UiLanguage, KeysInBothUserLanguages)
{
    // Each key is the language's own name, then its name in the user's language.
    const std::map<std::string, std::uint16_t> english = {
        {"Deutsch: German (Germany)", 1031},
        {"English: English (United States)", 1033},
    };
    const std::map<std::string, std::uint16_t> german = {
        {"Deutsch: Deutsch (Deutschland)", 1031},
        {"English: Englisch (Vereinigte Staaten)", 1033},
    };
    EXPECT_EQ(EnumUiLanguages(1033), english);
    EXPECT_EQ(EnumUiLanguages(1031), german);
    // A German language other than 1031 also gets the German names.
    EXPECT_EQ(EnumUiLanguages(0x0807), german);
}

TEST(UiLanguage, CurrentLanguageIsRememberedWhateverTheWindowsDo)
{
    CUiLanguage language(kLangEnglish);
    EXPECT_EQ(language.GetLanguage(), 1033); // the texts' language until set
    EXPECT_EQ(language.GetTextLanguage(), 1033);

    // SetLanguage returns true only when the text language changes to an available one.
    // GetLanguage gives back the id as set even when the texts stay in another language.
    const struct
    {
        std::uint16_t nLangId;
        bool bSwitches;
        std::uint16_t nTextLanguage;
    } cases[] = {
        {0x0400, false, 1033},                        // the user default is no installed language
        {1031, true, 1031},    {0x040C, false, 1031}, // French: remembered only
        {0x0809, true, 1033},  {0x0807, true, 1031},  {0x7C07, false, 1031}, // no such German
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(language.SetLanguage(c.nLangId), c.bSwitches) << c.nLangId;
        EXPECT_EQ(language.GetLanguage(), c.nLangId);
        EXPECT_EQ(language.GetTextLanguage(), c.nTextLanguage) << c.nLangId;
    }

    // What counts as installed is the caller's to say.
    CUiLanguage onlyGerman(kLangGerman, [](std::uint16_t nLangId) { return nLangId == 1031; });
    // The second constructor argument decides which ids count as installed. Here English is
    // refused, so the texts stay German.
    EXPECT_FALSE(onlyGerman.SetLanguage(1033));
    EXPECT_EQ(onlyGerman.GetTextLanguage(), 1031);
    EXPECT_EQ(onlyGerman.GetLanguage(), 1033);
}

// With LC_ALL and LC_MESSAGES unset, LANG alone decides. German locales give 1031 and all others
// 1033. A default-built CUiLanguage starts with both ids equal to that language.
TEST(UiLanguage, TextsStartInTheUsersLanguage)
{
    const struct
    {
        const char* pszLang;
        std::uint16_t nTextLanguage;
    } cases[] = {
        {"de_DE.UTF-8", 1031}, {"de_AT", 1031}, {"en_GB.UTF-8", 1033},
        {"fr_FR.UTF-8", 1033}, {"it_IT", 1033}, {"C", 1033},
    };
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    for (const auto& c : cases)
    {
        ::setenv("LANG", c.pszLang, 1);
        EXPECT_EQ(StartTextLanguage(), c.nTextLanguage) << c.pszLang;
        EXPECT_EQ(CUiLanguage().GetTextLanguage(), c.nTextLanguage) << c.pszLang;
        EXPECT_EQ(CUiLanguage().GetLanguage(), c.nTextLanguage) << c.pszLang;
    }
    ::unsetenv("LANG");
}
