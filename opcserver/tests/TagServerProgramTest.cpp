// The tagserver program as a process of its own, with its root, registry,
// registration file and socket in the test's folder.

#include "opcserver/tests/TagServerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

using namespace tagserver::test;

namespace
{
class TagServerProgramTest : public ::testing::Test
{
protected:
    platform::test::CTestFolder m_Folder{"tagserver"};
    CTagServerProcess m_Server{m_Folder.Path()};
};
} // namespace

TEST_F(TagServerProgramTest, DebugRunOnAnEmptyProjectStopsOnCtrlC)
{
    std::filesystem::create_directories(m_Server.Root() / "INI");
    std::ofstream(m_Server.Root() / "INI" / "Tagserver.ini") << "[General]\r\nLogTrace=1\r\n";
    m_Server.Start({"-debug"});
    ASSERT_TRUE(m_Server.WaitForOutput("Press q to exit\n")) << m_Server.Output();
    ASSERT_EQ(::kill(m_Server.Pid(), SIGINT), 0);
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    ExpectInOrder(m_Server.Output(), {"\nTagserver.exe ", "Debugging RUVI OPC Server.\n",
                                      "\nOPC Server Selfregister succeeded.\n", "Press q to exit\n",
                                      "Stopping RUVI OPC Server.\n"});
    ExpectInOrder(m_Server.Log(), {"Entry, strRootPath=", "TimerThread::", "destroy namespace",
                                   "terminate OPC-Server", "delete Server",
                                   "Thread normal termination", "Exit", "OPC-Server terminated"});
    // The self-registration wrote the ProgID entries, and no unit.
    EXPECT_NE(
        platform::test::ReadFile(m_Folder.Path() / "opc-servers.ini").find("RUVI.OPCServer.1"),
        std::string::npos);
}

TEST_F(TagServerProgramTest, DebugRunWithoutProjectFileUsesTheDefaults)
{
    const std::filesystem::path output = m_Folder.Path() / "Console.TXT";
    m_Server.Start({"-DEBUG", "-stdout=" + output.string()});
    ASSERT_TRUE(WaitUntil(
        [&] {
            return platform::test::ReadFile(output).find("Press q to exit\n") != std::string::npos;
        }))
        << m_Server.Output();
    ASSERT_EQ(::kill(m_Server.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    // The file keeps the case of its name.
    EXPECT_NE(m_Server.Output().find("Output is redirect to '" + output.string() + "'"),
              std::string::npos)
        << m_Server.Output();
    EXPECT_NE(platform::test::ReadFile(output).find("Stopping RUVI OPC Server.\n"),
              std::string::npos);
    EXPECT_NE(m_Server.Log().find("The Configuration-File " +
                                  (m_Server.Root() / "INI" / "Tagserver.ini").string() +
                                  " could not be opened"),
              std::string::npos)
        << m_Server.Log();
}

// A console run that cannot start says why on the console, although its log
// folder is missing: the socket's path and the system's reason.
TEST_F(TagServerProgramTest, DebugRunThatCannotStartSaysWhyOnTheConsole)
{
    std::filesystem::remove_all(m_Server.Root() / "LOG");
    std::ofstream(m_Folder.Path() / "file") << "not a folder";
    const std::string socket = (m_Folder.Path() / "file" / "opc.sock").string();
    ::setenv("RUVI_OPC_SOCKET", socket.c_str(), 1);
    m_Server.Start({"-debug"});
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    ExpectInOrder(m_Server.Output(),
                  {"Debugging RUVI OPC Server.\n",
                   "tagserver: Cannot listen on " + socket + ": Not a directory\n",
                   "tagserver: cannot write the log (" +
                       (m_Server.Root() / "LOG" / "Log1.txt").string() +
                       ": No such file or directory)\n"});
    EXPECT_EQ(m_Server.Output().find("Press q to exit"), std::string::npos);
}

TEST_F(TagServerProgramTest, HelpPrintsTheUsageLines)
{
    for (const char* option : {"-?", "/HELP"})
    {
        m_Server.Start({option});
        EXPECT_EQ(m_Server.WaitForExit(), 0);
        ExpectInOrder(m_Server.Output(),
                      {"tagserver -?             to diplay usage help\n",
                       "tagserver -unregserver   to unregister the service\n"});
        EXPECT_EQ(m_Server.Output().find("debug"), std::string::npos);
    }
}

TEST_F(TagServerProgramTest, SimulatingStationsServeClientsInOtherProcesses)
{
    std::filesystem::copy(SIMULATION_EXAMPLE, m_Server.Root() / "INI");
    m_Server.Start({"-debug"});
    ASSERT_TRUE(m_Server.WaitForOutput("Press q to exit\n")) << m_Server.Output();

    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("browse", lines), 0);
    EXPECT_EQ(lines.size(), 3u);
    ExpectInOrder(::testing::PrintToString(lines), {"Mixer", "Oven", "Press"});
    ASSERT_EQ(RunOpcClient("browse Press", lines), 0);
    ExpectInOrder(::testing::PrintToString(lines),
                  {"Pressure", "Recipe", "Running", "Speed", "Strokes"});
    EXPECT_EQ(::testing::PrintToString(lines).find("MW0"), std::string::npos);

    ASSERT_EQ(RunOpcClient("read Press/Speed Oven/Temperature Mixer/Level Press/MW0", lines), 0);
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
    ASSERT_EQ(RunOpcClient("write Press/Speed 1500", lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"Press/Speed\t0x00000000\tok"});
    ASSERT_NE(std::fgets(szLine, sizeof szLine, watch), nullptr);
    EXPECT_TRUE(std::string(szLine).starts_with("Press/Speed\t1500\t0x00C0")) << szLine;
    ::pclose(watch);

    // The refusals: an unknown item, a read-only tag, an address on a
    // read-only station, an address where the station allows none.
    RunOpcClient("read Nowhere/Speed", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040004"), std::string::npos) << lines[0];
    RunOpcClient("write Oven/Temperature 1", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040006"), std::string::npos) << lines[0];
    RunOpcClient("write Oven/MW4 1", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040006"), std::string::npos) << lines[0];
    RunOpcClient("read Mixer/MW10", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040004"), std::string::npos) << lines[0];

    ASSERT_EQ(::kill(m_Server.Pid(), SIGINT), 0);
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}
