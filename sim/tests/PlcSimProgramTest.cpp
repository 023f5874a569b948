/*
 * Runs the plcsim program as a child process and checks it from outside through its standard
 * output, its exit status and real ISO connections. CPlcSimProcess spawns the program with its
 * stdout on a pipe, gathers that output until an expected line shows up, and collects the exit
 * status after a SIGTERM or a plain wait. The tests check that the example park starts and answers
 * a connect request on each station it announces, that a missing park file and a bad option give
 * distinct exit codes, and that lines written to a control FIFO are carried out and echoed.
 */
#include "sim/tests/SimTestUtil.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

// The child is spawned with the parent's environment.
extern char** environ;

namespace
{
// plcsim started as a child with its output on a pipe.
class CPlcSimProcess
{
public:
    // The pipe is created with O_CLOEXEC so neither end leaks into the child; the dup2 action then
    // gives the child a stdout without that flag. The program path is put in as argv[0], and argv
    // points into the strings of args, which outlive the spawn call.
    bool Start(std::vector<std::string> args)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        args.insert(args.begin(), PLCSIM_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int error =
            posix_spawn(&m_Pid, PLCSIM_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its copy of the write end so that read returns 0 once the child exits,
        // instead of blocking forever.
        close(out[1]);
        m_iOutput = out[0];
        return error == 0;
    }
    // The output up to and including the line, or all of it when the line never came.
    std::string ReadUntil(const std::string& line)
    {
        // Polls up to 100 times for 100 ms each, about ten seconds in all, and stops early on end
        // of file or a read error. m_sOutput keeps growing across calls, so a later call returns
        // earlier output as well.
        for (int rounds = 0; rounds < 100 && m_sOutput.find(line) == std::string::npos; ++rounds)
        {
            pollfd fd = {m_iOutput, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(m_iOutput, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_sOutput.append(buffer, static_cast<std::size_t>(n));
        }
        return m_sOutput;
    }
    // The exit status after SIGTERM, -1 when it did not end in time.
    int Terminate()
    {
        kill(m_Pid, SIGTERM);
        return Wait();
    }
    // Checks without blocking every 10 ms for up to about five seconds. Clearing m_Pid on success
    // keeps the destructor from killing a process that has already been reaped, and an end by a
    // signal counts as -1, like a timeout.
    int Wait()
    {
        for (int rounds = 0; rounds < 500; ++rounds)
        {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
            {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10'000);
        }
        return -1;
    }
    // A child that is still running, after a failed assertion for example, is killed and reaped so
    // it does not outlive the test.
    ~CPlcSimProcess()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_iOutput >= 0)
            close(m_iOutput);
    }

private:
    pid_t m_Pid = -1;
    int m_iOutput = -1;
    std::string m_sOutput;
};

TEST(PlcSimProgram, RunsTheExampleParkAndAnswersConnects)
{
    platform::test::CTestFolder folder("plcsim");
    CPlcSimProcess plcsim;
    // Port 0 and a temporary tty folder keep the run from depending on fixed ports or device paths
    // on the machine.
    ASSERT_TRUE(plcsim.Start({"-port", "0", "-ttydir", folder.Path().string(), SIM_EXAMPLE_PARK}));
    const std::string output = plcsim.ReadUntil("plcsim: ready\n");
    ASSERT_NE(output.find("plcsim: ready"), std::string::npos) << output;

    // Each announced station line gives a name, a loopback address and a port, and every one of
    // them is connected to and must answer the connect request.
    const std::regex line(R"(plcsim: (\w+) at (127\.0\.0\.\d+):(\d+))");
    int answered = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
         it != std::sregex_iterator(); ++it)
    {
        const std::string name = (*it)[1];
        simtest::CTestIsoClient client;
        ASSERT_TRUE(client.Connect((*it)[2], static_cast<std::uint16_t>(std::stoi((*it)[3]))));
        // The connect request argument is 3 for the station named Packer and 2 for every other
        // station.
        const sim::ByteVector cc = client.ConnectRequest(name == "Packer" ? 3 : 2);
        ASSERT_GE(cc.size(), 6u) << name;
        EXPECT_EQ(cc[5], 0xD0) << name;
        ++answered;
    }
    // The example park is expected to announce exactly six stations.
    EXPECT_EQ(answered, 6);
    EXPECT_NE(output.find("plcsim: MPI adapter at " + (folder.Path() / "COM9").string()),
              std::string::npos)
        << output;
    // An exit status of 0 after SIGTERM shows the program shuts down cleanly on that signal.
    EXPECT_EQ(plcsim.Terminate(), 0);
}

TEST(PlcSimProgram, RefusesAMissingOrBrokenPark)
{
    CPlcSimProcess missing;
    ASSERT_TRUE(missing.Start({"/nonexistent/park.ini"}));
    // A park file that does not exist makes the program exit with 1, while an option value it
    // cannot use, such as a non-numeric port, gives 2.
    EXPECT_EQ(missing.Wait(), 1);
    CPlcSimProcess usage;
    ASSERT_TRUE(usage.Start({"-port", "x", SIM_EXAMPLE_PARK}));
    EXPECT_EQ(usage.Wait(), 2);
}

TEST(PlcSimProgram, FollowsTheLinesOfItsControlFifo)
{
    platform::test::CTestFolder folder("plcsim-control");
    const std::string park = (folder.Path() / "park.ini").string();
    const std::string fifo = (folder.Path() / "control").string();
    {
        // The park file is written with CRLF line ends and closed at the end of this block, before
        // plcsim reads it.
        std::ofstream file(park);
        file << "[Park]\r\nTickMs=50\r\n[Kiln]\r\nAddress=127.0.31.1\r\nHardware=V4.0.1\r\n"
                "Leds=SF:on\r\n";
    }
    CPlcSimProcess plcsim;
    ASSERT_TRUE(plcsim.Start({"-port", "0", "-control", fifo, park}));
    ASSERT_NE(plcsim.ReadUntil("plcsim: ready\n").find("plcsim: ready"), std::string::npos);
    {
        // The writer is closed at the end of this block, which flushes the four lines to the
        // program.
        std::ofstream control(fifo);
        control << "Kiln switch STOP\nKiln led MCC slow\nOven switch RUN\nKiln led SF dim\n";
    }
    // Only the lines for Kiln, the one station in this park, are expected to be echoed; the Oven
    // line names no station.
    const std::string output = plcsim.ReadUntil("plcsim: Kiln led MCC slow\n");
    EXPECT_NE(output.find("plcsim: Kiln switch STOP\n"), std::string::npos) << output;
    EXPECT_NE(output.find("plcsim: Kiln led MCC slow\n"), std::string::npos) << output;
    EXPECT_EQ(plcsim.Terminate(), 0);
}
} // namespace
