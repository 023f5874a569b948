/*
 * The options dialog: two message-box check boxes with OK and Cancel. Each Show loads captions and
 * check states from m_Form and runs modally. Either button passes its index and the current box
 * states to m_Form.cmdAction_Click and then closes the dialog, as accepted for OK and rejected for
 * Cancel.
 */
#include "editor/forms/OptionsDialog.h"

#include "editor/model/RuntimeError.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace editor
{
frmOptions::frmOptions(QWidget* pOwner)
    : CFormDialog(pOwner, "frmOptions"), m_pOnDelete(new QCheckBox(this)),
      m_pOnSave(new QCheckBox(this)), m_pOk(new QPushButton(this)), m_pCancel(new QPushButton(this))
{
    m_pOnDelete->setObjectName(QStringLiteral("chkMessageBoxOnDelete"));
    m_pOnSave->setObjectName(QStringLiteral("chkMessageBoxOnSave"));
    m_pOk->setObjectName(QStringLiteral("cmdAction0"));
    m_pOk->setDefault(true);
    m_pCancel->setObjectName(QStringLiteral("cmdAction1"));

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    pLayout->addWidget(m_pOnDelete);
    pLayout->addWidget(m_pOnSave);
    pLayout->addSpacing(8);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(m_pCancel);
    pLayout->addLayout(pButtons);

    // Index 0 is OK and 1 is Cancel, matching the cmdAction object names.
    connect(m_pOk, &QPushButton::clicked, this, [this] { cmdAction_Click(0); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { cmdAction_Click(1); });
}

void frmOptions::Show()
{
    // The boxes start from m_Form's Checks at every opening, not from how they were left.
    GUI_Init();
    m_pOnDelete->setFocus();
    exec();
}

void frmOptions::GUI_Init()
{
    RunGuarded("frmOptions.GUI_Init",
               [&]
               {
                   const SOptionsCaptions captions = m_Form.Captions();
                   setWindowTitle(FromUtf8(captions.szTitle));
                   m_pOnDelete->setText(FromUtf8(captions.szOnDelete));
                   m_pOnSave->setText(FromUtf8(captions.szOnSave));
                   m_pOk->setText(FromUtf8(captions.szOk));
                   m_pCancel->setText(FromUtf8(captions.szCancel));
                   // The checks are set after the captions in the same guarded block, so if the
                   // captions step stops early the boxes keep their earlier state.
                   const SOptionsChecks checks = m_Form.Checks();
                   m_pOnDelete->setChecked(checks.bOnDelete);
                   m_pOnSave->setChecked(checks.bOnSave);
               });
}

void frmOptions::cmdAction_Click(int nIndex)
{
    // Both buttons pass the box states; m_Form tells them apart only by the index.
    m_Form.cmdAction_Click(nIndex, {m_pOnDelete->isChecked(), m_pOnSave->isChecked()});
    // The dialog result follows the index: 0 accepts and any other index rejects.
    done(nIndex == 0 ? QDialog::Accepted : QDialog::Rejected);
}
} // namespace editor
