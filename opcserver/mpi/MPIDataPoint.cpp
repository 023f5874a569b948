#include "opcserver/mpi/MPIDataPoint.h"

#include "opcserver/base/Log.h"
#include "opcserver/mpi/MPINetwork.h"

namespace tagserver
{
CMPIDataPoint::CMPIDataPoint(IDataPointBus& bus, IMPINetwork& network, IDataPointStation& station,
                             std::int32_t iMPISlaveNo, std::string_view strItemText,
                             std::string strName, opcda::DaAddressSpaceElement* pElement)
    : CDataPoint(kMPIDataPointKind, bus, station, strItemText, std::move(strName), pElement),
      m_Network(network), m_iMPISlaveNo(iMPISlaveNo)
{
    Log('T', "CMPIDataPoint::", "CMPIDataPoint", this, "MPISlaveNr=%d, pszTag=%p", iMPISlaveNo,
        static_cast<const void*>(strItemText.data()));
    Activate();
}

CMPIDataPoint::~CMPIDataPoint()
{
    Deactivate();
}

void CMPIDataPoint::AddToRequestList()
{
    // An item of no bytes has nothing to read.
    if (GetAddress().ByteSize() == 0)
        return;
    CNetworkLock lock(m_Network);
    m_Network.GetRequestList()->AddRequest(this, m_posRequest);
}

void CMPIDataPoint::RemoveFromRequestList()
{
    // Without a record the item may have outlived its network, whose request
    // list cleared the position: the network is not touched. Positions change
    // only on the threads that add and remove items, one at a time.
    if (m_posRequest == nullptr)
        return;
    CNetworkLock lock(m_Network);
    if (m_posRequest != nullptr)
        m_Network.GetRequestList()->RemoveRequest(this, m_posRequest);
    m_posRequest = nullptr;
}
} // namespace tagserver
