#pragma once
// CRWTCPDataPoint: the data point of an item on a fetch/write station; it
// joins the station's request list and remembers its record there.

#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/fetchwrite/RWTCPRequestList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tagserver
{
class CRWTCPDriver;

class CRWTCPDataPoint : public CDataPoint, public IRWTCPItem
{
public:
    CRWTCPDataPoint(IDataPointBus& bus, IDataPointStation& station, CRWTCPDriver& driver,
                    std::string_view strItemText, std::string strName,
                    opcda::DaAddressSpaceElement* pElement);
    // Under the network lock, the item leaves the request list.
    ~CRWTCPDataPoint() override;

    S7ItemArea GetArea() const override { return GetAddress().Area(); }
    std::uint32_t GetDBNumber() const override { return GetAddress().DBNumber(); }
    std::uint32_t GetByteNumber() const override { return GetAddress().ByteNumber(); }
    std::uint32_t GetByteSize() const override { return GetAddress().ByteSize(); }
    // The server sets no update time for fetch/write items: read at every tick.
    std::uint32_t GetUpdateTime() const override { return 0; }
    void SetOpcReadQuality(OpcQuality wOpcQuality) override
    {
        CDataPoint::SetOpcReadQuality(wOpcQuality);
    }
    void SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                         std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                         std::uint32_t ulCountBytes) override
    {
        CDataPoint::SetOpcReadValue(data, eS7Object, ulBstNr, ulByteNr, ulCountBytes);
    }

    CRWTCPRequestListRecord* GetRequestRecord() const { return m_pRecord; }

protected:
    void AddToRequestList() override;
    void RemoveFromRequestList() override;

private:
    CRWTCPDriver& m_Driver;
    CRWTCPRequestListRecord* m_pRecord = nullptr;
};
} // namespace tagserver
