#pragma once
// The reviewed source of a text table: one row per text id, columns
// separated by a TAB (id, source, German, English, Italian; a table of two
// languages has no Italian column). Lines that start with '#' and empty lines
// are comments.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textpack
{
struct STextRow
{
    int nId = 0;
    std::string szSource; // given, de-ours, ours or placeholder
    std::string szGerman;
    std::string szEnglish;
    std::string szItalian; // empty in a table of two languages
};

struct STextSource
{
    std::vector<STextRow> rows; // in file order
    std::size_t nErrorLine = 0; // 1-based line of the first malformed row, 0 when none
    std::string szError;
};

// nLanguages: 3 (German, English, Italian) or 2 (German, English).
STextSource ParseTextSource(std::string_view text, std::size_t nLanguages = 3);
// Reads and parses a file; a file that cannot be read reports line 0 and an error text.
STextSource ReadTextSource(const std::string& szPath, std::size_t nLanguages = 3);
} // namespace textpack
