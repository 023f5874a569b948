#pragma once
// Text for a log line or a console: every control character (NameRule.h) is
// written as "\xNN", so that a text from outside (a file's line, a name, a
// peer's text) neither makes a line of its own nor acts on a terminal. Other
// bytes, Windows-1252 or UTF-8, stay as they are.

#include <string>
#include <string_view>

namespace platform
{
// The whole text escaped, line feed included.
std::string EscapedText(std::string_view text);
// Appends the text with each line feed as lineEnd and every other control
// character escaped: the line breaks of a program's own messages.
void AppendEscapedLines(std::string& out, std::string_view text, std::string_view lineEnd);
} // namespace platform
