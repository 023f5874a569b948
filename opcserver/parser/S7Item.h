#pragma once
// The item-address model shared by the tag server, the parser library of the
// editor and the editor itself: areas, data types, PLC families, rule sets and
// the small mappings from an item address to OLE types, byte sizes and the
// fetch/write protocol.

#include <cstdint>
#include <string>

// Area of an item address.
enum S7ItemArea : std::int32_t
{
    S7AreaNone = 0,
    S7AreaDB = 1,
    S7AreaInput = 2,      // E / I
    S7AreaOutput = 3,     // A / Q
    S7AreaFlag = 4,       // M / F (bit memory)
    S7AreaTimer = 5,      // T
    S7AreaCounter = 6,    // Z / C
    S7AreaSystemFlag = 7, // S
    S7AreaPeriphery = 8,  // P
    S7AreaDX = 9,         // extended data block
};

// Data type of an item address.
enum S7ItemType : std::int32_t
{
    S7TypeNone = 0,
    S7TypeX = 1,          // bit keyword before its bit number; never the type of a valid address
    S7TypeB = 2,          // byte
    S7TypeW = 3,          // word
    S7TypeD = 4,          // double word
    S7TypeChar = 5,       // signed byte / character
    S7TypeInt = 6,        // 16-bit integer
    S7TypeDInt = 7,       // 32-bit integer
    S7TypeReal = 8,       // floating point
    S7TypeString = 9,     // count characters
    S7TypeTimer = 10,     // T followed directly by the number
    S7TypeCounter = 11,   // Z or C followed directly by the number
    S7TypeBit = 12,       // bit 0..7 of a byte
    S7TypeBitOfWord = 13, // bit 0..15 of a word (data blocks under the fetch/write rules)
    S7TypeS7String = 14,  // string in the PLC's string format, count bytes
};

// PLC family of a station; any other value makes every address invalid.
enum PLCType : std::int32_t
{
    PLCTypeNone = 0, // no family test
    PLCTypeS7 = 1,
    PLCTypeS5 = 2,
    PLCTypeIEC1131 = 3, // "Ruvi IEC1131"
};

// Network rules an address must meet; also the protocol numbers of the networks.
// Any other value makes every address invalid.
enum S7ItemRuleSet : std::int32_t
{
    S7RuleSetNone = 0,
    S7RuleSetMPI = 1,
    S7RuleSetFetchWrite = 2,
    S7RuleSetISOonTCP = 3, // same rules as MPI
};

// OPC access rights of an item.
enum S7AccessRights : std::uint32_t
{
    S7AccessReadable = 1,
    S7AccessReadWritable = 3,
};

// Area identifier of the fetch/write protocol header.
enum FetchWriteOrgId : std::uint8_t
{
    FetchWriteOrgNone = 0,
    FetchWriteOrgDB = 1,
    FetchWriteOrgFlag = 2,
    FetchWriteOrgInput = 3,
    FetchWriteOrgOutput = 4,
    FetchWriteOrgPeriphery = 5,
    FetchWriteOrgCounter = 6,
    FetchWriteOrgTimer = 7,
    FetchWriteOrgDX = 10,
    FetchWriteOrgSystemFlag = 16,
};

// OLE VARIANT type numbers as the item model uses them.
namespace OleVt
{
using VarType = std::uint16_t;
inline constexpr VarType VT_EMPTY = 0;
inline constexpr VarType VT_I2 = 2;
inline constexpr VarType VT_I4 = 3;
inline constexpr VarType VT_R4 = 4;
inline constexpr VarType VT_BSTR = 8;
inline constexpr VarType VT_BOOL = 11;
inline constexpr VarType VT_I1 = 16;
inline constexpr VarType VT_UI1 = 17;
inline constexpr VarType VT_UI2 = 18;
inline constexpr VarType VT_UI4 = 19;
inline constexpr VarType VT_ARRAY = 0x2000;
} // namespace OleVt

// Largest request of a station in bytes.
inline constexpr std::uint32_t S7ByteLimitMPI = 65534; // MPI and ISO-on-TCP
inline constexpr std::uint32_t S7ByteLimitFetchWrite = 4096;

// OLE VARIANT type of an item of this type and count; VT_ARRAY is added for a
// count of 2 or more except for the two string types.
OleVt::VarType VarTypeOfItem(S7ItemType eType, std::uint32_t dwCount);

// Bytes covered by count elements of this type; 0 for an unknown type.
std::uint32_t ByteSizeOfItem(S7ItemType eType, std::uint32_t dwCount);

FetchWriteOrgId FetchWriteOrgIdOf(S7ItemArea eArea);

// Fetch/write addresses data blocks, timers and counters in words.
std::uint32_t ToFetchWriteWords(S7ItemArea eArea, std::uint32_t dwValue);

// "DB", "E", "A", ... for messages; "unknown" for no area or one outside the model.
const char* AreaLetter(S7ItemArea eArea);

// Readable range of a request, such as "DB5 Byte 10 to Byte 13" or "T3 to T4".
void GetRequestText(std::string& strOut, S7ItemArea eArea, std::uint32_t dwDBNumber,
                    std::uint32_t dwByteNumber, std::uint32_t dwByteCount);
