/*
 * Tests CTovServer's listening and stopping, and the main routine RunTovServer, against
 * CScriptedListener. That listener fails any chosen step with a chosen status and sets a shared
 * event when the server starts waiting for the stop. Each test gets a fresh folder with INI and
 * LOG subfolders and trace enabled. It runs in console mode, so no status reaches a service
 * manager, and checks results by reading the log back through LogTexts. A helper thread waits for
 * the event and then calls tov::ServiceStop, which is what unblocks ShowInterface.
 */
#include "comserver/core/TovServer.h"
#include "comserver/core/TovListener.h"
#include "comserver/core/TovLog.h"
#include "comserver/service/TovMain.h"
#include "comserver/service/TovService.h"

#include "platform/Event.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::test::ReadFile;

namespace
{
// What the program hands the server: the running state for the service manager.
bool ReportRunning()
{
    return ReportServiceStatus(platform::EServiceState::Running, 0, 0);
}

// The texts of the log lines, in order ("<letter> <class><method>; <text>").
std::vector<std::string> LogTexts(const fs::path& file)
{
    // Each line is reduced to its letter (its second character) and the text after its last "; ".
    // When the line contains "; this=", the part between its last two "; " separators is kept as
    // well. Lines without "; this=", such as the start line, keep only letter and text, as in "L
    // ========== Start Server ==========".
    std::vector<std::string> texts;
    std::stringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);)
    {
        const std::size_t text = line.rfind("; ");
        const std::size_t method = line.rfind("; ", text - 1);
        const bool hasMethod = line.find("; this=") != std::string::npos;
        texts.push_back(line.substr(1, 1) + " " +
                        (hasMethod ? line.substr(method + 2, text - method - 2) + "; " : "") +
                        line.substr(text + 2));
    }
    return texts;
}

// A listener that fails at the step it is told to and signals when the server
// waits on it (by then the server counts as listening).
class CScriptedListener : public CIdleListener
{
public:
    std::uint32_t UseEndpoint(std::uint32_t n) override
    {
        // A nonzero fail value replaces the step's status; zero defers to CIdleListener.
        return m_nFailUse ? m_nFailUse : CIdleListener::UseEndpoint(n);
    }
    std::uint32_t RegisterInterface() override
    {
        return m_nFailRegister ? m_nFailRegister : CIdleListener::RegisterInterface();
    }
    std::uint32_t Listen(std::uint32_t nMin, std::uint32_t nMax) override
    {
        return m_nFailListen ? m_nFailListen : CIdleListener::Listen(nMin, nMax);
    }
    std::uint32_t WaitForStop() override
    {
        // The event is set before blocking, so the stopper calls ServiceStop only once the server
        // waits. With m_nFailWait the stop still happens, but the wait then answers the failure.
        m_pListening->Set();
        const std::uint32_t status = CIdleListener::WaitForStop();
        return m_nFailWait ? m_nFailWait : status;
    }
    // Answers the configured value directly, where 0 means success.
    std::uint32_t UnregisterInterface() override { return m_nFailUnregister; }

    std::uint32_t m_nFailUse = 0;
    std::uint32_t m_nFailRegister = 0;
    std::uint32_t m_nFailListen = 0;
    std::uint32_t m_nFailWait = 0;
    std::uint32_t m_nFailUnregister = 0;
    // Shared so that the test keeps the event after the listener has moved into the server.
    std::shared_ptr<platform::CEvent> m_pListening = std::make_shared<platform::CEvent>(true);
};

// A server folder with trace switched on, as TOVCOM_ROOT; console mode.
class TovServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = m_Folder.Path();
        fs::create_directories(m_Dir / "INI");
        fs::create_directories(m_Dir / "LOG");
        // NORMAL_PRIORITY_CLASS keeps the start from asking for the default High priority.
        std::ofstream(m_Dir / "INI" / "TovcomSrv.ini")
            << "[General]\nLogTrace=1\nProcessPriorityClass=NORMAL_PRIORITY_CLASS\n";
        ::setenv("TOVCOM_ROOT", m_Dir.c_str(), 1);
        SetLogPaths(m_Dir / "INI" / "TovcomSrv.ini", m_Dir / "LOG");
        SetConsoleMode(true);
    }
    void TearDown() override
    {
        // Clears the global server and points the log at paths that do not exist, away from this
        // test's folder.
        SetTovServer(nullptr);
        SetLogPaths(m_Dir / "none.ini", m_Dir / "none");
        ::unsetenv("TOVCOM_ROOT");
    }
    std::vector<std::string> Log() const { return LogTexts(m_Dir / "LOG" / "NetLog1.txt"); }
    // The main routine leaves its server object for the process's end; a test ends it.
    static void DeleteMainServer()
    {
        // RunTovServer never deletes its server. It is taken back from the global pointer and
        // deleted here.
        CTovServer* pServer = TovServer();
        SetTovServer(nullptr);
        delete pServer;
    }
    // The main routine with a listener that a thread stops once it listens;
    // its result, the server object deleted.
    static int RunMainUntilStopped()
    {
        auto pListener = std::make_unique<CScriptedListener>();
        const auto listening = pListener->m_pListening;
        std::thread stopper(
            [&]
            {
                // Waits up to 10 s. A failing ASSERT here only leaves the lambda; it does not end
                // the test.
                ASSERT_TRUE(listening->Wait(10'000));
                tov::ServiceStop();
            });
        const int iResult = tov::RunTovServer(std::move(pListener));
        stopper.join();
        DeleteMainServer();
        return iResult;
    }

    platform::test::CTestFolder m_Folder{"tovserver"};
    fs::path m_Dir;
};
} // namespace

TEST_F(TovServerTest, ShowInterfaceBlocksUntilServiceStop)
{
    auto pListener = std::make_unique<CScriptedListener>();
    const auto listening = pListener->m_pListening;
    CTovServer server(std::move(pListener));
    ASSERT_TRUE(server.IsValid());
    ASSERT_NE(server.Handles(), nullptr);
    ASSERT_NE(server.Clients(), nullptr);
    ASSERT_NE(server.Adapters(), nullptr);
    SetTovServer(&server);
    // Earlier tests of this program may have reported already: only this run's count.
    const std::uint32_t nReportsBefore = GetServiceStatus().nReports;
    std::thread stopper(
        [&]
        {
            ASSERT_TRUE(listening->Wait(10'000));
            tov::ServiceStop();
        });
    // Returns only after ServiceStop has run, so the ServiceStop lines follow "Calling
    // RpcServerListen" in the log.
    EXPECT_TRUE(server.ShowInterface(ReportRunning));
    stopper.join();
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "T CTovServer::ShowInterface; Entry",
                         "T CTovServer::ShowInterface; Calling RpcServerListen",
                         "T main::ServiceStop; Entry",
                         "T main::ServiceStop; Calling RpcMgmtStopServerListening",
                         "T main::ServiceStop; Calling RpcServerUnregisterIf",
                         "T main::ServiceStop; Exit",
                     }));
    // In console mode no status is reported, not even "running".
    EXPECT_EQ(GetServiceStatus().nReports, nReportsBefore);
}

TEST_F(TovServerTest, ListenerFailures)
{
    const struct
    {
        // A member pointer that names the step to fail. Each case sets that one member to 0x6d9.
        std::uint32_t CScriptedListener::*step;
        bool bResult;
        const char* error; // last log line
    } cases[] = {
        {&CScriptedListener::m_nFailUse, false,
         "E CTovServer::ShowInterface; RpcServerUseProtseqEp returned 0x6d9 (Unknown error 1753)"},
        {&CScriptedListener::m_nFailRegister, false,
         "E CTovServer::ShowInterface; RpcServerRegisterIf returned 0x6d9"},
        {&CScriptedListener::m_nFailListen, false,
         "E CTovServer::ShowInterface; RpcServerListen returned: 0x6d9"},
        {&CScriptedListener::m_nFailWait, false, "T main::ServiceStop; Exit"},
        {&CScriptedListener::m_nFailUnregister, true,
         "E main::ServiceStop; RpcServerUnregisterIf returned 0x6d9"},
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty log, so the search sees only this run's lines.
        fs::remove(m_Dir / "LOG" / "NetLog1.txt");
        auto pListener = std::make_unique<CScriptedListener>();
        (*pListener).*c.step = 0x6d9;
        const auto listening = pListener->m_pListening;
        CTovServer server(std::move(pListener));
        SetTovServer(&server);
        std::thread stopper(
            [&]
            {
                // Uses if rather than ASSERT, because steps that fail before WaitForStop never set
                // the event.
                if (listening->Wait(10'000))
                    tov::ServiceStop();
            });
        // A failed wait makes ShowInterface answer false even though the log shows a normal stop.
        // A failed unregister only logs an error, and ShowInterface still answers true.
        EXPECT_EQ(server.ShowInterface(ReportRunning), c.bResult) << c.error;
        // Releases a stopper that is still waiting when the failure came before WaitForStop, so
        // the join does not wait the full 10 s.
        listening->Set();
        stopper.join();
        const auto log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(std::find(log.begin(), log.end(), c.error), log.end()) << c.error;
        SetTovServer(nullptr);
    }
}

TEST_F(TovServerTest, StopBeforeListeningIsNotLost)
{
    // Before the server exists and before it listens: each stop is logged as
    // "not listening" and still ends ShowInterface as soon as it listens.
    tov::ServiceStop();
    CTovServer early(std::make_unique<CScriptedListener>());
    SetTovServer(&early);
    EXPECT_TRUE(early.ShowInterface(ReportRunning));
    SetTovServer(nullptr);

    CTovServer server(std::make_unique<CScriptedListener>());
    SetTovServer(&server);
    tov::ServiceStop();
    EXPECT_TRUE(server.ShowInterface(ReportRunning));
    const auto log = Log();
    // The status logged by each early stop appears once per stop, two times in all.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "E main::ServiceStop; RpcMgmtStopServerListening returned: 0x6b3"),
              2);
}

TEST_F(TovServerTest, ServerLockIsRecursiveAndExclusive)
{
    CTovServer server(std::make_unique<CIdleListener>());
    int counter = 0;
    std::vector<std::thread> threads;
    // Four threads each increment 1000 times while holding the lock twice. The total of 4000 comes
    // out only if the second lock on the same thread does not block and the threads exclude each
    // other.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    CServerLock outer(server);
                    CServerLock inner(server); // the same thread enters again
                    ++counter;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4000);
}

TEST_F(TovServerTest, MainRoutineStartsAndStops)
{
    EXPECT_EQ(RunMainUntilStopped(), 0);
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    // The test expects the start line to be the very first log line.
    EXPECT_EQ(log.front(), "L ========== Start Server ==========");
    EXPECT_NE(std::find(log.begin(), log.end(), "L ========== Terminate Server =========="),
              log.end());
    EXPECT_FALSE(fs::exists(m_Dir / "LOG" / "Logfile Services.txt")); // LogServices=0
}

TEST_F(TovServerTest, ServicesTraceFollowsLogServices)
{
    // [General] is the file's last section, so the appended key lands in it.
    std::ofstream(m_Dir / "INI" / "TovcomSrv.ini", std::ios::app) << "LogServices=1\n";
    EXPECT_EQ(RunMainUntilStopped(), 0);
    const std::string trace = ReadFile(m_Dir / "LOG" / "Logfile Services.txt");
    EXPECT_EQ(trace.rfind("\n========== open Log at ", 0), 0u) << trace;
    EXPECT_NE(trace.find("\n========== close Log at "), std::string::npos) << trace;
}

TEST_F(TovServerTest, MainRoutineEndsTheProcessWhenTheListenerFails)
{
    // A death test: the block runs in a child process, whose EndProcess(-1) shows up as exit
    // status 255. The parent then reads the log file the child wrote.
    EXPECT_EXIT(
        {
            auto pListener = std::make_unique<CScriptedListener>();
            pListener->m_nFailUse = 5;
            tov::RunTovServer(std::move(pListener));
        },
        ::testing::ExitedWithCode(255), "");
    const auto log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(
        log[log.size() - 2],
        "E CTovServer::ShowInterface; RpcServerUseProtseqEp returned 0x5 (Input/output error)");
    EXPECT_EQ(log.back(), "E main::_tmain; cannot start the TovcomHost");
}
