#include "desktop/FileDialog.h"

#include "desktop/PlainText.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace desktop
{
namespace
{
// Qt's own texts, so that its translations answer them.
constexpr const char* kTextContext = "QFileDialog";
constexpr const char* kTextReplace = "%1 already exists.\nDo you want to replace it?";
constexpr const char* kTextFolderNotFound =
    "%1\nDirectory not found.\nPlease verify the correct directory name was given.";
// Where Look in keeps the folder of an entry.
constexpr int kLookInFolderRole = Qt::UserRole + 1;
} // namespace

CFileDialog::CFileDialog(EFileChoice eChoice, QWidget* pParent, const QString& szTitle,
                         const QString& szFolder)
    : QFileDialog(pParent, szTitle, szFolder), m_eChoice(eChoice)
{
    // Qt's widgets on every desktop, so that no question but ours is asked.
    setOption(DontUseNativeDialog);
    setOption(DontConfirmOverwrite);
    switch (eChoice)
    {
    case EFileChoice::Open:
        setFileMode(AnyFile);
        setAcceptMode(AcceptOpen);
        setOption(ReadOnly);
        break;
    case EFileChoice::Save:
        setFileMode(AnyFile);
        setAcceptMode(AcceptSave);
        break;
    case EFileChoice::Folder:
        setFileMode(Directory);
        setOption(ShowDirsOnly);
        break;
    }
    TakeDeleteAway();
    GuardLookIn();
}

std::optional<QString> CFileDialog::Choose()
{
    if (exec() != Accepted || selectedFiles().isEmpty())
        return std::nullopt;
    return selectedFiles().front();
}

void CFileDialog::accept()
{
    // The questions that Qt's accept would ask, on the same conditions; a
    // name it goes on with it takes as it would.
    const QStringList files = selectedFiles();
    if (!files.isEmpty())
    {
        const QFileInfo chosen(files.front());
        if (m_eChoice == EFileChoice::Save && chosen.exists() && !chosen.isDir() &&
            Ask(kTextReplace, chosen.fileName(), QMessageBox::Yes | QMessageBox::No) !=
                QMessageBox::Yes)
            return;
        if (m_eChoice == EFileChoice::Folder && !chosen.exists())
        {
            Ask(kTextFolderNotFound, chosen.fileName(), QMessageBox::Ok);
            return;
        }
    }
    QFileDialog::accept();
}

void CFileDialog::TakeDeleteAway()
{
    // The menu's Delete and the Delete key of both views. A dialog that may
    // make folders keeps its model writable, whose delete would ask with the
    // name as markup.
    if (auto* pDelete = findChild<QAction*>(QStringLiteral("qt_delete_action")))
    {
        disconnect(pDelete, nullptr, this, nullptr);
        pDelete->setVisible(false);
    }
    for (QShortcut* pShortcut : findChildren<QShortcut*>())
        if (pShortcut->key() == QKeySequence(QKeySequence::Delete))
            disconnect(pShortcut, nullptr, this, nullptr);
}

void CFileDialog::GuardLookIn()
{
    // Look in lists the folders visited before, which may be gone since: Qt
    // would say so with the path as markup, on the entry's textActivated.
    // Its activated comes first, and says it here; the rest of that signal's
    // delivery is held back.
    auto* pLookIn = findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    if (pLookIn == nullptr)
        return;
    connect(pLookIn, &QComboBox::activated, this,
            [this, pLookIn](int nIndex)
            {
                const QString szFolder =
                    pLookIn->itemData(nIndex, kLookInFolderRole).toUrl().toLocalFile();
                if (szFolder.isEmpty() || QFileInfo(szFolder).isDir())
                    return;
                Ask(kTextFolderNotFound, szFolder, QMessageBox::Ok);
                pLookIn->blockSignals(true);
                QTimer::singleShot(0, pLookIn, [pLookIn] { pLookIn->blockSignals(false); });
            });
}

QMessageBox::StandardButton CFileDialog::Ask(const char* pszText, const QString& szName,
                                             QMessageBox::StandardButtons buttons)
{
    CMessageBox box(QMessageBox::Warning, windowTitle(),
                    QCoreApplication::translate(kTextContext, pszText).arg(szName), buttons, this);
    if (buttons.testFlag(QMessageBox::No))
        box.setDefaultButton(QMessageBox::No);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace desktop
