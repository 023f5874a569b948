#include "editor/forms/FormDialog.h"

#include <QKeyEvent>

namespace editor
{
CFormDialog::CFormDialog(QWidget* pOwner, const char* szName) : QDialog(pOwner)
{
    setObjectName(QString::fromLatin1(szName));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void CFormDialog::keyPressEvent(QKeyEvent* pEvent)
{
    // Esc closes none of the editor's small dialogs; the close box still does.
    if (pEvent->matches(QKeySequence::Cancel))
    {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
} // namespace editor
