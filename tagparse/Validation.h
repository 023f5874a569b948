#pragma once
// The editor's checks of an item address and of tag, network and device names.
// They keep nothing between calls.

#include <cstddef>
#include <cstdint>

namespace tagparse
{
enum ESourceCheck : std::int32_t
{
    SourceValid = 0,
    SourceNotAllowed = 1, // network kind or PLC type outside the tables
    SourceInvalid = 2,
    SourceEmpty = 3,
};

enum ENameCheck : std::int32_t
{
    NameValid = 0,
    NameTooLong = 1,
    NameHasRefusedCharacter = 2, // '/' or a control character
    NameEmpty = 3,
};

inline constexpr std::size_t MaxNameLength = 32;

// Parses the address with the byte limit and rule set of the editor's network
// kind and the PLC family of its PLC type, as the tag server will.
ESourceCheck CheckSource(const char* pszSource, std::int32_t nNetworkKind, std::int32_t nPlcType);

// The length (in 8-bit characters) first, then the characters of
// platform::HasOnlyNameCharacters, which the tag server keeps too.
ENameCheck CheckName(const char* pszName);
} // namespace tagparse
