#pragma once
// The editor's texts come from the text library "Tagforge.so" beside the
// program, bound at the first lookup.

#include <cstdint>
#include <filesystem>
#include <string>

namespace editor
{
// One binding of the text library's ResInit, ResLoadText and ResFreeText.
class CTextLibrary
{
public:
    CTextLibrary() = default;
    ~CTextLibrary();
    CTextLibrary(const CTextLibrary&) = delete;
    CTextLibrary& operator=(const CTextLibrary&) = delete;

    // Loads "Tagforge.so" from the folder and hands it its own path; false
    // when the library or one of its functions is missing.
    bool Load(const std::filesystem::path& folder);
    bool IsLoaded() const { return m_pLoadText != nullptr; }
    // The text of the id (sub-language 1), cut before its first NUL; "" when
    // the library is not loaded or the language does not fit 16 bits.
    std::string LoadText(std::int32_t nId, std::int32_t nLanguage) const;

private:
    using PFN_LoadText = char* (*)(std::int32_t, std::int32_t, std::int32_t);
    using PFN_FreeText = void (*)(char*);

    void* m_pHandle = nullptr;
    PFN_LoadText m_pLoadText = nullptr;
    PFN_FreeText m_pFreeText = nullptr;
};

// The program's binding, loaded from the executable's folder at first use.
CTextLibrary& TextLibrary();

// The text of the id in the language gnLanguage; "" after any failure.
std::string GetText(std::int32_t nId);
} // namespace editor
