/*
 * Tests the result text table: how many codes each range holds, exact lookups including codes with
 * no text, and CommErrorText, which matches TovResultText except for some memory card codes it
 * leaves empty.
 */
#include "common/TovResult.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(TovResultText, TableHoldsWinsockAndSystemCodes)
{
    std::size_t winsock = 0, system = 0;
    // Every code in the Winsock range, and the low 0x200 codes under each of three high prefixes;
    // 73 plus 81 equals the table size, so no entry lies outside these ranges.
    for (TovResult code = 10000; code < 11100; ++code)
        winsock += !TovResultText(code).empty();
    for (TovResult high : {0x60000000u, 0xA0000000u, 0xE0000000u})
        for (TovResult low = 0; low < 0x200; ++low)
            system += !TovResultText(high | low).empty();
    EXPECT_EQ(winsock, 73u);
    EXPECT_EQ(system, 81u);
    EXPECT_EQ(TovResultTextCount(), 154u);
}

TEST(TovResultText, ExactLookup)
{
    const struct
    {
        TovResult code;
        const char* text;
    } cases[] = {
        {0, ""},
        {0xE000000C, ""},
        {0xE0000044, ""},
        {10000, ""},
        {0xE0000016 | 0xF100, ""}, // composite job codes are not masked
        {10004, "Interrupted function call"},
        {10047, "Address family not supported by protocol family"},
        {10060, "Connection timed out"},
        {11015, "WSA_QOS_GENERIC_ERROR"},
        {0x60000023, "Not a PDU Msg"},
        {0x6000003E, "no more data"},
        {0xA0000024, "Command not possible"},
        {0xA0000064, "Command not supported"},
        {0xE0000001, "Cannot create the Object"},
        {0xE0000007, "Max send repeat reachead"},
        {0xE0000016, "Tov-Server not available (not startet)"},
        {0xE0000021, "Invalid remoze sequenz counter"},
        {0xE000003A, "to man data"},
        {0xE000006F, "Invalid Parameter 1"},
        {0xE0000077, "Invalid Parameter 9"},
        {0xE0000121, "Some Blocks refused from PLC"},
    };
    // Codes without an entry give empty text, and texts are compared exactly as stored, spelling
    // included.
    for (const auto& c : cases)
        EXPECT_EQ(TovResultText(c.code), c.text) << std::hex << c.code;
}

TEST(TovResultText, CommErrorTextLeavesOutTheMemoryCardCodes)
{
    // These codes have table texts, yet CommErrorText returns nothing for them.
    for (TovResult code : {0xE0000100u, 0xE0000101u, 0xE0000102u, 0xE0000120u, 0xE0000121u})
    {
        EXPECT_FALSE(TovResultText(code).empty());
        EXPECT_TRUE(CommErrorText(code).empty()) << std::hex << code;
    }
    // Codes from each range other than those give the same text from both functions.
    for (TovResult code : {10061u, 0xA000002Bu, 0xE0000043u, 0x6000003Eu})
        EXPECT_EQ(CommErrorText(code), TovResultText(code));
    EXPECT_TRUE(CommErrorText(0).empty());
}
