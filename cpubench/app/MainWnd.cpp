/*
 * Draws the tray pictures and runs the notification-area icon with its menu. TrayIconPicture draws
 * each picture on its first request and caches it. CQtTrayBackend hands the picture and the tip to
 * a QSystemTrayIcon, and its add and modify fail while no notification area exists. CMainWnd
 * builds the menu, sends its actions and the icon's clicks to the application, and drives the
 * CTrayIcon through a repeating timer that calls Tick. The destructor stops that timer before it
 * releases the CTrayIcon.
 */
#include "cpubench/app/MainWnd.h"

#include "cpubench/app/DlgAbout.h"
#include "cpubench/app/Pictures.h"
#include "cpubench/app/QtWindows.h"
#include "cpubench/core/Texts.h"
#include "desktop/PlainText.h"
#include "platform/Clock.h"

#include <QPainter>
#include <QPainterPath>

#include <map>

namespace cpubench
{
namespace
{
// Each picture is a 16 x 16 pixmap on a transparent ground, so the tray's background shows
// through. Any number without its own case falls to the grey diamond.
QPixmap DrawTrayIcon(std::int32_t nIcon)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Used by the run picture and the default. The corners sit half a pixel in, so the 1-pixel
    // edge, centred on the outline, stays inside the pixmap.
    auto diamond = [&painter](const QColor& fill)
    {
        const QPointF corners[] = {{8, 0.5}, {15.5, 8}, {8, 15.5}, {0.5, 8}};
        painter.setPen(QPen(fill.darker(160), 1));
        painter.setBrush(fill);
        painter.drawPolygon(corners, 4);
    };
    switch (nIcon)
    {
    case kIconRun:
        diamond(QColor(0x20, 0x60, 0xE0));
        break;
    case kIconStop:
    {
        // A red disc with a white triangle pointing down. The pen is cleared first so the triangle
        // has no edge.
        DrawDisc(painter, QRectF(0.5, 0.5, 15, 15), QPen(QColor(0x80, 0, 0), 1),
                 QColor(0xE0, 0x10, 0x10));
        const QPointF triangle[] = {{4, 5.5}, {12, 5.5}, {8, 11.5}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(triangle, 3);
        break;
    }
    // Two dark green bars at the bottom with a green arrow pointing up above them.
    case kIconFlashing:
    {
        const QColor green(0x10, 0xB0, 0x20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(green.darker(130));
        painter.drawRect(QRectF(1, 11, 14, 2));
        painter.drawRect(QRectF(1, 14, 14, 2));
        const QPointF arrow[] = {{8, 0},     {14, 6},  {10.5, 6}, {10.5, 9.5},
                                 {5.5, 9.5}, {5.5, 6}, {2, 6}};
        painter.setPen(QPen(green.darker(160), 1));
        painter.setBrush(green);
        painter.drawPolygon(arrow, 7);
        break;
    }
    default:
        diamond(QColor(0x90, 0x90, 0x90));
    }
    return pixmap;
}
} // namespace

const QPixmap& TrayIconPicture(std::int32_t nIcon)
{
    // Built on the first call and kept for the program's life. Inserting into a std::map never
    // moves existing nodes, so references returned earlier stay valid.
    static std::map<std::int32_t, QPixmap> s_Pictures;
    auto it = s_Pictures.find(nIcon);
    if (it == s_Pictures.end())
        it = s_Pictures.emplace(nIcon, DrawTrayIcon(nIcon)).first;
    return it->second;
}

bool CQtTrayBackend::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CQtTrayBackend::Notify(ETrayOperation operation, std::int32_t nIcon, const std::string& strTip)
{
    // Delete only hides the icon, and it succeeds even when there is no notification area.
    if (operation == ETrayOperation::Delete)
    {
        m_Icon.hide();
        return true;
    }
    // Returning false leaves the add to be repeated on a later retry.
    if (!IsAvailable())
        return false;
    m_Icon.setIcon(QIcon(TrayIconPicture(nIcon)));
    m_Icon.setToolTip(desktop::PlainToolTip(QString::fromStdString(strTip)));
    m_Icon.show();
    return true;
}

// m_Backend is bound once: to the caller's backend when one is given, otherwise to
// m_SystemBackend, which is declared earlier and so is already constructed.
CMainWnd::CMainWnd(CCpubenchApp& app, CQtPresenter& presenter, ITrayBackend* pBackend)
    : m_App(app), m_Presenter(presenter), m_Backend(pBackend ? *pBackend : m_SystemBackend)
{
    m_Menu.setObjectName(QStringLiteral("menu150"));
    m_pShow = m_Menu.addAction(QString());
    m_pShow->setObjectName(QStringLiteral("menu40012"));
    m_Menu.setDefaultAction(m_pShow);
    m_pExit = m_Menu.addAction(QString());
    m_pExit->setObjectName(QStringLiteral("menu40013"));
    m_Menu.addSeparator();
    m_pAbout = m_Menu.addAction(QString());
    m_pAbout->setObjectName(QStringLiteral("menu40014"));
    // The texts are set now and again whenever the menu is about to open, so a language change
    // made in between shows on the next open.
    Retranslate();
    connect(&m_Menu, &QMenu::aboutToShow, this, [this] { Retranslate(); });
    connect(m_pShow, &QAction::triggered, this, [this] { m_App.ShowStatusDialog(true); });
    connect(m_pExit, &QAction::triggered, this, [this] { AskExit(); });
    connect(m_pAbout, &QAction::triggered, this, [this] { ShowAbout(); });

    m_SystemIcon.setContextMenu(&m_Menu);
    connect(&m_SystemIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });

    // The icon starts with the not-connected tip. It reports through m_Backend, so it is made only
    // after the backend is fixed.
    m_pIcon = std::make_unique<CTrayIcon>(m_Backend, m_App.Text(kTextNotConnected));
    connect(&m_Retry, &QTimer::timeout, this, [this] { m_pIcon->Tick(); });
    // The period comes from platform::Timeout for this key, with 1000 passed as the default.
    // QTimer reads it as milliseconds.
    m_Retry.start(static_cast<int>(platform::Timeout("CpubenchTrayRetry", 1000)));
}

CMainWnd::~CMainWnd()
{
    // Stopping the timer first means no Tick reaches the CTrayIcon while it is being destroyed.
    // Resetting it here removes the icon while the backend and m_SystemIcon still exist.
    m_Retry.stop();
    m_pIcon.reset();
}

void CMainWnd::Retranslate()
{
    // Only German gets German menu texts; every other language gets English. The about item comes
    // from the application's text table.
    const bool bGerman = m_App.GetTextLanguage() == kLangGerman;
    m_pShow->setText(bGerman ? QStringLiteral("Statusdialog &anzeigen")
                             : QStringLiteral("&Show status dialog"));
    m_pExit->setText(bGerman ? QStringLiteral("&Beenden") : QStringLiteral("&Exit"));
    m_pAbout->setText(QString::fromStdString(m_App.Text(101)));
}

void CMainWnd::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The menu itself opens through the icon's context menu (Context).
    switch (reason)
    {
    // A single click, a double click and a middle click all open the status dialog. Context falls
    // to the default case.
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
        m_App.ShowStatusDialog(true);
        break;
    default:
        break;
    }
}

void CMainWnd::AskExit()
{
    desktop::CMessageBox box(
        QMessageBox::Question, QString::fromStdString(m_App.Text(kTextApplicationTitle)),
        QString::fromStdString(m_App.Text(kTextAskExit)), QMessageBox::Ok | QMessageBox::Cancel);
    // Only Ok shuts down. Cancel, or closing the box, leaves the program running.
    if (box.exec() == QMessageBox::Ok)
        m_App.Shutdown();
}

void CMainWnd::ShowAbout()
{
    // A modal box owned by the status dialog. When Dialog() returns null, the box is top-level.
    CDlgAbout about(m_Presenter.Dialog(), m_App.GetTextLanguage());
    about.exec();
}
} // namespace cpubench
