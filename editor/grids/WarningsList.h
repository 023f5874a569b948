#pragma once
// The handlers of the warnings list: a double-click on the header sorts the
// rows, a change of the current cell shows that cell's text in the label.
// The list is a view: sorting leaves the warning collection's order alone.

#include "editor/model/Interfaces.h"

namespace editor
{
// On the header row: sorts the rows by the columns from the current one to
// the clicked one (ascending, case counting) and makes row 1 current and
// topmost; painting is switched on again whatever happened. A list without
// rows is left as it is. Errors: "frmOPC.vsgWarnings_DblClick".
void vsgWarnings_DblClick(IGrid& list);
// The label shows the current cell's text; a failure leaves it as it was.
void vsgWarnings_RowColChange(IGrid& list, ILabel& label);

// The list's events bound to the two handlers.
SGridEvents WarningsListEvents(IGrid& list, ILabel& label);
} // namespace editor
