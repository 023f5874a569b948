// Cpubench: the CPU operator tool. Shows one PLC's identification, LEDs and
// mode switch and requests RUN, STOP and memory reset.

#include "cpubench/app/QtWindows.h"
#include "platform/StopSignals.h"

#include <QApplication>

#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    // Before the window system is asked for anything: a terminal needs none.
    // Other words stay ignored, and -h stays the hidden start.
    if (argc == 2 && std::string_view(argv[1]) == "--help")
    {
        std::printf(
            "usage: cpubench [-D:NAME [-C:COMn] [-R:n] [-W:2 -Y:ADDRESS -Z:SLOT] [-H] [-T] ...]\n"
            "One CPU's identification, LEDs and mode switch, with RUN, STOP and memory reset.\n"
            "Without -D the tool starts unconnected (CPU, New connection).\n"
            "  -D:NAME     name of the connection (needed for the other options to count)\n"
            "  -C:COMn     COM port of the MPI adapter        -P:n  its baud rate (38400)\n"
            "  -R:n        MPI address of the CPU (2)         -O:n  own MPI address (31)\n"
            "  -M:n        highest MPI address on the bus (31)\n"
            "  -W:2        ISO-on-TCP instead of MPI          -Z:n  slot of the CPU\n"
            "  -Y:n        the CPU's IP address as one number, first byte highest\n"
            "              (127.0.0.3 is 2130706435)          -X:n  the local one\n"
            "  -S:TEXT     description    -L:DEU  language    -H  tray icon only    -T  topmost\n"
            "Help: ?, Content (cpubench_e.html beside the program).\n");
        return 0;
    }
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
