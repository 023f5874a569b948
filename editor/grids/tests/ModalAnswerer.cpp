/*
 * Answers modal windows by polling every 5 ms: each timer tick runs Poll, which takes the active
 * popup, or else the active modal widget, and hands it the front answer of the queue, or closes it
 * as unanswered when the queue is empty. The helpers PressButton, ChooseFile, Cancel and
 * ChooseMenuItem only queue answers; each answer checks the window's type and closes a window of
 * another type rather than leaving it open. m_pLast keeps one shown window from being answered
 * twice, and the event filter clears it when that window hides, so a dialog shown again is
 * answered again.
 */
#include "editor/grids/tests/ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>

namespace editor::test
{
namespace
{
// A dialog is rejected so that its exec() returns; any other window is only closed.
void CloseWindow(QWidget* pWindow)
{
    if (auto* pDialog = qobject_cast<QDialog*>(pWindow))
        pDialog->reject();
    else
        pWindow->close();
}
} // namespace

CModalAnswerer::CModalAnswerer()
{
    m_Timer.setInterval(5);
    connect(&m_Timer, &QTimer::timeout, this, [this] { Poll(); });
    m_Timer.start();
}

void CModalAnswerer::PressButton(QMessageBox::StandardButton button)
{
    Queue(
        [button](QWidget* pWindow)
        {
            auto* pBox = qobject_cast<QMessageBox*>(pWindow);
            QAbstractButton* pButton = pBox != nullptr ? pBox->button(button) : nullptr;
            if (pButton != nullptr)
                pButton->click();
            else
                CloseWindow(pWindow);
        });
}

void CModalAnswerer::ChooseFile(const QString& szPath)
{
    Queue(
        [szPath](QWidget* pWindow)
        {
            if (auto* pDialog = qobject_cast<QFileDialog*>(pWindow))
            {
                pDialog->selectFile(szPath);
                // Called through QDialog, where accept is public; being virtual, it still runs the
                // file dialog's own accept.
                static_cast<QDialog*>(pDialog)->accept();
            }
            else
                CloseWindow(pWindow);
        });
}

void CModalAnswerer::Cancel()
{
    Queue(CloseWindow);
}

void CModalAnswerer::ChooseMenuItem(const QString& szText)
{
    Queue(
        [szText](QWidget* pWindow)
        {
            if (auto* pMenu = qobject_cast<QMenu*>(pWindow))
                for (QAction* pAction : pMenu->actions())
                    if (pAction->text().remove('&') == szText)
                    {
                        // The menu closes first, so the action's handler runs with no popup left
                        // open.
                        pMenu->close();
                        pAction->trigger();
                        return;
                    }
            // Not a menu, or no item of that text: the window is closed.
            CloseWindow(pWindow);
        });
}

void CModalAnswerer::Poll()
{
    QWidget* pWindow = QApplication::activePopupWidget();
    if (pWindow == nullptr)
        pWindow = QApplication::activeModalWidget();
    // The window already answered is skipped on every tick until it hides.
    if (pWindow == nullptr || pWindow == m_pLast || !pWindow->isVisible())
        return;
    m_pLast = pWindow;
    // Until it hides: a dialog kept for the next command is new when it shows again.
    pWindow->installEventFilter(this);
    std::string szEntry = pWindow->metaObject()->className();
    if (auto* pBox = qobject_cast<QMessageBox*>(pWindow))
        szEntry = (pBox->windowTitle() + "|" + pBox->text()).toStdString();
    if (m_Answers.empty())
    {
        m_Seen.push_back("unanswered:" + szEntry);
        CloseWindow(pWindow);
        return;
    }
    m_Seen.push_back(szEntry);
    // The answer is taken off the queue before it runs, so a window that it opens in turn finds
    // the next answer at the front.
    const Answer answer = std::move(m_Answers.front());
    m_Answers.pop_front();
    answer(pWindow);
}

bool CModalAnswerer::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Hide && pWatched == m_pLast)
    {
        pWatched->removeEventFilter(this);
        m_pLast = nullptr;
    }
    return false;
}
} // namespace editor::test
