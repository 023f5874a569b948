/*
 * Exposes the C entry points over one process-wide text library: ResInit chooses the module whose
 * table is searched, ResLoadText hands out a malloc'd copy of a looked-up text, and ResFreeText
 * releases it with the matching free.
 */
#include "textpack/Textpack.h"

#include "platform/LocaleLanguage.h"
#include "textpack/TextLibrary.h"

#include <cstdlib>
#include <cstring>

namespace
{
textpack::CTextLibrary& Library()
{
    // Built on first use; C++ makes this initialisation run once even when several threads call at
    // the same time.
    static textpack::CTextLibrary library(platform::ThreadLocaleLanguageId);
    return library;
}
} // namespace

int32_t ResInit(const char* pszModulePath)
{
    // A null path returns 0 without calling Init, so the module chosen by an earlier call stays in
    // force.
    return pszModulePath != nullptr && Library().Init(pszModulePath) ? 1 : 0;
}

char* ResLoadText(int32_t nTextId, int32_t nPrimaryLanguage, int32_t nSubLanguage)
{
    const std::string szText = Library().LoadText(nTextId, nPrimaryLanguage, nSubLanguage);
    auto* pszCopy = static_cast<char*>(std::malloc(szText.size() + 1));
    if (pszCopy != nullptr)
        std::memcpy(pszCopy, szText.c_str(), szText.size() + 1);
    return pszCopy;
}

void ResFreeText(char* pszText)
{
    std::free(pszText);
}
