/*
 * Builds the frmReconfig window around CReconfigForm, which drives it through the IReconfigView
 * methods. AddLine fills the list, ProcessEvents pumps the Qt loop between service steps, and
 * SetBusy locks both buttons and both close paths while a restart runs.
 */
#include "editor/forms/ReconfigDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace editor
{
frmReconfig::frmReconfig(QWidget* pOwner, IServiceCommands& commands)
    : CFormDialog(pOwner, "frmReconfig"), m_Form(commands, *this), m_pList(new QListWidget(this)),
      m_pReconfigure(new QPushButton(this)), m_pClose(new QPushButton(this))
{
    m_pList->setObjectName(QStringLiteral("List1"));
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setFixedSize(420, 180);
    m_pReconfigure->setObjectName(QStringLiteral("cmdAction0"));
    m_pReconfigure->setDefault(true);
    m_pClose->setObjectName(QStringLiteral("cmdAction1"));

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    pLayout->addWidget(m_pList);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pReconfigure);
    pButtons->addWidget(m_pClose);
    pLayout->addLayout(pButtons);

    // Reconfigure keeps the dialog open; Close passes index 1 to the form and then ends the dialog
    // as rejected.
    connect(m_pReconfigure, &QPushButton::clicked, this, [this] { m_Form.cmdAction_Click(0); });
    connect(m_pClose, &QPushButton::clicked, this,
            [this]
            {
                m_Form.cmdAction_Click(1);
                done(QDialog::Rejected);
            });
}

void frmReconfig::Show()
{
    // Without captions, because the form reported an error, the title and the buttons keep their
    // empty texts and the dialog is still shown.
    if (const auto captions = m_Form.GUI_Init())
    {
        setWindowTitle(FromUtf8(captions->szTitle));
        m_pReconfigure->setText(FromUtf8(captions->szReconfigure));
        m_pClose->setText(FromUtf8(captions->szClose));
    }
    m_pReconfigure->setFocus();
    exec();
}

void frmReconfig::closeEvent(QCloseEvent* pEvent)
{
    // The close box reaches closeEvent and Escape reaches reject(); both are blocked while busy.
    if (m_bBusy)
        pEvent->ignore();
    else
        CFormDialog::closeEvent(pEvent);
}

void frmReconfig::reject()
{
    if (!m_bBusy)
        CFormDialog::reject();
}

void frmReconfig::AddLine(const std::string& szLine)
{
    m_pList->addItem(FromUtf8(szLine));
    // Keeps the newest step in view.
    m_pList->scrollToBottom();
}

void frmReconfig::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void frmReconfig::SetBusy(bool bBusy)
{
    m_bBusy = bBusy;
    m_pReconfigure->setEnabled(!bBusy);
    m_pClose->setEnabled(!bBusy);
}
} // namespace editor
