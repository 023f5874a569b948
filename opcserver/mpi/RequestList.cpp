/*
 * Groups the read requests of an MPI network into records, each holding one byte range of one
 * station, area and, for DB and DX, one block, which several items share. m_Records owns the
 * records, m_Members maps each record to its slot for membership tests and swap removal, and
 * m_ByRange indexes them by key and range to find merge candidates within kMaxUnusedBytes.
 * AddRequest joins an item to a record in reach or creates one, then compacts. RemoveRequest
 * shrinks a record, frees it when empty, or splits it at new gaps and compacts the parts. Every
 * range change is bracketed by Unindex and Reindex so the index never holds a stale range.
 */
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
    // Only these areas carry a block number; elsewhere ulBstNr is ignored by both the key and the
    // merge test.
    return eArea == S7AreaDB || eArea == S7AreaDX;
}

// Whether a range of this station, area and block joins the record r.
bool PassesMergeTest(const CRequestListRecord& r, std::int32_t iMPISlaveNo, S7ItemArea eS7Object,
                     std::uint32_t ulBstNr, std::uint32_t ulFirst, std::uint32_t ulCount)
{
    // Station and area must match, and the block too where it counts; RangesMerge then decides on
    // the byte ranges.
    if (r.m_iMPISlaveNo != iMPISlaveNo || r.m_eS7Object != eS7Object)
        return false;
    if (HasBlockNumber(eS7Object) && r.m_ulBstNr != ulBstNr)
        return false;
    return RangesMerge(r.m_ulByteNr, r.m_ulCountBytes, ulFirst, ulCount);
}

long LastByte(const CRequestListRecord& r)
{
    // Inclusive last byte, computed in long: a record at byte 10 with 4 bytes ends at 13.
    return long(r.m_ulByteNr) + long(r.m_ulCountBytes) - 1;
}

// Merging (Find) and splitting (FindGap) use this same tolerance.
constexpr std::uint32_t kMaxUnusedBytes = kRequestGapLimit - 2;
} // namespace

CRequestList::CRequestList(IMPINetwork& network) : m_Network(network)
{
    m_Records.reserve(10);
}

CRequestList::Key CRequestList::KeyOf(std::int32_t iMPISlaveNo, S7ItemArea eS7Object,
                                      std::uint32_t ulBstNr)
{
    // The block number is set to 0 for areas without one, so two records of such an area share a
    // key whatever their ulBstNr holds.
    return {iMPISlaveNo, eS7Object, HasBlockNumber(eS7Object) ? ulBstNr : 0};
}

CRequestList::Key CRequestList::KeyOf(const CRequestListRecord& record)
{
    return KeyOf(record.m_iMPISlaveNo, record.m_eS7Object, record.m_ulBstNr);
}

bool CRequestList::Contains(const CRequestListRecord* pRecord) const
{
    // A detached record is erased from m_Members, so a stale pointer reads as absent here; the
    // callers use this to ignore outdated positions.
    return m_Members.contains(pRecord);
}

// Returns 0 on success and 2 when a new record cannot be allocated. pos receives the record that
// finally holds the item, which after compaction may differ from the one it first joined.
int CRequestList::AddRequest(CMPIRequestItem* pDataPoint, CRequestListRecord*& pos)
{
    const std::int32_t iSlave = pDataPoint->GetMPISlaveNo();
    const S7ItemArea eArea = pDataPoint->GetS7Object();
    const std::uint32_t ulBstNr = pDataPoint->GetBstNr();
    const std::uint32_t ulFirst = pDataPoint->GetByteNr();
    const std::uint32_t ulCount = pDataPoint->GetByteSize();
    // Counts every placement of an item into a record, including each item moved by merging and
    // splitting below.
    ++m_ulPlacements;
    // The index proposes records with the same key within kMaxUnusedBytes of the range; the lambda
    // confirms each with the full merge test.
    CRequestListRecord* pTaker = m_ByRange.Find(
        KeyOf(iSlave, eArea, ulBstNr), ulFirst, ulCount, kMaxUnusedBytes,
        [&](CRequestListRecord* pCandidate)
        { return PassesMergeTest(*pCandidate, iSlave, eArea, ulBstNr, ulFirst, ulCount); });
    if (pTaker != nullptr)
    {
        CRequestListRecord& r = *pTaker;
        const long ulVonAlt = long(r.m_ulByteNr), ulBisAlt = LastByte(r);
        // The record leaves the index before Add changes its range and re-enters afterwards,
        // otherwise the index would keep the old range.
        Unindex(r);
        // The record keeps the smallest update time among its items.
        r.m_ulUpdateTime = std::min(r.m_ulUpdateTime, pDataPoint->GetUpdateTime());
        r.m_DataPoints.Add(pDataPoint, ulFirst, ulCount);
        Reindex(r);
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
        // The widened record may now reach a neighbour; compaction merges them, and pos gets the
        // survivor.
        pos = CompactRequestList(&r);
        return 0;
    }

    // On allocation failure neither pos nor the item is touched.
    std::unique_ptr<CRequestListRecord> pNew(new (std::nothrow) CRequestListRecord);
    if (!pNew)
    {
        Log('E', kClass, "AddRequest", this, "Exit, create CRequestListRecord failed");
        return 2;
    }
    pNew->m_iMPISlaveNo = iSlave;
    pNew->m_eS7Object = eArea;
    pNew->m_ulBstNr = ulBstNr;
    pNew->m_ulUpdateTime = pDataPoint->GetUpdateTime();
    pNew->m_DataPoints.Add(pDataPoint, ulFirst, ulCount);
    // Insert takes ownership and enters the record into m_Members and the range index.
    CRequestListRecord* pRecord = Insert(std::move(pNew));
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

// Repeatedly merges the record with any other record that passes the merge test, carrying on with
// the survivor until none is left. Returns the survivor, or nullptr for a null or non-member pos.
CRequestListRecord* CRequestList::CompactRequestList(CRequestListRecord* pos)
{
    if (!pos || !Contains(pos))
    {
        Log('E', kClass, "CompactRequestList", this, "Exit, pChangedRequestListRecord=NULL");
        return nullptr;
    }
    CRequestListRecord* pR = pos;
    for (;;)
    {
        CRequestListRecord& r = *pR;
        CRequestListRecord* pS =
            m_ByRange.Find(KeyOf(r), r.m_ulByteNr, r.m_ulCountBytes, kMaxUnusedBytes,
                           [&r](CRequestListRecord* pCandidate)
                           {
                               return pCandidate != &r &&
                                      PassesMergeTest(*pCandidate, r.m_iMPISlaveNo, r.m_eS7Object,
                                                      r.m_ulBstNr, r.m_ulByteNr, r.m_ulCountBytes);
                           });
        if (pS == nullptr)
            return pR;
        // The smaller one moves, so that repeated merging stays cheap.
        CRequestListRecord* pStays = pS->m_DataPoints.size() > r.m_DataPoints.size() ? pS : pR;
        CRequestListRecord* pGoes = pStays == pS ? pR : pS;
        // Both ranges change, so both leave the index; on a tie in item count, pR stays.
        Unindex(*pStays);
        Unindex(*pGoes);
        // Every moved item is repointed to the survivor and counted as a placement.
        pStays->m_ulUpdateTime = std::min(pStays->m_ulUpdateTime, pGoes->m_ulUpdateTime);
        pStays->m_DataPoints.Absorb(pGoes->m_DataPoints,
                                    [this, pStays](CMPIRequestItem* pMoved)
                                    {
                                        pMoved->m_posRequest = pStays;
                                        ++m_ulPlacements;
                                    });
        Reindex(*pGoes); // empty: keeps the index whole until it leaves
        Detach(pGoes);
        Reindex(*pStays);
        // The survivor's wider range may reach further records, so the search repeats from it.
        pR = pStays;
    }
}

void CRequestList::RemoveRequest(CMPIRequestItem* pDataPoint, CRequestListRecord* pos)
{
    if (!pos || !Contains(pos))
    {
        Log('E', kClass, "RemoveRequest", this, "Exit, pRequestListRecord=NULL");
        return;
    }
    const std::uint32_t ulFirst = pDataPoint->GetByteNr();
    const std::uint32_t ulCount = pDataPoint->GetByteSize();
    // The record is taken out of the FIFO and the reader's batch before its items or range change.
    Unlink(pos);
    Unindex(*pos);
    pos->m_DataPoints.Remove(pDataPoint, ulFirst, ulCount);
    Reindex(*pos);
    pDataPoint->m_posRequest = nullptr;

    if (pos->m_DataPoints.empty())
    {
        Log('T', kClass, "RemoveRequest", this,
            "It is the last member in the involved list, pRemoveSlaveListRecord=%p, pos=%p",
            static_cast<void*>(pDataPoint), static_cast<void*>(pos));
        Log('T', kClass, "RemoveRequest", this,
            "so i delete the involved list, pRequestListRecord=%p", static_cast<void*>(pos));
        // Detach hands back ownership; the returned pointer is discarded here, which frees the
        // record.
        Detach(pos);
        Log('T', kClass, "RemoveRequest", this,
            "remove from existing RequestListRecord %p in the RequestList for "
            "pRemoveSlaveListRecord %p. RequestListRecord is deleted.",
            static_cast<void*>(pos), static_cast<void*>(pDataPoint));
        Log('T', kClass, "RemoveRequest", this, "Exit after deleting the involved list");
        return;
    }

    // Only the bytes of the item that left can have opened a gap; a record
    // that shrank may now merge with one that was too far to reach before.
    for (CRequestListRecord* pPart : SplitAtGaps(pos, ulFirst, ulFirst + ulCount - 1))
        if (Contains(pPart))
            CompactRequestList(pPart);
}

// Looks for gaps above kMaxUnusedBytes only between ulFrom and ulTo and moves the items on one
// side of each gap into a new record. Returns the original record followed by every part split
// off.
std::vector<CRequestListRecord*> CRequestList::SplitAtGaps(CRequestListRecord* pRecord,
                                                           std::uint32_t ulFrom, std::uint32_t ulTo)
{
    std::vector<CRequestListRecord*> parts{pRecord};
    std::uint32_t ulGapFirst = 0, ulGapLast = 0;
    while (pRecord->m_DataPoints.FindGap(ulFrom, ulTo, kMaxUnusedBytes, ulGapFirst, ulGapLast,
                                         m_ulGapBytesInspected))
    {
        auto pNew = std::make_unique<CRequestListRecord>();
        pNew->m_iMPISlaveNo = pRecord->m_iMPISlaveNo;
        pNew->m_eS7Object = pRecord->m_eS7Object;
        pNew->m_ulBstNr = pRecord->m_ulBstNr;
        // Starts at the largest value, so the minimum over the moved items gives their smallest
        // update time.
        pNew->m_ulUpdateTime = ~std::uint32_t(0);
        CRequestListRecord* pSplit = pNew.get();
        // The record's range changes as items leave, so it is unindexed first and reindexed after
        // the move.
        Unindex(*pRecord);
        // Every item is read in every pass: the part that stays keeps the
        // smallest update time, which is every item's.
        pRecord->m_DataPoints.SplitOff(ulGapFirst, ulGapLast, pSplit->m_DataPoints,
                                       [this, pSplit](CMPIRequestItem* pMoved)
                                       {
                                           pMoved->m_posRequest = pSplit;
                                           pSplit->m_ulUpdateTime = std::min(
                                               pSplit->m_ulUpdateTime, pMoved->GetUpdateTime());
                                           ++m_ulPlacements;
                                       });
        Reindex(*pRecord);
        Insert(std::move(pNew));
        parts.push_back(pSplit);
        // No gap lies below this one: look on above it.
        if (pSplit->m_ulByteNr > ulGapLast)
            pRecord = pSplit;
        // The search resumes just past the gap, on whichever part lies above it.
        ulFrom = ulGapLast + 1;
    }
    return parts;
}

// The slot stored in m_Members is the size before push_back, which is exactly the index the record
// lands at.
CRequestListRecord* CRequestList::Insert(std::unique_ptr<CRequestListRecord> pRecord)
{
    CRequestListRecord* pInserted = pRecord.get();
    m_Members.emplace(pInserted, m_Records.size());
    m_Records.push_back(std::move(pRecord));
    Reindex(*pInserted);
    return pInserted;
}

void CRequestList::Unindex(CRequestListRecord& record)
{
    m_ByRange.Erase(KeyOf(record), record);
}

void CRequestList::Reindex(CRequestListRecord& record)
{
    // Re-enters the record under its current key and range; an empty record is entered too, as in
    // the merge loop.
    m_ByRange.Reenter(KeyOf(record), record);
}

void CRequestList::Unlink(CRequestListRecord* pRecord)
{
    // Either may be absent; each is cleared only when the network returns it.
    if (CFifo* pFifo = m_Network.GetFifo())
        pFifo->DeleteFifoEntry(pRecord);
    if (CMPISPS* pReader = m_Network.GetReader())
        pReader->DeleteRequestListRecord(pRecord);
}

// Unlinks, unindexes and removes the record by swapping in the last one. Example: with [A, B, C],
// detaching A moves C to slot 0 and sets m_Members[C] to 0, leaving [C, B]. The caller gets
// ownership.
std::unique_ptr<CRequestListRecord> CRequestList::Detach(CRequestListRecord* pRecord)
{
    Unlink(pRecord);
    Unindex(*pRecord);
    // pRecord must be a member; the callers check Contains first or obtained it from the index.
    const auto it = m_Members.find(pRecord);
    const std::size_t nIndex = it->second;
    m_Members.erase(it);
    // The last record takes the place of the one that leaves.
    std::unique_ptr<CRequestListRecord> pOwned = std::move(m_Records[nIndex]);
    // When the leaving record is already last, nothing moves.
    if (nIndex + 1 != m_Records.size())
    {
        m_Records[nIndex] = std::move(m_Records.back());
        m_Members[m_Records[nIndex].get()] = nIndex;
    }
    m_Records.pop_back();
    return pOwned;
}
} // namespace tagserver
