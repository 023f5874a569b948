#pragma once
// The user's language as a Windows language id (primary language, sublanguage 1),
// for lookups that ask for "the language of the locale".

#include <cstdint>
#include <string_view>

namespace platform
{
// A locale name such as "de_DE.UTF-8", "it_IT@euro" or "en"; "C" and "POSIX"
// count as English. A language the table does not know gives primary language 0.
std::uint16_t LanguageIdFromLocaleName(std::string_view szLocale);

// The messages locale of the calling thread; while the program still runs
// in the "C" locale it never chose, the one the environment asks for
// (LC_ALL, LC_MESSAGES, LANG).
std::uint16_t ThreadLocaleLanguageId();
} // namespace platform
