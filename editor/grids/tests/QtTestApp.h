#pragma once
// The one QApplication of a widget test program, made at the first use (so
// listing the tests needs no display). CTest runs widget tests with
// QT_QPA_PLATFORM=offscreen; run by hand without it, offscreen is the default.

#include <QApplication>

#include <filesystem>
#include <string>

class QImage;

namespace editor::test
{
QApplication& QtTestApp();

// Runs the posted events (queued handlers) until none is left.
void Settle();

// Where screenshot tests write their pictures: RUVI_SCREENSHOTS, else a
// temporary folder; made when missing.
std::filesystem::path ScreenshotFolder();
// Writes the picture as <folder>/<szFile> and names it on the output; false
// when it could not be written.
bool SaveScreenshot(const QImage& image, const std::string& szFile);

// Where a test's keys go. The offscreen platform has no window manager to
// activate a window again after a message box, so this does it and gives the
// grid's editor, or else the grid, the focus.
QWidget* KeyTarget(QWidget& window, QWidget& grid, QWidget* pEditor);
} // namespace editor::test
