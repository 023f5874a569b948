#pragma once
// A network of PLCs reached with fetch/write over TCP ("RWoverTCPIP"): the
// local address and its stations. Reading on the timer thread joins here.

#include "opcserver/networks/Bus.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tagserver
{
// The address of a dotted text as inet_addr reads it (network order): all
// ones when the text is no address. The text is its dotted form.
std::uint32_t AddressOfText(const std::string& strText);
std::string DottedAddress(std::uint32_t dwAddress);

class CRWTCPBUS : public CBus
{
public:
    CRWTCPBUS(const IBusProject& project, std::string_view strConfiguration, std::string strName);
    ~CRWTCPBUS() override;

    S7ItemRuleSet GetProtocolId() const override { return S7RuleSetFetchWrite; }

    // Network order.
    std::uint32_t GetLocalIPAddress() const { return m_dwLocalIPAddress; }
    const std::string& GetLocalIPAddressText() const { return m_strLocalIPAddress; }

protected:
    // A CRWTCPDataPoint on the station's request list.
    std::unique_ptr<CDataPoint> CreateDataPoint(CStation& station, const std::string& strTag,
                                                const std::string& strItemId,
                                                opcda::DaAddressSpaceElement* pElement) override;

private:
    void ReadGeneralSection();

    std::uint32_t m_dwLocalIPAddress = 0;
    std::string m_strLocalIPAddress;
};
} // namespace tagserver
