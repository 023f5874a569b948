/*
 * Tests of the text helpers: Trim removes spaces only, UCase raises only the letters a to z,
 * PadRight pads by characters, and ParseINISetting cuts a value at a comment, NUL or tab before
 * trimming it. CheckAnsiText accepts only text that Windows-1252 can hold, and each refusal leaves
 * one message in the fake notifier.
 */
#include "editor/model/TextRules.h"
#include "editor/model/tests/FakeWindows.h"

#include <gtest/gtest.h>

namespace editor
{
namespace
{
TEST(TextRules, TrimTakesBlanksOnlyAndUCaseLettersAToZOnly)
{
    EXPECT_EQ(Trim("  a b  "), "a b");
    // A tab is not a blank, so this string comes back unchanged.
    EXPECT_EQ(Trim("\ta\t"), "\ta\t");
    EXPECT_EQ(Trim("   "), "");
    // The letter ä, the hyphen and the digit stay as they are, because only a to z are raised.
    EXPECT_EQ(UCase("abzä-1"), "ABZä-1");
}

TEST(TextRules, PadRightCountsCharacters)
{
    EXPECT_EQ(PadRight("abc", 5), "abc  ");
    EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
    // "äb" is two characters even though "ä" takes more than one byte, so one space is added to
    // reach width 3.
    EXPECT_EQ(PadRight("äb", 3), "äb ");
    // A negative width pads nothing, the same as a width below the length.
    EXPECT_EQ(PadRight("abc", -1), "abc");
}

TEST(TextRules, ParseINISettingCutsCommentNulAndTabThenTrims)
{
    const struct
    {
        // The value is a std::string so that a case can hold an embedded NUL, which a const char*
        // would end at.
        std::string value;
        const char* expected;
    } cases[] = {
        {"  COM1 ;comment", "COM1"},      {"abc\tdef", "abc"}, {";comment", ""}, {"", ""},
        {std::string("ab\0cd", 5), "ab"}, {"  a b  ", "a b"},  {"x\t;y", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseINISetting(c.value), c.expected) << c.value;
}

TEST(TextRules, TextSettersRefuseWhatWindows1252CannotHold)
{
    // The fake windows collects the messages that CheckAnsiText shows.
    test::CFakeWindows windows;
    EXPECT_TRUE(CheckAnsiText("Ofen °C"));
    EXPECT_TRUE(CheckAnsiText("Preis 5 €"));
    EXPECT_TRUE(CheckAnsiText("who?"));
    EXPECT_TRUE(windows.notifier.Messages().empty());
    // A check mark has no Windows-1252 code and a lone 0xFF byte is not valid UTF-8, so both are
    // refused with the same message.
    EXPECT_FALSE(CheckAnsiText("Ofen ✓"));
    EXPECT_FALSE(CheckAnsiText("bad \xFF utf-8"));
    EXPECT_EQ(windows.notifier.Messages(),
              (std::vector<std::string>{"The description contains invalid characters",
                                        "The description contains invalid characters"}));
}
} // namespace
} // namespace editor
