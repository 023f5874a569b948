#pragma once
// frmFileInfo: the editor's files with date and version, saved as
// LOG/VERSIONS.TXT. The main window makes one per opening and discards it
// on close, so each opening lists what the folders hold then:
//     frmFileInfo(this).Show();

#include "editor/forms/FileInfoForm.h"

#include <QDialog>

class QPushButton;

namespace editor
{
class CFlexGrid;

class frmFileInfo final : public QDialog
{
public:
    // The editor's own places and the user's regional formats.
    explicit frmFileInfo(QWidget* pOwner = nullptr);
    frmFileInfo(QWidget* pOwner, SFileVersionPlaces places, const CRegionalFormats& formats);

    // Form_Load (the texts, the list) and the modal showing.
    void Show();
    CFlexGrid& Grid() { return *m_pGrid; }

private:
    void FitColumns();

    CFlexGrid* m_pGrid;
    CFileInfoForm m_Form;
    const CRegionalFormats& m_Formats;
    QPushButton* m_pSave;
    QPushButton* m_pClose;
};
} // namespace editor
