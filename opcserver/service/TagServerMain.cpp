/*
 * Runs the server process from start to end. _tmain sets up the OPC layer's identity and
 * registration, initialises and self-registers it, and starts it. It then loads the project while
 * polling for a stop, serves until EndEvent is set, and tears down in a fixed order.
 * SignalEndEvent, called from signal handlers, service control or a client's shutdown request,
 * shares the end flag and the event pointer with _tmain under one lock. This makes a stop that
 * arrives before the event exists, or during the load, still end the run.
 */
#include "opcserver/service/TagServerMain.h"

#include "opcserver/base/Log.h"
#include "opcserver/project/DynamicTag.h"
#include "opcserver/project/OPCSrv.h"
#include "opcserver/project/ServerItems.h"
#include "opcserver/service/TagServerShell.h"

#include "opcda/Application.h"
#include "opcda/OpcRegistration.h"
#include "platform/Clock.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "::";

// Guards g_pEndEvent, so SignalEndEvent never sets an event that _tmain is registering or has just
// unregistered.
std::mutex g_EndEventLock;
platform::CEvent* g_pEndEvent = nullptr;
// Kept from the first stop on: a stop that comes before EndEvent exists, or
// while the project loads, is not lost.
std::atomic<bool> g_bEndRequested{false};

// What the project's load asks between its steps.
class CEndRequest : public IStopRequest
{
public:
    // Reads the sticky flag, so a stop from any thread makes the load give up at its next step.
    bool IsStopRequested() const override { return g_bEndRequested.load(); }
};

// Flushes every C stream, then ends at once through _Exit, which runs no destructors and no atexit
// handlers, so nothing of the started layer is torn down.
[[noreturn]] void EndProcess(int nExitCode)
{
    std::fflush(nullptr);
    std::_Exit(nExitCode);
}

// The layer's 'W' lines are logged as errors; every other level passes through unchanged.
void LayerLog(char cLevel, const std::string& text)
{
    Log(cLevel == 'W' ? 'E' : cLevel, "OPC::", "Server", nullptr, "%s", text.c_str());
}
} // namespace

opcda::Creator* CreateMyCreator()
{
    return new MyCreator;
}

void LogLayerLine(char cLevel, const std::string& text)
{
    LayerLog(cLevel, text);
}

// The flag is stored under the same lock that _tmain holds while publishing the event, so either
// _tmain sees the flag or this call sees the event.
void SignalEndEvent()
{
    std::lock_guard<std::mutex> lock(g_EndEventLock);
    g_bEndRequested.store(true);
    if (g_pEndEvent != nullptr)
        g_pEndEvent->Set();
}

long OnShutdownRequest()
{
    SignalEndEvent();
    return 0;
}

// Identity values are fixed. The update rate, the delimiters and the socket group come from
// [General]; an empty separator gives a '\0' delimiter.
void ApplySettings(opcda::Application& app)
{
    const SGlobalSettings& settings = GlobalSettings();
    app.setToolboxVersion(422);
    app.setAppType(1);
    app.setClsid("{6B1C2F40-93A5-4E1D-9C57-2A48D0B7E311}");
    app.setProgId("RUVI.OPCServer.1");
    app.setVersionIndependentProgId("RUVI.OPCServer");
    app.setDescription(kDisplayName);
    app.setServiceName(kServiceName);
    app.setMajorVersion(7);
    app.setMinorVersion(0);
    app.setBuildNumber(0);
    app.setVendorInfo("Ruvi GmbH");
    app.setMinUpdateRate(static_cast<std::uint32_t>(settings.nMinUpdateTime));
    app.setClientCheckPeriod(30000);
    app.setAddressSpaceDelimiter(FirstCharacter(settings.strUsedSeparator));
    app.setPropertyDelimiter(FirstCharacter(settings.strUsedPropertySeparator));
    app.setSupportDisableConditions(true);
    app.setShutdownRequest(&OnShutdownRequest);
    app.setSocket({opcda::DefaultSocketPath(), settings.strSocketGroup, &LayerLog});
}

int _tmain(int, char** argv)
{
    GlobalServerLock();
    ReportServiceStatus(platform::EServiceState::StartPending, 0, 30000);

    // Manual-reset event, published under the lock; a stop requested earlier sets it at once, so
    // the later Wait returns immediately.
    platform::CEvent endEvent(true, false);
    {
        std::lock_guard<std::mutex> lock(g_EndEventLock);
        g_pEndEvent = &endEvent;
        if (g_bEndRequested.load())
            endEvent.Set();
    }
    // Unpublishes the event on every return path before endEvent goes out of scope.
    const auto closeEndEvent = []
    {
        std::lock_guard<std::mutex> lock(g_EndEventLock);
        g_pEndEvent = nullptr;
    };
    ReportServiceStatus(platform::EServiceState::StartPending, 0, 30000);

    opcda::Application* pApp = opcda::Application::getApp();
    ApplySettings(*pApp);
    opcda::COpcFileRegistration registration(&LayerLog);
    pApp->setRegistration(&registration);
    // On a failed initialise the layer is terminated and released before returning 1; no project
    // is loaded.
    if (pApp->initialize(CreateMyCreator()) < 0)
    {
        pApp->terminate();
        opcda::Application::releaseApp();
        closeEndEvent();
        return 1;
    }
    pApp->enableTracing(0, 0, 0, 0, "Trace.txt", 1000000, 1);
    pApp->setServiceName(kServiceName);

    // Only the option matters to the layer; the program's own arguments are
    // left out so that none of them is taken for an unregistration.
    std::string commandLine = argv != nullptr && argv[0] != nullptr ? argv[0] : "";
    // The program path is cut to its first 499 characters before the option is appended.
    commandLine = commandLine.substr(0, 499) + " -RegServer\"";
    if (pApp->processCommandLine(commandLine) >= 0)
        std::printf("\nOPC Server Selfregister succeeded.\n");

    std::unique_ptr<COPCSrv> pServer;
    // The project is loaded only when the layer has started; otherwise the run goes straight to
    // terminate and returns 0.
    if (pApp->start() >= 0)
    {
        // endRequest lives only in this block, so the stop request is cleared right after Load and
        // the server keeps no pointer to it.
        const CEndRequest endRequest{};
        pServer = std::make_unique<COPCSrv>();
        pServer->SetLogFolder(Folders().log);
        pServer->SetStopRequest(&endRequest);
        pServer->Load(Folders().projectFile, GlobalSettings().nCyclicTime,
                      GlobalSettings().bCaseSensitive);
        pServer->SetStopRequest(nullptr);
        // A stop during the load: the project was never served, so no
        // client's transaction needs the pause before the end.
        const bool bServed = !endRequest.IsStopRequested();
        if (bServed)
        {
            // A failed project load ends the process at once with exit code 1, skipping the stop
            // order below.
            if (!pServer->IsInitOk())
            {
                Log('E', kClass, "_tmain", nullptr, "Server initialization failed");
                EndProcess(1);
            }
            // The project is handed over before ready, so clients reaching the server find a
            // project.
            SetServerProject(pServer.get());
            pApp->ready();
            // Started: from here on errors go only to the log.
            ServerLog().SetEcho(nullptr);
            std::printf("Press q to exit\n");
            std::fflush(stdout);
            ReportServiceStatus(platform::EServiceState::Running, 0, 0);

            endEvent.Wait();
        }

        // Stop order: report StopPending, stop the layer, mark stopping, then pause for
        // ServerStopPause (1000 ms unless set otherwise) only if the project was served.
        ReportServiceStatus(platform::EServiceState::StopPending, 0, 30000);
        pApp->stop();
        SetStopping(true);
        if (bServed)
            platform::Clock().SleepMs(platform::Timeout("ServerStopPause", 1000));
        Log('T', kClass, "_tmain", nullptr, "destroy namespace");
        Log('T', kClass, "_tmain", nullptr, "terminate OPC-Server");
    }
    // The layer is terminated and released before the project is unset and destroyed.
    pApp->terminate();
    opcda::Application::releaseApp();
    if (pServer)
    {
        Log('T', kClass, "_tmain", nullptr, "delete Server");
        SetServerProject(nullptr);
        pServer.reset();
    }
    closeEndEvent();
    Log('T', kClass, "_tmain", nullptr, "Exit");
    return 0;
}
} // namespace tagserver
