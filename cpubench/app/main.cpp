// Cpubench: the CPU operator tool. Shows one PLC's identification, LEDs and
// mode switch and requests RUN, STOP and memory reset.

#include "cpubench/app/QtWindows.h"
#include "platform/StopSignals.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    // The arguments as received: QApplication takes its own out of argv.
    const std::vector<const char*> args(argv, argv + argc);
    platform::CStopSignals stopSignals; // before any other thread
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    cpubench::CReportBridge* pBridge = nullptr;
    auto bridge = std::make_shared<cpubench::CReportBridge>(&application);
    pBridge = bridge.get();
    cpubench::CQtPresenter presenter;
    cpubench::CCpubenchApp app(presenter, bridge);
    presenter.SetApp(&app);
    presenter.SetBridge(pBridge);
    pBridge->SetHandlers([&app](cpubench::SWorkerReport& report) { app.OnPlcData(report); },
                         [&app](const std::string& strText) { app.ShowError(strText); });
    // Shutdown removes the tray icon and ends the event loop.
    auto shutdown = [&app] { app.Shutdown(); };
    stopSignals.Start([&application, shutdown](int)
                      { QMetaObject::invokeMethod(&application, shutdown, Qt::QueuedConnection); });

    app.Start(args);
    const int nResult = application.exec();
    app.Shutdown();
    stopSignals.Stop();
    // A worker that outlived its bounded stop may still be in a library call:
    // it must not meet the static destructors.
    std::fflush(nullptr);
    _exit(nResult);
}
