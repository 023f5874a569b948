// Every program explains itself: --help (and the servers' own help options)
// prints the usage on standard output and exits 0, an unknown option prints
// it on standard error and exits 2, and neither creates a file, folder or
// socket anywhere the program's variables or its working folder point.

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

// The spawned program gets the test's own environment, including the variables that SetUp points
// at the empty folder.
extern char** environ;

namespace
{
namespace fs = std::filesystem;

struct SRun
{
    // Stays -1 when the program could not be spawned.
    int iExit = -1;
    std::string strOut;
    std::string strErr;
};

// Runs the program in the folder with its output in files beside it.
SRun RunProgram(const std::string& strProgram, const std::string& strArgument, const fs::path& folder,
         const fs::path& outputs)
{
    const std::string strOut = (outputs / "out").string();
    const std::string strErr = (outputs / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a program that reads input gets end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The output files are truncated on every run, so a case never sees the previous case's
    // output. They live in the outputs folder, outside the folder that is checked.
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The child starts in the given folder, so any relative path it creates lands there.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv{const_cast<char*>(strProgram.c_str()),
                            const_cast<char*>(strArgument.c_str()), nullptr};
    pid_t pid = -1;
    SRun run;
    // The child is waited for only if the spawn succeeded; a failed spawn leaves iExit at -1.
    if (::posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A death by signal maps to 128 plus the signal number; for example, SIGSEGV (11) gives
        // 139.
        run.iExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.strOut = platform::test::ReadFile(strOut);
    run.strErr = platform::test::ReadFile(strErr);
    return run;
}

// What the folder holds, recursively.
std::vector<std::string> Contents(const fs::path& folder)
{
    std::vector<std::string> names;
    // Names are relative to the folder and include the contents of subfolders, so an empty folder
    // gives an empty vector.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

class ProgramHelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders exist before any run. The outputs folder sits beside the empty one, so the
        // output files never count as something a program made.
        fs::create_directories(m_Empty);
        fs::create_directories(m_Outputs);
        // Everything a program could make lands in the empty folder.
        for (const char* szRoot :
             {"TOVCOM_ROOT", "TAGSERVER_ROOT", "TAGFORGE_ROOT", "CPUBENCH_ROOT", "HOME"})
            ::setenv(szRoot, m_Empty.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_Empty / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_Empty / "runtime").c_str(), 1);
        ::setenv("TOVCOM_PIPE", (m_Empty / "Tovcom").c_str(), 1);
        ::setenv("RUVI_OPC_SOCKET", (m_Empty / "opc.sock").c_str(), 1);
        ::setenv("RUVI_OPC_REGISTRATION", (m_Empty / "opc-servers.ini").c_str(), 1);
        ::setenv("RUVI_REGISTRY_HKLM", (m_Empty / "hklm.ini").c_str(), 1);
        ::setenv("RUVI_REGISTRY_HKCU", (m_Empty / "hkcu.ini").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override
    {
        for (const char* szName :
             {"TOVCOM_ROOT", "TAGSERVER_ROOT", "TAGFORGE_ROOT", "CPUBENCH_ROOT", "XDG_CONFIG_HOME",
              "XDG_RUNTIME_DIR", "TOVCOM_PIPE", "RUVI_OPC_SOCKET", "RUVI_OPC_REGISTRATION",
              "RUVI_REGISTRY_HKLM", "RUVI_REGISTRY_HKCU", "QT_QPA_PLATFORM"})
            ::unsetenv(szName);
    }

    platform::test::CTestFolder m_Folder{"programhelp"};
    // This folder is both the working folder and the target of every root and path variable, so
    // anything a program creates ends up here.
    const fs::path m_Empty = m_Folder.Path() / "empty";
    const fs::path m_Outputs = m_Folder.Path() / "outputs";
};

TEST_F(ProgramHelpTest, HelpAndUnknownOptionsOfEveryProgram)
{
    const struct
    {
        const char* szProgram;
        const char* szArgument;
        int iExit;
        // This is a substring looked for in the output, not the full usage text.
        const char* szUsage; // in standard output for exit 0, in standard error else
    } cases[] = {
        {TAGSERVER_PATH, "--help", 0, "tagserver -regserver "},
        {TAGSERVER_PATH, "-h", 0, "tagserver -regserver "},
        {TAGSERVER_PATH, "-help", 0, "tagserver -regserver "},
        {TAGSERVER_PATH, "-?", 0, "tagserver -regserver "},
        {TAGSERVER_PATH, "-nosuch", 2, "tagserver -regserver "},
        {TOVCOMSRV_PATH, "--help", 0, "tovcomsrv -install "},
        {TOVCOMSRV_PATH, "/H", 0, "tovcomsrv -install "},
        {TOVCOMSRV_PATH, "-HELP", 0, "tovcomsrv -install "},
        {TOVCOMSRV_PATH, "-?", 0, "tovcomsrv -install "},
        {TOVCOMSRV_PATH, "--install", 2, "tovcomsrv -install "},
        {PLCSIM_PATH, "--help", 0, "usage: plcsim "},
        {PLCSIM_PATH, "-nosuch", 2, "usage: plcsim "},
        {OPCCLIENT_PATH, "--help", 0, "opcclient write Packer/Recipe Brot"},
        {OPCCLIENT_PATH, "nosuch", 2, "usage: opcclient "},
        {OPCDEMO_PATH, "--help", 0, "usage: opcdemo "},
        {TAGFORGE_PATH, "--help", 0, "usage: tagforge "},
        {CPUBENCH_PATH, "--help", 0, "usage: cpubench "},
    };
    for (const auto& c : cases)
    {
        // All cases run inside one test, so the trace labels each failure with the program's file
        // name and its argument.
        const std::string strCase = fs::path(c.szProgram).filename().string() + " " + c.szArgument;
        SCOPED_TRACE(strCase);
        const SRun run = RunProgram(c.szProgram, c.szArgument, m_Empty, m_Outputs);
        EXPECT_EQ(run.iExit, c.iExit) << run.strOut << run.strErr;
        const std::string& strUsage = c.iExit == 0 ? run.strOut : run.strErr;
        EXPECT_NE(strUsage.find(c.szUsage), std::string::npos) << run.strOut << run.strErr;
        // For an unknown option, standard output must stay empty, so the usage appears only on
        // standard error.
        if (c.iExit != 0)
        {
            EXPECT_EQ(run.strOut, "");
        }
        // This is checked after every case and the folder is never cleared, so the first program
        // that creates something fails at its own case.
        EXPECT_EQ(Contents(m_Empty), std::vector<std::string>{}) << "nothing made";
    }
}
} // namespace
