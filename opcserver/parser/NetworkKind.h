#pragma once
// How the editor's address check chooses the parser's rules: its network
// kinds (0 MPI, 1 ISO on TCP, 2 H1, 3 Read/Write over TCP, 4 KVZ over TCP)
// and PLC types differ in numbering from the tag server's.

#include "opcserver/parser/S7Item.h"

#include <cstdint>

struct SNetworkKindRules
{
    std::uint32_t dwByteLimit;
    S7ItemRuleSet eRuleSet;
};

// False for a kind outside 0..4.
bool RulesOfNetworkKind(std::int32_t nNetworkKind, SNetworkKindRules& rules);

// The editor's PLC type 0 or 1 is S7, 2 S5, 3 the IEC 1131 family; false for any other.
bool PLCTypeOfEditorPlcType(std::int32_t nPlcType, PLCType& ePLCType);
