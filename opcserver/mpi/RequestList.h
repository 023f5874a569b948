#pragma once
// The read requests of an MPI network: every record covers one contiguous
// byte range of one area (and data block) of one station and serves every
// item whose bytes lie inside it. Neighbouring items share a record when the
// merged range stays within the station's largest request and no more than
// 10 unused bytes lie between them (S7DriverData.h). Every call holds the
// network lock.

#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/parser/S7Item.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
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
    std::vector<CMPIRequestItem*> m_DataPoints; // in the order they joined
    std::int32_t m_iMPISlaveNo = 0;
    S7ItemArea m_eS7Object = S7AreaNone;
    std::uint32_t m_ulBstNr = 0; // compared for data blocks only
    std::uint32_t m_ulByteNr = 0;
    std::uint32_t m_ulCountBytes = 0;
    std::uint32_t m_ulUpdateTime = 0; // ms, the smallest of its items
    std::uint32_t m_ulElapsed = 0;    // ms since it was last queued
    bool m_bQueued = false;           // in the FIFO; guarded by the FIFO lock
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
    // Merges every record that the grown record at pos can take.
    void CompactRequestList(CRequestListRecord* pos);
    // Takes the item out of its record; the other items of the record group anew.
    void RemoveRequest(CMPIRequestItem* pDataPoint, CRequestListRecord* pos);

    bool Contains(const CRequestListRecord* pRecord) const;
    const std::vector<std::unique_ptr<CRequestListRecord>>& Records() const { return m_Records; }

private:
    // Takes the record out of the FIFO and the reader's batch, then out of the list.
    std::unique_ptr<CRequestListRecord> Detach(CRequestListRecord* pRecord);

    bool m_bInitOk = true;
    IMPINetwork& m_Network;
    std::vector<std::unique_ptr<CRequestListRecord>> m_Records;
    std::unordered_set<const CRequestListRecord*> m_Members;
};
} // namespace tagserver
