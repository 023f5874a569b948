#pragma once
// Result codes of the communication server, its client library and the
// drivers that share them, with the one table of their texts.

#include <cstdint>
#include <string_view>

using TovResult = std::uint32_t;

namespace tov
{
constexpr TovResult TOV_OK = 0;

#define TOV_RESULT(name, code, text) constexpr TovResult name = code;
#include "TovResultTable.inc"
#undef TOV_RESULT

// Codes that have no text in the table.
constexpr TovResult TOV_E_ILLEGAL_TSAP = 0xE000000C;  // TSAP length of a connect confirm
constexpr TovResult TOV_E_LIST_OVERFULL = 0xE0000046; // a read list full after its first item
constexpr TovResult TOV_E_ERROR_MASK = 0xE0000000;    // ORed into every block-operation failure

// The text of a code, or the empty text for 0 and for any code the table
// does not hold. Looked up exactly: no ranges, masks or patterns.
std::string_view TovResultText(TovResult code);

// The same table as the tag server's communication driver shows it: the
// codes of the CPU tool's memory-card transfer have no text there.
std::string_view CommErrorText(TovResult code);

// Number of codes in the table (for checks against the table's size).
std::size_t TovResultTextCount();
} // namespace tov
