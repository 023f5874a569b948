// Tagforge, the project editor: the main window over the libraries beside
// the program.

#include "editor/mainwindow/LibraryBinding.h"
#include "editor/mainwindow/MainWindow.h"
#include "editor/mainwindow/Settings.h"
#include "platform/ProgramFolder.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    // Before the window system is asked for anything: a terminal needs none.
    if (argc == 2 && std::string_view(argv[1]) == "--help")
    {
        std::printf("usage: tagforge [-DEMO] [-TEST]\n"
                    "The tag server's project editor: File, New or Open, a network and its\n"
                    "stations in the tree, their tags in the grid, File, Save.\n"
                    "  -DEMO  the online view reads the demo OPC server (opcdemo)\n"
                    "  -TEST  no look for an installed tag server; the device test is offered\n"
                    "Help: ?, Content (Tagforge_E.html beside the program).\n");
        return 0;
    }
    // QApplication must exist before any widget; the --help check above comes first so it needs no
    // display.
    QApplication app(argc, argv);
    // The program name is left out, so -DEMO and -TEST arrive as plain elements.
    std::vector<std::string> args(argv + 1, argv + argc);
    editor::CLibraryBinding libraries(platform::GetExecutableFolder());
    editor::CRegistrySettings settings;
    editor::CApplicationExit exit;
    // libraries, settings and exit live on main's stack and last until exec returns.
    const auto pWindow = editor::StartTagforge(args, libraries, settings, exit,
                                               platform::GetProgramFolder("TAGFORGE_ROOT"));
    // Without a window the program ends with 1 and never enters the event loop.
    if (!pWindow)
        return 1;
    return QApplication::exec();
}
