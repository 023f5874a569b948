/*
 * Builds the command lines of the Extras, Help and Log menus, starts other programs through a
 * detached launcher, and routes menu and toolbar clicks to the tool windows, the launcher or the
 * notifier. frmOPC holds non-owning pointers to an IToolWindows and an IProgramLauncher. Tools()
 * and Launcher() raise errObjectNotSet until SetTools has run, so SetTools must come before any
 * click handler. Each handler's work runs inside RunGuarded under its own name; only Help 1 goes
 * through IgnoringFailure and its own message. The toolbar's buttons reach the same menu handlers.
 */
#include "editor/mainwindow/ToolCommands.h"

#include "editor/mainwindow/MainForm.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"
#include "platform/ProgramFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace editor
{
namespace
{
// The terminal's shell runs the command given as its arguments, so no text
// becomes part of a script; then it waits for the user.
constexpr const char* kKeepOpenScript = "\"$@\"; read -r _";
// Unlike kKeepOpenScript it takes no arguments; the final read waits for Enter so the terminal
// stays open over the output.
constexpr const char* kSystemInfoScript = "cat /etc/os-release; echo; uname -a; read -r _";

// Two forks: the program's parent ends at once and is reaped here, so the
// program belongs to no one in the editor and leaves no zombie. A pipe that
// exec closes tells whether it started.
class CDetachedLauncher final : public IProgramLauncher
{
public:
    // The window style is not used. args points into argv's strings, which stay unchanged until
    // exec copies them.
    bool Start(const std::vector<std::string>& argv, EWindowStyle) override
    {
        if (argv.empty())
            return false;
        std::vector<char*> args;
        for (const std::string& szArg : argv)
            args.push_back(const_cast<char*>(szArg.c_str()));
        args.push_back(nullptr);
        // With O_CLOEXEC a successful exec closes the write end without a byte written, so the
        // parent reads end-of-file; a failed exec writes its errno first.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return false;
        const pid_t child = ::fork();
        // The middle child leaves the editor's session with setsid, forks the program and exits at
        // once, so the program is reparented away from the editor.
        if (child == 0)
        {
            ::close(report[0]);
            ::setsid();
            if (::fork() == 0)
            {
                // The editor's signal mask is not the program's.
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                // Standard input becomes /dev/null so the program cannot read the editor's
                // terminal; if the open fails, input stays as inherited.
                const int devNull = ::open("/dev/null", O_RDWR);
                if (devNull >= 0)
                    ::dup2(devNull, 0);
                ::execvp(args[0], args.data());
                // errno is saved before the write, which may change it.
                const int error = errno;
                [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
                ::_exit(127);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        // fork failed: there is no child to reap, so the read end is closed and nothing started.
        if (child < 0)
        {
            ::close(report[0]);
            return false;
        }
        // Reaps the middle child, which exits right after its fork, so this wait is short; EINTR
        // only repeats it.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        int error = 0;
        ssize_t n;
        // Blocks until the program's exec closes the pipe (0 bytes) or a failed exec writes its
        // errno (sizeof error bytes); an interrupted read is retried.
        while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        ::close(report[0]);
        // Only end-of-file counts as started; a written errno or a read error gives false, and the
        // errno's value is not used.
        return n == 0;
    }
};
} // namespace

// One launcher for the whole program, made on the first call.
IProgramLauncher& ProgramLauncher()
{
    static CDetachedLauncher s_Launcher;
    return s_Launcher;
}

// For {"ls", "-l"} the result is x-terminal-emulator -e sh -c kKeepOpenScript sh ls -l: the second
// "sh" becomes $0, so "$@" expands to exactly ls and -l.
std::vector<std::string> TerminalCommand(const std::vector<std::string>& command)
{
    std::vector<std::string> argv{"x-terminal-emulator", "-e", "sh", "-c", kKeepOpenScript, "sh"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// Returned bare, so Extras 8 can wrap it for a terminal or pass it to ShowCommandOutput.
std::vector<std::string> ServicesCommand()
{
    return {"systemctl", "status", "TovcomHost", "RuviOpcServer"};
}

std::vector<std::string> EventLogCommand()
{
    return TerminalCommand({"journalctl", "-u", "TovcomHost", "-u", "RuviOpcServer"});
}

std::vector<std::string> SystemInfoCommand()
{
    return {"x-terminal-emulator", "-e", "sh", "-c", kSystemInfoScript};
}

// An empty TAGSERVER_ROOT counts as unset and gives the program folder.
std::filesystem::path LogRootFolder(const std::filesystem::path& programFolder)
{
    const char* pszRoot = std::getenv("TAGSERVER_ROOT");
    return pszRoot != nullptr && *pszRoot != '\0' ? std::filesystem::path(pszRoot) : programFolder;
}

// Neither object is owned; both must outlive every click handler that reaches them.
void frmOPC::SetTools(IToolWindows& windows, IProgramLauncher& launcher)
{
    m_pTools = &windows;
    m_pLauncher = &launcher;
}

IToolWindows& frmOPC::Tools() const
{
    if (m_pTools == nullptr)
        Raise(errObjectNotSet);
    return *m_pTools;
}

IProgramLauncher& frmOPC::Launcher() const
{
    if (m_pLauncher == nullptr)
        Raise(errObjectNotSet);
    return *m_pLauncher;
}

void frmOPC::mnuExtras_Click(int nIndex)
{
    CProgramState& state = Main();
    RunGuarded("frmOPC.mnuExtras_Click",
               [&]
               {
                   switch (nIndex)
                   {
                   case 1:
                       // Items 1 and 2 show the load or save warnings in the same warnings grid
                       // and label.
                       state.gLoadWarnings().Show(m_Controls.grids[EGrid::vsgWarnings],
                                                  m_Controls.lblWarnings);
                       break;
                   case 2:
                       state.gSaveWarnings().Show(m_Controls.grids[EGrid::vsgWarnings],
                                                  m_Controls.lblWarnings);
                       break;
                   case 8:
                       // The services' state; without a terminal in the text window.
                       if (!Launcher().Start(TerminalCommand(ServicesCommand()),
                                             EWindowStyle::MinimizedFocus))
                           Tools().ShowCommandOutput(ServicesCommand());
                       break;
                   case 9:
                       // The result is dropped, so a journal that cannot start shows no message.
                       Launcher().Start(EventLogCommand(), EWindowStyle::NormalFocus);
                       break;
                   case 10:
                       // Without a project item 10 does nothing; with unsaved changes it shows
                       // message 261 instead of the dialog.
                       if (!state.gOPC)
                           break;
                       if (state.gOPC->bOpcProjectDirty())
                           Notifier().ShowMessage(GetText(261));
                       else
                           Tools().ShowReconfig();
                       break;
                   case 11:
                       // Only the project's own folder: a new project has
                       // none yet, and after a Save as answered No the folder
                       // holds another's files.
                       if (!state.gOPC || !state.gOPC->bOwnsProjectFolder())
                           Notifier().ShowMessage(GetText(266));
                       else
                           Tools().ShowSettle();
                       break;
                   case 12:
                       Tools().ShowOptions();
                       break;
                   default:
                       // 3, 4 and 6 are submenus; 5 and 7 have no Linux tool.
                       break;
                   }
               });
}

void frmOPC::mnuLog_Click(int nIndex)
{
    // Other indices return before RunGuarded is entered.
    if (nIndex != 1 && nIndex != 2)
        return;
    RunGuarded("frmOPC.mnuLog_Click",
               [&]
               {
                   const std::string szName = nIndex == 1 ? "LOG1.TXT" : "LOG2.TXT";
                   // The tag server writes "Log1.txt".
                   const std::filesystem::path root = LogRootFolder(m_ProgramFolder);
                   // Without a result from ResolveInFolder, the path is root/LOG/name as spelled,
                   // and message 201 names that path.
                   const auto resolved = platform::ResolveInFolder(root, "LOG/" + szName);
                   const std::string szPath =
                       resolved ? resolved->string() : (root / "LOG" / szName).string();
                   if (!CheckFileExists(szPath))
                   {
                       Notifier().ShowMessage(GetText(201) + " " + szPath);
                       return;
                   }
                   // The file exists but could not be opened: errFileNotFound goes to RunGuarded's
                   // handling.
                   if (!Tools().OpenDocument(szPath))
                       Raise(errFileNotFound);
               });
}

void frmOPC::mnuHelp_Click(int nIndex)
{
    if (nIndex == 1)
    {
        // Every failure of the help gives its own message, never the error box.
        bool bOpened = false;
        IgnoringFailure(
            [&]
            {
                const std::string& szFile = Main().gszHelpFile;
                // Short-circuits: an empty name, a missing file or a failed open each leave
                // bOpened false and lead to message 296.
                bOpened =
                    !szFile.empty() && CheckFileExists(szFile) && Tools().OpenDocument(szFile);
            });
        if (!bOpened)
            Notifier().ShowMessage(GetText(296));
        return;
    }
    RunGuarded("frmOPC.mnuHelp_Click",
               [&]
               {
                   switch (nIndex)
                   {
                   case 2:
                       Tools().ShowInfo();
                       break;
                   case 3:
                       // A terminal that cannot start raises errFileNotFound inside the guard.
                       if (!Launcher().Start(SystemInfoCommand(), EWindowStyle::NormalFocus))
                           Raise(errFileNotFound);
                       break;
                   case 4:
                       Tools().ShowFileInfo();
                       break;
                   default:
                       break;
                   }
               });
}

void frmOPC::Toolbar1_ButtonClick(int nButton)
{
    RunGuarded("frmOPC.Toolbar1_ButtonClick",
               [&]
               {
                   switch (nButton)
                   {
                   // Buttons 2 to 4 are File items 1 to 3; button 3, for instance, calls
                   // mnuFile_Click(2).
                   case 2:
                   case 3:
                   case 4:
                       mnuFile_Click(nButton - 1);
                       break;
                   case 6:
                       // Button 6's action follows its Tag: 0 deletes the selected tags, 1 is Edit
                       // 2, 2 is Edit 4, any other does nothing.
                       switch (m_Controls.toolbar.Tag(6))
                       {
                       case 0:
                           m_TagList.DeleteSelectedTags();
                           break;
                       case 1:
                           mnuEdit_Click(2);
                           break;
                       case 2:
                           mnuEdit_Click(4);
                           break;
                       default:
                           break;
                       }
                       break;
                   case 8:
                       // Button 8 is Extras 10, with the same unsaved-changes check.
                       mnuExtras_Click(10);
                       break;
                   default:
                       break;
                   }
               });
}
} // namespace editor
