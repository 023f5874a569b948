#pragma once
// Steps for the modal windows a test runs into, taken in order: each window
// that becomes the active modal widget runs the next step (a window that is
// active again after a box on top counts anew). Seen() records each one by
// its object name, a message box as "box:<text>". A window with no step
// left is rejected and recorded as "unexpected:<name>", so no test hangs.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cpubench::test
{
class CModalSteps
{
public:
    using Step = std::function<void(QWidget* pWindow)>;

    CModalSteps()
    {
        m_Timer.setInterval(10);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { Poll(); });
        m_Timer.start();
    }
    void Then(Step step) { m_Steps.push_back(std::move(step)); }
    // Leaves the window alone (a connect dialog that ends by itself).
    void ThenWait()
    {
        Then([](QWidget*) {});
    }
    // Presses the button with that object name ("btn1").
    void ThenPress(const char* pszButton)
    {
        Then([pszButton](QWidget* pWindow) { Press(pWindow, pszButton); });
    }
    // A message box: that button (a failure where the box has none).
    void ThenAnswer(QMessageBox::StandardButton button)
    {
        Then(
            [button](QWidget* pWindow)
            {
                auto* pBox = qobject_cast<QMessageBox*>(pWindow);
                QAbstractButton* pButton = pBox != nullptr ? pBox->button(button) : nullptr;
                if (pButton == nullptr)
                {
                    ADD_FAILURE() << "no message box button " << button << " in "
                                  << pWindow->objectName().toStdString();
                    if (auto* pDialog = qobject_cast<QDialog*>(pWindow))
                        pDialog->reject();
                }
                else
                    pButton->click();
            });
    }
    void ThenOk() { ThenAnswer(QMessageBox::Ok); }
    void ThenYes() { ThenAnswer(QMessageBox::Yes); }
    // A window without that button is a failure and is rejected, so that
    // the test goes on.
    static void Press(QWidget* pWindow, const char* pszButton)
    {
        auto* pButton = pWindow->findChild<QPushButton*>(QString::fromLatin1(pszButton));
        if (pButton != nullptr)
            return pButton->click();
        ADD_FAILURE() << "no button " << pszButton << " in " << pWindow->objectName().toStdString();
        if (auto* pDialog = qobject_cast<QDialog*>(pWindow))
            pDialog->reject();
    }

    // Runs body on the window's thread once ready holds, polled; after twenty
    // seconds a failure, and body all the same so that the window ends.
    static void When(QWidget* pWindow, std::function<bool()> ready, std::function<void()> body)
    {
        auto* pTimer = new QTimer(pWindow);
        pTimer->setInterval(10);
        QObject::connect(
            pTimer, &QTimer::timeout,
            [pTimer, nLeft = 2000, ready = std::move(ready), body = std::move(body)]() mutable
            {
                const bool bReady = ready();
                if (!bReady && --nLeft > 0)
                    return;
                if (!bReady)
                    ADD_FAILURE() << "the state a step waits for did not come";
                pTimer->stop();
                pTimer->deleteLater();
                body();
            });
        pTimer->start();
    }

    const std::vector<std::string>& Seen() const { return m_Seen; }
    std::size_t Pending() const { return m_Steps.size(); }

private:
    void Poll()
    {
        QWidget* pWindow = QApplication::activeModalWidget();
        if (pWindow == nullptr || pWindow == m_pLast)
            return;
        m_pLast = pWindow;
        auto* pBox = qobject_cast<QMessageBox*>(pWindow);
        std::string name =
            pBox ? "box:" + pBox->text().toStdString() : pWindow->objectName().toStdString();
        if (m_Steps.empty())
        {
            m_Seen.push_back("unexpected:" + name);
            if (auto* pDialog = qobject_cast<QDialog*>(pWindow))
                pDialog->reject();
            return;
        }
        m_Seen.push_back(std::move(name));
        // Outside the timer's handler, so a step may open a nested box; from
        // a timer, not a zero-time one: Qt 6 posts those as an event, and
        // events that the worker posts while a step runs inside that delivery
        // (its calls on the windows, which it waits for) may then wait until
        // the step returns.
        QTimer::singleShot(1, pWindow,
                           [step = std::move(m_Steps.front()), pWindow] { step(pWindow); });
        m_Steps.pop_front();
    }

    QTimer m_Timer;
    std::deque<Step> m_Steps;
    std::vector<std::string> m_Seen;
    QPointer<QWidget> m_pLast;
};
} // namespace cpubench::test
