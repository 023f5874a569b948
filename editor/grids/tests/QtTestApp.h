#pragma once
// The one QApplication of a widget test program, made at the first use (so
// listing the tests needs no display). CTest runs widget tests with
// QT_QPA_PLATFORM=offscreen; run by hand without it, offscreen is the default.

#include <QApplication>

namespace editor::test
{
QApplication& QtTestApp();

// Runs the posted events (queued handlers) until none is left.
void Settle();
} // namespace editor::test
