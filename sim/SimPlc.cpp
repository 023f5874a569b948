#include "sim/SimPlc.h"

namespace sim
{
CSimPlc::CSimPlc(SSimPlcSettings settings)
    : m_sName(settings.sName), m_sAddress(settings.iso.sAddress), m_Cpu(std::move(settings.cpu)),
      m_Iso(m_Cpu, m_Faults, m_Stats, std::move(settings.iso))
{
}
} // namespace sim
