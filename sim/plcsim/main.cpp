// plcsim: runs a park of simulated S7 PLCs from an INI file until SIGINT or
// SIGTERM. "-port <n>" puts every PLC on that port (0: a free port each);
// "-ttydir <folder>" is where the serial MPI adapter's link is made (default:
// the current folder); "-control <fifo>" reads control lines from a FIFO
// (made when missing) that turn key switches and LEDs of the running park:
//   echo "Mixer switch STOP" > <fifo>

#include "sim/SimPark.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::size_t kMaxControlLine = 512;

// On standard output when asked for (0), else on standard error (2).
int Usage(bool bAsked = false)
{
    std::fprintf(bAsked ? stdout : stderr,
                 "usage: plcsim [-port <n>] [-ttydir <folder>] [-control <fifo>] <park.ini>\n"
                 "Simulated S7 PLCs of a park file until Ctrl+C or SIGTERM.\n"
                 "  -port <n>          every CPU on that ISO-on-TCP port (0: a free one each)\n"
                 "  -ttydir <folder>   where the serial MPI adapter's link is made (.)\n"
                 "  -control <fifo>    control lines: \"<CPU> switch RUN|RUN-P|STOP|MRES\",\n"
                 "                     \"<CPU> led SF|FRCE|BATF|MCC|DESL|0x2000 off|on|slow|fast\"\n"
                 "Park file keys: examples/demo/plcsim.ini ([Park] Port, TickMs, MpiAdapter;\n"
                 "a section per CPU: Address, Slot, DataBlocks, Auto<n>, Init<n>, ...).\n");
    return bAsked ? 0 : 2;
}

// The control FIFO, opened for reading and writing so that it never reports
// an end when a writer closes; -1 with a message when it is no FIFO.
int OpenControlFifo(const char* path)
{
    if (::mkfifo(path, 0600) != 0 && errno != EEXIST)
    {
        std::fprintf(stderr, "plcsim: cannot make %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
    {
        std::fprintf(stderr, "plcsim: %s is no FIFO\n", path);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The complete lines of what the FIFO holds; a line too long is dropped.
class CControlReader
{
public:
    template <typename F> void Read(int fd, F&& onLine)
    {
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i)
            {
                if (buffer[i] == '\n')
                {
                    if (!m_bDropping)
                        onLine(m_sLine);
                    m_sLine.clear();
                    m_bDropping = false;
                }
                else if (m_sLine.size() < kMaxControlLine)
                    m_sLine += buffer[i];
                else
                    m_bDropping = true;
            }
    }

private:
    std::string m_sLine;
    bool m_bDropping = false;
};

void Control(sim::CSimPark& park, std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos)
        return;
    std::string error;
    const auto control = sim::ParseParkControl(line, error);
    if (!control)
        std::fprintf(stderr, "plcsim: %s: %s\n", line.c_str(), error.c_str());
    else if (!park.Apply(*control))
        std::fprintf(stderr, "plcsim: %s: no such CPU\n", line.c_str());
    else
        std::printf("plcsim: %s\n", line.c_str());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--help")
        return Usage(true);
    std::optional<std::uint16_t> port;
    const char* parkFile = nullptr;
    const char* ttyFolder = ".";
    const char* controlPath = nullptr;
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
        else if ((arg == "-control" || arg == "/control") && i + 1 < argc)
            controlPath = argv[++i];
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

    const int control = controlPath ? OpenControlFifo(controlPath) : -1;
    if (controlPath && control < 0)
        return 1;
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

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

    // Ticks at the park's period; between them the stop signals and the control lines.
    CControlReader reader;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const auto nextTick = [&]
    {
        next.tv_nsec += static_cast<long>(config.uTickMs % 1000) * 1'000'000L;
        next.tv_sec += static_cast<time_t>(config.uTickMs / 1000) + next.tv_nsec / 1'000'000'000L;
        next.tv_nsec %= 1'000'000'000L;
    };
    nextTick();
    for (bool running = true; running;)
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long waitMs =
            (next.tv_sec - now.tv_sec) * 1000LL + (next.tv_nsec - now.tv_nsec) / 1'000'000L;
        if (waitMs <= 0)
        {
            park.Tick();
            nextTick();
            continue;
        }
        pollfd fds[2] = {{signals, POLLIN, 0}, {control, POLLIN, 0}};
        if (::poll(fds, control >= 0 ? 2 : 1, static_cast<int>(waitMs)) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
        {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info)
                running = false;
        }
        if (control >= 0 && (fds[1].revents & POLLIN))
            reader.Read(control, [&](const std::string& line) { Control(park, line); });
    }
    park.Stop();
    std::printf("plcsim: stopped\n");
    return 0;
}
