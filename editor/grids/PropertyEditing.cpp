/*
 * Binds the property grids' edit events to handlers that look up the row's rule through
 * PropertyRowRule at every event and keep nothing in between. BeforeEdit sets the grid's one combo
 * list and cancels read-only rows. KeyPressEdit zeroes the keys that the rule's key class refuses.
 * AfterEdit converts the finished text by the rule's conversion, hands it to the property's
 * setter, then puts the getter's value back into the cell when the rule asks for it. The bound
 * lambdas hold the grid control by reference, so the control must outlive its events.
 */
#include "editor/grids/PropertyEditing.h"

#include "editor/model/EventGuard.h"
#include "editor/model/Interfaces.h"
#include "editor/model/Numbers.h"
#include "editor/model/Project.h"
#include "editor/model/RuntimeError.h"

#include <optional>

namespace editor
{
namespace
{
bool IsDigit(int nKeyAscii)
{
    return nKeyAscii >= '0' && nKeyAscii <= '9';
}

// Backspace passes every class, so a filtered cell can always be shortened; e.g. Digits with 'a'
// answers false and KeyPressEdit zeroes the key.
bool Accepts(EKeyClass keys, int nKeyAscii)
{
    if (nKeyAscii == kBackspace)
        return true;
    switch (keys)
    {
    case EKeyClass::Free:
        return true;
    case EKeyClass::Digits:
        return IsDigit(nKeyAscii);
    case EKeyClass::ZeroOrOne:
        return nKeyAscii == '0' || nKeyAscii == '1';
    case EKeyClass::Separator:
        // The range check comes before the cast to char, so a key code above 127 can never be
        // mapped onto a separator character.
        return nKeyAscii > 0 && nKeyAscii < 128 &&
               cOPC::szACCEPTEDSEPARATORS().find(static_cast<char>(nKeyAscii)) != std::string::npos;
    case EKeyClass::Dotted:
        return IsDigit(nKeyAscii) || nKeyAscii == '.';
    }
    // Reached only by a value outside the enum's listed ones, and then the key is accepted.
    return true;
}

// The number of the list that the text's leading number equals exactly.
std::optional<std::int32_t> NumberInList(std::string_view szList, std::string_view szText)
{
    // Val takes the leading number, e.g. "38400 baud" gives 38400, which equals the entry "38400"
    // of "19200|38400|57600|115200" and yields 38400; an empty list or text matching no entry
    // gives nullopt.
    const double dValue = Val(szText);
    while (!szList.empty())
    {
        const std::size_t nBar = szList.find('|');
        const std::string_view szEntry = szList.substr(0, nBar);
        if (Val(szEntry) == dValue)
            return CLng(dValue);
        // The last entry has no bar, and the npos branch empties the view, which ends the loop.
        szList = nBar == std::string_view::npos ? std::string_view{} : szList.substr(nBar + 1);
    }
    return std::nullopt;
}

// The number handed to the property; nullopt hands nothing over.
std::optional<std::int32_t> ConvertNumber(const SRowRule& rule, std::string_view szText)
{
    switch (rule.conversion)
    {
    case EConversion::ListedNumber:
        return NumberInList(rule.szList, szText);
    case EConversion::GuardedNumber:
    {
        const double dValue = Val(szText);
        // The check sees the value before CLng rounds it and shows its own message when it
        // refuses.
        if (rule.Check != nullptr && !rule.Check(dValue))
            return std::nullopt;
        return CLng(dValue);
    }
    case EConversion::StrictNumber:
        // Here the whole text goes to CLng, not just its leading number.
        return CLng(szText);
    default:
        // Number and None both end here.
        return CLng(Val(szText));
    }
}

std::string Label(EGrid grid, std::string_view szEvent)
{
    return EventLabel(GridName(grid), szEvent);
}
} // namespace

void PropertyGrid_BeforeEdit(EGrid grid, IGrid& control, int nRow, bool& bCancel)
{
    GuardEvent(Label(grid, "BeforeEdit"),
               [&]
               {
                   // Looked up afresh at each event, so no rule pointer is kept between BeforeEdit
                   // and AfterEdit.
                   const SRowRule* pRule = PropertyRowRule(grid, nRow);
                   if (pRule == nullptr)
                   {
                       // The ISO and RW network grids clear the list all the same.
                       if (grid == EGrid::vsgTCPISONW || grid == EGrid::vsgTCPRWNW)
                           control.SetComboList("");
                       return;
                   }
                   // The grid keeps one list for all its cells: set it for every edit.
                   control.SetComboList(pRule->editor == EPropertyEditor::Choice ? pRule->szList
                                                                                 : "");
                   // bCancel keeps the editor from opening on a row that only shows a value.
                   if (pRule->editor == EPropertyEditor::ReadOnly)
                       bCancel = true;
               });
}

void PropertyGrid_KeyPressEdit(EGrid grid, int nRow, int& nKeyAscii)
{
    GuardEvent(Label(grid, "KeyPressEdit"),
               [&]
               {
                   const SRowRule* pRule = PropertyRowRule(grid, nRow);
                   // A row outside the table has no rule, and its keys pass untouched.
                   if (pRule != nullptr && !Accepts(pRule->keys, nKeyAscii))
                       nKeyAscii = 0;
               });
}

void PropertyGrid_AfterEdit(EGrid grid, IGrid& control, int nRow)
{
    GuardEvent(Label(grid, "AfterEdit"),
               [&]
               {
                   const SRowRule* pRule = PropertyRowRule(grid, nRow);
                   if (pRule == nullptr || pRule->editor == EPropertyEditor::ReadOnly)
                       return;
                   const SPropertyAccess& access = pRule->access;
                   const std::string szText = control.Text();
                   // Every confirmed edit assigns, an unchanged one too.
                   if (pRule->conversion == EConversion::Text)
                       access.SetText(szText);
                   else if (const auto nValue = ConvertNumber(*pRule, szText))
                       access.SetNumber(*nValue);
                   // The cell then shows what the model holds, so a refused, unlisted or rounded
                   // value replaces the typed text.
                   if (pRule->bWriteBack)
                       control.SetText(access.Get());
               });
}

void PropertyGrid_DblClick(IGrid& control)
{
    IgnoringFailure(
        [&]
        {
            // Only column 1 opens the editor, and IgnoringFailure swallows any error without a
            // report.
            if (control.Col() == 1)
                control.EditCell();
        });
}

SGridEvents PropertyGridEvents(EGrid grid, IGrid& control)
{
    SGridEvents events;
    events.BeforeEdit = [grid, &control](int nRow, int, bool& bCancel)
    { PropertyGrid_BeforeEdit(grid, control, nRow, bCancel); };
    events.KeyPressEdit = [grid](int nRow, int, int& nKeyAscii)
    { PropertyGrid_KeyPressEdit(grid, nRow, nKeyAscii); };
    events.AfterEdit = [grid, &control](int nRow, int)
    { PropertyGrid_AfterEdit(grid, control, nRow); };
    // vsgOPC is left without a double-click handler.
    if (grid != EGrid::vsgOPC)
        events.DblClick = [&control] { PropertyGrid_DblClick(control); };
    return events;
}

void BindPropertyGrids(const CMainGrids& grids)
{
    // Relies on the property grids being the EGrid values 0 to kPropertyGridCount - 1.
    for (std::size_t i = 0; i < kPropertyGridCount; ++i)
    {
        const auto grid = static_cast<EGrid>(i);
        IGrid& control = grids[grid];
        control.SetEvents(PropertyGridEvents(grid, control));
    }
}
} // namespace editor
