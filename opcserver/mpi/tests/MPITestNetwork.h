#pragma once
// A test MPI network: the request list, the FIFO (thread not started unless a
// test enables it) and a reader over a scripted TovcomClt, and items that
// record what the reader hands them.

#include "common/MultipleResponse.h"
#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/mpi/Fifo.h"
#include "opcserver/mpi/MPINetwork.h"
#include "opcserver/mpi/MPISPS.h"
#include "opcserver/mpi/RequestList.h"
#include "opcserver/mpi/TovcomMPI.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace mpitest
{
using namespace tagserver;

// An item of one byte range; it keeps what the reader delivered.
class CFakeItem : public CMPIRequestItem
{
public:
    CFakeItem(std::int32_t iSlave, S7ItemArea eArea, std::uint32_t ulDB, std::uint32_t ulByte,
              std::uint32_t ulSize, std::string name = "item")
        : m_iSlave(iSlave), m_eArea(eArea), m_ulDB(ulDB), m_ulByte(ulByte), m_ulSize(ulSize),
          m_Name(std::move(name))
    {
    }
    std::int32_t GetMPISlaveNo() const override { return m_iSlave; }
    S7ItemArea GetS7Object() const override { return m_eArea; }
    std::uint32_t GetBstNr() const override { return m_ulDB; }
    std::uint32_t GetByteNr() const override { return m_ulByte; }
    std::uint32_t GetByteSize() const override { return m_ulSize; }
    const char* GetTagName() const override { return m_Name.c_str(); }

    // The record was read from ulByteNr onward, so the item's bytes start at its own offset from
    // there. For example, an item at byte 12 of size 2, in a record read from byte 10, copies
    // data[2] and data[3]; timers scale both the offset and the length by 2.
    void SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea, std::uint32_t,
                         std::uint32_t ulByteNr, std::uint32_t) override
    {
        // Timers arrive as 4 bytes per timer.
        const std::uint32_t ulScale = m_eArea == S7AreaTimer ? 2 : 1;
        const std::uint8_t* p = data.data() + (m_ulByte - ulByteNr) * ulScale;
        m_Value.assign(p, p + m_ulSize * ulScale);
        m_wQuality = OPC_QUALITY_GOOD;
        ++m_nValues;
    }
    void SetOpcReadQuality(OpcQuality wQuality) override { m_wQuality = wQuality; }

    std::int32_t m_iSlave;
    S7ItemArea m_eArea;
    std::uint32_t m_ulDB, m_ulByte, m_ulSize;
    std::string m_Name;
    std::vector<std::uint8_t> m_Value;
    // Stays bad until a value or quality is delivered; m_nValues counts how many reads reached the
    // item.
    OpcQuality m_wQuality = OPC_QUALITY_BAD;
    int m_nValues = 0;
};

// One call that reached the fake.
struct SCall
{
    SCall() = default;
    SCall(std::string n, std::int32_t station = -1, std::int32_t area = 0, std::int32_t db = 0,
          std::int32_t start = 0, std::int32_t count = 0, std::vector<std::uint8_t> bytes = {})
        : name(std::move(n)), iStation(station), iArea(area), iDB(db), iStart(start), iCount(count),
          data(std::move(bytes))
    {
    }
    std::string name;
    // Stays -1 for calls without a line and for line handles the fake never issued.
    std::int32_t iStation = -1; // of the line
    std::int32_t iArea = 0, iDB = 0, iStart = 0, iCount = 0;
    std::vector<std::uint8_t> data;
};

// TovcomClt with PLC memory per station, area and data block. Results can be
// scripted per function; every call is recorded. The read list is kept in
// the fake's own layout with the library's limits (18 items, 224 answer bytes).
class CFakeTovcom : public ITovcomMPI
{
public:
    // Shared through a shared_ptr by the fake and the test, so the test can still see and change
    // it after the reader owns the fake; the mutex guards calls, results, memory and lineStations.
    struct SState
    {
        std::mutex lock;
        std::vector<SCall> calls;
        std::map<std::string, std::deque<TovResult>> results;
        std::map<std::tuple<int, int, int>, std::vector<std::uint8_t>> memory;
        std::map<std::int32_t, std::int32_t> lineStations;
        std::function<void()> onRead;          // runs inside TovReadMultipleBytes
        std::set<std::pair<int, int>> refused; // station and area whose items fail
        // Counts the CEnter scopes open on this state; bOverlap latches once two were open at the
        // same time.
        std::atomic<int> nInside{0};
        std::atomic<bool> bOverlap{false};
        // Numbers the contexts handed out by TovServerOpen, so the first session gets context 1
        // and never null.
        int nSessions = 0;
        int nNextLine = 100;

        // Creates 70000 zero bytes for a new station, area and block key, so a read of a key never
        // written returns zeros. It takes no lock itself.
        std::vector<std::uint8_t>& Memory(int iStation, int iArea, int iDB)
        {
            auto& bytes = memory[{iStation, iArea, iDB}];
            if (bytes.empty())
                bytes.resize(70000);
            return bytes;
        }
        std::vector<SCall> Calls(const std::string& name)
        {
            std::lock_guard<std::mutex> guard(lock);
            std::vector<SCall> out;
            // An empty name matches every call.
            for (const SCall& c : calls)
                if (name.empty() || c.name == name)
                    out.push_back(c);
            return out;
        }
        void Script(const std::string& name, std::initializer_list<TovResult> list)
        {
            std::lock_guard<std::mutex> guard(lock);
            // Appends to the function's queue; Next pops one result per call, and success (0)
            // follows once the queue is empty.
            results[name].insert(results[name].end(), list);
        }
    };

    explicit CFakeTovcom(std::shared_ptr<SState> pState) : m_pState(std::move(pState)) {}

    // Whether two TovServerOpen calls of any sessions in the process ever overlapped.
    static std::atomic<bool>& OpenOverlap()
    {
        // Static, so it is shared by every fake in the process, unlike the per-state bOverlap.
        static std::atomic<bool> bOverlap{false};
        return bOverlap;
    }

    TovResult TovServerOpen(const char*, TovContextHandle* pContext,
                            std::int32_t* phClient) override
    {
        CEnter enter(*this);
        // The static counter spans all instances, so opens from two networks on different threads
        // are detected here.
        static std::atomic<int> nOpening{0};
        if (nOpening.fetch_add(1) != 0)
            OpenOverlap().store(true);
        for (int i = 0; i < 50; ++i) // widens the window for another opener
            std::this_thread::yield();
        nOpening.fetch_sub(1);
        // The scripted result is taken and the call recorded before a failure returns, so a failed
        // open still shows up in Calls.
        const TovResult result = Next("TovServerOpen");
        Record({"TovServerOpen"});
        if (result != 0)
            return result;
        std::lock_guard<std::mutex> guard(m_pState->lock);
        *pContext = reinterpret_cast<TovContextHandle>(std::uintptr_t(++m_pState->nSessions));
        *phClient = 7;
        return 0;
    }
    void TovServerClose(TovContextHandle* pContext) override
    {
        CEnter enter(*this);
        Record({"TovServerClose"});
        *pContext = nullptr;
    }
    TovResult TovMpiOverComPortCreateAdapter(TovContextHandle*, std::int32_t, const char* szComName,
                                             std::int32_t iComBaudrate, std::int32_t iBusBaudrate,
                                             std::int32_t iPG, std::int32_t iHighest,
                                             std::int32_t* phAdapter) override
    {
        CEnter enter(*this);
        const TovResult result = Next("TovMpiOverComPortCreateAdapter");
        // The call has no data-block fields of its own, so iArea, iDB, iStart and iCount carry the
        // com baudrate, bus baudrate, PG address and highest address.
        SCall call{"TovMpiOverComPortCreateAdapter:" + std::string(szComName)};
        call.iArea = iComBaudrate;
        call.iDB = iBusBaudrate;
        call.iStart = iPG;
        call.iCount = iHighest;
        Record(call);
        if (result == 0)
            *phAdapter = 3;
        return result;
    }
    TovResult TovMpiOverComPortConnect(TovContextHandle*, std::int32_t, std::int32_t,
                                       const char* szLineName, std::int32_t iPlcAddress,
                                       std::int32_t* phLine) override
    {
        CEnter enter(*this);
        const TovResult result = Next("TovMpiOverComPortConnect");
        SCall call{"TovMpiOverComPortConnect:" + std::string(szLineName)};
        call.iStation = iPlcAddress;
        Record(call);
        if (result != 0)
            return result;
        std::lock_guard<std::mutex> guard(m_pState->lock);
        *phLine = ++m_pState->nNextLine;
        m_pState->lineStations[*phLine] = iPlcAddress;
        return 0;
    }
    TovResult TovDisConnect(TovContextHandle*, std::int32_t, std::int32_t,
                            std::int32_t hLine) override
    {
        CEnter enter(*this);
        SCall call{"TovDisConnect"};
        call.iStation = Station(hLine);
        Record(call);
        return 0;
    }

    // It works only on the caller's buffer and touches no session, so it takes no CEnter.
    TovResult Tov_MRL_Request_Init(std::uint8_t* pList) override
    {
        std::memset(pList, 0, kReadListBytes);
        return 0;
    }
    TovResult Tov_MRL_Request_Add(std::uint8_t* pList, std::int32_t iTag, TovArea eArea,
                                  std::int32_t iDBNumber, std::int32_t iStart,
                                  std::int32_t iCount) override
    {
        SHead head;
        std::memcpy(&head, pList, sizeof head);
        // A 19th item fails before the head is written back, leaving the list as it was.
        if (head.iCount + 1 > 18)
            return 0xE000003C;
        // Timers and counters take 2 bytes each, so a count of 3 timers needs 6 bytes.
        const std::int32_t n =
            (eArea == TovAreaTimer || eArea == TovAreaCounter) ? 2 * iCount : iCount;
        // Rounds the data up to an even length, e.g. 5 becomes 6.
        const std::int32_t p = (n + 1) & ~1;
        // iReserved sums the padded data of the items already added, and each item costs 4 more
        // answer bytes. For example, three items of 100, 100 and 10 bytes reach 222; a fourth of 2
        // bytes would need 210+12+4+2 = 228 and is refused.
        if (head.iReserved + 4 * head.iCount + 4 + p > 224)
            return 0xE000003D;
        // As in the ANY pointer, only data blocks carry their number.
        const SItem item{iTag, eArea, eArea == TovAreaDB ? iDBNumber : 0, iStart, iCount};
        // The 8-byte head is followed by one 14-byte slot per item; the static_assert below keeps
        // SItem within its slot.
        std::memcpy(pList + 8 + 14 * head.iCount, &item, sizeof item);
        ++head.iCount;
        head.iReserved += p;
        std::memcpy(pList, &head, sizeof head);
        return 0;
    }
    TovResult TovReadMultipleBytes(TovContextHandle*, std::int32_t, std::int32_t,
                                   std::int32_t hLine, std::uint8_t* pList, std::uint8_t* pResponse,
                                   std::int16_t* pwPlcError) override
    {
        // The callback runs without the state lock held, so it may script results or change memory
        // itself.
        CEnter enter(*this);
        const std::function<void()> onRead = m_pState->onRead; // may reset itself
        if (onRead)
            onRead();
        const std::int32_t iStation = Station(hLine);
        SHead head;
        std::memcpy(&head, pList, sizeof head);
        std::span<std::uint8_t> block(pResponse, kReadResponseBytes);
        tov::ResponseReset(block);
        for (std::int32_t i = 0; i < head.iCount; ++i)
        {
            SItem item;
            std::memcpy(&item, pList + 8 + 14 * i, sizeof item);
            SCall call{
                "TovReadMultipleBytes", iStation, item.eArea, item.iDB, item.iStart, item.iCount};
            // Recorded before the guard is taken, because Record locks the same non-recursive
            // mutex and would deadlock under it.
            Record(call);
            const int unit = (item.eArea == TovAreaTimer || item.eArea == TovAreaCounter) ? 2 : 1;
            std::lock_guard<std::mutex> guard(m_pState->lock);
            // Refused pairs answer with a failed status and no data, while the other items in the
            // same list still read.
            if (m_pState->refused.count({iStation, item.eArea}))
            {
                tov::ResponseAppend(block, item.iTag, tov::kItemStatusFailed, {});
                continue;
            }
            const auto& bytes = m_pState->Memory(iStation, item.eArea, item.iDB);
            // Offsets and lengths are in units, so counter item iStart 5 with count 2 reads bytes
            // 10 to 13.
            const auto first = bytes.begin() + item.iStart * unit;
            tov::ResponseAppend(block, item.iTag, tov::kItemStatusGood,
                                std::vector<std::uint8_t>(first, first + item.iCount * unit));
        }
        // The result is taken after the items are answered, so a scripted failure still records
        // every item of the list.
        const TovResult result = Next("TovReadMultipleBytes");
        if (result != 0)
        {
            *pwPlcError = -32508; // 0x8104
            // Emptying the answer means no item of a failed read receives data.
            tov::ResponseReset(block);
        }
        return result;
    }
    TovResult TovWriteBit(TovContextHandle*, std::int32_t, std::int32_t, std::int32_t hLine,
                          TovArea eArea, std::int32_t iDBNumber, std::int32_t iByte,
                          std::int32_t iBit, const std::uint8_t* pValue,
                          std::int16_t* pwPlcError) override
    {
        CEnter enter(*this);
        // The bit number travels in iCount and the single value byte in data.
        Record({"TovWriteBit", Station(hLine), eArea, iDBNumber, iByte, iBit, {*pValue}});
        const TovResult result = Next("TovWriteBit");
        if (result != 0)
            *pwPlcError = -31488; // 0x8500
        return result;
    }
    TovResult TovWriteBytes(TovContextHandle*, std::int32_t, std::int32_t, std::int32_t hLine,
                            TovArea eArea, std::int32_t iDBNumber, std::int32_t iStart,
                            std::int32_t iCount, const std::uint8_t* pData,
                            std::int16_t* pwPlcError) override
    {
        CEnter enter(*this);
        // Records the iCount bytes being written; the PLC memory is not changed by writes.
        Record({"TovWriteBytes", Station(hLine), eArea, iDBNumber, iStart, iCount,
                std::vector<std::uint8_t>(pData, pData + iCount)});
        const TovResult result = Next("TovWriteBytes");
        if (result != 0)
            *pwPlcError = -31488; // 0x8500
        return result;
    }

private:
    struct SHead
    {
        std::int32_t iCount, iReserved;
    };
#pragma pack(push, 1)
    // Packed so the slot layout has no padding: 4+1+2+4+2 is 13 bytes.
    struct SItem
    {
        std::int32_t iTag;
        std::uint8_t eArea;
        std::int16_t iDB;
        std::int32_t iStart;
        std::int16_t iCount;
        SItem() = default;
        SItem(std::int32_t t, TovArea a, std::int32_t d, std::int32_t s, std::int32_t c)
            : iTag(t), eArea(a), iDB(std::int16_t(d)), iStart(s), iCount(std::int16_t(c))
        {
        }
    };
#pragma pack(pop)
    static_assert(sizeof(SItem) <= 14);

    // Marks the calls that use the session; two at once are an overlap.
    class CEnter
    {
    public:
        // Every session call opens one of these for its whole body, so two calls running at once
        // on the same state set bOverlap.
        explicit CEnter(CFakeTovcom& fake) : m_State(*fake.m_pState)
        {
            if (m_State.nInside.fetch_add(1) != 0)
                m_State.bOverlap.store(true);
        }
        ~CEnter() { m_State.nInside.fetch_sub(1); }

    private:
        SState& m_State;
    };

    TovResult Next(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        auto& queue = m_pState->results[name];
        if (queue.empty())
            return 0;
        const TovResult result = queue.front();
        queue.pop_front();
        return result;
    }
    void Record(SCall call)
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        m_pState->calls.push_back(std::move(call));
    }
    std::int32_t Station(std::int32_t hLine)
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        const auto it = m_pState->lineStations.find(hLine);
        return it == m_pState->lineStations.end() ? -1 : it->second;
    }

    std::shared_ptr<SState> m_pState;
};

// Also the bus of its data points, as the MPI network is.
class CTestNetwork : public IMPINetwork, public IDataPointBus
{
public:
    // The list, the FIFO and the reader are all built over this network, in that order; the reader
    // gets the only fake, which shares m_pTovcom with the test.
    explicit CTestNetwork(std::int32_t iLines = 4)
        : m_pTovcom(std::make_shared<CFakeTovcom::SState>())
    {
        m_pList = std::make_unique<CRequestList>(*this);
        m_pFifo = std::make_unique<CFifo>(*this);
        SMPISPSSettings settings;
        settings.iMaxSimultaneousMpiLines = iLines;
        m_pReader =
            std::make_unique<CMPISPS>(*this, settings, std::make_unique<CFakeTovcom>(m_pTovcom));
    }
    ~CTestNetwork() override
    {
        // Resets in the reverse of construction, while every other member of the network is still
        // alive.
        m_pReader.reset();
        m_pFifo.reset();
        m_pList.reset();
    }

    std::recursive_mutex& GetServerLock() override { return m_ServerLock; }
    void Lock() override { m_Lock.lock(); }
    void Unlock() override { m_Lock.unlock(); }
    S7ItemRuleSet GetProtocolId() const override { return S7RuleSetMPI; }
    CRequestList* GetRequestList() override { return m_pList.get(); }
    CFifo* GetFifo() override { return m_pFifo.get(); }
    CMPISPS* GetReader() override { return m_pReader.get(); }
    const std::string& GetBusName() const override { return m_Name; }
    const std::string* GetStationNameFromMpiSlaveNo(std::int32_t iMPISlaveNo) const override
    {
        static const std::string kNames[] = {"PLC0", "PLC1", "PLC2", "PLC3", "PLC4",
                                             "PLC5", "PLC6", "PLC7", "PLC8"};
        // Slaves 0 to 8 have names; any other number gets null.
        return iMPISlaveNo >= 0 && iMPISlaveNo < 9 ? &kNames[iMPISlaveNo] : nullptr;
    }

    void Add(CFakeItem& item)
    {
        CNetworkLock lock(*this);
        // Done under the network lock, as the list's callers are expected to hold it.
        m_pList->AddRequest(&item, item.m_posRequest);
    }
    void Remove(CFakeItem& item)
    {
        CNetworkLock lock(*this);
        m_pList->RemoveRequest(&item, item.m_posRequest);
    }
    // The ranges of the records by station, area, data block and first byte,
    // as "slave:area:db:first-last".
    std::vector<std::string> Ranges()
    {
        CNetworkLock lock(*this);
        std::vector<const CRequestListRecord*> records;
        for (const auto& r : m_pList->Records())
            records.push_back(r.get());
        // Sorted by station, area, block and first byte, so the result does not depend on the
        // order of the list's records.
        std::sort(records.begin(), records.end(),
                  [](const CRequestListRecord* a, const CRequestListRecord* b)
                  {
                      return std::tie(a->m_iMPISlaveNo, a->m_eS7Object, a->m_ulBstNr,
                                      a->m_ulByteNr) < std::tie(b->m_iMPISlaveNo, b->m_eS7Object,
                                                                b->m_ulBstNr, b->m_ulByteNr);
                  });
        std::vector<std::string> out;
        // Areas print as their enum values, e.g. a flag record of station 2 at bytes 10 to 21
        // prints "2:4:0:10-21".
        for (const CRequestListRecord* r : records)
            out.push_back(std::to_string(r->m_iMPISlaveNo) + ":" + std::to_string(r->m_eS7Object) +
                          ":" + std::to_string(r->m_ulBstNr) + ":" + std::to_string(r->m_ulByteNr) +
                          "-" + std::to_string(r->m_ulByteNr + r->m_ulCountBytes - 1));
        return out;
    }
    // The FIFO emptied, as the ranges of its records in queue order.
    std::vector<std::uint32_t> DrainFifo()
    {
        std::vector<std::uint32_t> firsts;
        // GetFirst returns null once the queue is empty, which ends the loop; each record taken
        // out leaves the queue.
        while (CRequestListRecord* r = m_pFifo->GetFirst())
            firsts.push_back(r->m_ulByteNr);
        return firsts;
    }

    std::shared_ptr<CFakeTovcom::SState> m_pTovcom;
    std::recursive_mutex m_ServerLock;
    std::recursive_mutex m_Lock;
    std::string m_Name = "MPI1";
    std::unique_ptr<CRequestList> m_pList;
    std::unique_ptr<CFifo> m_pFifo;
    std::unique_ptr<CMPISPS> m_pReader;
};
} // namespace mpitest
