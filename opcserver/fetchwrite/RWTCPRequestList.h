#pragma once
// The request list of a fetch/write station: its items merged into request
// records (one fetch each) within the gap limit and a span of 4096 bytes,
// and the due scan that queues each record for reading once its update time
// has passed. Touched only under the network lock.

#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/datapoints/RequestRecords.h"
#include "opcserver/parser/S7Item.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tagserver
{
class CRWTCPFifo;

// What the request list needs of a data point.
class IRWTCPItem
{
public:
    virtual ~IRWTCPItem() = default;
    virtual S7ItemArea GetArea() const = 0;
    virtual std::uint32_t GetDBNumber() const = 0;
    virtual std::uint32_t GetByteNumber() const = 0; // timers and counters doubled
    virtual std::uint32_t GetByteSize() const = 0;
    virtual std::uint32_t GetUpdateTime() const = 0; // ms
    virtual void SetOpcReadQuality(OpcQuality wOpcQuality) = 0;
    // data is the record as delivered (timers: 4 bytes each).
    virtual void SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                                 std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                                 std::uint32_t ulCountBytes) = 0;
};

// One merged fetch.
class CRWTCPRequestListRecord
{
public:
    std::vector<IRWTCPItem*> m_DataPoints;
    S7ItemArea m_eS7Object = S7AreaNone;
    std::uint32_t m_ulBstNr = 0;
    std::uint32_t m_ulByteNr = 0;
    std::uint32_t m_ulCountBytes = 0;
    std::uint32_t m_ulUpdateTime = 0;      // ms, the smallest of its data points'
    std::uint32_t m_ulAccumulatedTime = 0; // ms since it was queued last
};

// Told when a record goes, so that a fetch in flight forgets it.
class IRWTCPRecordUser
{
public:
    virtual ~IRWTCPRecordUser() = default;
    virtual void DeleteRequestListRecord(CRWTCPRequestListRecord* pRecord) = 0;
};

class CRWTCPRequestList
{
public:
    static constexpr std::int32_t kDefaultMaxGapSize = 30;

    CRWTCPRequestList() = default;
    CRWTCPRequestList(const CRWTCPRequestList&) = delete;
    CRWTCPRequestList& operator=(const CRWTCPRequestList&) = delete;

    void SetMaxGapSize(std::int32_t lMaxGapSize) { m_lMaxGapSize = lMaxGapSize; }

    // 0; the record that took the item is returned in pos. A new record
    // waits in the FIFO for its first due scan.
    int AddRequest(CRWTCPFifo& fifo, IRWTCPItem* pDataPoint, CRWTCPRequestListRecord*& pos);
    // The item leaves its record; the last one deletes the record, which
    // the station and the FIFO forget first.
    void RemoveRequest(IRWTCPRecordUser& station, CRWTCPFifo& fifo, IRWTCPItem* pDataPoint,
                       CRWTCPRequestListRecord* pos);
    // The due scan: queues each record that is not queued and is due.
    void OnTimerEvent(CRWTCPFifo& fifo);
    bool Contains(const CRWTCPRequestListRecord* pRecord) const;
    // In no particular order.
    const std::vector<std::unique_ptr<CRWTCPRequestListRecord>>& Records() const
    {
        return m_Records;
    }

    static void ReportErrorToTags(const CRWTCPRequestListRecord& record, OpcQuality wQuality);
    static void ReportDataToTags(const CRWTCPRequestListRecord& record,
                                 std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                                 std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                                 std::uint32_t ulCountBytes);

private:
    // What a record reads: area and data block.
    using Key = std::pair<int, std::uint32_t>;
    static Key KeyOf(S7ItemArea eArea, std::uint32_t ulDBNumber);
    bool Takes(const CRWTCPRequestListRecord& record, const IRWTCPItem& item) const;
    void Unindex(CRWTCPRequestListRecord& record);
    void Index(CRWTCPRequestListRecord& record);

    std::vector<std::unique_ptr<CRWTCPRequestListRecord>> m_Records;
    // Where each record is in m_Records.
    std::unordered_map<const CRWTCPRequestListRecord*, std::size_t> m_Positions;
    CRecordIndex<Key, CRWTCPRequestListRecord> m_ByRange;
    bool m_bFirstScan = true;
    std::int64_t m_llPreviousScanMs = 0;
    std::int32_t m_lMaxGapSize = kDefaultMaxGapSize;
};
} // namespace tagserver
