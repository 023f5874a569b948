#pragma once
// The frame of the editor's small dialogs: modal, of fixed size, without
// minimise and maximise buttons; Enter presses the default button and Esc
// does nothing. The close box goes through reject(), which each dialog gives
// its own meaning.

#include "editor/grids/QtText.h"

#include <QDialog>

namespace editor
{
class CFormDialog : public QDialog
{
public:
    // szName is the form's name (the object name, "frmCreate").
    CFormDialog(QWidget* pOwner, const char* szName);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
};
} // namespace editor
