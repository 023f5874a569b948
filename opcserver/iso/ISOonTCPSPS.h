#pragma once
// CISOonTCPSPS: the PLC access of one ISO-on-TCP station. Its worker thread
// takes as many records from the station's FIFO as one S7 read job carries,
// reads them and hands the data to the data points; the records go back to
// the end of the FIFO, so the station's items are read in turn. OPC writes
// go straight to the PLC on the same connection.

#include "common/TovTypes.h"
#include "opcserver/base/Thread.h"
#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/datapoints/S7DriverData.h"
#include "opcserver/iso/ISOonTCPRequestList.h"
#include "opcserver/iso/S7PGClt.h"
#include "platform/Event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tagserver
{
// Error numbers of the reader's passes.
constexpr std::int32_t kISOonTCPCommunicationError = 509;
constexpr std::int32_t kISOonTCPTransferError = 54273;

// What the reader needs of its station's settings.
struct SISOonTCPConnection
{
    std::string strLocalIPAddress = "0.0.0.0";
    std::int32_t iCyclicTime = 1; // ms between passes
    bool bPingEnabled = true;
    bool bFastAcknowledge = false;
    std::int32_t iMaxPduSize = 960;
    std::uint16_t usRemotePort = kIsoTcpPort;
};

class CISOonTCPSPS : private CThread
{
public:
    // bus is the network, whose lock the reader takes before the station's
    // when it hands values to the data points.
    CISOonTCPSPS(IDataPointBus& bus, std::recursive_mutex& stationLock,
                 CISOonTCPRequestList& requestList, CISOonTCPFifo& fifo,
                 SISOonTCPConnection connection);
    ~CISOonTCPSPS() override;

    // Lets the worker thread run: it starts now when records are queued,
    // else with the first one (a station that no client reads keeps no
    // thread). 0 or the system's error.
    int EnableThread();
    // Tells the worker to end: a connect or read it waits for ends within a
    // slice. The destructor then joins it; a network tells all its readers
    // first, so that they end side by side.
    void RequestStop();
    // A record was queued: starts the enabled worker, or wakes an idle one.
    void Wake();

    // One read pass (the worker thread runs it every cyclic time).
    void DoReadRequest();
    // Under the network lock: writes one data point's bytes.
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, const std::string& strRemoteIPAddress,
                               std::int32_t iSlot, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwByteCount);
    // Every data point of the record gets the quality.
    void ReportErrorToTags(CISOonTCPRequestListRecord& record, OpcQuality wQuality);
    // Under the station lock: the record leaves the current batch.
    void DeleteRequestListRecord(CISOonTCPRequestListRecord* pRecord);

    // The connection's client (tests choose its port and ping).
    CS7PGClt& Client() { return m_Client; }

private:
    void Run() override;
    // Under m_StartLock: starts the enabled worker unless it runs or stops.
    int StartWorker();
    int ConnectToMPIStation(const std::string& strRemoteIPAddress, std::int32_t iSlot);
    // Under the station lock: the address of the record at the FIFO's head;
    // false when there is none.
    bool PeekStation(std::string& strRemoteIPAddress, std::int32_t& iSlot);
    // Steps 1-3 of a pass under the station lock; false when nothing is to be read.
    bool CollectBatch(bool& bInPieces);
    bool AddToReadList(CISOonTCPRequestListRecord& record, std::size_t nIndex, bool& bLast,
                       bool& bSetAside, bool& bInPieces);
    // Logs the item limit per job that the client has learned, once.
    void NoteItemLimit();
    void Deliver();
    void DeliverRecord(CISOonTCPRequestListRecord& record, std::int32_t iItemStatus,
                       std::int32_t iLength, const std::uint8_t* pData);
    // bReadFailed: the read job broke (else the connection failed or the PLC refused).
    void ReportFailure(std::int32_t iCode, TovResult result, bool bReadFailed);

    IDataPointBus& m_Bus;
    std::recursive_mutex& m_StationLock;
    CISOonTCPRequestList& m_RequestList;
    CISOonTCPFifo& m_Fifo;
    const SISOonTCPConnection m_Connection;
    CS7PGClt m_Client;
    std::atomic<bool> m_bStop{false};
    std::mutex m_StartLock;
    bool m_bEnabled = false;
    bool m_bFirstGoodRead = false;
    bool m_bConnectFailed = false; // by the last pass: the next waits the reconnect pause
    std::size_t m_nLoggedItemLimit = 0;
    platform::CEvent m_EndEvent;
    platform::CEvent m_WakeEvent;
    std::string m_strRemoteIPAddress;
    std::int32_t m_iSlot = 0;
    std::array<CISOonTCPRequestListRecord*, kReadListMaxItems> m_Batch{};
    SS7ReadList m_ReadList{};
    std::unique_ptr<SS7Response> m_pResponse;
    std::vector<std::uint8_t> m_Conversion;
};
} // namespace tagserver
