/*
 * Tests for Variant and CSafeArray: deep copies, equality by type and value, array bounds, and
 * VariantChangeType on scalars and whole arrays. The scalar test runs a table of SConversion rows
 * through one loop, and that loop also checks that a failed conversion leaves the destination
 * untouched. The array test checks three things: bounds carry over, one bad element fails the
 * whole conversion, and the source may also be the destination.
 */
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform;

namespace
{
// Builds an array of element type vt whose first index is lowerBound and puts the items at
// consecutive indices. Any rejected put fails the calling test through EXPECT_EQ, but the array is
// still returned.
CSafeArray ArrayOf(VARTYPE vt, std::int32_t lowerBound, std::initializer_list<Variant> items)
{
    CSafeArray array(vt, lowerBound, static_cast<std::uint32_t>(items.size()));
    std::int64_t i = lowerBound;
    for (const Variant& item : items)
        EXPECT_EQ(array.PutElement(i++, item), S_OK);
    return array;
}
} // namespace

TEST(Variant, CopiesAreDeepAndCompareByTypeAndValue)
{
    // The two elements sit at indices 3 and 4, so later calls use 4 for the second element.
    Variant a = Variant::FromArray(ArrayOf(VT_UI2, 3, {Variant::FromUI2(1), Variant::FromUI2(2)}));
    Variant b = a;
    ASSERT_NE(b.Array(), nullptr);
    EXPECT_EQ(a, b);
    // Changing the copy's element 4 to 9 must leave the original's element 4 at 2, which shows the
    // copy did not share storage.
    EXPECT_EQ(b.Array()->PutElement(4, Variant::FromUI2(9)), S_OK);
    EXPECT_NE(a, b);
    Variant v;
    a.Array()->GetElement(4, v);
    EXPECT_EQ(v, Variant::FromUI2(2));

    EXPECT_EQ(a.Vt(), VT_ARRAY | VT_UI2);
    EXPECT_EQ(a.Array()->LowerBound(), 3);
    EXPECT_EQ(a.Array()->UpperBound(), 4);
    // With bounds 3..4, index 5 is one past the end and index 2 is one before the start; both must
    // be refused.
    EXPECT_EQ(a.Array()->GetElement(5, v), DISP_E_BADINDEX);
    EXPECT_EQ(a.Array()->GetElement(2, v), DISP_E_BADINDEX);
    // A put does not convert. An I2 value is refused by a UI2 array even though 1 fits.
    EXPECT_EQ(a.Array()->PutElement(3, Variant::FromI2(1)), DISP_E_TYPEMISMATCH);

    EXPECT_NE(Variant::FromI2(1), Variant::FromUI2(1));
    EXPECT_EQ(Variant::FromI2(-1).AsInt64(), -1);
    EXPECT_EQ(Variant::FromUI2(0xFFFF).AsInt64(), 0xFFFF);
    // 0x1FFFF keeps only its low 16 bits, 0xFFFF, and read as signed that is -1.
    EXPECT_EQ(Variant::MakeSigned(VT_I2, 0x1FFFF), Variant::FromI2(-1));
    EXPECT_EQ(Variant::FromBool(true).Bool(), VARIANT_TRUE);
    EXPECT_EQ(Variant::Zero(VT_BSTR), Variant::FromBstr(u""));
    // A variant made with only an array type holds no array.
    EXPECT_EQ(Variant::OfType(VT_ARRAY | VT_I2).Array(), nullptr);

    CSafeArray empty(VT_BSTR, 0, 0);
    // An array with no elements has an upper bound one below its lower bound: 0 - 1 = -1.
    EXPECT_EQ(empty.UpperBound(), -1);
    // Growing to 2 elements fills them with empty strings for a BSTR array, as the next checks
    // show.
    empty.Redim(2);
    EXPECT_EQ(empty.Count(), 2u);
    EXPECT_EQ(empty.GetElement(1, v), S_OK);
    EXPECT_EQ(v, Variant::FromBstr(u""));
}

// One table row: the source, the target type, the expected result, and the expected destination
// when that result is S_OK.
struct SConversion
{
    Variant source;
    VARTYPE vt;
    HRESULT result;
    Variant expected;
};

TEST(Variant, ChangeTypeOfScalars)
{
    const double fltMax = std::numeric_limits<float>::max();
    // The rows pin down the rules. Reals round half to even before the range check, so 255.4 gives
    // 255 but 255.5 rounds to 256 and overflows UI1. -0.4 rounds to 0 and fits an unsigned type,
    // while -0.6 rounds to -1 and does not. NaN overflows. 9.3e18 is above the I8 maximum of about
    // 9.22e18 but fits UI8. Text is read in the C locale, so "12.5" rounds to 12 and "1,5" is
    // refused.
    const SConversion cases[] = {
        // Rounding half to even, then the range of the destination.
        {Variant::FromR8(2.5), VT_I2, S_OK, Variant::FromI2(2)},
        {Variant::FromR8(3.5), VT_I2, S_OK, Variant::FromI2(4)},
        {Variant::FromR8(-2.5), VT_I4, S_OK, Variant::FromI4(-2)},
        {Variant::FromR8(-0.4), VT_UI1, S_OK, Variant::FromUI1(0)},
        {Variant::FromR8(255.4), VT_UI1, S_OK, Variant::FromUI1(255)},
        {Variant::FromR8(255.5), VT_UI1, DISP_E_OVERFLOW, {}},
        {Variant::FromR8(-0.6), VT_UI2, DISP_E_OVERFLOW, {}},
        {Variant::FromR8(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant::FromR4(65535.0f), VT_UI2, S_OK, Variant::FromUI2(65535)},
        {Variant::FromR8(9.3e18), VT_I8, DISP_E_OVERFLOW, {}},
        {Variant::FromR8(9.3e18), VT_UI8, S_OK, Variant::FromUI8(9'300'000'000'000'000'000ull)},
        // Integers.
        {Variant::FromI8(65535), VT_UI2, S_OK, Variant::FromUI2(65535)},
        {Variant::FromI8(65536), VT_UI2, DISP_E_OVERFLOW, {}},
        {Variant::FromI8(-1), VT_UI4, DISP_E_OVERFLOW, {}},
        {Variant::FromI8(-128), VT_I1, S_OK, Variant::FromI1(-128)},
        {Variant::FromI8(128), VT_I1, DISP_E_OVERFLOW, {}},
        {Variant::FromUI8(0xFFFFFFFFFFFFFFFFull), VT_I8, DISP_E_OVERFLOW, {}},
        {Variant::FromUI4(7), VT_INT, S_OK, Variant::FromInt(7)},
        {Variant::FromI4(-7), VT_R4, S_OK, Variant::FromR4(-7.0f)},
        // Reals.
        {Variant::FromR8(fltMax * 2), VT_R4, DISP_E_OVERFLOW, {}},
        {Variant::FromR8(0.1), VT_R4, S_OK, Variant::FromR4(0.1f)},
        {Variant::FromR4(0.5f), VT_R8, S_OK, Variant::FromR8(0.5)},
        // Booleans are -1 and 0; an unsigned destination takes -1 as it is cast.
        {Variant::FromBool(true), VT_I2, S_OK, Variant::FromI2(-1)},
        {Variant::FromBool(true), VT_UI1, S_OK, Variant::FromUI1(255)},
        {Variant::FromBool(true), VT_R8, S_OK, Variant::FromR8(-1.0)},
        {Variant::FromUI1(2), VT_BOOL, S_OK, Variant::FromBool(true)},
        {Variant::FromR8(0.0), VT_BOOL, S_OK, Variant::FromBool(false)},
        // Text in the C locale.
        {Variant::FromBstr(u" 42 "), VT_UI2, S_OK, Variant::FromUI2(42)},
        {Variant::FromBstr(u"-3"), VT_I1, S_OK, Variant::FromI1(-3)},
        {Variant::FromBstr(u"+3"), VT_I1, S_OK, Variant::FromI1(3)},
        {Variant::FromBstr(u"12.5"), VT_I4, S_OK, Variant::FromI4(12)},
        {Variant::FromBstr(u"1e3"), VT_I4, S_OK, Variant::FromI4(1000)},
        {Variant::FromBstr(u"70000"), VT_UI2, DISP_E_OVERFLOW, {}},
        {Variant::FromBstr(u"18446744073709551615"), VT_UI8, S_OK,
         Variant::FromUI8(0xFFFFFFFFFFFFFFFFull)},
        {Variant::FromBstr(u"99999999999999999999999999"), VT_I8, DISP_E_OVERFLOW, {}},
        {Variant::FromBstr(u"99999999999999999999999999"), VT_R8, S_OK, Variant::FromR8(1e26)},
        {Variant::FromBstr(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {Variant::FromBstr(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant::FromBstr(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant::FromBstr(u"--1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant::FromBstr(u"1e999"), VT_R8, DISP_E_OVERFLOW, {}},
        {Variant::FromBstr(u"3.25"), VT_R4, S_OK, Variant::FromR4(3.25f)},
        {Variant::FromBstr(u"True"), VT_BOOL, S_OK, Variant::FromBool(true)},
        {Variant::FromBstr(u"false"), VT_BOOL, S_OK, Variant::FromBool(false)},
        {Variant::FromBstr(u"0"), VT_BOOL, S_OK, Variant::FromBool(false)},
        {Variant::FromI2(-12), VT_BSTR, S_OK, Variant::FromBstr(u"-12")},
        {Variant::FromUI4(4000000000u), VT_BSTR, S_OK, Variant::FromBstr(u"4000000000")},
        {Variant::FromR8(3.5), VT_BSTR, S_OK, Variant::FromBstr(u"3.5")},
        {Variant::FromR8(0.1), VT_BSTR, S_OK, Variant::FromBstr(u"0.1")},
        {Variant::FromR4(0.1f), VT_BSTR, S_OK, Variant::FromBstr(u"0.1")},
        {Variant::FromR8(1e20), VT_BSTR, S_OK, Variant::FromBstr(u"1E+20")},
        {Variant::FromBool(true), VT_BSTR, S_OK, Variant::FromBstr(u"-1")},
        // Empty converts to zero; flags and unknown types are refused.
        {Variant(), VT_I4, S_OK, Variant::FromI4(0)},
        {Variant(), VT_BSTR, S_OK, Variant::FromBstr(u"")},
        {Variant::FromI4(1), VT_EMPTY, S_OK, Variant()},
        {Variant::OfType(VT_BYREF | VT_I2), VT_I2, DISP_E_BADVARTYPE, {}},
        {Variant::OfType(VT_VECTOR | VT_I2), VT_I4, DISP_E_BADVARTYPE, {}},
        {Variant::FromI2(1), VT_VARIANT, DISP_E_BADVARTYPE, {}},
        {Variant::OfType(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant::FromI2(1), VT_ARRAY | VT_I2, DISP_E_TYPEMISMATCH, {}},
    };
    for (const SConversion& c : cases)
    {
        // A destination preset to 12345 makes it possible to detect a failed call that still wrote
        // to it.
        Variant dest = Variant::FromI4(12345);
        const HRESULT hr = VariantChangeType(dest, c.source, c.vt);
        // The trace prints the source as a double whatever its type, so a failing row can be
        // picked out of the table.
        SCOPED_TRACE(testing::Message()
                     << "vt " << c.source.Vt() << " -> " << c.vt << " " << c.source.AsDouble());
        EXPECT_EQ(hr, c.result);
        if (c.result == S_OK)
            EXPECT_EQ(dest, c.expected);
        else
            EXPECT_EQ(dest, Variant::FromI4(12345)); // untouched on failure
    }
}

// Array conversion works element by element. The first index and the count carry over, and the
// element type changes.
TEST(Variant, ChangeTypeOfArraysKeepsBoundsAndFailsAsAWhole)
{
    const Variant source =
        Variant::FromArray(ArrayOf(VT_I8, 3, {Variant::FromI8(1), Variant::FromI8(65535)}));
    Variant dest;
    // Both I8 values, 1 and 65535, fit UI2, and the bounds stay 3..4.
    ASSERT_EQ(VariantChangeType(dest, source, VT_ARRAY | VT_UI2), S_OK);
    EXPECT_EQ(dest, Variant::FromArray(
                        ArrayOf(VT_UI2, 3, {Variant::FromUI2(1), Variant::FromUI2(65535)})));

    const Variant tooBig =
        Variant::FromArray(ArrayOf(VT_I8, 0, {Variant::FromI8(1), Variant::FromI8(65536)}));
    // Only the second element, 65536, is out of range, yet the whole conversion reports overflow.
    EXPECT_EQ(VariantChangeType(dest, tooBig, VT_ARRAY | VT_UI2), DISP_E_OVERFLOW);
    // An array never converts to a scalar type.
    EXPECT_EQ(VariantChangeType(dest, tooBig, VT_UI2), DISP_E_TYPEMISMATCH);
    // A variant with an array type but no array cannot be converted at all.
    EXPECT_EQ(VariantChangeType(dest, Variant::OfType(VT_ARRAY | VT_I2), VT_ARRAY | VT_I4),
              E_INVALIDARG);

    // A negative first index works too. Here the text elements are read as reals.
    const Variant texts = Variant::FromArray(
        ArrayOf(VT_BSTR, -1, {Variant::FromBstr(u"1.5"), Variant::FromBstr(u"2")}));
    ASSERT_EQ(VariantChangeType(dest, texts, VT_ARRAY | VT_R8), S_OK);
    EXPECT_EQ(dest,
              Variant::FromArray(ArrayOf(VT_R8, -1, {Variant::FromR8(1.5), Variant::FromR8(2.0)})));

    // Converting in place.
    Variant inPlace = source;
    // The source and the destination are the same variant, so the conversion must read the
    // elements before it replaces them.
    ASSERT_EQ(VariantChangeType(inPlace, inPlace, VT_ARRAY | VT_BSTR), S_OK);
    Variant item;
    // Index 4 is the second element because the first index stays 3.
    inPlace.Array()->GetElement(4, item);
    EXPECT_EQ(item, Variant::FromBstr(u"65535"));
}
