#pragma once
// The one character rule for the names of networks, stations and tags, kept
// by the editor when a name is given and by the tag server when a project is
// read. A name becomes part of file names (a station's connection logs) and
// of the lines of project and tag files: it holds no '/', so it never leads
// out of a folder, and no control character, which would break a line. How
// long a name may be is each program's own limit.

#include <algorithm>
#include <string_view>

namespace platform
{
// A byte below 0x20 or 0x7F: it breaks a line or acts on a terminal.
constexpr bool IsControlCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

inline bool HasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

// True when no byte of the name (Windows-1252 or UTF-8) is refused.
inline bool HasOnlyNameCharacters(std::string_view name)
{
    return name.find('/') == std::string_view::npos && !HasControlCharacter(name);
}
} // namespace platform
