#pragma once
// The ISO-on-TCP front end: RFC 1006 on one address and port, one thread per
// connection, each carrying bytes between its socket and a CIsoSession.

#include "sim/IsoSession.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sim
{
struct SIsoServerSettings
{
    std::string sAddress = "127.0.0.1";
    std::uint16_t uPort = 102; // 0: any free port (see Port())
    SIsoSessionSettings session;
    std::size_t uMaxConnections = 32;
};

class CIsoTcpServer
{
public:
    CIsoTcpServer(CSimCpu& cpu, CSimFaults& faults, CSimStats& stats, SIsoServerSettings settings);
    ~CIsoTcpServer();
    CIsoTcpServer(const CIsoTcpServer&) = delete;
    CIsoTcpServer& operator=(const CIsoTcpServer&) = delete;

    // 0 when listening, else the errno of the failed step.
    int Start();
    void Stop();
    std::uint16_t Port() const { return m_uPort; }
    std::size_t OpenConnections() const;
    // Closes every open connection, as a CPU that lost its network does.
    void DropConnections();

private:
    struct SConnection
    {
        int iSocket = -1;
        std::thread thread;
        std::atomic<bool> bDone{false};
    };

    void AcceptLoop();
    void Serve(SConnection& connection);
    bool Perform(int socket, const SSendAction& action);
    bool Pause(std::uint32_t ms) const;
    void Reap(bool all);

    CSimCpu& m_Cpu;
    CSimFaults& m_Faults;
    CSimStats& m_Stats;
    const SIsoServerSettings m_Settings;
    int m_iListen = -1;
    int m_iWake = -1; // eventfd: readable once the server stops
    std::uint16_t m_uPort = 0;
    std::thread m_Acceptor;
    mutable std::mutex m_Lock;
    std::list<std::unique_ptr<SConnection>> m_Connections;
};
} // namespace sim
