// Lookups of the text library: languages, the English fallback, not-found
// texts, and which module's table is searched.

#include "textpack/TextLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

using namespace textpack;

namespace
{
// 0x409 is 1033, English; SetUp resets it so each test starts from there.
std::uint16_t g_nLocaleLanguage = 0x409;
std::uint16_t FakeLocaleLanguage()
{
    return g_nLocaleLanguage;
}

// The table is linked into this test program, so the program is the module that holds it.
constexpr const char* kOwnModule = "/proc/self/exe";

// The file of the module that defines std::abort stands for a loaded module other than the test
// program.
std::string OtherLoadedModule()
{
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&std::abort), &info), 0);
    return info.dli_fname;
}

class TextLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_nLocaleLanguage = 0x409;
        // Every test starts with the table's own module chosen.
        ASSERT_TRUE(m_library.Init(kOwnModule));
    }
    CTextLibrary m_library{FakeLocaleLanguage};
};
} // namespace

TEST_F(TextLibrary, LanguagesFallbackAndNotFound)
{
    const struct
    {
        std::int32_t nId, nPrimary, nSub;
        const char* pszText;
    } cases[] = {
        {199, 7, 1, "Laufzeitfehler"},
        {199, 9, 1, "Runtime error"},
        {199, 16, 1, "Text199"},
        {200, 7, 1, "in Prozedur"},
        {1, 12, 1, "Tagforge"},       // French has no table: English
        {199, 7, 2, "Runtime error"}, // 2055 is not 1031
        {1, 16, 1, "Italian Text1"},
        {238, 16, 1, "The IP address may not be a broadcast or a mulitcast address"},
        {16, 9, 1, "Text16"},
        {300, 7, 1, "Text300"},
        {301, 9, 1, "Text 301 not found"},
        {0, 9, 1, "Text 0 not found"},
        {74, 7, 1, "Text 74 not found"}, // a gap between the topics
        {-5, 9, 1, "Text -5 not found"},
        {1031, 0, 1, "Text 1031 not found"},
        {199 + 65536, 9, 1, "Text 65735 not found"},
    };
    // A few cases for the cases above: 7 + 2 * 1024 = 2055 is no table language, so English is
    // returned. With primary 0 and sub 1 the language is 1024, not 0, so the locale is not asked.
    // 199 + 65536 stays a distinct id, 65735, and is not found.
    for (const auto& c : cases)
        EXPECT_EQ(m_library.LoadText(c.nId, c.nPrimary, c.nSub), c.pszText)
            << c.nId << " " << c.nPrimary << " " << c.nSub;
}

TEST_F(TextLibrary, TextsKeepTheirOwnSpelling)
{
    // The texts are expected byte for byte as the source holds them, blanks before colons
    // included.
    EXPECT_EQ(m_library.LoadText(23, 9, 1), "Do you really want to deletethe following device ?");
    EXPECT_EQ(m_library.LoadText(223, 9, 1), "The desciption may nt be empty");
    EXPECT_EQ(m_library.LoadText(202, 9, 1).substr(0, 15), "Errors occured ");
    EXPECT_EQ(m_library.LoadText(272, 9, 1), "Files in directory : ");
    EXPECT_EQ(m_library.LoadText(272, 7, 1), "Dateien im Verzeichnis :");
    EXPECT_EQ(m_library.LoadText(58, 7, 1), "Schriftgröße");
}

TEST_F(TextLibrary, LanguageZeroAsksTheLocale)
{
    const struct
    {
        std::uint16_t nLocale;
        const char* pszText;
    } cases[] = {
        {0x407, "Laufzeitfehler"}, {0x409, "Runtime error"},
        {0x410, "Text199"},        {0x40C, "Runtime error"}, // a locale without table
        {0x400, "Runtime error"},
    };
    for (const auto& c : cases)
    {
        g_nLocaleLanguage = c.nLocale;
        EXPECT_EQ(m_library.LoadText(199, 0, 0), c.pszText) << c.nLocale;
    }
    g_nLocaleLanguage = 0x407;
    // 64512 + 1 * 1024 = 65536 wraps to 0 in 16 bits, so the locale's German is used.
    EXPECT_EQ(m_library.LoadText(199, 65536 - 1024, 1), "Laufzeitfehler"); // wraps to 0
}

TEST_F(TextLibrary, OnlyTheModuleThatHoldsTheTableHasTexts)
{
    const auto expectNothingFound = [this](const char* pszWhen)
    {
        for (std::int32_t nId = 0; nId <= 301; ++nId)
            for (std::int32_t nPrimary : {0, 7, 9, 16})
                ASSERT_EQ(m_library.LoadText(nId, nPrimary, 1),
                          "Text " + std::to_string(nId) + " not found")
                    << pszWhen << ", id " << nId << ", language " << nPrimary;
    };

    // Init succeeds because the module is loaded, yet it does not hold the table, so every lookup
    // misses.
    EXPECT_TRUE(m_library.Init(OtherLoadedModule()));
    expectNothingFound("another loaded module");

    EXPECT_TRUE(m_library.Init(kOwnModule));
    EXPECT_EQ(m_library.LoadText(199, 9, 1), "Runtime error");

    // A failed Init clears the table flag that the previous successful Init set.
    EXPECT_FALSE(m_library.Init("/nonexistent/Tagforge.so"));
    expectNothingFound("a path of no module");

    EXPECT_FALSE(m_library.Init(""));
    expectNothingFound("an empty path");

    // Without Init the flag stays false, so nothing is found.
    CTextLibrary neverInitialised(FakeLocaleLanguage);
    EXPECT_EQ(neverInitialised.LoadText(199, 9, 1), "Text 199 not found");
}
