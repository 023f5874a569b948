/*
 * Looks up the compiled-in texts by id and language and fills numbered placeholders into any text.
 * kTexts is built from the generated include, and the lookup depends on its rows staying sorted by
 * id. LoadText turns a missing text into an empty string.
 */
#include "cpubench/core/Texts.h"

#include "textpack/TextRows.h"

#include <iterator>
#include <vector>

namespace cpubench
{
namespace
{
struct STextEntry
{
    std::int32_t nId;
    const char* pszGerman;
    const char* pszEnglish;
};

// Sorted by id by the generator, as FindTextRow needs them.
constexpr STextEntry kTexts[] = {
#define TEXT_ROW(id, german, english) {id, german, english},
#include "CpubenchTexts.inc"
#undef TEXT_ROW
};
} // namespace

const char* FindText(std::int32_t nId, std::uint16_t nLangId)
{
    const STextEntry* entry = textpack::FindTextRow(kTexts, nId);
    if (entry == nullptr)
        return nullptr;
    switch (nLangId)
    {
    case kLangGerman:
        return entry->pszGerman;
    case kLangEnglish:
        return entry->pszEnglish;
    // Any other language id yields nullptr even when the id exists, so LoadText then returns "".
    default:
        return nullptr;
    }
}

std::string LoadText(std::int32_t nId, std::uint16_t nLangId)
{
    const char* pszText = FindText(nId, nLangId);
    return pszText != nullptr ? pszText : "";
}

std::size_t TextCount()
{
    return std::size(kTexts);
}

std::string InsertArgs(std::string_view text, std::initializer_list<std::string_view> args)
{
    const std::vector<std::string_view> inserts(args);
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Only one digit after '%' counts. "%10" is insert 1 followed by "0", while "%0", "%x" or
        // a '%' at the very end is copied unchanged.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9')
        {
            const std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
            // A placeholder without a matching insert is dropped. For example, "%3" with two
            // inserts vanishes from the result.
            if (n < inserts.size())
                result += inserts[n];
            // Skips the digit, so the insert's own text is never scanned for placeholders.
            ++i;
            continue;
        }
        result += text[i];
    }
    return result;
}
} // namespace cpubench
