// The tovcomsrv program itself: started in a temporary root, stopped by signals.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 10 ms, at most 10 s.
bool WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class TovcomSrvProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() /
                ("tovcomsrv-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "root" / "INI");
        fs::create_directories(m_Dir / "root" / "LOG");
        std::ofstream(m_Dir / "root" / "INI" / "TovcomSrv.ini")
            << "[General]\r\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\r\n";
        ::setenv("TOVCOM_ROOT", (m_Dir / "root").c_str(), 1);
        ::setenv("TOVCOM_PIPE", (m_Dir / "Tovcom").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        ::unsetenv("TOVCOM_ROOT");
        ::unsetenv("TOVCOM_PIPE");
        ::unsetenv("NOTIFY_SOCKET");
        fs::remove_all(m_Dir);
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
        posix_spawn_file_actions_addopen(&actions, 1, (m_Dir / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(::posix_spawn(&m_Pid, TOVCOMSRV_PATH, &actions, nullptr, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit code, or -1000 when the program did not end within 10 s.
    int WaitForExit()
    {
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(m_Pid, &status, WNOHANG) == m_Pid; }))
            return -1000;
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string Output() const { return ReadFile(m_Dir / "out"); }
    std::string Log() const { return ReadFile(m_Dir / "root" / "LOG" / "NetLog1.txt"); }
    bool WaitForLog(const std::string& text)
    {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; });
    }

    fs::path m_Dir;
    pid_t m_Pid = -1;
};

const char* const kBanner = "\ntovcomsrv S7 communication server 1.0\n";
const char* const kBy = "\nBy! tovcomsrv S7 communication server 1.0 \n";
} // namespace

TEST_F(TovcomSrvProgramTest, HelpPrintsTheUsage)
{
    for (const char* option : {"-help", "/?", "-HELP"})
    {
        Start({option});
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_EQ(Output(), std::string(kBanner) +
                                "tovcomsrv -?        to diplay usage help\n"
                                "tovcomsrv -help     to diplay usage help\n"
                                "tovcomsrv -start    to start the service\n"
                                "tovcomsrv -stop     to stop the service\n"
                                "tovcomsrv -install  to install the service\n"
                                "tovcomsrv -remove   to remove the service\n" +
                                kBy)
            << option;
    }
}

TEST_F(TovcomSrvProgramTest, DebugRunStopsOnSignals)
{
    // With the default switches the log holds exactly the two L lines.
    const std::string stamp = "-L-; \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}; \\d{5,}; ";
    const std::regex lines(stamp + "========== Start Server ==========\n" + stamp +
                           "========== Terminate Server ==========\n");
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP})
    {
        fs::remove(m_Dir / "root" / "LOG" / "NetLog1.txt");
        Start({"-debug"});
        ASSERT_TRUE(WaitForLog("Start Server")) << Output();
        ASSERT_EQ(::kill(m_Pid, nSignal), 0);
        EXPECT_EQ(WaitForExit(), 0) << nSignal;
        EXPECT_TRUE(std::regex_match(Log(), lines)) << Log();
        EXPECT_EQ(Output(), std::string(kBanner) + "Debugging TovcomHost.\n" +
                                "Stopping TovcomHost.\n" + "RpcServerUnregisterIf returned 0x0\n" +
                                kBy);
    }
}

TEST_F(TovcomSrvProgramTest, DebugRunRedirectsItsOutput)
{
    const fs::path file = m_Dir / "debug.txt";
    Start({"/DEBUG", "xSTDOUT=" + file.string()});
    ASSERT_TRUE(WaitForLog("Start Server"));
    ASSERT_EQ(::kill(m_Pid, SIGINT), 0);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(Output(),
              std::string(kBanner) + "Output is redirect to '" + file.string() + "'\n" + kBy);
    const std::string redirected = ReadFile(file);
    EXPECT_TRUE(std::regex_match(
        redirected, std::regex("\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d: tovcomsrv S7 "
                               "communication server 1.0\nDebugging TovcomHost.\n"
                               "Stopping TovcomHost.\nRpcServerUnregisterIf returned 0x0\n")))
        << redirected;

    fs::remove(m_Dir / "root" / "LOG" / "NetLog1.txt");
    Start({"-debug", "xstdout=" + (m_Dir / "missing" / "out.txt").string()});
    ASSERT_TRUE(WaitForLog("Start Server"));
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_NE(Output().find("Could not open file '" + (m_Dir / "missing" / "out.txt").string() +
                            "'; OS-Error: 2\nOS ErrorText:No such file or directory (0x2)\n"
                            "Debugging TovcomHost.\n"),
              std::string::npos)
        << Output();
}

TEST_F(TovcomSrvProgramTest, ServiceRunInTheForegroundReportsAndStopsOnSigterm)
{
    // The service manager's notification socket.
    const fs::path socketPath = m_Dir / "notify";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    const auto receive = [fd]
    {
        std::string messages;
        char buffer[256];
        WaitUntil(
            [&]
            {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    messages.append(buffer, static_cast<std::size_t>(n));
                return n > 0;
            });
        return messages;
    };

    Start({"-foo"}); // an unknown option runs the service as well
    EXPECT_EQ(receive(), "STATUS=Starting");
    EXPECT_EQ(receive(), "READY=1\nSTATUS=Running");
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    EXPECT_EQ(receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(Output(), std::string(kBanner) + "\nStartServiceCtrlDispatcher being called.\n" +
                            "This may take several seconds.  Please wait.\n" +
                            "RpcServerUnregisterIf returned 0x0\n" + kBy);
    EXPECT_NE(Log().find("Terminate Server"), std::string::npos);
    ::close(fd);
}

TEST_F(TovcomSrvProgramTest, ServiceRunWithoutManager)
{
    Start({});
    ASSERT_TRUE(WaitForLog("Start Server"));
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_NE(Log().find("Terminate Server"), std::string::npos);
}
