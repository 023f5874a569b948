/*
 * An item read by an ISO on TCP station, kept as an entry in that station's request list. The
 * constructor calls Activate and the destructor calls Deactivate. AddToRequestList stores the
 * record the item joined in m_pRecord, and RemoveFromRequestList gives that record back.
 */
#include "opcserver/iso/ISOonTCPDataPoint.h"

#include "opcserver/iso/ISOonTCPRequestList.h"

namespace tagserver
{
CISOonTCPDataPoint::CISOonTCPDataPoint(IDataPointBus& bus, IDataPointStation& station,
                                       CISOonTCPRequestList& requestList,
                                       std::string strRemoteIPAddress, std::int32_t iSlot,
                                       std::string_view strItemText, std::string strName,
                                       opcda::DaAddressSpaceElement* pElement)
    : CDataPoint(kISOonTCPDataPointKind, bus, station, strItemText, std::move(strName), pElement),
      m_RequestList(requestList), m_strRemoteIPAddress(std::move(strRemoteIPAddress)),
      m_iSlot(iSlot)
{
    Activate();
}

CISOonTCPDataPoint::~CISOonTCPDataPoint()
{
    Deactivate();
}

void CISOonTCPDataPoint::AddToRequestList()
{
    // An item of no bytes has nothing to read.
    if (GetAddress().ByteSize() == 0)
        return;
    // m_pRecord is passed so the list can note the record this item joined, which removal hands
    // back later.
    m_RequestList.AddRequest(*this, m_pRecord);
}

void CISOonTCPDataPoint::RemoveFromRequestList()
{
    // A null record means the item was never added (for example it has zero bytes) or was already
    // removed, so nothing is passed to the list.
    if (m_pRecord != nullptr)
        m_RequestList.RemoveRequest(*this, m_pRecord);
    // Clearing the record makes a second call do nothing.
    m_pRecord = nullptr;
}
} // namespace tagserver
