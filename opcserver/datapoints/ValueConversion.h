#pragma once
// Number conversions between PLC bytes and OPC values: byte order, the S5
// floating-point format, BCD, and the empty value of an item's type.

#include "platform/Variant.h"

#include <cstdint>

namespace tagserver
{
// Full byte reversal when bSwap is set (S7 and S5 stations), else unchanged.
std::uint16_t SwapWord(std::uint16_t wValue, bool bSwap);
std::uint32_t SwapDWord(std::uint32_t dwValue, bool bSwap);

// S5 real: bits 31..24 a signed exponent, bits 23..0 a two's-complement
// mantissa with the radix point after its sign bit.
double S5RealToDouble(std::uint32_t dwS5Real);
std::uint32_t DoubleToS5Real(double dValue);

// Eight BCD nibbles; the nibbles are not checked to be decimal digits.
std::uint32_t BcdToBinary(std::uint32_t dwBcd);
// Valid BCD for values below 10^8.
std::uint32_t BinaryToBcd(std::uint32_t dwValue);

// Zero of the type, an empty text, or with VT_ARRAY an empty array of the
// element type with lower bound 0.
platform::Variant MakeEmptyVariant(platform::VARTYPE vt);
} // namespace tagserver
