// The tagserver program as a process of its own, with its root, registry,
// registration file and socket in the test's folder.

#include "opcserver/tests/TagServerProcess.h"
#include "platform/tests/LoopbackListener.h"
#include "platform/tests/ScopedVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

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
        ExpectInOrder(m_Server.Output(), {"tagserver -?             to diplay usage help\n",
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

namespace
{
// A listener that never accepts: once its queue is full, connects to it hang.
class CSilentListener
{
public:
    explicit CSilentListener(const char* szAddress)
    {
        m_iSocket = platform::test::ListenOnLoopback(szAddress, m_uPort, 0);
    }
    ~CSilentListener()
    {
        if (m_iSocket >= 0)
            ::close(m_iSocket);
    }
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;

    std::uint16_t Port() const { return m_uPort; }

private:
    int m_iSocket = -1;
    std::uint16_t m_uPort = 0;
};
} // namespace

// 2,000 ISO-on-TCP stations that cannot be reached, a tenth of them read:
// the address space answers while their connects fail or hang, and Ctrl+C
// ends the server at once, whatever the connects wait for.
TEST_F(TagServerProgramTest, ProjectOfUnreachableStationsAnswersAndStops)
{
    constexpr int kStations = 2000;
    constexpr int kRead = 200;
    // Half of the stations find no listener (refused), half one that never accepts.
    const CSilentListener silent("127.0.0.161");
    ASSERT_NE(silent.Port(), 0);
    std::ofstream(m_Server.IniFolder() / "Tagserver.ini")
        << "[General]\r\nUsedSeparator=/\r\n\r\n[Plant]\r\nProtocol=ISOoverTCPIP\r\n"
           "Configuration=Plant.ini\r\n";
    std::ofstream(m_Server.IniFolder() / "Tags.csv") << "Speed;MW10;RW\r\n";
    {
        std::ofstream plant(m_Server.IniFolder() / "Plant.ini");
        plant << "[General]\r\nLocalIPAddress=0.0.0.0\r\n";
        for (int i = 0; i < kStations; ++i)
            plant << "\r\n[S" << i << "]\r\nRemoteIPAddress=127.0.0." << (i % 2 == 0 ? 160 : 161)
                  << "\r\nRemotePort=" << silent.Port()
                  << "\r\nSlotNo=2\r\nPingEnabled=0\r\nCyclicTime=20\r\nVariables=Tags.csv\r\n";
    }
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();

    std::vector<std::string> items;
    for (int i = 0; i < kRead; ++i)
        items.push_back("S" + std::to_string(i) + "/Speed");
    COpcClientWatch watch(items);
    ASSERT_TRUE(watch.Started());
    // The first refused connects have been reported.
    ASSERT_TRUE(watch.NextLine());

    std::vector<std::string> lines;
    const auto browseStart = std::chrono::steady_clock::now();
    ASSERT_EQ(RunOpcClient("browse", lines), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - browseStart, std::chrono::seconds(2));
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kStations));

    const auto stopStart = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(m_Server.Pid(), SIGINT), 0);
    EXPECT_EQ(m_Server.WaitForExit(std::chrono::seconds(5)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(5));
    EXPECT_NE(m_Server.Log().find("OPC-Server terminated"), std::string::npos);
}

namespace
{
// A field of /proc/<pid>/status in kB ("RssAnon", "VmHWM"); -1 when missing.
long StatusKilobytes(pid_t pid, const std::string& strField)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string strLine; std::getline(status, strLine);)
        if (strLine.rfind(strField + ":", 0) == 0)
            return std::stol(strLine.substr(strField.size() + 1));
    return -1;
}

// opcclient's arguments to watch nItems words of data block nDb: every item
// is an address, and so a data point, of its own; each value comes once.
std::vector<std::string> WatchArgs(int nDb, int nItems)
{
    std::vector<std::string> args{"--rate", "3600000", "watch"};
    for (int i = 0; i < nItems; ++i)
        args.push_back("Press/DB" + std::to_string(nDb) + ",W" + std::to_string(2 * i));
    return args;
}

// A sanitizer's allocator holds freed memory back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kQuarantinedHeap = true;
#else
constexpr bool kQuarantinedHeap = false;
#endif

// True once a watching client's output holds a line for each of its items.
bool IsWatching(const std::filesystem::path& output, int nItems)
{
    const std::string text = platform::test::ReadFile(output);
    return std::count(text.begin(), text.end(), '\n') >= nItems;
}
} // namespace

// Heavy sessions come and go: what they held is given back, so that the
// server returns to near its idle size instead of staying at its peak.
TEST_F(TagServerProgramTest, ClosedSessionsGiveTheirMemoryBack)
{
    if (kQuarantinedHeap)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine: the "
                        "resident size says nothing about the server's own";
    constexpr int kItems = 16000;
    constexpr int kClients = 4;
    constexpr long kBoundKiB = 16 * 1024;
    std::filesystem::copy(SIMULATION_EXAMPLE, m_Server.Root() / "INI");
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
    const pid_t server = m_Server.Pid();
    std::vector<std::string> lines;
    // The idle size: after one small session, so that what any first client
    // starts is counted. Heap only: code pages that the clients' calls touched
    // stay resident and are no memory that a session held.
    ASSERT_EQ(RunOpcClient("read Press/MW0", lines), 0);
    const long nIdle = StatusKilobytes(server, "RssAnon");
    ASSERT_GT(nIdle, 0);

    // Each client's items are in a data block of its own. The clients watch
    // until they are told to stop, so all sessions are there at once however
    // slowly a busy machine runs them.
    std::vector<std::vector<std::string>> commands;
    for (int c = 0; c < kClients; ++c)
        commands.push_back(WatchArgs(10 + c, kItems));
    const auto output = [&](int c) { return m_Folder.Path() / ("client" + std::to_string(c)); };
    const auto allWatching = [&]
    {
        for (int c = 0; c < kClients; ++c)
            if (!IsWatching(output(c), kItems))
                return false;
        return true;
    };
    // Rounds of heavy sessions: what stays after each is a small part of what
    // they took, and it does not grow from round to round.
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        std::vector<pid_t> clients;
        for (int c = 0; c < kClients; ++c)
            clients.push_back(
                SpawnProgram(OPCCLIENT_PATH, commands[static_cast<std::size_t>(c)], output(c)));
        ASSERT_TRUE(WaitUntil(allWatching)) << "round " << nRound;
        const long nHeld = StatusKilobytes(server, "RssAnon");
        // Else the check shows nothing.
        ASSERT_GT(nHeld, nIdle + 2 * kBoundKiB)
            << "idle " << nIdle << " kB, held " << nHeld << " kB";
        for (pid_t& pid : clients)
        {
            ::kill(pid, SIGTERM);
            EXPECT_EQ(platform::test::WaitForProcessExit(pid, kProcessLimit), 0);
        }
        // The sessions end on the server's side after their clients are gone.
        EXPECT_TRUE(
            WaitUntil([&] { return StatusKilobytes(server, "RssAnon") <= nIdle + kBoundKiB; }))
            << "round " << nRound << ": idle " << nIdle << " kB, held " << nHeld << " kB, now "
            << StatusKilobytes(server, "RssAnon") << " kB";
    }
    EXPECT_EQ(m_Server.Stop(), 0);
}

// With one allocator arena for all threads, a session that comes later holds
// memory above what an earlier heavy session freed: the allocator cannot give
// that back by itself, only the give-back at each session's end does.
TEST_F(TagServerProgramTest, MemoryFreedBelowALaterSessionIsGivenBack)
{
    if (kQuarantinedHeap)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine: the "
                        "resident size says nothing about the server's own";
    constexpr int kItems = 32000;
    constexpr int kLaterItems = 2000;
    constexpr long kBoundKiB = 16 * 1024;
    const platform::test::CScopedVariable oneArena("MALLOC_ARENA_MAX", "1");
    std::filesystem::copy(SIMULATION_EXAMPLE, m_Server.Root() / "INI");
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
    const pid_t server = m_Server.Pid();
    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("read Press/MW0", lines), 0);
    const long nIdle = StatusKilobytes(server, "RssAnon");
    ASSERT_GT(nIdle, 0);

    const std::filesystem::path heavyOutput = m_Folder.Path() / "heavy";
    const std::filesystem::path laterOutput = m_Folder.Path() / "later";
    pid_t heavy = SpawnProgram(OPCCLIENT_PATH, WatchArgs(10, kItems), heavyOutput);
    ASSERT_TRUE(WaitUntil([&] { return IsWatching(heavyOutput, kItems); }));
    pid_t later = SpawnProgram(OPCCLIENT_PATH, WatchArgs(11, kLaterItems), laterOutput);
    ASSERT_TRUE(WaitUntil([&] { return IsWatching(laterOutput, kLaterItems); }));
    const long nHeld = StatusKilobytes(server, "RssAnon");
    // Else the check shows nothing.
    ASSERT_GT(nHeld, nIdle + 2 * kBoundKiB) << "idle " << nIdle << " kB, held " << nHeld << " kB";

    ::kill(heavy, SIGTERM);
    EXPECT_EQ(platform::test::WaitForProcessExit(heavy, kProcessLimit), 0);
    EXPECT_TRUE(WaitUntil([&] { return StatusKilobytes(server, "RssAnon") <= nIdle + kBoundKiB; }))
        << "idle " << nIdle << " kB, held " << nHeld << " kB, now "
        << StatusKilobytes(server, "RssAnon") << " kB";
    ::kill(later, SIGTERM);
    EXPECT_EQ(platform::test::WaitForProcessExit(later, kProcessLimit), 0);
    EXPECT_EQ(m_Server.Stop(), 0);
}
