#pragma once
// Numbers as the editor's forms read them from text: the plain decimal
// notation only (sign, digits, "." fraction, exponent), whatever the locale.

#include <cstdint>
#include <string_view>

namespace editor
{
// True when the text, without surrounding blanks, is one decimal number
// ("&H10", "1,000" and "1,5" are not).
bool IsNumeric(std::string_view szText);
// The decimal number the text begins with, blanks, TABs and line feeds
// anywhere skipped ("9 60" is 960); 0 when it begins with none. Error 6 when
// the number is too large for a double.
double Val(std::string_view szText);
// Rounded to the nearest integer, halves to even; error 6 outside 32 bits.
std::int32_t CLng(double dValue);
// A numeric text as above; error 13 for a text that is not numeric.
std::int32_t CLng(std::string_view szText);
} // namespace editor
