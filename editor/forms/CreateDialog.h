#pragma once
// frmCreate: the dialog for a new network or PLC. The main window keeps one
// for the editor run: it sets Form().nMode, calls Show() and reads bCancel,
// szName and nType of Form() afterwards.

#include "editor/forms/CreateForm.h"
#include "editor/forms/FormDialog.h"

#include <array>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace editor
{
class frmCreate final : public CFormDialog, private ICreateView
{
public:
    explicit frmCreate(QWidget* pOwner = nullptr);

    CCreateForm& Form() { return m_Form; }
    const CCreateForm& Form() const { return m_Form; }
    // Loads the form for its mode, with an empty name box and no type
    // checked, and shows it modally.
    void Show();

protected:
    // The close box: as Cancel.
    void reject() override;

private:
    void GUI_Init();
    std::string NameText() const override;
    void ClearName() override;
    std::optional<std::int32_t> CheckedType() const override;
    void CloseForm() override;

    CCreateForm m_Form;
    QLabel* m_pNameLabel;
    QLineEdit* m_pName;
    QLabel* m_pTypeLabel;
    QButtonGroup* m_pTypes;
    std::array<QRadioButton*, 5> m_TypeButtons{};
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
} // namespace editor
