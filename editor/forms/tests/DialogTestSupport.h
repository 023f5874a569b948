#pragma once
// Test support for the forms' windows: a child by its name, and a script
// run inside the modal loop of a dialog's Show().

#include "editor/grids/tests/QtTestApp.h"

#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace editor::test
{
// A member declared before any widget: the application exists first.
struct SQtApp
{
    SQtApp() { QtTestApp(); }
};

template <class T> T* Child(const QWidget& parent, const std::string& szName)
{
    T* pChild = parent.findChild<T*>(QString::fromStdString(szName));
    EXPECT_NE(pChild, nullptr) << szName;
    return pChild;
}

// Calls show (which runs the dialog's modal loop) and runs the script in that
// loop. The script closes the dialog; one that it leaves open is a failure
// and is closed, so that no test hangs. The script starts from a timer, not
// from a zero-time one: Qt 6 posts those as an event, and events that other
// threads post while the script runs inside that delivery (the OPC control's
// data changes) may then wait until the script returns.
inline void RunModal(QDialog& dialog, const std::function<void()>& show,
                     const std::function<void()>& script)
{
    QTimer::singleShot(1, &dialog,
                       [&]
                       {
                           script();
                           if (dialog.isVisible())
                           {
                               ADD_FAILURE() << "the dialog was left open";
                               dialog.done(QDialog::Rejected);
                           }
                       });
    show();
}
} // namespace editor::test
