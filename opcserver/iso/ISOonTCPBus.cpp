/*
 * Builds an ISO on TCP network from its configuration. The constructor reads the local address
 * from the General section and builds one CISOonTCPStation for each station section it is given.
 * The destructor stops the stations' readers in two passes: first it asks every reader to stop,
 * then it stops each one. CreateDataPoint ties each new item to its station's request list, and
 * makes no item when the station has no request list.
 */
#include "opcserver/iso/ISOonTCPBus.h"

#include "opcserver/base/Log.h"
#include "opcserver/iso/ISOonTCPDataPoint.h"
#include "opcserver/iso/ISOonTCPStation.h"

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CISOonTCPBUS::";
// Size limit passed to GetString when the local IP address is read.
constexpr std::uint32_t kAddressSize = 256;
} // namespace

CISOonTCPBUS::CISOonTCPBUS(const IBusProject& project, std::string_view strConfiguration,
                           std::string strName)
    : CBus(project, strConfiguration, std::move(strName))
{
    Log('T', kClass, "CISOonTCPBUS", this, "Entry, pwcIniFile=%s",
        GetConfigFile().GetName().c_str());
    m_bInitOk = true;
    // Runs after m_bInitOk is set and before the stations are built.
    ReadGeneralSection();
    // The factory gives each station the bus's configuration file, its own section name and this
    // bus.
    ReadStationsSection(
        kClass, "ISOonTCP-Station",
        [this](const std::string& strSection)
        { return std::make_unique<CISOonTCPStation>(GetConfigFile(), strSection, *this); });
}

CISOonTCPBUS::~CISOonTCPBUS()
{
    // The readers take this network's lock: they stop while it is whole. All
    // are told first, so that a project of thousands of stations stops in the
    // time of its slowest reader, not in the sum of them.
    for (const auto& pStation : GetStations())
        static_cast<CISOonTCPStation&>(*pStation).RequestStopReader();
    // Starts only after the loop above has asked every reader to stop.
    for (const auto& pStation : GetStations())
        static_cast<CISOonTCPStation&>(*pStation).StopReader();
}

void CISOonTCPBUS::ReadGeneralSection()
{
    m_strLocalIPAddress =
        GetConfigFile().GetString("General", "LocalIPAddress", "0.0.0.0", kAddressSize);
    Log('L', kClass, "ReadGeneralSection", this, "Bus %s uses local IP-Address %s",
        GetName().c_str(), m_strLocalIPAddress.c_str());
}

std::unique_ptr<CDataPoint> CISOonTCPBUS::CreateDataPoint(CStation& station,
                                                          const std::string& strTag,
                                                          const std::string& strItemId,
                                                          opcda::DaAddressSpaceElement* pElement)
{
    auto& isoStation = static_cast<CISOonTCPStation&>(station);
    // A station without a request list cannot serve reads, so it gets no item and the caller
    // receives null.
    if (isoStation.GetRequestList() == nullptr)
        return nullptr;
    return std::make_unique<CISOonTCPDataPoint>(*this, isoStation, *isoStation.GetRequestList(),
                                                isoStation.GetRemoteIPAddress(),
                                                isoStation.GetSlot(), strTag, strItemId, pElement);
}
} // namespace tagserver
