#pragma once
// CMPISPS: the part of an MPI network that talks to the PLCs through the
// communication server. Its thread (WorkerThreadSPS) takes due records from
// the network's FIFO, reads up to 18 of one station in one multiple read (a
// record above 220 bytes alone, in pieces), converts timers and counters and
// hands the bytes to the items, or a failure quality. Writes come from the
// stations and go out in pieces of 210 bytes. One session, one adapter and
// up to four lines, the least recently used replaced when another station
// is needed.
//
// Locks: global lock, network lock, FIFO lock, reader lock (batch slots).
// The session lock guards the session, the line slots and the transfers; it
// is taken after the network lock (writes) or alone (the reader's transfer),
// so the reader never waits for the network lock while holding it.

#include "opcserver/base/Thread.h"
#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/mpi/TovcomMPI.h"
#include "opcserver/parser/S7Item.h"
#include "platform/Event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tagserver
{
class CRequestListRecord;
class IMPINetwork;

constexpr std::size_t kMaxMpiLines = 4;
constexpr std::size_t kBatchSlots = 18;
constexpr std::uint32_t kMaxReadPieceBytes = 220;
constexpr std::uint32_t kMaxWritePieceBytes = 210;
constexpr std::int32_t kBusBaudrate = 187500;
constexpr std::size_t kMPIReadBufferBytes = 262136;
constexpr std::size_t kMPIWriteBufferBytes = 131068;
// The connect result when the session has no client or adapter (-1).
constexpr TovResult kConnectMissingHandle = 0xFFFFFFFF;

struct SMPISPSSettings
{
    std::int32_t iComPort = 1;
    std::int32_t iBaudrate = 38400;
    std::int32_t iOwnMPISlaveNo = 0;
    std::int32_t iMaxMPISlaveNo = 31;
    std::int32_t iCyclicTime = 10;
    std::int32_t iMaxSimultaneousMpiLines = 4;
};

class CMPISPS : private CThread
{
public:
    CMPISPS(IMPINetwork& network, const SMPISPSSettings& settings,
            std::unique_ptr<ITovcomMPI> pTovcom);
    // Stops the thread: waits at most "SPSThreadStop" (30000 ms) for its end;
    // the thread closes the session.
    ~CMPISPS() override;

    bool IsInitOk() const { return m_bInitOk; }
    bool EnableThread();

    // 0, a TovcomClt result, or kConnectMissingHandle. Takes the session lock.
    TovResult ConnectToMPIStation(std::int32_t iMPISlaveNo);
    void CloseLine(std::size_t nSlot);
    void DisconnectFromTovServer();

    // One read pass.
    void DoReadRequest();

    // Called under the global and network locks.
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, std::int32_t iMPISlaveNo,
                               S7ItemArea eS7Object, S7ItemType eType, std::uint32_t ulBstNr,
                               std::uint32_t ulStart, std::uint32_t ulBit, std::uint32_t ulLength);

    void ReportErrorToTags(CRequestListRecord* pRecord, OpcQuality wQuality);
    // Frees every batch slot that holds the record; called before it is freed.
    void DeleteRequestListRecord(CRequestListRecord* pRecord);

    // Tests: whether a session is open, and the station of each line slot (-1: none).
    bool HasSession();
    std::vector<std::int32_t> ConnectedStations();

private:
    struct SLineSlot
    {
        std::int32_t hLine = 0;
        std::int32_t iMPISlaveNo = -1;
        bool bConnected = false;
        std::int64_t tLastUse = 0; // seconds of the calendar clock
    };
    struct SBatchEntry
    {
        S7ItemArea eS7Object = S7AreaNone;
        std::uint32_t ulBstNr = 0;
        std::uint32_t ulByteNr = 0;
        std::uint32_t ulCountBytes = 0;
        std::int32_t iMPISlaveNo = 0;
    };
    struct SReadResult
    {
        std::int32_t iMPIError = 0;
        TovResult result = 0;
        std::int16_t wPlcError = 0;
        bool bOk = false;
    };

    void Run() override;
    TovResult ConnectLocked(std::int32_t iMPISlaveNo);
    // Once per run of failed session opens: the socket's path and why it cannot be used.
    void LogSocketReason();
    void CloseLineLocked(std::size_t nSlot);
    void DisconnectLocked();
    std::int32_t LineOf(std::int32_t iMPISlaveNo) const;

    // Step 2 of a pass; false when the batch stayed empty.
    bool GatherBatch(bool& bLarge);
    SReadResult ReadBatch(bool bLarge);
    SReadResult ReadLarge(std::int32_t hLine);
    std::int32_t WritePieces(std::int32_t iMPISlaveNo, S7ItemArea eS7Object, S7ItemType eType,
                             std::uint32_t ulBstNr, std::uint32_t ulStart, std::uint32_t ulBit,
                             std::uint32_t ulLength);
    void ReportFailure(const SReadResult& read);
    void Deliver();
    void ClearBatch();

    IMPINetwork& m_Network;
    std::unique_ptr<ITovcomMPI> m_pTovcom;
    SMPISPSSettings m_Settings;

    std::mutex m_SessionLock;
    TovContextHandle m_Context = nullptr;
    std::int32_t m_hClient = 0;
    std::int32_t m_hAdapter = 0;
    bool m_bSocketReasonLogged = false;
    std::size_t m_nLines = kMaxMpiLines;
    std::array<SLineSlot, kMaxMpiLines> m_Lines{};

    std::atomic<bool> m_bStop{false};
    platform::CEvent m_EndEvent{false, false};
    platform::CEvent m_WakeEvent{false, false};
    bool m_bInitOk = true;

    std::mutex m_ReaderLock;
    std::array<CRequestListRecord*, kBatchSlots> m_apBatch{};
    std::array<SBatchEntry, kBatchSlots> m_Batch{};
    std::size_t m_nBatch = 0;
    std::int32_t m_iBatchSlaveNo = -1;

    std::array<std::uint8_t, kReadListBytes> m_abReadList{};
    std::vector<std::uint8_t> m_abResponse;
    std::vector<std::uint8_t> m_abReadBuffer;
    std::vector<std::uint8_t> m_abWriteBuffer;
};
} // namespace tagserver
