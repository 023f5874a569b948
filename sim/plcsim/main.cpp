// plcsim: runs a park of simulated S7 PLCs from an INI file until SIGINT or
// SIGTERM. "-port <n>" puts every PLC on that port (0: a free port each);
// "-ttydir <folder>" is where the serial MPI adapter's link is made (default:
// the current folder).

#include "sim/SimPark.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: plcsim [-port <n>] [-ttydir <folder>] <park.ini>\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::optional<std::uint16_t> port;
    const char* parkFile = nullptr;
    const char* ttyFolder = ".";
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view arg = argv[i];
        if ((arg == "-port" || arg == "/port") && i + 1 < argc)
        {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 0xFFFF)
                return Usage();
            port = static_cast<std::uint16_t>(value);
        }
        else if ((arg == "-ttydir" || arg == "/ttydir") && i + 1 < argc)
            ttyFolder = argv[++i];
        else if (!parkFile && !arg.empty() && arg[0] != '-')
            parkFile = argv[i];
        else
            return Usage();
    }
    if (!parkFile)
        return Usage();

    platform::CIniFile ini;
    if (!ini.Load(parkFile))
    {
        std::fprintf(stderr, "plcsim: cannot read %s\n", parkFile);
        return 1;
    }
    const sim::SParkConfig config = sim::ReadParkConfig(ini, port);
    for (const std::string& error : config.errors)
        std::fprintf(stderr, "plcsim: %s\n", error.c_str());
    if (!config.errors.empty() || config.plcs.empty())
    {
        std::fprintf(stderr, "plcsim: %s holds no usable park\n", parkFile);
        return 1;
    }

    // Block the stop signals before any thread starts, so that only the wait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::CSimPark park(config);
    std::string failure;
    if (park.Start(failure, ttyFolder) != 0)
    {
        std::fprintf(stderr, "plcsim: cannot listen: %s\n", failure.c_str());
        return 1;
    }
    for (const auto& plc : park.Plcs())
    {
        std::printf("plcsim: %s at %s:%u\n", plc->Name().c_str(), plc->Address().c_str(),
                    static_cast<unsigned>(plc->Port()));
        if (const sim::CFetchWriteServer* fw = plc->FetchWrite())
            std::printf("plcsim: %s fetch/write ports %u/%u\n", plc->Name().c_str(),
                        static_cast<unsigned>(fw->FetchPort()),
                        static_cast<unsigned>(fw->WritePort()));
    }
    if (const CSim3964R* line = park.MpiLine())
        std::printf("plcsim: MPI adapter at %s (%s)\n", line->GetLinkPath().c_str(),
                    line->GetTerminalPath().c_str());
    std::printf("plcsim: ready\n");
    std::fflush(stdout);

    const timespec tick = {static_cast<time_t>(config.uTickMs / 1000),
                           static_cast<long>(config.uTickMs % 1000) * 1'000'000L};
    for (;;)
    {
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        park.Tick();
    }
    park.Stop();
    std::printf("plcsim: stopped\n");
    return 0;
}
