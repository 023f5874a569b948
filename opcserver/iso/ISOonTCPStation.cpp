/*
 * Builds one ISO-on-TCP station from its section of the network file. It reads the keys and bounds
 * them, and it logs each bad slot, port or address and marks the station unusable. Only a usable
 * station gets its FIFO, request list and SPS reader, created in that order. The request list
 * reaches the reader only through callbacks that check m_pSPS, because the list exists before the
 * reader and outlives it in the destructor. Writes pass through the reader, and stopping or
 * destroying the station removes the reader before the list and the FIFO.
 */
#include "opcserver/iso/ISOonTCPStation.h"

#include "opcserver/base/Log.h"
#include "opcserver/iso/ISOonTCPBus.h"
#include "opcserver/networks/ProfileFile.h"

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CISOonTCPStation::";
// Text size handed to ReadCommonKeys for the station's common keys.
constexpr std::uint32_t kTextSize = 500;
// Longest remote address text read from the file.
constexpr std::uint32_t kAddressSize = 256;
} // namespace

CISOonTCPStation::CISOonTCPStation(const CProfileFile& file, const std::string& strSection,
                                   CISOonTCPBUS& bus)
    : CStation(bus, strSection), m_strLocalIPAddress(bus.GetLocalIPAddress())
{
    Log('T', kClass, "CISOonTCPStation", this, "Entry, pwcIniFile=%s, pwcStation=%s",
        file.GetName().c_str(), strSection.c_str());
    const char* szSection = strSection.c_str();
    const char* szFile = file.GetName().c_str();
    // A value below 2 becomes 1, so 0 or -3 read as 1, while 2 and above stay as written.
    m_nCyclicTime = file.GetInt(szSection, "CyclicTime", 1);
    if (m_nCyclicTime < 2)
        m_nCyclicTime = 1;
    m_strRemoteIPAddress = file.GetString(szSection, "RemoteIPAddress", "", kAddressSize);
    // The default -1 fails the range check below, so a station without SlotNo is unusable.
    m_nSlot = file.GetInt(szSection, "SlotNo", -1);
    m_nPingEnabled = file.GetInt(szSection, "PingEnabled", 1);
    m_nFastAckEnabled = file.GetInt(szSection, "FastAckEnabled", 0);
    // Not written by the editor: a PLC behind a port forwarding, or a
    // simulator that may not listen on the privileged port 102.
    m_nRemotePort = file.GetInt(szSection, "RemotePort", bus.GetProject().GetISOonTCPPort());
    ReadCommonKeys(file, kTextSize);
    m_nMaxPduSize = file.GetInt(szSection, "MaxPduSize", 960);
    // Any other size, for example 1000, falls back to 240 rather than to the default 960.
    if (m_nMaxPduSize != 240 && m_nMaxPduSize != 480 && m_nMaxPduSize != 960)
        m_nMaxPduSize = 240;

    CheckPLCType(file, true);
    // Every check runs even after one fails, so each bad key of the section is logged.
    if (m_nSlot < 0 || m_nSlot > 127)
    {
        Log('E', kClass, "CISOonTCPStation", this, "Invalid Slot-No (%d) for Station %s in File %s",
            m_nSlot, szSection, szFile);
        m_bInitOk = false;
    }
    if (m_nRemotePort < 1 || m_nRemotePort > 0xFFFF)
    {
        Log('E', kClass, "CISOonTCPStation", this,
            "Invalid Remote Port (%d) for Station %s in File %s", m_nRemotePort, szSection, szFile);
        m_bInitOk = false;
    }
    if (m_strRemoteIPAddress.empty())
    {
        Log('E', kClass, "CISOonTCPStation", this,
            "Invalid Remote IP-Address (%s) for Station %s in File %s",
            m_strRemoteIPAddress.c_str(), szSection, szFile);
        m_bInitOk = false;
    }
    CheckVariablesFile(file);
    Log('L', kClass, "CISOonTCPStation", this,
        "Station %s uses Remote-IP-Address %s:%d with Slot-No %d, dynamic Tags: %s, Variables "
        "file = %s",
        szSection, m_strRemoteIPAddress.c_str(), m_nRemotePort, m_nSlot, DynamicTagsText(),
        GetVariablesFile().c_str());
    // The variables are created even for an unusable station; the return below skips only the
    // reader's parts, which leaves GetFifo, GetRequestList and GetSPS null.
    CreateVariables(kClass);
    if (!m_bInitOk)
        return;
    m_pFifo = std::make_unique<CISOonTCPFifo>();
    // The list holds the station lock and the FIFO. Its first callback drops a record from the
    // reader's current batch, and its second wakes the reader when a record is queued. Both do
    // nothing while m_pSPS is null, which is the case until the reader is made and again after
    // StopReader or during destruction.
    m_pRequestList = std::make_unique<CISOonTCPRequestList>(
        m_StationLock, *m_pFifo,
        [this](CISOonTCPRequestListRecord* pRecord)
        {
            if (m_pSPS)
                m_pSPS->DeleteRequestListRecord(pRecord);
        },
        [this]
        {
            if (m_pSPS)
                m_pSPS->Wake();
        });
    // The reader gets its own copy of the settings, taken after the bounds above were applied.
    SISOonTCPConnection connection;
    connection.strLocalIPAddress = m_strLocalIPAddress;
    connection.iCyclicTime = m_nCyclicTime;
    connection.bPingEnabled = IsPingEnabled();
    connection.bFastAcknowledge = IsFastAckEnabled();
    connection.iMaxPduSize = m_nMaxPduSize;
    connection.usRemotePort = static_cast<std::uint16_t>(m_nRemotePort);
    m_pSPS =
        std::make_unique<CISOonTCPSPS>(bus, m_StationLock, *m_pRequestList, *m_pFifo, connection);
    // A thread that cannot be enabled makes the station unusable, although the reader object stays
    // in place.
    if (m_pSPS->EnableThread() != 0)
        m_bInitOk = false;
}

void CISOonTCPStation::RequestStopReader()
{
    // Returns at once; the thread ends later, when the reader is destroyed in StopReader or the
    // destructor.
    if (m_pSPS)
        m_pSPS->RequestStop();
}

void CISOonTCPStation::StopReader()
{
    // Not under the network lock: the worker takes it to deliver. The
    // server stops its clients before the project goes, so no write comes.
    m_pSPS.reset();
}

CISOonTCPStation::~CISOonTCPStation()
{
    Log('T', kClass, "~CISOonTCPStation", this, "Entry");
    // The reader stops first; the records leave the FIFO before it goes.
    m_pSPS.reset();
    // The request list refers to the FIFO, so it must go before the FIFO does.
    m_pRequestList.reset();
    m_pFifo.reset();
}

OpcQuality CISOonTCPStation::WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea,
                                             S7ItemType eType, std::uint32_t dwDBNumber,
                                             std::uint32_t dwByteNumber, std::uint32_t dwBit,
                                             std::uint32_t dwByteCount)
{
    // The reader is missing for an unusable station or after StopReader.
    if (!m_pSPS)
        return OPC_QUALITY_OUT_OF_SERVICE;
    // The station adds its own address and slot to the data point's item.
    return m_pSPS->WriteValueToPLC(pData, m_strRemoteIPAddress, m_nSlot, eArea, eType, dwDBNumber,
                                   dwByteNumber, dwBit, dwByteCount);
}
} // namespace tagserver
