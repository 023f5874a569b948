/*
 * Tests how a language id is taken from a locale name, from the environment when the program has
 * set no locale, and from a thread locale set with uselocale, which wins over the environment.
 */
#include "platform/LocaleLanguage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

using namespace platform;

TEST(LocaleLanguage, FromLocaleName)
{
    const struct
    {
        const char* pszName;
        std::uint16_t nLangId;
    } cases[] = {
        {"de_DE.UTF-8", 0x407}, {"de_CH", 0x407}, {"DE", 0x407},      {"en_GB.UTF-8", 0x409},
        {"it_IT@euro", 0x410},  {"it", 0x410},    {"C", 0x409},       {"C.UTF-8", 0x409},
        {"POSIX", 0x409},       {"fr_FR", 0x400}, {"deu_DEU", 0x400}, {"", 0x400},
    };
    // Only the language part before '_', '.' or '@' counts, in any case. C and POSIX read as
    // English 0x409, while unsupported, three-letter and empty names give 0x400.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageIdFromLocaleName(c.pszName), c.nLangId) << c.pszName;
}

namespace
{
void SetEnvironment(const char* pszAll, const char* pszMessages, const char* pszLang)
{
    const auto set = [](const char* pszName, const char* pszValue)
    { pszValue ? setenv(pszName, pszValue, 1) : unsetenv(pszName); };
    set("LC_ALL", pszAll);
    set("LC_MESSAGES", pszMessages);
    set("LANG", pszLang);
}
} // namespace

// The program has not chosen a locale, so the environment speaks for the user.
TEST(LocaleLanguage, UnchosenLocaleTakesTheEnvironment)
{
    ASSERT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
    const struct
    {
        const char *pszAll, *pszMessages, *pszLang;
        std::uint16_t nLangId;
    } cases[] = {
        {"de_DE.UTF-8", "it_IT", "en_US", 0x407},
        {nullptr, "it_IT", "de_DE", 0x410},
        {"", "", "de_AT.UTF-8", 0x407},
        {nullptr, nullptr, nullptr, 0x409},
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG. Empty values are skipped, and with
    // nothing set the result is 0x409.
    for (const auto& c : cases)
    {
        SetEnvironment(c.pszAll, c.pszMessages, c.pszLang);
        EXPECT_EQ(ThreadLocaleLanguageId(), c.nLangId) << (c.pszLang ? c.pszLang : "-");
    }
}

TEST(LocaleLanguage, ThreadLocaleComesBeforeTheEnvironment)
{
    SetEnvironment("de_DE.UTF-8", nullptr, nullptr);
    const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(locale, nullptr);
    // uselocale returns the previous locale, so it can be restored and the new one freed after the
    // check.
    const locale_t previous = uselocale(locale);
    EXPECT_EQ(ThreadLocaleLanguageId(), 0x409);
    uselocale(previous);
    freelocale(locale);
}
