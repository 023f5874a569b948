#include "platform/Cp1252.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Cp1252, BothDirections)
{
    const struct
    {
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {"abc", "abc"},
        {"\xC4\xD6\xDC\xE4\xF6\xFC\xDF", "ÄÖÜäöüß"},
        {"\x80 5", "€ 5"},
        {"\x84Text\x93", "„Text“"},
        {"\xB0"
         "C",
         "°C"},
        {"\x9F", "Ÿ"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Cp1252ToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.ansi);
        EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(c.ansi)), c.ansi);
    }
    EXPECT_EQ(Cp1252ToUtf16("\x80\xE4\x81"), u"\u20AC\u00E4\u0081");
    EXPECT_EQ(Utf16ToCp1252(u"\u65E5\xD83D\xDE00x"), "???x");
}

TEST(Cp1252, UnmappableAndBrokenInput)
{
    EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81"); // an undefined byte survives the round trip
    EXPECT_EQ(Utf8ToCp1252("\xC2\x81"), "\x81");
    EXPECT_EQ(Utf8ToCp1252("日本"), "??");
    EXPECT_EQ(Utf8ToCp1252("😀x"), "?x");
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");   // cut sequence
    EXPECT_EQ(Utf8ToCp1252("\xC3(x"), "?(x"); // bad continuation
    EXPECT_EQ(Utf8ToCp1252("\xFF"), "?");
}

TEST(Cp1252, Utf8AndUtf16)
{
    const std::u16string text = u"Gr\u00FC\u00DFe \u20AC \u65E5\U0001F600";
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC \xE6\x97\xA5\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(text), utf8);
    EXPECT_EQ(Utf8ToUtf16(utf8), text);
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                          "b\xDC00"),
              "a?b?");                                          // lone surrogates
    EXPECT_EQ(Utf8ToUtf16("\xC1\x81\xED\xA0\x80x"), u"?????x"); // overlong, encoded surrogate
    EXPECT_EQ(Utf8ToUtf16("\xF4\x90\x80\x80"), u"????");        // above U+10FFFF
    EXPECT_EQ(Utf8ToCp1252("\xC1\x81"), "??");
}

TEST(Cp1252, Utf8LeftCountsUtf16Units)
{
    const struct
    {
        const char* pszText;
        std::size_t nUnits;
        const char* pszLeft;
    } cases[] = {
        {"COM1", 260, "COM1"},
        {"abcdef", 3, "abc"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 2,
         "\xC3\xA4\xC3\xB6"},          // a character is one unit, not its bytes
        {"a\xF0\x9F\x98\x80", 2, "a"}, // the pair is not split
        {"a\xF0\x9F\x98\x80", 3, "a\xF0\x9F\x98\x80"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Left(c.pszText, c.nUnits), c.pszLeft) << c.pszText << " " << c.nUnits;
}

// A name on disk in UTF-8 shows as it is, a question mark included; any
// other bytes are the Windows-1252 name of a copy from Windows.
TEST(Cp1252, ShownFileNameReadsWhatIsNoUtf8AsWindows1252)
{
    const struct
    {
        const char* pszOnDisk;
        const char* pszShown;
    } cases[] = {
        {"Oven.csv", "Oven.csv"},
        {"F\xC3\xBCller.csv", "F\xC3\xBCller.csv"},
        {"F\xFCller.csv", "F\xC3\xBCller.csv"},
        {"Why?.csv", "Why?.csv"},
        {"\x80 \xC3\xBC", "\xE2\x82\xAC \xC3\x83\xC2\xBC"}, // one stray byte: the whole name
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownFileName(c.pszOnDisk), c.pszShown) << c.pszOnDisk;
}
