/*
 * Maps language ids to the two text tables, German and English, and keeps a remembered language
 * beside the text language it selects, with the installed test passed in as a function so that
 * another test can be used in its place.
 */
#include "cpubench/core/UiLanguage.h"

#include "cpubench/core/Texts.h"
#include "platform/Languages.h"
#include "platform/LocaleLanguage.h"

namespace cpubench
{
namespace
{
// Primary parts of the two text languages, so that any regional form compares equal to them.
constexpr std::uint16_t kPrimaryGerman = platform::PrimaryLanguage(kLangGerman);
constexpr std::uint16_t kPrimaryEnglish = platform::PrimaryLanguage(kLangEnglish);
} // namespace

bool IsCpubenchLanguage(std::uint16_t nLangId)
{
    const std::uint16_t nPrimary = platform::PrimaryLanguage(nLangId);
    return platform::FindLanguage(nLangId) != nullptr &&
           (nPrimary == kPrimaryGerman || nPrimary == kPrimaryEnglish);
}

std::uint16_t TextLanguageOf(std::uint16_t nLangId)
{
    return platform::PrimaryLanguage(nLangId) == kPrimaryGerman ? kLangGerman : kLangEnglish;
}

std::uint16_t StartTextLanguage()
{
    return TextLanguageOf(platform::ThreadLocaleLanguageId());
}

std::map<std::string, std::uint16_t> EnumUiLanguages(std::uint16_t nUserLangId)
{
    std::map<std::string, std::uint16_t> languages;
    for (const std::uint16_t nLangId : {kLangGerman, kLangEnglish})
    {
        const platform::SLanguage& language = *platform::FindLanguage(nLangId);
        std::string key(language.szNative);
        key += ": ";
        key += platform::LanguageName(language, nUserLangId);
        // The map orders entries by key, so the list follows the native names and not the ids.
        languages.emplace(std::move(key), nLangId);
    }
    return languages;
}

CUiLanguage::CUiLanguage(std::uint16_t nTextLanguage, InstalledFn pfnInstalled)
    : m_pfnInstalled(pfnInstalled), m_nLanguage(nTextLanguage), m_nTextLanguage(nTextLanguage)
{
}

bool CUiLanguage::SetLanguage(std::uint16_t nLangId)
{
    m_nLanguage = nLangId;
    // The language is stored before the check, so a language that is not installed is still
    // remembered while the text language keeps its earlier value.
    if (!m_pfnInstalled(nLangId))
        return false;
    m_nTextLanguage = TextLanguageOf(nLangId);
    return true;
}
} // namespace cpubench
