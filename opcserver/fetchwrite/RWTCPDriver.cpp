/*
 * Holds the parts of one fetch/write station: a read and a write connection, the request list with
 * its FIFO, a reader that sends fetches for the list, and a writer for writes. The timer tick
 * drives the list, the connections and the reader in a fixed order. Data points join and leave the
 * list through AddRequest and RemoveRequest.
 */
#include "opcserver/fetchwrite/RWTCPDriver.h"

#include "opcserver/base/Log.h"

namespace tagserver
{
CRWTCPDriver::CRWTCPDriver(const SRWTCPDriverSettings& settings)
    : m_Settings(settings),
      m_WriteConnection("Write", settings.ulLocalIp, settings.usLocalPortWrite, settings.ulRemoteIp,
                        settings.usRemotePortWrite, settings.bPingEnabled, settings.strRemoteHost),
      m_ReadConnection("Read", settings.ulLocalIp, settings.usLocalPortRead, settings.ulRemoteIp,
                       settings.usRemotePortRead, settings.bPingEnabled, settings.strRemoteHost),
      m_Reader(m_RequestList, m_Fifo, m_ReadConnection, m_Settings.names),
      m_Writer(m_WriteConnection, m_Settings.names)
{
    m_RequestList.SetMaxGapSize(settings.lMaxGapSize);
    if (settings.bLogMessages)
    {
        m_ReadConnection.EnableLog(settings.logFolder, settings.names.strName);
        m_WriteConnection.EnableLog(settings.logFolder, settings.names.strName);
    }
}

bool CRWTCPDriver::Create()
{
    if (!m_ReadConnection.bCreate())
    {
        Log('E', "CRWTCPStation::", "CRWTCPStation", this,
            "create Socket for Read-Connection failed");
        return false;
    }
    // Reached only when the read socket was created; a failed read socket leaves the write socket
    // uncreated.
    if (!m_WriteConnection.bCreate())
    {
        Log('E', "CRWTCPStation::", "CRWTCPStation", this,
            "create Socket for Write-Connection failed");
        return false;
    }
    return true;
}

int CRWTCPDriver::AddRequest(IRWTCPItem* pDataPoint, CRWTCPRequestListRecord*& pos)
{
    return m_RequestList.AddRequest(m_Fifo, pDataPoint, pos);
}

void CRWTCPDriver::RemoveRequest(IRWTCPItem* pDataPoint, CRWTCPRequestListRecord* pos)
{
    // The list gets the driver itself, whose DeleteRequestListRecord passes records on to the
    // reader.
    m_RequestList.RemoveRequest(*this, m_Fifo, pDataPoint, pos);
}

void CRWTCPDriver::DeleteRequestListRecord(CRWTCPRequestListRecord* pRecord)
{
    m_Reader.DeleteRequestListRecord(pRecord);
}

void CRWTCPDriver::OnTimerEvent()
{
    // The list is updated before the connections are kept and before the reader sends. A read
    // issued in this tick therefore uses this tick's list and a connection opened just before it.
    m_RequestList.OnTimerEvent(m_Fifo);
    m_Writer.RenewClosedConnection();
    m_WriteConnection.Keep(m_Settings.names.strName, m_Settings.names.strAddressText);
    m_ReadConnection.Keep(m_Settings.names.strName, m_Settings.names.strAddressText);
    m_Reader.DoReadRequest();
}

OpcQuality CRWTCPDriver::WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea,
                                         S7ItemType eType, std::uint32_t ulBstNr,
                                         std::uint32_t ulByteNr, std::uint32_t ulBit,
                                         std::uint32_t ulCountBytes)
{
    return m_Writer.WriteValueToPLC(pData, eArea, eType, ulBstNr, ulByteNr, ulBit, ulCountBytes);
}
} // namespace tagserver
