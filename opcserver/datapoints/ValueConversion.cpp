/*
 * Converts values between PLC and host forms. It swaps the bytes of words and double words, turns
 * S5 floating point to and from double, turns BCD to and from binary, and builds an empty variant
 * of a given type.
 */
#include "opcserver/datapoints/ValueConversion.h"

#include <cmath>

namespace tagserver
{
namespace
{
constexpr double kS5Tiny = 1.469367093852786e-39;
constexpr double kS5Huge = 1.7014110631780597e+38;
constexpr double kTwoPow23 = 8388608.0;

std::uint32_t S5Word(int exponent, std::uint32_t mantissa)
{
    // A negative exponent keeps only its low byte after the shift, so -1 gives a top byte of 0xFF.
    return (static_cast<std::uint32_t>(exponent) << 24) + mantissa;
}
} // namespace

std::uint16_t SwapWord(std::uint16_t wValue, bool bSwap)
{
    return bSwap ? static_cast<std::uint16_t>((wValue >> 8) | (wValue << 8)) : wValue;
}

std::uint32_t SwapDWord(std::uint32_t dwValue, bool bSwap)
{
    if (!bSwap)
        return dwValue;
    return (dwValue >> 24) | ((dwValue >> 8) & 0xFF00) | ((dwValue << 8) & 0xFF0000) |
           (dwValue << 24);
}

double S5RealToDouble(std::uint32_t dwS5Real)
{
    const int exponent = static_cast<std::int8_t>(dwS5Real >> 24);
    // The low 23 bits are the fraction and bit 23 subtracts one, so the mantissa lies in [-1, 1).
    // For example, 0x01400000 is 0.5 times 2, which is 1.0.
    double mantissa = static_cast<double>(dwS5Real & 0x7FFFFF) / kTwoPow23;
    if (dwS5Real & 0x800000)
        mantissa -= 1.0;
    return std::ldexp(mantissa, exponent);
}

std::uint32_t DoubleToS5Real(double dValue)
{
    if (dValue == 0 || std::isnan(dValue))
        return 0x80000000;
    if (dValue >= kS5Huge)
        return 0x7F7FFFFF;
    if (dValue <= -kS5Huge)
        return 0x7F800000;
    int exponent = 0;
    const double fraction = std::frexp(dValue, &exponent);
    // The smallest S5 magnitude is 2^-129; values just above the documented
    // limit but below it would otherwise wrap the 8-bit exponent.
    if (std::fabs(dValue) <= kS5Tiny || exponent < -128)
        return dValue > 0 ? 0x80400000 : 0x80BFFFFF;
    if (fraction > 0)
    {
        // frexp gives a fraction in [0.5, 1), so the rounded mantissa lies in [0x400000,
        // 0x800000]. A mantissa rounded up to 0x800000 is halved and the exponent raised. For
        // example, 1.0 becomes 0x01400000.
        auto mantissa = static_cast<std::uint32_t>(std::floor(fraction * kTwoPow23 + 0.5));
        if (mantissa >= 0x800000)
        {
            mantissa >>= 1;
            ++exponent;
        }
        return S5Word(exponent, mantissa);
    }
    const double v = (fraction + 1.0) * kTwoPow23;
    auto mantissa = static_cast<std::uint32_t>(v);
    if (v - mantissa > 0.5)
        ++mantissa;
    // Negative values store the fraction plus one with bit 23 set, and shifting while bit 22 is
    // set normalises them. For -1.0, v is 0x400000; one shift gives exponent 0 and the word
    // 0x00800000.
    while ((mantissa & 0x400000) && exponent > -127)
    {
        mantissa <<= 1;
        --exponent;
    }
    return S5Word(exponent, (mantissa | 0x800000) & 0xFFFFFF);
}

std::uint32_t BcdToBinary(std::uint32_t dwBcd)
{
    std::uint32_t value = 0;
    std::uint32_t weight = 1;
    for (int i = 0; i < 8; ++i, weight *= 10)
        value += ((dwBcd >> (4 * i)) & 0xF) * weight;
    return value;
}

std::uint32_t BinaryToBcd(std::uint32_t dwValue)
{
    std::uint32_t bcd = 0;
    std::uint32_t weight = 10'000'000;
    for (int i = 7; i >= 0; --i, weight /= 10)
    {
        const std::uint32_t digit = dwValue / weight;
        dwValue -= digit * weight;
        bcd |= digit << (4 * i);
    }
    return bcd;
}

platform::Variant MakeEmptyVariant(platform::VARTYPE vt)
{
    using namespace platform;
    if (vt & VT_ARRAY)
    {
        const VARTYPE element = vt & VT_TYPEMASK;
        return IsScalarType(element) ? Variant::FromArray(CSafeArray(element, 0, 0)) : Variant();
    }
    return Variant::Zero(vt);
}
} // namespace tagserver
