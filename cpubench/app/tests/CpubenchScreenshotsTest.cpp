// Pictures of Cpubench's windows for people to look at (scripts/screenshots):
// cpubench-<window>.png into RUVI_SCREENSHOTS, skipped when it is unset.

#include "cpubench/app/DlgAbout.h"
#include "cpubench/app/tests/WindowTestSupport.h"

#include <QPainter>

#include <cstdlib>
#include <filesystem>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
class CpubenchScreenshots : public CpubenchWindow
{
protected:
    CpubenchScreenshots() : CpubenchWindow(tovcom::test::ELineKind::IsoOnTcp) {}
    void SetUp() override
    {
        const char* pszFolder = std::getenv("RUVI_SCREENSHOTS");
        if (pszFolder == nullptr || *pszFolder == '\0')
            GTEST_SKIP() << "RUVI_SCREENSHOTS is not set";
        m_Folder = pszFolder;
        CpubenchWindow::SetUp();
    }
    void Save(QWidget* pWindow, const std::string& strName)
    {
        WaitFor([] { return false; }, 300); // let the LEDs and layout settle
        const std::filesystem::path path = m_Folder / ("cpubench-" + strName + ".png");
        ASSERT_TRUE(pWindow->grab().toImage().save(QString::fromStdString(path.string()), "PNG"))
            << path;
    }
    // Connected to the simulated CPU with an SF LED flashing and RUN lit.
    void ShowConnected()
    {
        m_Cpus[0].identity.sOrderNumber = "RUVI 315-2AG10-0AB0";
        Open("127.0.45.1");
        ASSERT_FALSE(HasFatalFailure());
        Cpu().SetLed(sim::kLedSF, {true, 1});
        ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }));
    }

    void SaveImage(const QImage& image, const std::string& strName)
    {
        const std::filesystem::path path = m_Folder / ("cpubench-" + strName + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
    }
    // The tray menu as it opens, in the language in use.
    void SaveTrayMenu(const std::string& strName)
    {
        QMenu& menu = m_Presenter.TrayWindow()->Menu();
        menu.popup(QPoint(0, 0));
        WaitFor([] { return false; }, 100);
        SaveImage(menu.grab().toImage(), strName);
        menu.close();
    }

    std::filesystem::path m_Folder;
};
} // namespace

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
