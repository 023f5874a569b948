/*
 * Parses the TAB-separated text source line by line into rows and stops at the first malformed
 * line. That line's number and reason go into the result, next to the rows parsed before it.
 * ReadTextSource reads the whole file into memory and hands it to ParseTextSource. A file that
 * cannot be opened gives only an error text.
 */
#include "textpack/TextSource.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace textpack
{
namespace
{
// Empty fields are kept, so n tabs always give n + 1 fields: "a\t\tb" gives "a", "" and "b". For
// the last field nTab is npos, and substr clamps the length to the end.
std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t nStart = 0;
    for (;;)
    {
        const std::size_t nTab = line.find('\t', nStart);
        fields.push_back(line.substr(nStart, nTab - nStart));
        if (nTab == std::string_view::npos)
            return fields;
        nStart = nTab + 1;
    }
}

bool ParseId(std::string_view field, int& nId)
{
    const char* pEnd = field.data() + field.size();
    const auto result = std::from_chars(field.data(), pEnd, nId);
    // The whole field must be the number: "7 " and "x7" fail, and an empty field is rejected
    // explicitly.
    return !field.empty() && result.ec == std::errc() && result.ptr == pEnd;
}
} // namespace

STextSource ParseTextSource(std::string_view text, std::size_t nLanguages)
{
    // The id and the source column come before the language columns, so 3 languages need 5 fields.
    const std::size_t nFields = 2 + nLanguages;
    STextSource source;
    std::size_t nLine = 0;
    while (!text.empty())
    {
        ++nLine;
        const std::size_t nEnd = text.find('\n');
        std::string_view line = text.substr(0, nEnd);
        // The last line may lack a newline; it is still parsed.
        text = nEnd == std::string_view::npos ? std::string_view() : text.substr(nEnd + 1);
        // Lines ending in CRLF lose the CR, which the binary read leaves in place.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;

        const auto fields = SplitTabs(line);
        STextRow row;
        if (fields.size() != nFields)
            source.szError = "expected " + std::to_string(nFields) + " fields, found " +
                             std::to_string(fields.size());
        else if (!ParseId(fields[0], row.nId))
            source.szError = "the id is not a number";
        if (!source.szError.empty())
        {
            source.nErrorLine = nLine;
            return source;
        }
        row.szSource = fields[1];
        row.szGerman = fields[2];
        row.szEnglish = fields[3];
        // A row of two languages has only four fields and leaves szItalian empty.
        if (nLanguages > 2)
            row.szItalian = fields[4];
        source.rows.push_back(std::move(row));
    }
    return source;
}

STextSource ReadTextSource(const std::string& szPath, std::size_t nLanguages)
{
    std::ifstream file(szPath, std::ios::binary);
    if (!file)
    {
        STextSource source;
        source.szError = "cannot read " + szPath;
        return source;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseTextSource(text.str(), nLanguages);
}
} // namespace textpack
