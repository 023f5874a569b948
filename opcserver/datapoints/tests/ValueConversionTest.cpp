/*
 * Pins the value conversions the drivers rely on: byte swapping, the S5 floating point format with
 * its clamping at both ends, BCD, the texts of OPC qualities and the empty variant of each type.
 * Every expectation is an exact word or value, except the round trip of arbitrary doubles, which
 * allows a relative error.
 */
#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/datapoints/ValueConversion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tagserver;
using namespace platform;

TEST(ValueConversion, ByteOrderSwapsOnlyWhenAsked)
{
    EXPECT_EQ(SwapWord(0x1234, true), 0x3412);
    EXPECT_EQ(SwapWord(0x1234, false), 0x1234);
    EXPECT_EQ(SwapDWord(0x12345678, true), 0x78563412u);
    EXPECT_EQ(SwapDWord(0x12345678, false), 0x12345678u);
    EXPECT_EQ(SwapDWord(SwapDWord(0xA1B2C3D4, true), true), 0xA1B2C3D4u);
}

TEST(ValueConversion, S5RealEdgeValues)
{
    const struct
    {
        double d;
        std::uint32_t s5;
    } cases[] = {
        {1.0, 0x01400000},
        {-1.0, 0x00800000},
        {0.0, 0x80000000},
        {-0.0, 0x80000000},
        {0.5, 0x00400000},
        {3.0, 0x02600000},
        {-0.75, 0x00A00000},
        {1e-39, 0x80400000},
        {1.469367093852786e-39, 0x80400000},
        {-1.469367093852786e-39, 0x80BFFFFF},
        {1.7014110631780597e+38, 0x7F7FFFFF},
        {1e39, 0x7F7FFFFF},
        {-1.7014110631780597e+38, 0x7F800000},
        {-INFINITY, 0x7F800000},
        // Between the documented limit and 2^-129 the exponent would wrap.
        {1.4693679e-39, 0x80400000},
        {-1.4693679e-39, 0x80BFFFFF},
    };
    // Both zeros share 0x80000000. Magnitudes below the smallest S5 value (1e-39) clamp to the
    // smallest word of their sign. 1e39 clamps to 0x7F7FFFFF, and -INFINITY shares 0x7F800000 with
    // the most negative value.
    for (const auto& c : cases)
        EXPECT_EQ(DoubleToS5Real(c.d), c.s5) << c.d;

    EXPECT_EQ(S5RealToDouble(0x01400000), 1.0);
    EXPECT_EQ(S5RealToDouble(0x00800000), -1.0);
    EXPECT_EQ(S5RealToDouble(0x80000000), 0.0);
    // The smallest positive word is 2^-129, the value that the tiny doubles above were clamped to.
    EXPECT_EQ(S5RealToDouble(0x80400000), std::ldexp(1.0, -129));
    EXPECT_EQ(S5RealToDouble(0x7F7FFFFF), std::ldexp(8388607.0 / 8388608.0, 127));
    EXPECT_EQ(S5RealToDouble(0xFF600000), 0.75 / 2); // exponent -1
}

TEST(ValueConversion, S5RealRoundTrips)
{
    for (double d : {1.0, -1.0, 0.1, -0.1, 123.456, -98765.4321, 3.0e30, -2.5e-30, 1e-38, -1e37})
    {
        const double back = S5RealToDouble(DoubleToS5Real(d));
        // The allowed error is the value times 2^-22; for 123.456 that is about 2.9e-5.
        EXPECT_NEAR(back, d, std::fabs(d) * std::ldexp(1.0, -22)) << d;
    }
    // Normalised S5 words come back unchanged.
    for (std::uint32_t s5 : {0x01400000u, 0x00800000u, 0x05555555u, 0xF0A12345u, 0x7F7FFFFFu,
                             0x81400000u, 0x7E800000u})
        EXPECT_EQ(DoubleToS5Real(S5RealToDouble(s5)), s5) << std::hex << s5;
}

TEST(ValueConversion, Bcd)
{
    EXPECT_EQ(BinaryToBcd(1234), 0x1234u);
    EXPECT_EQ(BcdToBinary(0x0999), 999u);
    EXPECT_EQ(BinaryToBcd(0), 0u);
    // Eight digits are the most that a 32-bit word holds.
    EXPECT_EQ(BinaryToBcd(99999999), 0x99999999u);
    EXPECT_EQ(BcdToBinary(0x99999999), 99999999u);
    EXPECT_EQ(BcdToBinary(0x0000000F), 15u); // nibbles are not checked
    // Each nibble counts its value times its decimal place, so 0xFFFFFFFF gives 15 × 11111111 =
    // 166666665.
    EXPECT_EQ(BcdToBinary(0xFFFFFFFF), 166666665u);
    for (std::uint32_t v : {1u, 10u, 909u, 4711u, 10000000u, 12345678u})
        EXPECT_EQ(BcdToBinary(BinaryToBcd(v)), v);
}

TEST(ValueConversion, QualityTexts)
{
    const struct
    {
        OpcQuality q;
        const char* text;
    } cases[] = {
        {0x00, "Quality bad"},
        {0x04, "Quality config error"},
        {0x08, "Quality not connected"},
        {0x0C, "Quality device failure"},
        {0x10, "Quality sensor failure"},
        {0x14, "Quality last known"},
        {0x18, "Quality communication failure"},
        {0x1C, "Quality out of service"},
        {0x40, "Quality uncertain"},
        {0x44, "Quality last usable"},
        {0x50, "Quality sensor cal"},
        {0x54, "Quality egu exceeded"},
        {0x58, "Quality sub normal"},
        {0xC0, "Quality good"},
        {0xD8, "Quality local override"},
        {0x01, "not a defined opc quality: [0x0001]"},
        {0xC1, "not a defined opc quality: [0x00c1]"},
        {0xABCD, "not a defined opc quality: [0xabcd]"},
    };
    // Undefined qualities are printed as four lowercase hex digits in brackets; even 0xC1, one
    // above the good quality, has no text of its own.
    for (const auto& c : cases)
        EXPECT_EQ(QualityToText(c.q), c.text);
    // Two undefined qualities in one log line keep their own texts.
    const std::string a = QualityToText(0x01), b = QualityToText(0x02);
    EXPECT_NE(a, b);
}

// Each type's empty variant is the zero of that type, and strings are empty.
TEST(ValueConversion, EmptyVariants)
{
    EXPECT_EQ(MakeEmptyVariant(VT_UI2), Variant::FromUI2(0));
    EXPECT_EQ(MakeEmptyVariant(VT_R4), Variant::FromR4(0.0f));
    EXPECT_EQ(MakeEmptyVariant(VT_BOOL), Variant::FromBool(false));
    EXPECT_EQ(MakeEmptyVariant(VT_BSTR), Variant::FromBstr(u""));
    const Variant array = MakeEmptyVariant(VT_ARRAY | VT_I2);
    EXPECT_EQ(array.Vt(), VT_ARRAY | VT_I2);
    ASSERT_NE(array.Array(), nullptr);
    EXPECT_EQ(array.Array()->Count(), 0u);
    EXPECT_EQ(array.Array()->LowerBound(), 0);
    // VT_EMPTY has no value to default, so only its type is checked.
    EXPECT_EQ(MakeEmptyVariant(VT_EMPTY).Vt(), VT_EMPTY);
}
