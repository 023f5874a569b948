#pragma once
// Names and texts from outside (file, project, network, station and tag
// names, comments, a PLC's texts) shown as they are written. Qt's message
// boxes, labels and tooltips guess whether a text is markup: they would
// draw tags in a name as formatting and load the images it names, and a
// name that names a FIFO would hold the window.

#include <QMessageBox>
#include <QString>

namespace desktop
{
// The message box of both programs: its text is plain, its title has room
// (FitTitle).
class CMessageBox final : public QMessageBox
{
public:
    CMessageBox(Icon icon, const QString& szTitle, const QString& szText,
                StandardButtons buttons = Ok, QWidget* pParent = nullptr);
};

// A tooltip that shows the text as written. A text that Qt would not read as
// markup stays as it is, so a notification area that shows tips as plain
// text gets it unchanged.
QString PlainToolTip(const QString& szText);
} // namespace desktop
