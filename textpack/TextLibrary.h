#pragma once
// The text library behind ResInit and ResLoadText: which module's table is
// searched, and the lookup with its English fallback.

#include <atomic>
#include <cstdint>
#include <string>

namespace textpack
{
// Gives the language id of the user's locale, asked when a lookup names language 0.
using LocaleLanguageFn = std::uint16_t (*)();

class CTextLibrary
{
public:
    explicit CTextLibrary(LocaleLanguageFn pfnLocaleLanguage);

    // Takes the already loaded module of that path as the one whose table is
    // searched; a path of no loaded module leaves none. True when found.
    bool Init(const std::string& szModulePath);

    // The text of the id in the language primary + sublanguage * 1024, else
    // in English, else "Text <id> not found".
    std::string LoadText(std::int32_t nId, std::int32_t nPrimaryLanguage,
                         std::int32_t nSubLanguage) const;

private:
    LocaleLanguageFn m_pfnLocaleLanguage;
    // Set once by Init, read by every lookup on any thread.
    std::atomic<bool> m_bModuleHasTable{false};
};
} // namespace textpack
