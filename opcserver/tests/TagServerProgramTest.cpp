// The tagserver program as a process of its own, with its root, registry,
// registration file and socket in the test's folder.

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// Polls every 20 ms, at most 120 s (a loaded machine starts processes slowly).
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class TagServerProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Root() / "LOG");
        ::setenv("TAGSERVER_ROOT", Root().c_str(), 1);
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
        ::setenv("RUVI_OPC_REGISTRATION", (m_Folder.Path() / "opc-servers.ini").c_str(), 1);
        ::setenv("RUVI_OPC_SOCKET", (m_Folder.Path() / "opc.sock").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        for (const char* name :
             {"TAGSERVER_ROOT", "RUVI_REGISTRY_HKLM", "RUVI_OPC_REGISTRATION", "RUVI_OPC_SOCKET"})
            ::unsetenv(name);
    }

    std::filesystem::path Root() const { return m_Folder.Path() / "root"; }
    std::string Output() const { return platform::test::ReadFile(m_Folder.Path() / "out"); }
    std::string Log() const { return platform::test::ReadFile(Root() / "LOG" / "Log1.txt"); }

    void Start(const std::vector<std::string>& args)
    {
        std::vector<char*> argv{const_cast<char*>(TAGSERVER_PATH)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (m_Folder.Path() / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(::posix_spawn(&m_Pid, TAGSERVER_PATH, &actions, nullptr, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit code, or -1000 when the program did not end in time.
    int WaitForExit()
    {
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(m_Pid, &status, WNOHANG) == m_Pid; }))
            return -1000;
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    bool WaitForOutput(const std::string& text)
    {
        return WaitUntil([&] { return Output().find(text) != std::string::npos; });
    }

    platform::test::CTestFolder m_Folder{"tagserver"};
    pid_t m_Pid = -1;
};

// The output lines of opcclient with these arguments, and its exit code.
int Client(const std::string& strArgs, std::vector<std::string>& lines)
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

// Each text after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t at = 0;
    for (const auto& part : parts)
    {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "\"" << part << "\" missing in order in:\n" << text;
        at = found + part.size();
    }
}
} // namespace

TEST_F(TagServerProgramTest, DebugRunOnAnEmptyProjectStopsOnCtrlC)
{
    std::filesystem::create_directories(Root() / "INI");
    std::ofstream(Root() / "INI" / "Tagserver.ini") << "[General]\r\nLogTrace=1\r\n";
    Start({"-debug"});
    ASSERT_TRUE(WaitForOutput("Press q to exit\n")) << Output();
    ASSERT_EQ(::kill(m_Pid, SIGINT), 0);
    EXPECT_EQ(WaitForExit(), 0);
    ExpectInOrder(Output(), {"\nTagserver.exe ", "Debugging RUVI OPC Server.\n",
                             "\nOPC Server Selfregister succeeded.\n", "Press q to exit\n",
                             "Stopping RUVI OPC Server.\n"});
    ExpectInOrder(Log(), {"Entry, strRootPath=", "TimerThread::", "destroy namespace",
                          "terminate OPC-Server", "delete Server", "Thread normal termination",
                          "Exit", "OPC-Server terminated"});
    // The self-registration wrote the ProgID entries, and no unit.
    EXPECT_NE(
        platform::test::ReadFile(m_Folder.Path() / "opc-servers.ini").find("RUVI.OPCServer.1"),
        std::string::npos);
}

TEST_F(TagServerProgramTest, DebugRunWithoutProjectFileUsesTheDefaults)
{
    const std::filesystem::path output = m_Folder.Path() / "Console.TXT";
    Start({"-DEBUG", "-stdout=" + output.string()});
    ASSERT_TRUE(WaitUntil(
        [&] {
            return platform::test::ReadFile(output).find("Press q to exit\n") != std::string::npos;
        }))
        << Output();
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(), 0);
    // The file keeps the case of its name.
    EXPECT_NE(Output().find("Output is redirect to '" + output.string() + "'"), std::string::npos)
        << Output();
    EXPECT_NE(platform::test::ReadFile(output).find("Stopping RUVI OPC Server.\n"),
              std::string::npos);
    EXPECT_NE(Log().find("The Configuration-File " + (Root() / "INI" / "Tagserver.ini").string() +
                         " could not be opened"),
              std::string::npos)
        << Log();
}

TEST_F(TagServerProgramTest, HelpPrintsTheUsageLines)
{
    for (const char* option : {"-?", "/HELP"})
    {
        Start({option});
        EXPECT_EQ(WaitForExit(), 0);
        ExpectInOrder(Output(), {"Tagserver.exe -?             to diplay usage help\n",
                                 "Tagserver.exe -unregserver   to unregister the service\n"});
        EXPECT_EQ(Output().find("debug"), std::string::npos);
    }
}

TEST_F(TagServerProgramTest, SimulatingStationsServeClientsInOtherProcesses)
{
    std::filesystem::copy(SIMULATION_EXAMPLE, Root() / "INI");
    Start({"-debug"});
    ASSERT_TRUE(WaitForOutput("Press q to exit\n")) << Output();

    std::vector<std::string> lines;
    ASSERT_EQ(Client("browse", lines), 0);
    EXPECT_EQ(lines.size(), 3u);
    ExpectInOrder(::testing::PrintToString(lines), {"Mixer", "Oven", "Press"});
    ASSERT_EQ(Client("browse Press", lines), 0);
    ExpectInOrder(::testing::PrintToString(lines),
                  {"Pressure", "Recipe", "Running", "Speed", "Strokes"});
    EXPECT_EQ(::testing::PrintToString(lines).find("MW0"), std::string::npos);

    ASSERT_EQ(Client("read Press/Speed Oven/Temperature Mixer/Level Press/MW0", lines), 0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("Press/Speed\t1200\t0x00C0")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Oven/Temperature\t180.5\t0x00C0")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("Mixer/Level\t42\t0x00C0")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("Press/MW0\t")) << lines[3];

    // A written value reaches the clients that hold the item.
    std::FILE* watch =
        ::popen((std::string(OPCCLIENT_PATH) + " --count 2 watch Press/Speed").c_str(), "r");
    ASSERT_NE(watch, nullptr);
    char szLine[256] = {};
    ASSERT_NE(std::fgets(szLine, sizeof szLine, watch), nullptr);
    EXPECT_TRUE(std::string(szLine).starts_with("Press/Speed\t1200\t0x00C0")) << szLine;
    ASSERT_EQ(Client("write Press/Speed 1500", lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"Press/Speed\t0x00000000\tok"});
    ASSERT_NE(std::fgets(szLine, sizeof szLine, watch), nullptr);
    EXPECT_TRUE(std::string(szLine).starts_with("Press/Speed\t1500\t0x00C0")) << szLine;
    ::pclose(watch);

    // The refusals: an unknown item, a read-only tag, an address on a
    // read-only station, an address where the station allows none.
    Client("read Nowhere/Speed", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040004"), std::string::npos) << lines[0];
    Client("write Oven/Temperature 1", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040006"), std::string::npos) << lines[0];
    Client("write Oven/MW4 1", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040006"), std::string::npos) << lines[0];
    Client("read Mixer/MW10", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040004"), std::string::npos) << lines[0];

    ASSERT_EQ(::kill(m_Pid, SIGINT), 0);
    EXPECT_EQ(WaitForExit(), 0);
}
