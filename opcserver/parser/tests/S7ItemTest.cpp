/*
 * Tests the table lookups of S7Item and the editor mappings of NetworkKind over every enum value
 * and values just past each end, with SCOPED_TRACE naming the failing row of a case table.
 */
#include "opcserver/parser/S7Item.h"
#include "opcserver/parser/NetworkKind.h"

#include <gtest/gtest.h>

#include <string>

using namespace OleVt;

// Counts 0, 1 and 3 show where VT_ARRAY starts, and zero elements give size 0 for every type.
TEST(S7Item, VarTypeAndByteSizeOfEveryType)
{
    const struct
    {
        std::int32_t nType;
        VarType vtSingle;
        VarType vtOfThree;
        // Size of three elements: X counts one byte each though it has no OLE type, and types 15
        // and -1 fall to the no-type row with size 0.
        std::uint32_t dwSizeOfThree;
    } cases[] = {
        {0, VT_EMPTY, VT_EMPTY, 0},
        {1, VT_EMPTY, VT_EMPTY, 3},
        {2, VT_UI1, VT_UI1 | VT_ARRAY, 3},
        {3, VT_UI2, VT_UI2 | VT_ARRAY, 6},
        {4, VT_UI4, VT_UI4 | VT_ARRAY, 12},
        {5, VT_I1, VT_I1 | VT_ARRAY, 3},
        {6, VT_I2, VT_I2 | VT_ARRAY, 6},
        {7, VT_I4, VT_I4 | VT_ARRAY, 12},
        {8, VT_R4, VT_R4 | VT_ARRAY, 12},
        {9, VT_BSTR, VT_BSTR, 3},
        {10, VT_UI4, VT_UI4 | VT_ARRAY, 6},
        {11, VT_UI2, VT_UI2 | VT_ARRAY, 6},
        {12, VT_BOOL, VT_BOOL | VT_ARRAY, 3},
        {13, VT_BOOL, VT_BOOL | VT_ARRAY, 6},
        {14, VT_BSTR, VT_BSTR, 3},
        {15, VT_EMPTY, VT_EMPTY, 0},
        {-1, VT_EMPTY, VT_EMPTY, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nType);
        const auto eType = static_cast<S7ItemType>(c.nType);
        // A count of 0 behaves as a single item, not as an array.
        EXPECT_EQ(VarTypeOfItem(eType, 0), c.vtSingle);
        EXPECT_EQ(VarTypeOfItem(eType, 1), c.vtSingle);
        EXPECT_EQ(VarTypeOfItem(eType, 3), c.vtOfThree);
        EXPECT_EQ(ByteSizeOfItem(eType, 3), c.dwSizeOfThree);
        EXPECT_EQ(ByteSizeOfItem(eType, 0), 0u);
    }
}

TEST(S7Item, AreaMappings)
{
    const struct
    {
        std::int32_t nArea;
        const char* pszLetter;
        FetchWriteOrgId eOrgId;
        // 7 halved to 3 for the areas fetch/write addresses in words, kept as 7 elsewhere.
        std::uint32_t dwWordsOf7;
    } cases[] = {
        {0, "unknown", FetchWriteOrgNone, 7},  {1, "DB", FetchWriteOrgDB, 3},
        {2, "E", FetchWriteOrgInput, 7},       {3, "A", FetchWriteOrgOutput, 7},
        {4, "M", FetchWriteOrgFlag, 7},        {5, "T", FetchWriteOrgTimer, 3},
        {6, "Z", FetchWriteOrgCounter, 3},     {7, "S", FetchWriteOrgSystemFlag, 7},
        {8, "P", FetchWriteOrgPeriphery, 7},   {9, "DX", FetchWriteOrgDX, 3},
        {10, "unknown", FetchWriteOrgNone, 7}, {-5, "unknown", FetchWriteOrgNone, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nArea);
        const auto eArea = static_cast<S7ItemArea>(c.nArea);
        EXPECT_STREQ(AreaLetter(eArea), c.pszLetter);
        EXPECT_EQ(FetchWriteOrgIdOf(eArea), c.eOrgId);
        EXPECT_EQ(ToFetchWriteWords(eArea, 7), c.dwWordsOf7);
    }
    // The protocol's own numbers.
    EXPECT_EQ(FetchWriteOrgIdOf(S7AreaDX), 10);
    EXPECT_EQ(FetchWriteOrgIdOf(S7AreaSystemFlag), 16);
}

TEST(S7Item, RequestTexts)
{
    const struct
    {
        std::int32_t nArea;
        std::uint32_t dwDB, dwByte, dwCount;
        const char* pszText;
    } cases[] = {
        {1, 5, 10, 4, "DB5 Byte 10 to Byte 13"},
        {2, 0, 0, 1, "E (I) Byte 0 to Byte 0"},
        {3, 0, 4, 2, "A (Q) Byte 4 to Byte 5"},
        {4, 0, 100, 200, "M (F) Byte 100 to Byte 299"},
        {5, 0, 6, 4, "T3 to T4"},
        {6, 0, 20, 2, "Z(C)10 to Z(C)10"},
        {7, 0, 1, 1, "SM (SF) Byte 1 to Byte 1"},
        {8, 0, 256, 4, "P Byte 256 to Byte 259"},
        {9, 65535, 65535, 65534, "DX65535 Byte 65535 to Byte 131068"},
        {4, 0, 10, 0, "M (F) Byte 10 to Byte 9"}, // an empty request does not wrap around
        {0, 5, 10, 4, "undefined Request"},
        {10, 5, 10, 4, "undefined Request"},
    };
    // Starts non-empty to show that each call replaces the text, the fixed undefined text
    // included.
    std::string strText = "previous text";
    for (const auto& c : cases)
    {
        GetRequestText(strText, static_cast<S7ItemArea>(c.nArea), c.dwDB, c.dwByte, c.dwCount);
        // The DX case reaches 65535 + 65534 - 1 = 131068, beyond 16 bits, and the empty M case
        // prints 10 to 9.
        EXPECT_EQ(strText, c.pszText);
    }
}

// Editor kinds 0..4 map to a byte limit and rule set; H1 and KVZ get no rule set, and 5 and -1 are
// refused.
TEST(S7Item, EditorNetworkKinds)
{
    const struct
    {
        std::int32_t nKind;
        std::uint32_t dwByteLimit;
        S7ItemRuleSet eRuleSet;
    } kinds[] = {
        {0, 65534, S7RuleSetMPI},       {1, 65534, S7RuleSetISOonTCP}, {2, 65534, S7RuleSetNone},
        {3, 4096, S7RuleSetFetchWrite}, {4, 4096, S7RuleSetNone},
    };
    for (const auto& k : kinds)
    {
        SNetworkKindRules rules{};
        ASSERT_TRUE(RulesOfNetworkKind(k.nKind, rules));
        EXPECT_EQ(rules.dwByteLimit, k.dwByteLimit);
        EXPECT_EQ(rules.eRuleSet, k.eRuleSet);
    }
    SNetworkKindRules rules{};
    EXPECT_FALSE(RulesOfNetworkKind(5, rules));
    EXPECT_FALSE(RulesOfNetworkKind(-1, rules));

    const PLCType expected[] = {PLCTypeS7, PLCTypeS7, PLCTypeS5, PLCTypeIEC1131};
    // Editor PLC types 0 and 1 both give S7; 4 and -1 are refused.
    for (std::int32_t n = 0; n < 4; ++n)
    {
        PLCType eType = PLCTypeNone;
        ASSERT_TRUE(PLCTypeOfEditorPlcType(n, eType));
        EXPECT_EQ(eType, expected[n]);
    }
    PLCType eType = PLCTypeNone;
    EXPECT_FALSE(PLCTypeOfEditorPlcType(4, eType));
    EXPECT_FALSE(PLCTypeOfEditorPlcType(-1, eType));
}
