/*
 * Builds one simulated PLC whose ISO-on-TCP server and optional fetch/write server share its CPU,
 * faults and statistics; Start starts the servers in that order, and any failure stops both.
 */
#include "sim/SimPlc.h"

namespace sim
{
// Members are initialised in declaration order, so m_sAddress is copied before m_Iso takes
// settings.iso.
CSimPlc::CSimPlc(SSimPlcSettings settings)
    : m_sName(settings.sName), m_sAddress(settings.iso.sAddress), m_Cpu(std::move(settings.cpu)),
      m_Iso(m_Cpu, m_Faults, m_Stats, std::move(settings.iso))
{
    if (settings.fetchWrite)
        m_pFetchWrite = std::make_unique<CFetchWriteServer>(m_Cpu, m_Faults, m_Stats, m_sAddress,
                                                            *settings.fetchWrite);
}

int CSimPlc::Start(std::string* pFailed)
{
    int error = m_Iso.Start();
    if (error != 0 && pFailed != nullptr)
        *pFailed = m_Iso.Endpoint();
    if (error == 0 && m_pFetchWrite)
        error = m_pFetchWrite->Start(pFailed);
    if (error != 0)
        Stop();
    return error;
}

void CSimPlc::Stop()
{
    if (m_pFetchWrite)
        m_pFetchWrite->Stop();
    m_Iso.Stop();
}
} // namespace sim
