#pragma once
// Test support: tovcomsrv started as a process of its own, with its program
// root (INI, LOG), its socket and its console output in the test's folder.

#include "common/rpc/RpcClientConnection.h"
#include "platform/tests/ProcessWait.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tovcom::test
{
// Polls every 10 ms, at most 10 s.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    return platform::test::WaitUntil(condition, std::chrono::seconds(10));
}

using platform::test::KillProcess;

// The exit code of the process (minus the signal that ended it), forgotten
// once it ended; -1000 when it did not end within 10 s.
inline int WaitForProcessExit(pid_t& pid)
{
    return platform::test::WaitForProcessExit(pid, std::chrono::seconds(10));
}

class CTovcomSrvProcess
{
public:
    // Makes folder/root with INI/TovcomSrv.ini and LOG, and points TOVCOM_ROOT
    // and TOVCOM_PIPE (folder/Tovcom) of this process, and so of the server, there.
    explicit CTovcomSrvProcess(const std::filesystem::path& folder) : m_Folder(folder)
    {
        std::filesystem::create_directories(folder / "root" / "INI");
        std::filesystem::create_directories(folder / "root" / "LOG");
        WriteIni("");
        ::setenv("TOVCOM_ROOT", (folder / "root").c_str(), 1);
        ::setenv("TOVCOM_PIPE", Socket().c_str(), 1);
    }
    ~CTovcomSrvProcess()
    {
        Kill();
        ::unsetenv("TOVCOM_ROOT");
        ::unsetenv("TOVCOM_PIPE");
    }
    CTovcomSrvProcess(const CTovcomSrvProcess&) = delete;
    CTovcomSrvProcess& operator=(const CTovcomSrvProcess&) = delete;

    // TovcomSrv.ini with normal priority and the further [General] lines.
    void WriteIni(const std::string& general)
    {
        std::ofstream(m_Folder / "root" / "INI" / "TovcomSrv.ini")
            << "[General]\r\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\r\n"
            << general;
    }
    // Starts tovcomsrv with the arguments, its output into the file "out".
    void Start(const std::vector<std::string>& args)
    {
        std::vector<char*> argv{const_cast<char*>(TOVCOMSRV_PATH)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (m_Folder / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(::posix_spawn(&m_Pid, TOVCOMSRV_PATH, &actions, nullptr, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }
    void Kill() { KillProcess(m_Pid); }
    // The exit code, or -1000 when the program did not end within 10 s.
    int WaitForExit() { return WaitForProcessExit(m_Pid); }
    pid_t Pid() const { return m_Pid; }
    std::filesystem::path Socket() const { return m_Folder / "Tovcom"; }
    std::filesystem::path LogFile() const { return m_Folder / "root" / "LOG" / "NetLog1.txt"; }
    std::string Output() const { return platform::test::ReadFile(m_Folder / "out"); }
    std::string Log() const { return platform::test::ReadFile(LogFile()); }
    // Until a client can bind on the socket: the server has started listening
    // (the connection logs one L line).
    bool WaitUntilServing()
    {
        return WaitUntil([&] { return tov::rpc::CRpcClientConnection::Open(Socket()) != nullptr; });
    }
    bool WaitForLog(const std::string& text)
    {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; });
    }

private:
    std::filesystem::path m_Folder;
    pid_t m_Pid = -1;
};

// Work in a process of its own: the child runs the work, which sends reports
// (a trivially copyable record) through the reporter, and ends when the work
// returns. The child keeps only its standard streams and its report pipe, so
// that no socket of the test process (a simulator's connection) stays open in it.
template <typename TReport> class CChildProcess
{
public:
    using Reporter = std::function<void(const TReport&)>;

    explicit CChildProcess(const std::function<void(const Reporter&)>& work)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            const int out = ::fcntl(pipeFds[1], F_DUPFD, 3);
            ::dup2(out, 3);
            ::close_range(4, ~0U, 0);
            work([](const TReport& report)
                 { [[maybe_unused]] const ssize_t n = ::write(3, &report, sizeof report); });
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        m_iReports = m_Pid > 0 ? pipeFds[0] : -1;
        if (m_Pid <= 0)
            ::close(pipeFds[0]);
    }
    ~CChildProcess()
    {
        Kill();
        if (m_iReports >= 0)
            ::close(m_iReports);
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // The next report; false when the child ended without it or sent none
    // within the limit.
    bool Next(TReport& report, int limitMs = 60'000)
    {
        auto* pBytes = reinterpret_cast<char*>(&report);
        std::size_t got = 0;
        while (got < sizeof report)
        {
            pollfd wait{m_iReports, POLLIN, 0};
            if (m_iReports < 0 || ::poll(&wait, 1, limitMs) != 1)
                return false;
            const ssize_t n = ::read(m_iReports, pBytes + got, sizeof report - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The exit code once the child ended by itself, -1000 when it did not within 10 s.
    int WaitForExit() { return WaitForProcessExit(m_Pid); }
    void Kill() { KillProcess(m_Pid); }
    pid_t Pid() const { return m_Pid; }

private:
    pid_t m_Pid = -1;
    int m_iReports = -1;
};

// A client in a process of its own, for tests of what the server does when a
// client dies: the child runs the set-up (a number, negative on failure),
// reports the number and waits to be killed.
class CChildClient
{
public:
    explicit CChildClient(const std::function<std::int32_t()>& setUp)
        : m_Child(
              [&](const CChildProcess<std::int32_t>::Reporter& report)
              {
                  report(setUp());
                  ::pause();
              })
    {
        if (!m_Child.Next(m_lValue))
            m_lValue = -1;
    }

    // What the set-up returned; -1 when the child could not report it.
    std::int32_t Value() const { return m_lValue; }
    void Kill() { m_Child.Kill(); }

private:
    CChildProcess<std::int32_t> m_Child;
    std::int32_t m_lValue = -1;
};
} // namespace tovcom::test
