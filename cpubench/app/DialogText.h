#pragma once
// The German or English form of a dialog's own text (captions and labels
// that are not in the string table), chosen by the dialog's language.

#include "cpubench/core/Texts.h"
#include "cpubench/core/UiLanguage.h"

#include <QString>

#include <cstdint>
#include <string>

namespace cpubench
{
inline bool IsGerman(std::uint16_t nLangId)
{
    return TextLanguageOf(nLangId) == kLangGerman;
}

inline QString ByLanguage(std::uint16_t nLangId, const char* pszEnglish, const char* pszGerman)
{
    return QString::fromUtf8(IsGerman(nLangId) ? pszGerman : pszEnglish);
}

// A text of the string table in the text language of nLangId.
inline QString TableText(std::int32_t nId, std::uint16_t nLangId)
{
    return QString::fromStdString(LoadText(nId, TextLanguageOf(nLangId)));
}
} // namespace cpubench
