/*
 * Reads and writes PLC data over one MPI-over-COM adapter through ITovcomMPI. Run waits up to the
 * cyclic time and then calls DoReadRequest. That pass has three steps: GatherBatch drains the FIFO
 * into a batch for one MPI slave under the server, network and FIFO locks; ReadBatch connects and
 * reads holding only m_SessionLock; Deliver or ReportFailure hands values or qualities to the
 * items, again under the server and network locks. The session handles and the 1 to 4 line slots
 * are shared with WriteValueToPLC and guarded by m_SessionLock. The batch slots are guarded by
 * m_ReaderLock, so DeleteRequestListRecord can drop a record while a read is running.
 */
#include "opcserver/mpi/MPISPS.h"

#include "common/MultipleResponse.h"
#include "common/TovResult.h"
#include "common/rpc/RpcSocket.h"
#include "opcserver/base/Log.h"
#include "opcserver/datapoints/MPIError.h"
#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/datapoints/ValueConversion.h"
#include "opcserver/mpi/Fifo.h"
#include "opcserver/mpi/MPINetwork.h"
#include "opcserver/mpi/RequestList.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CMPISPS::";
// ResponseNext returns this once every record has been read. Deliver treats any other stopping
// result as a broken answer.
constexpr TovResult kNoMoreRecords = 0x6000003E;
constexpr TovResult kListFull = 0xE000003C;
constexpr TovResult kTooManyRequestData = 0xE000003D;
constexpr int kSPSThreadPriority = 15;
// Cursor, length, one record header and the largest record.
constexpr std::size_t kAnswerBlockBytes =
    tov::kResponseHeaderSize + tov::kResponseRecordHeaderSize + kMaxRequestBytes;

// TovServerOpen shares one binding slot per process: no two may run at once.
std::mutex g_ServerOpenLock;

// Falls back to an empty string so that log formats never receive null.
const char* StationName(const IMPINetwork& network, std::int32_t iMPISlaveNo)
{
    const std::string* pName = network.GetStationNameFromMpiSlaveNo(iMPISlaveNo);
    return pName ? pName->c_str() : "";
}

// Whole seconds, so several lines used within the same second have equal tLastUse values.
std::int64_t NowSeconds()
{
    return platform::Clock().UnixMs() / 1000;
}

bool IsTimerOrCounter(S7ItemArea eArea)
{
    return eArea == S7AreaTimer || eArea == S7AreaCounter;
}

// PLC timers and counters are addressed by number, two bytes each.
std::int32_t PlcUnits(S7ItemArea eArea, std::uint32_t ulBytes)
{
    // A counter record at byte 6 of 4 bytes becomes start 3 and count 2. Other areas pass bytes
    // through unchanged.
    return static_cast<std::int32_t>(IsTimerOrCounter(eArea) ? ulBytes / 2 : ulBytes);
}

// A line that timed out, or a server that went away during the session (the
// library has then closed the session itself): a communication failure.
bool IsCommunicationFailure(TovResult result)
{
    return result == tov::TOV_E_TIMEOUT_CONNECT || result == tov::TOV_E_SERVER_NOT_AVAILABLE;
}

// Any other failed transfer is reported as a transfer error, which does not end the session.
std::int32_t MPIErrorOfTransfer(TovResult result)
{
    return IsCommunicationFailure(result) ? MPI_ERROR_COMMUNICATION : MPI_ERROR_TRANSFER;
}

const char* WriteTargetPrefix(S7ItemArea eArea)
{
    switch (eArea)
    {
    case S7AreaInput:
        return "E (I)";
    case S7AreaOutput:
        return "A (Q)";
    case S7AreaFlag:
        return "M (F)";
    case S7AreaCounter:
        return "Z (C)";
    default:
        return "";
    }
}

// Always takes three longs; snprintf ignores those the format does not use and truncates the text
// to 127 characters.
std::string Format(const char* szFormat, long a, long b, long c)
{
    char text[128];
    std::snprintf(text, sizeof text, szFormat, a, b, c);
    return text;
}

// The range in "Cannot write the Data (...)" and "Cannot write the Bit (...)".
std::string WriteTargetText(S7ItemArea eArea, bool bBit, bool bCommunication, std::uint32_t ulBstNr,
                            std::uint32_t ulStart, std::uint32_t ulBit, std::uint32_t ulLength)
{
    const long first = ulStart;
    // DB5 from byte 10 with length 4 gives "DB5 Byte 10 to Byte 13".
    const long last = long(ulStart) + long(ulLength) - 1;
    if (eArea == S7AreaDB)
        return bBit ? Format("DB%ld Byte %ld Bit %ld", ulBstNr, first, ulBit)
                    : Format("DB%ld Byte %ld to Byte %ld", ulBstNr, first, last);
    const std::string prefix = WriteTargetPrefix(eArea);
    if (bBit)
        return prefix + Format(" Byte %ld Bit %ld", first, ulBit, 0);
    if (eArea == S7AreaCounter)
    {
        // Byte 6 with length 4 gives counters 3 to 4. That reads "Z (C) 3 to 4" after a
        // communication error and "Z (C) Byte 3 to Byte 4" otherwise.
        const long firstCounter = ulStart / 2;
        const long lastCounter = firstCounter + long(ulLength / 2) - 1;
        return prefix + Format(bCommunication ? " %ld to %ld" : " Byte %ld to Byte %ld",
                               firstCounter, lastCounter, 0);
    }
    return prefix + Format(" Byte %ld to Byte %ld", first, last, 0);
}
} // namespace

CMPISPS::CMPISPS(IMPINetwork& network, const SMPISPSSettings& settings,
                 std::unique_ptr<ITovcomMPI> pTovcom)
    : m_Network(network), m_pTovcom(std::move(pTovcom)), m_Settings(settings),
      m_nLines(static_cast<std::size_t>(std::clamp(settings.iMaxSimultaneousMpiLines, 1, 4))),
      m_abResponse(kAnswerBlockBytes), m_abReadBuffer(kMPIReadBufferBytes),
      m_abWriteBuffer(kMPIWriteBufferBytes)
{
    const std::int64_t now = NowSeconds();
    // All slots start with the same time, so the first eviction compares only later uses.
    for (SLineSlot& slot : m_Lines)
        slot.tLastUse = now;
    // Without a library object the reader fails its init check and is not started.
    if (!m_pTovcom)
        m_bInitOk = false;
}

CMPISPS::~CMPISPS()
{
    // With no thread, nothing else would close the session, so it is closed here directly.
    if (!IsStarted())
    {
        DisconnectFromTovServer();
        return;
    }
    m_bStop.store(true);
    m_WakeEvent.Set(); // no need to wait out the cycle
    if (m_EndEvent.Wait(platform::Timeout("SPSThreadStop", 30000)))
        Log('T', kClass, "~CMPISPS", this, "Thread terminated normaly");
    else
        Log('E', kClass, "~CMPISPS", this, "Thread did not terminate");
    // Joined even after a timed-out wait, because the thread still uses this object.
    Wait();
}

bool CMPISPS::EnableThread()
{
    if (Resume() != 0)
    {
        Log('E', kClass, "EnableThread", this, "cannot enable thread");
        return false;
    }
    // A priority that cannot be raised is only logged; the thread keeps running.
    if (SetTimeCriticalPriority() != 0)
        Log('E', kClass, "EnableThread", this,
            "SetThreadPriority(dez:%d,THREAD_PRIORITY_ABOVE_NORMAL) failed", kSPSThreadPriority);
    return true;
}

void CMPISPS::Run()
{
    Log('T', kClass, "WorkerThreadSPS", this, "Entry");
    while (!m_bStop.load())
    {
        // ReadBatch sets the event after each successful connect, so the following wait can end
        // before the cycle time.
        m_WakeEvent.Wait(static_cast<std::uint32_t>(m_Settings.iCyclicTime));
        // Checked again after waking, so the destructor's Set does not start one more read.
        if (m_bStop.load())
            break;
        DoReadRequest();
    }
    Log('T', kClass, "WorkerThreadSPS", this, "Shutdown Connections");
    // The thread that used the session closes it before signalling its end.
    DisconnectFromTovServer();
    m_EndEvent.Set();
}

TovResult CMPISPS::ConnectToMPIStation(std::int32_t iMPISlaveNo)
{
    std::lock_guard<std::mutex> session(m_SessionLock);
    return ConnectLocked(iMPISlaveNo);
}

void CMPISPS::LogSocketReason()
{
    // The code says only "not available"; the socket itself tells whether the
    // server is missing or this user may not use it.
    m_bSocketReasonLogged = true;
    const std::string path = tov::rpc::SocketPath();
    const int error = tov::rpc::ProbeSocket(path);
    // Zero means the socket looks reachable, and nothing more is logged.
    if (error == 0)
        return;
    Log('E', kClass, "ConnectToMPIStation", this, "Socket %s: %s%s", path.c_str(),
        platform::SystemErrorText(error).c_str(),
        error == EACCES ? " (the user is not in the socket's group, SocketGroup of TovcomSrv.ini)"
                        : "");
}

TovResult CMPISPS::ConnectLocked(std::int32_t iMPISlaveNo)
{
    const std::int64_t now = NowSeconds();
    if (!m_pTovcom)
        return kConnectMissingHandle;
    // A new session starts from scratch: the handles and line flags of any earlier session are
    // meaningless now.
    if (!m_Context)
    {
        m_hClient = 0;
        m_hAdapter = 0;
        for (SLineSlot& slot : m_Lines)
            slot.bConnected = false;
        TovResult result;
        {
            std::lock_guard<std::mutex> open(g_ServerOpenLock);
            result =
                m_pTovcom->TovServerOpen(m_Network.GetBusName().c_str(), &m_Context, &m_hClient);
        }
        if (result != 0)
        {
            // A failed open leaves no context, so the next call tries to open again.
            m_Context = nullptr;
            m_hClient = 0;
            Log('E', kClass, "ConnectToMPIStation", this,
                "Cannot call the TovServer. Is it running? Result = %lx", (unsigned long)result);
            if (result == tov::TOV_E_SERVER_NOT_AVAILABLE && !m_bSocketReasonLogged)
                LogSocketReason();
            return result;
        }
        m_bSocketReasonLogged = false;
    }
    // The adapter is made once per session. If it fails, the kept context means the next call
    // retries only the adapter.
    if (m_Context && m_hClient && !m_hAdapter)
    {
        const std::string comName = "COM" + std::to_string(m_Settings.iComPort);
        const TovResult result = m_pTovcom->TovMpiOverComPortCreateAdapter(
            &m_Context, m_hClient, comName.c_str(), m_Settings.iBaudrate, kBusBaudrate,
            m_Settings.iOwnMPISlaveNo, m_Settings.iMaxMPISlaveNo, &m_hAdapter);
        if (result != 0)
        {
            m_hAdapter = 0;
            Log('E', kClass, "ConnectToMPIStation", this,
                "Cannot create Adapter %s. Baudrate: %d, Result: %lx", comName.c_str(),
                m_Settings.iBaudrate, (unsigned long)result);
            return result;
        }
    }

    // An existing line to this slave is reused, and its time is refreshed for the eviction order.
    const std::int32_t nUsed = LineOf(iMPISlaveNo);
    if (nUsed >= 0)
    {
        m_Lines[std::size_t(nUsed)].tLastUse = now;
        Log('T', kClass, "ConnectToMPIStation", this, "Exit, Connection is ok");
        return 0;
    }

    // m_nLines stands for "no slot found"; the loop stops at the first free slot.
    std::size_t nSlot = m_nLines;
    for (std::size_t i = 0; i < m_nLines && nSlot == m_nLines; ++i)
        if (!m_Lines[i].bConnected)
            nSlot = i;
    if (nSlot == m_nLines)
    {
        // The least recently used line; among equal times the later slot.
        nSlot = 0;
        for (std::size_t i = 1; i < m_nLines; ++i)
            if (m_Lines[i].tLastUse <= m_Lines[nSlot].tLastUse)
                nSlot = i;
        // The evicted station loses its line; its next access connects again, possibly evicting
        // another.
        CloseLineLocked(nSlot);
    }

    if (!m_Context || !m_hClient || !m_hAdapter)
        return kConnectMissingHandle;
    std::int32_t hLine = 0;
    const TovResult result = m_pTovcom->TovMpiOverComPortConnect(&m_Context, m_hClient, m_hAdapter,
                                                                 "Line0", iMPISlaveNo, &hLine);
    if (result != 0)
    {
        Log('E', kClass, "ConnectToMPIStation", this,
            "Cannot connect to Station %s. MPI-Slave-No: %d, Result: %lx",
            StationName(m_Network, iMPISlaveNo), iMPISlaveNo, (unsigned long)result);
        return result;
    }
    // The slot is filled only on success. After a failed connect, the evicted slot stays free.
    m_Lines[nSlot] = {hLine, iMPISlaveNo, true, now};
    return 0;
}

std::int32_t CMPISPS::LineOf(std::int32_t iMPISlaveNo) const
{
    // -1 means no line. ReadBatch and WritePieces index with the result only after ConnectLocked
    // returned 0, which leaves a line for that slave.
    for (std::size_t i = 0; i < m_nLines; ++i)
        if (m_Lines[i].bConnected && m_Lines[i].iMPISlaveNo == iMPISlaveNo)
            return static_cast<std::int32_t>(i);
    return -1;
}

void CMPISPS::CloseLine(std::size_t nSlot)
{
    std::lock_guard<std::mutex> session(m_SessionLock);
    CloseLineLocked(nSlot);
}

void CMPISPS::CloseLineLocked(std::size_t nSlot)
{
    SLineSlot& slot = m_Lines[nSlot];
    // The library is called only when every handle exists; the slot is cleared either way.
    if (m_Context && m_hClient && m_hAdapter && slot.hLine)
        m_pTovcom->TovDisConnect(&m_Context, m_hClient, m_hAdapter, slot.hLine);
    slot.hLine = 0;
    slot.bConnected = false;
}

void CMPISPS::DisconnectFromTovServer()
{
    std::lock_guard<std::mutex> session(m_SessionLock);
    DisconnectLocked();
}

void CMPISPS::DisconnectLocked()
{
    if (m_Context)
        m_pTovcom->TovServerClose(&m_Context);
    // Line handles are not disconnected one by one; closing the server drops them, and only the
    // local state is reset.
    m_Context = nullptr;
    m_hClient = 0;
    m_hAdapter = 0;
    for (SLineSlot& slot : m_Lines)
    {
        slot.hLine = 0;
        slot.bConnected = false;
    }
}

bool CMPISPS::HasSession()
{
    std::lock_guard<std::mutex> session(m_SessionLock);
    return m_Context != nullptr;
}

std::vector<std::int32_t> CMPISPS::ConnectedStations()
{
    std::lock_guard<std::mutex> session(m_SessionLock);
    std::vector<std::int32_t> stations;
    for (std::size_t i = 0; i < m_nLines; ++i)
        stations.push_back(m_Lines[i].bConnected ? m_Lines[i].iMPISlaveNo : -1);
    return stations;
}

void CMPISPS::ReportErrorToTags(CRequestListRecord* pRecord, OpcQuality wQuality)
{
    for (CMPIRequestItem* pDataPoint : pRecord->m_DataPoints)
    {
        Log('T', kClass, "ReportErrorToTags", this, "SetOpcReadQuality(%d)", wQuality);
        pDataPoint->SetOpcReadQuality(wQuality);
    }
}

void CMPISPS::DeleteRequestListRecord(CRequestListRecord* pRecord)
{
    std::lock_guard<std::mutex> reader(m_ReaderLock);
    // Every slot holding the record is nulled; Deliver and ReportFailure skip null slots, so the
    // record is no longer touched after this.
    for (CRequestListRecord*& pSlot : m_apBatch)
    {
        if (pSlot != pRecord)
            continue;
        pSlot = nullptr;
        Log('T', kClass, "DeleteRequestListRecord", this, "m_pCurrentRequestListRecord %p deleted",
            static_cast<void*>(pRecord));
    }
}

void CMPISPS::ClearBatch()
{
    std::lock_guard<std::mutex> reader(m_ReaderLock);
    m_apBatch.fill(nullptr);
    m_nBatch = 0;
}

void CMPISPS::DoReadRequest()
{
    // The read list is rebuilt on every pass; slot indices in it match the batch slots.
    m_pTovcom->Tov_MRL_Request_Init(m_abReadList.data());
    ClearBatch();
    bool bLarge = false;
    // With nothing gathered there is nothing to read this pass.
    if (!GatherBatch(bLarge))
        return;

    SReadResult read = ReadBatch(bLarge);

    // On shutdown the result is dropped without taking the server lock.
    if (m_bStop.load())
    {
        Log('T', kClass, "DoReadRequest", this, "Exit, terminate thread received");
        return;
    }

    // The server lock, then the network lock, as in GatherBatch; the session lock is no longer
    // held here.
    std::lock_guard<std::recursive_mutex> global(m_Network.GetServerLock());
    CNetworkLock network(m_Network);
    if (read.bOk)
        Deliver();
    else
        ReportFailure(read);
}

bool CMPISPS::GatherBatch(bool& bLarge)
{
    // Lock order: server, network, FIFO; m_ReaderLock is taken only inside add, innermost.
    std::lock_guard<std::recursive_mutex> global(m_Network.GetServerLock());
    CNetworkLock network(m_Network);
    CFifo& fifo = *m_Network.GetFifo();
    CRequestList& list = *m_Network.GetRequestList();
    CFifoLock fifoLock(fifo);

    // Deferred records go back only after the loop. Re-adding them at once would make GetFirst
    // hand them back in this same loop.
    std::vector<CRequestListRecord*> deferred;
    std::size_t n = 0;
    const auto add = [&](CRequestListRecord* pRecord)
    {
        std::lock_guard<std::mutex> reader(m_ReaderLock);
        m_apBatch[n] = pRecord;
        m_Batch[n] = {pRecord->m_eS7Object, pRecord->m_ulBstNr, pRecord->m_ulByteNr,
                      pRecord->m_ulCountBytes, pRecord->m_iMPISlaveNo};
        // The first record fixes the slave for the whole batch, and ReadBatch connects to that
        // slave only.
        if (n == 0)
            m_iBatchSlaveNo = pRecord->m_iMPISlaveNo;
        m_nBatch = ++n;
        Log('T', kClass, "DoReadRequest", this,
            "Read-Request from Fifo: pRequestListRecord=%p ,m_iMPISlaveNo=%d ,m_eS7Object=%d "
            ",m_ulBstNr=%ld ,m_ulByteNr=%ld ,m_ulCountBytes=%ld",
            static_cast<void*>(pRecord), pRecord->m_iMPISlaveNo, pRecord->m_eS7Object,
            long(pRecord->m_ulBstNr), long(pRecord->m_ulByteNr), long(pRecord->m_ulCountBytes));
    };

    while (CRequestListRecord* pRecord = fifo.GetFirst())
    {
        // The pass ends at a record the request list no longer holds; it has already left the FIFO
        // and is not put back.
        if (!list.Contains(pRecord))
            break;
        // Records for another slave wait for a later pass, which keeps one batch on one line.
        if (n > 0 && pRecord->m_iMPISlaveNo != m_iBatchSlaveNo)
        {
            Log('T', kClass, "DoReadRequest", this,
                "Read-Request from Fifo but another PLC: pRequestListRecord=%p, current "
                "m_iMPISlaveNo=%d, new m_iMPISlaveNo=%d",
                static_cast<void*>(pRecord), m_iBatchSlaveNo, pRecord->m_iMPISlaveNo);
            deferred.push_back(pRecord);
            continue;
        }
        TovArea eArea{};
        // An area that has no library equivalent marks the items out of service, and the record is
        // not queued again.
        if (!ToTovArea(pRecord->m_eS7Object, eArea))
        {
            Log('Z', kClass, "DoReadRequest", this, "ReportErrorToTags for RequestListRecord %p",
                static_cast<void*>(pRecord));
            ReportErrorToTags(pRecord, OPC_QUALITY_OUT_OF_SERVICE);
            Log('E', kClass, "DoReadRequest", this, "Can not convert eS7Object %d to AnyPtrRegion",
                pRecord->m_eS7Object);
            continue;
        }
        // An oversized record is read alone, in pieces, by ReadLarge. If the batch already has
        // records, the big one waits for the next pass.
        if (pRecord->m_ulCountBytes > kMaxReadPieceBytes)
        {
            if (n > 0)
            {
                deferred.push_back(pRecord);
                break;
            }
            bLarge = true;
            add(pRecord);
            break;
        }
        const TovResult result =
            m_pTovcom->Tov_MRL_Request_Add(m_abReadList.data(), static_cast<std::int32_t>(n), eArea,
                                           static_cast<std::int32_t>(pRecord->m_ulBstNr),
                                           PlcUnits(pRecord->m_eS7Object, pRecord->m_ulByteNr),
                                           PlcUnits(pRecord->m_eS7Object, pRecord->m_ulCountBytes));
        // Too much data for the list: this record waits, and smaller ones after it may still fit.
        if (result == kTooManyRequestData)
        {
            Log('T', kClass, "DoReadRequest", this, "To many Request Data: pRequestListRecord=%p",
                static_cast<void*>(pRecord));
            deferred.push_back(pRecord);
            continue;
        }
        // The list is full: this record waits and gathering ends.
        if (result == kListFull)
        {
            Log('T', kClass, "DoReadRequest", this, "List full: pRequestListRecord=%p",
                static_cast<void*>(pRecord));
            deferred.push_back(pRecord);
            break;
        }
        // Any other error marks the items out of service and ends gathering, without queuing the
        // record again.
        if (result != 0)
        {
            Log('E', kClass, "DoReadRequest", this,
                "Error %08x on add Request to RequestList for reading from PLC: "
                "pRequestListRecord=%p",
                result, static_cast<void*>(pRecord));
            ReportErrorToTags(pRecord, OPC_QUALITY_OUT_OF_SERVICE);
            break;
        }
        add(pRecord);
    }

    if (n == 0)
        return false;
    for (CRequestListRecord* pRecord : deferred)
    {
        Log('T', kClass, "DoReadRequest", this,
            "move stored Requests back to the Order-List, pRequestListRecord=%p",
            static_cast<void*>(pRecord));
        // Deferred records keep their relative order at the tail of the FIFO.
        fifo.AddTail(pRecord);
    }
    return true;
}

CMPISPS::SReadResult CMPISPS::ReadBatch(bool bLarge)
{
    // Held for both connect and read, so a write cannot use the lines in between.
    std::lock_guard<std::mutex> session(m_SessionLock);
    SReadResult read;
    const TovResult connect = ConnectLocked(m_iBatchSlaveNo);
    if (connect != 0)
    {
        // A failed connect counts as a communication error, so the session is closed below and the
        // next pass opens a new one.
        read.iMPIError = MPI_ERROR_COMMUNICATION;
        read.result = connect;
    }
    else
    {
        m_WakeEvent.Set();
        const std::int32_t hLine = m_Lines[std::size_t(LineOf(m_iBatchSlaveNo))].hLine;
        if (bLarge)
            read = ReadLarge(hLine);
        else
        {
            read.result = m_pTovcom->TovReadMultipleBytes(&m_Context, m_hClient, m_hAdapter, hLine,
                                                          m_abReadList.data(), m_abResponse.data(),
                                                          &read.wPlcError);
            read.bOk = read.result == 0;
            if (!read.bOk)
                read.iMPIError = MPIErrorOfTransfer(read.result);
        }
    }
    // After a communication failure the next pass opens a new session.
    if (!read.bOk && read.iMPIError == MPI_ERROR_COMMUNICATION)
        DisconnectLocked();
    return read;
}

CMPISPS::SReadResult CMPISPS::ReadLarge(std::int32_t hLine)
{
    SBatchEntry entry;
    {
        std::lock_guard<std::mutex> reader(m_ReaderLock);
        entry = m_Batch[0];
    }
    TovArea eArea{};
    ToTovArea(entry.eS7Object, eArea);
    std::vector<std::uint8_t> data;
    data.reserve(entry.ulCountBytes);
    std::array<std::uint8_t, kReadResponseBytes> abPiece{};
    SReadResult read;
    for (std::uint32_t ulDone = 0; ulDone < entry.ulCountBytes;)
    {
        // A record of 2×kMaxReadPieceBytes+10 bytes is read in three pieces, the last one 10 bytes
        // long.
        const std::uint32_t ulPiece = std::min(kMaxReadPieceBytes, entry.ulCountBytes - ulDone);
        m_pTovcom->Tov_MRL_Request_Init(m_abReadList.data());
        read.result = m_pTovcom->Tov_MRL_Request_Add(
            m_abReadList.data(), 0, eArea, static_cast<std::int32_t>(entry.ulBstNr),
            PlcUnits(entry.eS7Object, entry.ulByteNr + ulDone), PlcUnits(entry.eS7Object, ulPiece));
        if (read.result == 0)
            read.result = m_pTovcom->TovReadMultipleBytes(&m_Context, m_hClient, m_hAdapter, hLine,
                                                          m_abReadList.data(), abPiece.data(),
                                                          &read.wPlcError);
        if (read.result != 0)
        {
            read.iMPIError = MPIErrorOfTransfer(read.result);
            return read;
        }
        tov::SResponseRecord record;
        // Each piece must come back as one good record; any bad piece fails the whole record.
        if (tov::ResponseNext(abPiece, record) != 0 || record.uStatus != tov::kItemStatusGood)
        {
            read.iMPIError = MPI_ERROR_PIECE_FAILED;
            return read;
        }
        data.insert(data.end(), record.pData, record.pData + record.uLength);
        ulDone += ulPiece;
    }
    // The assembled data becomes a single record with tag 0 in m_abResponse, so Deliver handles it
    // like a normal batch slot 0.
    tov::ResponseReset(m_abResponse);
    read.bOk = tov::ResponseAppend(m_abResponse, 0, tov::kItemStatusGood, data) == 0;
    if (!read.bOk)
        read.iMPIError = MPI_ERROR_PIECE_FAILED;
    return read;
}

void CMPISPS::ReportFailure(const SReadResult& read)
{
    Log('T', kClass, "DoReadRequest", this, "Reading from PLC failed with error %08x",
        read.iMPIError);
    // Every record in the failed batch gets the same quality, derived from the one MPI error.
    const OpcQuality wQuality = ReadQualityOfMPIError(read.iMPIError);
    std::lock_guard<std::mutex> reader(m_ReaderLock);
    for (std::size_t i = 0; i < m_nBatch; ++i)
    {
        CRequestListRecord* pRecord = m_apBatch[i];
        if (!pRecord)
            continue;
        Log('Z', kClass, "DoReadRequest", this, "ReportErrorToTags for RequestListRecord %p",
            static_cast<void*>(pRecord));
        ReportErrorToTags(pRecord, wQuality);
        const SBatchEntry& entry = m_Batch[i];
        std::string range;
        GetRequestText(range, entry.eS7Object, entry.ulBstNr, entry.ulByteNr, entry.ulCountBytes);
        const char* szStation = StationName(m_Network, entry.iMPISlaveNo);
        // A communication failure logs no PLC return code, since no PLC answered.
        if (IsCommunicationFailure(read.result))
            Log('E', kClass, "DoReadRequest", this,
                "Cannot Read Data (%s) from Station %s. There is a Communication Error. "
                "Result = %x",
                range.c_str(), szStation, read.result);
        else
            Log('E', kClass, "DoReadRequest", this,
                "Cannot Read Data (%s) from Station %s. Result=%x, ReturnCode from the PLC=%d",
                range.c_str(), szStation, read.result, read.wPlcError);
    }
    // Cleared under the same lock, so DeleteRequestListRecord finds no stale slots afterwards.
    m_apBatch.fill(nullptr);
    m_nBatch = 0;
}

void CMPISPS::Deliver()
{
    // Runs under the server and network locks taken by DoReadRequest, so the request list cannot
    // change during delivery.
    CRequestList& list = *m_Network.GetRequestList();
    tov::SResponseRecord answer;
    TovResult result;
    while ((result = tov::ResponseNext(m_abResponse, answer)) == 0)
    {
        std::lock_guard<std::mutex> reader(m_ReaderLock);
        // A tag outside the batch ends delivery. The result is then 0, not kNoMoreRecords, so
        // every batch record is marked out of service below.
        if (answer.iTag < 0 || answer.iTag >= static_cast<std::int32_t>(kBatchSlots))
            break;
        CRequestListRecord* pRecord = m_apBatch[std::size_t(answer.iTag)];
        // Records deleted during the read, or no longer in the list, are skipped.
        if (!pRecord || !list.Contains(pRecord))
            continue;
        // The length is taken unsigned: an assembled record may exceed 32767 bytes.
        if (answer.uStatus != tov::kItemStatusGood || answer.uLength == 0)
        {
            ReportErrorToTags(pRecord, OPC_QUALITY_CONFIG_ERROR);
            continue;
        }
        // A length that differs from the request is skipped, leaving its items unchanged.
        if (answer.uLength != pRecord->m_ulCountBytes)
            continue;
        const SBatchEntry& entry = m_Batch[std::size_t(answer.iTag)];
        // The span points into m_abReadBuffer and is valid only until the next conversion.
        const std::span<const std::uint8_t> converted =
            ConvertAnswer(entry.eS7Object, {answer.pData, answer.uLength}, m_abReadBuffer);
        for (CMPIRequestItem* pDataPoint : pRecord->m_DataPoints)
        {
            Log('T', kClass, "DoReadRequest", this,
                "SetOpcReadValue -> pMPIDataPoint=%p, pRequestListRecord=%d",
                static_cast<void*>(pDataPoint),
                static_cast<int>(reinterpret_cast<std::uintptr_t>(pRecord)));
            pDataPoint->SetOpcReadValue(converted, entry.eS7Object, entry.ulBstNr, entry.ulByteNr,
                                        entry.ulCountBytes);
        }
    }
    // A broken answer marks every record still in the batch out of service, including those
    // already delivered.
    if (result != kNoMoreRecords)
    {
        std::lock_guard<std::mutex> reader(m_ReaderLock);
        for (std::size_t i = 0; i < m_nBatch; ++i)
            if (m_apBatch[i])
                ReportErrorToTags(m_apBatch[i], OPC_QUALITY_OUT_OF_SERVICE);
    }
    {
        std::lock_guard<std::mutex> reader(m_ReaderLock);
        m_apBatch.fill(nullptr);
        m_nBatch = 0;
    }
    Log('T', kClass, "DoReadRequest", this, "Exit normaly");
}

OpcQuality CMPISPS::WriteValueToPLC(const std::uint8_t* pData, std::int32_t iMPISlaveNo,
                                    S7ItemArea eS7Object, S7ItemType eType, std::uint32_t ulBstNr,
                                    std::uint32_t ulStart, std::uint32_t ulBit,
                                    std::uint32_t ulLength)
{
    // Held for the whole write, so writes and reads never share the line at the same time.
    std::lock_guard<std::mutex> session(m_SessionLock);
    std::int32_t iMPIError = 0;
    const TovResult connect = ConnectLocked(iMPISlaveNo);
    if (connect != 0)
        iMPIError = static_cast<std::int32_t>(connect & 0xFFFF);
    else if (ulLength > kMPIWriteBufferBytes)
    {
        Log('E', kClass, "WriteValueToPLC", this, "invalid Parameters, eS7Object=%d", eS7Object);
        iMPIError = MPI_ERROR_INVALID_PARAMETERS;
    }
    else if (eS7Object == S7AreaTimer)
        iMPIError = MPI_ERROR_TRANSFER;
    else
    {
        std::uint8_t* pBuffer = m_abWriteBuffer.data();
        if (ulLength > 0)
            std::memcpy(pBuffer, pData, ulLength);
        // BCD conversion works on the copy, so the caller's data is left unchanged.
        if (eS7Object == S7AreaCounter)
            CountersToBcd({pBuffer, ulLength});
        iMPIError = WritePieces(iMPISlaveNo, eS7Object, eType, ulBstNr, ulStart, ulBit, ulLength);
    }
    if (iMPIError == 0)
        return OPC_QUALITY_GOOD;
    Log('T', kClass, "WriteValueToPLC", this,
        "write failed, MPIError=%d, MPIErrorMsg=%s, Object=%s", iMPIError,
        GetMPIErrorText(iMPIError), AreaLetter(eS7Object));
    return WriteQualityOfMPIError(iMPIError);
}

std::int32_t CMPISPS::WritePieces(std::int32_t iMPISlaveNo, S7ItemArea eS7Object, S7ItemType eType,
                                  std::uint32_t ulBstNr, std::uint32_t ulStart, std::uint32_t ulBit,
                                  std::uint32_t ulLength)
{
    const bool bByteArea = eS7Object == S7AreaDB || eS7Object == S7AreaInput ||
                           eS7Object == S7AreaOutput || eS7Object == S7AreaFlag;
    // Only byte areas and counters can be written; the caller receives an invalid-parameters error
    // otherwise.
    if (!bByteArea && eS7Object != S7AreaCounter)
    {
        Log('E', kClass, "WriteValueToPLC", this, "invalid Parameters, eS7Object=%d", eS7Object);
        return MPI_ERROR_INVALID_PARAMETERS;
    }
    TovArea eArea{};
    ToTovArea(eS7Object, eArea);
    // Only data blocks carry a block number; other areas pass 0.
    const auto iDBNumber = static_cast<std::int32_t>(eS7Object == S7AreaDB ? ulBstNr : 0);
    const std::int32_t hLine = m_Lines[std::size_t(LineOf(iMPISlaveNo))].hLine;
    const std::uint8_t* pBuffer = m_abWriteBuffer.data();
    // Counters are always written as bytes, even for bit types.
    const bool bBit = bByteArea && (eType == S7TypeBit || eType == S7TypeBitOfWord);

    TovResult result = 0;
    std::int16_t wPlcError = 0;
    if (bBit)
    {
        // The bit is taken from the first byte at position ulBit&7; for example ulBit 10 reads bit
        // 2.
        const std::uint8_t bValue = (pBuffer[0] >> (ulBit & 7)) & 1;
        result = m_pTovcom->TovWriteBit(&m_Context, m_hClient, m_hAdapter, hLine, eArea, iDBNumber,
                                        static_cast<std::int32_t>(ulStart),
                                        static_cast<std::int32_t>(ulBit), &bValue, &wPlcError);
    }
    else
    {
        // Pieces stop at the first failure; bytes already written stay written.
        for (std::uint32_t ulDone = 0; ulDone < ulLength && result == 0;)
        {
            const std::uint32_t ulPiece = std::min(kMaxWritePieceBytes, ulLength - ulDone);
            const std::uint32_t ulPieceStart = ulStart + ulDone;
            // Counters: the first counter of the piece and the piece's byte count.
            const auto iStart = static_cast<std::int32_t>(
                eS7Object == S7AreaCounter ? ulPieceStart / 2 : ulPieceStart);
            result = m_pTovcom->TovWriteBytes(&m_Context, m_hClient, m_hAdapter, hLine, eArea,
                                              iDBNumber, iStart, static_cast<std::int32_t>(ulPiece),
                                              pBuffer + ulDone, &wPlcError);
            ulDone += ulPiece;
        }
    }
    if (result == 0)
        return 0;
    const std::int32_t iMPIError = MPIErrorOfTransfer(result);
    const bool bCommunication = iMPIError == MPI_ERROR_COMMUNICATION;
    // The log text names the whole requested range, not just the piece that failed.
    const std::string target =
        WriteTargetText(eS7Object, bBit, bCommunication, ulBstNr, ulStart, ulBit, ulLength);
    Log('E', kClass, "WriteValueToPLC", this,
        "Cannot write the %s (%s) to the Station %s. %sResult=%x, ReturnCode=%d",
        bBit ? "Bit" : "Data", target.c_str(), StationName(m_Network, iMPISlaveNo),
        bCommunication ? "There is a Communication error. " : "", result, wPlcError);
    return iMPIError;
}
} // namespace tagserver
