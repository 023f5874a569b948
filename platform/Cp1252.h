#pragma once
// Windows-1252 ("ANSI") text, as files and PLC strings hold it, to and from
// UTF-8, which Linux users see.

#include <string>
#include <string_view>

namespace platform
{
std::string Cp1252ToUtf8(std::string_view text);
// Characters that Windows-1252 cannot hold, and invalid UTF-8, become '?'.
std::string Utf8ToCp1252(std::string_view text);
// The same for OLE's UTF-16 text (BSTR); a surrogate becomes '?'.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text);
// UTF-8 and UTF-16 (BSTR) for texts that cross a client protocol; invalid
// sequences and lone surrogates become '?'.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// A name as found on disk, for showing: UTF-8, as Linux names files, stays
// as it is; anything else is the Windows-1252 name of a copy from Windows.
std::string ShownFileName(std::string_view name);
// The text cut to what a Windows buffer of nUnits UTF-16 units holds; a
// surrogate pair is never split.
std::string Utf8Left(std::string_view text, std::size_t nUnits);
} // namespace platform
