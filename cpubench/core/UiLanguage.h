#pragma once
// Cpubench's user-interface languages: its windows and texts exist in German
// (1031) and English (1033). The texts start in the user's language (German
// for German users, else English); the remembered current language, which
// chooses the help document and the transfer dialogs' texts, starts at the
// texts' language and takes every value it is given, also one the windows
// cannot switch to.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace cpubench
{
// Whether the windows can switch to a language: German or English, in any
// regional form.
bool IsCpubenchLanguage(std::uint16_t nLangId);
// The text table's language for a language id: German ones 1031, all others 1033.
std::uint16_t TextLanguageOf(std::uint16_t nLangId);
// The text language at start, from the user's locale (LC_ALL, LC_MESSAGES, LANG).
std::uint16_t StartTextLanguage();

// One entry per language of the windows: "<native name>: <name in the
// user's language>" and the language id.
std::map<std::string, std::uint16_t> EnumUiLanguages(std::uint16_t nUserLangId);

class CUiLanguage
{
public:
    using InstalledFn = bool (*)(std::uint16_t nLangId);

    explicit CUiLanguage(std::uint16_t nTextLanguage = StartTextLanguage(),
                         InstalledFn pfnInstalled = IsCpubenchLanguage);

    // The remembered current language.
    std::uint16_t GetLanguage() const { return m_nLanguage; }
    // The language that texts and windows are loaded in (1031 or 1033).
    std::uint16_t GetTextLanguage() const { return m_nTextLanguage; }
    // Remembers the language; when it is installed the texts follow it and
    // the answer is true (the open windows are to be made again).
    bool SetLanguage(std::uint16_t nLangId);

private:
    InstalledFn m_pfnInstalled;
    std::atomic<std::uint16_t> m_nLanguage;
    std::atomic<std::uint16_t> m_nTextLanguage;
};
} // namespace cpubench
