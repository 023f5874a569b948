#pragma once
// frmSettle: the project folder's files, marked as part of the loaded
// project (check mark) or not (cross, checked), and Delete Files for the
// checked ones. The main window shows it modally while a project is loaded.

#include "editor/forms/FormDialog.h"
#include "editor/forms/SettleForm.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace editor
{
class frmSettle final : public CFormDialog
{
public:
    explicit frmSettle(QWidget* pOwner = nullptr);
    // Form_Load and the modal showing.
    void Show();

    // The 16 x 16 images of the list: "OK" a green check mark, "NOK" a red cross.
    static QPixmap Image(bool bOk);

private:
    void GUI_Init();
    void FillList();
    void ItemChanged(QTreeWidgetItem* pItem);

    CSettleForm m_Form;
    QTreeWidget* m_pList;
    QLabel* m_pUsed;
    QLabel* m_pUnused;
    QPushButton* m_pClose;
    QPushButton* m_pDelete;
};
} // namespace editor
