/*
 * Loads a project profile file and turns each of its sections into a network (CBus) chosen by its
 * Protocol key. It also sets the process priority from the General section and starts a cyclic
 * timer that drives every network. Lookups for names, tags, data types, rights and add requests
 * ask the networks in list order, and the first one that answers wins. The server also holds data
 * points that elements hand over while stopping, keeping them until it is destroyed. Load must be
 * called after SetPrioritySetter and SetTovcomFactory, because both are used during loading.
 */
#include "opcserver/project/OPCSrv.h"

#include "opcserver/base/Log.h"
#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/fetchwrite/RWTCPBus.h"
#include "opcserver/iso/ISOonTCPBus.h"
#include "opcserver/mpi/MPIBus.h"
#include "opcserver/networks/ProfileFile.h"
#include "opcserver/networks/ProjectNames.h"
#include "opcserver/networks/Station.h"
#include "opcserver/project/ServerItems.h"
#include "platform/IniFile.h"

#include <cstring>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "COPCSrv::";
// Maximum length read for the Protocol and Configuration values, and for ProcessPriorityClass.
constexpr std::uint32_t kProtocolSize = 1000;
constexpr std::uint32_t kPrioritySize = 1024;
} // namespace

// Names are compared without case, so "high_priority_class" gives High. Empty or unrecognised text
// gives Normal.
platform::EProcessPriority ParseProcessPriorityClass(std::string_view strText)
{
    if (platform::EqualsNoCase(strText, "HIGH_PRIORITY_CLASS"))
        return platform::EProcessPriority::High;
    if (platform::EqualsNoCase(strText, "REALTIME_PRIORITY_CLASS"))
        return platform::EProcessPriority::Realtime;
    return platform::EProcessPriority::Normal;
}

// The default priority setter and MPI communication factory. Tests can replace both before Load.
COPCSrv::COPCSrv() : m_SetPriority(&platform::SetProcessPriority), m_CreateTovcom(&CreateTovcomMPI)
{
}

// The timer goes first because its callback walks m_Networks. The kept data points are destroyed
// before the networks.
COPCSrv::~COPCSrv()
{
    m_pTimer.reset();
    m_KeptDataPoints.clear();
    m_Networks.clear();
}

// Guarded by its own mutex, so it does not depend on the server lock.
void COPCSrv::KeepDataPoint(std::unique_ptr<CDataPoint> pDataPoint)
{
    std::lock_guard<std::mutex> lock(m_KeptLock);
    m_KeptDataPoints.push_back(std::move(pDataPoint));
}

std::recursive_mutex& COPCSrv::GetServerLock() const
{
    return GlobalServerLock();
}

void COPCSrv::SetPrioritySetter(std::function<int(platform::EProcessPriority)> setter)
{
    m_SetPriority = std::move(setter);
}

// The return value of ReadNetworks is ignored; m_bInitOk alone decides the outcome. The priority
// is set even when loading failed. The timer is started only on success, and if it cannot be
// created, m_bInitOk becomes false.
void COPCSrv::Load(const std::filesystem::path& projectFile, std::int32_t nCyclicTime,
                   bool bCaseSensitive)
{
    ReadNetworks(projectFile, bCaseSensitive);
    SetProcessPriority(projectFile);
    if (!m_bInitOk)
        return;
    m_pTimer = std::make_unique<CTimerThread>([this] { OnTimerEvent(); });
    m_bInitOk = m_pTimer->CreateTimerThread(nCyclicTime);
    if (!m_bInitOk)
        m_pTimer.reset();
}

void COPCSrv::SetTovcomFactory(std::function<std::unique_ptr<ITovcomMPI>()> factory)
{
    m_CreateTovcom = std::move(factory);
}

bool COPCSrv::ReadNetworks(const std::filesystem::path& projectFile, bool bCaseSensitive)
{
    // The path fields are stored before anything can fail, so that log lines and buses see them.
    m_ProjectFolder = projectFile.parent_path();
    m_strProjectFile = projectFile.string();
    m_bCaseSensitive = bCaseSensitive;
    Log('T', kClass, "COPCSrv", this, "Entry, IniFile=%s", m_strProjectFile.c_str());
    m_bInitOk = true;

    // An unreadable file is not an error: it leaves no networks and m_bInitOk true.
    const CProfileFile file(projectFile);
    if (!file.IsReadable())
    {
        // No networks, as with a missing file.
        Log('E', kClass, "COPCSrv", this, "Cannot read File %s: %s", m_strProjectFile.c_str(),
            platform::FileReadText(file.GetReadResult()));
        return true;
    }
    // As the communication server's key of that name: a simulator or a port
    // forwarding that every station of the project is reached through.
    m_nISOonTCPPort = file.GetInt("General", "ISOonTCPPort", 102);
    std::vector<std::string> sections;
    // A failure to list the sections is the one file problem that makes loading fail.
    if (!file.GetSectionNames(sections))
    {
        Log('E', kClass, "COPCSrv", this, "To many Section Names in File %s",
            m_strProjectFile.c_str());
        m_bInitOk = false;
        return false;
    }
    for (const std::string& strSection : sections)
    {
        // A stop request is checked before each section, so a stop ends loading between networks.
        if (StopLoading())
            return false;
        if (platform::EqualsNoCase(strSection, "General"))
            continue;
        if (const char* szReason = RefusedNameReason(strSection))
        {
            Log('E', kClass, "COPCSrv", this, "The Network %s in File %s is refused: %s",
                PrintableName(strSection).c_str(), m_strProjectFile.c_str(), szReason);
            continue;
        }
        const std::string strProtocol =
            file.GetString(strSection.c_str(), "Protocol", "", kProtocolSize);
        const std::string strConfiguration =
            file.GetString(strSection.c_str(), "Configuration", "", kProtocolSize);
        Log('L', kClass, "COPCSrv", this, "detect Bus %s, Configuration File is %s",
            strSection.c_str(), strConfiguration.c_str());
        // A section name matching an existing network without regard to case is skipped, so the
        // first section of that name wins. A bus that fails to build is dropped without failing
        // the load.
        if (IsBusName(strSection))
        {
            Log('E', kClass, "COPCSrv", this, "The Network %s in File %s already exist",
                strSection.c_str(), m_strProjectFile.c_str());
            continue;
        }
        if (std::unique_ptr<CBus> pBus = CreateBus(strProtocol, strConfiguration, strSection))
            m_Networks.push_back(std::move(pBus));
    }
    return !StopLoading() && m_bInitOk;
}

// Besides reporting the stop request, clears m_bInitOk so that Load will not start the timer.
bool COPCSrv::StopLoading()
{
    if (!IsStopRequested())
        return false;
    Log('T', kClass, "COPCSrv", this, "Stop requested, loading ends");
    m_bInitOk = false;
    return true;
}

// The protocol name is matched without case. The configuration file and section name go to the bus
// constructor, and MPI buses also get the communication factory.
std::unique_ptr<CBus> COPCSrv::CreateBus(const std::string& strProtocol,
                                         const std::string& strConfiguration,
                                         const std::string& strSection) const
{
    std::unique_ptr<CBus> pBus;
    const char* szKind = nullptr;
    if (platform::EqualsNoCase(strProtocol, "MPIoverCOMPORT"))
    {
        szKind = "CMPIBUS";
        pBus = std::make_unique<CMPIBUS>(*this, strConfiguration, strSection, m_CreateTovcom);
    }
    else if (platform::EqualsNoCase(strProtocol, "RWoverTCPIP"))
    {
        szKind = "CRWTCPBUS";
        pBus = std::make_unique<CRWTCPBUS>(*this, strConfiguration, strSection);
    }
    else if (platform::EqualsNoCase(strProtocol, "ISOoverTCPIP"))
    {
        szKind = "CISOonTCPBUS";
        pBus = std::make_unique<CISOonTCPBUS>(*this, strConfiguration, strSection);
    }
    else
    {
        Log('E', kClass, "COPCSrv", this, "unknown Protocol (%s) in File %s", strProtocol.c_str(),
            m_strProjectFile.c_str());
        return nullptr;
    }
    if (pBus->IsInitOk())
        return pBus;
    pBus.reset();
    // The failure is not logged during a stop, when a bus's initialisation is expected to end
    // early.
    if (!IsStopRequested())
        Log('E', kClass, "COPCSrv", this, "create %s %s with cfgfile %s failed", szKind,
            strSection.c_str(), strConfiguration.c_str());
    return nullptr;
}

// Rereads the file for ProcessPriorityClass. A non-zero result from the setter is treated as an
// errno value for strerror.
void COPCSrv::SetProcessPriority(const std::filesystem::path& projectFile)
{
    const std::string strPriority =
        CProfileFile(projectFile).GetString("General", "ProcessPriorityClass", "", kPrioritySize);
    const platform::EProcessPriority ePriority = ParseProcessPriorityClass(strPriority);
    if (const int nError = m_SetPriority(ePriority); nError != 0)
        Log('E', kClass, "COPCSrv", this, "cannot set %s: %s (0x%x)",
            platform::PriorityClassName(ePriority), std::strerror(nError), nError);
}

bool COPCSrv::IsBusName(std::string_view strName) const
{
    for (const auto& pBus : m_Networks)
        if (platform::EqualsNoCase(pBus->GetName(), strName))
            return true;
    return false;
}

bool COPCSrv::IsNodeName(std::string_view strStation) const
{
    for (const auto& pBus : m_Networks)
        if (pBus->IsNodeName(strStation))
            return true;
    return false;
}

bool COPCSrv::IsTagName(std::string_view strStation, const std::string& strTag) const
{
    for (const auto& pBus : m_Networks)
        if (pBus->IsTagName(strStation, strTag))
            return true;
    return false;
}

bool COPCSrv::GetTagDatatypeByItemID(std::string_view strStation, const std::string& strTag,
                                     platform::VARTYPE& vt) const
{
    for (const auto& pBus : m_Networks)
        if (pBus->GetTagDatatypeByItemID(strStation, strTag, vt))
            return true;
    return false;
}

bool COPCSrv::GetAccessRightsByItemID(std::string_view strStation, const std::string& strTag,
                                      std::uint32_t& dwRights) const
{
    for (const auto& pBus : m_Networks)
        if (pBus->GetAccessRightsByItemID(strStation, strTag, dwRights))
            return true;
    return false;
}

bool COPCSrv::AddRequest(const std::string& strItemId, const std::string& strStation,
                         const std::string& strTag, std::unique_ptr<CDataPoint>& pDataPoint,
                         opcda::DaAddressSpaceElement* pElement) const
{
    for (const auto& pBus : m_Networks)
        if (pBus->AddRequest(strItemId, strStation, strTag, pDataPoint, pElement))
            return true;
    return false;
}

// Each network appends its names, and names is not cleared here. Stations from several networks
// are therefore sorted by the caller.
void COPCSrv::getChildNamesOfNodeName(std::string_view strStation, std::int32_t nBrowseKind,
                                      std::vector<std::string>& names) const
{
    for (const auto& pBus : m_Networks)
        pBus->getChildNamesOfNodeName(strStation, nBrowseKind, names);
}

// Runs on the timer thread and gives every network one call per cycle in list order.
void COPCSrv::OnTimerEvent()
{
    for (const auto& pBus : m_Networks)
        pBus->OnTimerEvent();
}
} // namespace tagserver
