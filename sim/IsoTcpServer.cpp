/*
 * Connects one TCP front end to ISO sessions. Every session it creates holds the CPU, fault table
 * and statistics by reference, so these must outlive the server.
 */
#include "sim/IsoTcpServer.h"

namespace sim
{
CIsoTcpServer::CIsoTcpServer(CSimCpu& cpu, CSimFaults& faults, CSimStats& stats,
                             SIsoServerSettings settings)
    : m_FrontEnd(stats, {settings.sAddress, settings.uPort, settings.uMaxConnections},
                 [&cpu, &faults, &stats, session = settings.session]
                 { return std::make_unique<CIsoSession>(cpu, faults, session, &stats); })
{
}
} // namespace sim
