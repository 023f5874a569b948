#pragma once
// The common steps of the model's setters: a refused value is answered with
// one message box and keeps the old value; an accepted one marks the object.

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
// Shows text 204, a blank and the range; answers false.
bool RefuseRange(std::string_view szRange);
// Shows the text; answers false.
bool Refuse(std::string_view szText);
// Shows text nTextId with what it refuses in brackets ("<text> (<what>)");
// answers false.
bool Refuse(std::int32_t nTextId, std::string_view szWhat);

// Stores an accepted value and sets the changed mark; answers true.
template <typename T, typename V> bool Accept(T& member, V&& value, bool& bDirty)
{
    member = std::forward<V>(value);
    bDirty = true;
    return true;
}

// A number setter with a range: stores nValue when nLow <= nValue <= nHigh,
// else text 204 + " " + szRange.
bool SetInRange(std::int32_t& member, std::int32_t nValue, std::int32_t nLow, std::int32_t nHigh,
                std::string_view szRange, bool& bDirty);
// A text setter that takes any non-empty text Windows-1252 can hold, else
// text 224 or text 204 + " " + text 218.
bool SetNonEmptyText(std::string& member, std::string_view szValue, bool& bDirty);
} // namespace editor
