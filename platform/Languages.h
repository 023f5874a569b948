#pragma once
// A small table of languages in place of the system's locale data: the
// Windows language id, the three-letter abbreviation ("DEU", "ENU"), the
// language's name in itself and its names in German and English. It holds
// the languages our programs speak and their common regional forms.

#include <cstdint>
#include <span>
#include <string_view>

namespace platform
{
constexpr std::uint16_t kLangUserDefault = 0x0400;
constexpr std::uint16_t kSubLangDefault = 1;

constexpr std::uint16_t PrimaryLanguage(std::uint16_t nLangId)
{
    return nLangId & 0x3FF;
}
constexpr std::uint16_t MakeLanguageId(std::uint16_t nPrimary, std::uint16_t nSubLanguage)
{
    return static_cast<std::uint16_t>(nSubLanguage << 10 | nPrimary);
}

struct SLanguage
{
    std::uint16_t nLangId;
    std::string_view szAbbreviation;
    std::string_view szNative;
    std::string_view szGerman;
    std::string_view szEnglish;
};

std::span<const SLanguage> Languages();

// The entry of a language id, or nullptr.
const SLanguage* FindLanguage(std::uint16_t nLangId);
// The language id of an abbreviation, without regard to case; 0x0400 when
// none has it.
std::uint16_t LanguageFromAbbreviation(std::string_view szAbbreviation);
// The entry of the id, else of its primary language with the default
// sublanguage, else nullptr.
const SLanguage* FindLanguageOrPrimary(std::uint16_t nLangId);
// The language's name in the user's language: German for German users,
// English for all others.
std::string_view LanguageName(const SLanguage& language, std::uint16_t nUserLangId);
} // namespace platform
