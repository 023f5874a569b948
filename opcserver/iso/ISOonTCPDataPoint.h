#pragma once
// CISOonTCPDataPoint: the data point of an item on an ISO-on-TCP station; it
// joins the station's request list and remembers its record there.

#include "opcserver/datapoints/DataPoint.h"

#include <cstdint>
#include <string>

namespace tagserver
{
class CISOonTCPRequestList;
struct CISOonTCPRequestListRecord;

class CISOonTCPDataPoint : public CDataPoint
{
public:
    CISOonTCPDataPoint(IDataPointBus& bus, IDataPointStation& station,
                       CISOonTCPRequestList& requestList, std::string strRemoteIPAddress,
                       std::int32_t iSlot, std::string_view strItemText, std::string strName,
                       opcda::DaAddressSpaceElement* pElement);
    ~CISOonTCPDataPoint() override;

    const std::string& GetRemoteIPAddress() const { return m_strRemoteIPAddress; }
    std::int32_t GetSlot() const { return m_iSlot; }
    // Under the station lock.
    CISOonTCPRequestListRecord* GetRequestRecord() const { return m_pRecord; }
    void SetRequestRecord(CISOonTCPRequestListRecord* pRecord) { m_pRecord = pRecord; }

protected:
    void AddToRequestList() override;
    void RemoveFromRequestList() override;

private:
    CISOonTCPRequestList& m_RequestList;
    const std::string m_strRemoteIPAddress;
    const std::int32_t m_iSlot;
    CISOonTCPRequestListRecord* m_pRecord = nullptr;
};
} // namespace tagserver
