/*
 * Checks the text notation of values in both directions: FormatValue renders a Variant as text and
 * ParseValue reads that text back, while PrintableText escapes only control characters in names.
 * ParseValueFor lets a text item take bare words, and CNumericArray converts an array's element
 * type while keeping its bounds. ArrayOf builds the array Variants that the expected results
 * compare against.
 */
#include "opcda/client/ValueNotation.h"
#include "opcda/client/OpcDataControl.h"

#include <gtest/gtest.h>

#include <optional>

namespace opcda::client
{
namespace
{
using platform::CSafeArray;

// Element i lands at index lowerBound + i, so a lower bound of 3 with two elements fills 3 and 4;
// formatting shows only the elements, as "[1,-2]".
Variant ArrayOf(platform::VARTYPE vt, std::vector<Variant> elements, std::int32_t lowerBound = 0)
{
    CSafeArray array(vt, lowerBound, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i)
        array.PutElement(lowerBound + static_cast<std::int64_t>(i), elements[i]);
    return Variant::FromArray(std::move(array));
}

TEST(ValueNotation, FormatsEachKind)
{
    // An empty Variant gives an empty string, and bool gives 1 or 0. An R4 0.1 prints as "0.1",
    // not as its widened double. Strings are quoted, with quotes and backslashes escaped. Control
    // characters, DEL and U+0080 to U+009F become \x with two hex digits, while other characters
    // keep their UTF-8 bytes.
    const std::vector<std::pair<Variant, std::string>> cases = {
        {Variant(), ""},
        {Variant::FromI2(-12), "-12"},
        {Variant::FromUI4(4000000000u), "4000000000"},
        {Variant::FromI8(-9000000000), "-9000000000"},
        {Variant::FromR4(3.5f), "3.5"},
        {Variant::FromR4(0.1f), "0.1"},
        {Variant::FromR8(0.1), "0.1"},
        {Variant::FromR8(1e300), "1e+300"},
        {Variant::FromBool(true), "1"},
        {Variant::FromBool(false), "0"},
        {Variant::FromBstr(u"say \"hi\" \\ Gr\u00FC\u00DFe"),
         "\"say \\\"hi\\\" \\\\ Gr\xC3\xBC\xC3\x9F"
         "e\""},
        {Variant::FromBstr(std::u16string(u"ab\0\0\t\x7F", 6)), "\"ab\\x00\\x00\\x09\\x7F\""},
        // C1 controls too, which a terminal acts on; U+00A0 is text.
        {Variant::FromBstr(u"\x1B[2J\u0085\u0080\u009F\u00A0"),
         "\"\\x1B[2J\\x85\\x80\\x9F\xC2\xA0\""},
        {ArrayOf(platform::VT_I2, {Variant::FromI2(1), Variant::FromI2(-2)}, 3), "[1,-2]"},
        {ArrayOf(platform::VT_R8, {}), "[]"},
        {ArrayOf(platform::VT_BSTR, {Variant::FromBstr(u"a,b")}), "[\"a,b\"]"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatValue(value), text);
}

TEST(ValueNotation, ParsesWhatItFormats)
{
    // Integers parse as I8, and only a value beyond I8's range, such as 18446744073709551615,
    // becomes UI8. A point or exponent gives R8. Arrays take I8 unless an element needs R8, and an
    // empty array is I8. \x accepts either case. "\\\\x41" is an escaped backslash followed by the
    // plain text x41, which makes that string nine characters.
    const std::vector<std::pair<std::string, Variant>> cases = {
        {"42", Variant::FromI8(42)},
        {"-7", Variant::FromI8(-7)},
        {"18446744073709551615", Variant::FromUI8(18446744073709551615u)},
        {"3.5", Variant::FromR8(3.5)},
        {"1e3", Variant::FromR8(1000)},
        {"\"a \\\"q\\\" \\\\\"", Variant::FromBstr(u"a \"q\" \\")},
        {"\"\"", Variant::FromBstr(u"")},
        {"\"\\x1B[2J\\x85\\x9f\"", Variant::FromBstr(u"\x1B[2J\u0085\u009F")},
        {"\"ab\\x00\\x7f\\xFC\\\\x41\"",
         Variant::FromBstr(std::u16string(u"ab\0\x7F\u00FC\\x41", 9))},
        {"[1,2,3]",
         ArrayOf(platform::VT_I8, {Variant::FromI8(1), Variant::FromI8(2), Variant::FromI8(3)})},
        {"[1,2.5]", ArrayOf(platform::VT_R8, {Variant::FromR8(1), Variant::FromR8(2.5)})},
        {"[\"x,y\",\"]\"]",
         ArrayOf(platform::VT_BSTR, {Variant::FromBstr(u"x,y"), Variant::FromBstr(u"]")})},
        {"[]", ArrayOf(platform::VT_I8, {})},
    };
    for (const auto& [text, value] : cases)
    {
        const auto parsed = ParseValue(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, value) << text;
    }
    // \x must be followed by exactly two hex digits, and nothing may follow a complete value.
    for (const char* bad : {"", "abc", "1 2", "\"open", "[1,2", "[1,]", "[,1]", "[1]x", "1x",
                            "\"\\x4\"", "\"\\xG0\"", "\"\\x\""})
        EXPECT_FALSE(ParseValue(bad)) << bad;
}

// Names and item IDs keep their characters, backslash and quotes too; only
// the controls are escaped.
TEST(ValueNotation, NamesShowTheirControlsEscaped)
{
    // Escaping works on UTF-8 bytes: a two-byte C1 control becomes one \xNN, U+00A0 stays, and a
    // lone lead byte at the end is kept unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PLC1/Gr\xC3\xBC\xC3\x9F"
         "e \\ \"x\"",
         "PLC1/Gr\xC3\xBC\xC3\x9F"
         "e \\ \"x\""},
        {"a\x1B]0;t\x07\n\x7F", "a\\x1B]0;t\\x07\\x0A\\x7F"},
        {"\xC2\x85\xC2\x9B\xC2\x80\xC2\xA0\xC2", "\\x85\\x9B\\x80\xC2\xA0\xC2"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(PrintableText(name), shown);
}

// A text item needs no quotes; quoted text and other items keep the notation.
TEST(ValueNotation, ATextItemTakesUnquotedValuesAsText)
{
    // For a VT_BSTR item, unquoted text is taken as is, with no escape handling. Quoted text goes
    // through the notation, so an unclosed quote fails. Other types use ParseValue alone, so "190"
    // for an R4 item stays I8 190, and a BSTR array item refuses a bare word.
    const struct
    {
        const char* text;
        platform::VARTYPE datatype;
        std::optional<Variant> value;
    } cases[] = {
        {"Brot", platform::VT_BSTR, Variant::FromBstr(u"Brot")},
        {"190", platform::VT_BSTR, Variant::FromBstr(u"190")},
        {"Brot 2kg \\xFC", platform::VT_BSTR, Variant::FromBstr(u"Brot 2kg \\xFC")},
        {"B\xc3\xa4"
         "cker",
         platform::VT_BSTR,
         Variant::FromBstr(u"B\u00E4cker")},
        {"", platform::VT_BSTR, Variant::FromBstr(u"")},
        {"\"Brot\"", platform::VT_BSTR, Variant::FromBstr(u"Brot")},
        {"\"open", platform::VT_BSTR, std::nullopt},
        {"190", platform::VT_R4, Variant::FromI8(190)},
        {"Brot", platform::VT_UI2, std::nullopt},
        {"Brot", platform::VT_ARRAY | platform::VT_BSTR, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseValueFor(c.text, c.datatype), c.value) << c.text;
}

TEST(NumericArray, ConvertsNumbersKeepingBounds)
{
    // Each element is converted to the target element type and the lower bound of 1 is kept. A
    // plain value, or BSTR elements even in an empty array, give DISP_E_TYPEMISMATCH.
    Variant result;
    ASSERT_EQ(
        CNumericArray(ArrayOf(platform::VT_UI2, {Variant::FromUI2(1), Variant::FromUI2(7)}, 1),
                      platform::VT_R8, result),
        platform::S_OK);
    EXPECT_EQ(result, ArrayOf(platform::VT_R8, {Variant::FromR8(1), Variant::FromR8(7)}, 1));
    ASSERT_EQ(
        CNumericArray(ArrayOf(platform::VT_R8, {Variant::FromR8(2.0)}), platform::VT_I2, result),
        platform::S_OK);
    EXPECT_EQ(result, ArrayOf(platform::VT_I2, {Variant::FromI2(2)}));
    // The element type may come as an item's array type.
    ASSERT_EQ(CNumericArray(ArrayOf(platform::VT_I2, {Variant::FromI2(3)}),
                            platform::VT_ARRAY | platform::VT_R8, result),
              platform::S_OK);
    EXPECT_EQ(result, ArrayOf(platform::VT_R8, {Variant::FromR8(3)}));
    EXPECT_EQ(CNumericArray(Variant::FromI2(1), platform::VT_R8, result),
              platform::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(CNumericArray(ArrayOf(platform::VT_BSTR, {}), platform::VT_R8, result),
              platform::DISP_E_TYPEMISMATCH);
    // 1e10 does not fit an I2 element, so the conversion reports overflow.
    EXPECT_EQ(
        CNumericArray(ArrayOf(platform::VT_R8, {Variant::FromR8(1e10)}), platform::VT_I2, result),
        platform::DISP_E_OVERFLOW);
}
} // namespace
} // namespace opcda::client
