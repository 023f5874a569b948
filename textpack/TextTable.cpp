#include "textpack/TextTable.h"

#include "textpack/TextRows.h"

#include <iterator>

namespace textpack
{
namespace
{
struct STextEntry
{
    std::int32_t nId;
    const char* pszGerman;
    const char* pszEnglish;
    const char* pszItalian;
};

// Sorted by id by the generator, as FindTextRow needs them.
constexpr STextEntry kTexts[] = {
#define TEXT_ROW(id, german, english, italian) {id, german, english, italian},
#include "TextTable.inc"
#undef TEXT_ROW
};
} // namespace

const char* FindText(std::int32_t nId, std::uint16_t nLangId)
{
    const STextEntry* entry = textpack::FindTextRow(kTexts, nId);
    if (entry == nullptr)
        return nullptr;
    const char* pszText = nullptr;
    switch (nLangId)
    {
    case kLangGerman:
        pszText = entry->pszGerman;
        break;
    case kLangEnglish:
        pszText = entry->pszEnglish;
        break;
    case kLangItalian:
        pszText = entry->pszItalian;
        break;
    default:
        return nullptr;
    }
    // An empty entry is an absent text, as in a string table.
    return *pszText != '\0' ? pszText : nullptr;
}

std::size_t TextCount()
{
    return std::size(kTexts);
}

const void* TextTableAddress()
{
    return kTexts;
}
} // namespace textpack
