/*
 * Ties a data point to its fetch/write driver's request list. Joining stores the record the driver
 * assigns, and leaving hands that record back and forgets it.
 */
#include "opcserver/fetchwrite/RWTCPDataPoint.h"

#include "opcserver/fetchwrite/RWTCPDriver.h"

namespace tagserver
{
CRWTCPDataPoint::CRWTCPDataPoint(IDataPointBus& bus, IDataPointStation& station,
                                 CRWTCPDriver& driver, std::string_view strItemText,
                                 std::string strName, opcda::DaAddressSpaceElement* pElement)
    : CDataPoint(kRWTCPDataPointKind, bus, station, strItemText, std::move(strName), pElement),
      m_Driver(driver)
{
    Activate();
}

CRWTCPDataPoint::~CRWTCPDataPoint()
{
    Lock();
    Deactivate();
    Unlock();
}

void CRWTCPDataPoint::AddToRequestList()
{
    // An item of no bytes has nothing to read.
    if (GetAddress().ByteSize() == 0)
        return;
    m_Driver.AddRequest(this, m_pRecord);
}

void CRWTCPDataPoint::RemoveFromRequestList()
{
    // A point that never joined, such as one of zero bytes, has no record and so leaves nothing.
    if (m_pRecord != nullptr)
        m_Driver.RemoveRequest(this, m_pRecord);
    m_pRecord = nullptr;
}
} // namespace tagserver
