/*
 * Parses arbitrary text under an arbitrary setup and traps when results disagree: a reused parser
 * against a fresh one, MPI against ISO on TCP, and a valid result against the item model.
 */
#include "opcserver/parser/S7Parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// The first byte chooses the limit (bits 0-1), the rule set (bits 2-4) and the
// PLC family (bits 5-7), unknown values included; the rest is the address text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::uint32_t s_Limits[] = {S7ByteLimitMPI, S7ByteLimitFetchWrite, 0, 3};
    const std::uint32_t dwLimit = s_Limits[data[0] & 3];
    // Three bits give 0..7, modulo 6 gives 0..5 and minus 1 gives -1..4, so -1 and 4 test rule
    // sets outside the enum; the same scheme gives families -1..4 below.
    const auto eRuleSet = static_cast<S7ItemRuleSet>(((data[0] >> 2) & 7) % 6 - 1);
    const auto ePLCType = static_cast<PLCType>((data[0] >> 5) % 6 - 1);
    // A zero byte inside the text ends it for Parse, which reads through c_str.
    const std::string strText(reinterpret_cast<const char*>(data + 1), size - 1);

    CS7Parser fresh;
    const bool bValid = fresh.Parse(strText.c_str(), dwLimit, eRuleSet, ePLCType);

    // A reused object must answer as a fresh one does.
    static CS7Parser s_Reused;
    if (s_Reused.Parse(strText.c_str(), dwLimit, eRuleSet, ePLCType) != bValid ||
        s_Reused.ByteNumber() != fresh.ByteNumber() || s_Reused.Count() != fresh.Count())
        __builtin_trap();

    // ISO on TCP follows the MPI rules.
    if (eRuleSet == S7RuleSetMPI || eRuleSet == S7RuleSetISOonTCP)
    {
        CS7Parser other;
        const auto eOther = eRuleSet == S7RuleSetMPI ? S7RuleSetISOonTCP : S7RuleSetMPI;
        if (other.Parse(strText.c_str(), dwLimit, eOther, ePLCType) != bValid)
            __builtin_trap();
    }

    std::string strRange;
    // Run on invalid results too, so the lookups also meet unset fields and areas outside the
    // model.
    GetRequestText(strRange, fresh.Area(), fresh.DBNumber(), fresh.ByteNumber(), fresh.ByteSize());
    (void)AreaLetter(fresh.Area());
    (void)FetchWriteOrgIdOf(fresh.Area());
    (void)ToFetchWriteWords(fresh.Area(), fresh.ByteNumber());

    if (!bValid)
    {
        if (fresh.GetAccessRights() != 0 || fresh.GetVarType() != OleVt::VT_EMPTY)
            __builtin_trap();
        return 0;
    }
    const bool bInModel = fresh.Area() >= S7AreaDB && fresh.Area() <= S7AreaDX &&
                          fresh.Type() >= S7TypeB && fresh.Type() <= S7TypeS7String;
    // A single element or bit skips the limit check and may reach 4 bytes whatever the limit.
    const bool bSizeAgrees = fresh.ByteSize() == ByteSizeOfItem(fresh.Type(), fresh.Count()) &&
                             fresh.ByteSize() <= std::max(dwLimit, 4u);
    const bool bDBAgrees = (fresh.Area() == S7AreaDB || fresh.Area() == S7AreaDX)
                               ? fresh.DBNumber() >= 1 && fresh.DBNumber() <= 65535
                               : fresh.DBNumber() == S7ParserUnset;
    // No rights were narrowed here, so timers read 1 and every other area 3.
    const bool bAccessAgrees = fresh.GetAccessRights() == (fresh.Area() == S7AreaTimer ? 1u : 3u);
    // Word addressing at most doubles 65535.
    if (!bInModel || !bSizeAgrees || !bDBAgrees || !bAccessAgrees ||
        fresh.ByteNumber() > 2 * 65535 ||
        fresh.GetVarType() != VarTypeOfItem(fresh.Type(), fresh.Count()))
        __builtin_trap();
    return 0;
}
