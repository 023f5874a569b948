/*
 * Implements CBus. It reads the station sections of a network file into an owning list plus an
 * index keyed by the lowercased name, and answers the OPC side's name, type, rights and browse
 * queries through that index. AddRequest creates an item's data point under the network lock.
 * Simulating stations get a CSimulationDataPoint, while other stations go through the virtual
 * CreateDataPoint, which returns null here, so a protocol that does not override it refuses their
 * items. Lock and Unlock wrap a recursive mutex and count its nesting; CBusLock is the scoped form
 * AddRequest and OnTimerEvent use.
 */
#include "opcserver/networks/Bus.h"

#include "opcserver/base/Log.h"
#include "opcserver/networks/ProjectNames.h"
#include "opcserver/networks/Station.h"
#include "platform/IniFile.h"

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CBus::";

// Fetch/write and ISO-on-TCP have kinds of their own. Every other rule set, MPI included, gets the
// MPI kind.
const SDataPointKind& DataPointKindOf(S7ItemRuleSet eProtocolId)
{
    switch (eProtocolId)
    {
    case S7RuleSetFetchWrite:
        return kRWTCPDataPointKind;
    case S7RuleSetISOonTCP:
        return kISOonTCPDataPointKind;
    default:
        break;
    }
    return kMPIDataPointKind;
}

// The item of a simulating station: never read, it shows its tag's simulated value.
class CSimulationDataPoint : public CDataPoint
{
public:
    // Both request-list hooks are empty, so this data point is never put on a read list.
    CSimulationDataPoint(const SDataPointKind& kind, CBus& bus, CStation& station,
                         std::string_view strItemText, std::string strName,
                         opcda::DaAddressSpaceElement* pElement)
        : CDataPoint(kind, bus, station, strItemText, std::move(strName), pElement)
    {
        // Called in the most-derived constructor, so virtual calls made during it reach this
        // class's empty overrides. The destructor's Deactivate works the same way.
        Activate();
    }
    ~CSimulationDataPoint() override { Deactivate(); }

protected:
    void AddToRequestList() override {}
    void RemoveFromRequestList() override {}
};
} // namespace

// An unreadable file is only logged here. ReadStationsSection later sets m_bInitOk to false for
// it.
CBus::CBus(const IBusProject& project, std::string_view strConfiguration, std::string strName)
    : m_Project(project), m_strName(std::move(strName)),
      m_File(project.GetProjectFolder(), strConfiguration)
{
    // The network then fails when it reads its stations.
    if (!m_File.IsReadable())
        Log('E', kClass, "CBus", this, "Cannot read File %s: %s", m_File.GetName().c_str(),
            platform::FileReadText(m_File.GetReadResult()));
}

CBus::~CBus()
{
    // The index holds raw pointers into m_Stations, so it is emptied before the owning vector
    // destroys the stations.
    m_StationIndex.clear();
    m_Stations.clear();
}

bool CBus::AddRequest(const std::string& strItemId, const std::string& strStation,
                      const std::string& strTag, std::unique_ptr<CDataPoint>& pDataPoint,
                      opcda::DaAddressSpaceElement* pElement)
{
    // One lock spans both the station lookup and the data point's creation.
    CBusLock lock(*this);
    CStation* pStation = FindStation(strStation);
    if (pStation == nullptr)
    {
        Log('T', kClass, "AddRequest", this, "Exit, false");
        return false;
    }
    // Simulating stations never reach CreateDataPoint.
    if (pStation->IsSimulation())
        pDataPoint = std::make_unique<CSimulationDataPoint>(DataPointKindOf(GetProtocolId()), *this,
                                                            *pStation, strTag, strItemId, pElement);
    else
        pDataPoint = CreateDataPoint(*pStation, strTag, strItemId, pElement);
    // True only when a data point was created. With the base CreateDataPoint, any station that
    // does not simulate gives false.
    Log('T', kClass, "AddRequest", this, "Exit (%d)", pDataPoint != nullptr);
    return pDataPoint != nullptr;
}

std::unique_ptr<CDataPoint> CBus::CreateDataPoint(CStation&, const std::string&, const std::string&,
                                                  opcda::DaAddressSpaceElement*)
{
    return nullptr;
}

void CBus::RemoveRequest(CDataPoint&) {}

void CBus::OnTimerEvent()
{
    // Stations are visited in the order they were read from the file, all under a single lock.
    CBusLock lock(*this);
    for (const auto& pStation : m_Stations)
        pStation->OnTimerEvent();
}

void CBus::Lock()
{
    // The depth changes only while the mutex is held: incremented after locking, decremented
    // before unlocking. It therefore counts the holder's nesting.
    m_Lock.lock();
    ++m_nLockDepth;
}

void CBus::Unlock()
{
    --m_nLockDepth;
    m_Lock.unlock();
}

CStation* CBus::FindStation(std::string_view strStation) const
{
    // Both the index key and the query are lowercased, so "PLC1" and "plc1" find the same station.
    const auto found = m_StationIndex.find(platform::LowerNoCase(strStation));
    return found == m_StationIndex.end() ? nullptr : found->second;
}

bool CBus::IsNodeName(std::string_view strStation) const
{
    return FindStation(strStation) != nullptr;
}

bool CBus::IsTagName(std::string_view strStation, const std::string& strTag) const
{
    const CStation* pStation = FindStation(strStation);
    return pStation != nullptr && pStation->IsTagName(strTag);
}

bool CBus::GetTagDatatypeByItemID(std::string_view strStation, const std::string& strTag,
                                  platform::VARTYPE& vt) const
{
    const CStation* pStation = FindStation(strStation);
    return pStation != nullptr && pStation->GetTagDatatype(strTag, vt);
}

bool CBus::GetAccessRightsByItemID(std::string_view strStation, const std::string& strTag,
                                   std::uint32_t& dwRights) const
{
    const CStation* pStation = FindStation(strStation);
    return pStation != nullptr && pStation->GetAccessRights(strTag, dwRights);
}

void CBus::GetStationNames(std::vector<std::string>& names) const
{
    // Appends to names without clearing it, in load order.
    for (const auto& pStation : m_Stations)
        names.push_back(pStation->GetName());
}

void CBus::GetTagNames(std::string_view strStation, std::vector<std::string>& names) const
{
    if (const CStation* pStation = FindStation(strStation))
        pStation->AddTagNames("", names);
}

void CBus::getChildNamesOfNodeName(std::string_view strStation, std::int32_t nBrowseKind,
                                   std::vector<std::string>& names) const
{
    // An empty station name with BrowseStations lists stations; a named station with BrowseTags or
    // BrowseTagsFlat lists its tags. Any other combination adds nothing.
    if (strStation.empty() && nBrowseKind == BrowseStations)
        GetStationNames(names);
    else if (!strStation.empty() && (nBrowseKind == BrowseTags || nBrowseKind == BrowseTagsFlat))
        GetTagNames(strStation, names);
}

void CBus::ReadStationsSection(const char* szClass, const char* szCreateFailed,
                               const StationFactory& createStation)
{
    const std::string& strFile = m_File.GetName();
    if (!m_File.IsReadable())
    {
        m_bInitOk = false;
        return;
    }
    std::vector<std::string> sections;
    // A false from GetSectionNames fails the whole network.
    if (!m_File.GetSectionNames(sections))
    {
        Log('E', szClass, "ReadStationsSection", this, "To many Section Names in File %s",
            strFile.c_str());
        m_bInitOk = false;
        return;
    }
    for (const std::string& strSection : sections)
    {
        // Checked before each section. A stop leaves the network failed but keeps the stations
        // already added.
        if (m_Project.IsStopRequested())
        {
            m_bInitOk = false;
            return;
        }
        if (platform::EqualsNoCase(strSection, "General"))
            continue;
        if (const char* szReason = RefusedNameReason(strSection))
        {
            Log('E', szClass, "ReadStationsSection", this,
                "The Station %s in File %s is refused: %s", PrintableName(strSection).c_str(),
                strFile.c_str(), szReason);
            continue;
        }
        Log('L', szClass, "ReadStationsSection", this, "detect Station %s, Configurationfile = %s",
            strSection.c_str(), strFile.c_str());
        // Duplicates are checked against earlier networks through the project and against this
        // network through its case-insensitive index. The first station keeps the name.
        if (m_Project.IsNodeName(strSection) || IsNodeName(strSection))
        {
            Log('E', szClass, "ReadStationsSection", this,
                "The Station %s already exist, Configurationfile = %s", strSection.c_str(),
                strFile.c_str());
            continue;
        }
        std::unique_ptr<CStation> pStation = createStation(strSection);
        // A station that is null or not initialized is dropped here, and the network stays
        // loadable. No failure is logged while a stop is requested.
        if (pStation && pStation->IsInitOk())
        {
            // The pointer taken before the move stays valid: moving the unique_ptr does not move
            // the station object.
            m_StationIndex.emplace(platform::LowerNoCase(strSection), pStation.get());
            m_Stations.push_back(std::move(pStation));
        }
        else if (!m_Project.IsStopRequested())
            Log('E', szClass, "ReadStationsSection", this,
                "Create %s %s failed, Configurationfile = %s", szCreateFailed, strSection.c_str(),
                strFile.c_str());
    }
}
} // namespace tagserver
