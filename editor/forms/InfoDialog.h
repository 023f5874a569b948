#pragma once
// frmInfo: the editor's about box (logo, product name, the maker's address
// and contact lines); OK closes it.

#include "editor/forms/FormDialog.h"

#include <array>

class QLabel;
class QPushButton;

namespace editor
{
class frmInfo final : public CFormDialog
{
public:
    explicit frmInfo(QWidget* pOwner = nullptr);
    // Loads the captions and the contact lines and shows the box modally.
    void Show();

private:
    void Form_Load();

    // Label1(0) to Label1(11): address, captions, values.
    std::array<QLabel*, 12> m_Labels{};
    QPushButton* m_pOk;
};
} // namespace editor
