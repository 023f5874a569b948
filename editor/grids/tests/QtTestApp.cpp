/*
 * Widget test programs share these helpers. QtTestApp makes one QApplication, on the offscreen
 * platform unless QT_QPA_PLATFORM is already set. Settle runs queued handlers between simulated
 * inputs. ScreenshotFolder and SaveScreenshot place and write pictures. KeyTarget gives the focus
 * back after a modal box has taken the active window.
 */
#include "editor/grids/tests/QtTestApp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace editor::test
{
QApplication& QtTestApp()
{
    // These are statics because QApplication keeps references to argc and argv for as long as it
    // lives.
    static int s_nArgc = 1;
    static char s_szName[] = "ruvi-widget-test";
    static char* s_argv[] = {s_szName, nullptr};
    // The platform must be chosen in the environment before the application is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made on the first call and never deleted, so later calls return the same application.
    static QApplication* s_pApp = new QApplication(s_nArgc, s_argv);
    return *s_pApp;
}

void Settle()
{
    // Five passes let handlers that were posted during an earlier pass run as well.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::filesystem::path ScreenshotFolder()
{
    const char* pszFolder = std::getenv("RUVI_SCREENSHOTS");
    // An empty RUVI_SCREENSHOTS counts as unset.
    std::filesystem::path folder =
        pszFolder != nullptr && *pszFolder != '\0'
            ? std::filesystem::path(pszFolder)
            : std::filesystem::temp_directory_path() / "ruvi-screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

bool SaveScreenshot(const QImage& image, const std::string& szFile)
{
    const std::filesystem::path path = ScreenshotFolder() / szFile;
    if (!image.save(QString::fromStdString(path.string()), "PNG"))
        return false;
    std::printf("screenshot %s\n", path.c_str());
    return true;
}

QWidget* KeyTarget(QWidget& window, QWidget& grid, QWidget* pEditor)
{
    // Refocusing happens only when nothing has the focus. The open editor is preferred over the
    // grid.
    if (QApplication::focusWidget() == nullptr)
    {
        QApplication::setActiveWindow(&window);
        (pEditor != nullptr ? pEditor : &grid)->setFocus();
    }
    QWidget* pFocus = QApplication::focusWidget();
    // Falls back to the grid if setting the focus did not take.
    return pFocus != nullptr ? pFocus : &grid;
}
} // namespace editor::test
