// Cpubench's string table: the reviewed source and the table compiled from it.

#include "cpubench/core/Texts.h"
#include "textpack/TextSource.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace cpubench;

namespace
{
// The inserts of a text: the digits that follow a '%'.
std::string Inserts(const std::string& text)
{
    // Collects the digit after each '%' that is followed by 1 to 9, in order, with repeats. "%2
    // before %1" gives "21". A '%' at the end or before another character adds nothing, so "100%"
    // gives "".
    std::string digits;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            digits += text[i + 1];
    return digits;
}

class CpubenchTexts : public ::testing::Test
{
protected:
    // The source is parsed once for the suite and shared by every test through the static member.
    static void SetUpTestSuite() { s_source = textpack::ReadTextSource(CPUBENCH_TEXTS, 2); }
    static textpack::STextSource s_source;
};
// The static member needs its one definition outside the class.
textpack::STextSource CpubenchTexts::s_source;
} // namespace

TEST_F(CpubenchTexts, EveryIdOnceInBothLanguagesAndCompiledAsWritten)
{
    // A parse error stops the test, with the line it was found on.
    ASSERT_EQ(s_source.szError, "") << "line " << s_source.nErrorLine;
    const std::set<std::string> sources{"given", "de-ours", "en-ours", "ours"};
    std::set<int> ids;
    for (const auto& row : s_source.rows)
    {
        SCOPED_TRACE(row.nId);
        // insert returns false in .second for an id already seen.
        EXPECT_TRUE(ids.insert(row.nId).second) << "twice";
        EXPECT_TRUE(sources.contains(row.szSource)) << row.szSource;
        EXPECT_FALSE(row.szGerman.empty());
        EXPECT_FALSE(row.szEnglish.empty());
        EXPECT_STREQ(FindText(row.nId, kLangGerman), row.szGerman.c_str());
        EXPECT_STREQ(FindText(row.nId, kLangEnglish), row.szEnglish.c_str());
    }
    // Equal counts mean the compiled table holds no id beyond those of the source.
    EXPECT_EQ(TextCount(), ids.size());
    // The trace, connection, state-read and command texts are all there.
    for (int id = 108; id <= 117; ++id)
        EXPECT_TRUE(ids.contains(id)) << id;
    for (int id : {120, 121, 122, 123, 127, 128, 129, 130, 131, 132, 133, 135, 138, 139, 140,  141,
                   142, 144, 145, 147, 148, 149, 150, 151, 152, 153, 154, 155, 162, 163, 164,  165,
                   166, 167, 173, 184, 188, 190, 202, 203, 205, 206, 207, 208, 209, 210, 57344})
        EXPECT_TRUE(ids.contains(id)) << id;
}

TEST_F(CpubenchTexts, InsertsStandWhereTheTextsPutThemInBothLanguages)
{
    // Every id not listed here must have no insert at all. Both languages must carry the same
    // digits in the same order, e.g. "12" for id 137.
    const std::map<int, std::string> expected{{104, "1"}, {137, "12"},   {148, "12"},
                                              {149, "1"}, {150, "1"},    {168, "1"},
                                              {250, "1"}, {61714, "12"}, {61716, "1"}};
    for (const auto& row : s_source.rows)
    {
        SCOPED_TRACE(row.nId);
        const auto it = expected.find(row.nId);
        const std::string inserts = it != expected.end() ? it->second : "";
        EXPECT_EQ(Inserts(row.szEnglish), inserts);
        EXPECT_EQ(Inserts(row.szGerman), inserts);
    }
}

TEST_F(CpubenchTexts, TextsKeepTheirBlanksAndSlipsAndOtherLanguagesHaveNone)
{
    // The texts are compared exactly as written, with a doubled blank and a trailing blank kept.
    EXPECT_STREQ(FindText(117, kLangGerman), "Verbindungsaufbau zur CPU  ist fehlgeschlagen");
    EXPECT_STREQ(FindText(173, kLangEnglish), "The status of all LEDs is being read out PLC).");
    EXPECT_STREQ(FindText(160, kLangGerman),
                 "Die Betriebsart kann nicht gewechselt werden. Der Status der CPU ist noch "
                 "unbekannt. ");
    EXPECT_STREQ(FindText(112, kLangGerman), "Temporärers Adapterobjekt wird angelegt.");
    EXPECT_STREQ(FindText(kTextApplicationTitle, kLangEnglish), "Cpubench");
    // 1040 is neither table language, so nothing is found. Id 134 has no text, and LoadText turns
    // that into "".
    EXPECT_EQ(FindText(108, 1040), nullptr);
    EXPECT_EQ(FindText(134, kLangEnglish), nullptr);
    EXPECT_EQ(LoadText(134, kLangEnglish), "");
}

TEST(CpubenchInsertArgs, InsertsByNumberOnce)
{
    struct SCase
    {
        const char* text;
        std::initializer_list<std::string_view> args;
        const char* expected;
    };
    // InsertArgs replaces each %n by argument n in one pass. An argument that holds "%2" is not
    // expanded again, an insert with no argument becomes empty, and a '%' without a digit stays as
    // it is.
    const SCase cases[] = {
        {"Link to %1 - [%2]", {"Cpubench", "Oven"}, "Link to Cpubench - [Oven]"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"an insert that holds %2: %1", {"%2", "x"}, "an insert that holds x: %2"},
        {"missing %3 and 100%", {"a"}, "missing  and 100%"},
        {"no inserts", {}, "no inserts"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsertArgs(c.text, c.args), c.expected) << c.text;
}
