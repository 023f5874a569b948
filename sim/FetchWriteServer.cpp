/*
 * Runs two TCP front ends on one address, one for fetch requests and one for write requests, which
 * share the CPU model, the fault table, the statistics and the session settings. The factory given
 * to each front end builds a CFetchWriteSession bound to that front end's port kind. Start brings
 * the fetch side up first and stops both sides if either one fails. The other methods act on both
 * sides.
 */
#include "sim/FetchWriteServer.h"

namespace sim
{
namespace
{
CTcpFrontEnd::SessionFactory Sessions(CSimCpu& cpu, CSimFaults& faults, CSimStats& stats,
                                      EFwPort port, SFetchWriteSessionSettings settings)
{
    // The lambda holds references to cpu, faults and stats, so those objects must outlive both
    // front ends. It copies port and settings.
    return [&cpu, &faults, &stats, port, settings]
    { return std::make_unique<CFetchWriteSession>(cpu, faults, port, settings, &stats); };
}
} // namespace

CFetchWriteServer::CFetchWriteServer(CSimCpu& cpu, CSimFaults& faults, CSimStats& stats,
                                     const std::string& address,
                                     const SFetchWriteSettings& settings)
    : m_Fetch(stats, {address, settings.uFetchPort, settings.uMaxConnections},
              Sessions(cpu, faults, stats, EFwPort::Fetch, settings.session)),
      m_Write(stats, {address, settings.uWritePort, settings.uMaxConnections},
              Sessions(cpu, faults, stats, EFwPort::Write, settings.session))
{
}

int CFetchWriteServer::Start(std::string* pFailed)
{
    for (CTcpFrontEnd* pFrontEnd : {&m_Fetch, &m_Write})
        if (const int error = pFrontEnd->Start(); error != 0)
        {
            if (pFailed != nullptr)
                *pFailed = pFrontEnd->Endpoint();
            // Stopping both sides also shuts down the fetch side when it already listens and only
            // the write side failed.
            Stop();
            return error;
        }
    return 0;
}

void CFetchWriteServer::Stop()
{
    m_Fetch.Stop();
    m_Write.Stop();
}

std::size_t CFetchWriteServer::OpenConnections() const
{
    return m_Fetch.OpenConnections() + m_Write.OpenConnections();
}

void CFetchWriteServer::DropConnections()
{
    m_Fetch.DropConnections();
    m_Write.DropConnections();
}
} // namespace sim
