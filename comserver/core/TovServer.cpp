/*
 * Runs the server object's listener and lets any thread stop it without losing a request that
 * arrives too early. ShowInterface brings the listener up in three steps (endpoint, interface,
 * listen) and then blocks in WaitForStop. StopTovServer, SetTovServer and UnregisterTovServer
 * share one process-wide stop lock with ShowInterface. A stop that comes before any server exists
 * is kept in g_bStopBeforeServer and handed on by SetTovServer. A stop that comes before listening
 * is kept in m_bStopRequested and carried out as soon as ShowInterface sets m_bListening.
 */
#include "comserver/core/TovServer.h"

#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovClients.h"
#include "comserver/core/TovHandles.h"
#include "comserver/core/TovListener.h"
#include "comserver/core/TovLog.h"
#include "platform/ErrorText.h"

#include <atomic>

namespace
{
// Used both as the call limit given to UseEndpoint and as the maximum passed to Listen.
constexpr std::uint32_t kMaxCalls = 20;

// Orders stop requests against the start of listening and the creation of
// the server, so that no stop is lost.
std::mutex g_StopLock;
std::atomic<CTovServer*> g_pServer{nullptr};
// Set by StopTovServer while no server exists; SetTovServer moves it into the new server and
// clears it.
bool g_bStopBeforeServer = false;
} // namespace

CTovServer::CTovServer(std::unique_ptr<ITovListener> pListener)
    : m_pHandles(std::make_unique<CTovHandles>()),
      m_pClients(std::make_unique<CTovClients>(*m_pHandles)),
      m_pAdapters(std::make_unique<CTovAdapters>()), m_pListener(std::move(pListener))
{
    // A null listener also makes the server invalid, so ShowInterface refuses to start.
    m_bValid = m_pHandles && m_pClients && m_pAdapters && m_pListener;
}

CTovServer::~CTovServer()
{
    // Releases adapters, then clients, then handles; the client list was built on the handle
    // table, so the table must go last.
    m_pAdapters.reset();
    m_pClients.reset();
    m_pHandles.reset();
}

bool CTovServer::ShowInterface(const std::function<bool()>& reportRunning)
{
    LogMessage('T', "CTovServer::", "ShowInterface", this, "Entry");
    if (!m_bValid)
    {
        LogMessage('E', "CTovServer::", "ShowInterface", this, "Server is not proper initialized");
        return false;
    }
    std::uint32_t status = m_pListener->UseEndpoint(kMaxCalls);
    if (status != 0)
    {
        LogMessage(
            'E', "CTovServer::", "ShowInterface", this, "RpcServerUseProtseqEp returned 0x%x%s",
            status,
            platform::ErrorSuffix(static_cast<int>(status), m_pListener->Endpoint()).c_str());
        return false;
    }
    status = m_pListener->RegisterInterface();
    if (status != 0)
    {
        LogMessage('E', "CTovServer::", "ShowInterface", this, "RpcServerRegisterIf returned 0x%x",
                   status);
        return false;
    }
    LogMessage('T', "CTovServer::", "ShowInterface", this, "Calling RpcServerListen");
    status = m_pListener->Listen(1, kMaxCalls);
    if (status != 0)
    {
        LogMessage('E', "CTovServer::", "ShowInterface", this, "RpcServerListen returned: 0x%x",
                   status);
        return false;
    }
    {
        // Pairs with StopTovServer under the same lock. A stop that came earlier set
        // m_bStopRequested while m_bListening was false, so it is carried out here. A stop that
        // comes later sees m_bListening true and stops the listener itself.
        std::lock_guard<std::mutex> lock(g_StopLock);
        m_bListening = true;
        if (m_bStopRequested)
            m_pListener->StopListening();
    }
    // A false answer ends ShowInterface here, before it waits for the stop.
    if (!reportRunning())
        return false;
    // Started: from here on errors go only to the log.
    SetLogEcho(nullptr, {});
    // Blocks until the listener is stopped; any nonzero result from WaitForStop counts as failure.
    return m_pListener->WaitForStop() == 0;
}

CTovServer* TovServer()
{
    return g_pServer.load();
}

void SetTovServer(CTovServer* pServer)
{
    std::lock_guard<std::mutex> lock(g_StopLock);
    g_pServer.store(pServer);
    // Only a non-null server takes over an early stop; storing null leaves the pending flag in
    // place.
    if (pServer != nullptr && g_bStopBeforeServer)
    {
        pServer->m_bStopRequested = true;
        g_bStopBeforeServer = false;
    }
}

std::uint32_t StopTovServer()
{
    std::lock_guard<std::mutex> lock(g_StopLock);
    CTovServer* pServer = g_pServer.load();
    if (pServer == nullptr)
    {
        g_bStopBeforeServer = true;
        return kTovListenerNotListening;
    }
    pServer->m_bStopRequested = true;
    // Before listening the request is only recorded; ShowInterface acts on it when it sets
    // m_bListening.
    if (!pServer->m_bListening)
        return kTovListenerNotListening;
    return pServer->m_pListener->StopListening();
}

std::uint32_t UnregisterTovServer()
{
    std::lock_guard<std::mutex> lock(g_StopLock);
    CTovServer* pServer = g_pServer.load();
    // Without a server, or before listening has been marked, this is answered with 0 and the
    // listener is not touched.
    if (pServer == nullptr || !pServer->m_bListening)
        return 0;
    return pServer->m_pListener->UnregisterInterface();
}
