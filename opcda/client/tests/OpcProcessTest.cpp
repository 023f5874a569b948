// The OPC layer across real processes: a test server process, opcclient
// processes and this process through the client library.

#include "opcda/DemoServer.h"
#include "opcda/OpcRegistration.h"
#include "opcda/client/OpcDataControl.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// environ is the POSIX process environment; passing it to posix_spawn lets every child inherit the
// variables the tests set with setenv, such as the registration file path.
extern char** environ;

namespace opcda::client
{
namespace
{
// A child process whose standard output is read line by line.
class CChild
{
public:
    // Starts args[0] with args as its argv and its standard output sent into a pipe, then runs a
    // reader thread that turns the output into lines until the pipe ends; if the pipe cannot be
    // made it returns with m_Pid at -1 and no reader, so Started() is false.
    explicit CChild(std::vector<std::string> args)
    {
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the child and out of other children spawned
        // meanwhile; the dup2 onto descriptor 1 gives the child its own copy without the flag.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is redirected; the child's standard error still goes to the test's
        // own.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // On failure m_Pid becomes -1 and the reader below still starts, but it ends at once
        // because the write end is closed right after.
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or read would never return 0 after the child exits
        // and Wait would block forever joining the reader.
        close(fds[1]);
        m_Reader = std::thread(
            [this, fd = fds[0]]
            {
                char buffer[512];
                ssize_t got = 0;
                std::string partial;
                // Each chunk is appended to partial, and every complete line moves to m_Lines
                // without its newline; chunks "rea" then "dy\nx" give the line "ready" and leave
                // "x" waiting, and a last piece with no newline is never added.
                while ((got = read(fd, buffer, sizeof buffer)) > 0)
                {
                    std::lock_guard guard(m_Lock);
                    partial.append(buffer, static_cast<std::size_t>(got));
                    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;)
                    {
                        m_Lines.push_back(partial.substr(0, end));
                        partial.erase(0, end + 1);
                    }
                    // Notifying after every chunk makes WaitForLine check the new lines.
                    m_Changed.notify_all();
                }
                close(fd);
                std::lock_guard guard(m_Lock);
                m_bEnded = true;
                m_Changed.notify_all();
            });
    }
    // A child that was never reaped is killed and reaped here, so no test leaves a process behind;
    // the m_Pid > 0 test also keeps kill away from -1, which would signal every process the user
    // may signal.
    ~CChild()
    {
        if (m_Pid > 0 && !m_bReaped)
        {
            kill(m_Pid, SIGKILL);
            Wait();
        }
        if (m_Reader.joinable())
            m_Reader.join();
    }

    bool Started() const { return m_Pid > 0; }
    pid_t Pid() const { return m_Pid; }
    // Waits (bounded) for a line that starts with prefix.
    bool WaitForLine(const std::string& prefix, int ms = 10000)
    {
        // The predicate scans all lines gathered so far, so a line that came before the call still
        // counts; the result is false only after ms pass with no match.
        std::unique_lock guard(m_Lock);
        return m_Changed.wait_for(guard, std::chrono::milliseconds(ms),
                                  [&]
                                  {
                                      for (const std::string& line : m_Lines)
                                          if (line.starts_with(prefix))
                                              return true;
                                      return false;
                                  });
    }
    // Returns a copy taken under the lock, so the reader can go on appending.
    std::vector<std::string> Lines()
    {
        std::lock_guard guard(m_Lock);
        return m_Lines;
    }
    // The exit code, after the output has ended.
    int Wait()
    {
        int status = 0;
        // waitpid blocks until the child exits; joining the reader afterwards makes sure all of
        // its output is in m_Lines before the caller reads it.
        waitpid(m_Pid, &status, 0);
        m_bReaped = true;
        if (m_Reader.joinable())
            m_Reader.join();
        // A signal death is reported as 128 plus the signal number, as shells do, so a child
        // killed by SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_Pid = -1;
    // Set after waitpid so that the destructor never signals a process id that may already belong
    // to another process.
    bool m_bReaped = false;
    std::thread m_Reader;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Lines;
    bool m_bEnded = false;
};

// Each test gets a folder named by this process id, a registration file exported through
// kRegistrationVariable, and a test server process on a socket in that folder, so clients started
// later and the library in this process find the same server.
class OpcProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = std::filesystem::temp_directory_path() / ("opcproc-" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id left.
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir);
        // Set before the server is spawned so that it inherits the path through environ.
        setenv(kRegistrationVariable, (m_Dir / "opc-servers.ini").c_str(), 1);
        m_pServer = std::make_unique<CChild>(
            std::vector<std::string>{OPC_TESTSERVER_PATH, (m_Dir / "opc.sock").string()});
        ASSERT_TRUE(m_pServer->Started());
        // Clients may connect only after the server prints "ready".
        ASSERT_TRUE(m_pServer->WaitForLine("ready"));
    }
    void TearDown() override
    {
        // The test server must treat SIGTERM as a clean stop: exit code 0 is expected.
        kill(m_pServer->Pid(), SIGTERM);
        EXPECT_EQ(m_pServer->Wait(), 0);
        unsetenv(kRegistrationVariable);
        std::filesystem::remove_all(m_Dir);
    }

    // Runs opcclient with args to its end; Wait joins the reader first, so lines holds all of the
    // client's output.
    static int Client(std::vector<std::string> args, std::vector<std::string>& lines)
    {
        args.insert(args.begin(), OPCCLIENT_PATH);
        CChild child(args);
        const int rc = child.Wait();
        lines = child.Lines();
        return rc;
    }

    std::filesystem::path m_Dir;
    std::unique_ptr<CChild> m_pServer;
};

TEST_F(OpcProcesses, BrowseReadWriteFromOtherProcesses)
{
    std::vector<std::string> lines;
    ASSERT_EQ(Client({"--server", "Ruvi.OPCServer.1", "browse", "PLC1"}, lines), 0);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "MW10\tPLC1/MW10\t18\t3\tVT_UI2 word\tread/write"),
        lines.end());
    ASSERT_EQ(Client({"read", "PLC1/MW10", "PLC1/REAL"}, lines), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("PLC1/MW10\t10\t0x00C0\t20")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("PLC1/REAL\t3.5\t0x00C0\t20")) << lines[1];
    ASSERT_EQ(Client({"write", "PLC1/MW10", "42"}, lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"PLC1/MW10\t0x00000000\tok"});
    // A text item takes a bare word, or a number, as text; a number item refuses a word.
    for (const char* szText : {"Brot", "190"})
    {
        ASSERT_EQ(Client({"write", "PLC1/TEXT", szText}, lines), 0);
        ASSERT_EQ(Client({"read", "PLC1/TEXT"}, lines), 0);
        EXPECT_TRUE(lines.at(0).starts_with("PLC1/TEXT\t\"" + std::string(szText) + "\"\t"))
            << lines[0];
    }
    // A word for a number item makes the client exit with 2 and print nothing on standard output.
    EXPECT_EQ(Client({"write", "PLC1/MW10", "Brot"}, lines), 2);
    EXPECT_EQ(lines, std::vector<std::string>{});

    // This process, through the library, subscribed at 1000 ms.
    COpcDataControl control;
    control.SetServerName("Ruvi.OPCServer.1");
    control.Items().AddItem("PLC1/MW10");
    ASSERT_TRUE(control.Connect()) << control.LastError();
    ASSERT_TRUE(control.WaitForValues(10000));
    const ItemPtr item = control.Items().Item("PLC1/MW10");
    // 42 is what the client process wrote above.
    EXPECT_EQ(item->Value(), Variant::FromUI2(42));
    // An I8 value goes to a word item; a separate client process reads 43 back after Disconnect.
    item->SetValue(Variant::FromI8(43));
    EXPECT_EQ(control.Update(), S_OK);
    control.Disconnect();
    ASSERT_EQ(Client({"read", "PLC1/MW10"}, lines), 0);
    EXPECT_TRUE(lines.at(0).starts_with("PLC1/MW10\t43\t")) << lines[0];
}

TEST_F(OpcProcesses, MonitoringControlComesBackWithARestartedServer)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Quality> qualities; // of PLC1/MW10, in order
    COpcDataControl control;
    control.SetOnDataChanged(
        [&](bool, const std::vector<SChangedItem>& items)
        {
            std::lock_guard guard(lock);
            for (const SChangedItem& item : items)
                if (item.itemId == "PLC1/MW10")
                    qualities.push_back(item.quality);
            changed.notify_all();
        });
    // True once the latest recorded quality is the one asked for, within 10 seconds.
    const auto waitFor = [&](Quality quality)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return !qualities.empty() && qualities.back() == quality; });
    };
    // The ProgID differs in letter case from the other test's, and Connect is expected to succeed
    // with it.
    control.SetServerName("RUVI.OPCServer.1");
    // Small values here let the control notice the lost server and retry quickly.
    control.SetMonitorTimeout(100);
    control.SetUpdateRate(20);
    control.Items().AddItem("PLC1/MW10");
    ASSERT_TRUE(control.Connect()) << control.LastError();
    ASSERT_TRUE(waitFor(kQualityGood));

    // SIGKILL gives the server no chance to close its connections; Wait reaps it so the CChild
    // destructor does not signal it again.
    kill(m_pServer->Pid(), SIGKILL);
    m_pServer->Wait();
    ASSERT_TRUE(waitFor(kQualityNotConnected));
    EXPECT_FALSE(control.IsConnected());
    // The new server uses the same socket path; replacing m_pServer destroys the old, already
    // reaped CChild.
    m_pServer = std::make_unique<CChild>(
        std::vector<std::string>{OPC_TESTSERVER_PATH, (m_Dir / "opc.sock").string()});
    ASSERT_TRUE(m_pServer->WaitForLine("ready"));
    // No call: the control finds the server again and subscribes anew.
    ASSERT_TRUE(waitFor(kQualityGood));
    EXPECT_TRUE(control.IsConnected());
    // A fresh server starts with 10 for this item, as the first read in the other test shows.
    EXPECT_EQ(control.Items().Item("PLC1/MW10")->Value(), Variant::FromUI2(10));
    control.Disconnect();
}

TEST_F(OpcProcesses, KillingAClientRemovesItsItems)
{
    CChild watch({OPCCLIENT_PATH, "watch", "PLC1/TEXT"});
    ASSERT_TRUE(watch.WaitForLine("PLC1/TEXT\t\"hi\"\t0x00C0"));
    // The item must be on the server before the client is killed, or the "removed" line would
    // prove nothing.
    ASSERT_TRUE(m_pServer->WaitForLine("added PLC1/TEXT"));
    kill(watch.Pid(), SIGKILL);
    // 128 + SIGKILL is what Wait reports for a child killed by that signal.
    EXPECT_EQ(watch.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(m_pServer->WaitForLine("removed PLC1/TEXT"));
}

// Each stop signal ends the demo server through its stop: exit code 0, and
// its socket is gone.
TEST(OpcDemoProcess, EndsCleanlyOnEachStopSignal)
{
    platform::test::CTestFolder folder("opcdemo");
    setenv(kRegistrationVariable, (folder.Path() / "opc-servers.ini").c_str(), 1);
    // Both variables are set before the loop so that each spawned demo inherits them.
    setenv(kSocketVariable, (folder.Path() / "opc.sock").c_str(), 1);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        // Failures inside the loop are tagged with the signal number.
        SCOPED_TRACE(signal);
        CChild demo({OPCDEMO_PATH});
        ASSERT_TRUE(demo.Started());
        // The bound is long for a slow first start of the demo server.
        ASSERT_TRUE(demo.WaitForLine("OPC demo server ready", 60000));
        ASSERT_TRUE(std::filesystem::exists(demo::DemoSocketPath()));
        kill(demo.Pid(), signal);
        EXPECT_EQ(demo.Wait(), 0);
        // The socket file must be gone after the stop signal.
        EXPECT_FALSE(std::filesystem::exists(demo::DemoSocketPath()));
    }
    unsetenv(kSocketVariable);
    unsetenv(kRegistrationVariable);
}
} // namespace
} // namespace opcda::client
