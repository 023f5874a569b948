#pragma once
// A network of PLCs on one serial MPI adapter ("MPIoverCOMPORT"): its
// [General] settings and its stations. The reading machinery joins here.

#include "opcserver/Bus.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tagserver
{
class CMPIBUS : public CBus
{
public:
    CMPIBUS(const COPCSrv& project, std::string_view strConfiguration, std::string strName);
    ~CMPIBUS() override;

    S7ItemRuleSet GetProtocolId() const override { return S7RuleSetMPI; }

    std::int32_t GetBaudrate() const { return m_nBaudrate; }
    std::int32_t GetComPort() const { return m_nComPort; }
    std::int32_t GetMaxMPISlaveNo() const { return m_nMaxMPISlaveNo; }
    std::int32_t GetOwnMPISlaveNo() const { return m_nOwnMPISlaveNo; }
    std::int32_t GetCyclicTime() const { return m_nCyclicTime; }
    std::int32_t GetMaxSimultaneousMpiLines() const { return m_nMaxSimultaneousMpiLines; }

    // The first station with that MPI address; null (logged) when there is none.
    const std::string* GetStationNameFromMpiSlaveNo(std::int32_t nMPISlaveNo) const;

private:
    void ReadGeneralSection();

    std::int32_t m_nBaudrate = -1;
    std::int32_t m_nComPort = -1;
    std::int32_t m_nMaxMPISlaveNo = -1;
    std::int32_t m_nOwnMPISlaveNo = -1;
    std::int32_t m_nCyclicTime = 10;
    std::int32_t m_nMaxSimultaneousMpiLines = 4;
};
} // namespace tagserver
