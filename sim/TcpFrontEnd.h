#pragma once
// The TCP side of a simulated CPU's front end: one address and port, one
// thread per connection, each carrying bytes between its socket and a
// session made for it.

#include "sim/SimSession.h"
#include "sim/SimStats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sim
{
struct STcpFrontEndSettings
{
    std::string sAddress = "127.0.0.1";
    std::uint16_t uPort = 0; // 0: any free port (see Port())
    std::size_t uMaxConnections = 32;
};

class CTcpFrontEnd
{
public:
    using SessionFactory = std::function<std::unique_ptr<ISimSession>()>;

    CTcpFrontEnd(CSimStats& stats, STcpFrontEndSettings settings, SessionFactory factory);
    ~CTcpFrontEnd();
    CTcpFrontEnd(const CTcpFrontEnd&) = delete;
    CTcpFrontEnd& operator=(const CTcpFrontEnd&) = delete;

    // 0 when listening, else the errno of the failed step. Started again
    // after Stop, it listens on the port it had before.
    int Start();
    void Stop();
    std::uint16_t Port() const { return m_uPort; }
    // "address:port" it listens on, or would (the port asked for before a start).
    std::string Endpoint() const;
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
    // Until the latch is released: false when the front end stops first.
    bool AwaitRelease(const CSimLatch& latch) const;
    void Reap(bool all);

    CSimStats& m_Stats;
    const STcpFrontEndSettings m_Settings;
    const SessionFactory m_Factory;
    int m_iListen = -1;
    int m_iWake = -1; // eventfd: readable once the front end stops
    std::uint16_t m_uPort = 0;
    std::thread m_Acceptor;
    mutable std::mutex m_Lock;
    std::list<std::unique_ptr<SConnection>> m_Connections;
};
} // namespace sim
