/*
 * Turns a locale name into a Windows language id. The part before the first '_', '.' or '@' is
 * lower-cased and looked up in a small table. ThreadLocaleLanguageId takes the name from the
 * calling thread's messages locale. When that locale is null, empty, "C" or "POSIX", it uses
 * LC_ALL, LC_MESSAGES or LANG instead.
 */
#include "platform/LocaleLanguage.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace platform
{
namespace
{
// Sublanguage 1 sits in the top six bits of a language id: 1 << 10 is 0x400.
constexpr std::uint16_t kSubLanguageDefault = 0x400;

// Only the languages with a text table, and English for the "C" locale: every
// other language gets its texts in English all the same.
struct SLanguage
{
    std::string_view szCode;
    std::uint16_t nPrimary;
};
constexpr SLanguage kLanguages[] = {
    {"de", 7}, {"en", 9}, {"it", 16}, {"c", 9}, {"posix", 9},
};

bool IsUnchosen(const char* pszName)
{
    return pszName == nullptr || *pszName == '\0' || std::string_view(pszName) == "C" ||
           std::string_view(pszName) == "POSIX";
}

const char* EnvironmentLocaleName()
{
    // The first variable that is set and not empty wins, in this order; with none, "C" gives
    // English.
    for (const char* pszVariable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* pszValue = std::getenv(pszVariable);
        if (pszValue != nullptr && *pszValue != '\0')
            return pszValue;
    }
    return "C";
}
} // namespace

std::uint16_t LanguageIdFromLocaleName(std::string_view szLocale)
{
    // "de_DE.UTF-8" gives "de" and 7 | 0x400 = 0x407; an unknown "fr_FR" gives 0x400 alone.
    std::string szCode(szLocale.substr(0, szLocale.find_first_of("_.@")));
    for (char& c : szCode)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const auto& language : kLanguages)
        if (language.szCode == szCode)
            return language.nPrimary | kSubLanguageDefault;
    return kSubLanguageDefault;
}

std::uint16_t ThreadLocaleLanguageId()
{
    // uselocale(nullptr) only asks. LC_GLOBAL_LOCALE means the thread follows the global locale,
    // which setlocale reports.
    const locale_t locale = uselocale(nullptr);
    const char* pszName = locale == LC_GLOBAL_LOCALE
                              ? std::setlocale(LC_MESSAGES, nullptr)
                              : nl_langinfo_l(_NL_LOCALE_NAME(LC_MESSAGES), locale);
    return LanguageIdFromLocaleName(IsUnchosen(pszName) ? EnvironmentLocaleName() : pszName);
}
} // namespace platform
