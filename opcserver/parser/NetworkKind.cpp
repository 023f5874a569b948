#include "opcserver/parser/NetworkKind.h"

#include <iterator>

namespace
{
// Indexed by the network kind.
constexpr SNetworkKindRules s_Rules[] = {
    {S7ByteLimitMPI, S7RuleSetMPI},               // MPI
    {S7ByteLimitMPI, S7RuleSetISOonTCP},          // ISO on TCP
    {S7ByteLimitMPI, S7RuleSetNone},              // H1
    {S7ByteLimitFetchWrite, S7RuleSetFetchWrite}, // Read/Write over TCP
    {S7ByteLimitFetchWrite, S7RuleSetNone},       // KVZ over TCP
};

// Indexed by the editor's PLC type.
constexpr PLCType s_PLCTypes[] = {PLCTypeS7, PLCTypeS7, PLCTypeS5, PLCTypeIEC1131};
} // namespace

bool RulesOfNetworkKind(std::int32_t nNetworkKind, SNetworkKindRules& rules)
{
    if (nNetworkKind < 0 || nNetworkKind >= static_cast<std::int32_t>(std::size(s_Rules)))
        return false;
    rules = s_Rules[nNetworkKind];
    return true;
}

bool PLCTypeOfEditorPlcType(std::int32_t nPlcType, PLCType& ePLCType)
{
    if (nPlcType < 0 || nPlcType >= static_cast<std::int32_t>(std::size(s_PLCTypes)))
        return false;
    ePLCType = s_PLCTypes[nPlcType];
    return true;
}
