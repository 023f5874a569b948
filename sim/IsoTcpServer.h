#pragma once
// The ISO-on-TCP front end: RFC 1006 on one address and port, each
// connection served by a CIsoSession.

#include "sim/IsoSession.h"
#include "sim/TcpFrontEnd.h"

#include <cstdint>
#include <string>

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

    // 0 when listening, else the errno of the failed step.
    int Start() { return m_FrontEnd.Start(); }
    void Stop() { m_FrontEnd.Stop(); }
    std::uint16_t Port() const { return m_FrontEnd.Port(); }
    std::string Endpoint() const { return m_FrontEnd.Endpoint(); }
    std::size_t OpenConnections() const { return m_FrontEnd.OpenConnections(); }
    // Closes every open connection, as a CPU that lost its network does.
    void DropConnections() { m_FrontEnd.DropConnections(); }

private:
    CTcpFrontEnd m_FrontEnd;
};
} // namespace sim
