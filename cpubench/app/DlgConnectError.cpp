/*
 * Shows a connection trace in a list under a warning icon and a wrapped headline, with a Close
 * button and a hidden Update check box. ShowAsDiagnosis turns the same dialog into a diagnosis
 * view by switching to an information icon and showing the check box. Callbacks in SEvents report
 * the box being ticked and the dialog ending. CDiagnosisHandle forwards headline, trace and show
 * calls through a QPointer and does nothing once the dialog is gone.
 */
#include "cpubench/app/DlgConnectError.h"

#include "cpubench/app/DialogText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace cpubench
{
CDlgConnectError::CDlgConnectError(QWidget* pParent, std::uint16_t nLangId, SEvents events)
    : QDialog(pParent), m_Events(std::move(events)), m_pIcon(new QLabel(this)),
      m_pHeadline(new QLabel(this)), m_pList(new CTraceListView(this, nLangId)),
      m_pUpdate(new QCheckBox(ByLanguage(nLangId, "Update", "Aktualisierung"), this))
{
    setObjectName(QStringLiteral("dlg148"));
    setWindowTitle(ByLanguage(nLangId, "Connection establishment to PLC failed",
                              "Verbindungsaufbau zur CPU fehlgeschlagen"));
    m_pIcon->setObjectName(QStringLiteral("ctl1054"));
    m_pHeadline->setObjectName(QStringLiteral("ctl1055"));
    // It names the connection as the user gave it.
    m_pHeadline->setTextFormat(Qt::PlainText);
    m_pHeadline->setWordWrap(true);
    m_pList->setObjectName(QStringLiteral("ctl1053"));
    m_pUpdate->setObjectName(QStringLiteral("ctl1064"));
    // The box starts ticked and hidden, so IsUpdateSet is true until the user unticks it. Only
    // ticking it again calls updateSet, and an empty callback is skipped.
    m_pUpdate->setChecked(true);
    m_pUpdate->hide();
    connect(m_pUpdate, &QCheckBox::toggled, this,
            [this](bool bChecked)
            {
                if (bChecked && m_Events.updateSet)
                    m_Events.updateSet();
            });
    auto* pClose = new QPushButton(ByLanguage(nLangId, "Close", "Schließen"), this);
    pClose->setObjectName(QStringLiteral("btn1"));
    pClose->setDefault(true);
    connect(pClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(m_pIcon, 0, 0, Qt::AlignTop);
    pLayout->addWidget(m_pHeadline, 0, 1, 1, 2);
    pLayout->addWidget(m_pList, 1, 0, 1, 3);
    pLayout->addWidget(m_pUpdate, 2, 0, 1, 2);
    pLayout->addWidget(pClose, 2, 2, Qt::AlignRight);
    // Column 1 stretches, so the headline takes the extra width while the icon column stays
    // narrow.
    pLayout->setColumnStretch(1, 1);
    SetIcon(QStyle::SP_MessageBoxWarning);
    resize(860, 320);
    // Focus starts on Close rather than on the list.
    pClose->setFocus();
}

void CDlgConnectError::SetIcon(QStyle::StandardPixmap icon)
{
    // The icon is rendered at the style's message-box icon size, to match standard message boxes.
    const int nSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_pIcon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(nSize, nSize));
}

void CDlgConnectError::SetHeadline(const std::string& strHeadline)
{
    m_pHeadline->setText(QString::fromStdString(strHeadline));
}

void CDlgConnectError::ShowAsDiagnosis()
{
    SetIcon(QStyle::SP_MessageBoxInformation);
    m_pUpdate->show();
}

bool CDlgConnectError::IsUpdateSet() const
{
    return m_pUpdate->isChecked();
}

void CDlgConnectError::Fill(const CTraceObject& trace)
{
    m_pList->Fill(trace);
}

void CDlgConnectError::done(int nResult)
{
    // The closed callback runs after QDialog::done has set the result and hidden the dialog,
    // whether it ended by Close, Escape or any other way.
    QDialog::done(nResult);
    if (m_Events.closed)
        m_Events.closed();
}

CDiagnosisHandle::~CDiagnosisHandle()
{
    if (m_pDialog)
    {
        m_pDialog->hide();
        m_pDialog->deleteLater();
    }
}

void CDiagnosisHandle::SetHeadline(const std::string& strHeadline)
{
    // The headline text also becomes the window title.
    if (!m_pDialog)
        return;
    m_pDialog->SetHeadline(strHeadline);
    m_pDialog->setWindowTitle(QString::fromStdString(strHeadline));
}

void CDiagnosisHandle::Fill(const CTraceObject& trace)
{
    if (m_pDialog)
        m_pDialog->Fill(trace);
}

void CDiagnosisHandle::Show()
{
    if (!m_pDialog)
        return;
    // Centres the frame on the primary screen's available area before showing it; with no primary
    // screen, the dialog shows wherever it is.
    if (const QScreen* pScreen = QGuiApplication::primaryScreen())
    {
        QRect frame = m_pDialog->frameGeometry();
        frame.moveCenter(pScreen->availableGeometry().center());
        m_pDialog->move(frame.topLeft());
    }
    m_pDialog->show();
    m_pDialog->raise();
}
} // namespace cpubench
