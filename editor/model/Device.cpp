/*
 * Holds one device of a network file: its type, 0 to 4 (MPI over COMPort, H1, ISO, Read/Write or
 * KVZ over TCP/IP), picks which group of members counts. Refresh loads the device's section
 * through CSectionReading, where a missing or bad key becomes a load warning and leaves the member
 * as it was. The setters check a value typed by the user, refuse it with a message or store it and
 * set m_bDataDirty; port and slave number checks ask the active network about duplicates. Update
 * and WriteSection write the keys back, followed by the keys that reading left unread, and Show
 * fills the property grid and hands the tag grid to m_Tags.
 */
#include "editor/model/Device.h"

#include "editor/model/MainProcedures.h"
#include "editor/model/Numbers.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"
#include "platform/IniFile.h"

#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace editor
{
namespace
{
// The PLC type texts 1, 2, 3 of the file; the KVZ and RW types know two.
constexpr std::string_view kPlcTypes[] = {"S7", "S5", "RUVI IEC1131"};

// Types run from 1, so type 1 is kPlcTypes[0]. The KVZ and RW callers pass nKnown 2, so their type
// 3 gives an empty text, and WriteSection then writes no PLCType key.
std::string PlcTypeText(std::int32_t nType, std::int32_t nKnown)
{
    return nType >= 1 && nType <= nKnown ? std::string(kPlcTypes[nType - 1]) : std::string();
}

// The keys of one device section as reading takes them: a value that is
// missing, empty or fails its test is a load warning and leaves the member.
class CSectionReading
{
public:
    // The reader and the file name are kept by reference, so an instance must not outlive them;
    // ReadSection only builds one as a local. The section name is copied.
    CSectionReading(const CProjectFileReader& reader, std::string_view szSection,
                    const std::string& szFileName)
        : m_Reader(reader), m_szSection(szSection), m_szFileName(szFileName)
    {
    }

    std::string Value(std::string_view szKey) const
    {
        // A key that is missing reads as an empty text, so every check below that refuses an empty
        // text treats missing and empty alike.
        return m_Reader.Value(m_szSection, szKey).value_or("");
    }
    void Warn(const std::string& szText) const
    {
        Main().gLoadWarnings().AddWarning(wtDevice, m_szFileName, szText);
    }
    // W1: text 207, the key and the value.
    void BadValue(std::string_view szKey, std::string_view szValue) const
    {
        Warn(ReadError(szKey, szValue));
    }
    // The whole text a number of at least 0 and at most dHigh.
    void Count(std::string_view szKey, std::int32_t& member,
               double dHigh = std::numeric_limits<double>::infinity()) const
    {
        // CountValue decides whether the whole text is a count; the upper bound is tested on
        // LeadingNumber's value. For example, SlotNo "300" with dHigh 255 gives a warning and
        // leaves the slot number as it was.
        const std::string szValue = Value(szKey);
        const auto nValue = CountValue(szValue);
        if (nValue && *LeadingNumber(szValue) <= dHigh)
            member = *nValue;
        else
            BadValue(szKey, szValue);
    }
    void Text(std::string_view szKey, std::string& member) const
    {
        const std::string szValue = Value(szKey);
        if (szValue.empty())
            BadValue(szKey, szValue);
        else
            member = szValue;
    }
    // One of the words without regard to case: its position from 1, or none.
    std::optional<std::int32_t> Word(std::string_view szKey,
                                     std::initializer_list<std::string_view> words) const
    {
        const std::string szValue = Value(szKey);
        // Positions follow the order of the list: "rw" tested against {"RO", "RW", "OFF"} gives 2.
        // An empty value never matches, and any miss gives the warning and no position.
        std::int32_t nPosition = 1;
        for (const std::string_view szWord : words)
        {
            if (!szValue.empty() && platform::EqualsNoCase(szValue, szWord))
                return nPosition;
            ++nPosition;
        }
        BadValue(szKey, szValue);
        return std::nullopt;
    }
    // A word stored in capitals.
    void UpperWord(std::string_view szKey, std::string& member,
                   std::initializer_list<std::string_view> words) const
    {
        // On a match the value is read again and stored in capitals, so "ro" is kept as "RO"; on a
        // miss the member stays and Word has already warned.
        if (Word(szKey, words))
            member = UCase(Value(szKey));
    }
    // The number the text begins with, within the bounds; no test that the
    // whole text is numeric ("960 bytes" is 960).
    std::optional<std::int32_t> Bounded(std::string_view szKey, double dLow, double dHigh) const
    {
        const std::string szValue = Value(szKey);
        const auto dValue = LeadingNumber(szValue);
        // An empty text, a text with no leading number, or a number outside the bounds gives the
        // warning; "250" for MaxGapSize (0 to 200) is refused.
        if (szValue.empty() || !dValue || *dValue < dLow || *dValue > dHigh)
        {
            BadValue(szKey, szValue);
            return std::nullopt;
        }
        return CLng(*dValue);
    }
    void Bounded(std::string_view szKey, std::int32_t& member, double dLow, double dHigh) const
    {
        if (const auto nValue = Bounded(szKey, dLow, dHigh))
            member = *nValue;
    }

private:
    const CProjectFileReader& m_Reader;
    std::string m_szSection;
    const std::string& m_szFileName;
};

// A remote station's address; a text no station can have is refused with
// text 232 and the old address stays.
bool SetRemoteHost(std::string& member, std::string_view szValue, bool& bDirty)
{
    // Every text setter first runs CheckAnsiText and returns false at once when it fails, before
    // any test of range or form.
    if (!CheckAnsiText(szValue))
        return false;
    // An empty address is refused with the range text 218 before the address form is tested, so
    // the user sees what is expected rather than the invalid address message.
    if (szValue.empty())
        return RefuseRange(GetText(218));
    if (!IsValidRemoteHost(szValue))
        return Refuse(GetText(232));
    return Accept(member, std::string(szValue), bDirty);
}

bool SetDynamicTags(std::string& member, std::string_view szValue, bool& bDirty)
{
    if (!CheckAnsiText(szValue))
        return false;
    // The word is trimmed and capitalised before the test and is stored that way: " rw " becomes
    // "RW".
    const std::string szWord = UCase(Trim(szValue));
    if (szWord != "RO" && szWord != "RW" && szWord != "OFF")
        return RefuseRange("RO / RW / OFF");
    return Accept(member, szWord, bDirty);
}

bool SetSimulation(std::string& member, std::string_view szValue, bool& bDirty)
{
    if (!CheckAnsiText(szValue))
        return false;
    const std::string szWord = UCase(Trim(szValue));
    if (szWord != "ON" && szWord != "OFF")
        return RefuseRange("ON/OFF");
    return Accept(member, std::string(szValue), bDirty);
}

// A port in its range that the current network has free; the device's own
// port again is no duplicate of itself.
bool SetPort(std::int32_t& member, std::int32_t nValue, std::int32_t nLow, std::string_view szRange,
             const std::function<bool(const cNetwork&)>& isFree, bool& bDirty)
{
    // The range is nLow to 65535. The network is only asked when the value changes, because
    // re-entering the device's own port, say 5000, would otherwise count as taken by itself.
    if (nValue < nLow || nValue > 65535)
        return RefuseRange(szRange);
    if (nValue != member && !isFree(ActNetwork()))
        return Refuse(GetText(233));
    return Accept(member, nValue, bDirty);
}

// A PLC type text: exactly one of the texts, the number set through nSet.
bool SetPlcTypeText(std::string_view szValue, std::int32_t nKnown, std::string_view szRange,
                    const std::function<bool(std::int32_t)>& nSet)
{
    // The match is exact and case-sensitive: "s7" finds no type and is refused with the range
    // text.
    for (std::int32_t nType = 1; nType <= nKnown; ++nType)
        if (szValue == kPlcTypes[nType - 1])
            return nSet(nType);
    return RefuseRange(szRange);
}

// The order of these lists is the position that Word returns; UpperWord only tests for a match.
const std::initializer_list<std::string_view> kDynamicTags = {"RO", "RW", "OFF"};
const std::initializer_list<std::string_view> kSimulation = {"ON", "OFF"};
} // namespace

bool cDevice::nDeviceType(std::int32_t nValue)
{
    // 0 to 4 are the values that the switches in this file handle; the name table in
    // szDeviceTypeName uses the same order.
    return SetInRange(m_nDeviceType, nValue, 0, 4, "0/1/2/3/4", m_bDataDirty);
}

std::string cDevice::szDeviceTypeName() const
{
    static constexpr const char* kNames[] = {"MPI over COMPort", "H1", "ISO over TCP/IP",
                                             "Read/Write over TCP/IP", "KVZ over TCP/IP"};
    // A type outside 0 to 4 shows a fixed fallback name instead of indexing past the table.
    return m_nDeviceType >= 0 && m_nDeviceType <= 4 ? kNames[m_nDeviceType] : "unbekannt !!!";
}

bool cDevice::szDeviceName(std::string_view szValue)
{
    return SetNonEmptyText(m_szDeviceName, szValue, m_bDataDirty);
}

bool cDevice::szFileName(std::string_view szValue)
{
    return SetNonEmptyText(m_szFileName, szValue, m_bDataDirty);
}

bool cDevice::szTagFileName(std::string_view szValue)
{
    // m_Tags decides whether the name is accepted; the device is marked dirty only when it is.
    if (!m_Tags.szFileName(szValue))
        return false;
    m_bDataDirty = true;
    return true;
}

bool cDevice::nMPI_SlaveNo(std::int32_t nValue)
{
    // A negative number is refused first. A changed number is then checked against the active
    // network's other devices and refused with text 229 if another device already uses it.
    if (nValue < 0)
        return RefuseRange(">=0");
    // The device's own number again is no duplicate of itself.
    if (nValue != m_nMPI_SlaveNo && !ActNetwork().CheckMPISlaveNoUnique(nValue))
        return Refuse(GetText(229));
    return Accept(m_nMPI_SlaveNo, nValue, m_bDataDirty);
}

bool cDevice::szMPI_DynamicTags(std::string_view szValue)
{
    return SetDynamicTags(m_szMPI_DynamicTags, szValue, m_bDataDirty);
}

void cDevice::szMPI_PLCType(std::string_view szValue)
{
    // Only "S7" sets the type, through nMPI_PLCType; any other text is ignored without a message
    // or a result.
    if (szValue == "S7")
        nMPI_PLCType(1);
}

bool cDevice::szMPI_Simulation(std::string_view szValue)
{
    return SetSimulation(m_szMPI_Simulation, szValue, m_bDataDirty);
}

bool cDevice::szH1_LocalTSAP(std::string_view szValue)
{
    return SetNonEmptyText(m_szH1_LocalTSAP, szValue, m_bDataDirty);
}

bool cDevice::szH1_RemoteTSAP(std::string_view szValue)
{
    return SetNonEmptyText(m_szH1_RemoteTSAP, szValue, m_bDataDirty);
}

bool cDevice::szH1_RemoteMACAddress(std::string_view szValue)
{
    return SetNonEmptyText(m_szH1_RemoteMACAddress, szValue, m_bDataDirty);
}

bool cDevice::szH1_Active(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    const std::string szWord = UCase(szValue);
    // The match ignores case and the member is stored in lower case, so "REMOTE" is kept as
    // "remote". Reading the file (ReadSection) keeps the case as written.
    if (szWord == "REMOTE")
        return Accept(m_szH1_Active, std::string("remote"), m_bDataDirty);
    if (szWord == "LOCAL")
        return Accept(m_szH1_Active, std::string("local"), m_bDataDirty);
    return RefuseRange("remote/local");
}

bool cDevice::szH1_DynamicTags(std::string_view szValue)
{
    return SetDynamicTags(m_szH1_DynamicTags, szValue, m_bDataDirty);
}

bool cDevice::nH1_PLCType(std::int32_t nValue)
{
    return SetInRange(m_nH1_PLCType, nValue, 1, 3, "1/2/3", m_bDataDirty);
}

bool cDevice::szH1_PLCType(std::string_view szValue)
{
    return SetPlcTypeText(szValue, 3, "S7/S5/RUVI IEC1131",
                          [&](std::int32_t nType) { return nH1_PLCType(nType); });
}

bool cDevice::szH1_Simulation(std::string_view szValue)
{
    return SetSimulation(m_szH1_Simulation, szValue, m_bDataDirty);
}

void cDevice::szTCPISO_PLCType(std::string_view szValue)
{
    if (szValue == "S7")
        nTCPISO_PLCType(1);
}

bool cDevice::nTCPISO_SlotNo(std::int32_t nValue)
{
    return SetInRange(m_nTCPISO_SlotNo, nValue, 0, 255, "0 .. 255", m_bDataDirty);
}

bool cDevice::szTCPISO_RemoteIP(std::string_view szValue)
{
    return SetRemoteHost(m_szTCPISO_RemoteIP, szValue, m_bDataDirty);
}

bool cDevice::szTCPISO_DynamicTags(std::string_view szValue)
{
    return SetDynamicTags(m_szTCPISO_DynamicTags, szValue, m_bDataDirty);
}

bool cDevice::nTCPISO_CyclicTime(std::int32_t nValue)
{
    return SetInRange(m_nTCPISO_CyclicTime, nValue, 1, 1000, "1..1000", m_bDataDirty);
}

bool cDevice::szTCPISO_Simulation(std::string_view szValue)
{
    return SetSimulation(m_szTCPISO_Simulation, szValue, m_bDataDirty);
}

bool cDevice::nTCPISO_PingEnabled(std::int32_t nValue)
{
    return SetInRange(m_nTCPISO_PingEnabled, nValue, 0, 1, "0 .. 1", m_bDataDirty);
}

bool cDevice::nTCPISO_MaxPDUSize(std::int32_t nValue)
{
    // Only these three sizes are accepted; reading the file accepts the same three.
    if (nValue != 240 && nValue != 480 && nValue != 960)
        return RefuseRange("240, 480, 960");
    return Accept(m_nTCPISO_MaxPDUSize, nValue, m_bDataDirty);
}

bool cDevice::nTCPKVZ_LocalPortRead(std::int32_t nValue)
{
    // The local ports take true in the duplicate check and the remote ports
    // (nTCPKVZ_RemotePortRead and nTCPKVZ_RemotePortWrite) take false, with ranges starting at 0
    // and 1 respectively.
    return SetPort(m_nTCPKVZ_LocalPortRead, nValue, 0, "0 .. 65535",
                   [&](const cNetwork& network)
                   { return network.CheckTCPKVZPortNoUnique(nValue, true); },
                   m_bDataDirty);
}

bool cDevice::nTCPKVZ_LocalPortWrite(std::int32_t nValue)
{
    return SetPort(m_nTCPKVZ_LocalPortWrite, nValue, 0, "0 .. 65535",
                   [&](const cNetwork& network)
                   { return network.CheckTCPKVZPortNoUnique(nValue, true); },
                   m_bDataDirty);
}

bool cDevice::szTCPKVZ_RemoteIP(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    if (szValue.empty())
        return RefuseRange(GetText(218));
    if (!IsValidIPAddress(szValue, false))
        return Refuse(GetText(232));
    std::string szMessage;
    // The class check fills szMessage, and that text is the refusal that the user sees.
    if (!CheckIPAddressClass(szValue, szMessage))
        return Refuse(szMessage);
    return Accept(m_szTCPKVZ_RemoteIP, std::string(szValue), m_bDataDirty);
}

bool cDevice::nTCPKVZ_RemotePortRead(std::int32_t nValue)
{
    return SetPort(m_nTCPKVZ_RemotePortRead, nValue, 1, "1 .. 65535",
                   [&](const cNetwork& network)
                   { return network.CheckTCPKVZPortNoUnique(nValue, false); },
                   m_bDataDirty);
}

bool cDevice::nTCPKVZ_RemotePortWrite(std::int32_t nValue)
{
    return SetPort(m_nTCPKVZ_RemotePortWrite, nValue, 1, "1 .. 65535",
                   [&](const cNetwork& network)
                   { return network.CheckTCPKVZPortNoUnique(nValue, false); },
                   m_bDataDirty);
}

bool cDevice::szTCPKVZ_DynamicTags(std::string_view szValue)
{
    return SetDynamicTags(m_szTCPKVZ_DynamicTags, szValue, m_bDataDirty);
}

bool cDevice::nTCPKVZ_PLCType(std::int32_t nValue)
{
    return SetInRange(m_nTCPKVZ_PLCType, nValue, 1, 2, "1/2", m_bDataDirty);
}

bool cDevice::szTCPKVZ_PLCType(std::string_view szValue)
{
    return SetPlcTypeText(szValue, 2, "S7/S5",
                          [&](std::int32_t nType) { return nTCPKVZ_PLCType(nType); });
}

bool cDevice::szTCPKVZ_Simulation(std::string_view szValue)
{
    return SetSimulation(m_szTCPKVZ_Simulation, szValue, m_bDataDirty);
}

bool cDevice::nTCPRW_LocalPortRead(std::int32_t nValue)
{
    return SetPort(m_nTCPRW_LocalPortRead, nValue, 0, "0 .. 65535",
                   [&](const cNetwork& network) { return network.CheckTCPRWPortNoUnique(nValue); },
                   m_bDataDirty);
}

bool cDevice::nTCPRW_LocalPortWrite(std::int32_t nValue)
{
    return SetPort(m_nTCPRW_LocalPortWrite, nValue, 0, "0 .. 65535",
                   [&](const cNetwork& network) { return network.CheckTCPRWPortNoUnique(nValue); },
                   m_bDataDirty);
}

bool cDevice::szTCPRW_RemoteIP(std::string_view szValue)
{
    return SetRemoteHost(m_szTCPRW_RemoteIP, szValue, m_bDataDirty);
}

namespace
{
// A remote RW port: 0 (none) always, else 1 to 65535 and not the other one.
bool SetRemoteRWPort(std::int32_t& member, std::int32_t nValue, std::int32_t nOther, bool& bDirty)
{
    // 0 is accepted even when the other port is also 0. A non-zero port equal to the other one is
    // refused with text 235: Read 2000 while Write is 2000 fails.
    if (nValue != 0)
    {
        if (nValue < 1 || nValue > 65535)
            return RefuseRange("1 .. 65535");
        if (nValue == nOther)
            return Refuse(GetText(235));
    }
    return Accept(member, nValue, bDirty);
}
} // namespace

bool cDevice::nTCPRW_RemotePortRead(std::int32_t nValue)
{
    return SetRemoteRWPort(m_nTCPRW_RemotePortRead, nValue, m_nTCPRW_RemotePortWrite, m_bDataDirty);
}

bool cDevice::nTCPRW_RemotePortWrite(std::int32_t nValue)
{
    return SetRemoteRWPort(m_nTCPRW_RemotePortWrite, nValue, m_nTCPRW_RemotePortRead, m_bDataDirty);
}

bool cDevice::szTCPRW_DynamicTags(std::string_view szValue)
{
    return SetDynamicTags(m_szTCPRW_DynamicTags, szValue, m_bDataDirty);
}

bool cDevice::nTCPRW_PLCType(std::int32_t nValue)
{
    return SetInRange(m_nTCPRW_PLCType, nValue, 1, 2, "1/2", m_bDataDirty);
}

bool cDevice::szTCPRW_PLCType(std::string_view szValue)
{
    return SetPlcTypeText(szValue, 2, "S7/S5",
                          [&](std::int32_t nType) { return nTCPRW_PLCType(nType); });
}

bool cDevice::szTCPRW_Simulation(std::string_view szValue)
{
    return SetSimulation(m_szTCPRW_Simulation, szValue, m_bDataDirty);
}

bool cDevice::nTCPRW_MaxGapSize(std::int32_t nValue)
{
    // 0 is turned down with false and no message. Values from 1 to 200 are stored as decimal text,
    // which the getter converts back.
    if (nValue == 0)
        return false;
    if (nValue < 1 || nValue > 200)
        return RefuseRange("0 .. 200");
    return Accept(m_szTCPRW_MaxGapSize, std::to_string(nValue), m_bDataDirty);
}

bool cDevice::nTCPRW_PingEnabled(std::int32_t nValue)
{
    return SetInRange(m_nTCPRW_PingEnabled, nValue, 0, 1, "0 .. 1", m_bDataDirty);
}

std::string cDevice::szH1_PLCType() const
{
    return PlcTypeText(m_nH1_PLCType, 3);
}

std::string cDevice::szTCPKVZ_PLCType() const
{
    return PlcTypeText(m_nTCPKVZ_PLCType, 2);
}

std::string cDevice::szTCPRW_PLCType() const
{
    return PlcTypeText(m_nTCPRW_PLCType, 2);
}

std::int32_t cDevice::nTCPRW_MaxGapSize() const
{
    // The member is kept as text, so the number shown comes from converting it with CLng.
    return CLng(std::string_view(m_szTCPRW_MaxGapSize));
}

std::string cDevice::szFullName() const
{
    // No separator is inserted, so gszProjectPath must already end with one for the result to be a
    // path inside the project folder.
    return Main().gszProjectPath + m_szFileName;
}

std::int32_t cDevice::TagPlcType() const
{
    // ISO (type 2) and unknown types fall to the default 1; ReadSection also forces the MPI and
    // ISO types to 1.
    switch (m_nDeviceType)
    {
    case 0:
        return m_nMPI_PLCType;
    case 1:
        return m_nH1_PLCType;
    case 3:
        return m_nTCPRW_PLCType;
    case 4:
        return m_nTCPKVZ_PLCType;
    default:
        return 1;
    }
}

void cDevice::Refresh()
{
    RunGuarded("cDevice.Refresh",
               [&]
               {
                   // A network file that cannot be read reads as a section without keys.
                   CProjectFileReader reader;
                   // The order matters: the section is read first, then the keys it did not take
                   // are kept for WriteSection, and only then is the dirty flag cleared.
                   // readTagFile calls szTagFileName, which sets the flag, so clearing it earlier
                   // would leave a freshly loaded device marked as changed.
                   reader.Load(m_szFileName);
                   ReadSection(reader);
                   m_KeptKeys = reader.UnreadKeys(m_szDeviceName);
                   bDataDirty(false);
                   // Tags are only refreshed for a known type, with that type's PLC type from
                   // TagPlcType.
                   if (m_nDeviceType >= 0 && m_nDeviceType <= 4)
                       m_Tags.Refresh(m_nDeviceType, TagPlcType());
               });
}

void cDevice::ReadSection(const CProjectFileReader& reader)
{
    // The device name doubles as the section name, so renaming the device changes which section is
    // read and written.
    const CSectionReading read(reader, m_szDeviceName, m_szFileName);
    // An empty name warns and sets nothing. The project-wide duplicate test runs only for MPI, RW
    // and KVZ, and only while a project exists. A name not ending in ".CSV" in any case, such as
    // "Oven.txt", warns but is still passed to szTagFileName.
    const auto readTagFile = [&](bool bUniqueTest)
    {
        const std::string szValue = read.Value("Variables");
        if (szValue.empty())
            return read.BadValue("Variables", szValue);
        if (bUniqueTest && Main().gOPC && !Main().gOPC->CheckFilenameUnique(szValue))
            read.Warn(GetText(212) + " (" + szValue + ")");
        if (szValue.size() < 4 || UCase(szValue.substr(szValue.size() - 4)) != ".CSV")
            read.Warn(GetText(219) + " Variables (" + szValue + ")");
        szTagFileName(szValue);
    };
    switch (m_nDeviceType)
    {
    case 0:
        read.Count("MPISlaveNo", m_nMPI_SlaveNo);
        readTagFile(true);
        read.UpperWord("DynamicTags", m_szMPI_DynamicTags, kDynamicTags);
        // The MPI PLC type is not read from the file; it is always 1.
        m_nMPI_PLCType = 1;
        read.UpperWord("Simulation", m_szMPI_Simulation, kSimulation);
        break;
    case 1:
        read.Text("LocalTSAP", m_szH1_LocalTSAP);
        read.Text("RemoteTSAP", m_szH1_RemoteTSAP);
        read.Text("RemoteMacAddress", m_szH1_RemoteMACAddress);
        if (read.Word("Active", {"remote", "local"}))
            m_szH1_Active = read.Value("Active");
        readTagFile(false);
        read.UpperWord("DynamicTags", m_szH1_DynamicTags, kDynamicTags);
        if (const auto nType = read.Word("PLCType", {"S7", "S5", "RUVI IEC1131"}))
            m_nH1_PLCType = *nType;
        read.UpperWord("Simulation", m_szH1_Simulation, kSimulation);
        break;
    case 2:
        m_nTCPISO_PLCType = 1;
        read.Count("SlotNo", m_nTCPISO_SlotNo, 255);
        read.Text("RemoteIPAddress", m_szTCPISO_RemoteIP);
        // RemotePort is taken as written with no check; WriteSection writes it back only when it
        // is not empty.
        m_szTCPISO_RemotePort = read.Value("RemotePort");
        readTagFile(false);
        read.UpperWord("DynamicTags", m_szTCPISO_DynamicTags, kDynamicTags);
        read.Count("CyclicTime", m_nTCPISO_CyclicTime);
        read.UpperWord("Simulation", m_szTCPISO_Simulation, kSimulation);
        read.Bounded("PingEnabled", m_nTCPISO_PingEnabled, 0, 1);
        {
            // The leading number is enough here, so "960 bytes" is taken as 960; the cast is exact
            // because only the three whole sizes pass.
            const std::string szSize = read.Value("MaxPDUSize");
            const auto dSize = LeadingNumber(szSize);
            if (!szSize.empty() && dSize && (*dSize == 240 || *dSize == 480 || *dSize == 960))
                m_nTCPISO_MaxPDUSize = static_cast<std::int32_t>(*dSize);
            else
                read.BadValue("MaxPDUSize", szSize);
        }
        break;
    case 3:
        read.Count("LocalPortRead", m_nTCPRW_LocalPortRead);
        read.Count("LocalPortWrite", m_nTCPRW_LocalPortWrite);
        read.Text("RemoteIPAddress", m_szTCPRW_RemoteIP);
        read.Count("RemotePortRead", m_nTCPRW_RemotePortRead);
        read.Count("RemotePortWrite", m_nTCPRW_RemotePortWrite);
        read.UpperWord("DynamicTags", m_szTCPRW_DynamicTags, kDynamicTags);
        readTagFile(true);
        if (const auto nType = read.Word("PLCType", {"S7", "S5"}))
            m_nTCPRW_PLCType = *nType;
        read.UpperWord("Simulation", m_szTCPRW_Simulation, kSimulation);
        // The number is stored as text; 0 passes here even though the nTCPRW_MaxGapSize setter
        // turns 0 down.
        if (const auto nGap = read.Bounded("MaxGapSize", 0, 200))
            m_szTCPRW_MaxGapSize = std::to_string(*nGap);
        read.Bounded("PingEnabled", m_nTCPRW_PingEnabled, 0, 1);
        break;
    case 4:
    {
        read.Count("LocalPortRead", m_nTCPKVZ_LocalPortRead);
        read.Count("LocalPortWrite", m_nTCPKVZ_LocalPortWrite);
        const std::string szAddress = read.Value("RemoteIPAddress");
        std::string szMessage;
        // An empty or invalid address gives the general warning, and a valid address that fails
        // the class check gives the checker's message. In both cases the old address stays.
        if (szAddress.empty() || !IsValidIPAddress(szAddress, false))
            read.BadValue("RemoteIPAddress", szAddress);
        else if (!CheckIPAddressClass(szAddress, szMessage))
            read.Warn(szMessage + " RemoteIPAddress (" + szAddress + ")");
        else
            m_szTCPKVZ_RemoteIP = szAddress;
        read.Count("RemotePortRead", m_nTCPKVZ_RemotePortRead);
        read.Count("RemotePortWrite", m_nTCPKVZ_RemotePortWrite);
        read.UpperWord("DynamicTags", m_szTCPKVZ_DynamicTags, kDynamicTags);
        readTagFile(true);
        if (const auto nType = read.Word("PLCType", {"S7", "S5"}))
            m_nTCPKVZ_PLCType = *nType;
        read.UpperWord("Simulation", m_szTCPKVZ_Simulation, kSimulation);
        break;
    }
    default:
        break;
    }
}

void cDevice::WriteSection(CProjectFileText& text) const
{
    // plcType writes the key only when the type has a text, so an out-of-range H1, RW or KVZ type
    // leaves the key out.
    const auto plcType = [&](const std::string& szType)
    {
        // A number outside the type's list has no text and no key.
        if (!szType.empty())
            text.Key("PLCType", szType);
    };
    // RW and KVZ write the same keys in the same order; RW then adds MaxGapSize and PingEnabled
    // after them.
    const auto ports = [&](std::int32_t nLocalRead, std::int32_t nLocalWrite,
                           const std::string& szRemoteIP, std::int32_t nRemoteRead,
                           std::int32_t nRemoteWrite, const std::string& szDynamicTags,
                           const std::string& szPlcType, const std::string& szSimulation)
    {
        text.Key("LocalPortRead", nLocalRead);
        text.Key("LocalPortWrite", nLocalWrite);
        text.Key("RemoteIPAddress", szRemoteIP);
        text.Key("RemotePortRead", nRemoteRead);
        text.Key("RemotePortWrite", nRemoteWrite);
        text.Key("Variables", szTagFileName());
        text.Key("DynamicTags", szDynamicTags);
        plcType(szPlcType);
        text.Key("Simulation", szSimulation);
    };
    switch (m_nDeviceType)
    {
    case 0:
        // MPI and ISO always write a PLCType key, taken from their getters rather than from the
        // member.
        text.Key("PLCType", szMPI_PLCType());
        text.Key("MPISlaveNo", m_nMPI_SlaveNo);
        text.Key("Variables", szTagFileName());
        text.Key("DynamicTags", m_szMPI_DynamicTags);
        text.Key("Simulation", m_szMPI_Simulation);
        break;
    case 1:
        text.Key("LocalTSAP", m_szH1_LocalTSAP);
        text.Key("RemoteTSAP", m_szH1_RemoteTSAP);
        text.Key("RemoteMacAddress", m_szH1_RemoteMACAddress);
        text.Key("Active", m_szH1_Active);
        text.Key("Variables", szTagFileName());
        text.Key("DynamicTags", m_szH1_DynamicTags);
        plcType(szH1_PLCType());
        text.Key("Simulation", m_szH1_Simulation);
        break;
    case 2:
        text.Key("PLCType", szTCPISO_PLCType());
        text.Key("SlotNo", m_nTCPISO_SlotNo);
        text.Key("RemoteIPAddress", m_szTCPISO_RemoteIP);
        // An ISO device whose section had no RemotePort key gets none written back.
        if (!m_szTCPISO_RemotePort.empty())
            text.Key("RemotePort", m_szTCPISO_RemotePort);
        text.Key("Variables", szTagFileName());
        text.Key("DynamicTags", m_szTCPISO_DynamicTags);
        text.Key("CyclicTime", m_nTCPISO_CyclicTime);
        text.Key("Simulation", m_szTCPISO_Simulation);
        text.Key("PingEnabled", m_nTCPISO_PingEnabled);
        text.Key("MaxPDUSize", m_nTCPISO_MaxPDUSize);
        break;
    case 3:
        ports(m_nTCPRW_LocalPortRead, m_nTCPRW_LocalPortWrite, m_szTCPRW_RemoteIP,
              m_nTCPRW_RemotePortRead, m_nTCPRW_RemotePortWrite, m_szTCPRW_DynamicTags,
              szTCPRW_PLCType(), m_szTCPRW_Simulation);
        text.Key("MaxGapSize", m_szTCPRW_MaxGapSize);
        text.Key("PingEnabled", m_nTCPRW_PingEnabled);
        break;
    case 4:
        ports(m_nTCPKVZ_LocalPortRead, m_nTCPKVZ_LocalPortWrite, m_szTCPKVZ_RemoteIP,
              m_nTCPKVZ_RemotePortRead, m_nTCPKVZ_RemotePortWrite, m_szTCPKVZ_DynamicTags,
              szTCPKVZ_PLCType(), m_szTCPKVZ_Simulation);
        break;
    default:
        break;
    }
    // The keys that reading did not take follow the known ones, so keys this class does not handle
    // survive a save.
    text.Keep(m_KeptKeys);
}

bool cDevice::Update(CProjectFileText& section) const
{
    return RunGuarded("cDevice.Update",
                      [&]
                      {
                          // When the file cannot be written the lambda ends and the section is
                          // left without this device.
                          if (!ProjectFileWritable(wtDevice, m_szFileName, 216, m_szDeviceName))
                              return;
                          // A device of no known type has no keys, so no section.
                          if (m_nDeviceType >= 0 && m_nDeviceType <= 4)
                          {
                              section.Section(m_szDeviceName);
                              WriteSection(section);
                              section.EndSection();
                          }
                      });
}

void cDevice::Show(IGrid& grid, IGrid& tagGrid) const
{
    RunGuarded(
        "cDevice.Show",
        [&]
        {
            // Redraw stays off while rows are filled; the second lambda passed to RunGuarded turns
            // it and the wait cursor back.
            Notifier().SetWaitCursor(true);
            grid.SetRedraw(false);
            const auto number = [](std::int32_t nValue) { return std::to_string(nValue); };
            // Row 0 is left to the grid's header; value n goes to row n + 1, column 1.
            std::vector<std::string> values;
            switch (m_nDeviceType)
            {
            case 0:
                values = {szTagFileName(), number(m_nMPI_SlaveNo), m_szMPI_DynamicTags,
                          m_szMPI_Simulation};
                break;
            case 1:
                values = {szTagFileName(),          szH1_PLCType(),    m_szH1_LocalTSAP,
                          m_szH1_RemoteTSAP,        m_szH1_RemoteMACAddress, m_szH1_Active,
                          m_szH1_DynamicTags,       m_szH1_Simulation};
                break;
            case 2:
                values = {szTagFileName(),
                          number(m_nTCPISO_SlotNo),
                          m_szTCPISO_RemoteIP,
                          m_szTCPISO_DynamicTags,
                          number(m_nTCPISO_CyclicTime),
                          m_szTCPISO_Simulation,
                          number(m_nTCPISO_PingEnabled),
                          number(m_nTCPISO_MaxPDUSize)};
                break;
            case 3:
                values = {szTagFileName(),
                          szTCPRW_PLCType(),
                          number(m_nTCPRW_LocalPortRead),
                          number(m_nTCPRW_LocalPortWrite),
                          m_szTCPRW_RemoteIP,
                          number(m_nTCPRW_RemotePortRead),
                          number(m_nTCPRW_RemotePortWrite),
                          m_szTCPRW_DynamicTags,
                          m_szTCPRW_Simulation,
                          number(nTCPRW_MaxGapSize()),
                          number(m_nTCPRW_PingEnabled)};
                break;
            case 4:
                values = {szTagFileName(),
                          szTCPKVZ_PLCType(),
                          number(m_nTCPKVZ_LocalPortRead),
                          number(m_nTCPKVZ_LocalPortWrite),
                          m_szTCPKVZ_RemoteIP,
                          number(m_nTCPKVZ_RemotePortRead),
                          number(m_nTCPKVZ_RemotePortWrite),
                          m_szTCPKVZ_DynamicTags,
                          m_szTCPKVZ_Simulation};
                break;
            default:
                break;
            }
            // An unknown type leaves the grid's rows and the tag grid untouched, but the grid is
            // still made visible below.
            if (!values.empty())
            {
                // One row per value plus the header: H1's eight values give nine rows.
                grid.SetRowCount(static_cast<int>(values.size()) + 1);
                for (std::size_t nRow = 0; nRow < values.size(); ++nRow)
                    grid.SetCellText(static_cast<int>(nRow) + 1, 1, values[nRow]);
                m_Tags.Show(tagGrid, m_nDeviceType);
            }
            GridSwitcher().SetVisible(&grid);
        },
        [&]
        {
            Notifier().SetWaitCursor(false);
            grid.SetRedraw(true);
        });
}
} // namespace editor
