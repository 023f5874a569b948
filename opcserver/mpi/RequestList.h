#pragma once
// The read requests of an MPI network: every record covers one contiguous
// byte range of one area (and data block) of one station and serves every
// item whose bytes lie inside it. Neighbouring items share a record when the
// merged range stays within the station's largest request and no more than
// 10 unused bytes lie between them (S7DriverData.h). Every call holds the
// network lock.

#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/datapoints/RequestRecords.h"
#include "opcserver/parser/S7Item.h"

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tagserver
{
class CRequestListRecord;
class IMPINetwork;

// An MPI item as the request list and the reader see it.
class CMPIRequestItem
{
public:
    virtual ~CMPIRequestItem() = default;

    virtual std::int32_t GetMPISlaveNo() const = 0;
    virtual S7ItemArea GetS7Object() const = 0;
    virtual std::uint32_t GetBstNr() const = 0;
    // Timers and counters: the doubled number.
    virtual std::uint32_t GetByteNr() const = 0;
    virtual std::uint32_t GetByteSize() const = 0;
    virtual const char* GetTagName() const = 0;

    // data covers ulCountBytes PLC bytes from byte ulByteNr of the area;
    // timers arrive as 4 bytes, counters as 2 bytes per element, in host order.
    virtual void SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                                 std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                                 std::uint32_t ulCountBytes) = 0;
    virtual void SetOpcReadQuality(OpcQuality wQuality) = 0;

    // Every MPI item is read in every pass.
    std::uint32_t GetUpdateTime() const { return 0; }
    // The record that serves the item; none while it is not read.
    CRequestListRecord* m_posRequest = nullptr;
};

class CRequestListRecord
{
public:
    CRecordItems<CMPIRequestItem> m_DataPoints; // in byte order
    std::int32_t m_iMPISlaveNo = 0;
    S7ItemArea m_eS7Object = S7AreaNone;
    std::uint32_t m_ulBstNr = 0; // compared for data blocks only
    std::uint32_t m_ulByteNr = 0;
    std::uint32_t m_ulCountBytes = 0;
    std::uint32_t m_ulUpdateTime = 0;                   // ms, the smallest of its items
    std::uint32_t m_ulElapsed = 0;                      // ms since it was last queued
    bool m_bQueued = false;                             // in the FIFO; guarded by the FIFO lock
    std::list<CRequestListRecord*>::iterator m_itQueue; // its place there
};

class CRequestList
{
public:
    explicit CRequestList(IMPINetwork& network);
    CRequestList(const CRequestList&) = delete;
    CRequestList& operator=(const CRequestList&) = delete;

    bool IsInitOk() const { return m_bInitOk; }

    // 0 with pos set to the record that now serves the item, or 2 when a new
    // record cannot be allocated.
    int AddRequest(CMPIRequestItem* pDataPoint, CRequestListRecord*& pos);
    // Merges every record that the grown record at pos can take; of two
    // records that merge, the one with more items stays. The record that
    // holds pos's items afterwards.
    CRequestListRecord* CompactRequestList(CRequestListRecord* pos);
    // Takes the item out of its record, which then spans its other items
    // only, splits where they leave a gap above the limit and merges with
    // what it now can.
    void RemoveRequest(CMPIRequestItem* pDataPoint, CRequestListRecord* pos);

    bool Contains(const CRequestListRecord* pRecord) const;
    // In no particular order.
    const std::vector<std::unique_ptr<CRequestListRecord>>& Records() const { return m_Records; }
    // How often an item was placed into a record, by an add, a split or a
    // merge: what the list's work grows with.
    std::uint64_t Placements() const { return m_ulPlacements; }
    // The bytes that the searches for gaps an item left looked at: the
    // other part of that work.
    std::uint64_t GapBytesInspected() const { return m_ulGapBytesInspected; }

private:
    // What a record reads: station, area and data block.
    using Key = std::tuple<std::int32_t, int, std::uint32_t>;
    static Key KeyOf(std::int32_t iMPISlaveNo, S7ItemArea eS7Object, std::uint32_t ulBstNr);
    static Key KeyOf(const CRequestListRecord& record);

    CRequestListRecord* Insert(std::unique_ptr<CRequestListRecord> pRecord);
    // Takes the record out of the FIFO and the reader's batch, so that a read
    // in flight for its range is not delivered.
    void Unlink(CRequestListRecord* pRecord);
    // Unlinks the record, then takes it out of the list.
    std::unique_ptr<CRequestListRecord> Detach(CRequestListRecord* pRecord);
    // The record's range follows its items; the index with it.
    void Unindex(CRequestListRecord& record);
    void Reindex(CRequestListRecord& record);
    // Splits the record at every gap above the limit that [ulFrom, ulTo]
    // touches; the records that result.
    std::vector<CRequestListRecord*> SplitAtGaps(CRequestListRecord* pRecord, std::uint32_t ulFrom,
                                                 std::uint32_t ulTo);

    bool m_bInitOk = true;
    IMPINetwork& m_Network;
    std::vector<std::unique_ptr<CRequestListRecord>> m_Records;
    // Where each record is in m_Records.
    std::unordered_map<const CRequestListRecord*, std::size_t> m_Members;
    CRecordIndex<Key, CRequestListRecord> m_ByRange;
    std::uint64_t m_ulPlacements = 0;
    std::uint64_t m_ulGapBytesInspected = 0;
};
} // namespace tagserver
