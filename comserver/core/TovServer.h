#pragma once
// The one server object: the handle table, the client list, the adapter list,
// the listener, and the server lock under which the RPC operations look up
// and change these lists. Lock order: the server lock first, then the lock of
// a collection; no code takes the server lock while holding a collection lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CTovHandles;
class CTovClients;
class CTovAdapters;
class ITovListener;

class CTovServer
{
public:
    explicit CTovServer(std::unique_ptr<ITovListener> pListener);
    ~CTovServer();
    CTovServer(const CTovServer&) = delete;
    CTovServer& operator=(const CTovServer&) = delete;

    // True only when the handle table, the client list and the adapter list exist.
    bool IsValid() const { return m_bValid; }

    // Brings the listener up, tells that the server runs through
    // reportRunning (false ends the start) and blocks until the listener is
    // stopped; true when listening ended normally.
    bool ShowInterface(const std::function<bool()>& reportRunning);

    void EnterServerLock() { m_ServerLock.lock(); }
    // For a thread that must not block on the lock (an adapter's worker that
    // may be asked to stop by the holder).
    bool TryEnterServerLock() { return m_ServerLock.try_lock(); }
    void LeaveServerLock() { m_ServerLock.unlock(); }

    CTovHandles* Handles() const { return m_pHandles.get(); }
    CTovClients* Clients() const { return m_pClients.get(); }
    CTovAdapters* Adapters() const { return m_pAdapters.get(); }

private:
    std::recursive_mutex m_ServerLock;
    std::unique_ptr<CTovHandles> m_pHandles;
    std::unique_ptr<CTovClients> m_pClients;
    std::unique_ptr<CTovAdapters> m_pAdapters;
    bool m_bValid = false;

    friend void SetTovServer(CTovServer* pServer);
    friend std::uint32_t StopTovServer();
    friend std::uint32_t UnregisterTovServer();
    std::unique_ptr<ITovListener> m_pListener;
    bool m_bListening = false;     // guarded by the process's stop lock
    bool m_bStopRequested = false; // guarded by the process's stop lock
};

// Holds the server lock for a scope.
class CServerLock
{
public:
    explicit CServerLock(CTovServer& server) : m_Server(server) { m_Server.EnterServerLock(); }
    ~CServerLock() { m_Server.LeaveServerLock(); }
    CServerLock(const CServerLock&) = delete;
    CServerLock& operator=(const CServerLock&) = delete;

private:
    CTovServer& m_Server;
};

// The process's server object, null until the start-up has created it.
CTovServer* TovServer();
// Makes pServer the process's server; a stop requested before takes effect on it.
void SetTovServer(CTovServer* pServer);
// Stops the listener of the process's server (any thread); a request that
// comes before the server listens ends ShowInterface as soon as it does.
// 0, the listener's failure number, or kTovListenerNotListening.
std::uint32_t StopTovServer();
// Refuses further calls of the interface; 0 or the listener's failure number.
std::uint32_t UnregisterTovServer();
