/*
 * Implements the user notifier with Qt message boxes parented to one widget, and keeps the flag
 * m_bWait in step with the application's override cursor. Only SetWaitCursor changes the flag.
 * Each box swaps in the normal cursor for its lifetime, and the destructor drops a wait cursor
 * still set.
 */
#include "editor/grids/MessageNotifier.h"

#include "desktop/PlainText.h"
#include "editor/grids/QtText.h"

#include <QApplication>

namespace editor
{
class CMessageNotifier::CNormalCursor
{
public:
    // Restores on construction and sets again on destruction, so the override-cursor stack is back
    // where it was once the box closes, even if exec throws.
    explicit CNormalCursor(bool bWait) : m_bWait(bWait)
    {
        if (m_bWait)
            QApplication::restoreOverrideCursor();
    }
    ~CNormalCursor()
    {
        if (m_bWait)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    CNormalCursor(const CNormalCursor&) = delete;
    CNormalCursor& operator=(const CNormalCursor&) = delete;

private:
    bool m_bWait;
};

CMessageNotifier::CMessageNotifier(QWidget* pParent, QString szTitle)
    : m_pParent(pParent), m_szTitle(std::move(szTitle))
{
}

CMessageNotifier::~CMessageNotifier()
{
    SetWaitCursor(false);
}

void CMessageNotifier::ShowMessage(std::string_view szText)
{
    const CNormalCursor cursor(m_bWait);
    desktop::CMessageBox box(QMessageBox::NoIcon, m_szTitle, FromUtf8(szText), QMessageBox::Ok,
                             m_pParent);
    box.exec();
}

bool CMessageNotifier::AskYesNo(std::string_view szQuestion, EDefaultAnswer eDefault)
{
    const CNormalCursor cursor(m_bWait);
    desktop::CMessageBox box(QMessageBox::Question, QString(), FromUtf8(szQuestion),
                             QMessageBox::Yes | QMessageBox::No, m_pParent);
    box.setDefaultButton(eDefault == EDefaultAnswer::No ? QMessageBox::No : QMessageBox::Yes);
    // Closing with Escape counts as No, whichever button is the default.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CMessageNotifier::SetWaitCursor(bool bWait)
{
    // Qt's override cursors stack, so setting or restoring only on a real change keeps at most one
    // entry.
    if (bWait == m_bWait)
        return;
    m_bWait = bWait;
    if (bWait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
} // namespace editor
