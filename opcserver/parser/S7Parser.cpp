/*
 * Reads one item address left to right in a single pass, then judges it against the rule set, byte
 * limit and PLC family that Parse stores before reading. ParseText takes the area (with a block
 * number for DB and DX), a type keyword and the byte number; ReadRest takes the tail, which is
 * nothing, a count after ',' or '-', or a bit number after '.' read by ReadBit. Only after a
 * successful read does ApplyWordAddressing double the byte number, and MeetsRuleSet and
 * MeetsPLCFamily then test area and type numbers against bit masks.
 */
#include "opcserver/parser/S7Parser.h"

#include <initializer_list>

using namespace OleVt;

namespace
{
constexpr std::uint32_t s_dwMaxDBNumber = 65535;
constexpr std::uint32_t s_dwMaxByteNumber = 65535;
// Five digits admit up to 99999; DB and byte numbers are then held to 65535, counts only by the
// byte limit.
constexpr int s_nNumberDigits = 5; // DB numbers, byte numbers and counts
constexpr int s_nBitDigits = 2;
constexpr std::uint32_t s_dwMaxBitOfByte = 7;
constexpr std::uint32_t s_dwMaxBitOfWord = 15;
constexpr std::uint32_t s_dwMaxS7StringBytes = 256;

// Only 7-bit ASCII counts as digit, letter or white space.
bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

unsigned char Upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

const unsigned char* SkipSpace(const unsigned char* p)
{
    while (IsSpace(*p))
        ++p;
    return p;
}

// Reads 1 to nMaxDigits decimal digits; one digit more fails.
bool ReadNumber(const unsigned char*& p, int nMaxDigits, std::uint32_t& dwValue)
{
    // p stops on the first non-digit: "12,3" gives 12 with p at the comma, "123456" fails at its
    // sixth digit, so dwValue cannot overflow at the widths used here.
    int nDigits = 0;
    dwValue = 0;
    for (; IsDigit(*p); ++p, ++nDigits)
    {
        if (nDigits == nMaxDigits)
            return false;
        dwValue = dwValue * 10 + (*p - '0');
    }
    return nDigits > 0;
}

// Type keywords in the order they are tried; "D" only counts before a digit,
// which it does not consume.
struct SKeyword
{
    const char* pszKeyword;
    S7ItemType eType;
    bool bDigitFollows;
};

// DINT is tried before D, and D then needs a digit after it, so MD4 reads as a double word and
// MDINT4 as an integer; the first match in this order wins.
constexpr SKeyword s_Keywords[] = {
    {"X", S7TypeX, false},
    {"B", S7TypeB, false},
    {"W", S7TypeW, false},
    {"DINT", S7TypeDInt, false},
    {"D", S7TypeD, true},
    {"CHAR", S7TypeChar, false},
    {"INT", S7TypeInt, false},
    {"REAL", S7TypeReal, false},
    {"S7STRING", S7TypeS7String, false},
    {"STRING", S7TypeString, false},
};

// Compares without regard to case; the text's terminating zero ends a mismatch.
bool MatchKeyword(const unsigned char*& p, const SKeyword& keyword)
{
    // The keyword holds no zero byte, so the text's terminating zero always mismatches and q never
    // passes the end of the text; p moves only on a full match.
    const unsigned char* q = p;
    for (const char* k = keyword.pszKeyword; *k; ++k, ++q)
    {
        if (Upper(*q) != static_cast<unsigned char>(*k))
            return false;
    }
    if (keyword.bDigitFollows && !IsDigit(*q))
        return false;
    p = q;
    return true;
}

S7ItemArea AreaOfLetter(unsigned char c)
{
    switch (c)
    {
    case 'A':
    case 'Q':
        return S7AreaOutput;
    case 'E':
    case 'I':
        return S7AreaInput;
    case 'M':
    case 'F':
        return S7AreaFlag;
    case 'P':
        return S7AreaPeriphery;
    case 'S':
        return S7AreaSystemFlag;
    case 'T':
        return S7AreaTimer;
    case 'Z':
    case 'C':
        return S7AreaCounter;
    default:
        return S7AreaNone;
    }
}

bool IsDataBlock(S7ItemArea eArea)
{
    return eArea == S7AreaDB || eArea == S7AreaDX;
}

constexpr std::uint32_t Mask(std::initializer_list<int> values)
{
    std::uint32_t dwMask = 0;
    for (int n : values)
        dwMask |= 1u << n;
    return dwMask;
}

// Values outside 0..31 are refused before shifting; area 5 passes s_dwMPIAreas because bit 5 is
// set.
bool InMask(std::uint32_t dwMask, std::int32_t nValue)
{
    return nValue >= 0 && nValue < 32 && (dwMask & (1u << nValue)) != 0;
}

// MPI and ISO on TCP: no system flags, no extended data blocks, no bit of a word.
constexpr std::uint32_t s_dwMPIAreas = Mask({1, 2, 3, 4, 5, 6, 8});
// Type 1 (X) is in no mask, but ReadBit replaces it with a bit type before any check runs.
constexpr std::uint32_t s_dwMPITypes = Mask({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14});
// Fetch/write.
constexpr std::uint32_t s_dwFetchWriteAreas = Mask({1, 2, 3, 4, 5, 6, 7, 8, 9});
constexpr std::uint32_t s_dwFetchWriteTypes = Mask({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
// Areas per PLC family.
constexpr std::uint32_t s_dwS7Areas = Mask({1, 2, 3, 4, 5, 6, 8});
constexpr std::uint32_t s_dwS5Areas = Mask({1, 2, 3, 4, 5, 6, 7, 8, 9});
constexpr std::uint32_t s_dwIEC1131Areas = Mask({1, 2, 3, 4});
} // namespace

// Assigning a new object clears what an earlier parse left, so a reused parser answers as a fresh
// one; limit, rule set and family are stored first because the reading and checking steps read
// them.
bool CS7Parser::Parse(const char* pszText, std::uint32_t dwByteLimit, S7ItemRuleSet eRuleSet,
                      PLCType ePLCType)
{
    *this = CS7Parser(); // the start values of every field
    m_dwByteLimit = dwByteLimit;
    m_eRuleSet = eRuleSet;
    m_ePLCType = ePLCType;

    // Null becomes empty text, which ParseText refuses at its first character.
    const auto* p = reinterpret_cast<const unsigned char*>(pszText ? pszText : "");
    if (!ParseText(p))
        return false;
    // Runs only after a successful read, so a failed parse keeps the byte number as written; T3
    // becomes byte 6 whether or not the checks then pass.
    ApplyWordAddressing();
    m_bValid = MeetsRuleSet() && MeetsPLCFamily();
    return m_bValid;
}

OleVt::VarType CS7Parser::GetVarType() const
{
    return m_bValid ? VarTypeOfItem(m_eType, m_dwCount) : VT_EMPTY;
}

bool CS7Parser::ParseText(const unsigned char* p)
{
    p = SkipSpace(p);
    if (!*p || !ReadArea(p) || !ReadType(p))
        return false;
    if (!ReadNumber(p, s_nNumberDigits, m_dwByteNumber) || m_dwByteNumber > s_dwMaxByteNumber)
        return false;
    return ReadRest(p);
}

bool CS7Parser::ReadArea(const unsigned char*& p)
{
    const unsigned char c = Upper(*p++);
    if (c != 'D')
    {
        m_eArea = AreaOfLetter(c);
        if (m_eArea == S7AreaNone)
            return false;
        // Timers are read-only.
        m_dwAccess = m_eArea == S7AreaTimer ? S7AccessReadable : S7AccessReadWritable;
        return true;
    }
    // DB and DX take a block number 1..65535 and then ',' or '-' before the type, as in DB5,W2 or
    // DX3-B0.
    const unsigned char cKind = Upper(*p++);
    if (cKind == 'B')
        m_eArea = S7AreaDB;
    else if (cKind == 'X')
        m_eArea = S7AreaDX;
    else
        return false;
    m_dwAccess = S7AccessReadWritable;
    if (!ReadNumber(p, s_nNumberDigits, m_dwDBNumber) || m_dwDBNumber == 0 ||
        m_dwDBNumber > s_dwMaxDBNumber)
        return false;
    if (*p != ',' && *p != '-')
        return false;
    ++p;
    return true;
}

bool CS7Parser::ReadType(const unsigned char*& p)
{
    // A timer or counter may name its number directly; the digit begins the byte number.
    if ((m_eArea == S7AreaTimer || m_eArea == S7AreaCounter) && IsDigit(*p))
    {
        m_eType = m_eArea == S7AreaTimer ? S7TypeTimer : S7TypeCounter;
        return true;
    }
    for (const SKeyword& keyword : s_Keywords)
    {
        if (MatchKeyword(p, keyword))
        {
            m_eType = keyword.eType;
            return true;
        }
    }
    return false;
}

bool CS7Parser::ReadRest(const unsigned char* p)
{
    m_dwCount = 1;
    m_dwByteSize = ByteSizeOfItem(m_eType, 1);
    // No space is skipped before the tail, so "MW10 " fails, while space after a count or a bit is
    // allowed.
    switch (*p)
    {
    case '\0':
        // A bit needs its number, a string its length.
        return m_eType != S7TypeX && m_eType != S7TypeString && m_eType != S7TypeS7String;
    case ',':
    case '-':
        ++p;
        if (m_eType == S7TypeX || !ReadNumber(p, s_nNumberDigits, m_dwCount))
            return false;
        if (*SkipSpace(p))
            return false;
        m_dwByteSize = ByteSizeOfItem(m_eType, m_dwCount);
        // An S7STRING count is its byte length, so 256 passes and 257 fails.
        if (m_eType == S7TypeS7String && m_dwByteSize > s_dwMaxS7StringBytes)
            return false;
        // Only an explicit count meets the byte limit, so a single element or bit passes even a
        // limit of 0; DB1,REAL0,1024 is 4096 bytes and fits the fetch/write limit, while 1025 does
        // not.
        return m_dwByteSize <= m_dwByteLimit;
    case '.':
        return m_eType == S7TypeX && ReadBit(p + 1);
    default:
        return false;
    }
}

bool CS7Parser::ReadBit(const unsigned char* p)
{
    if (!ReadNumber(p, s_nBitDigits, m_dwBit))
        return false;
    // Fetch/write addresses data blocks in words, so a bit there may lie in either byte.
    const bool bWordBit = IsDataBlock(m_eArea) && m_eRuleSet == S7RuleSetFetchWrite;
    // DB1,X4.12 passes only for a data block under fetch/write; everywhere else the bit must be
    // 0..7.
    if (m_dwBit > (bWordBit ? s_dwMaxBitOfWord : s_dwMaxBitOfByte))
        return false;
    m_eType = bWordBit ? S7TypeBitOfWord : S7TypeBit;
    m_dwByteSize = ByteSizeOfItem(m_eType, 1);
    return *SkipSpace(p) == '\0';
}

void CS7Parser::ApplyWordAddressing()
{
    // S5 data blocks are numbered in words; a timer or counter occupies two bytes.
    if ((m_ePLCType == PLCTypeS5 && IsDataBlock(m_eArea)) || m_eArea == S7AreaTimer ||
        m_eArea == S7AreaCounter)
        m_dwByteNumber *= 2;
}

bool CS7Parser::MeetsRuleSet() const
{
    switch (m_eRuleSet)
    {
    case S7RuleSetNone:
        return true;
    case S7RuleSetMPI:
    case S7RuleSetISOonTCP:
        return InMask(s_dwMPIAreas, m_eArea) && InMask(s_dwMPITypes, m_eType);
    case S7RuleSetFetchWrite:
        if (!InMask(s_dwFetchWriteAreas, m_eArea) || !InMask(s_dwFetchWriteTypes, m_eType))
            return false;
        // Only data blocks face further tests: S5 blocks refuse B and CHAR, S7 blocks need an even
        // byte number and an even size, so DB1,W4 passes while DB1,W3 and DB1,B4 fail.
        if (!IsDataBlock(m_eArea))
            return true;
        if (m_ePLCType == PLCTypeS5)
            return m_eType != S7TypeB && m_eType != S7TypeChar;
        if (m_ePLCType == PLCTypeS7)
            return m_dwByteNumber % 2 == 0 && m_dwByteSize % 2 == 0;
        // Other families pass here; MeetsPLCFamily judges them next.
        return true;
    default:
        return false;
    }
}

bool CS7Parser::MeetsPLCFamily() const
{
    switch (m_ePLCType)
    {
    case PLCTypeNone:
        return true;
    case PLCTypeS7:
        return InMask(s_dwS7Areas, m_eArea);
    case PLCTypeS5:
        return InMask(s_dwS5Areas, m_eArea);
    case PLCTypeIEC1131:
        return InMask(s_dwIEC1131Areas, m_eArea);
    default:
        return false;
    }
}
