#pragma once
// Parses one item address (MW10, DB5,REAL8, T3, ...) and decides whether it
// is valid for a network's rule set, a station's largest request and its PLC
// family. Parsing allocates nothing; a data point holds one parser by value.

#include "opcserver/parser/S7Item.h"

#include <cstdint>

// Values of the fields that a parse has not set.
inline constexpr std::uint32_t S7ParserUnset = 999999;
inline constexpr std::uint32_t S7ParserBitUnset = 9999;

class CS7Parser
{
public:
    CS7Parser() = default;
    CS7Parser(const CS7Parser&) = default;
    CS7Parser& operator=(const CS7Parser&) = default;
    virtual ~CS7Parser() = default;

    // pszText is a zero-terminated 8-bit text; null counts as empty. Every field
    // is set anew, also on failure; the result equals IsValid().
    bool Parse(const char* pszText, std::uint32_t dwByteLimit, S7ItemRuleSet eRuleSet,
               PLCType ePLCType);

    // The access rights when valid, else 0.
    std::uint32_t GetAccessRights() const { return m_bValid ? m_dwAccess : 0; }
    // VarTypeOfItem of the address when valid, else VT_EMPTY.
    OleVt::VarType GetVarType() const;

    // The owner narrows the rights (a read-only tag or station).
    void SetAccessRights(std::uint32_t dwAccess) { m_dwAccess = dwAccess; }

    S7ItemArea Area() const { return m_eArea; }
    std::uint32_t DBNumber() const { return m_dwDBNumber; }
    S7ItemType Type() const { return m_eType; }
    // Already doubled for timers, counters and S5 data blocks.
    std::uint32_t ByteNumber() const { return m_dwByteNumber; }
    std::uint32_t Bit() const { return m_dwBit; }
    std::uint32_t Count() const { return m_dwCount; }
    std::uint32_t ByteSize() const { return m_dwByteSize; }
    bool IsValid() const { return m_bValid; }
    std::uint32_t Access() const { return m_dwAccess; }
    std::uint32_t ByteLimit() const { return m_dwByteLimit; }
    S7ItemRuleSet RuleSet() const { return m_eRuleSet; }
    PLCType PLCFamily() const { return m_ePLCType; }

private:
    bool ParseText(const unsigned char* p);
    bool ReadArea(const unsigned char*& p);
    bool ReadType(const unsigned char*& p);
    bool ReadRest(const unsigned char* p);
    bool ReadBit(const unsigned char* p);
    void ApplyWordAddressing();
    bool MeetsRuleSet() const;
    bool MeetsPLCFamily() const;

    S7ItemArea m_eArea = S7AreaNone;
    std::uint32_t m_dwDBNumber = S7ParserUnset;
    S7ItemType m_eType = S7TypeNone;
    std::uint32_t m_dwByteNumber = S7ParserUnset;
    std::uint32_t m_dwBit = S7ParserBitUnset;
    std::uint32_t m_dwCount = S7ParserUnset;
    std::uint32_t m_dwByteSize = S7ParserUnset;
    bool m_bValid = false;
    std::uint32_t m_dwAccess = S7AccessReadable;
    std::uint32_t m_dwByteLimit = 0;
    S7ItemRuleSet m_eRuleSet = S7RuleSetNone;
    PLCType m_ePLCType = PLCTypeNone;
};
