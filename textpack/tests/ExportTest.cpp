// The shared library as the editor uses it: loaded by path, bound by name.

#include "textpack/Textpack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace
{
// Each test loads the built library by path and binds its three exports by name, as the editor
// does, and unloads it in TearDown.
class TextpackLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every symbol while loading, so an unresolved dependency fails here and
        // not in the middle of a test.
        m_hLibrary = dlopen(TEXTPACK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_hLibrary, nullptr) << dlerror();
        m_pfnInit = reinterpret_cast<PFN_ResInit>(dlsym(m_hLibrary, "ResInit"));
        m_pfnLoadText = reinterpret_cast<PFN_ResLoadText>(dlsym(m_hLibrary, "ResLoadText"));
        m_pfnFreeText = reinterpret_cast<PFN_ResFreeText>(dlsym(m_hLibrary, "ResFreeText"));
        ASSERT_TRUE(m_pfnInit && m_pfnLoadText && m_pfnFreeText);
    }
    void TearDown() override
    {
        if (m_hLibrary != nullptr)
            dlclose(m_hLibrary);
    }

    // The text is copied and then released through the library's own ResFreeText. A null result
    // fails the expectation and yields an empty string.
    std::string Load(std::int32_t nId, std::int32_t nPrimary, std::int32_t nSub)
    {
        char* pszText = m_pfnLoadText(nId, nPrimary, nSub);
        EXPECT_NE(pszText, nullptr);
        std::string szText = pszText != nullptr ? pszText : "";
        m_pfnFreeText(pszText);
        return szText;
    }

    void* m_hLibrary = nullptr;
    PFN_ResInit m_pfnInit = nullptr;
    PFN_ResLoadText m_pfnLoadText = nullptr;
    PFN_ResFreeText m_pfnFreeText = nullptr;
};
} // namespace

TEST_F(TextpackLibrary, InitWithItsOwnPathGivesTheTexts)
{
    ASSERT_EQ(m_pfnInit(TEXTPACK_LIBRARY), 1);
    // The language is primary + sublanguage * 1024: 7 gives 1031 German, 9 gives 1033 English, 16
    // gives 1040 Italian. With 12 the result is 1036, which has no table, so the English text
    // comes back.
    EXPECT_EQ(Load(199, 7, 1), "Laufzeitfehler");
    EXPECT_EQ(Load(199, 9, 1), "Runtime error");
    EXPECT_EQ(Load(199, 16, 1), "Text199");
    EXPECT_EQ(Load(1, 12, 1), "Tagforge");
    EXPECT_EQ(Load(16, 9, 1), "Text16");
    EXPECT_EQ(Load(301, 9, 1), "Text 301 not found");
    EXPECT_EQ(Load(152, 7, 1), "Qualität");
    // ResFreeText(nullptr) must simply return.
    m_pfnFreeText(nullptr);
}

// The program runs in the "C" locale it never chose, so the environment names the language.
TEST_F(TextpackLibrary, LanguageZeroFollowsTheUsersLocale)
{
    ASSERT_EQ(m_pfnInit(TEXTPACK_LIBRARY), 1);
    // LC_ALL is changed after ResInit, so language 0 is expected to follow the environment at each
    // lookup; French has no table and falls back to English.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(Load(199, 0, 0), "Laufzeitfehler");
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(Load(199, 0, 0), "Runtime error");
    unsetenv("LC_ALL");
}

TEST_F(TextpackLibrary, InitWithAnotherPathFindsNoText)
{
    const auto expectNothingFound = [this]()
    {
        for (std::int32_t nId = 0; nId <= 301; ++nId)
            for (std::int32_t nPrimary : {7, 9, 16})
                ASSERT_EQ(Load(nId, nPrimary, 1), "Text " + std::to_string(nId) + " not found");
    };
    // A path of no file and a null path both give 0. The lookups then cover ids 0 to 301 in
    // German, English and Italian.
    EXPECT_EQ(m_pfnInit("/nonexistent/Tagforge.so"), 0);
    expectNothingFound();
    EXPECT_EQ(m_pfnInit(nullptr), 0);
    expectNothingFound();
    // The test program is loaded, but it is not the library.
    EXPECT_EQ(m_pfnInit("/proc/self/exe"), 1);
    expectNothingFound();
}

TEST_F(TextpackLibrary, ExportsOnlyItsThreeFunctions)
{
    // These mangled internal C++ functions must not resolve; only the three exports are visible.
    EXPECT_EQ(dlsym(m_hLibrary, "_ZN8textpack8FindTextEit"), nullptr);
    EXPECT_EQ(dlsym(m_hLibrary, "_ZN8platform22ThreadLocaleLanguageIdEv"), nullptr);
}
