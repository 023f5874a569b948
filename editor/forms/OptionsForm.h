#pragma once
// The rules of frmOptions, the dialog that switches the editor's two
// confirmation questions (before deleting, before saving) on or off. It
// changes the program state only; the main window's settings keep it.

#include <string>

namespace editor
{
struct SOptionsCaptions
{
    std::string szTitle;
    std::string szOnDelete;
    std::string szOnSave;
    std::string szOk;
    std::string szCancel;
};

// The check boxes: before deleting, before saving.
struct SOptionsChecks
{
    bool bOnDelete = false;
    bool bOnSave = false;
    bool operator==(const SOptionsChecks&) const = default;
};

class COptionsForm
{
public:
    SOptionsCaptions Captions() const;
    // The boxes as the form loads: gbQueryOnDelete and gbQueryOnSave.
    SOptionsChecks Checks() const;
    // OK (0) takes the boxes into the program state; Cancel (1) keeps it.
    // Either closes the form; a run-time error is reported under
    // "frmOptions.cmdAction_Click".
    void cmdAction_Click(int nIndex, const SOptionsChecks& checks) const;
};
} // namespace editor
