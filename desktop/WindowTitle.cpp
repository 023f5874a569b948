#include "desktop/WindowTitle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace desktop
{
namespace
{
// The window manager's icon, its close, minimise and maximise buttons and
// the title's margins, in pixels at a common desktop scale.
constexpr int kDecorationWidth = 160;

// An empty title shows the application's name.
QString ShownTitle(const QString& szTitle)
{
    return szTitle.isEmpty() ? QApplication::applicationDisplayName() : szTitle;
}
} // namespace

int TitleWidth(const QString& szTitle)
{
    // Title bars use a bold face of the application's font on most desktops.
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(ShownTitle(szTitle)) + kDecorationWidth;
}

void FitTitle(QWidget& window)
{
    window.setMinimumWidth(TitleWidth(window.windowTitle()));
}

void FitTitle(QMessageBox& box)
{
    auto* pGrid = qobject_cast<QGridLayout*>(box.layout());
    if (pGrid == nullptr)
        return;
    pGrid->addItem(new QSpacerItem(TitleWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                   QSizePolicy::Fixed),
                   pGrid->rowCount(), 0, 1, pGrid->columnCount());
}
} // namespace desktop
