// The CPU that one `opcclient read` of many items costs the client process:
// a server on the layer in this process, opcclient as a child, its user and
// system time from the kernel. The benchmark's time is that CPU time.

#include "opcda/OpcRegistration.h"
#include "opcda/tests/ValueCreator.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace opcda;

constexpr int kMostItems = 16'000;

// The server, started once for every run; its items PLC1/T0 ... hold a value.
class CServer
{
public:
    CServer()
    {
        m_Dir = std::filesystem::temp_directory_path() /
                ("opcclient-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_Dir);
        setenv(kRegistrationVariable, (m_Dir / "opc-servers.ini").c_str(), 1);
        for (int i = 0; i < kMostItems; ++i)
            m_World.tags.emplace("PLC1/T" + std::to_string(i),
                                 test::SValueTag{platform::VT_UI2, kAccessReadWrite,
                                                 Variant::FromUI2(static_cast<std::uint16_t>(i))});
        m_pApp = Application::getApp();
        test::ApplyTestSettings(*m_pApp, (m_Dir / "opc.sock").string());
        m_pApp->setRegistration(&m_Registration);
        m_bServing = m_pApp->initialize(new test::CValueCreator(m_World)) >= 0 &&
                     m_pApp->processCommandLine("opcclient-bench -RegServer\"") >= 0 &&
                     m_pApp->start() >= 0 && m_pApp->ready() >= 0;
    }
    ~CServer()
    {
        m_pApp->stop();
        m_pApp->terminate();
        Application::releaseApp();
        std::filesystem::remove_all(m_Dir);
    }
    bool Serving() const { return m_bServing; }

private:
    std::filesystem::path m_Dir;
    test::SValueWorld m_World;
    COpcFileRegistration m_Registration;
    Application* m_pApp = nullptr;
    bool m_bServing = false;
};

// Runs opcclient with the arguments, its output to /dev/null; the seconds of
// CPU it used, or a negative number when it failed.
double ClientCpuSeconds(const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(OPCCLIENT_PATH)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, OPCCLIENT_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_OpcclientRead(benchmark::State& state)
{
    static CServer server;
    if (!server.Serving())
        return state.SkipWithError("the server did not start");
    std::vector<std::string> args{"read"};
    for (int i = 0; i < state.range(0); ++i)
        args.push_back("PLC1/T" + std::to_string(i));
    for (auto _ : state)
    {
        const double cpu = ClientCpuSeconds(args);
        if (cpu < 0)
            return state.SkipWithError("opcclient read failed");
        state.SetIterationTime(cpu);
    }
}
BENCHMARK(BM_OpcclientRead)
    ->Arg(4'000)
    ->Arg(kMostItems)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
} // namespace

BENCHMARK_MAIN();
