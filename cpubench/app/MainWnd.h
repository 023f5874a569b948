#pragma once
// The window behind the notification-area icon: the icon and its tip follow
// the CPU's RUN LED (the state is CTrayIcon's), a click shows the status
// dialog, and its menu shows the dialog, ends the program or shows the
// about box. It is never shown itself; destroying it ends the program.

#include "cpubench/core/CpubenchApp.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

namespace cpubench
{
class CQtPresenter;

// The four tray pictures, 16 x 16, drawn once.
const QPixmap& TrayIconPicture(std::int32_t nIcon);

// The system's notification area through QSystemTrayIcon. Without one
// (no notification area on the desktop, or the offscreen platform) the add
// and the modify fail, so the retry timer adds the icon once one appears.
class CQtTrayBackend : public ITrayBackend
{
public:
    explicit CQtTrayBackend(QSystemTrayIcon& icon) : m_Icon(icon) {}
    bool Notify(ETrayOperation operation, std::int32_t nIcon, const std::string& strTip) override;
    bool IsAvailable() const override;

private:
    QSystemTrayIcon& m_Icon;
};

class CMainWnd : public QObject
{
public:
    // pBackend: a notification area of the caller's (tests); none: the system's.
    CMainWnd(CCpubenchApp& app, CQtPresenter& presenter, ITrayBackend* pBackend = nullptr);
    ~CMainWnd() override;

    CTrayIcon& Icon() { return *m_pIcon; }
    // Menu 150; its texts follow the language in use whenever it opens.
    QMenu& Menu() { return m_Menu; }
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    // Exit from the tray asks first.
    void AskExit();
    void ShowAbout();

private:
    void Retranslate();

    CCpubenchApp& m_App;
    CQtPresenter& m_Presenter;
    QMenu m_Menu;
    QAction* m_pShow = nullptr;
    QAction* m_pExit = nullptr;
    QAction* m_pAbout = nullptr;
    QSystemTrayIcon m_SystemIcon;
    CQtTrayBackend m_SystemBackend{m_SystemIcon};
    ITrayBackend& m_Backend;
    std::unique_ptr<CTrayIcon> m_pIcon; // removes the icon before its backend goes
    QTimer m_Retry;
};
} // namespace cpubench
