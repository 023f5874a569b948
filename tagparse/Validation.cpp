/*
 * Stateless checks that look at a null or empty text first, then map the editor's codes through
 * the tables, then run either a new CS7Parser or the name-character rule.
 */
#include "tagparse/Validation.h"

#include "opcserver/parser/NetworkKind.h"
#include "opcserver/parser/S7Parser.h"
#include "platform/NameRule.h"

#include <cstring>

namespace tagparse
{
ESourceCheck CheckSource(const char* pszSource, std::int32_t nNetworkKind, std::int32_t nPlcType)
{
    if (pszSource == nullptr || *pszSource == '\0')
        return SourceEmpty;
    PLCType ePLCType = PLCTypeNone;
    if (!PLCTypeOfEditorPlcType(nPlcType, ePLCType))
        return SourceNotAllowed;
    SNetworkKindRules rules{};
    if (!RulesOfNetworkKind(nNetworkKind, rules))
        return SourceNotAllowed;
    CS7Parser parser;
    // A new parser on each call, so no parse can see state left by an earlier one.
    return parser.Parse(pszSource, rules.dwByteLimit, rules.eRuleSet, ePLCType) ? SourceValid
                                                                                : SourceInvalid;
}

ENameCheck CheckName(const char* pszName)
{
    if (pszName == nullptr || *pszName == '\0')
        return NameEmpty;
    // Bounded scan: a longer name is refused without reading all of it.
    const std::size_t nLength = strnlen(pszName, MaxNameLength + 1);
    // Example: 33 characters make strnlen stop at 33, which is above 32, so NameTooLong wins even
    // when a '/' lies inside.
    if (nLength > MaxNameLength)
        return NameTooLong;
    // The span holds exactly nLength bytes and leaves out the terminating zero.
    if (!platform::HasOnlyNameCharacters({pszName, nLength}))
        return NameHasRefusedCharacter;
    return NameValid;
}
} // namespace tagparse
