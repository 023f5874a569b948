#pragma once
// What the main window's tools, help and log commands and its toolbar need
// beyond the window's controls: the forms they show, the desktop's document
// viewer, and the start of other programs. The Windows tools of these
// commands become their Linux equivalents; an item without one is hidden.

#include <filesystem>
#include <string>
#include <vector>

namespace editor
{
// How a started program's window should appear; Linux desktops decide this
// themselves, so it is only passed on.
enum class EWindowStyle
{
    NormalFocus,
    MinimizedFocus,
};

class IProgramLauncher
{
public:
    virtual ~IProgramLauncher() = default;
    // Starts the program (argv[0], looked up in PATH) with its arguments, no
    // shell between, detached: the editor neither waits for it nor keeps
    // it. False when it could not be started.
    virtual bool Start(const std::vector<std::string>& argv, EWindowStyle eStyle) = 0;
};

// The launcher of the program: a detached process of its own session.
IProgramLauncher& ProgramLauncher();

// The forms and services of the window that the commands call.
class IToolWindows
{
public:
    virtual ~IToolWindows() = default;
    // Each modal over the main window.
    virtual void ShowReconfig() = 0;
    virtual void ShowSettle() = 0;
    virtual void ShowOptions() = 0;
    virtual void ShowInfo() = 0;
    // A new file-version report at each showing.
    virtual void ShowFileInfo() = 0;
    // The desktop's viewer for the document, else the program's own text
    // window; false when the document could not be read.
    virtual bool OpenDocument(const std::string& szPath) = 0;
    // The command's output in the text window, for a desktop without a
    // terminal.
    virtual void ShowCommandOutput(const std::vector<std::string>& command) = 0;
};

// Extras items without a Linux equivalent: DCOM configuration (5) and the
// user management (7). They are hidden in every language and do nothing.
inline constexpr int kExtrasWithoutTool[] = {5, 7};

// The command line of a command run in the desktop's terminal, which stays
// open after it until the user closes it.
std::vector<std::string> TerminalCommand(const std::vector<std::string>& command);
// Extras 8: the state of both services (in a terminal, else in the text
// window); Extras 9: their journal; Help 3: the system's name and version.
std::vector<std::string> ServicesCommand();
std::vector<std::string> EventLogCommand();
std::vector<std::string> SystemInfoCommand();
// Log 1 and 2 name the tag server's logs, which lie in its root folder: the
// one TAGSERVER_ROOT names (the demo's run folder), else the editor's
// program folder, which an installation shares with the tag server.
std::filesystem::path LogRootFolder(const std::filesystem::path& programFolder);
} // namespace editor
