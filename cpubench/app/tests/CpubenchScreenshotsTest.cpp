// Pictures of Cpubench's windows for people to look at (scripts/screenshots):
// cpubench-<window>.png into RUVI_SCREENSHOTS (unset: the test's own folder).

#include "cpubench/app/DlgAbout.h"
#include "cpubench/app/tests/ScreenshotSupport.h"
#include "desktop/TextWindow.h"
#include "platform/tests/ScopedVariable.h"

#include <QAction>
#include <QApplication>

#include <QPainter>

using namespace cpubench;
using namespace cpubench::test;

TEST_F(CpubenchScreenshots, StatusDialogConnectedEnglish)
{
    m_App.SetLanguage(kLangEnglish);
    ShowConnected();
    if (!HasFatalFailure())
        Save(Dialog(), "status-en");
}

TEST_F(CpubenchScreenshots, StatusDialogConnectedGerman)
{
    m_App.SetLanguage(kLangGerman);
    ShowConnected();
    if (!HasFatalFailure())
        Save(Dialog(), "status-de");
}

TEST_F(CpubenchScreenshots, StatusDialogUnconnectedAndAbout)
{
    m_App.SetLanguage(kLangEnglish);
    Start();
    ASSERT_NE(Dialog(), nullptr);
    Save(Dialog(), "status-unconnected");
    CDlgAbout about(Dialog(), kLangEnglish);
    about.show();
    Save(&about, "about");
}

// The German about box, whose title is longer; the help pages in the help
// window of our own, where no desktop viewer opens them.
TEST_F(CpubenchScreenshots, GermanAboutAndTheHelpWindow)
{
    const platform::test::CScopedVariable path("PATH", m_Folder.Path().string());
    Start();
    ASSERT_NE(Dialog(), nullptr);
    {
        // Gone before a change of language re-creates its owner.
        CDlgAbout about(Dialog(), kLangGerman);
        about.show();
        Save(&about, "about-de");
    }
    for (const auto& [nLanguage, strName] :
         {std::pair{kLangGerman, "help-de"}, std::pair{kLangEnglish, "help-en"}})
    {
        m_App.SetLanguage(nLanguage);
        Dialog()->findChild<QAction*>(QStringLiteral("menu57670"))->trigger();
        auto* pHelp = Dialog()->findChild<QWidget*>(
            QString::fromLatin1(desktop::CTextWindow::kObjectName));
        ASSERT_NE(pHelp, nullptr);
        Save(pHelp, strName);
        pHelp->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The four tray icons at their size, and four times as large beside a grey
// like the one of a panel.
TEST_F(CpubenchScreenshots, TrayIcons)
{
    const std::int32_t icons[] = {kIconNotConnected, kIconRun, kIconStop, kIconFlashing};
    QImage image(4 * 72 + 8, 96, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&image);
    int x = 8;
    for (std::int32_t nIcon : icons)
    {
        painter.drawPixmap(x, 8, TrayIconPicture(nIcon));
        painter.drawPixmap(QRect(x, 28, 64, 64), TrayIconPicture(nIcon));
        x += 72;
    }
    painter.end();
    SaveImage(image, "tray-icons");
}

TEST_F(CpubenchScreenshots, TrayMenuEnglishAndGerman)
{
    m_App.SetLanguage(kLangEnglish);
    Start();
    ASSERT_NE(m_Presenter.TrayWindow(), nullptr);
    SaveTrayMenu("traymenu-en");
    m_App.SetLanguage(kLangGerman);
    SaveTrayMenu("traymenu-de");
}
