/*
 * The Qt window of the online tag view. It implements IOnlineWindow for its COnlineForm, which
 * writes captions and value fields through SetCaptions and SetLabel and opens the window through
 * ShowModal. Twelve labels sit in a grid, with captions in column 0 and values in column 1, in
 * three rows above a divider and three below. A centred OK button accepts the dialog.
 */
#include "editor/forms/OnlineDialog.h"

#include "editor/forms/QtOPCDataControl.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace editor
{
// The program's wiring: the factory makes a fresh COPCDataControl each time the form loads, and
// the form uses the user's regional formats and the parser's time conversion.
frmOnline::frmOnline(QWidget* pOwner)
    : frmOnline(
          pOwner, [] { return std::make_unique<forms::COPCDataControl>(); },
          CRegionalFormats::User(), forms::ParserUtc2LocalTime())
{
}

frmOnline::frmOnline(QWidget* pOwner, forms::COnlineForm::FMakeControl makeControl,
                     const CRegionalFormats& formats, forms::FUtc2LocalTime utc2Local)
    : CFormDialog(pOwner, "frmOnline"), m_pOk(new QPushButton(this)),
      m_Form(*this, std::move(makeControl), formats, std::move(utc2Local))
{
    for (std::size_t i = 0; i < m_pLabels.size(); ++i)
    {
        m_pLabels[i] = new QLabel(this);
        m_pLabels[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        // Names and values are shown as they are, never as markup.
        m_pLabels[i]->setTextFormat(Qt::PlainText);
    }
    m_pOk->setObjectName(QStringLiteral("cmdAction0"));
    m_pOk->setDefault(true);
    auto* pLine = new QFrame(this);
    pLine->setObjectName(QStringLiteral("Line1"));
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);

    // An item id of a long device and tag name fits, and the value field
    // holds about three lines of array elements.
    const QFontMetrics metrics = fontMetrics();
    // This is the width of 44 zeros in the dialog font. It is the minimum width of every value
    // label and the fixed width of the value field.
    const int nValueWidth = metrics.horizontalAdvance(QString(44, QChar('0')));
    QFont bold = font();
    bold.setBold(true);
    // Indexes 3 to 5 and 9 to 11 are the EOnlineLabel value fields. They are bold and selectable
    // so a value can be copied.
    for (const int nIndex : {3, 4, 5, 9, 10, 11})
    {
        QLabel& value = Label(nIndex);
        value.setFont(bold);
        value.setMinimumWidth(nValueWidth);
        value.setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    Label(forms::lblValue).setWordWrap(true);
    Label(forms::lblValue).setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The value field is fixed at three bold lines plus 4 pixels, so a long element list wraps
    // inside it instead of resizing the dialog as data arrives.
    Label(forms::lblValue).setFixedSize(nValueWidth, QFontMetrics(bold).lineSpacing() * 3 + 4);

    auto* pLayout = new QGridLayout(this);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    pLayout->setHorizontalSpacing(16);
    for (int nRow = 0; nRow < 3; ++nRow)
    {
        pLayout->addWidget(&Label(nRow), nRow, 0);
        pLayout->addWidget(&Label(nRow + 3), nRow, 1);
    }
    pLayout->addWidget(pLine, 3, 0, 1, 2);
    for (int nRow = 0; nRow < 3; ++nRow)
    {
        // The captions under the divider align to the top so they line up with the first line of
        // the tall value field.
        pLayout->addWidget(&Label(nRow + 6), nRow + 4, 0, Qt::AlignTop);
        pLayout->addWidget(&Label(nRow + 9), nRow + 4, 1);
    }
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pOk);
    pButtons->addStretch();
    // The buttons go in row 7, below the three live rows at 4 to 6.
    pLayout->addLayout(pButtons, 7, 0, 1, 2);

    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Captions go to labels 0 to 2 and 6 to 8. The value labels are left as they are.
void frmOnline::SetCaptions(const forms::SOnlineCaptions& captions)
{
    setWindowTitle(FromUtf8(captions.szTitle));
    Label(0).setText(FromUtf8(captions.szTag));
    Label(1).setText(FromUtf8(captions.szDestination));
    Label(2).setText(FromUtf8(captions.szAccessRight));
    Label(6).setText(FromUtf8(captions.szValue));
    Label(7).setText(FromUtf8(captions.szQuality));
    Label(8).setText(FromUtf8(captions.szTimeStamp));
    m_pOk->setText(FromUtf8(captions.szOk));
}

void frmOnline::SetLabel(int nIndex, std::string_view szText)
{
    Label(nIndex).setText(FromUtf8(szText));
}

void frmOnline::ShowModal()
{
    // exec returns once OK accepts the dialog or the close box rejects it. COnlineForm::Show then
    // unloads the form.
    m_pOk->setFocus();
    exec();
}
} // namespace editor
