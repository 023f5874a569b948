/*
 * Binds the text library with dlopen, then resolves its init, lookup and free functions. The
 * binding marks itself loaded only after all three are found. TextLibrary makes one process-wide
 * binding on first use from the executable's folder. GetText routes each lookup through it with
 * the language current at that moment.
 */
#include "editor/model/Texts.h"

#include "editor/model/ProgramState.h"
#include "platform/ProgramFolder.h"

#include <dlfcn.h>

#include <limits>

namespace editor
{
CTextLibrary::~CTextLibrary()
{
    if (m_pHandle != nullptr)
        ::dlclose(m_pHandle);
}

bool CTextLibrary::Load(const std::filesystem::path& folder)
{
    // A second call does not reopen the library. It answers whether the earlier binding succeeded,
    // which is false when the handle is open but a function was missing.
    if (m_pHandle != nullptr)
        return IsLoaded();
    const std::filesystem::path path = folder / "Tagforge.so";
    m_pHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The handle stays null here, so a later Load call tries to open the library again.
    if (m_pHandle == nullptr)
        return false;
    using PFN_Init = std::int32_t (*)(const char*);
    auto pInit = reinterpret_cast<PFN_Init>(::dlsym(m_pHandle, "ResInit"));
    auto pLoadText = reinterpret_cast<PFN_LoadText>(::dlsym(m_pHandle, "ResLoadText"));
    auto pFreeText = reinterpret_cast<PFN_FreeText>(::dlsym(m_pHandle, "ResFreeText"));
    // The handle stays set while m_pLoadText stays null. IsLoaded is then false and later Load
    // calls answer false without retrying.
    if (pInit == nullptr || pLoadText == nullptr || pFreeText == nullptr)
        return false;
    // The result is not examined: a library that does not find itself still
    // answers with its built-in table.
    pInit(path.c_str());
    // The pointers are stored only after every function was found and ResInit ran, so IsLoaded
    // never reports a half-bound library.
    m_pFreeText = pFreeText;
    m_pLoadText = pLoadText;
    return true;
}

std::string CTextLibrary::LoadText(std::int32_t nId, std::int32_t nLanguage) const
{
    if (!IsLoaded() || nLanguage < std::numeric_limits<std::int16_t>::min() ||
        nLanguage > std::numeric_limits<std::int16_t>::max())
        return "";
    char* pszText = m_pLoadText(nId, nLanguage, 1);
    if (pszText == nullptr)
        return "";
    // The text is copied before ResFreeText releases the library's buffer. The copy stops at the
    // first NUL.
    std::string szText(pszText);
    m_pFreeText(pszText);
    return szText;
}

CTextLibrary& TextLibrary()
{
    // The lambda runs once, so a failed Load is not retried here. Every GetText then answers "".
    static CTextLibrary& s_Library = []() -> CTextLibrary&
    {
        static CTextLibrary library;
        library.Load(platform::GetExecutableFolder());
        return library;
    }();
    return s_Library;
}

std::string GetText(std::int32_t nId)
{
    // gnLanguage is read on each call, so a language change affects every later lookup.
    return TextLibrary().LoadText(nId, Main().gnLanguage);
}
} // namespace editor
