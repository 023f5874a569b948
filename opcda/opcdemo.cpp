// opcdemo: the demo OPC server. Registers itself under the sample server's
// ProgID at every start, serves beside the tag server's socket until SIGTERM,
// SIGINT or SIGHUP, and moves its values on every period ("OpcDemoPeriod",
// 1000 ms).
//
//   opcdemo [-RegServer | -UnRegServer]

#include "opcda/DemoServer.h"
#include "opcda/OpcRegistration.h"
#include "platform/Event.h"
#include "platform/StopSignals.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--help")
    {
        std::printf("usage: opcdemo [-RegServer | -UnRegServer]\n"
                    "A demo OPC server with counting and simulated values (increment.*,\n"
                    "simulation.*), registered at every start, until Ctrl+C or SIGTERM.\n"
                    "Try it with the editor's online view: tagforge -DEMO\n");
        return 0;
    }
    using namespace opcda;
    platform::CEvent stop(true);
    platform::CStopSignals signals; // before any other thread
    signals.Start([&stop](int) { stop.Set(); });

    const auto log = [](char level, const std::string& text)
    { std::fprintf(stderr, "%c %s\n", level, text.c_str()); };
    COpcFileRegistration registration(log);
    demo::CDemoWorld world;
    Application* app = Application::getApp();
    demo::ApplyDemoIdentity(*app, demo::DemoSocketPath());
    app->setRegistration(&registration);

    const std::string program = argv[0] != nullptr ? argv[0] : "opcdemo";
    const std::string option = argc > 1 ? std::string(argv[1]) : std::string("-RegServer\"");
    int rc = 1;
    if (app->initialize(new demo::CDemoCreator(world)) >= 0)
    {
        const long registered = app->processCommandLine(program + " " + option);
        if (argc > 1)
            rc = registered == 1 ? 0 : 1;
        else if (registered >= 0 && app->start() >= 0 && app->ready() >= 0)
        {
            std::printf("OPC demo server ready\n");
            std::fflush(stdout);
            // A few looks a period, so that a value moves on soon after its period ends.
            const std::uint32_t waitMs = std::max<std::uint32_t>(world.PeriodMs() / 4, 1);
            while (!stop.Wait(waitMs))
                world.Tick();
            app->stop();
            rc = 0;
        }
    }
    app->terminate();
    Application::releaseApp();
    return rc;
}
