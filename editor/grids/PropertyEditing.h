#pragma once
// In-place editing of the eleven property grids: one set of handlers driven
// by a rule per row (editor, accepted keys, conversion of the finished text,
// write-back). The rules are keyed on the model property that the grid
// layout gives each row. The handlers find the shown object through gOPC,
// gnActNetwork and gnActDevice at every access and keep nothing between
// events; the model's setters validate and report. No Qt here.

#include "editor/grids/GridLayout.h"
#include "editor/model/Interfaces.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
enum class EPropertyEditor
{
    ReadOnly,
    Choice,
    Text,
};

// The characters that reach a text editor (Backspace always does).
enum class EKeyClass
{
    Free,
    Digits,
    ZeroOrOne,
    // The project's accepted separators, read at every key.
    Separator,
    // Digits and ".", for IP addresses.
    Dotted,
};

// How the finished cell text becomes the value handed to the property.
enum class EConversion
{
    None,
    // The text unchanged.
    Text,
    // The leading number (Val), rounded to 32 bits (CLng): "" gives 0,
    // beyond 32 bits error 6.
    Number,
    // The leading number, compared exactly with the choice list's numbers;
    // no match hands nothing over.
    ListedNumber,
    // As Number, handed over only when the grid's own check passes.
    GuardedNumber,
    // The whole text must be a number, else error 13; then as Number.
    StrictNumber,
};

// Whose property a grid shows.
enum class ETarget
{
    Project,
    Network,
    Device,
};

struct SPropertyAccess
{
    std::string_view szProperty;
    // The property of the shown object as the cell shows it (numbers decimal).
    std::string (*Get)();
    // One of the two, by the rule's conversion.
    void (*SetText)(std::string_view szValue);
    void (*SetNumber)(std::int32_t nValue);
};

struct SRowRule
{
    SPropertyAccess access;
    EPropertyEditor editor = EPropertyEditor::ReadOnly;
    EKeyClass keys = EKeyClass::Free;
    EConversion conversion = EConversion::None;
    // The choices in display order, separated by "|".
    std::string_view szList = {};
    // Off: a refused value stays in the cell as typed until the object is
    // shown again.
    bool bWriteBack = true;
    // The grid's own check of a guarded number, on the value not yet
    // rounded; it shows its own message and answers false to hand nothing over.
    bool (*Check)(double dValue) = nullptr;
};

ETarget GridTarget(EGrid grid);
// The rule of a property grid's row: read-only for a row that only shows a
// value, nullptr for a row outside the grid's table.
const SRowRule* PropertyRowRule(EGrid grid, int nRow);

// The handlers of every property grid. Errors are reported as
// "frmOPC.<grid>_<event>" and end the handler.
void PropertyGrid_BeforeEdit(EGrid grid, IGrid& control, int nRow, bool& bCancel);
void PropertyGrid_KeyPressEdit(EGrid grid, int nRow, int& nKeyAscii);
void PropertyGrid_AfterEdit(EGrid grid, IGrid& control, int nRow);
// Opens the editor on the current cell of the value column; no report of its own.
void PropertyGrid_DblClick(IGrid& control);

// The grid's events bound to the handlers (vsgOPC has no double-click).
SGridEvents PropertyGridEvents(EGrid grid, IGrid& control);
// What the main window calls once its grids exist: binds the handlers to
// the eleven property grids.
void BindPropertyGrids(const CMainGrids& grids);
} // namespace editor
