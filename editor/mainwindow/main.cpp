// Tagforge, the project editor: the main window over the libraries beside
// the program.

#include "editor/mainwindow/LibraryBinding.h"
#include "editor/mainwindow/MainWindow.h"
#include "editor/mainwindow/Settings.h"
#include "platform/ProgramFolder.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    editor::CLibraryBinding libraries(platform::GetExecutableFolder());
    editor::CRegistrySettings settings;
    editor::CApplicationExit exit;
    const auto pWindow = editor::StartTagforge(args, libraries, settings, exit,
                                               platform::GetProgramFolder("TAGFORGE_ROOT"));
    if (!pWindow)
        return 1;
    return QApplication::exec();
}
