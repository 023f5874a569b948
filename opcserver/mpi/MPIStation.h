#pragma once
// A PLC on an MPI network, known by its MPI station address; its writes go
// through the network's reader.

#include "opcserver/networks/Station.h"

#include <cstdint>
#include <string>

namespace tagserver
{
class CMPIBUS;

class CMPIStation : public CStation
{
public:
    // Reads the station's section strSection of the network file.
    CMPIStation(const CProfileFile& file, const std::string& strSection, CMPIBUS& bus);
    ~CMPIStation() override;

    std::uint32_t GetMaxRequestBytes() const override { return 65534; }
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwByteCount) override;

    std::int32_t GetMPISlaveNo() const { return m_nMPISlaveNo; }

private:
    CMPIBUS& m_Bus;
    std::int32_t m_nMPISlaveNo = -1;
};
} // namespace tagserver
