/*
 * Wires the warnings list's double-click to a guarded header sort, and its cell changes to a label
 * that shows the current cell's text.
 */
#include "editor/grids/WarningsList.h"

#include "editor/model/RuntimeError.h"

namespace editor
{
void vsgWarnings_DblClick(IGrid& list)
{
    RunGuarded(
        "frmOPC.vsgWarnings_DblClick",
        [&]
        {
            // Painting stops before the header check, so even a rejected click gives SetRedraw(0)
            // and then SetRedraw(1).
            list.SetRedraw(false);
            if (list.MouseRow() != 0 || list.RowCount() < 2)
                return;
            list.Sort(list.Col(), list.MouseCol());
            list.SetRow(1);
            list.SetTopRow(1);
        },
        [&] { IgnoringFailure([&] { list.SetRedraw(true); }); });
}

void vsgWarnings_RowColChange(IGrid& list, ILabel& label)
{
    IgnoringFailure([&] { label.SetCaption(list.Text()); });
}

SGridEvents WarningsListEvents(IGrid& list, ILabel& label)
{
    SGridEvents events;
    // The lambdas capture the list and label by reference, so both must outlive the returned
    // events.
    events.DblClick = [&list] { vsgWarnings_DblClick(list); };
    events.RowColChange = [&list, &label] { vsgWarnings_RowColChange(list, label); };
    return events;
}
} // namespace editor
