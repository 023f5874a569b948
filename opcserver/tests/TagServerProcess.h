#pragma once
// Test support: the tagserver program as a process of its own, with its root
// (INI, LOG), registry, registration file and socket in the test's folder, and
// the opcclient program run against it (one command, or a watch whose lines
// the test reads as they come).

#include "platform/tests/ProcessWait.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tagserver::test
{
// At most 120 s: a loaded machine starts processes slowly.
constexpr std::chrono::seconds kProcessLimit{120};

inline bool WaitUntil(const std::function<bool()>& condition)
{
    return platform::test::WaitUntil(condition, kProcessLimit);
}

// Starts a program with its standard output and error into the file, or on a
// pipe (pOutput gets the reading end) when the file is empty.
inline pid_t SpawnProgram(const char* szProgram, const std::vector<std::string>& args,
                          const std::filesystem::path& output, int* pOutput = nullptr)
{
    std::vector<char*> argv{const_cast<char*>(szProgram)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output.empty())
    {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    }
    else
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, szProgram, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (pOutput != nullptr)
        *pOutput = pipeFds[0];
    else if (pipeFds[0] >= 0)
        ::close(pipeFds[0]);
    return pid;
}

using platform::test::KillProcess;

class CTagServerProcess
{
public:
    // Makes folder/root with INI and LOG and points the server's override
    // variables of this process, and so of the server and its clients, there.
    explicit CTagServerProcess(const std::filesystem::path& folder) : m_Folder(folder)
    {
        std::filesystem::create_directories(IniFolder());
        std::filesystem::create_directories(Root() / "LOG");
        ::setenv("TAGSERVER_ROOT", Root().c_str(), 1);
        ::setenv("RUVI_REGISTRY_HKLM", (folder / "hklm.ini").c_str(), 1);
        ::setenv("RUVI_OPC_REGISTRATION", (folder / "opc-servers.ini").c_str(), 1);
        ::setenv("RUVI_OPC_SOCKET", (folder / "opc.sock").c_str(), 1);
    }
    ~CTagServerProcess()
    {
        Kill();
        for (const char* name :
             {"TAGSERVER_ROOT", "RUVI_REGISTRY_HKLM", "RUVI_OPC_REGISTRATION", "RUVI_OPC_SOCKET"})
            ::unsetenv(name);
    }
    CTagServerProcess(const CTagServerProcess&) = delete;
    CTagServerProcess& operator=(const CTagServerProcess&) = delete;

    std::filesystem::path Root() const { return m_Folder / "root"; }
    // Where the project goes: Tagserver.ini and its network and tag files.
    std::filesystem::path IniFolder() const { return Root() / "INI"; }
    std::string Output() const { return platform::test::ReadFile(m_Folder / "out"); }
    std::string Log() const { return platform::test::ReadFile(Root() / "LOG" / "Log1.txt"); }
    pid_t Pid() const { return m_Pid; }

    // Starts tagserver with the arguments, its output into the file "out".
    void Start(const std::vector<std::string>& args)
    {
        m_Pid = SpawnProgram(TAGSERVER_PATH, args, m_Folder / "out");
        ASSERT_GT(m_Pid, 0);
    }
    // A console run (-debug) that serves clients once it asks for q.
    bool StartDebug()
    {
        Start({"-debug"});
        return m_Pid > 0 && WaitForOutput("Press q to exit\n");
    }
    bool WaitForOutput(const std::string& text)
    {
        return WaitUntil([&] { return Output().find(text) != std::string::npos; });
    }
    // The exit code, or -1000 when the program did not end in time.
    int WaitForExit(std::chrono::milliseconds limit = kProcessLimit)
    {
        return platform::test::WaitForProcessExit(m_Pid, limit);
    }
    // Ctrl-C, then the exit code.
    int Stop()
    {
        if (m_Pid > 0)
            ::kill(m_Pid, SIGINT);
        return WaitForExit();
    }
    void Kill() { KillProcess(m_Pid); }

private:
    std::filesystem::path m_Folder;
    pid_t m_Pid = -1;
};

// The output lines of opcclient with these arguments, and its exit code.
inline int RunOpcClient(const std::string& strArgs, std::vector<std::string>& lines)
{
    lines.clear();
    std::FILE* pipe = ::popen((std::string(OPCCLIENT_PATH) + " " + strArgs + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char szLine[1024];
    while (std::fgets(szLine, sizeof szLine, pipe) != nullptr)
    {
        std::string strLine = szLine;
        if (!strLine.empty() && strLine.back() == '\n')
            strLine.pop_back();
        lines.push_back(strLine);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until opcclient reads the items (separated by blanks): a started
// server serves its stations' items; its last lines otherwise.
inline ::testing::AssertionResult WaitUntilReadable(const std::string& strItems)
{
    std::vector<std::string> lines;
    if (WaitUntil([&] { return RunOpcClient("read " + strItems, lines) == 0; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "opcclient read " << strItems << ": " << ::testing::PrintToString(lines);
}

// Each text after the one before it.
inline void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t at = 0;
    for (const auto& part : parts)
    {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "\"" << part << "\" missing in order in:\n" << text;
        at = found + part.size();
    }
}

// "opcclient watch" running beside the test: its lines ("item\tvalue\tquality
// \ttime") are read as they come, with a limit on every wait.
class COpcClientWatch
{
public:
    explicit COpcClientWatch(const std::vector<std::string>& items,
                             const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = options;
        args.emplace_back("watch");
        args.insert(args.end(), items.begin(), items.end());
        m_Pid = SpawnProgram(OPCCLIENT_PATH, args, {}, &m_iOutput);
    }
    ~COpcClientWatch()
    {
        KillProcess(m_Pid);
        if (m_iOutput >= 0)
            ::close(m_iOutput);
    }
    COpcClientWatch(const COpcClientWatch&) = delete;
    COpcClientWatch& operator=(const COpcClientWatch&) = delete;

    bool Started() const { return m_Pid > 0; }
    // Everything the watch printed so far.
    const std::string& Seen() const { return m_strSeen; }

    // The next line, or none when none came within the limit or the watch ended.
    std::optional<std::string> NextLine(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            const std::size_t eol = m_strPending.find('\n');
            if (eol != std::string::npos)
            {
                std::string strLine = m_strPending.substr(0, eol);
                m_strPending.erase(0, eol + 1);
                return strLine;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd wait{m_iOutput, POLLIN, 0};
            if (m_iOutput < 0 || left.count() <= 0 ||
                ::poll(&wait, 1, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            char buffer[512];
            const ssize_t n = ::read(m_iOutput, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            m_strPending.append(buffer, static_cast<std::size_t>(n));
            m_strSeen.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Reads lines until one of the item has this quality text ("0x00C0") and,
    // when the condition is given, a value text that it accepts; false when
    // none came within the limit.
    bool WaitForLine(const std::string& strItem, const std::string& strQuality,
                     const std::function<bool(const std::string&)>& valueCondition = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            const auto line = NextLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
            if (!line)
                return false;
            const auto fields = Fields(*line);
            if (fields.size() >= 3 && fields[0] == strItem && fields[2] == strQuality &&
                (!valueCondition || valueCondition(fields[1])))
                return true;
        }
        return false;
    }

    // The same for one exact value text.
    bool WaitForValue(const std::string& strItem, const std::string& strQuality,
                      const std::string& strValue)
    {
        return WaitForLine(strItem, strQuality,
                           [&](const std::string& s) { return s == strValue; });
    }

    static std::vector<std::string> Fields(const std::string& strLine)
    {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t tab; (tab = strLine.find('\t', at)) != std::string::npos; at = tab + 1)
            fields.push_back(strLine.substr(at, tab - at));
        fields.push_back(strLine.substr(at));
        return fields;
    }

private:
    pid_t m_Pid = -1;
    int m_iOutput = -1;
    std::string m_strPending;
    std::string m_strSeen;
};
} // namespace tagserver::test
