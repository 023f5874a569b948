#pragma once
// CMPIDataPoint: the data point of an item on an MPI station; it joins the
// network's request list and remembers its record there.

#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/mpi/RequestList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tagserver
{
class IMPINetwork;

class CMPIDataPoint : public CDataPoint, public CMPIRequestItem
{
public:
    // bus and network are the MPI network; called under the network lock.
    CMPIDataPoint(IDataPointBus& bus, IMPINetwork& network, IDataPointStation& station,
                  std::int32_t iMPISlaveNo, std::string_view strItemText, std::string strName,
                  opcda::DaAddressSpaceElement* pElement);
    ~CMPIDataPoint() override;

    std::int32_t GetMPISlaveNo() const override { return m_iMPISlaveNo; }
    S7ItemArea GetS7Object() const override { return GetAddress().Area(); }
    std::uint32_t GetBstNr() const override { return GetAddress().DBNumber(); }
    std::uint32_t GetByteNr() const override { return GetAddress().ByteNumber(); }
    std::uint32_t GetByteSize() const override { return GetAddress().ByteSize(); }
    const char* GetTagName() const override { return GetName().c_str(); }

    void SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                         std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                         std::uint32_t ulCountBytes) override
    {
        CDataPoint::SetOpcReadValue(data, eS7Object, ulBstNr, ulByteNr, ulCountBytes);
    }
    void SetOpcReadQuality(OpcQuality wQuality) override
    {
        CDataPoint::SetOpcReadQuality(wQuality);
    }

protected:
    void AddToRequestList() override;
    void RemoveFromRequestList() override;

private:
    IMPINetwork& m_Network;
    const std::int32_t m_iMPISlaveNo;
};
} // namespace tagserver
