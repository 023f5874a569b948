/*
 * Answers questions about item addresses from two constant tables, one row per S7ItemArea and one
 * per S7ItemType, so each enumerator's value must stay equal to its row. Every public function
 * goes through AreaInfo or TypeInfo, which send any value outside a table, negative ones included,
 * to its row 0, so callers may pass unchecked enum values. An area row also holds the printf
 * pattern that GetRequestText formats and the form that tells it which numbers that pattern takes.
 */
#include "opcserver/parser/S7Item.h"

#include <cstdio>
#include <iterator>

using namespace OleVt;

namespace
{
// Tells GetRequestText which numbers to pass; each form must match the count and order of %ld in
// the patterns of its areas.
enum class ERangeForm
{
    None,     // no range
    DB,       // DB number, first byte, last byte
    Bytes,    // first byte, last byte
    Elements, // timers and counters: two bytes per element
};

struct SAreaInfo
{
    const char* pszLetter;
    const char* pszRange;
    ERangeForm eRangeForm;
    FetchWriteOrgId eOrgId;
    // True for DB, DX, timers and counters, the areas ToFetchWriteWords halves, so 7 becomes 3.
    bool bFetchWriteWords;
};

// Indexed by S7ItemArea.
constexpr SAreaInfo s_Areas[] = {
    {"unknown", "undefined Request", ERangeForm::None, FetchWriteOrgNone, false},
    {"DB", "DB%ld Byte %ld to Byte %ld", ERangeForm::DB, FetchWriteOrgDB, true},
    {"E", "E (I) Byte %ld to Byte %ld", ERangeForm::Bytes, FetchWriteOrgInput, false},
    {"A", "A (Q) Byte %ld to Byte %ld", ERangeForm::Bytes, FetchWriteOrgOutput, false},
    {"M", "M (F) Byte %ld to Byte %ld", ERangeForm::Bytes, FetchWriteOrgFlag, false},
    {"T", "T%ld to T%ld", ERangeForm::Elements, FetchWriteOrgTimer, true},
    {"Z", "Z(C)%ld to Z(C)%ld", ERangeForm::Elements, FetchWriteOrgCounter, true},
    {"S", "SM (SF) Byte %ld to Byte %ld", ERangeForm::Bytes, FetchWriteOrgSystemFlag, false},
    {"P", "P Byte %ld to Byte %ld", ERangeForm::Bytes, FetchWriteOrgPeriphery, false},
    {"DX", "DX%ld Byte %ld to Byte %ld", ERangeForm::DB, FetchWriteOrgDX, true},
};

const SAreaInfo& AreaInfo(S7ItemArea eArea)
{
    return (eArea > 0 && eArea < static_cast<std::int32_t>(std::size(s_Areas)))
               ? s_Areas[eArea]
               : s_Areas[S7AreaNone];
}

struct STypeInfo
{
    // One byte per character for both string types, so a string's count is its length in bytes.
    std::uint32_t dwElementBytes;
    // VT_EMPTY marks types with no OLE value; VarTypeOfItem never makes them arrays.
    VarType vt;
};

// Indexed by S7ItemType.
constexpr STypeInfo s_Types[] = {
    {0, VT_EMPTY}, // none
    {1, VT_EMPTY}, // X
    {1, VT_UI1},   // B
    {2, VT_UI2},   // W
    {4, VT_UI4},   // D
    {1, VT_I1},    // CHAR
    {2, VT_I2},    // INT
    {4, VT_I4},    // DINT
    {4, VT_R4},    // REAL
    {1, VT_BSTR},  // STRING
    {2, VT_UI4},   // timer
    {2, VT_UI2},   // counter
    {1, VT_BOOL},  // bit of a byte
    {2, VT_BOOL},  // bit of a word
    {1, VT_BSTR},  // S7STRING
};

const STypeInfo& TypeInfo(S7ItemType eType)
{
    return (eType > 0 && eType < static_cast<std::int32_t>(std::size(s_Types)))
               ? s_Types[eType]
               : s_Types[S7TypeNone];
}
} // namespace

VarType VarTypeOfItem(S7ItemType eType, std::uint32_t dwCount)
{
    // A count of 0 or 1 keeps the plain type; W with a count of 3 gives VT_UI2 | VT_ARRAY, which
    // is 0x2012.
    const VarType vt = TypeInfo(eType).vt;
    if (vt == VT_EMPTY || vt == VT_BSTR || dwCount < 2)
        return vt;
    return vt | VT_ARRAY;
}

std::uint32_t ByteSizeOfItem(S7ItemType eType, std::uint32_t dwCount)
{
    // X has no OLE type yet still counts one byte per element, so X with a count of 3 gives 3.
    return TypeInfo(eType).dwElementBytes * dwCount;
}

FetchWriteOrgId FetchWriteOrgIdOf(S7ItemArea eArea)
{
    return AreaInfo(eArea).eOrgId;
}

std::uint32_t ToFetchWriteWords(S7ItemArea eArea, std::uint32_t dwValue)
{
    return AreaInfo(eArea).bFetchWriteWords ? dwValue / 2 : dwValue;
}

const char* AreaLetter(S7ItemArea eArea)
{
    return AreaInfo(eArea).pszLetter;
}

void GetRequestText(std::string& strOut, S7ItemArea eArea, std::uint32_t dwDBNumber,
                    std::uint32_t dwByteNumber, std::uint32_t dwByteCount)
{
    const SAreaInfo& info = AreaInfo(eArea);
    // Signed, so that an empty range reads "10 to 9" rather than wrapping around.
    const long nFirst = dwByteNumber;
    const long nCount = dwByteCount;
    char szText[96];
    switch (info.eRangeForm)
    {
    case ERangeForm::None:
        // The fixed text has no slots and is copied as it stands.
        strOut = info.pszRange;
        return;
    case ERangeForm::DB:
        std::snprintf(szText, sizeof(szText), info.pszRange, static_cast<long>(dwDBNumber), nFirst,
                      nFirst + nCount - 1);
        break;
    case ERangeForm::Bytes:
        std::snprintf(szText, sizeof(szText), info.pszRange, nFirst, nFirst + nCount - 1);
        break;
    case ERangeForm::Elements:
        // Byte number and count arrive in bytes, two per timer or counter, so both are halved:
        // byte 6 with count 4 gives T3 to T4.
        std::snprintf(szText, sizeof(szText), info.pszRange, nFirst / 2,
                      nFirst / 2 + nCount / 2 - 1);
        break;
    }
    strOut = szText;
}
