#pragma once
// A network of S7 PLCs reached over ISO on TCP ("ISOoverTCPIP"): the local
// address and its stations. The stations' readers join here.

#include "opcserver/networks/Bus.h"

#include <string>
#include <string_view>

namespace tagserver
{
class CISOonTCPBUS : public CBus
{
public:
    CISOonTCPBUS(const IBusProject& project, std::string_view strConfiguration,
                 std::string strName);
    ~CISOonTCPBUS() override;

    S7ItemRuleSet GetProtocolId() const override { return S7RuleSetISOonTCP; }

    const std::string& GetLocalIPAddress() const { return m_strLocalIPAddress; }

protected:
    // An item read by its station's reader.
    std::unique_ptr<CDataPoint> CreateDataPoint(CStation& station, const std::string& strTag,
                                                const std::string& strItemId,
                                                opcda::DaAddressSpaceElement* pElement) override;

private:
    void ReadGeneralSection();

    std::string m_strLocalIPAddress;
};
} // namespace tagserver
