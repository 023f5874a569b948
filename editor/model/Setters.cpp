/*
 * Shared refusal and store steps for the setters. Each refusal shows one notifier message and
 * answers false. Each acceptance goes through Accept, which sets the changed mark even when the
 * value is unchanged.
 */
#include "editor/model/Setters.h"

#include "editor/model/ProgramState.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"

namespace editor
{
bool Refuse(std::string_view szText)
{
    Notifier().ShowMessage(szText);
    return false;
}

bool Refuse(std::int32_t nTextId, std::string_view szWhat)
{
    return Refuse(GetText(nTextId) + " (" + std::string(szWhat) + ")");
}

bool RefuseRange(std::string_view szRange)
{
    return Refuse(GetText(204) + " " + std::string(szRange));
}

bool SetInRange(std::int32_t& member, std::int32_t nValue, std::int32_t nLow, std::int32_t nHigh,
                std::string_view szRange, bool& bDirty)
{
    // Both bounds are inclusive: with 1..10, the values 0 and 11 are refused and 10 is stored.
    if (nValue < nLow || nValue > nHigh)
        return RefuseRange(szRange);
    return Accept(member, nValue, bDirty);
}

bool SetNonEmptyText(std::string& member, std::string_view szValue, bool& bDirty)
{
    // The encoding is checked before emptiness, so an empty text reaches the range message only
    // after passing CheckAnsiText.
    if (!CheckAnsiText(szValue))
        return false;
    if (szValue.empty())
        return RefuseRange(GetText(218));
    return Accept(member, std::string(szValue), bDirty);
}
} // namespace editor
