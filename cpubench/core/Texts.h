#pragma once
// Cpubench's string table: every text by id in German (1031) and English
// (1033), UTF-8, compiled in from texts.tsv at build time.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cpubench
{
constexpr std::uint16_t kLangGerman = 1031;
constexpr std::uint16_t kLangEnglish = 1033;

constexpr std::int32_t kTextApplicationTitle = 57344;

// The text of an id in that language, or nullptr when the table has none.
const char* FindText(std::int32_t nId, std::uint16_t nLangId);
// The same as a string; empty when the table has none.
std::string LoadText(std::int32_t nId, std::uint16_t nLangId);
// Number of ids in the table.
std::size_t TextCount();

// The text with its inserts: "%1" is the first, "%2" the second, ... up to
// "%9"; an insert's own text is never searched again.
std::string InsertArgs(std::string_view text, std::initializer_list<std::string_view> args);
} // namespace cpubench
