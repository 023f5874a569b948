/*
 * Keeps one station's merged read records. AddRequest puts a data point into an existing record
 * that Takes accepts, or into a new one. RemoveRequest takes it out again: an empty record is
 * freed, and otherwise the record is split wherever the departed item leaves a gap. m_Records owns
 * the records, m_Positions finds each one's list node, m_ByRange looks them up by key and byte
 * range, and the shared FIFO gives the reader thread its order. List operations hold the station
 * lock, and each FIFO call also takes the FIFO's own mutex.
 */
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

// Only DB and DX areas carry a block number; AddRequest keys every other area with block 0, so all
// their items can share records.
bool HasDBNumber(S7ItemArea eArea)
{
    return eArea == S7AreaDB || eArea == S7AreaDX;
}
} // namespace

// Erasing from m_Queued as well lets AddTail or AddHead queue the popped record again.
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

// m_Queued maps each queued record to its list node; a record that is already queued keeps its
// place, so the FIFO never holds it twice.
void CISOonTCPFifo::AddTail(CISOonTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    if (!m_Queued.contains(pRecord))
        m_Queued.emplace(pRecord, m_Queue.insert(m_Queue.end(), pRecord));
}

// Same rule as AddTail, but at the front; used to put records back ahead of the others.
void CISOonTCPFifo::AddHead(CISOonTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    if (!m_Queued.contains(pRecord))
        m_Queued.emplace(pRecord, m_Queue.insert(m_Queue.begin(), pRecord));
}

// Uses the stored node for constant-time removal; a record that is not queued is ignored.
void CISOonTCPFifo::DeleteFifoEntry(CISOonTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Queued.find(pRecord);
    if (it == m_Queued.end())
        return;
    m_Queue.erase(it->second);
    m_Queued.erase(it);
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

// Every record is unlinked before the members are destroyed: it leaves the FIFO, and
// onRecordDeleted sees it while it still exists. Its data points also lose their pointer to it.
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

CISOonTCPRequestList::Key CISOonTCPRequestList::KeyOf(const CISOonTCPRequestListRecord& record)
{
    return {record.m_strRemoteIPAddress, record.m_iSlot, record.m_eS7Object, record.m_ulBstNr};
}

// The index search's predicate: address, slot and area must match, the block number too where the
// area has one, and RangesMerge must accept the record's byte range together with the item's.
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

// Always returns 0. The key for the index search uses block 0 for areas without a block number
// (HasDBNumber), and std::get<3>(key) carries that 0 into a new record.
int CISOonTCPRequestList::AddRequest(CISOonTCPDataPoint& dataPoint,
                                     CISOonTCPRequestListRecord*& pRecord)
{
    const char* const szMethod = "AddRequest";
    std::lock_guard lock(m_StationLock);
    const CS7Parser& address = dataPoint.GetAddress();
    const std::uint32_t ulItemFirst = address.ByteNumber();
    // Counted on every call, whether the item joins an existing record or a new one.
    ++m_ulPlacements;
    const Key key{dataPoint.GetRemoteIPAddress(), dataPoint.GetSlot(), address.Area(),
                  HasDBNumber(address.Area()) ? address.DBNumber() : 0};
    CISOonTCPRequestListRecord* pTaker =
        m_ByRange.Find(key, ulItemFirst, address.ByteSize(), kRequestGapLimit - 2,
                       [&dataPoint](CISOonTCPRequestListRecord* pCandidate)
                       { return Takes(*pCandidate, dataPoint); });
    if (pTaker != nullptr)
    {
        CISOonTCPRequestListRecord& record = *pTaker;
        const std::uint32_t ulVonAlt = record.m_ulByteNr;
        const std::uint32_t ulBisAlt = record.m_ulByteNr + record.m_ulCountBytes - 1;
        // The record is unindexed before Add and reindexed after it, because Add can move the
        // record's range and the index places the record by that range.
        Unindex(record);
        record.m_DataPoints.Add(&dataPoint, ulItemFirst, address.ByteSize());
        Reindex(record);
        const std::uint32_t ulVonNeu = record.m_ulByteNr;
        const std::uint32_t ulBisNeu = record.m_ulByteNr + record.m_ulCountBytes - 1;
        pRecord = &record;
        // AddTail leaves an already queued record in place, but onRecordQueued still wakes the
        // reader.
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
    pNew->m_strRemoteIPAddress = dataPoint.GetRemoteIPAddress();
    pNew->m_iSlot = dataPoint.GetSlot();
    pNew->m_eS7Object = address.Area();
    pNew->m_ulBstNr = std::get<3>(key);
    pNew->m_DataPoints.Add(&dataPoint, ulItemFirst, address.ByteSize());
    pRecord = Insert(std::move(pNew));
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

// std::list nodes never move, so the returned raw pointer stays valid until RemoveRequest erases
// the record.
CISOonTCPRequestListRecord*
CISOonTCPRequestList::Insert(std::unique_ptr<CISOonTCPRequestListRecord> pRecord)
{
    CISOonTCPRequestListRecord* pInserted = pRecord.get();
    m_Positions.emplace(pInserted, m_Records.insert(m_Records.end(), std::move(pRecord)));
    Reindex(*pInserted);
    return pInserted;
}

void CISOonTCPRequestList::Unindex(CISOonTCPRequestListRecord& record)
{
    m_ByRange.Erase(KeyOf(record), record);
}

void CISOonTCPRequestList::Reindex(CISOonTCPRequestListRecord& record)
{
    m_ByRange.Reenter(KeyOf(record), record);
}

void CISOonTCPRequestList::QueueRecord(CISOonTCPRequestListRecord* pRecord)
{
    m_Fifo.AddTail(pRecord);
    if (m_OnRecordQueued)
        m_OnRecordQueued();
}

// Each removal and the destructor go through here first, so the record leaves the FIFO and the
// reader's batch while it still exists.
void CISOonTCPRequestList::Unlink(CISOonTCPRequestListRecord* pRecord)
{
    m_Fifo.DeleteFifoEntry(pRecord);
    if (m_OnRecordDeleted)
        m_OnRecordDeleted(pRecord);
}

// A pointer that m_Positions does not know, including null or a record already freed, is logged
// and ignored without dereferencing it.
void CISOonTCPRequestList::RemoveRequest(CISOonTCPDataPoint& dataPoint,
                                         CISOonTCPRequestListRecord* pRecord)
{
    const char* const szMethod = "RemoveRequest";
    std::lock_guard lock(m_StationLock);
    const auto itPosition = m_Positions.find(pRecord);
    if (itPosition == m_Positions.end())
    {
        Log('E', kClass, szMethod, this, "Exit, pRequestListRecord=NULL");
        return;
    }
    // A read in flight answers for the range the record had: the record
    // leaves the FIFO and the reader's batch before its range changes.
    Unlink(pRecord);
    // Unindexed before Remove, for the same reason as in AddRequest.
    Unindex(*pRecord);
    const std::uint32_t ulFirst = dataPoint.GetAddress().ByteNumber();
    const std::uint32_t ulCount = dataPoint.GetAddress().ByteSize();
    pRecord->m_DataPoints.Remove(&dataPoint, ulFirst, ulCount);
    if (pRecord->m_DataPoints.empty())
    {
        Log('T', kClass, szMethod, this,
            "It is the last member in the involved list, pCDataPoint=%p, pos=%p",
            static_cast<void*>(&dataPoint), static_cast<void*>(pRecord));
        Log('T', kClass, szMethod, this, "so i delete the involved list, pRequestListRecord=%p",
            static_cast<void*>(pRecord));
        // Freeing is safe only because Unlink already dropped the record from the FIFO and the
        // reader's batch; m_Positions loses its entry last, after its iterator has been used.
        m_Records.erase(itPosition->second);
        m_Positions.erase(itPosition);
        Log('T', kClass, szMethod, this, "Exit after deleting the involved list");
        return;
    }
    // Unlink took the record out of the FIFO, so it is queued again at the tail.
    Reindex(*pRecord);
    QueueRecord(pRecord);
    // Only the bytes of the item that left can have opened a gap.
    SplitAtGaps(pRecord, ulFirst, ulFirst + ulCount - 1);
}

// Each gap that FindGap finds gets a new record with the same key. SplitOff moves the items on one
// side of the gap into it, and each moved data point is pointed at the new record and counted as a
// placement. The search resumes past the gap. For example, an item at byte 10 of 4 bytes limits
// the search to bytes 10..13.
void CISOonTCPRequestList::SplitAtGaps(CISOonTCPRequestListRecord* pRecord, std::uint32_t ulFrom,
                                       std::uint32_t ulTo)
{
    std::uint32_t ulGapFirst = 0, ulGapLast = 0;
    while (pRecord->m_DataPoints.FindGap(ulFrom, ulTo, kRequestGapLimit - 2, ulGapFirst, ulGapLast,
                                         m_ulGapBytesInspected))
    {
        auto pNew = std::make_unique<CISOonTCPRequestListRecord>();
        pNew->m_strRemoteIPAddress = pRecord->m_strRemoteIPAddress;
        pNew->m_iSlot = pRecord->m_iSlot;
        pNew->m_eS7Object = pRecord->m_eS7Object;
        pNew->m_ulBstNr = pRecord->m_ulBstNr;
        CISOonTCPRequestListRecord* pSplit = pNew.get();
        // Unindexed because SplitOff shrinks the old record's range.
        Unindex(*pRecord);
        pRecord->m_DataPoints.SplitOff(ulGapFirst, ulGapLast, pSplit->m_DataPoints,
                                       [this, pSplit](CISOonTCPDataPoint* pMoved)
                                       {
                                           pMoved->SetRequestRecord(pSplit);
                                           ++m_ulPlacements;
                                       });
        Reindex(*pRecord);
        Insert(std::move(pNew));
        QueueRecord(pSplit);
        // No gap lies below this one: look on above it.
        if (pSplit->m_ulByteNr > ulGapLast)
            pRecord = pSplit;
        ulFrom = ulGapLast + 1;
    }
}

void CISOonTCPRequestList::ReportQualityToAll(OpcQuality wQuality)
{
    std::lock_guard lock(m_StationLock);
    for (const auto& pRecord : m_Records)
        for (CISOonTCPDataPoint* pDataPoint : pRecord->m_DataPoints)
            pDataPoint->SetOpcReadQuality(wQuality);
}

// Answers from m_Positions alone, so a pointer to a freed record returns false and is never
// dereferenced.
bool CISOonTCPRequestList::Contains(const CISOonTCPRequestListRecord* pRecord) const
{
    return m_Positions.contains(pRecord);
}
} // namespace tagserver
