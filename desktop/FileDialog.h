#pragma once
// The file dialog of both programs. Qt's own dialog asks its questions (a
// file to replace, a folder typed or listed in Look in that is not found, a
// file to delete) in message boxes that read the name in them as markup: a
// name like "<img src=p>" would be drawn as an image loaded from the file p,
// and a FIFO of that name would hold the window. This one asks what it must
// itself, in plain text with Qt's translated words, and deletes nothing.

#include <QFileDialog>
#include <QMessageBox>

#include <optional>

namespace desktop
{
// What the dialog chooses.
enum class EFileChoice
{
    // A file to read, by any name: its reader answers a missing one. Nothing
    // is renamed or made.
    Open,
    // A file to write: an existing one after the question whether to replace
    // it. New folders can be made for it.
    Save,
    // A folder that exists; new ones can be made.
    Folder,
};

class CFileDialog final : public QFileDialog
{
public:
    CFileDialog(EFileChoice eChoice, QWidget* pParent, const QString& szTitle = QString(),
                const QString& szFolder = QString());

    // Shown modally: the path chosen, nothing when cancelled.
    std::optional<QString> Choose();

protected:
    void accept() override;

private:
    void TakeDeleteAway();
    void GuardLookIn();
    // Qt's question of that text about the name, asked in plain text.
    QMessageBox::StandardButton Ask(const char* pszText, const QString& szName,
                                    QMessageBox::StandardButtons buttons);

    const EFileChoice m_eChoice;
};
} // namespace desktop
