// Structural checks of texts.tsv and of the table compiled from it.

#include "platform/Cp1252.h"
#include "textpack/TextSource.h"
#include "textpack/TextTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace textpack;

namespace
{
// An inclusive range of ids, first to last.
struct SRange
{
    int nFirst;
    int nLast;
};

// Ids that hold "Text" and the id in all three languages.
constexpr SRange kPlaceholders[] = {{16, 18},   {25, 25},   {68, 68},   {75, 84},
                                    {98, 99},   {109, 110}, {141, 149}, {159, 159},
                                    {162, 169}, {176, 196}, {281, 289}, {298, 300}};

// Ids of the editor's topics; every text id lies in one of them or among the placeholders.
constexpr SRange kTopics[] = {{1, 15},    {19, 24},   {26, 39},   {40, 73},   {85, 97},
                              {100, 140}, {150, 158}, {160, 161}, {199, 200}, {201, 239},
                              {261, 261}, {266, 272}, {290, 297}};

// Both bounds count, so {25, 25} holds exactly 25.
bool InRanges(int nId, const auto& ranges)
{
    for (const auto& range : ranges)
        if (nId >= range.nFirst && nId <= range.nLast)
            return true;
    return false;
}

std::string Numbered(const char* pszPrefix, int nId)
{
    return pszPrefix + std::to_string(nId);
}

class TextData : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_source = ReadTextSource(TEXTPACK_SOURCE); }
    static STextSource s_source;
};
STextSource TextData::s_source;
} // namespace

TEST_F(TextData, SourceParsesWithUniqueIdsInTheTopicRanges)
{
    ASSERT_EQ(s_source.szError, "") << "line " << s_source.nErrorLine;
    std::set<int> ids;
    for (const auto& row : s_source.rows)
    {
        // insert returns false in second when the id is already present.
        EXPECT_TRUE(ids.insert(row.nId).second) << "id " << row.nId << " appears twice";
        EXPECT_TRUE(InRanges(row.nId, kTopics) || InRanges(row.nId, kPlaceholders))
            << "id " << row.nId << " lies in no topic range";
        EXPECT_TRUE(row.szSource == "given" || row.szSource == "de-ours" ||
                    row.szSource == "ours" || row.szSource == "placeholder")
            << "id " << row.nId << " has source '" << row.szSource << "'";
    }
    // Every listed placeholder id must also exist in the source, not only be allowed.
    for (const auto& range : kPlaceholders)
        for (int nId = range.nFirst; nId <= range.nLast; ++nId)
            EXPECT_TRUE(ids.count(nId)) << "placeholder id " << nId << " is missing";
}

TEST_F(TextData, PlaceholdersStandExactlyOnTheListedIds)
{
    for (const auto& row : s_source.rows)
    {
        const std::string szPlaceholder = Numbered("Text", row.nId);
        const bool bListed = InRanges(row.nId, kPlaceholders);
        // Holds both ways: a row is marked "placeholder" exactly when its id is listed.
        EXPECT_EQ(row.szSource == "placeholder", bListed) << "id " << row.nId;
        if (bListed)
        {
            EXPECT_EQ(row.szGerman, szPlaceholder);
            EXPECT_EQ(row.szEnglish, szPlaceholder);
            EXPECT_EQ(row.szItalian, szPlaceholder);
        }
        else
        {
            // The Italian column is left out here because ItalianFollowsItsRule checks it.
            EXPECT_NE(row.szGerman, szPlaceholder) << "id " << row.nId;
            EXPECT_NE(row.szEnglish, szPlaceholder) << "id " << row.nId;
        }
    }
}

TEST_F(TextData, ItalianFollowsItsRule)
{
    for (const auto& row : s_source.rows)
    {
        // Ids 1 to 3 hold "Italian Text<id>", ids 237 to 239 repeat the English text, and every
        // other id holds "Text<id>".
        if (row.nId >= 1 && row.nId <= 3)
            EXPECT_EQ(row.szItalian, Numbered("Italian Text", row.nId));
        else if (row.nId >= 237 && row.nId <= 239)
            EXPECT_EQ(row.szItalian, row.szEnglish) << "id " << row.nId;
        else
            EXPECT_EQ(row.szItalian, Numbered("Text", row.nId));
    }
}

TEST_F(TextData, EveryTextFitsWindows1252In255Bytes)
{
    for (const auto& row : s_source.rows)
        for (const std::string* pText : {&row.szGerman, &row.szEnglish, &row.szItalian})
        {
            EXPECT_FALSE(pText->empty()) << "id " << row.nId;
            // The byte limit applies to the Windows-1252 form: "Qualität" takes 9 bytes in UTF-8
            // and 8 after conversion, because ä shrinks from two bytes to one.
            const std::string szAnsi = platform::Utf8ToCp1252(*pText);
            // A character that Windows-1252 cannot hold would not come back.
            EXPECT_EQ(platform::Cp1252ToUtf8(szAnsi), *pText) << "id " << row.nId;
            EXPECT_LE(szAnsi.size(), 255U) << "id " << row.nId;
        }
}

TEST_F(TextData, CompiledTableHoldsTheSource)
{
    // The counts must match one to one, since the generator rejects duplicate ids.
    ASSERT_EQ(TextCount(), s_source.rows.size());
    for (const auto& row : s_source.rows)
    {
        // FindText returns nullptr for an empty text, which would fail here; the test above keeps
        // every text non-empty.
        EXPECT_STREQ(FindText(row.nId, kLangGerman), row.szGerman.c_str());
        EXPECT_STREQ(FindText(row.nId, kLangEnglish), row.szEnglish.c_str());
        EXPECT_STREQ(FindText(row.nId, kLangItalian), row.szItalian.c_str());
    }
}

TEST(TextSourceParser, ReportsTheFirstMalformedLine)
{
    const struct
    {
        const char* pszText;
        std::size_t nErrorLine;
        std::size_t nRows;
    } cases[] = {
        {"# comment\n\n7\tgiven\tTyp\tType\tText7\n", 0, 1},
        {"7\tgiven\tTyp\tType\tText7\r\n8\tgiven\tDatei\tFile\tText8", 0, 2},
        {"7\tgiven\tTyp\tType\tText7\n8\tgiven\tDatei\tFile\n", 2, 1},
        {"x7\tgiven\tTyp\tType\tText7\n", 1, 0},
        {"7 \tgiven\tTyp\tType\tText7\n", 1, 0},
        {"\n\n7\tgiven\tTyp\tType\tText7\textra\n", 3, 0},
    };
    for (const auto& c : cases)
    {
        const auto source = ParseTextSource(c.pszText);
        EXPECT_EQ(source.nErrorLine, c.nErrorLine) << c.pszText;
        EXPECT_EQ(source.rows.size(), c.nRows) << c.pszText;
    }
    const auto source = ParseTextSource("272\tgiven\tDateien :\tFiles : \tText272\n");
    ASSERT_EQ(source.rows.size(), 1U);
    EXPECT_EQ(source.rows[0].szEnglish, "Files : "); // blanks inside a field are kept
}
