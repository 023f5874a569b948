#pragma once
// frmOptions: the two confirmation questions on or off. OK takes the boxes
// into the program state; Cancel and the close box change nothing.

#include "editor/forms/FormDialog.h"
#include "editor/forms/OptionsForm.h"

class QCheckBox;
class QPushButton;

namespace editor
{
class frmOptions final : public CFormDialog
{
public:
    explicit frmOptions(QWidget* pOwner = nullptr);
    // Loads the boxes from the program state and shows the form modally.
    void Show();

private:
    void GUI_Init();
    void cmdAction_Click(int nIndex);

    COptionsForm m_Form;
    QCheckBox* m_pOnDelete;
    QCheckBox* m_pOnSave;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
} // namespace editor
