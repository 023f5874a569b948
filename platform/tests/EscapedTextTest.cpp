/*
 * Tests that control bytes, NUL and DEL included, become \xNN escapes while the other bytes in the
 * cases stay, and that the line form writes each line feed as the given line end.
 */
#include "platform/EscapedText.h"

#include <gtest/gtest.h>

#include <string>

TEST(EscapedTextTest, EveryControlCharacterBecomesAnEscape)
{
    const struct
    {
        // This is a std::string so that the NUL case keeps all 7 of its bytes.
        std::string text;
        const char* escaped;
        const char* lines; // with each line feed as "\r\n"
    } cases[] = {
        {"", "", ""},
        {"Tag1;MW0;RW", "Tag1;MW0;RW", "Tag1;MW0;RW"},
        {std::string("N\0"
                     "2=MW2",
                     7),
         "N\\x002=MW2", "N\\x002=MW2"},
        {"one\ntwo\n", "one\\x0Atwo\\x0A", "one\r\ntwo\r\n"},
        {"\r\n", "\\x0D\\x0A", "\\x0D\r\n"},
        {"\x1B[2J\x07\x7F\x1F", "\\x1B[2J\\x07\\x7F\\x1F", "\\x1B[2J\\x07\\x7F\\x1F"},
        // Windows-1252 and UTF-8 letters, C1 bytes and a written escape stay.
        {"\x80\x85\x9F \xE4 \xC3\xA4 \\x1B ~", "\x80\x85\x9F \xE4 \xC3\xA4 \\x1B ~",
         "\x80\x85\x9F \xE4 \xC3\xA4 \\x1B ~"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(platform::EscapedText(c.text), c.escaped);
        // The prefix shows that AppendEscapedLines appends to the string rather than replacing it.
        std::string lines = "> ";
        platform::AppendEscapedLines(lines, c.text, "\r\n");
        EXPECT_EQ(lines, std::string("> ") + c.lines);
    }
}
