#pragma once
// Answers the modal windows and popups that a widget test runs into: message
// boxes, file dialogs, menus. Each window that becomes the active modal or
// popup widget takes the next queued answer and is recorded ("title|text" of
// a box, the class name of anything else). A window with no answer left is
// closed and recorded as "unanswered:<entry>", so a test never hangs on it.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace editor::test
{
class CModalAnswerer final : public QObject
{
public:
    using Answer = std::function<void(QWidget* pWindow)>;

    CModalAnswerer();

    void Queue(Answer answer) { m_Answers.push_back(std::move(answer)); }
    // A message box: press that button.
    void PressButton(QMessageBox::StandardButton button);
    // A file dialog: choose the file (or folder) and accept.
    void ChooseFile(const QString& szPath);
    // Any dialog: reject; a popup: close.
    void Cancel();
    // A menu: trigger the action of that text (without "&").
    void ChooseMenuItem(const QString& szText);

    const std::vector<std::string>& Seen() const { return m_Seen; }
    std::size_t Pending() const { return m_Answers.size(); }

private:
    void Poll();
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

    QTimer m_Timer;
    std::deque<Answer> m_Answers;
    std::vector<std::string> m_Seen;
    QPointer<QWidget> m_pLast;
};
} // namespace editor::test
