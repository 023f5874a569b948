/*
 * Holds one network's settings and its devices, reading them from and writing them to the
 * network's project file. Each setter checks its value against the range, list or uniqueness rule
 * of its kind and, through Accept or SetInRange, stores it and marks m_bDataDirty; a refusal
 * leaves the member unchanged. Refresh loads the file, reads the general keys of the current
 * m_nNetworkType, keeps the keys it did not read, creates one device per section name and
 * refreshes each; Update writes the same keys back with the kept ones. ActNetwork and ActDevice
 * resolve the program-wide current selection and raise errInvalidCall when it names nothing.
 */
#include "editor/model/Network.h"

#include "editor/model/MainProcedures.h"
#include "editor/model/Numbers.h"
#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

namespace editor
{
namespace
{
// Compares a double with the listed integers, so a fractional value such as 19200.5 matches none
// of them.
bool IsListed(double dValue, std::initializer_list<std::int32_t> values)
{
    return std::any_of(values.begin(), values.end(), [&](std::int32_t n) { return n == dValue; });
}
} // namespace

cNetwork& ActNetwork()
{
    // Looked up by gnActNetwork in the loaded project; a number that names no network raises
    // errInvalidCall.
    const auto pNetwork = LoadedProject().Networks().Network(Main().gnActNetwork);
    if (!pNetwork)
        Raise(errInvalidCall);
    return *pNetwork;
}

cDevice& ActDevice()
{
    // Goes through ActNetwork, so an invalid network raises before gnActDevice is looked at.
    const auto pDevice = ActNetwork().Devices().Device(Main().gnActDevice);
    if (!pDevice)
        Raise(errInvalidCall);
    return *pDevice;
}

void cDevices::Refresh() const
{
    for (const auto& pDevice : *this)
        pDevice->Refresh();
}

// Each network reads its own file; the per-network results are dropped, so failures show only as
// load warnings.
void cNetworks::Refresh() const
{
    for (const auto& pNetwork : *this)
        pNetwork->Refresh();
}

std::string_view ProtocolText(std::int32_t nNetworkType)
{
    static constexpr std::string_view kTexts[] = {"MPIoverCOMPORT", "H1", "ISOoverTCPIP",
                                                  "RWoverTCPIP", "KVZoverTCPIP"};
    // Indexes 0 to 4 are the network types, in the same order as szNetworkTypeName's display
    // names; any other value gives an empty text instead of an out-of-range read.
    return nNetworkType >= 0 && nNetworkType <= 4 ? kTexts[nNetworkType] : "";
}

bool cNetwork::nNetworkType(std::int32_t nValue)
{
    // Only 0 to 4, one per entry of ProtocolText; the text "0/1/2/3/4" is what a refusal names.
    return SetInRange(m_nNetworkType, nValue, 0, 4, "0/1/2/3/4", m_bDataDirty);
}

std::string cNetwork::szNetworkTypeName() const
{
    static constexpr const char* kNames[] = {"MPI over COMPort", "H1", "ISO over TCP/IP",
                                             "Read/Write over TCP/IP", "KVZ over TCP/IP"};
    return m_nNetworkType >= 0 && m_nNetworkType <= 4 ? kNames[m_nNetworkType] : "";
}

bool cNetwork::szNetworkName(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    return Accept(m_szNetworkName, std::string(szValue), m_bDataDirty);
}

bool cNetwork::szFileName(std::string_view szValue)
{
    // A refused name leaves the devices alone; an accepted one is copied to every device, as
    // devices store their network's file name.
    if (!SetNonEmptyText(m_szFileName, szValue, m_bDataDirty))
        return false;
    for (const auto& pDevice : m_Devices)
        pDevice->szFileName(m_szFileName);
    return true;
}

std::string cNetwork::szFullName() const
{
    // Plain concatenation, relying on gszProjectPath ending in "/" as the editor's folders do.
    return Main().gszProjectPath + m_szFileName;
}

bool cNetwork::nMPI_COMPort(std::int32_t nValue)
{
    // The range comes first, so a port below 1 is refused without the project-wide uniqueness
    // scan.
    if (nValue < 1)
        return RefuseRange(">=1");
    const cOPC& project = LoadedProject();
    // Its own port again is no duplicate.
    if (nValue != m_nMPI_COMPort && !project.CheckMPICOMPortUnique(nValue))
        return Refuse(GetText(230));
    return Accept(m_nMPI_COMPort, nValue, m_bDataDirty);
}

bool cNetwork::nMPI_Baudrate(std::int32_t nValue)
{
    if (!IsListed(nValue, {19200, 38400, 57600, 115200}))
        return RefuseRange("19200/38400/57600/115200");
    return Accept(m_nMPI_Baudrate, nValue, m_bDataDirty);
}

bool cNetwork::nMPI_MaxMPINo(std::int32_t nValue)
{
    // The own-number message depends on the requested value, not on whether it was accepted.
    // Example: own number 20, new maximum 15: 15 is accepted and the message follows, while the
    // own number stays 20.
    const bool bAccepted = IsListed(nValue, {15, 31, 63, 126})
                               ? Accept(m_nMPI_MaxMPINo, nValue, m_bDataDirty)
                               : RefuseRange("15/31/63/126");
    if (nValue < m_nMPI_OwnMPINo)
        Notifier().ShowMessage(GetText(236));
    return bAccepted;
}

bool cNetwork::nMPI_OwnMPINo(std::int32_t nValue)
{
    // The upper bound is the current maximum, so the maximum must be set before the own number;
    // with a maximum of 31, 32 is refused as outside "0 <= x <= 31".
    if (nValue < 0 || nValue > m_nMPI_MaxMPINo)
        return RefuseRange("0 <= x <= " + std::to_string(m_nMPI_MaxMPINo));
    // The current number again is no duplicate of itself.
    if (nValue != m_nMPI_OwnMPINo && !ActNetwork().CheckMPISlaveNoUnique(nValue))
        return Refuse(GetText(229));
    return Accept(m_nMPI_OwnMPINo, nValue, m_bDataDirty);
}

bool cNetwork::nMPI_CyclicTime(std::int32_t nValue)
{
    return SetInRange(m_nMPI_CyclicTime, nValue, 20, 1000, "20..1000", m_bDataDirty);
}

bool cNetwork::nMPI_MaxSimLines(std::int32_t nValue)
{
    return SetInRange(m_nMPI_MaxSimLines, nValue, 1, 255, "1..255", m_bDataDirty);
}

bool cNetwork::szH1_LocalMACAddress(std::string_view szValue)
{
    return SetNonEmptyText(m_szH1_LocalMACAddress, szValue, m_bDataDirty);
}

bool cNetwork::szH1_BindMACAddress(std::string_view szValue)
{
    return SetNonEmptyText(m_szH1_BindMACAddress, szValue, m_bDataDirty);
}

bool cNetwork::nH1_CyclicTime(std::int32_t nValue)
{
    return SetInRange(m_nH1_CyclicTime, nValue, 50, 1000, "50..1000", m_bDataDirty);
}

// Shared by the three TCP types, each passing its own member. The checks run from text rules to
// empty to format to class, and the first failing one decides the message.
bool cNetwork::SetLocalIP(std::string& member, std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    if (szValue.empty())
        return RefuseRange(GetText(218));
    if (!IsValidIPAddress(szValue, true))
        return Refuse(GetText(232));
    std::string szMessage;
    if (!CheckIPAddressClass(szValue, szMessage))
        return Refuse(szMessage);
    return Accept(member, std::string(szValue), m_bDataDirty);
}

bool cNetwork::szTCPKVZ_LocalIP(std::string_view szValue)
{
    return SetLocalIP(m_szTCPKVZ_LocalIP, szValue);
}

bool cNetwork::szTCPISO_LocalIP(std::string_view szValue)
{
    return SetLocalIP(m_szTCPISO_LocalIP, szValue);
}

bool cNetwork::szTCPRW_LocalIP(std::string_view szValue)
{
    return SetLocalIP(m_szTCPRW_LocalIP, szValue);
}

bool cNetwork::CheckMPISlaveNoUnique(std::int32_t nNumber) const
{
    // Only MPI devices (type 0) are checked, and the network's own MPI number counts as taken too.
    // Example: own number 0 and a device at 2: 0 and 2 are taken, 3 is free.
    bool bUnique = true;
    RunGuarded("cNetwork.CheckMPISlaveNoUnique",
               [&]
               {
                   for (const auto& pDevice : m_Devices)
                       if (pDevice->nDeviceType() == 0 && pDevice->nMPI_SlaveNo() == nNumber)
                           bUnique = false;
                   if (nNumber == m_nMPI_OwnMPINo)
                       bUnique = false;
               });
    return bUnique;
}

bool cNetwork::CheckTCPRWPortNoUnique(std::int32_t nPort) const
{
    bool bUnique = true;
    // Port 0 never counts as a duplicate, so any number of devices may have it.
    if (nPort == 0)
        return bUnique;
    RunGuarded("cNetwork.CheckTCPRWPortNoUnique",
               [&]
               {
                   for (const auto& pDevice : m_Devices)
                       if (pDevice->nDeviceType() == 3 &&
                           (pDevice->nTCPRW_LocalPortRead() == nPort ||
                            pDevice->nTCPRW_LocalPortWrite() == nPort))
                           bUnique = false;
               });
    return bUnique;
}

bool cNetwork::CheckTCPKVZPortNoUnique(std::int32_t nPort, bool bLocal) const
{
    bool bUnique = true;
    RunGuarded("cNetwork.CheckTCPKVZPortNoUnique",
               [&]
               {
                   for (const auto& pDevice : m_Devices)
                   {
                       if (pDevice->nDeviceType() != 4)
                           continue;
                       // bLocal chooses which pair of a type-4 device's ports is compared, local
                       // read and write or remote read and write; the other pair is not looked at.
                       const bool bUsed = bLocal ? pDevice->nTCPKVZ_LocalPortRead() == nPort ||
                                                       pDevice->nTCPKVZ_LocalPortWrite() == nPort
                                                 : pDevice->nTCPKVZ_RemotePortRead() == nPort ||
                                                       pDevice->nTCPKVZ_RemotePortWrite() == nPort;
                       if (bUsed)
                           bUnique = false;
                   }
               });
    return bUnique;
}

std::int32_t cNetwork::GetNewMPISlaveNo() const
{
    std::int32_t nHighest = 0;
    for (const auto& pDevice : m_Devices)
        if (pDevice->nDeviceType() == 0)
            nHighest = std::max(nHighest, pDevice->nMPI_SlaveNo());
    // With no MPI device, or all at 0, the first suggestion is 2; otherwise one above the highest:
    // devices at 2 and 5 give 6. The network's own number is not taken into account.
    if (nHighest == 0)
        return 2;
    // Raised instead of wrapping past the int32 maximum.
    if (nHighest == std::numeric_limits<std::int32_t>::max())
        Raise(errOverflow);
    return nHighest + 1;
}

bool cNetwork::Refresh()
{
    bool bResult = true;
    RunGuarded(
        "cNetwork.Refresh",
        [&]
        {
            CProjectFileReader reader;
            // A file that cannot be loaded ends the body early; the second function given to
            // RunGuarded still clears m_bDataDirty.
            if (!reader.Load(m_szFileName))
            {
                // Another user's file, say: its stations are missing, not gone.
                if (ProjectFileExists(m_szFileName))
                    Main().gProjectFilesSeen.NoteUnreadable();
                Main().gLoadWarnings().AddWarning(wtNetwork, m_szNetworkName,
                                                  GetText(201) + " " + szFullName());
                bResult = false;
                return;
            }
            // The general keys are read before UnreadKeys, which then yields the rest; Update
            // writes those back through Keep.
            ReadGeneral(reader, bResult);
            m_KeptGeneral = reader.UnreadKeys(kGeneral);
            ReadDevices(reader);
            // Devices are first created with only type, name and file, then each reads its own
            // settings here.
            m_Devices.Refresh();
        },
        [&] { m_bDataDirty = false; });
    return bResult;
}

void cNetwork::ReadGeneral(const CProjectFileReader& reader, bool& bResult)
{
    // A key that is absent reads as the empty text.
    const auto value = [&](std::string_view szKey)
    { return reader.Value(kGeneral, szKey).value_or(""); };
    // A failed key adds a warning and makes Refresh return false, but reading goes on; the member
    // keeps its previous value.
    const auto warn = [&](const std::string& szText)
    {
        Main().gLoadWarnings().AddWarning(wtNetwork, m_szFileName, szText);
        bResult = false;
    };
    const auto readCount = [&](std::string_view szKey, std::int32_t& member)
    {
        const std::string szValue = value(szKey);
        if (const auto nValue = CountValue(szValue))
            member = *nValue;
        else
            warn(ReadError(szKey, szValue));
    };
    const auto readText = [&](std::string_view szKey, std::string& member)
    {
        const std::string szValue = value(szKey);
        if (szValue.empty())
            warn(ReadError(szKey, ""));
        else
            member = szValue;
    };
    // The local address of the TCP types; 0.0.0.0 means any interface.
    const auto readLocalIP = [&](std::string& member)
    {
        const std::string szValue = value("LocalIPAddress");
        std::string szMessage;
        if (szValue.empty() || !IsValidIPAddress(szValue, true))
            warn(ReadError("LocalIPAddress", szValue));
        else if (!CheckIPAddressClass(szValue, szMessage))
            warn(szMessage + " LocalIPAddress (" + szValue + ")");
        else
            member = szValue;
    };
    // A key of listed numbers takes the number its text begins with.
    const auto readListed = [&](std::string_view szKey, std::int32_t& member,
                                std::initializer_list<std::int32_t> values)
    {
        const auto dValue = LeadingNumber(value(szKey));
        if (dValue && IsListed(*dValue, values))
            member = static_cast<std::int32_t>(*dValue);
        else
            warn(GetText(207) + " " + std::string(szKey));
    };
    switch (m_nNetworkType)
    {
    case 0:
    {
        readListed("Baudrate", m_nMPI_Baudrate, {19200, 38400, 57600, 115200});
        const std::string szPort = value("ComPort");
        const auto nPort = CountValue(szPort);
        // CountValue must succeed and Val must be at least 1, so a port text of 0 is refused.
        if (!nPort || Val(szPort) < 1)
            warn(ReadError("ComPort", szPort));
        else
        {
            // A port that another network has keeps its warning but stays as
            // read, so that a save gives the file back as it was.
            if (!Main().gOPC || !Main().gOPC->CheckMPICOMPortUnique(*nPort))
                warn(ReadError("ComPort", szPort) + " " + GetText(230));
            m_nMPI_COMPort = *nPort;
        }
        readListed("MaxMPISlaveNo", m_nMPI_MaxMPINo, {15, 31, 63, 126});
        // The raw text is taken before readCount so the warning can quote what the file held.
        const std::string szOwn = value("OwnMPISlaveNo");
        readCount("OwnMPISlaveNo", m_nMPI_OwnMPINo);
        // Checked after both values are read; it adds a warning without setting bResult to false,
        // and both values stay as read.
        if (m_nMPI_MaxMPINo < m_nMPI_OwnMPINo)
            Main().gLoadWarnings().AddWarning(wtNetwork, m_szFileName,
                                              GetText(236) + " OwnMPISlaveNo (" + szOwn + ")");
        readCount("CyclicTime", m_nMPI_CyclicTime);
        readCount("MaxSimultaneousMPILines", m_nMPI_MaxSimLines);
        break;
    }
    case 1:
        readCount("CyclicTime", m_nH1_CyclicTime);
        readText("LocalMacAddress", m_szH1_LocalMACAddress);
        readText("BindMacAddress", m_szH1_BindMACAddress);
        break;
    case 2:
        readLocalIP(m_szTCPISO_LocalIP);
        break;
    case 3:
        readLocalIP(m_szTCPRW_LocalIP);
        break;
    case 4:
        readLocalIP(m_szTCPKVZ_LocalIP);
        break;
    // An unknown type reads no general keys at all.
    default:
        break;
    }
}

void cNetwork::ReadDevices(const CProjectFileReader& reader)
{
    for (const std::string& szName : reader.SectionNames())
    {
        // Each warning names the section as read, in parentheses after the text.
        const auto warn = [&](std::int32_t nText)
        {
            Main().gLoadWarnings().AddWarning(wtDevice, m_szFileName,
                                              GetText(nText) + " (" + szName + ")");
        };
        // A name that fails the parser's node-name check, or that another device already uses, is
        // still added, with a warning.
        if (const std::int32_t nText = NodeNameTextId(ParserLibrary().IsValidNodeName(szName)))
            warn(nText);
        if (Main().gOPC && !Main().gOPC->CheckDeviceNameUnique(szName))
            warn(211);
        auto pDevice = std::make_shared<cDevice>();
        pDevice->nDeviceType(m_nNetworkType);
        pDevice->szDeviceName(szName);
        pDevice->szFileName(m_szFileName);
        // Cleared after the setters, so a device just read counts as unchanged.
        pDevice->bDataDirty(false);
        // AddItem gives the device the next nID and reports its own failures.
        m_Devices.AddItem(std::move(pDevice));
    }
}

bool cNetwork::Update(CProjectFileText& text) const
{
    return RunGuarded("cNetwork.Update",
                      [&]
                      {
                          // An unwritable file ends the body before anything is added to text.
                          if (!ProjectFileWritable(wtNetwork, m_szFileName, 215, m_szNetworkName))
                              return;
                          // Keys are written per type in the order ReadGeneral reads them,
                          // followed by the kept keys of the file.
                          text.Section(kGeneral);
                          switch (m_nNetworkType)
                          {
                          case 0:
                              text.Key("Baudrate", m_nMPI_Baudrate);
                              text.Key("ComPort", m_nMPI_COMPort);
                              text.Key("MaxMPISlaveNo", m_nMPI_MaxMPINo);
                              text.Key("OwnMPISlaveNo", m_nMPI_OwnMPINo);
                              text.Key("CyclicTime", m_nMPI_CyclicTime);
                              text.Key("MaxSimultaneousMPILines", m_nMPI_MaxSimLines);
                              break;
                          case 1:
                              text.Key("CyclicTime", m_nH1_CyclicTime);
                              text.Key("LocalMacAddress", m_szH1_LocalMACAddress);
                              text.Key("BindMacAddress", m_szH1_BindMACAddress);
                              break;
                          case 2:
                              text.Key("LocalIPAddress", m_szTCPISO_LocalIP);
                              break;
                          case 3:
                              text.Key("LocalIPAddress", m_szTCPRW_LocalIP);
                              break;
                          case 4:
                              text.Key("LocalIPAddress", m_szTCPKVZ_LocalIP);
                              break;
                          default:
                              break;
                          }
                          text.Keep(m_KeptGeneral);
                          text.EndSection();
                      });
}

void cNetwork::Show(IGrid& grid) const
{
    RunGuarded(
        "cNetwork.Show",
        [&]
        {
            grid.SetRedraw(false);
            // Rows 1 and 2 hold the type name and file for every type; the type's own settings
            // follow from row 3 in the order pushed, which the grid's labels must match. For MPI
            // that fills rows 3 to 8.
            std::vector<std::string> values{szNetworkTypeName(), m_szFileName};
            switch (m_nNetworkType)
            {
            case 0:
                for (const std::int32_t nValue :
                     {m_nMPI_Baudrate, m_nMPI_COMPort, m_nMPI_MaxMPINo, m_nMPI_OwnMPINo,
                      m_nMPI_CyclicTime, m_nMPI_MaxSimLines})
                    values.push_back(std::to_string(nValue));
                break;
            case 1:
                // H1 shows the MAC addresses before the cycle time, unlike the order in the file.
                values.insert(values.end(), {m_szH1_LocalMACAddress, m_szH1_BindMACAddress,
                                             std::to_string(m_nH1_CyclicTime)});
                break;
            case 2:
                values.push_back(m_szTCPISO_LocalIP);
                break;
            case 3:
                values.push_back(m_szTCPRW_LocalIP);
                break;
            case 4:
                values.push_back(m_szTCPKVZ_LocalIP);
                break;
            default:
                break;
            }
            // Row 0 is the header and column 0 the labels, hence nRow + 1 and column 1; rows
            // beyond the values keep whatever text they had.
            for (std::size_t nRow = 0; nRow < values.size(); ++nRow)
                grid.SetCellText(static_cast<int>(nRow) + 1, 1, values[nRow]);
            // The grid is shown only once filled; the second function turns redraw back on even
            // when the body raised.
            GridSwitcher().SetVisible(&grid);
        },
        [&] { grid.SetRedraw(true); });
}
} // namespace editor
