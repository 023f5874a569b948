#pragma once
// Room for a window's title: a window manager cuts a title that is wider
// than the window less its own buttons, and small message boxes and dialogs
// are narrower than their titles in the fonts of a Linux desktop.

class QMessageBox;
class QString;
class QWidget;

namespace desktop
{
// The width in pixels that shows the title whole beside the window
// manager's buttons.
int TitleWidth(const QString& szTitle);
// The window at least that wide (a widget with its own layout).
void FitTitle(QWidget& window);
// A message box sizes itself when it is shown: it gets a row that is that wide.
void FitTitle(QMessageBox& box);
} // namespace desktop
