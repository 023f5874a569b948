// The tovcomsrv program itself: started in a temporary root, stopped by signals.

#include "common/ReceiveBuffer.h"
#include "common/rpc/RpcSocket.h"
#include "comserver/tests/TovcomSrvProcess.h"
#include "platform/tests/NotifySocket.h"
#include "platform/tests/TestFolder.h"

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
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::test::ReadFile;

namespace fs = std::filesystem;

namespace
{
// Members are built in declaration order: the folder, then its path, then the server object, which
// needs that path to make root/INI and root/LOG and to set TOVCOM_ROOT and TOVCOM_PIPE. They are
// destroyed in reverse, so the server is killed before the folder object goes.
class TovcomSrvProgramTest : public ::testing::Test
{
protected:
    platform::test::CTestFolder m_Folder{"tovcomsrv"};
    const fs::path m_Dir = m_Folder.Path();
    tovcom::test::CTovcomSrvProcess m_Server{m_Dir};
};

// A client of another interface: the server refuses it with an E line.
void SendUnknownBind(const fs::path& socket)
{
    // Opens a raw connection and sends a bind frame built with an empty interface argument. It
    // reads one answer frame before closing, so the server has answered by the time this returns.
    // The answer itself is not checked; the caller looks for the refusal in the log.
    const int fd = tov::rpc::ConnectUnix(socket);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> frame;
    tov::rpc::EncodeBind(frame, {}, 1, 0);
    EXPECT_TRUE(tov::rpc::WriteAll(fd, frame.data(), frame.size()));
    tov::CReceiveBuffer inbox;
    tov::rpc::CFrameDecoder answer;
    tov::rpc::ReadFrame(fd, inbox, answer);
    ::close(fd);
}

// Every console output checked below begins with this banner. All but the run that cannot start
// end with the By! line.
const char* const kBanner = "\ntovcomsrv S7 communication server 1.0\n";
const char* const kBy = "\nBy! tovcomsrv S7 communication server 1.0 \n";
} // namespace

TEST_F(TovcomSrvProgramTest, HelpPrintsTheUsage)
{
    // Three spellings, one in another case, must give the same text. Start truncates the output
    // file, so each pass compares only its own run.
    for (const char* option : {"-help", "/?", "-HELP"})
    {
        m_Server.Start({option});
        EXPECT_EQ(m_Server.WaitForExit(), 0);
        EXPECT_EQ(m_Server.Output(), std::string(kBanner) +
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
    // With the default switches the log holds exactly the two L lines, and the
    // line of the test's own connection that waited for the server to listen.
    const std::string stamp = "-L-; \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}; \\d{5,}; ";
    // Each line starts with -L-, a date, a time to the millisecond and a number of at least five
    // digits. The middle line comes from the Open in WaitUntilServing, made by this test process,
    // hence its pid.
    const std::regex lines(stamp + "========== Start Server ==========\n" + stamp +
                           "Connection from pid=" + std::to_string(::getpid()) +
                           " uid=\\d+ gid=\\d+\n" + stamp +
                           "========== Terminate Server ==========\n");
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP})
    {
        // Removed before each run so that the whole-log match sees only this run's three lines.
        fs::remove(m_Dir / "root" / "LOG" / "NetLog1.txt");
        m_Server.Start({"-debug"});
        ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
        ASSERT_EQ(::kill(m_Server.Pid(), nSignal), 0);
        EXPECT_EQ(m_Server.WaitForExit(), 0) << nSignal;
        EXPECT_TRUE(std::regex_match(m_Server.Log(), lines)) << m_Server.Log();
        EXPECT_EQ(m_Server.Output(), std::string(kBanner) + "Debugging TovcomHost.\n" +
                                         "Stopping TovcomHost.\n" +
                                         "RpcServerUnregisterIf returned 0x0\n" + kBy);
    }
}

TEST_F(TovcomSrvProgramTest, DebugRunRedirectsItsOutput)
{
    const fs::path file = m_Dir / "debug.txt";
    // The option and switch are given in upper case here and lower case below, and both are
    // accepted. The console keeps only the redirect notice between banner and By! line; the file
    // gets a time-stamped banner and the run's messages, but no By! line.
    m_Server.Start({"/DEBUG", "xSTDOUT=" + file.string()});
    ASSERT_TRUE(m_Server.WaitUntilServing());
    ASSERT_EQ(::kill(m_Server.Pid(), SIGINT), 0);
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    EXPECT_EQ(m_Server.Output(),
              std::string(kBanner) + "Output is redirect to '" + file.string() + "'\n" + kBy);
    const std::string redirected = ReadFile(file);
    EXPECT_TRUE(std::regex_match(
        redirected, std::regex("\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d: tovcomsrv S7 "
                               "communication server 1.0\nDebugging TovcomHost.\n"
                               "Stopping TovcomHost.\nRpcServerUnregisterIf returned 0x0\n")))
        << redirected;

    fs::remove(m_Dir / "root" / "LOG" / "NetLog1.txt");
    // The target lies in a folder that does not exist. The server reports the system error on the
    // console and keeps running with its output there.
    m_Server.Start({"-debug", "xstdout=" + (m_Dir / "missing" / "out.txt").string()});
    ASSERT_TRUE(m_Server.WaitUntilServing());
    ASSERT_EQ(::kill(m_Server.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    EXPECT_NE(
        m_Server.Output().find("Could not open file '" + (m_Dir / "missing" / "out.txt").string() +
                               "'; OS-Error: 2\nOS ErrorText:No such file or directory (0x2)\n"
                               "Debugging TovcomHost.\n"),
        std::string::npos)
        << m_Server.Output();
}

// A console run that cannot start says why on the console, although its log
// folder is missing: the socket's path and the system's reason.
TEST_F(TovcomSrvProgramTest, DebugRunThatCannotStartSaysWhyOnTheConsole)
{
    // The log folder is removed and the socket is placed below a regular file, so both the log and
    // the socket fail to open. The program ends with 255 and writes each reason to the console.
    fs::remove_all(m_Dir / "root" / "LOG");
    std::ofstream(m_Dir / "file") << "not a folder";
    const std::string socket = (m_Dir / "file" / "Tovcom").string();
    ::setenv("TOVCOM_PIPE", socket.c_str(), 1);
    m_Server.Start({"-debug"});
    EXPECT_EQ(m_Server.WaitForExit(), 255);
    const std::string log = (m_Dir / "root" / "LOG" / "NetLog1.txt").string();
    EXPECT_EQ(m_Server.Output(),
              std::string(kBanner) + "Debugging TovcomHost.\n" +
                  "tovcomsrv: cannot write the log (" + log + ": No such file or directory)\n" +
                  "tovcomsrv: RpcServerUseProtseqEp returned 0x14 (" + socket +
                  ": Not a directory)\n" + "tovcomsrv: cannot start the TovcomHost\n");

    // Once listening, errors stay in the log.
    ::setenv("TOVCOM_PIPE", m_Server.Socket().c_str(), 1);
    // The log folder is back and LogError=1 is added to the INI, so the refused bind is written to
    // the log, which WaitForLog polls for.
    fs::create_directories(m_Dir / "root" / "LOG");
    m_Server.WriteIni("LogError=1\r\n");
    m_Server.Start({"-debug"});
    ASSERT_TRUE(m_Server.WaitUntilServing()) << m_Server.Output();
    SendUnknownBind(m_Server.Socket());
    ASSERT_TRUE(m_Server.WaitForLog("Bind refused"));
    ASSERT_EQ(::kill(m_Server.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    // No line with the program's prefix reached the console.
    EXPECT_EQ(m_Server.Output().find("tovcomsrv:"), std::string::npos) << m_Server.Output();
}

TEST_F(TovcomSrvProgramTest, ServiceRunInTheForegroundReportsAndStopsOnSigterm)
{
    // Stands for the service manager: it receives the server's notifications in order, starting,
    // then ready, then stopping after SIGTERM.
    platform::test::CNotifySocket manager(m_Dir / "notify");
    ASSERT_TRUE(manager.IsOpen());
    const auto receive = [&] { return manager.Receive(); };

    m_Server.Start({"foo"}); // an argument that is no option runs the service as well
    EXPECT_EQ(receive(), "STATUS=Starting");
    EXPECT_EQ(receive(), "READY=1\nSTATUS=Running");
    ASSERT_EQ(::kill(m_Server.Pid(), SIGTERM), 0);
    EXPECT_EQ(receive(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    EXPECT_EQ(m_Server.Output(), std::string(kBanner) +
                                     "\nStartServiceCtrlDispatcher being called.\n" +
                                     "This may take several seconds.  Please wait.\n" +
                                     "RpcServerUnregisterIf returned 0x0\n" + kBy);
    EXPECT_NE(m_Server.Log().find("Terminate Server"), std::string::npos);
}

TEST_F(TovcomSrvProgramTest, ServiceRunWithoutManager)
{
    // No arguments at all also runs the service. Without a manager socket from the test, it still
    // serves and ends with 0 on SIGTERM.
    m_Server.Start({});
    ASSERT_TRUE(m_Server.WaitUntilServing());
    ASSERT_EQ(::kill(m_Server.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    EXPECT_NE(m_Server.Log().find("Terminate Server"), std::string::npos);
}
