#pragma once
// What a fetch/write station reads and writes with: its request list and
// FIFO, its read and write connections, the fetch in flight and the writer.
// The station's tick (timer thread) and its writes (OPC write transaction)
// both run under the network lock.

#include "opcserver/fetchwrite/RWTCPConnection.h"
#include "opcserver/fetchwrite/RWTCPFifo.h"
#include "opcserver/fetchwrite/RWTCPReader.h"
#include "opcserver/fetchwrite/RWTCPRequestList.h"
#include "opcserver/fetchwrite/RWTCPWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tagserver
{
struct SRWTCPDriverSettings
{
    SRWTCPStationNames names;     // station name, remote address text, PLC family
    std::string strRemoteHost;    // as written
    std::uint32_t ulLocalIp = 0;  // network order
    std::uint32_t ulRemoteIp = 0; // network order; kUseHostName: the host text is resolved
    std::uint16_t usLocalPortRead = 0;
    std::uint16_t usLocalPortWrite = 0;
    std::uint16_t usRemotePortRead = 0;
    std::uint16_t usRemotePortWrite = 0;
    bool bLogMessages = false;
    std::int32_t lMaxGapSize = CRWTCPRequestList::kDefaultMaxGapSize;
    bool bPingEnabled = true;
    std::filesystem::path logFolder;
};

class CRWTCPDriver : public IRWTCPRecordUser
{
public:
    explicit CRWTCPDriver(const SRWTCPDriverSettings& settings);
    CRWTCPDriver(const CRWTCPDriver&) = delete;
    CRWTCPDriver& operator=(const CRWTCPDriver&) = delete;

    // The sockets of both connections; false, with the error logged, when
    // one cannot be had.
    bool Create();

    int AddRequest(IRWTCPItem* pDataPoint, CRWTCPRequestListRecord*& pos);
    void RemoveRequest(IRWTCPItem* pDataPoint, CRWTCPRequestListRecord* pos);
    void DeleteRequestListRecord(CRWTCPRequestListRecord* pRecord) override;

    // One tick: the due scan, both connections kept, one step of the fetch.
    void OnTimerEvent();
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t ulBstNr, std::uint32_t ulByteNr, std::uint32_t ulBit,
                               std::uint32_t ulCountBytes);

    CRWTCPConnection& ReadConnection() { return m_ReadConnection; }
    CRWTCPConnection& WriteConnection() { return m_WriteConnection; }
    const CRWTCPRequestList& RequestList() const { return m_RequestList; }
    const CRWTCPReader& Reader() const { return m_Reader; }

private:
    const SRWTCPDriverSettings m_Settings;
    CRWTCPFifo m_Fifo;
    CRWTCPRequestList m_RequestList;
    // Destroyed read connection first, then the write connection.
    CRWTCPConnection m_WriteConnection;
    CRWTCPConnection m_ReadConnection;
    CRWTCPReader m_Reader;
    CRWTCPWriter m_Writer;
};
} // namespace tagserver
