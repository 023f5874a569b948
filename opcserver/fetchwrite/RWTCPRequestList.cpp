/*
 * Merges the items of a station into request records, one fetch each. AddRequest looks, in a range
 * index keyed by area and data block, for a record that can take the item and widens it, or else
 * makes a new record that is listed, indexed and put on the FIFO's waiting list. RemoveRequest
 * narrows a record to its remaining items or deletes it once its last item is gone. OnTimerEvent
 * is the due scan: it adds the elapsed milliseconds to each waiting record and queues those whose
 * update time has passed. A record's range must be taken out of the index before it changes and
 * put back after.
 */
#include "opcserver/fetchwrite/RWTCPRequestList.h"

#include "opcserver/base/Log.h"
#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/fetchwrite/FetchWriteHeader.h"
#include "opcserver/fetchwrite/RWTCPFifo.h"
#include "platform/Clock.h"

#include <algorithm>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CRWTCPRequestList::";

// Only DB and DX have a block number; any other area keys with 0, whatever number its items carry.
bool HasBlockNumber(S7ItemArea eArea)
{
    return eArea == S7AreaDB || eArea == S7AreaDX;
}

// Last byte of a range, signed so that an empty range ends before it begins.
std::int64_t LastByte(std::uint32_t ulFirst, std::uint32_t ulCount)
{
    // First byte 10 with 4 bytes ends at 13; with 0 bytes it ends at 9.
    return static_cast<std::int64_t>(ulFirst) + ulCount - 1;
}
} // namespace

CRWTCPRequestList::Key CRWTCPRequestList::KeyOf(S7ItemArea eArea, std::uint32_t ulDBNumber)
{
    return {eArea, HasBlockNumber(eArea) ? ulDBNumber : 0};
}

bool CRWTCPRequestList::Takes(const CRWTCPRequestListRecord& record, const IRWTCPItem& item) const
{
    // A record takes an item of the same area, of the same block where the area has one, when
    // RangesMerge allows the two ranges together within the gap limit and the largest fetch.
    return record.m_eS7Object == item.GetArea() &&
           (!HasBlockNumber(item.GetArea()) || record.m_ulBstNr == item.GetDBNumber()) &&
           RangesMerge(record.m_ulByteNr, record.m_ulCountBytes, item.GetByteNumber(),
                       item.GetByteSize(), m_lMaxGapSize, kFetchWriteMaxBytes);
}

void CRWTCPRequestList::Unindex(CRWTCPRequestListRecord& record)
{
    m_ByRange.Erase(KeyOf(record.m_eS7Object, record.m_ulBstNr), record);
}

void CRWTCPRequestList::Index(CRWTCPRequestListRecord& record)
{
    m_ByRange.Insert(KeyOf(record.m_eS7Object, record.m_ulBstNr), &record, record.m_ulByteNr,
                     record.m_ulCountBytes);
}

int CRWTCPRequestList::AddRequest(CRWTCPFifo& fifo, IRWTCPItem* pDataPoint,
                                  CRWTCPRequestListRecord*& pos)
{
    // Records that may take the item lie within the gap limit of its bytes.
    const std::uint32_t ulMaxUnused = static_cast<std::uint32_t>(std::max(m_lMaxGapSize - 2, 0));
    CRWTCPRequestListRecord* pTaker =
        m_ByRange.Find(KeyOf(pDataPoint->GetArea(), pDataPoint->GetDBNumber()),
                       pDataPoint->GetByteNumber(), pDataPoint->GetByteSize(), ulMaxUnused,
                       [this, pDataPoint](CRWTCPRequestListRecord* pCandidate)
                       { return Takes(*pCandidate, *pDataPoint); });
    if (pTaker != nullptr)
    {
        CRWTCPRequestListRecord& record = *pTaker;
        // A record at bytes 10-13 taking an item of 2 bytes at 20 becomes 10-21, 12 bytes.
        const std::int64_t oldFirst = record.m_ulByteNr;
        const std::int64_t oldLast = LastByte(record.m_ulByteNr, record.m_ulCountBytes);
        const std::int64_t newFirst = std::min<std::int64_t>(oldFirst, pDataPoint->GetByteNumber());
        const std::int64_t newLast =
            std::max(oldLast, LastByte(pDataPoint->GetByteNumber(), pDataPoint->GetByteSize()));
        // The index holds the record under its old range; it has to leave under that range, before
        // the range changes, or it cannot be found there.
        Unindex(record);
        // The record is read as often as its most frequently updated item needs.
        record.m_ulUpdateTime = std::min(record.m_ulUpdateTime, pDataPoint->GetUpdateTime());
        record.m_ulByteNr = static_cast<std::uint32_t>(newFirst);
        record.m_ulCountBytes = static_cast<std::uint32_t>(newLast - newFirst + 1);
        Index(record);
        // The item is not checked against the record's list; an item added twice is listed twice.
        record.m_DataPoints.push_back(pDataPoint);
        pos = &record;
        Log('T', kClass, "AddRequest", this,
            "use existing RequestRecord, pRequestListRecord=%p, pRWTCPDataPoint=%p,pos=%p, "
            "ulVonAlt=%ld, ulBisAlt=%ld, ulVonNeu=%ld, ulBisNeu=%ld, eS7Object=%d, ulBstNr=%ld",
            static_cast<void*>(&record), static_cast<void*>(pDataPoint), static_cast<void*>(pos),
            static_cast<long>(oldFirst), static_cast<long>(oldLast), static_cast<long>(newFirst),
            static_cast<long>(newLast), record.m_eS7Object, static_cast<long>(record.m_ulBstNr));
        // Both paths return 0.
        return 0;
    }
    auto pNew = std::make_unique<CRWTCPRequestListRecord>();
    pNew->m_eS7Object = pDataPoint->GetArea();
    pNew->m_ulBstNr = pDataPoint->GetDBNumber();
    pNew->m_ulByteNr = pDataPoint->GetByteNumber();
    pNew->m_ulCountBytes = pDataPoint->GetByteSize();
    pNew->m_ulUpdateTime = pDataPoint->GetUpdateTime();
    pNew->m_DataPoints.push_back(pDataPoint);
    pos = pNew.get();
    // The index the record will have once it is pushed back.
    m_Positions.emplace(pos, m_Records.size());
    m_Records.push_back(std::move(pNew));
    Index(*pos);
    // A new record is not queued at once; the due scan queues it once its update time has passed.
    fifo.Wait(pos);
    Log('T', kClass, "AddRequest", this,
        "use new RequestRecord, pNewRequestListRecord=%p, pos=%p, eS7Object=%d, ulBstNr=%ld, "
        "ulByteNr=%ld, ulCountBytes=%ld",
        static_cast<void*>(pos), static_cast<void*>(pos), pos->m_eS7Object,
        static_cast<long>(pos->m_ulBstNr), static_cast<long>(pos->m_ulByteNr),
        static_cast<long>(pos->m_ulCountBytes));
    return 0;
}

void CRWTCPRequestList::RemoveRequest(IRWTCPRecordUser& station, CRWTCPFifo& fifo,
                                      IRWTCPItem* pDataPoint, CRWTCPRequestListRecord* pos)
{
    static constexpr const char* kMethod = "RemoveRequest";
    if (pos == nullptr)
    {
        Log('E', kClass, kMethod, this, "Exit, pRequestListRecord=NULL");
        return;
    }
    auto& members = pos->m_DataPoints;
    // Removes every entry of this item from the record.
    members.erase(std::remove(members.begin(), members.end(), pDataPoint), members.end());
    if (!members.empty())
    {
        // The range is built anew from the items that stay, since the one that left may have set
        // either end: with items at 10-13 and 20-21, removing the second leaves 10-13, 4 bytes.
        std::int64_t first = members.front()->GetByteNumber();
        std::int64_t last =
            LastByte(members.front()->GetByteNumber(), members.front()->GetByteSize());
        std::uint32_t ulUpdateTime = members.front()->GetUpdateTime();
        for (const IRWTCPItem* pMember : members)
        {
            first = std::min<std::int64_t>(first, pMember->GetByteNumber());
            last = std::max(last, LastByte(pMember->GetByteNumber(), pMember->GetByteSize()));
            ulUpdateTime = std::min(ulUpdateTime, pMember->GetUpdateTime());
        }
        Unindex(*pos);
        pos->m_ulByteNr = static_cast<std::uint32_t>(first);
        pos->m_ulCountBytes = static_cast<std::uint32_t>(last - first + 1);
        pos->m_ulUpdateTime = ulUpdateTime;
        Index(*pos);
        Log('T', kClass, kMethod, this, "Exit, there are still members in the involved list");
        return;
    }
    Log('T', kClass, kMethod, this,
        "It is the last member in the involved list, pRemoveSlaveListRecord=%p, pos=%p",
        static_cast<void*>(pDataPoint), static_cast<void*>(pos));
    Log('T', kClass, kMethod, this, "so i delete the involved list, pRequestListRecord=%p",
        static_cast<void*>(pos));
    const auto it = m_Positions.find(pos);
    if (it == m_Positions.end())
        return;
    Unindex(*pos);
    // The last record takes the place of the one that leaves.
    const std::size_t nIndex = it->second;
    m_Positions.erase(it);
    std::unique_ptr<CRWTCPRequestListRecord> pGone = std::move(m_Records[nIndex]);
    // Swap and pop: with five records, removing index 1 moves the record at index 4 there and
    // updates its position.
    if (nIndex + 1 != m_Records.size())
    {
        m_Records[nIndex] = std::move(m_Records.back());
        m_Positions[m_Records[nIndex].get()] = nIndex;
    }
    m_Records.pop_back();
    // The station and the FIFO forget the record while pGone still holds it, so nothing keeps a
    // pointer to it once it is freed below.
    station.DeleteRequestListRecord(pos);
    fifo.DeleteFifoEntry(pos);
    pGone.reset();
    Log('T', kClass, kMethod, this,
        "remove from existing RequestListRecord %p in the RequestList for "
        "pRemoveSlaveListRecord %p. RequestListRecord is deleted.",
        static_cast<void*>(pos), static_cast<void*>(pDataPoint));
    Log('T', kClass, kMethod, this, "Exit after deleting the involved list");
}

void CRWTCPRequestList::OnTimerEvent(CRWTCPFifo& fifo)
{
    const std::int64_t now = platform::Clock().UnixMs();
    if (m_bFirstScan)
    {
        // On the first scan the elapsed time is 0.
        m_llPreviousScanMs = now;
        m_bFirstScan = false;
    }
    // The millisecond fields of the two instants, as the local time has them.
    std::int32_t lElapsed = static_cast<std::int32_t>(now % 1000 - m_llPreviousScanMs % 1000);
    // Kept within 0-999: from 950 ms to 20 ms, 20 - 950 = -930, plus 1000 gives 70 ms.
    if (lElapsed < 0)
        lElapsed += 1000;
    m_llPreviousScanMs = now;
    // Only the records that are not queued: those the reader took since the
    // last scan and those not due yet.
    for (CRWTCPRequestListRecord* pRecord : fifo.Waiting())
    {
        CRWTCPRequestListRecord& record = *pRecord;
        record.m_ulAccumulatedTime += static_cast<std::uint32_t>(lElapsed);
        // Due only once strictly past its update time: with 100 ms and 50 ms per scan it is not
        // due at 100 and is due at 150. The count restarts at 0, and any time beyond the update
        // time is dropped.
        if (record.m_ulAccumulatedTime <= record.m_ulUpdateTime)
            continue;
        record.m_ulAccumulatedTime = 0;
        // Moves the record from the waiting list to the end of the queue; the loop walks a copy of
        // that list.
        fifo.AddTail(&record);
        Log('T', kClass, "OnTimerEvent", this,
            "Request in Fifo, pRequestListRecord=%p,m_eS7Object=%d, m_ulBstNr=%ld, "
            "m_ulByteNr=%ld, m_ulCountBytes=%ld",
            static_cast<void*>(&record), record.m_eS7Object, static_cast<long>(record.m_ulBstNr),
            static_cast<long>(record.m_ulByteNr), static_cast<long>(record.m_ulCountBytes));
    }
}

bool CRWTCPRequestList::Contains(const CRWTCPRequestListRecord* pRecord) const
{
    // Whether the record is still in the list; the reader asks this before it sends a fetch and
    // before it delivers an answer.
    return m_Positions.contains(pRecord);
}

void CRWTCPRequestList::ReportErrorToTags(const CRWTCPRequestListRecord& record,
                                          OpcQuality wQuality)
{
    // Every data point of the record gets the same quality.
    for (IRWTCPItem* pDataPoint : record.m_DataPoints)
        pDataPoint->SetOpcReadQuality(wQuality);
}

void CRWTCPRequestList::ReportDataToTags(const CRWTCPRequestListRecord& record,
                                         std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                                         std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                                         std::uint32_t ulCountBytes)
{
    for (IRWTCPItem* pDataPoint : record.m_DataPoints)
        pDataPoint->SetOpcReadValue(data, eS7Object, ulBstNr, ulByteNr, ulCountBytes);
}
} // namespace tagserver
