/*
 * Looks up languages in a fixed table by id or abbreviation; each search scans it in order and
 * takes the first match. FindLanguageOrPrimary falls back from a regional id to the default
 * sublanguage of its primary language, and LanguageName picks the German or English name by the
 * user's primary language.
 */
#include "platform/Languages.h"

#include "platform/IniFile.h"

namespace platform
{
namespace
{
constexpr std::uint16_t kPrimaryGerman = 0x07;

constexpr SLanguage kLanguages[] = {
    {0x0407, "DEU", "Deutsch", "Deutsch (Deutschland)", "German (Germany)"},
    {0x0807, "DES", "Deutsch", "Deutsch (Schweiz)", "German (Switzerland)"},
    {0x0C07, "DEA", "Deutsch", "Deutsch (Österreich)", "German (Austria)"},
    {0x1007, "DEL", "Deutsch", "Deutsch (Luxemburg)", "German (Luxembourg)"},
    {0x1407, "DEC", "Deutsch", "Deutsch (Liechtenstein)", "German (Liechtenstein)"},
    {0x0409, "ENU", "English", "Englisch (Vereinigte Staaten)", "English (United States)"},
    {0x0809, "ENG", "English", "Englisch (Vereinigtes Königreich)", "English (United Kingdom)"},
    {0x0C09, "ENA", "English", "Englisch (Australien)", "English (Australia)"},
    {0x1009, "ENC", "English", "Englisch (Kanada)", "English (Canada)"},
    {0x1809, "ENI", "English", "Englisch (Irland)", "English (Ireland)"},
};
} // namespace

std::span<const SLanguage> Languages()
{
    // The span views the static array, so pointers into it stay valid for the whole program.
    return kLanguages;
}

const SLanguage* FindLanguage(std::uint16_t nLangId)
{
    for (const SLanguage& language : kLanguages)
        if (language.nLangId == nLangId)
            return &language;
    return nullptr;
}

std::uint16_t LanguageFromAbbreviation(std::string_view szAbbreviation)
{
    for (const SLanguage& language : kLanguages)
        if (EqualsNoCase(language.szAbbreviation, szAbbreviation))
            return language.nLangId;
    return kLangUserDefault;
}

const SLanguage* FindLanguageOrPrimary(std::uint16_t nLangId)
{
    if (const SLanguage* pLanguage = FindLanguage(nLangId))
        return pLanguage;
    // Example: 0x2007 is not listed; its primary part 0x07 with sublanguage 1 makes 1 << 10 | 7 =
    // 0x0407, which is.
    return FindLanguage(MakeLanguageId(PrimaryLanguage(nLangId), kSubLangDefault));
}

std::string_view LanguageName(const SLanguage& language, std::uint16_t nUserLangId)
{
    return PrimaryLanguage(nUserLangId) == kPrimaryGerman ? language.szGerman : language.szEnglish;
}
} // namespace platform
