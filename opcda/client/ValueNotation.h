#pragma once
// Values as people and scripts write them at a terminal: integers in
// decimal, reals in the shortest form that reads back to the same value,
// booleans 0/1, text in double quotes with '"' and '\' escaped and control
// characters (a STRING's zero padding, C0, DEL and C1) as \xNN, arrays as
// [v1,v2,...], empty as nothing. Text read back takes \xNN as the character
// of code NN.

#include "platform/Variant.h"

#include <optional>
#include <string>
#include <string_view>

namespace opcda::client
{
std::string FormatValue(const platform::Variant& value);
// A name or item ID (UTF-8) for a terminal: control characters as \xNN, the
// rest as it stands.
std::string PrintableText(std::string_view utf8);

// An integer becomes VT_I8 (VT_UI8 above its range), a real VT_R8, quoted
// text VT_BSTR, [..] an array with lower bound 0 (of BSTR when it holds
// text, of R8 when it holds a real, else of I8). Nullopt when the text is
// not in the notation.
std::optional<platform::Variant> ParseValue(std::string_view text);
// As ParseValue, but for an item of that canonical type: a text item takes
// any text that does not begin with '"' as it stands ("190" too).
std::optional<platform::Variant> ParseValueFor(std::string_view text, platform::VARTYPE datatype);
} // namespace opcda::client
