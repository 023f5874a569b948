/*
 * Tests of the number conversions, checked against a table and single texts. Val reads a leading
 * number, skips blanks, tabs and line feeds, and gives 0 when there are no digits. CLng accepts
 * only texts that IsNumeric accepts, rounds halves to even, and raises either a type mismatch or
 * an overflow.
 */
#include "editor/model/Numbers.h"
#include "editor/model/RuntimeError.h"

#include <gtest/gtest.h>

#include <optional>

namespace editor
{
namespace
{
// One row of the table: the text and what each of the three procedures should give for it.
struct SNumberCase
{
    const char* text;
    bool numeric;
    double val;
    std::optional<int> clng; // nullopt: the error in clngError
    // Read only when clng is nullopt, so rows that convert leave it at 0.
    int clngError = 0;
};

// IsNumeric, Val and CLng of one text side by side.
const SNumberCase kNumbers[] = {
    {" 12 ", true, 12, 12},
    {"+3", true, 3, 3},
    {"2.5", true, 2.5, 2},
    {"3.5", true, 3.5, 4},
    {"-2.5", true, -2.5, -2},
    {"1e2", true, 100, 100},
    {"-1", true, -1, -1},
    {".5", true, 0.5, 0},
    {"1.", true, 1, 1},
    {"abc", false, 0, std::nullopt, errTypeMismatch},
    {"9 60", false, 960, std::nullopt, errTypeMismatch},
    {"&H10", false, 0, std::nullopt, errTypeMismatch},
    {"1,5", false, 1, std::nullopt, errTypeMismatch},
    {"1,000", false, 1, std::nullopt, errTypeMismatch},
    {"", false, 0, std::nullopt, errTypeMismatch},
    {"  ", false, 0, std::nullopt, errTypeMismatch},
    {"\t5", false, 5, std::nullopt, errTypeMismatch},
    {"1e", false, 1, std::nullopt, errTypeMismatch},
    {"12abc", false, 12, std::nullopt, errTypeMismatch},
    {"2147483647", true, 2147483647, 2147483647},
    {"-2147483648", true, -2147483648.0, -2147483647 - 1},
    {"2147483648", true, 2147483648.0, std::nullopt, errOverflow},
    {"2147483647.5", true, 2147483647.5, std::nullopt, errOverflow},
    {"1e-400", true, 0, 0},
};

TEST(Numbers, IsNumericValAndCLngOfATable)
{
    for (const auto& c : kNumbers)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumeric(c.text), c.numeric);
        EXPECT_DOUBLE_EQ(Val(c.text), c.val);
        // A row with a value must convert to exactly that value, for example "3.5" to 4 and "2.5"
        // to 2. Any other row must raise clngError.
        if (c.clng)
        {
            EXPECT_EQ(CLng(std::string_view(c.text)), *c.clng);
            continue;
        }
        try
        {
            CLng(std::string_view(c.text));
            ADD_FAILURE() << "no error";
        }
        catch (const CRuntimeError& error)
        {
            EXPECT_EQ(error.Number(), c.clngError);
        }
    }
}

TEST(Numbers, ValSkipsBlanksTabsAndLineFeedsAnywhere)
{
    // Blanks inside the number are ignored, so this reads as -12.5e1, which is -125.
    EXPECT_DOUBLE_EQ(Val(" - 1 2 . 5 e 1"), -125);
    EXPECT_DOUBLE_EQ(Val("1\t0\n0x"), 100);
    EXPECT_DOUBLE_EQ(Val("1e+2"), 100);
    // An exponent with no digits after it is dropped, which leaves 1.
    EXPECT_DOUBLE_EQ(Val("1e+"), 1);
}

TEST(Numbers, TooLargeForADoubleOverflows)
{
    // 1e400 is beyond the range of a double, so Val raises an overflow rather than returning a
    // value.
    EXPECT_FALSE(IsNumeric("1e400"));
    try
    {
        Val("1e400");
        ADD_FAILURE() << "no error";
    }
    catch (const CRuntimeError& error)
    {
        EXPECT_EQ(error.Number(), errOverflow);
        EXPECT_EQ(error.Description(), "Overflow");
    }
}

TEST(Numbers, CLngOfADoubleRoundsHalvesToEven)
{
    EXPECT_EQ(CLng(0.5), 0);
    EXPECT_EQ(CLng(1.5), 2);
    EXPECT_EQ(CLng(-1.5), -2);
    EXPECT_EQ(CLng(2.4999), 2);
    // This is one below the smallest Int32 value, so the rounded result cannot fit.
    EXPECT_THROW(CLng(-2147483649.0), CRuntimeError);
}
} // namespace
} // namespace editor
