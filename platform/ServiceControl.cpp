/*
 * Implements IServiceControl on systemd by running systemctl as a child process, without a shell,
 * and reading its exit status and output. Each failure is kept as a code and a text for LastError
 * and LastErrorText. Install writes a unit file rendered from a template, then reloads and enables
 * it. Start and Stop queue the job with --no-block, and WaitWhilePending polls QueryState until
 * the pending state ends. NotifyServiceManager reports the program's own state over the
 * notification socket.
 */
#include "platform/ServiceControl.h"

#include "platform/Clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform
{
namespace
{
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that contains from, as "%" to
    // "%%", is not scanned again: "a%b" becomes "a%%b".
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A program path as one ExecStart word: quoted, with the characters that
// systemd treats specially escaped.
std::string QuoteExec(const std::string& path)
{
    std::string word = "\"";
    for (const char c : path)
    {
        // A backslash escapes quotes and backslashes inside the quoted word, while % and $ are
        // doubled so systemd expands no specifier or variable: /opt/a$b becomes "/opt/a$$b".
        if (c == '"' || c == '\\')
            word.push_back('\\');
        if (c == '%')
            word.push_back('%');
        if (c == '$')
            word.push_back('$');
        word.push_back(c);
    }
    word.push_back('"');
    return word;
}

struct SRunResult
{
    int nError = 0; // errno when the program could not be run
    // Exit code, or 128 plus the signal number for a killed child (SIGTERM gives 143), or -1 when
    // it never ran.
    int nStatus = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Runs a program with fixed arguments (no shell) and collects its output.
SRunResult Run(const std::vector<std::string>& argv)
{
    SRunResult result;
    int outPipe[2];
    int errPipe[2];
    // Both pipes close on exec; only the dup2 copies, which lose that flag, reach the child as its
    // stdout and stderr.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
    {
        result.nError = errno;
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
    {
        result.nError = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for a bare name such as "systemctl" and returns the error number
    // instead of setting errno.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write ends are closed right after the spawn, so ReadAll sees end of file once
    // the child exits; left open, the reads would never end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0)
    {
        result.nError = rc;
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    // systemctl's answers are short; stdout is read to its end first.
    result.out = ReadAll(outPipe[0]);
    result.err = ReadAll(errPipe[0]);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string FirstLine(const std::string& text)
{
    const std::size_t end = text.find('\n');
    return text.substr(0, end);
}

class CSystemdServiceControl : public IServiceControl
{
public:
    CSystemdServiceControl()
    {
        const char* unitDir = std::getenv("RUVI_SYSTEMD_UNIT_DIR");
        // One environment variable may move the unit folder and another choose the systemctl
        // program; an empty value counts as unset.
        m_UnitDir = unitDir && *unitDir ? unitDir : "/etc/systemd/system";
        const char* systemctl = std::getenv("RUVI_SYSTEMCTL");
        // A chosen systemctl also skips the check in ManagerAvailable that systemd is running.
        m_bChosen = systemctl && *systemctl;
        m_Systemctl = m_bChosen ? systemctl : "systemctl";
    }

    EServiceResult Install(const SServiceDefinition& definition) override
    {
        if (!ManagerAvailable())
            return EServiceResult::ManagerUnavailable;
        const std::string text = RenderUnitFile(definition);
        if (text.empty())
            return Fail(EINVAL, std::strerror(EINVAL));
        const std::filesystem::path file = UnitFile(definition.name);
        // O_EXCL makes an existing unit file of that name a failure (EEXIST) instead of
        // overwriting it.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fail(errno, std::strerror(errno));
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int writeError = errno;
        ::close(fd);
        // A short write removes the partial file, so no truncated unit is left behind.
        if (!written)
        {
            ::unlink(file.c_str());
            return Fail(writeError, std::strerror(writeError));
        }
        if (!Systemctl({"daemon-reload"}) || !Systemctl({"enable", "--", Unit(definition.name)}))
        {
            // Copied first because the cleanup's own systemctl call overwrites the last error; the
            // file is removed and systemd reloaded so it forgets the unit.
            const int error = m_nLastError;
            const std::string errorText = m_LastErrorText;
            ::unlink(file.c_str());
            Systemctl({"daemon-reload"});
            return Fail(error, errorText);
        }
        return EServiceResult::Ok;
    }

    EServiceResult Remove(const std::string& name) override
    {
        if (const EServiceResult r = Installed(name); r != EServiceResult::Ok)
            return r;
        if (!Systemctl({"disable", "--", Unit(name)}))
            return EServiceResult::Failed;
        if (::unlink(UnitFile(name).c_str()) != 0 && errno != ENOENT)
            return Fail(errno, std::strerror(errno));
        Systemctl({"daemon-reload"});
        return EServiceResult::Ok;
    }

    EServiceResult QueryState(const std::string& name, EServiceState& state) override
    {
        if (!ManagerAvailable())
            return EServiceResult::ManagerUnavailable;
        SRunResult r;
        // The "--" keeps a name that begins with a dash from being read as an option.
        if (!Systemctl({"show", "--property=LoadState,ActiveState", "--", Unit(name)}, &r))
            return EServiceResult::Failed;
        std::string load;
        std::string active;
        std::size_t at = 0;
        while (at < r.out.size())
        {
            std::size_t end = r.out.find('\n', at);
            if (end == std::string::npos)
                end = r.out.size();
            const std::string line = r.out.substr(at, end - at);
            // rfind at 0 tests for a prefix; 10 and 12 are the lengths of the two prefixes, so
            // "ActiveState=active" yields "active".
            if (line.rfind("LoadState=", 0) == 0)
                load = line.substr(10);
            else if (line.rfind("ActiveState=", 0) == 0)
                active = line.substr(12);
            at = end + 1;
        }
        // An empty LoadState, as from output without that line, is also taken as not installed.
        if (load == "not-found" || load.empty())
        {
            Fail(ENOENT, "The service " + name + " is not installed");
            return EServiceResult::NotInstalled;
        }
        // reloading counts as Running; any state not named here, such as inactive or failed, is
        // Stopped.
        if (active == "active" || active == "reloading")
            state = EServiceState::Running;
        else if (active == "activating")
            state = EServiceState::StartPending;
        else if (active == "deactivating")
            state = EServiceState::StopPending;
        else
            state = EServiceState::Stopped;
        return EServiceResult::Ok;
    }

    EServiceResult Start(const std::string& name) override
    {
        if (const EServiceResult r = Installed(name); r != EServiceResult::Ok)
            return r;
        // --no-block returns once the job is queued; the caller follows the start through
        // WaitWhilePending.
        if (!Systemctl({"start", "--no-block", "--", Unit(name)}))
            return EServiceResult::Refused;
        return EServiceResult::Ok;
    }

    EServiceResult Stop(const std::string& name) override
    {
        EServiceState state = EServiceState::Stopped;
        if (const EServiceResult r = QueryState(name, state); r != EServiceResult::Ok)
            return r;
        // A service already stopped or stopping is refused with ESRCH rather than sent a second
        // stop.
        if (state == EServiceState::Stopped || state == EServiceState::StopPending)
        {
            Fail(ESRCH, "The service " + name + " is not running");
            return EServiceResult::Refused;
        }
        if (!Systemctl({"stop", "--no-block", "--", Unit(name)}))
            return EServiceResult::Refused;
        return EServiceResult::Ok;
    }

    int LastError() const override { return m_nLastError; }
    std::string LastErrorText() const override { return m_LastErrorText; }

private:
    static std::string Unit(const std::string& name) { return name + ".service"; }
    std::filesystem::path UnitFile(const std::string& name) const { return m_UnitDir / Unit(name); }

    EServiceResult Fail(int error, const std::string& text)
    {
        m_nLastError = error;
        m_LastErrorText = text;
        return EServiceResult::Failed;
    }

    bool ManagerAvailable()
    {
        // As sd_booted(): systemd runs when its runtime folder exists.
        if (m_bChosen || ::access("/run/systemd/system", F_OK) == 0)
            return true;
        Fail(ENOENT, "systemd is not running");
        return false;
    }

    EServiceResult Installed(const std::string& name)
    {
        EServiceState state = EServiceState::Stopped;
        return QueryState(name, state);
    }

    bool Systemctl(std::vector<std::string> args, SRunResult* pResult = nullptr)
    {
        // args is a copy, so inserting the program name leaves the caller's list untouched, and
        // args[1] below is the subcommand.
        args.insert(args.begin(), m_Systemctl);
        SRunResult r = Run(args);
        if (r.nError != 0)
        {
            Fail(r.nError, m_Systemctl + ": " + std::strerror(r.nError));
            return false;
        }
        if (r.nStatus != 0)
        {
            // The first line of stderr is preferred, then of stdout; with both empty the text is
            // e.g. "systemctl daemon-reload failed".
            const std::string text = FirstLine(r.err.empty() ? r.out : r.err);
            Fail(r.nStatus, text.empty() ? m_Systemctl + " " + args[1] + " failed" : text);
            return false;
        }
        if (pResult)
            *pResult = std::move(r);
        return true;
    }

    std::filesystem::path m_UnitDir;
    std::string m_Systemctl;
    bool m_bChosen = false;
    int m_nLastError = 0;
    std::string m_LastErrorText;
};
} // namespace

std::unique_ptr<IServiceControl> CreateSystemdServiceControl()
{
    return std::make_unique<CSystemdServiceControl>();
}

std::string RenderUnitFile(const SServiceDefinition& definition)
{
    const auto hasBreak = [](const std::string& s) { return s.find_first_of("\r\n") != s.npos; };
    // A line break in any value would start a new line of the unit file, and a relative program
    // path is refused as well; both give the empty text that Install reports as EINVAL.
    if (definition.name.empty() || hasBreak(definition.name) || hasBreak(definition.description) ||
        hasBreak(definition.program.string()) || !definition.program.is_absolute())
        return {};
    std::string text = definition.unitTemplate;
    std::string description = definition.description;
    // Only the description is escaped for systemd specifiers, before it is inserted, so the
    // template's own % signs are untouched.
    ReplaceAll(description, "%", "%%");
    ReplaceAll(text, "@NAME@", definition.name);
    ReplaceAll(text, "@DESCRIPTION@", description);
    ReplaceAll(text, "@EXEC@", QuoteExec(definition.program.string()));
    return text;
}

EServiceState WaitWhilePending(IServiceControl& control, const std::string& name,
                               EServiceState pending, const std::function<void()>& onRound,
                               std::uint32_t limitMs)
{
    const std::uint64_t startMs = Clock().TickMs();
    EServiceState state = pending;
    for (;;)
    {
        // Each round sleeps first, so the first query comes one poll interval after the request.
        Clock().SleepMs(Timeout("ServicePoll", 1000));
        EServiceState now = state;
        // A failed query ends the wait with the last known state, which at first is pending
        // itself.
        if (control.QueryState(name, now) != EServiceResult::Ok)
            return state;
        state = now;
        // limitMs 0 means no limit; e.g. a 5000 ms limit with 1000 ms polls allows about five
        // queries, and onRound runs only for rounds that stay pending.
        if (state != pending || (limitMs != 0 && Clock().TickMs() - startMs >= limitMs))
            return state;
        if (onRound)
            onRound();
    }
}

bool NotifyServiceManager(EServiceState state)
{
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    // Without a notification socket there is no one to tell, which counts as success.
    if (socketPath == nullptr || *socketPath == '\0')
        return true;
    // Running sends READY=1, StartPending only a status, and every other state STOPPING=1.
    const char* message = state == EServiceState::Running        ? "READY=1\nSTATUS=Running"
                          : state == EServiceState::StartPending ? "STATUS=Starting"
                                                                 : "STOPPING=1\nSTATUS=Stopping";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(socketPath);
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0'; // abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The address length covers exactly the path bytes with no terminator, which an abstract name
    // needs; MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    const ssize_t sent = ::sendto(fd, message, std::strlen(message), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address),
                                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
    return sent >= 0;
}
} // namespace platform
