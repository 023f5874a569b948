/*
 * Builds and shows the editor's about box. The constructor lays out twelve plain-text labels, a
 * logo and an OK button that accepts the dialog. Each Show fills the labels from InfoContents and
 * then runs the dialog modally. The labels form three groups of four that match SInfoContents by
 * index: 0 to 3 are the address beside the logo, 4 to 7 the contact captions and 8 to 11 their
 * values in a two-column grid.
 */
#include "editor/forms/InfoDialog.h"

#include "editor/forms/InfoForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace editor
{
frmInfo::frmInfo(QWidget* pOwner) : CFormDialog(pOwner, "frmInfo"), m_pOk(new QPushButton(this))
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
    font.setBold(true);
    // All twelve labels are created here, before any layout step below reads m_Labels by index.
    for (std::size_t i = 0; i < m_Labels.size(); ++i)
    {
        m_Labels[i] = new QLabel(this);
        m_Labels[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        m_Labels[i]->setFont(font);
        m_Labels[i]->setTextFormat(Qt::PlainText);
    }
    auto* pLogo = new QLabel(this);
    pLogo->setObjectName(QStringLiteral("Picture1"));
    pLogo->setPixmap(QPixmap(QStringLiteral(":/editor/forms/TagforgeLogo.png")));
    pLogo->setFixedSize(200, 91);
    m_pOk->setObjectName(QStringLiteral("cmdAction0"));
    m_pOk->setDefault(true);

    auto* pLayout = new QVBoxLayout(this);
    // SetFixedSize makes the dialog take its layout's size hint, so the box fits whatever texts
    // Form_Load sets later.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    auto* pTop = new QHBoxLayout;
    pTop->addWidget(pLogo, 0, Qt::AlignTop);
    pTop->addSpacing(12);
    auto* pAddress = new QVBoxLayout;
    for (std::size_t i = 0; i < 4; ++i)
        pAddress->addWidget(m_Labels[i]);
    pAddress->addStretch();
    pTop->addLayout(pAddress);
    pLayout->addLayout(pTop);
    pLayout->addSpacing(8);
    auto* pContact = new QGridLayout;
    pContact->setHorizontalSpacing(16);
    for (int i = 0; i < 4; ++i)
    {
        // Row i pairs caption label 4+i in column 0 with value label 8+i in column 1.
        pContact->addWidget(m_Labels[static_cast<std::size_t>(4 + i)], i, 0);
        pContact->addWidget(m_Labels[static_cast<std::size_t>(8 + i)], i, 1);
    }
    // Only the value column stretches, so a long value line widens that column and not the
    // captions.
    pContact->setColumnStretch(1, 1);
    pLayout->addLayout(pContact);
    pLayout->addSpacing(8);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pOk);
    pButtons->addStretch();
    pLayout->addLayout(pButtons);

    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
}

void frmInfo::Show()
{
    // The contents are read again on every Show, so a changed value appears the next time the box
    // opens.
    Form_Load();
    m_pOk->setFocus();
    exec();
}

void frmInfo::Form_Load()
{
    const SInfoContents contents = InfoContents();
    setWindowTitle(FromUtf8(contents.szTitle));
    m_pOk->setText(FromUtf8(contents.szOk));
    for (std::size_t i = 0; i < 4; ++i)
    {
        m_Labels[i]->setText(FromUtf8(contents.address[i]));
        m_Labels[4 + i]->setText(FromUtf8(contents.captions[i]));
        m_Labels[8 + i]->setText(FromUtf8(contents.values[i]));
    }
}
} // namespace editor
