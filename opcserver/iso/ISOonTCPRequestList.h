#pragma once
// The read requests of one ISO-on-TCP station: its items merged into records
// of one area (and data block) that lie close together, and the FIFO that
// gives every record its turn in the station's read passes.

#include "common/FailureLogGate.h"
#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/datapoints/RequestRecords.h"
#include "opcserver/parser/S7Item.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

namespace tagserver
{
class CISOonTCPDataPoint;

// One merged read request.
struct CISOonTCPRequestListRecord
{
    CRecordItems<CISOonTCPDataPoint> m_DataPoints; // in byte order
    std::string m_strRemoteIPAddress;
    std::int32_t m_iSlot = 0;
    S7ItemArea m_eS7Object = S7AreaNone;
    std::uint32_t m_ulBstNr = 0;
    std::uint32_t m_ulByteNr = 0; // timers and counters: the doubled number
    std::uint32_t m_ulCountBytes = 0;
    // The read failures of the record that reach the log.
    tov::CFailureLogGate m_ReadFailureLog;
};

// The station's records in read order; no record is queued twice. Each
// operation takes the FIFO's own lock.
class CISOonTCPFifo
{
public:
    // The head, taken out of the queue; null when empty.
    CISOonTCPRequestListRecord* GetFirst();
    void AddTail(CISOonTCPRequestListRecord* pRecord);
    void AddHead(CISOonTCPRequestListRecord* pRecord);
    void DeleteFifoEntry(CISOonTCPRequestListRecord* pRecord);
    std::size_t Size();

private:
    using Queue = std::list<CISOonTCPRequestListRecord*>;
    std::mutex m_Lock;
    Queue m_Queue;
    std::unordered_map<CISOonTCPRequestListRecord*, Queue::iterator> m_Queued;
};

// The records of one station. Its operations run under the station lock,
// which the caller passes at construction and which they take themselves.
class CISOonTCPRequestList
{
public:
    // onRecordDeleted takes a record out of the reader's current batch
    // before the record is freed; onRecordQueued wakes an idle reader when a
    // data point was added.
    CISOonTCPRequestList(std::recursive_mutex& stationLock, CISOonTCPFifo& fifo,
                         std::function<void(CISOonTCPRequestListRecord*)> onRecordDeleted,
                         std::function<void()> onRecordQueued = {});
    ~CISOonTCPRequestList();
    CISOonTCPRequestList(const CISOonTCPRequestList&) = delete;
    CISOonTCPRequestList& operator=(const CISOonTCPRequestList&) = delete;

    // 0, with the data point's record in pRecord.
    int AddRequest(CISOonTCPDataPoint& dataPoint, CISOonTCPRequestListRecord*& pRecord);
    // The data point leaves its record, which then spans its other items only
    // and splits where they leave a gap above the limit; those that move to
    // another record are told so (SetRequestRecord).
    void RemoveRequest(CISOonTCPDataPoint& dataPoint, CISOonTCPRequestListRecord* pRecord);
    // Every data point of every record.
    void ReportQualityToAll(OpcQuality wQuality);

    // Under the station lock: whether the record is still one of the list's.
    bool Contains(const CISOonTCPRequestListRecord* pRecord) const;
    std::size_t Size() const { return m_Records.size(); }
    // How often a data point was placed into a record, by an add or a split:
    // what the list's work grows with.
    std::uint64_t Placements() const { return m_ulPlacements; }
    // The bytes that the searches for gaps an item left looked at: the
    // other part of that work.
    std::uint64_t GapBytesInspected() const { return m_ulGapBytesInspected; }
    // Under the station lock: the records in list order.
    const std::list<std::unique_ptr<CISOonTCPRequestListRecord>>& Records() const
    {
        return m_Records;
    }

private:
    using RecordList = std::list<std::unique_ptr<CISOonTCPRequestListRecord>>;
    // What a record reads: address, slot, area and data block.
    using Key = std::tuple<std::string, std::int32_t, int, std::uint32_t>;
    static Key KeyOf(const CISOonTCPRequestListRecord& record);

    static bool Takes(const CISOonTCPRequestListRecord& record,
                      const CISOonTCPDataPoint& dataPoint);
    void Unlink(CISOonTCPRequestListRecord* pRecord);
    void QueueRecord(CISOonTCPRequestListRecord* pRecord);
    CISOonTCPRequestListRecord* Insert(std::unique_ptr<CISOonTCPRequestListRecord> pRecord);
    // The record's range follows its items; the index with it.
    void Unindex(CISOonTCPRequestListRecord& record);
    void Reindex(CISOonTCPRequestListRecord& record);
    // Splits the record at every gap above the limit that [ulFrom, ulTo]
    // touches.
    void SplitAtGaps(CISOonTCPRequestListRecord* pRecord, std::uint32_t ulFrom, std::uint32_t ulTo);

    std::recursive_mutex& m_StationLock;
    CISOonTCPFifo& m_Fifo;
    std::function<void(CISOonTCPRequestListRecord*)> m_OnRecordDeleted;
    std::function<void()> m_OnRecordQueued;
    RecordList m_Records;
    // Where each record is in the list, for Contains and its removal.
    std::unordered_map<const CISOonTCPRequestListRecord*, RecordList::iterator> m_Positions;
    CRecordIndex<Key, CISOonTCPRequestListRecord> m_ByRange;
    std::uint64_t m_ulPlacements = 0;
    std::uint64_t m_ulGapBytesInspected = 0;
};
} // namespace tagserver
