/*
 * Sets up a fetch/write network. The constructor starts the socket library, reads the local IP
 * address from the "General" section and builds a CRWTCPStation for each station section. Data
 * points created later are bound to their station and to that station's driver.
 */
#include "opcserver/fetchwrite/RWTCPBus.h"

#include "opcserver/base/Log.h"
#include "opcserver/fetchwrite/RWTCPDataPoint.h"
#include "opcserver/fetchwrite/RWTCPStation.h"
#include "opcserver/net/TcpSocket.h"

#include <arpa/inet.h>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CRWTCPBUS::";
constexpr std::uint32_t kAddressSize = 1024;
} // namespace

std::uint32_t AddressOfText(const std::string& strText)
{
    return ::inet_addr(strText.c_str());
}

std::string DottedAddress(std::uint32_t dwAddress)
{
    in_addr address{};
    address.s_addr = dwAddress;
    char szText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, szText, sizeof szText);
    // If the address cannot be formatted, the buffer stays zeroed and the text is empty.
    return szText;
}

CRWTCPBUS::CRWTCPBUS(const IBusProject& project, std::string_view strConfiguration,
                     std::string strName)
    : CBus(project, strConfiguration, std::move(strName))
{
    Log('T', kClass, "CRWTCPBUS", this, "Entry, pwcIniFile=%s", GetConfigFile().GetName().c_str());
    m_bInitOk = InitWSA();
    // When the socket library fails, no sections are read: the network has no stations, and its
    // address stays 0 with an empty text.
    if (!m_bInitOk)
        return;
    ReadGeneralSection();
    ReadStationsSection(
        kClass, "RWTCPStation",
        [this](const std::string& strSection)
        { return std::make_unique<CRWTCPStation>(GetConfigFile(), strSection, *this); });
}

CRWTCPBUS::~CRWTCPBUS() = default;

std::unique_ptr<CDataPoint> CRWTCPBUS::CreateDataPoint(CStation& station, const std::string& strTag,
                                                       const std::string& strItemId,
                                                       opcda::DaAddressSpaceElement* pElement)
{
    // Only usable stations are in the network, and each has its driver.
    auto& rwStation = static_cast<CRWTCPStation&>(station);
    // The cast holds because every station of this network comes from the factory in the
    // constructor.
    return std::make_unique<CRWTCPDataPoint>(*this, rwStation, *rwStation.GetDriver(), strTag,
                                             strItemId, pElement);
}

void CRWTCPBUS::ReadGeneralSection()
{
    m_dwLocalIPAddress = AddressOfText(
        GetConfigFile().GetString("General", "LocalIPAddress", "0.0.0.0", kAddressSize));
    m_strLocalIPAddress = DottedAddress(m_dwLocalIPAddress);
    Log('L', kClass, "ReadGeneralSection", this, "Bus %s uses local IP-Address %s",
        GetName().c_str(), m_strLocalIPAddress.c_str());
}
} // namespace tagserver
