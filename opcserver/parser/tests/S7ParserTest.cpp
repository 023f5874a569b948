/*
 * Table-driven tests for CS7Parser, the parser that turns a PLC address text such as
 * "DB1,REAL4,10" into area, data block, type, byte, bit, count, byte size, access rights and
 * VARIANT type. Each case passes a byte limit, a network rule set and a PLC family, and these
 * decide whether the same text is accepted. One parser object is reused across many Parse calls,
 * so the tests also check that every call fully replaces the previous result. A failed parse must
 * leave reset values while still reporting the three arguments it was given.
 */
#include "opcserver/parser/S7Parser.h"

#include <gtest/gtest.h>

#include <string>

using namespace OleVt;

namespace
{
// The three arguments Parse takes besides the text; the expected limit, rule set and family are
// also read back from the parser after each call.
struct SRules
{
    std::uint32_t dwByteLimit;
    S7ItemRuleSet eRuleSet;
    PLCType ePLCType;
};

// Named argument sets for the tables. Fetch/write sets pair the fetch/write byte limit with the
// fetch/write rule set. s_FwAny and s_NoRules leave the family unset.
constexpr SRules s_MpiS7 = {S7ByteLimitMPI, S7RuleSetMPI, PLCTypeS7};
constexpr SRules s_IsoS7 = {S7ByteLimitMPI, S7RuleSetISOonTCP, PLCTypeS7};
constexpr SRules s_NoRules = {S7ByteLimitMPI, S7RuleSetNone, PLCTypeNone};
constexpr SRules s_FwS7 = {S7ByteLimitFetchWrite, S7RuleSetFetchWrite, PLCTypeS7};
constexpr SRules s_FwS5 = {S7ByteLimitFetchWrite, S7RuleSetFetchWrite, PLCTypeS5};
constexpr SRules s_FwAny = {S7ByteLimitFetchWrite, S7RuleSetFetchWrite, PLCTypeNone};
constexpr SRules s_NoRulesS5 = {S7ByteLimitMPI, S7RuleSetNone, PLCTypeS5};
// The fetch/write byte limit with no rule set; "MW0,2049" fails here too, which shows the byte
// limit is enforced apart from the rule set.
constexpr SRules s_Kvz = {S7ByteLimitFetchWrite, S7RuleSetNone, PLCTypeS7};
// Sentinels that the parser reports for a data block number, byte, bit or count it has not set.
constexpr std::uint32_t UNSET = S7ParserUnset;
constexpr std::uint32_t NOBIT = S7ParserBitUnset;

// One row of the Addresses table. Only the first three fields are needed for a rejected address;
// the rest keep the defaults given here.
struct SCase
{
    const char* pszText;
    SRules rules;
    bool bValid;
    // Checked only for valid addresses.
    S7ItemArea eArea = S7AreaNone;
    std::uint32_t dwDBNumber = UNSET;
    S7ItemType eType = S7TypeNone;
    std::uint32_t dwByteNumber = UNSET;
    std::uint32_t dwBit = NOBIT;
    // Defaults for a single value of no particular type. Valid rows always give every field
    // explicitly.
    std::uint32_t dwCount = 1;
    std::uint32_t dwByteSize = 0;
    std::uint32_t dwAccess = S7AccessReadWritable;
    VarType vt = VT_EMPTY;
};

// Shorthand for a rejected address, checked under MPI rules with the S7 family unless another set
// is given.
SCase Bad(const char* pszText, SRules rules = s_MpiS7)
{
    return {pszText, rules, false};
}

// Text for SCOPED_TRACE that names the failing row. The enums are printed as numbers, so a trace
// reads like "limit N rule set N family N".
std::string Describe(const SCase& c)
{
    return std::string("\"") + c.pszText + "\" limit " + std::to_string(c.rules.dwByteLimit) +
           " rule set " + std::to_string(c.rules.eRuleSet) + " family " +
           std::to_string(c.rules.ePLCType);
}

// Short aliases that keep the table columns narrow; ARR is ORed into the element type when the
// count is more than one.
constexpr VarType ARR = VT_ARRAY;
constexpr S7AccessRights RO = S7AccessReadable;
constexpr S7AccessRights RW = S7AccessReadWritable;
} // namespace

// Size is count times element size, as in "DB1,REAL4,10" giving 10 x 4 = 40 bytes. Under the S5
// family, fetch/write byte numbers are doubled from words: "DB10,W5" gives byte 10 and "dx7,w4"
// gives byte 8. Timers and counters take two bytes each, so "T3" lands on byte 6. For strings, the
// count is the length; S7STRING stops at 256 but STRING does not.
TEST(S7Parser, Addresses)
{
    // clang-format off
    const SCase cases[] = {
        // text                  rules     valid area            DB     type              byte   bit    count  size   access VARIANT
        {"MW10",                 s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeW,          10,    NOBIT, 1,     2,     RW, VT_UI2},
        {"mw10",                 s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeW,          10,    NOBIT, 1,     2,     RW, VT_UI2},
        {"  \t\r\nMW10",         s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeW,          10,    NOBIT, 1,     2,     RW, VT_UI2},
        Bad("MW10 "),
        {"MW10,4 ",              s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeW,          10,    NOBIT, 4,     8,     RW, VT_UI2 | ARR},
        {"MW10-4",               s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeW,          10,    NOBIT, 4,     8,     RW, VT_UI2 | ARR},
        // bits
        Bad("MX10"),
        {"MX10.7",               s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeBit,        10,    7,     1,     1,     RW, VT_BOOL},
        {"mx10.07 ",             s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeBit,        10,    7,     1,     1,     RW, VT_BOOL},
        Bad("MX10.8"), Bad("MX10.7,2"), Bad("MX10."), Bad("MX10.007"), Bad("MX10,2"), Bad("MW10.1"),
        {"DB1,X10.15",           s_FwS7,   true, S7AreaDB,       1,     S7TypeBitOfWord,  10,    15,    1,     2,     RW, VT_BOOL},
        {"DB1,X10.15",           s_FwS5,   true, S7AreaDB,       1,     S7TypeBitOfWord,  20,    15,    1,     2,     RW, VT_BOOL},
        Bad("DB1,X10.15", s_NoRules), Bad("DB1,X10.15", s_MpiS7), Bad("DB1,X10.15", s_IsoS7),
        {"DB1,X10.7",            s_MpiS7,  true, S7AreaDB,       1,     S7TypeBit,        10,    7,     1,     1,     RW, VT_BOOL},
        {"MX10.15",              s_FwS7,   false},
        // data block numbers
        Bad("DB0,W0"), Bad("DB65536,W0"), Bad("DB123456,W0"), Bad("DB5W0"), Bad("DB5,3"),
        Bad("DB,W0"), Bad("DB"), Bad("DB1"), Bad("DB1,"), Bad("D"), Bad("DC1,W0"), Bad("DB 1,W0"),
        {"DB65535,W0",           s_MpiS7,  true, S7AreaDB,       65535, S7TypeW,          0,     NOBIT, 1,     2,     RW, VT_UI2},
        {"DB5-W0",               s_MpiS7,  true, S7AreaDB,       5,     S7TypeW,          0,     NOBIT, 1,     2,     RW, VT_UI2},
        {"DB00005,W0",           s_MpiS7,  true, S7AreaDB,       5,     S7TypeW,          0,     NOBIT, 1,     2,     RW, VT_UI2},
        {"dx7,w4",               s_FwS5,   true, S7AreaDX,       7,     S7TypeW,          8,     NOBIT, 1,     2,     RW, VT_UI2},
        // byte numbers
        {"MB65535",              s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeB,          65535, NOBIT, 1,     1,     RW, VT_UI1},
        Bad("MB65536"), Bad("MB000001"), Bad("MB"), Bad("M"), Bad("MW1 0"), Bad("MW10,"), Bad("MW10,123456"),
        {"MB00001",              s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeB,          1,     NOBIT, 1,     1,     RW, VT_UI1},
        // timers and counters
        {"T3",                   s_MpiS7,  true, S7AreaTimer,    UNSET, S7TypeTimer,      6,     NOBIT, 1,     2,     RO, VT_UI4},
        {"T3,4",                 s_MpiS7,  true, S7AreaTimer,    UNSET, S7TypeTimer,      6,     NOBIT, 4,     8,     RO, VT_UI4 | ARR},
        {"TW2",                  s_MpiS7,  true, S7AreaTimer,    UNSET, S7TypeW,          4,     NOBIT, 1,     2,     RO, VT_UI2},
        {"Z3",                   s_MpiS7,  true, S7AreaCounter,  UNSET, S7TypeCounter,    6,     NOBIT, 1,     2,     RW, VT_UI2},
        {"c3",                   s_MpiS7,  true, S7AreaCounter,  UNSET, S7TypeCounter,    6,     NOBIT, 1,     2,     RW, VT_UI2},
        Bad("E3"), Bad("M3"), Bad("DB1,3"), Bad("C3.1"),
        // areas and type keywords
        {"EB0",                  s_MpiS7,  true, S7AreaInput,    UNSET, S7TypeB,          0,     NOBIT, 1,     1,     RW, VT_UI1},
        {"IW4",                  s_MpiS7,  true, S7AreaInput,    UNSET, S7TypeW,          4,     NOBIT, 1,     2,     RW, VT_UI2},
        {"AB1",                  s_MpiS7,  true, S7AreaOutput,   UNSET, S7TypeB,          1,     NOBIT, 1,     1,     RW, VT_UI1},
        {"QD8",                  s_MpiS7,  true, S7AreaOutput,   UNSET, S7TypeD,          8,     NOBIT, 1,     4,     RW, VT_UI4},
        {"FCHAR3",               s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeChar,       3,     NOBIT, 1,     1,     RW, VT_I1},
        {"PW256",                s_MpiS7,  true, S7AreaPeriphery, UNSET, S7TypeW,         256,   NOBIT, 1,     2,     RW, VT_UI2},
        {"SB0",                  s_FwS5,   true, S7AreaSystemFlag, UNSET, S7TypeB,        0,     NOBIT, 1,     1,     RW, VT_UI1},
        {"MD10",                 s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeD,          10,    NOBIT, 1,     4,     RW, VT_UI4},
        {"MDINT10",              s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeDInt,       10,    NOBIT, 1,     4,     RW, VT_I4},
        {"db1,dint4,3",          s_MpiS7,  true, S7AreaDB,       1,     S7TypeDInt,       4,     NOBIT, 3,     12,    RW, VT_I4 | ARR},
        {"DB1,INT2",             s_MpiS7,  true, S7AreaDB,       1,     S7TypeInt,        2,     NOBIT, 1,     2,     RW, VT_I2},
        {"DB1,REAL4,10",         s_MpiS7,  true, S7AreaDB,       1,     S7TypeReal,       4,     NOBIT, 10,    40,    RW, VT_R4 | ARR},
        Bad("MDX10"), Bad("DB1,DI4"), Bad("DB1,DIN4"), Bad("PIW256"), Bad("MQ0"), Bad("XW0"),
        Bad("1W0"), Bad("MREA4"), Bad("MSTR0,2"),
        // strings
        Bad("DB10,STRING0"), Bad("DB10,S7STRING0"),
        {"DB10,STRING0,20",      s_MpiS7,  true, S7AreaDB,       10,    S7TypeString,     0,     NOBIT, 20,    20,    RW, VT_BSTR},
        {"DB10,S7STRING0,256",   s_MpiS7,  true, S7AreaDB,       10,    S7TypeS7String,   0,     NOBIT, 256,   256,   RW, VT_BSTR},
        Bad("DB10,S7STRING0,257"),
        {"DB10,STRING0,257",     s_MpiS7,  true, S7AreaDB,       10,    S7TypeString,     0,     NOBIT, 257,   257,   RW, VT_BSTR},
        {"MS7STRING2,1",         s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeS7String,   2,     NOBIT, 1,     1,     RW, VT_BSTR},
        // byte limits
        {"MW0,32767",            s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeW,          0,     NOBIT, 32767, 65534, RW, VT_UI2 | ARR},
        Bad("MW0,32768"),
        {"MW0,2048",             s_FwS7,   true, S7AreaFlag,     UNSET, S7TypeW,          0,     NOBIT, 2048,  4096,  RW, VT_UI2 | ARR},
        Bad("MW0,2049", s_FwS7), Bad("MW0,2049", s_Kvz), Bad("DB1,STRING0,5000", s_FwS7),
        {"MB10,0",               s_MpiS7,  true, S7AreaFlag,     UNSET, S7TypeB,          10,    NOBIT, 0,     0,     RW, VT_UI1},
        // fetch/write data blocks: S7 needs even bytes, S5 counts words and has no bytes
        Bad("DB1,W3", s_FwS7), Bad("DB1,B2", s_FwS7), Bad("DB1,X11.3", s_FwS7),
        {"DB1,B2,2",             s_FwS7,   true, S7AreaDB,       1,     S7TypeB,          2,     NOBIT, 2,     2,     RW, VT_UI1 | ARR},
        {"DB10,W5",              s_FwS5,   true, S7AreaDB,       10,    S7TypeW,          10,    NOBIT, 1,     2,     RW, VT_UI2},
        Bad("DB10,B5", s_FwS5), Bad("DB10,CHAR4,2", s_FwS5),
        {"DB10,B5",              s_NoRulesS5, true, S7AreaDB,    10,    S7TypeB,          10,    NOBIT, 1,     1,     RW, VT_UI1},
        {"DB1,W3",               s_FwAny,  true, S7AreaDB,       1,     S7TypeW,          3,     NOBIT, 1,     2,     RW, VT_UI2},
        // only 7-bit ASCII is read
        Bad("MB10\xB5"), Bad("M\xD7" "10"), Bad("\xA0MW10"), Bad("MW1\xB2"), Bad(""), Bad(" \t "),
        // unknown rule sets and families refuse everything
        Bad("MW10", {S7ByteLimitMPI, static_cast<S7ItemRuleSet>(4), PLCTypeS7}),
        Bad("MW10", {S7ByteLimitMPI, static_cast<S7ItemRuleSet>(-1), PLCTypeNone}),
        Bad("MW10", {S7ByteLimitMPI, S7RuleSetNone, static_cast<PLCType>(4)}),
        Bad("MW10", {S7ByteLimitMPI, S7RuleSetMPI, static_cast<PLCType>(-1)}),
    };
    // clang-format on

    CS7Parser parser;
    // The same parser runs every row in order. A field left over from an earlier valid row would
    // make a later row fail.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(Describe(c));
        // The return value and IsValid() must agree.
        const bool bResult =
            parser.Parse(c.pszText, c.rules.dwByteLimit, c.rules.eRuleSet, c.rules.ePLCType);
        EXPECT_EQ(bResult, c.bValid);
        EXPECT_EQ(parser.IsValid(), c.bValid);
        // Limit, rule set and family are stored even when the text is refused.
        EXPECT_EQ(parser.ByteLimit(), c.rules.dwByteLimit);
        EXPECT_EQ(parser.RuleSet(), c.rules.eRuleSet);
        EXPECT_EQ(parser.PLCFamily(), c.rules.ePLCType);
        if (!c.bValid)
        {
            // After a failure the parser reports no rights and VT_EMPTY, whatever the previous row
            // produced.
            EXPECT_EQ(parser.GetAccessRights(), 0u);
            EXPECT_EQ(parser.GetVarType(), VT_EMPTY);
            continue;
        }
        // Area through VARIANT type are compared only for accepted rows, since the table leaves
        // them at defaults for Bad() rows.
        EXPECT_EQ(parser.Area(), c.eArea);
        EXPECT_EQ(parser.DBNumber(), c.dwDBNumber);
        EXPECT_EQ(parser.Type(), c.eType);
        EXPECT_EQ(parser.ByteNumber(), c.dwByteNumber);
        EXPECT_EQ(parser.Bit(), c.dwBit);
        EXPECT_EQ(parser.Count(), c.dwCount);
        EXPECT_EQ(parser.ByteSize(), c.dwByteSize);
        EXPECT_EQ(parser.GetAccessRights(), c.dwAccess);
        EXPECT_EQ(parser.GetVarType(), c.vt);
    }
}

// Which addresses each network rule set and PLC family accepts.
TEST(S7Parser, RuleSetsAndFamilies)
{
    // One column per combination of byte limit, rule set and PLC family. The position of each
    // column matches the position of a letter in pszAccepted.
    const SRules columns[] = {
        {S7ByteLimitMPI, S7RuleSetNone, PLCTypeNone},
        {S7ByteLimitMPI, S7RuleSetMPI, PLCTypeS7},
        {S7ByteLimitMPI, S7RuleSetISOonTCP, PLCTypeS7},
        {S7ByteLimitFetchWrite, S7RuleSetFetchWrite, PLCTypeS7},
        {S7ByteLimitFetchWrite, S7RuleSetFetchWrite, PLCTypeS5},
        {S7ByteLimitMPI, S7RuleSetMPI, PLCTypeS5},
        {S7ByteLimitMPI, S7RuleSetMPI, PLCTypeIEC1131},
        {S7ByteLimitFetchWrite, S7RuleSetFetchWrite, PLCTypeIEC1131},
        {S7ByteLimitMPI, S7RuleSetISOonTCP, PLCTypeNone},
    };
    // Each pszAccepted is built from adjacent string literals into one string of nine letters, one
    // per column. A row with fewer letters than columns would be indexed past its end.
    const struct
    {
        const char* pszText;
        const char* pszAccepted; // one letter per column: Y valid, N invalid
    } rows[] = {
        // clang-format off
        // text          none MPI  ISO  FW   FW   MPI  MPI  FW   ISO
        //               -    S7   S7   S7   S5   S5   IEC  IEC  -
        {"MW10",         "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y"},
        {"EB0",          "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y"},
        {"QW2",          "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y"},
        {"DB1,W0",       "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y"},
        {"DB1,W3",       "Y" "Y" "Y" "N" "Y" "Y" "Y" "Y" "Y"},
        {"DB1,B2",       "Y" "Y" "Y" "N" "N" "Y" "Y" "Y" "Y"},
        {"DB1,B2,2",     "Y" "Y" "Y" "Y" "N" "Y" "Y" "Y" "Y"},
        {"DB1,CHAR4,2",  "Y" "Y" "Y" "Y" "N" "Y" "Y" "Y" "Y"},
        {"DB1,X10.7",    "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y"},
        {"DB1,X11.7",    "Y" "Y" "Y" "N" "Y" "Y" "Y" "Y" "Y"},
        {"DB1,X10.15",   "N" "N" "N" "Y" "Y" "N" "N" "Y" "N"},
        {"SB0",          "Y" "N" "N" "N" "Y" "N" "N" "N" "N"},
        {"DX1,W0",       "Y" "N" "N" "N" "Y" "N" "N" "N" "N"},
        {"T3",           "Y" "Y" "Y" "Y" "Y" "Y" "N" "N" "Y"},
        {"Z3",           "Y" "Y" "Y" "Y" "Y" "Y" "N" "N" "Y"},
        {"PB0",          "Y" "Y" "Y" "Y" "Y" "Y" "N" "N" "Y"},
        {"MW0,2048",     "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y" "Y"},
        {"MW0,2049",     "Y" "Y" "Y" "N" "N" "Y" "Y" "N" "Y"},
        {"E3",           "N" "N" "N" "N" "N" "N" "N" "N" "N"},
        {"MX10",         "N" "N" "N" "N" "N" "N" "N" "N" "N"},
        // clang-format on
    };
    CS7Parser parser;
    for (const auto& row : rows)
    {
        // For example, "DB1,X10.15" is accepted only in the three fetch/write columns, where a bit
        // of a 16-bit word is allowed. "SB0" and "DX1,W0" pass only with no family or the S5
        // family.
        for (std::size_t i = 0; i < std::size(columns); ++i)
        {
            const SRules& r = columns[i];
            // Describe ignores bValid, so false is only a filler here.
            SCOPED_TRACE(Describe({row.pszText, r, false}));
            EXPECT_EQ(parser.Parse(row.pszText, r.dwByteLimit, r.eRuleSet, r.ePLCType),
                      row.pszAccepted[i] == 'Y');
        }
    }
}

// Starts from a fully populated fetch/write bit address so that every field has to be reset by the
// failed calls that follow.
TEST(S7Parser, FailedParseLeavesResetValues)
{
    CS7Parser parser;
    ASSERT_TRUE(parser.Parse("DB5,X10.3", 4096, S7RuleSetFetchWrite, PLCTypeS7));
    // Empty, blank, null and unknown-area texts must all fail. The null pointer checks that Parse
    // accepts nullptr and returns false.
    for (const char* pszText : {"", "  ", static_cast<const char*>(nullptr), "K10"})
    {
        SCOPED_TRACE(pszText ? pszText : "(null)");
        EXPECT_FALSE(parser.Parse(pszText, 65534, S7RuleSetMPI, PLCTypeS5));
        EXPECT_EQ(parser.Area(), S7AreaNone);
        EXPECT_EQ(parser.DBNumber(), S7ParserUnset);
        EXPECT_EQ(parser.Type(), S7TypeNone);
        EXPECT_EQ(parser.ByteNumber(), S7ParserUnset);
        EXPECT_EQ(parser.Bit(), S7ParserBitUnset);
        EXPECT_EQ(parser.Count(), S7ParserUnset);
        EXPECT_EQ(parser.ByteSize(), S7ParserUnset);
        // Access() reports readable after a failure, while GetAccessRights() reports 0 in that
        // case in the Addresses test.
        EXPECT_EQ(parser.Access(), S7AccessReadable);
        // The new limit, rule set and family replace the ones from the earlier successful call
        // even though the parse fails.
        EXPECT_EQ(parser.ByteLimit(), 65534u);
        EXPECT_EQ(parser.RuleSet(), S7RuleSetMPI);
        EXPECT_EQ(parser.PLCFamily(), PLCTypeS5);
    }
}

// After parsing, the owner can lower the rights. A copied parser keeps both the lowered rights and
// the parsed VARIANT type.
TEST(S7Parser, OwnerNarrowsAccessRights)
{
    CS7Parser parser;
    ASSERT_TRUE(parser.Parse("MW10", 65534, S7RuleSetMPI, PLCTypeS7));
    parser.SetAccessRights(S7AccessReadable);
    EXPECT_EQ(parser.GetAccessRights(), 1u);
    const CS7Parser copy = parser; // a data point copies a configured tag's address
    EXPECT_EQ(copy.GetAccessRights(), 1u);
    EXPECT_EQ(copy.GetVarType(), VT_UI2);
}
