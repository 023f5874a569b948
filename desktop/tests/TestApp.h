#pragma once
// Test support: the one QApplication of a desktop test program, made on first
// use and kept to the end, as Qt allows only one per process.

#include <QApplication>

namespace desktop::test
{
inline QApplication& App()
{
    static int s_nArgc = 1;
    static char s_szName[] = "desktop-test";
    static char* s_argv[] = {s_szName, nullptr};
    static QApplication* s_pApp = new QApplication(s_nArgc, s_argv);
    return *s_pApp;
}
} // namespace desktop::test
