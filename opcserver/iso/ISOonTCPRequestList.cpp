#include "opcserver/iso/ISOonTCPRequestList.h"

#include "opcserver/base/Log.h"
#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/iso/ISOonTCPDataPoint.h"

#include <algorithm>

namespace tagserver
{
namespace
{
const char* const kClass = "CISOonTCPRequestList::";

bool HasDBNumber(S7ItemArea eArea)
{
    return eArea == S7AreaDB || eArea == S7AreaDX;
}
} // namespace

CISOonTCPRequestListRecord* CISOonTCPFifo::GetFirst()
{
    std::lock_guard lock(m_Lock);
    if (m_Queue.empty())
        return nullptr;
    CISOonTCPRequestListRecord* pRecord = m_Queue.front();
    m_Queue.pop_front();
    m_Queued.erase(pRecord);
    return pRecord;
}

void CISOonTCPFifo::AddTail(CISOonTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    if (m_Queued.insert(pRecord).second)
        m_Queue.push_back(pRecord);
}

void CISOonTCPFifo::AddHead(CISOonTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    if (m_Queued.insert(pRecord).second)
        m_Queue.push_front(pRecord);
}

void CISOonTCPFifo::DeleteFifoEntry(CISOonTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    if (m_Queued.erase(pRecord) != 0)
        m_Queue.erase(std::find(m_Queue.begin(), m_Queue.end(), pRecord));
}

std::size_t CISOonTCPFifo::Size()
{
    std::lock_guard lock(m_Lock);
    return m_Queue.size();
}

CISOonTCPRequestList::CISOonTCPRequestList(
    std::recursive_mutex& stationLock, CISOonTCPFifo& fifo,
    std::function<void(CISOonTCPRequestListRecord*)> onRecordDeleted,
    std::function<void()> onRecordQueued)
    : m_StationLock(stationLock), m_Fifo(fifo), m_OnRecordDeleted(std::move(onRecordDeleted)),
      m_OnRecordQueued(std::move(onRecordQueued))
{
}

CISOonTCPRequestList::~CISOonTCPRequestList()
{
    std::lock_guard lock(m_StationLock);
    // Data points that outlive their station forget their records.
    for (const auto& pRecord : m_Records)
    {
        for (CISOonTCPDataPoint* pDataPoint : pRecord->m_DataPoints)
            pDataPoint->SetRequestRecord(nullptr);
        Unlink(pRecord.get());
    }
}

bool CISOonTCPRequestList::Takes(const CISOonTCPRequestListRecord& record,
                                 const CISOonTCPDataPoint& dataPoint)
{
    const CS7Parser& address = dataPoint.GetAddress();
    if (record.m_strRemoteIPAddress != dataPoint.GetRemoteIPAddress() ||
        record.m_iSlot != dataPoint.GetSlot() || record.m_eS7Object != address.Area())
        return false;
    if (HasDBNumber(address.Area()) && record.m_ulBstNr != address.DBNumber())
        return false;
    return RangesMerge(record.m_ulByteNr, record.m_ulCountBytes, address.ByteNumber(),
                       address.ByteSize());
}

int CISOonTCPRequestList::AddRequest(CISOonTCPDataPoint& dataPoint,
                                     CISOonTCPRequestListRecord*& pRecord)
{
    const char* const szMethod = "AddRequest";
    std::lock_guard lock(m_StationLock);
    const CS7Parser& address = dataPoint.GetAddress();
    const std::uint32_t ulItemFirst = address.ByteNumber();
    const std::uint32_t ulItemLast = ulItemFirst + address.ByteSize() - 1;
    for (const auto& pCandidate : m_Records)
    {
        CISOonTCPRequestListRecord& record = *pCandidate;
        if (!Takes(record, dataPoint))
            continue;
        const std::uint32_t ulVonAlt = record.m_ulByteNr;
        const std::uint32_t ulBisAlt = record.m_ulByteNr + record.m_ulCountBytes - 1;
        const std::uint32_t ulVonNeu = std::min(ulVonAlt, ulItemFirst);
        const std::uint32_t ulBisNeu = std::max(ulBisAlt, ulItemLast);
        record.m_ulByteNr = ulVonNeu;
        record.m_ulCountBytes = ulBisNeu - ulVonNeu + 1;
        record.m_DataPoints.push_back(&dataPoint);
        pRecord = &record;
        QueueRecord(&record);
        Log('T', kClass, szMethod, this,
            "add to existing RequestListRecord %p in the RequestList on pos %p for DataPoint %p. "
            "updated Request: RemoteIPAddress=%s, Slot=%d, eS7Object=%d, ulBstNr=%ld, "
            "ulVonNeu=%ld, ulBisNeu - ulVonNeu +1=%ld",
            static_cast<void*>(&record), static_cast<void*>(&record),
            static_cast<void*>(&dataPoint), record.m_strRemoteIPAddress.c_str(), record.m_iSlot,
            record.m_eS7Object, static_cast<long>(record.m_ulBstNr), static_cast<long>(ulVonNeu),
            static_cast<long>(record.m_ulCountBytes));
        Log('T', kClass, szMethod, this,
            "use existing RequestRecord, pRequestListRecord=%p, pISOonTCPDataPoint=%p,pos=%p, "
            "ulVonAlt=%ld, ulBisAlt=%ld, ulVonNeu=%ld, ulBisNeu=%ld, eS7Object=%d, ulBstNr=%ld",
            static_cast<void*>(&record), static_cast<void*>(&dataPoint),
            static_cast<void*>(&record), static_cast<long>(ulVonAlt), static_cast<long>(ulBisAlt),
            static_cast<long>(ulVonNeu), static_cast<long>(ulBisNeu), record.m_eS7Object,
            static_cast<long>(record.m_ulBstNr));
        return 0;
    }

    auto pNew = std::make_unique<CISOonTCPRequestListRecord>();
    pNew->m_DataPoints.push_back(&dataPoint);
    pNew->m_strRemoteIPAddress = dataPoint.GetRemoteIPAddress();
    pNew->m_iSlot = dataPoint.GetSlot();
    pNew->m_eS7Object = address.Area();
    pNew->m_ulBstNr = HasDBNumber(address.Area()) ? address.DBNumber() : 0;
    pNew->m_ulByteNr = ulItemFirst;
    pNew->m_ulCountBytes = address.ByteSize();
    pRecord = pNew.get();
    m_Index.insert(pRecord);
    m_Records.push_back(std::move(pNew));
    QueueRecord(pRecord);
    Log('T', kClass, szMethod, this,
        "add new RequestListRecord %p to RequestList on pos %p for DataPoint %p. Request: "
        "strRemoteIPAddress=%s, iSlot=%d, eS7Object=%d, ulBstNr=%ld, ulByteNr=%ld, "
        "ulCountBytes=%ld",
        static_cast<void*>(pRecord), static_cast<void*>(pRecord), static_cast<void*>(&dataPoint),
        pRecord->m_strRemoteIPAddress.c_str(), pRecord->m_iSlot, pRecord->m_eS7Object,
        static_cast<long>(pRecord->m_ulBstNr), static_cast<long>(pRecord->m_ulByteNr),
        static_cast<long>(pRecord->m_ulCountBytes));
    return 0;
}

void CISOonTCPRequestList::QueueRecord(CISOonTCPRequestListRecord* pRecord)
{
    m_Fifo.AddTail(pRecord);
    if (m_OnRecordQueued)
        m_OnRecordQueued();
}

void CISOonTCPRequestList::Unlink(CISOonTCPRequestListRecord* pRecord)
{
    m_Fifo.DeleteFifoEntry(pRecord);
    if (m_OnRecordDeleted)
        m_OnRecordDeleted(pRecord);
}

void CISOonTCPRequestList::RemoveRequest(CISOonTCPDataPoint& dataPoint,
                                         CISOonTCPRequestListRecord* pRecord)
{
    const char* const szMethod = "RemoveRequest";
    std::lock_guard lock(m_StationLock);
    const auto it = std::find_if(m_Records.begin(), m_Records.end(),
                                 [pRecord](const auto& p) { return p.get() == pRecord; });
    if (it == m_Records.end())
    {
        Log('E', kClass, szMethod, this, "Exit, pRequestListRecord=NULL");
        return;
    }
    std::erase(pRecord->m_DataPoints, &dataPoint);
    // The record leaves the FIFO, the reader's batch and the list before it is freed.
    std::unique_ptr<CISOonTCPRequestListRecord> pOwned = std::move(*it);
    m_Records.erase(it);
    m_Index.erase(pRecord);
    Unlink(pRecord);
    if (pRecord->m_DataPoints.empty())
    {
        Log('T', kClass, szMethod, this,
            "It is the last member in the involved list, pCDataPoint=%p, pos=%p",
            static_cast<void*>(&dataPoint), static_cast<void*>(pRecord));
        Log('T', kClass, szMethod, this, "so i delete the involved list, pRequestListRecord=%p",
            static_cast<void*>(pRecord));
        Log('T', kClass, szMethod, this, "Exit after deleting the involved list");
        return;
    }
    // The others merge again; their range may now be smaller.
    for (CISOonTCPDataPoint* pOther : pRecord->m_DataPoints)
    {
        CISOonTCPRequestListRecord* pNewRecord = nullptr;
        if (AddRequest(*pOther, pNewRecord) == 0)
            pOther->SetRequestRecord(pNewRecord);
    }
}

void CISOonTCPRequestList::ReportQualityToAll(OpcQuality wQuality)
{
    std::lock_guard lock(m_StationLock);
    for (const auto& pRecord : m_Records)
        for (CISOonTCPDataPoint* pDataPoint : pRecord->m_DataPoints)
            pDataPoint->SetOpcReadQuality(wQuality);
}

bool CISOonTCPRequestList::Contains(const CISOonTCPRequestListRecord* pRecord) const
{
    return m_Index.count(pRecord) != 0;
}
} // namespace tagserver
