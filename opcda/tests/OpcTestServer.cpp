// A server process on the layer for the tests of other processes: the small
// value creator, its socket at the path given, registered in the file that
// RUVI_OPC_REGISTRATION names. Prints "ready" once it serves and a line for
// every item added and removed; ends on SIGTERM or SIGINT.
//
//   opcda_testserver SOCKET [CLIENT_CHECK_MS]

#include "opcda/OpcRegistration.h"
#include "opcda/tests/ValueCreator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>

int main(int argc, char** argv)
{
    using namespace opcda;
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: opcda_testserver SOCKET [CLIENT_CHECK_MS]\n");
        return 2;
    }
    // The layer's threads inherit the mask; only this thread takes the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::mutex lock;
    const auto print = [&](const std::string& line)
    {
        std::lock_guard guard(lock);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    test::SValueWorld world;
    world.onEvent = print;
    COpcFileRegistration registration([&](char level, const std::string& text)
                                      { print(std::string(1, level) + " " + text); });

    Application* app = Application::getApp();
    test::ApplyTestSettings(*app, argv[1]);
    if (argc > 2)
        app->setClientCheckPeriod(static_cast<std::uint32_t>(std::atoi(argv[2])));
    app->setRegistration(&registration);
    int rc = 1;
    if (app->initialize(new test::CValueCreator(world)) >= 0 &&
        app->processCommandLine(std::string(argv[0]) + " -RegServer\"") >= 0 && app->start() >= 0 &&
        app->ready() >= 0)
    {
        print("ready");
        int signal = 0;
        sigwait(&signals, &signal);
        app->stop();
        rc = 0;
    }
    app->terminate();
    Application::releaseApp();
    return rc;
}
