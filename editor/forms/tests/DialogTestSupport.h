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
// and is closed, so that no test hangs.
inline void RunModal(QDialog& dialog, const std::function<void()>& show,
                     const std::function<void()>& script)
{
    QTimer::singleShot(0, &dialog,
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
