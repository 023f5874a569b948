/*
 * Supplies frmOptions with its captions, loads its two boxes from the program state and writes
 * them back on OK. The dialog reads Captions and Checks before it shows and passes the box states
 * to cmdAction_Click.
 */
#include "editor/forms/OptionsForm.h"

#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"

namespace editor
{
SOptionsCaptions COptionsForm::Captions() const
{
    return {GetText(137), GetText(138), GetText(139), GetText(30), GetText(31)};
}

SOptionsChecks COptionsForm::Checks() const
{
    return {Main().gbQueryOnDelete, Main().gbQueryOnSave};
}

void COptionsForm::cmdAction_Click(int nIndex, const SOptionsChecks& checks) const
{
    RunGuarded("frmOptions.cmdAction_Click",
               [&]
               {
                   // Any index but 0 leaves the program state as it was.
                   if (nIndex != 0)
                       return;
                   Main().gbQueryOnDelete = checks.bOnDelete;
                   Main().gbQueryOnSave = checks.bOnSave;
               });
}
} // namespace editor
