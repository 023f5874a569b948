#pragma once
// The compiled text table: every user-interface text of the editor by text id
// in German, English and Italian, UTF-8.

#include <cstddef>
#include <cstdint>

namespace textpack
{
constexpr std::uint16_t kLangGerman = 1031;
constexpr std::uint16_t kLangEnglish = 1033;
constexpr std::uint16_t kLangItalian = 1040;

// The text of an id in the table of that language id, or nullptr when the
// language has no table or its table no text for the id.
const char* FindText(std::int32_t nId, std::uint16_t nLangId);

// Number of ids in the table.
std::size_t TextCount();

// An address inside the table, which tells the module that holds it.
const void* TextTableAddress();
} // namespace textpack
