#include "desktop/PlainText.h"

#include "desktop/WindowTitle.h"

#include <QTextDocument>

namespace desktop
{
CMessageBox::CMessageBox(Icon icon, const QString& szTitle, const QString& szText,
                         StandardButtons buttons, QWidget* pParent)
    : QMessageBox(icon, szTitle, szText, buttons, pParent)
{
    setTextFormat(Qt::PlainText);
    FitTitle(*this);
}

QString PlainToolTip(const QString& szText)
{
    // A tooltip decides by Qt::mightBeRichText as well; the escaped text is
    // markup that shows the characters, and its spaces do not break the line.
    return Qt::mightBeRichText(szText) ? Qt::convertFromPlainText(szText, Qt::WhiteSpacePre)
                                       : szText;
}
} // namespace desktop
