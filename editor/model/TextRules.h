#pragma once
// Text rules of the editor: UTF-8 in memory, Windows-1252 in project files and
// for the parser library; blanks, letter case and the cleaning of INI values.

#include <cstddef>
#include <string>
#include <string_view>

namespace editor
{
// Without leading and trailing blanks (TABs stay).
std::string_view Trim(std::string_view szText);
// a-z to A-Z; every other byte as it is.
std::string UCase(std::string_view szText);
// The number of characters of a UTF-8 text.
std::size_t CharacterCount(std::string_view szText);
// The text followed by blanks up to nWidth characters; a longer text as it is.
std::string PadRight(std::string_view szText, int nWidth);
// A value read from an INI file: cut before ";" (a comment), then before a
// NUL, then before a TAB, without surrounding blanks.
std::string ParseINISetting(std::string_view szValue);

// True when Windows-1252 holds every character of the UTF-8 text, so that it
// reaches a project file unchanged.
bool IsAnsiText(std::string_view szText);
// The check of every text setter of the model: false, after text 224 in a
// message box, for a text that Windows-1252 cannot hold.
bool CheckAnsiText(std::string_view szText);
} // namespace editor
