#pragma once
// How the editor's OPC forms (the online tag view and the test form) show
// what the server delivers: a value as text, an array as "(a | b | c)", the
// quality word by name and the time stamp in local time.

#include "editor/forms/OPCDataControl.h"
#include "editor/forms/RegionalFormats.h"
#include "editor/model/Parser.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace editor::forms
{
// A scalar's ordinary text: integers in decimal, reals with up to 15
// significant digits (7 for VT_R4) and the user's decimal separator without
// grouping, booleans "True"/"False", text as it is, nothing for an empty value.
std::string ValueText(const Variant& value, const CRegionalFormats& formats);

// "(" the elements from the lower bound, joined by " | ", ")" of an array
// value; the empty text for a value without an array.
std::string ElementList(const Variant& array, const CRegionalFormats& formats);

// The one-dimensional numeric array converted to doubles (the kit's
// CNumericArray with 5); nullopt when the value is no such array.
std::optional<Variant> ToDoubles(const Variant& value);

// The name of an OPC quality word, matched whole: "good (non-specific)" for
// 0xC0, "unknown" for a word the table lacks (limit bits set included).
std::string QualityText(opcda::Quality wQuality);

// The conversion of UTC fields to local time (the parser library's
// Utc2LocalTime in the program).
using FUtc2LocalTime = std::function<std::int32_t(SSystemTime&)>;

// The program's conversion: Utc2LocalTime of the bound Tagparse.so.
FUtc2LocalTime ParserUtc2LocalTime();

// "dd.mm.yyyy hh:mm:ss" of a UTC time stamp in whole seconds, converted to
// local time; the conversion's result is not examined, as the forms do.
std::string LocalTimeStamp(const opcda::DateTime& time, const FUtc2LocalTime& utc2Local);
} // namespace editor::forms
