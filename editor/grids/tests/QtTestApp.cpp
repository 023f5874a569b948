#include "editor/grids/tests/QtTestApp.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace editor::test
{
QApplication& QtTestApp()
{
    static int s_nArgc = 1;
    static char s_szName[] = "ruvi-widget-test";
    static char* s_argv[] = {s_szName, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* s_pApp = new QApplication(s_nArgc, s_argv);
    return *s_pApp;
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
} // namespace editor::test
