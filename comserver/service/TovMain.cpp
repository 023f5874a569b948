/*
 * Starts the server process and stops it again. RunTovServer sets the log paths and applies the
 * settings, then creates a CTovServer around the given listener and registers it globally. It then
 * blocks in ShowInterface until the listener is stopped. ServiceStop, called from another thread,
 * stops the listener and only then unregisters the interface. If the server cannot be created or
 * started, the process ends at once through EndProcess.
 */
#include "comserver/service/TovMain.h"

#include "comserver/core/TovListener.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "comserver/core/TovSettings.h"
#include "comserver/rpc/RpcServer.h"
#include "comserver/service/TovService.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace tov
{
namespace
{
// Never returns. std::_Exit runs no destructors or atexit handlers, so the server object that
// other threads may still use is left intact. All streams are flushed first so that buffered log
// and console text is not lost. An exit code of -1 reaches the parent as 255.
[[noreturn]] void EndProcess(int nExitCode)
{
    std::fflush(nullptr);
    std::_Exit(nExitCode);
}
} // namespace

int _tmain(int, char**)
{
    return RunTovServer(CreateTovListener(ServiceStop));
}

int RunTovServer(std::unique_ptr<ITovListener> pListener)
{
    const STovPaths paths = MakeTovPaths(GetTovProgramFolder());
    SetLogPaths(paths.iniFile, paths.logDir);

    const STovSettings settings = ReadTovSettings(paths);
    SetTovSettings(settings);

    LogMessage('L', "main::", "_tmain", nullptr, "========== Start Server ==========");
    // After the start line, so that a refusal is read as part of this start.
    ApplyProcessPriority(settings.ePriority);

    ServicesTrace().SetFileName((paths.logDir / "Logfile Services.txt").string());
    if (settings.bLogServices)
        ServicesTrace().Open();

    // The server object lives until the process ends: RPC threads and
    // adapter threads may still use it after the listener stopped.
    CTovServer* pServer = new (std::nothrow) CTovServer(std::move(pListener));
    if (pServer == nullptr || !pServer->IsValid())
    {
        LogMessage('E', "main::", "_tmain", nullptr, "cannot create the TovcomHost");
        EndProcess(-1);
    }
    SetTovServer(pServer);
    // Blocks while the listener runs, and the callback reports Running to the service manager. A
    // false answer means a listener step failed.
    if (!pServer->ShowInterface(
            [] { return ReportServiceStatus(platform::EServiceState::Running, 0, 0); }))
    {
        LogMessage('E', "main::", "_tmain", nullptr, "cannot start the TovcomHost");
        EndProcess(-1);
    }
    LogMessage('L', "main::", "_tmain", nullptr, "========== Terminate Server ==========");
    ServicesTrace().Close();
    return 0;
}

void ServiceStop()
{
    LogMessage('T', "main::", "ServiceStop", nullptr, "Entry");
    LogMessage('T', "main::", "ServiceStop", nullptr, "Calling RpcMgmtStopServerListening");
    const std::uint32_t status = StopTovServer();
    // The interface is unregistered only after a successful stop. Its status also goes to standard
    // output whether or not it failed.
    if (status != 0)
    {
        LogMessage('E', "main::", "ServiceStop", nullptr,
                   "RpcMgmtStopServerListening returned: 0x%x", status);
    }
    else
    {
        LogMessage('T', "main::", "ServiceStop", nullptr, "Calling RpcServerUnregisterIf");
        const std::uint32_t unregistered = UnregisterTovServer();
        std::printf("RpcServerUnregisterIf returned 0x%x\n", unregistered);
        std::fflush(stdout);
        if (unregistered != 0)
            LogMessage('E', "main::", "ServiceStop", nullptr, "RpcServerUnregisterIf returned 0x%x",
                       unregistered);
    }
    LogMessage('T', "main::", "ServiceStop", nullptr, "Exit");
}
} // namespace tov
