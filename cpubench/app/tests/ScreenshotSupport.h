#pragma once
// Pictures of Cpubench's windows for people to look at (scripts/screenshots):
// a fixture that saves cpubench-<window>.png into RUVI_SCREENSHOTS, else into
// the test's own folder, so that the windows are still drawn and checked.

#include "cpubench/app/tests/WindowTestSupport.h"

#include <QMenu>

#include <cstdlib>
#include <filesystem>

namespace cpubench::test
{
class CpubenchScreenshots : public CpubenchWindow
{
protected:
    explicit CpubenchScreenshots(tovcom::test::ELineKind kind = tovcom::test::ELineKind::IsoOnTcp)
        : CpubenchWindow(kind)
    {
    }
    void SetUp() override
    {
        const char* pszFolder = std::getenv("RUVI_SCREENSHOTS");
        m_ShotFolder = pszFolder != nullptr && *pszFolder != '\0'
                           ? std::filesystem::path(pszFolder)
                           : m_Folder.Path() / "screenshots";
        std::filesystem::create_directories(m_ShotFolder);
        CpubenchWindow::SetUp();
    }
    void Save(QWidget* pWindow, const std::string& strName)
    {
        WaitFor([] { return false; }, 300); // let the LEDs and layout settle
        const std::filesystem::path path = m_ShotFolder / ("cpubench-" + strName + ".png");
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
        const std::filesystem::path path = m_ShotFolder / ("cpubench-" + strName + ".png");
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

    std::filesystem::path m_ShotFolder;
};
} // namespace cpubench::test
