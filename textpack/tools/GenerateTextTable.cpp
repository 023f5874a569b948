// Build step: turns a reviewed text source into the rows of a compiled text
// table, one TEXT_ROW(id, German, English, Italian) per id in ascending order
// (TEXT_ROW(id, German, English) for a table of two languages), so the
// program can search it without parsing anything at run time.

#include "textpack/TextSource.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
// Every byte outside printable ASCII as a three-digit octal escape, which,
// unlike a hex escape, never swallows the character after it.
std::string CLiteral(const std::string& szText)
{
    std::string out = "\"";
    for (const unsigned char c : szText)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
        {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\"";
}
} // namespace

int main(int argc, char** argv)
{
    const std::string languages = argc == 4 ? argv[3] : "3";
    if ((argc != 3 && argc != 4) || (languages != "2" && languages != "3"))
    {
        std::cerr << "usage: GenerateTextTable <texts.tsv> <output.inc> [2|3 languages]\n";
        return 2;
    }
    const bool bItalian = languages == "3";
    auto source = textpack::ReadTextSource(argv[1], bItalian ? 3 : 2);
    if (!source.szError.empty())
    {
        std::cerr << argv[1] << ":" << source.nErrorLine << ": " << source.szError << "\n";
        return 1;
    }
    auto& rows = source.rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.nId < b.nId; });
    const auto duplicate = std::adjacent_find(
        rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.nId == b.nId; });
    if (duplicate != rows.end())
    {
        std::cerr << argv[1] << ": text id " << duplicate->nId << " appears twice\n";
        return 1;
    }

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "// Generated from texts.tsv at build time; edit that file instead.\n";
    for (const auto& row : rows)
    {
        out << "TEXT_ROW(" << row.nId << ", " << CLiteral(row.szGerman) << ", "
            << CLiteral(row.szEnglish);
        if (bItalian)
            out << ", " << CLiteral(row.szItalian);
        out << ")\n";
    }
    out.close();
    if (!out)
    {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
