/*
 * Runs one station's reader thread and writes single values to the station's PLC. The thread is
 * started lazily by EnableThread or Wake, and only once reading is enabled and records are queued.
 * Run waits on the wake event: without limit when the FIFO is empty, for the reconnect pause after
 * a failed connect, and otherwise for the cyclic time. Each pass of DoReadRequest peeks at the
 * head record's station, connects outside the station lock, collects a batch of FIFO records into
 * the client's read list, and reads it. The results are then delivered under the bus lock and the
 * station lock. m_Batch is shared with DeleteRequestListRecord, which nulls the slots of records
 * being freed so that delivery skips them.
 */
#include "opcserver/iso/ISOonTCPSPS.h"

#include "opcserver/base/Log.h"
#include "opcserver/datapoints/MPIError.h"
#include "opcserver/datapoints/ValueConversion.h"
#include "opcserver/iso/ISOonTCPDataPoint.h"
#include "platform/Clock.h"

#include <cstring>
#include <unordered_set>

namespace tagserver
{
namespace
{
const char* const kClass = "CISOonTCPSPS::";

// How long the destructor waits for Run to set the end event before it logs that the thread did
// not end.
constexpr std::uint32_t kThreadEndMs = 30000;
// Between the connects to a station that cannot be reached.
constexpr std::uint32_t kReconnectPauseMs = 1000;
// While a record's reads keep failing, one log line a minute at most.
constexpr std::uint32_t kFailureLogPeriodMs = 60000;

std::string RangeText(const CISOonTCPRequestListRecord& record)
{
    std::string strText;
    GetRequestText(strText, record.m_eS7Object, record.m_ulBstNr, record.m_ulByteNr,
                   record.m_ulCountBytes);
    return strText;
}

std::string CommErrorText(TovResult code)
{
    return std::string(GetCommErrorText(code));
}
} // namespace

CISOonTCPSPS::CISOonTCPSPS(IDataPointBus& bus, std::recursive_mutex& stationLock,
                           CISOonTCPRequestList& requestList, CISOonTCPFifo& fifo,
                           SISOonTCPConnection connection)
    : m_Bus(bus), m_StationLock(stationLock), m_RequestList(requestList), m_Fifo(fifo),
      m_Connection(std::move(connection))
{
    m_Client.SetPingBeforeConnect(m_Connection.bPingEnabled);
    m_Client.SetRemotePort(m_Connection.usRemotePort);
}

// Abort interrupts a client call that may be blocking, and the event releases a Run that is
// waiting.
void CISOonTCPSPS::RequestStop()
{
    m_bStop = true;
    m_Client.Abort();
    m_WakeEvent.Set();
}

// RequestStop runs under m_StartLock, which StartWorker also holds when it checks m_bStop. Once
// the lock is released, no new thread can start.
CISOonTCPSPS::~CISOonTCPSPS()
{
    {
        std::lock_guard lock(m_StartLock);
        RequestStop();
    }
    if (IsStarted())
    {
        if (m_EndEvent.Wait(platform::Timeout("ISOonTCPThreadEnd", kThreadEndMs)))
            Log('T', kClass, "~CISOonTCPSPS", this, "Thread terminated normaly");
        else
            Log('E', kClass, "~CISOonTCPSPS", this, "Thread did not terminate");
        // A pass ends within its job's time limits, so the join is bounded.
        Wait();
    }
}

// With an empty FIFO nothing starts yet; Wake starts the thread when the first record is queued.
// Returns Resume's result, or 0.
int CISOonTCPSPS::EnableThread()
{
    std::lock_guard lock(m_StartLock);
    m_bEnabled = true;
    return m_Fifo.Size() == 0 ? 0 : StartWorker();
}

// Setting the event makes a waiting thread read at once instead of after its cyclic time.
void CISOonTCPSPS::Wake()
{
    {
        std::lock_guard lock(m_StartLock);
        StartWorker();
    }
    m_WakeEvent.Set();
}

// Both callers hold m_StartLock. Returns 0 without starting anything when reading is not enabled,
// a stop was requested or the thread already runs.
int CISOonTCPSPS::StartWorker()
{
    if (!m_bEnabled || m_bStop || IsStarted())
        return 0;
    const int iResult = Resume();
    if (iResult != 0)
        Log('E', kClass, "EnableThread", this, "cannot enable thread");
    return iResult;
}

void CISOonTCPSPS::Run()
{
    const char* const szMethod = "ISOonTCPWorkerThreadSPS";
    Log('T', kClass, szMethod, this, "Entry");
    // A cyclic time below 1 becomes 1 ms. The reconnect pause is never shorter than the cyclic
    // time: a cyclic time of 5000 and a pause of 1000 give 5000.
    const auto nCyclicMs = static_cast<std::uint32_t>(std::max(m_Connection.iCyclicTime, 1));
    const auto nReconnectMs = std::max(
        nCyclicMs,
        static_cast<std::uint32_t>(platform::Timeout("ISOonTCPReconnectPause", kReconnectPauseMs)));
    while (!m_bStop)
    {
        // A station without items waits for its first record, one that
        // cannot be reached for the reconnect pause: thousands of such
        // stations must not connect and report every cyclic time.
        m_WakeEvent.Wait(m_Fifo.Size() == 0 ? platform::CEvent::kInfinite
                         : m_bConnectFailed ? nReconnectMs
                                            : nCyclicMs);
        if (m_bStop)
            break;
        DoReadRequest();
    }
    Log('T', kClass, szMethod, this, "Shutdown Connections");
    Log('T', kClass, szMethod, this, "DisconnectFromTovServer");
    // Only reached after a stop request; the end event releases the destructor's wait.
    m_Client.DisconnectPLC();
    m_EndEvent.Set();
    Log('T', kClass, szMethod, this, "Exit");
}

// Returns 0 on success; DoReadRequest treats any other value as a TovResult, and WriteValueToPLC
// keeps its low 16 bits.
int CISOonTCPSPS::ConnectToMPIStation(const std::string& strRemoteIPAddress, std::int32_t iSlot)
{
    Log('T', kClass, "ConnectToMPIStation", this, "Entry, m_strRemoteIPAddress=%s,m_iSlot=%d",
        strRemoteIPAddress.c_str(), iSlot);
    return m_Client.ConnectPLC(m_Connection.strLocalIPAddress.c_str(), strRemoteIPAddress.c_str(),
                               0, iSlot, 1, m_Connection.bFastAcknowledge ? 1 : 0,
                               m_Connection.iMaxPduSize);
}

// Returns true when the record joined the read list at slot nIndex. Timer and counter records
// store doubled numbers, so byte 20 with 8 bytes is read as start 10, count 4. LIST_OVERFULL adds
// the record but forces a piecewise read and ends the batch. TOO_MANY_REQUEST_DATA sets the record
// aside and goes on. LIST_FULL sets it aside and ends the batch. Any other result sets it aside.
// bInPieces is only ever set here, so the caller starts it as false.
bool CISOonTCPSPS::AddToReadList(CISOonTCPRequestListRecord& record, std::size_t nIndex,
                                 bool& bLast, bool& bSetAside, bool& bInPieces)
{
    const char* const szMethod = "DoReadRequest";
    TovArea eArea = TovAreaDB;
    ToTovArea(record.m_eS7Object, eArea);
    // Timers and counters are addressed by their numbers.
    const bool bNumbers = record.m_eS7Object == S7AreaTimer || record.m_eS7Object == S7AreaCounter;
    const auto iStart =
        static_cast<std::int32_t>(bNumbers ? record.m_ulByteNr / 2 : record.m_ulByteNr);
    const auto iCount =
        static_cast<std::int32_t>(bNumbers ? record.m_ulCountBytes / 2 : record.m_ulCountBytes);
    const TovResult result =
        m_Client.ReadListAdd(&m_ReadList, static_cast<std::int32_t>(nIndex), eArea,
                             static_cast<std::int32_t>(record.m_ulBstNr), iStart, iCount);
    bLast = false;
    bSetAside = false;
    switch (result)
    {
    case tov::TOV_OK:
        return true;
    case tov::TOV_E_LIST_OVERFULL:
        bLast = true;
        bInPieces = true;
        return true;
    case tov::TOV_E_TOO_MANY_REQUEST_DATA:
        Log('T', kClass, szMethod, this, "To many Request Data: pRequestListRecord=%p",
            static_cast<void*>(&record));
        bSetAside = true;
        return false;
    case tov::TOV_E_LIST_FULL:
        Log('T', kClass, szMethod, this, "List full: pRequestListRecord=%p",
            static_cast<void*>(&record));
        bSetAside = true;
        bLast = true;
        return false;
    default:
        // A record that no read job can carry waits at the head; the others go on.
        Log('E', kClass, szMethod, this, "Read-Request refused (0x%x): pRequestListRecord=%p",
            result, static_cast<void*>(&record));
        bSetAside = true;
        return false;
    }
}

// GetFirst followed by AddHead leaves the FIFO order unchanged. Returns false when the FIFO is
// empty or its head is no longer in the list.
bool CISOonTCPSPS::PeekStation(std::string& strRemoteIPAddress, std::int32_t& iSlot)
{
    std::lock_guard lock(m_StationLock);
    CISOonTCPRequestListRecord* pRecord = m_Fifo.GetFirst();
    if (pRecord == nullptr)
        return false;
    m_Fifo.AddHead(pRecord);
    if (!m_RequestList.Contains(pRecord))
        return false;
    strRemoteIPAddress = pRecord->m_strRemoteIPAddress;
    iSlot = pRecord->m_iSlot;
    return true;
}

// Runs under the station lock, so no record can be added or freed while the batch forms. Returns
// whether any record joined the batch.
bool CISOonTCPSPS::CollectBatch(bool& bInPieces)
{
    const char* const szMethod = "DoReadRequest";
    std::lock_guard lock(m_StationLock);
    m_Batch.fill(nullptr);
    CS7PGClt::ReadListInit(&m_ReadList);
    std::unordered_set<CISOonTCPRequestListRecord*> taken(2 * m_Batch.size());
    std::vector<CISOonTCPRequestListRecord*> setAside;
    std::size_t nBatch = 0;
    while (CISOonTCPRequestListRecord* pRecord = m_Fifo.GetFirst())
    {
        // A record met a second time in one pass is put back and ends the batch.
        if (!taken.insert(pRecord).second)
        {
            m_Fifo.AddHead(pRecord);
            break;
        }
        // A record the list no longer holds ends the batch and is not put back.
        if (!m_RequestList.Contains(pRecord))
            break;
        // The batch's first record sets the station and slot that the logs of this pass report.
        if (nBatch == 0)
        {
            m_strRemoteIPAddress = pRecord->m_strRemoteIPAddress;
            m_iSlot = pRecord->m_iSlot;
        }
        bool bLast = false;
        bool bSetAside = false;
        if (AddToReadList(*pRecord, nBatch, bLast, bSetAside, bInPieces))
        {
            m_Batch[nBatch++] = pRecord;
            Log('T', kClass, szMethod, this,
                "Read-Request from Fifo: pRequestListRecord=%p ,m_strRemoteIPAddress=%s, "
                "m_iSlot=%d, m_eS7Object=%d ,m_ulBstNr=%ld ,m_ulByteNr=%ld ,m_ulCountBytes=%ld",
                static_cast<void*>(pRecord), pRecord->m_strRemoteIPAddress.c_str(),
                pRecord->m_iSlot, pRecord->m_eS7Object, static_cast<long>(pRecord->m_ulBstNr),
                static_cast<long>(pRecord->m_ulByteNr), static_cast<long>(pRecord->m_ulCountBytes));
        }
        if (bSetAside)
            setAside.push_back(pRecord);
        if (bLast || nBatch == m_Batch.size())
            break;
    }
    // Set aside records keep their order at the head of the FIFO.
    for (auto it = setAside.rbegin(); it != setAside.rend(); ++it)
    {
        Log('T', kClass, szMethod, this,
            "move stored Requests back to the Order-List, pRequestListRecord=%p",
            static_cast<void*>(*it));
        m_Fifo.AddHead(*it);
    }
    // Batched records go to the tail, so every record gets its turn in later passes.
    for (std::size_t i = 0; i < nBatch; ++i)
        m_Fifo.AddTail(m_Batch[i]);
    return nBatch != 0;
}

void CISOonTCPSPS::DoReadRequest()
{
    const char* const szMethod = "DoReadRequest";
    std::int32_t iCode = 0;
    TovResult result = tov::TOV_OK;
    bool bInPieces = false;
    std::string strRemoteIPAddress;
    std::int32_t iSlot = 0;
    // A short pause, then Run waits on the wake event again.
    if (!PeekStation(strRemoteIPAddress, iSlot))
    {
        platform::Clock().SleepMs(1);
        return;
    }
    // Not under the station lock: a connect may wait its whole time-out,
    // and the clients that add or remove items must not wait with it.
    const int iConnect = ConnectToMPIStation(strRemoteIPAddress, iSlot);
    // Makes Run wait for the reconnect pause instead of the cyclic time.
    m_bConnectFailed = iConnect != 0;
    if (iConnect != 0)
    {
        iCode = kISOonTCPCommunicationError;
        result = static_cast<TovResult>(iConnect);
        m_bFirstGoodRead = false;
    }
    // The batch is collected even after a failed connect, so that ReportFailure can reach these
    // records' tags.
    if (!CollectBatch(bInPieces))
    {
        platform::Clock().SleepMs(1);
        return;
    }

    const bool bConnected = iCode == 0;
    if (bConnected)
    {
        // Made by the first read: a station that is never read keeps no 64 KB block.
        if (!m_pResponse)
            m_pResponse = std::make_unique<SS7Response>();
        result = bInPieces ? m_Client.ReadVarInPieces(&m_ReadList, m_pResponse.get())
                           : m_Client.ReadVars(&m_ReadList, m_pResponse.get());
        if (result != tov::TOV_OK)
        {
            // The client has closed the connection after anything but a refused item.
            if (result != tov::TOV_A_CANNOT_READ_DATA)
                result = tov::TOV_E_TIMEOUT_CONNECT;
            iCode = result == tov::TOV_A_CANNOT_READ_DATA ? kISOonTCPTransferError
                                                          : kISOonTCPCommunicationError;
            m_bFirstGoodRead = false;
            NoteItemLimit();
        }
        else if (!m_bFirstGoodRead)
        {
            Log('L', kClass, szMethod, this, "First good read from Station %s after connect",
                m_strRemoteIPAddress.c_str());
            m_bFirstGoodRead = true;
        }
    }
    // On a stop request nothing is delivered; a later pass or the destructor never uses this
    // batch.
    if (m_bStop)
    {
        Log('T', kClass, szMethod, this, "Exit, terminate thread received");
        return;
    }

    // A write reads what the delivery sets, under the network lock: network first.
    m_Bus.Lock();
    {
        std::lock_guard lock(m_StationLock);
        if (iCode == 0)
            Deliver();
        else
            ReportFailure(iCode, result, bConnected && iCode == kISOonTCPCommunicationError);
        // Clearing the batch under the station lock means later deletions find no stale slots.
        m_Batch.fill(nullptr);
    }
    m_Bus.Unlock();
}

// Logs only when the learned item limit differs from the last one logged, so a repeated limit adds
// no line.
void CISOonTCPSPS::NoteItemLimit()
{
    const std::size_t nLimit = m_Client.LearnedItemLimit();
    if (nLimit == m_nLoggedItemLimit)
        return;
    m_nLoggedItemLimit = nLimit;
    Log('L', kClass, "DoReadRequest", this,
        "Station %s answered only %zu items of a read job: its jobs carry no more from the next "
        "connection on",
        m_strRemoteIPAddress.c_str(), nLimit);
}

// iTag is the slot index given to ReadListAdd. Tags outside m_Batch, slots nulled by a deletion
// during the read, and records no longer in the list are all skipped.
void CISOonTCPSPS::Deliver()
{
    std::int32_t iTag = 0;
    std::int32_t iItemStatus = 0;
    std::int32_t iLength = 0;
    const std::uint8_t* pData = nullptr;
    while (CS7PGClt::ReadListNext(m_pResponse.get(), iTag, iItemStatus, iLength, pData) ==
           tov::TOV_OK)
    {
        if (iTag < 0 || static_cast<std::size_t>(iTag) >= m_Batch.size())
            continue;
        CISOonTCPRequestListRecord* pRecord = m_Batch[static_cast<std::size_t>(iTag)];
        if (pRecord == nullptr || !m_RequestList.Contains(pRecord))
            continue;
        DeliverRecord(*pRecord, iItemStatus, iLength, pData);
    }
}

// A nonzero count from Success means earlier failures, and the recovery is logged once. A nonzero
// item status, or a zero length that matches the count, marks the tags with a configuration error.
void CISOonTCPSPS::DeliverRecord(CISOonTCPRequestListRecord& record, std::int32_t iItemStatus,
                                 std::int32_t iLength, const std::uint8_t* pData)
{
    if (const std::uint32_t nFailures = record.m_ReadFailureLog.Success(); nFailures != 0)
        Log('E', kClass, "DoReadRequest", this,
            "Read Data (%s) from Station %s, Slot %d again after %u failed reads",
            RangeText(record).c_str(), m_strRemoteIPAddress.c_str(), m_iSlot, nFailures);
    if (iItemStatus != 0)
    {
        ReportErrorToTags(record, OPC_QUALITY_CONFIG_ERROR);
        return;
    }
    // An answer of another length leaves the items as they are.
    if (static_cast<std::uint32_t>(iLength) != record.m_ulCountBytes)
        return;
    if (iLength == 0)
    {
        ReportErrorToTags(record, OPC_QUALITY_CONFIG_ERROR);
        return;
    }
    const std::span<const std::uint8_t> answer(pData, static_cast<std::size_t>(iLength));
    // As large as the largest record needs (timers take four bytes per two),
    // not as large as any record could be: a project has thousands of stations.
    if (m_Conversion.size() < 2 * answer.size())
        m_Conversion.resize(2 * answer.size());
    const std::span<const std::uint8_t> converted =
        ConvertAnswer(record.m_eS7Object, answer, m_Conversion);
    for (CISOonTCPDataPoint* pDataPoint : record.m_DataPoints)
    {
        Log('T', kClass, "DoReadRequest", this,
            "SetOpcReadValue -> pISOonTCPDataPoint=%p, pRequestListRecord=%p",
            static_cast<void*>(pDataPoint), static_cast<void*>(&record));
        pDataPoint->SetOpcReadValue(converted, record.m_eS7Object, record.m_ulBstNr,
                                    record.m_ulByteNr, record.m_ulCountBytes);
    }
}

// Failure decides per record whether a line is logged now, and nUnlogged counts the failures
// skipped since the last line. A communication error lowers the quality of every data point of the
// station; any other error affects only the batch's records.
void CISOonTCPSPS::ReportFailure(std::int32_t iCode, TovResult result, bool bReadFailed)
{
    const char* const szMethod = "DoReadRequest";
    Log('T', kClass, szMethod, this, "Reading from PLC failed with error %08x",
        static_cast<unsigned>(iCode));
    const OpcQuality wQuality = ReadQualityOfMPIError(iCode);
    const std::uint64_t nNowMs = platform::Clock().TickMs();
    const std::uint64_t nPeriodMs = platform::Timeout("ISOonTCPFailureLog", kFailureLogPeriodMs);
    // The port too: a station that dials the wrong one is told apart at once.
    const unsigned uPort = m_Client.GetRemotePort();
    for (CISOonTCPRequestListRecord* pRecord : m_Batch)
    {
        std::uint32_t nUnlogged = 0;
        if (pRecord == nullptr || !pRecord->m_ReadFailureLog.Failure(nNowMs, nPeriodMs, nUnlogged))
            continue;
        // A line after the first of a run tells the failures it stands for.
        const std::string strRepeats =
            nUnlogged == 0 ? "" : " (" + std::to_string(nUnlogged) + " more since the last line)";
        if (bReadFailed)
            Log('E', kClass, szMethod, this,
                "Cannot Read Data (%s) from Station %s:%u, Slot %d. There is a Communication "
                "Error. Result=0x%x: %s%s",
                RangeText(*pRecord).c_str(), m_strRemoteIPAddress.c_str(), uPort, m_iSlot, result,
                CommErrorText(result).c_str(), strRepeats.c_str());
        else
            Log('E', kClass, szMethod, this,
                "Cannot Read Data (%s) from Station %s:%u. ReturnCode from the PLC=0x%x, "
                "Result=0x%x: %s%s",
                RangeText(*pRecord).c_str(), m_strRemoteIPAddress.c_str(), uPort, 0u, result,
                CommErrorText(result).c_str(), strRepeats.c_str());
    }
    if (iCode == kISOonTCPCommunicationError)
        m_RequestList.ReportQualityToAll(wQuality);
    else
        for (CISOonTCPRequestListRecord* pRecord : m_Batch)
            if (pRecord != nullptr)
                ReportErrorToTags(*pRecord, wQuality);
}

void CISOonTCPSPS::ReportErrorToTags(CISOonTCPRequestListRecord& record, OpcQuality wQuality)
{
    for (CISOonTCPDataPoint* pDataPoint : record.m_DataPoints)
    {
        Log('T', kClass, "ReportErrorToTags", this, "SetOpcReadQuality(%d)", wQuality);
        pDataPoint->SetOpcReadQuality(wQuality);
    }
}

// Deliver and ReportFailure skip the null slots, so a freed record is never touched.
void CISOonTCPSPS::DeleteRequestListRecord(CISOonTCPRequestListRecord* pRecord)
{
    for (CISOonTCPRequestListRecord*& pEntry : m_Batch)
        if (pEntry == pRecord)
            pEntry = nullptr;
}

// Connects and writes one item. A failed connect keeps the low 16 bits of its code, timers are
// refused as a transfer error, and areas without a Tov mapping are refused as invalid parameters.
// The return value is the write quality derived from the final code.
OpcQuality CISOonTCPSPS::WriteValueToPLC(const std::uint8_t* pData,
                                         const std::string& strRemoteIPAddress, std::int32_t iSlot,
                                         S7ItemArea eArea, S7ItemType eType,
                                         std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                                         std::uint32_t dwBit, std::uint32_t dwByteCount)
{
    const char* const szMethod = "WriteValueToPLC";
    Log('T', kClass, szMethod, this, "Entry");
    std::int32_t iCode = 0;
    const int iConnect = ConnectToMPIStation(strRemoteIPAddress, iSlot);
    TovArea eTovArea = TovAreaDB;
    if (iConnect != 0)
        iCode = iConnect & 0xFFFF;
    else if (eArea == S7AreaTimer)
        iCode = kISOonTCPTransferError;
    else if (!ToTovArea(eArea, eTovArea))
        iCode = MPI_ERROR_INVALID_PARAMETERS;
    if (iCode == 0)
    {
        std::vector<std::uint8_t> buffer(pData, pData + dwByteCount);
        std::uint32_t dwStart = dwByteNumber;
        // Counter values are converted to BCD, and the start halves: byte 20 writes counter 10.
        if (eArea == S7AreaCounter)
        {
            CountersToBcd(buffer);
            dwStart = dwByteNumber / 2;
        }
        // Only S7AreaDB passes its block number; every other area writes with block 0.
        const std::int32_t iDBNumber =
            eArea == S7AreaDB ? static_cast<std::int32_t>(dwDBNumber) : 0;
        TovResult result = tov::TOV_OK;
        // Bit types combine the first two bytes low byte first and send one bit at dwByteNumber:
        // bytes {0x00, 0x02} with dwBit 9 give 0x0200, so bit value 1 is written.
        if (eType == S7TypeX || eType == S7TypeBit || eType == S7TypeBitOfWord)
        {
            const std::uint16_t wBits =
                static_cast<std::uint16_t>(buffer.empty() ? 0 : buffer[0]) |
                static_cast<std::uint16_t>(buffer.size() < 2 ? 0 : buffer[1] << 8);
            result = m_Client.WriteBitVar(
                eTovArea, iDBNumber, static_cast<std::int32_t>(dwByteNumber),
                static_cast<std::int32_t>(dwBit), static_cast<std::uint8_t>((wBits >> dwBit) & 1));
        }
        else
            result =
                m_Client.WriteBytesVar(eTovArea, iDBNumber, static_cast<std::int32_t>(dwStart),
                                       static_cast<std::int32_t>(buffer.size()), buffer.data());
        if (result == tov::TOV_OK)
        {
            Log('T', kClass, szMethod, this, "Exit");
            return OPC_QUALITY_GOOD;
        }
        iCode = static_cast<std::int32_t>(result & 0xFFFF);
    }
    Log('T', kClass, szMethod, this, "write failed, MPIError=%d, MPIErrorMsg=%s, Object=%s", iCode,
        GetMPIErrorText(iCode), AreaLetter(eArea));
    Log('T', kClass, szMethod, this, "Exit");
    return WriteQualityOfMPIError(iCode);
}
} // namespace tagserver
