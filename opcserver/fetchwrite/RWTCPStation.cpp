/*
 * Builds a fetch/write station from its section of a profile file: the remote host text and its
 * address, the four ports, logging, gap limit and ping. Each check that fails logs and clears
 * m_bInitOk, and the checks go on so that all bad values are logged. The variables are created
 * either way; the driver only when all checks passed, and its sockets then decide m_bInitOk. Timer
 * ticks and writes go to the driver; without one, ticks do nothing and writes give COMM_FAILURE.
 */
#include "opcserver/fetchwrite/RWTCPStation.h"

#include "opcserver/base/Log.h"
#include "opcserver/fetchwrite/RWTCPBus.h"
#include "opcserver/networks/ProfileFile.h"

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CRWTCPStation::";
constexpr std::uint32_t kTextSize = 1024;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;
} // namespace

CRWTCPStation::CRWTCPStation(const CProfileFile& file, const std::string& strSection,
                             CRWTCPBUS& bus)
    : CStation(bus, strSection)
{
    Log('T', kClass, "CRWTCPStation", this, "Entry, pwcIniFile=%s, pwcStation=%s",
        file.GetName().c_str(), strSection.c_str());
    const char* szSection = strSection.c_str();
    m_strRemoteHost = file.GetString(szSection, "RemoteIPAddress", "0.0.0.0", kTextSize);
    m_dwRemoteIPAddress = AddressOfText(m_strRemoteHost);
    // When the text yields all ones, the station is named by the host text as written; otherwise
    // by the dotted form of the address.
    m_strRemoteAddress =
        m_dwRemoteIPAddress == kAllOnes ? m_strRemoteHost : DottedAddress(m_dwRemoteIPAddress);
    m_nLocalPortRead = file.GetInt(szSection, "LocalPortRead", 0);
    m_nLocalPortWrite = file.GetInt(szSection, "LocalPortWrite", 0);
    m_nRemotePortRead = file.GetInt(szSection, "RemotePortRead", 0);
    m_nRemotePortWrite = file.GetInt(szSection, "RemotePortWrite", 0);
    m_nLogMessages = file.GetInt(szSection, "LogMessages", 0);
    ReadCommonKeys(file, kTextSize);
    m_nMaxGapSize = file.GetInt(szSection, "MaxGapSize", 30);
    m_nPingEnabled = file.GetInt(szSection, "PingEnabled", 1);

    CheckPLCType(file, false);
    if (m_dwRemoteIPAddress == 0)
    {
        Log('E', kClass, "CRWTCPStation", this,
            "Invalid TCP/IP-Address (%s) for Station %s in File %s", m_strRemoteAddress.c_str(),
            szSection, file.GetName().c_str());
        m_bInitOk = false;
    }
    CheckPorts(file);
    CheckVariablesFile(file);
    Log('L', kClass, "CRWTCPStation", this,
        "Station %s uses TCP/IP-Address %s, Read-LocalPortNo %d, Read-RemotePortNo %d, "
        "Write-LocalPortNo %d, Write-RemotePortNo %d, dynamic Tags: %s, Variables file = %s",
        szSection, m_strRemoteAddress.c_str(), m_nLocalPortRead, m_nRemotePortRead,
        m_nLocalPortWrite, m_nRemotePortWrite, DynamicTagsText(), GetVariablesFile().c_str());
    // Variables exist even for a station that failed its checks; only its driver is missing.
    CreateVariables(kClass);
    if (m_bInitOk)
        CreateDriver(bus);
}

CRWTCPStation::~CRWTCPStation()
{
    Log('T', kClass, "~CRWTCPStation", this, "Entry");
    // The driver, with its connections, goes before the station's other members and before its
    // base.
    m_pDriver.reset();
}

void CRWTCPStation::CreateDriver(const CRWTCPBUS& bus)
{
    SRWTCPDriverSettings settings;
    settings.names = {GetName(), m_strRemoteAddress, GetPLCType()};
    settings.strRemoteHost = m_strRemoteHost;
    settings.ulLocalIp = bus.GetLocalIPAddress();
    settings.ulRemoteIp = m_dwRemoteIPAddress;
    settings.usLocalPortRead = static_cast<std::uint16_t>(m_nLocalPortRead);
    settings.usLocalPortWrite = static_cast<std::uint16_t>(m_nLocalPortWrite);
    settings.usRemotePortRead = static_cast<std::uint16_t>(m_nRemotePortRead);
    settings.usRemotePortWrite = static_cast<std::uint16_t>(m_nRemotePortWrite);
    settings.bLogMessages = m_nLogMessages != 0;
    settings.lMaxGapSize = m_nMaxGapSize;
    settings.bPingEnabled = m_nPingEnabled != 0;
    settings.logFolder = bus.GetProject().GetLogFolder();
    m_pDriver = std::make_unique<CRWTCPDriver>(settings);
    // The checks passed, so the result of creating the sockets alone decides m_bInitOk.
    m_bInitOk = m_pDriver->Create();
}

void CRWTCPStation::OnTimerEvent()
{
    // No driver when the checks failed, so the tick does nothing.
    if (m_pDriver)
        m_pDriver->OnTimerEvent();
}

void CRWTCPStation::CheckPorts(const CProfileFile& file)
{
    const char* szStation = GetName().c_str();
    const char* szFile = file.GetName().c_str();
    // 0 is also what a missing key gives.
    if (m_nRemotePortRead == 0)
    {
        Log('E', kClass, "CRWTCPStation", this,
            "Invalid remote Port-No (%d) for Read for Station %s in File %s", m_nRemotePortRead,
            szStation, szFile);
        m_bInitOk = false;
    }
    if (m_nRemotePortWrite == 0)
    {
        Log('E', kClass, "CRWTCPStation", this,
            "Invalid remote Port-No (%d) for Write for Station %s in File %s", m_nRemotePortWrite,
            szStation, szFile);
        m_bInitOk = false;
    }
    // This also holds when both are 0, so a station with neither key gets three errors.
    if (m_nRemotePortRead == m_nRemotePortWrite)
    {
        Log('E', kClass, "CRWTCPStation", this,
            "The remote port numbers must be different for Station %s in File %s", szStation,
            szFile);
        m_bInitOk = false;
    }
    // Local ports 0 and 0 pass, as do 0 and 2000; 2000 and 2000 fail.
    if ((m_nLocalPortRead != 0 || m_nLocalPortWrite != 0) && m_nLocalPortRead == m_nLocalPortWrite)
    {
        Log('E', kClass, "CRWTCPStation", this,
            "The local port numbers must be different for Station %s in File %s", szStation,
            szFile);
        m_bInitOk = false;
    }
}

OpcQuality CRWTCPStation::WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea,
                                          S7ItemType eType, std::uint32_t dwDBNumber,
                                          std::uint32_t dwByteNumber, std::uint32_t dwBit,
                                          std::uint32_t dwByteCount)
{
    // No driver: the write fails at once, with nothing sent.
    if (!m_pDriver)
        return OPC_QUALITY_COMM_FAILURE;
    return m_pDriver->WriteValueToPLC(pData, eArea, eType, dwDBNumber, dwByteNumber, dwBit,
                                      dwByteCount);
}
} // namespace tagserver
