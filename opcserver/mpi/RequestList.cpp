#include "opcserver/mpi/RequestList.h"

#include "opcserver/base/Log.h"
#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/mpi/Fifo.h"
#include "opcserver/mpi/MPINetwork.h"
#include "opcserver/mpi/MPISPS.h"

#include <algorithm>
#include <new>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CRequestList::";

bool HasBlockNumber(S7ItemArea eArea)
{
    return eArea == S7AreaDB || eArea == S7AreaDX;
}

// Whether a range of this station, area and block joins the record r.
bool PassesMergeTest(const CRequestListRecord& r, std::int32_t iMPISlaveNo, S7ItemArea eS7Object,
                     std::uint32_t ulBstNr, std::uint32_t ulFirst, std::uint32_t ulCount)
{
    if (r.m_iMPISlaveNo != iMPISlaveNo || r.m_eS7Object != eS7Object)
        return false;
    if (HasBlockNumber(eS7Object) && r.m_ulBstNr != ulBstNr)
        return false;
    return RangesMerge(r.m_ulByteNr, r.m_ulCountBytes, ulFirst, ulCount);
}

long LastByte(const CRequestListRecord& r)
{
    return long(r.m_ulByteNr) + long(r.m_ulCountBytes) - 1;
}

// Widens the record to cover the range too.
void Merge(CRequestListRecord& r, std::uint32_t ulFirst, std::uint32_t ulCount)
{
    const long lFirst = std::min(long(r.m_ulByteNr), long(ulFirst));
    const long lLast = std::max(LastByte(r), long(ulFirst) + long(ulCount) - 1);
    r.m_ulByteNr = static_cast<std::uint32_t>(lFirst);
    r.m_ulCountBytes = static_cast<std::uint32_t>(lLast - lFirst + 1);
}
} // namespace

CRequestList::CRequestList(IMPINetwork& network) : m_Network(network)
{
    m_Records.reserve(10);
}

bool CRequestList::Contains(const CRequestListRecord* pRecord) const
{
    return m_Members.count(pRecord) != 0;
}

int CRequestList::AddRequest(CMPIRequestItem* pDataPoint, CRequestListRecord*& pos)
{
    for (const auto& pRecord : m_Records)
    {
        CRequestListRecord& r = *pRecord;
        if (!PassesMergeTest(r, pDataPoint->GetMPISlaveNo(), pDataPoint->GetS7Object(),
                             pDataPoint->GetBstNr(), pDataPoint->GetByteNr(),
                             pDataPoint->GetByteSize()))
            continue;
        const long ulVonAlt = long(r.m_ulByteNr), ulBisAlt = LastByte(r);
        r.m_ulUpdateTime = std::min(r.m_ulUpdateTime, pDataPoint->GetUpdateTime());
        Merge(r, pDataPoint->GetByteNr(), pDataPoint->GetByteSize());
        r.m_DataPoints.push_back(pDataPoint);
        pos = &r;
        pDataPoint->m_posRequest = &r;
        Log('Z', kClass, "AddRequest", this, "Tag: %s, added to RequestListRecord %p",
            pDataPoint->GetTagName(), static_cast<void*>(&r));
        Log('T', kClass, "AddRequest", this,
            "add to existing RequestListRecord %p in the RequestList on pos %p for DataPoint %p. "
            "updated Request: iMPISlaveNo=%d, eS7Object=%d, ulBstNr=%ld, ulVonNeu=%ld, "
            "ulBisNeu - ulVonNeu +1=%ld",
            static_cast<void*>(&r), static_cast<void*>(&r), static_cast<void*>(pDataPoint),
            r.m_iMPISlaveNo, r.m_eS7Object, long(r.m_ulBstNr), long(r.m_ulByteNr),
            long(r.m_ulCountBytes));
        Log('T', kClass, "AddRequest", this,
            "use existing RequestRecord, pRequestListRecord=%p, pMPIDataPoint=%p,pos=%p, "
            "ulVonAlt=%ld, ulBisAlt=%ld, ulVonNeu=%ld, ulBisNeu=%ld, eS7Object=%d, ulBstNr=%ld",
            static_cast<void*>(&r), static_cast<void*>(pDataPoint), static_cast<void*>(&r),
            ulVonAlt, ulBisAlt, long(r.m_ulByteNr), LastByte(r), r.m_eS7Object, long(r.m_ulBstNr));
        CompactRequestList(&r);
        return 0;
    }

    std::unique_ptr<CRequestListRecord> pNew(new (std::nothrow) CRequestListRecord);
    if (!pNew)
    {
        Log('E', kClass, "AddRequest", this, "Exit, create CRequestListRecord failed");
        return 2;
    }
    pNew->m_iMPISlaveNo = pDataPoint->GetMPISlaveNo();
    pNew->m_eS7Object = pDataPoint->GetS7Object();
    pNew->m_ulBstNr = pDataPoint->GetBstNr();
    pNew->m_ulByteNr = pDataPoint->GetByteNr();
    pNew->m_ulCountBytes = pDataPoint->GetByteSize();
    pNew->m_ulUpdateTime = pDataPoint->GetUpdateTime();
    pNew->m_DataPoints.reserve(10);
    pNew->m_DataPoints.push_back(pDataPoint);
    CRequestListRecord* pRecord = pNew.get();
    m_Members.insert(pRecord);
    m_Records.push_back(std::move(pNew));
    pos = pRecord;
    pDataPoint->m_posRequest = pRecord;
    Log('T', kClass, "AddRequest", this,
        "add new RequestListRecord %p to RequestList on pos %p for DataPoint %p. Request: "
        "iMPISlaveNo=%d, eS7Object=%d, ulBstNr=%ld, ulByteNr=%ld, ulCountBytes=%ld",
        static_cast<void*>(pRecord), static_cast<void*>(pRecord), static_cast<void*>(pDataPoint),
        pRecord->m_iMPISlaveNo, pRecord->m_eS7Object, long(pRecord->m_ulBstNr),
        long(pRecord->m_ulByteNr), long(pRecord->m_ulCountBytes));
    Log('Z', kClass, "AddRequest", this, "Tag: %s, create new RequestListRecord %p",
        pDataPoint->GetTagName(), static_cast<void*>(pRecord));
    Log('T', kClass, "AddRequest", this,
        "use new RequestRecord, pNewRequestListRecord=%p, pos=%p, eS7Object=%d, ulBstNr=%ld, "
        "ulByteNr=%ld, ulCountBytes=%ld",
        static_cast<void*>(pRecord), static_cast<void*>(pRecord), pRecord->m_eS7Object,
        long(pRecord->m_ulBstNr), long(pRecord->m_ulByteNr), long(pRecord->m_ulCountBytes));
    return 0;
}

void CRequestList::CompactRequestList(CRequestListRecord* pos)
{
    if (!pos || !Contains(pos))
    {
        Log('E', kClass, "CompactRequestList", this, "Exit, pChangedRequestListRecord=NULL");
        return;
    }
    CRequestListRecord& r = *pos;
    bool bMerged = true;
    while (bMerged)
    {
        bMerged = false;
        for (const auto& pOther : m_Records)
        {
            CRequestListRecord* pS = pOther.get();
            if (pS == pos || !PassesMergeTest(*pS, r.m_iMPISlaveNo, r.m_eS7Object, r.m_ulBstNr,
                                              r.m_ulByteNr, r.m_ulCountBytes))
                continue;
            r.m_ulUpdateTime = std::min(r.m_ulUpdateTime, pS->m_ulUpdateTime);
            Merge(r, pS->m_ulByteNr, pS->m_ulCountBytes);
            const std::unique_ptr<CRequestListRecord> pFreed = Detach(pS);
            for (CMPIRequestItem* pDataPoint : pFreed->m_DataPoints)
            {
                r.m_DataPoints.push_back(pDataPoint);
                pDataPoint->m_posRequest = pos;
            }
            bMerged = true;
            break; // the list changed: walk again from its head
        }
    }
}

void CRequestList::RemoveRequest(CMPIRequestItem* pDataPoint, CRequestListRecord* pos)
{
    if (!pos || !Contains(pos))
    {
        Log('E', kClass, "RemoveRequest", this, "Exit, pRequestListRecord=NULL");
        return;
    }
    auto& items = pos->m_DataPoints;
    items.erase(std::remove(items.begin(), items.end(), pDataPoint), items.end());
    pDataPoint->m_posRequest = nullptr;

    if (items.empty())
    {
        Log('T', kClass, "RemoveRequest", this,
            "It is the last member in the involved list, pRemoveSlaveListRecord=%p, pos=%p",
            static_cast<void*>(pDataPoint), static_cast<void*>(pos));
        Log('T', kClass, "RemoveRequest", this,
            "so i delete the involved list, pRequestListRecord=%p", static_cast<void*>(pos));
        Detach(pos);
        Log('T', kClass, "RemoveRequest", this,
            "remove from existing RequestListRecord %p in the RequestList for "
            "pRemoveSlaveListRecord %p. RequestListRecord is deleted.",
            static_cast<void*>(pos), static_cast<void*>(pDataPoint));
        Log('T', kClass, "RemoveRequest", this, "Exit after deleting the involved list");
        return;
    }

    // The rest group anew: the hole left by the item may split them.
    const std::unique_ptr<CRequestListRecord> pOld = Detach(pos);
    for (CMPIRequestItem* pRest : pOld->m_DataPoints)
    {
        pRest->m_posRequest = nullptr; // stays so when no record can take it
        CRequestListRecord* pNewPos = nullptr;
        AddRequest(pRest, pNewPos);
    }
}

std::unique_ptr<CRequestListRecord> CRequestList::Detach(CRequestListRecord* pRecord)
{
    if (CFifo* pFifo = m_Network.GetFifo())
        pFifo->DeleteFifoEntry(pRecord);
    if (CMPISPS* pReader = m_Network.GetReader())
        pReader->DeleteRequestListRecord(pRecord);
    m_Members.erase(pRecord);
    const auto it = std::find_if(m_Records.begin(), m_Records.end(),
                                 [pRecord](const auto& p) { return p.get() == pRecord; });
    std::unique_ptr<CRequestListRecord> pOwned = std::move(*it);
    m_Records.erase(it);
    return pOwned;
}
} // namespace tagserver
