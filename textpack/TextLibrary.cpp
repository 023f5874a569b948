#include "textpack/TextLibrary.h"

#include "textpack/LoadedModules.h"
#include "textpack/TextTable.h"

namespace textpack
{
CTextLibrary::CTextLibrary(LocaleLanguageFn pfnLocaleLanguage)
    : m_pfnLocaleLanguage(pfnLocaleLanguage)
{
}

bool CTextLibrary::Init(const std::string& szModulePath)
{
    const auto module = FindLoadedModule(szModulePath);
    // Only the module that holds the table has texts; any other loaded
    // module is found all the same and answers every lookup with not-found.
    m_bModuleHasTable = module.has_value() && module == ModuleContaining(TextTableAddress());
    return module.has_value();
}

std::string CTextLibrary::LoadText(std::int32_t nId, std::int32_t nPrimaryLanguage,
                                   std::int32_t nSubLanguage) const
{
    // A language id is 16 bits wide; larger arguments wrap as they do there.
    auto nLangId = static_cast<std::uint16_t>(static_cast<std::uint32_t>(nPrimaryLanguage) +
                                              static_cast<std::uint32_t>(nSubLanguage) * 1024U);
    if (nLangId == 0)
        nLangId = m_pfnLocaleLanguage();

    if (m_bModuleHasTable)
    {
        const char* pszText = FindText(nId, nLangId);
        if (pszText == nullptr)
            pszText = FindText(nId, kLangEnglish);
        if (pszText != nullptr)
            return pszText;
    }
    return "Text " + std::to_string(nId) + " not found";
}
} // namespace textpack
