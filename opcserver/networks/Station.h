#pragma once
// The base of a station (PLC): the keys common to all protocols, its tag
// list and the item services (tag names, data types, access rights). The
// protocols derive from it (MPIStation.h, ISOonTCPStation.h, RWTCPStation.h).

#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/networks/Variables.h"
#include "opcserver/parser/S7Item.h"
#include "platform/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tagserver
{
class CBus;
class CProfileFile;

// [station] DynamicTags: whether PLC addresses are items, and writable ones.
enum EDynamicTags : std::int32_t
{
    DynamicTagsOff = 0,
    DynamicTagsReadOnly = 1,
    DynamicTagsReadWrite = 2,
};

// "off", "ro", "rw" in any case; anything else (none too) is read write.
EDynamicTags ParseDynamicTags(std::string_view strText);
// "S7", "S5", "Ruvi IEC1131" in any case; anything else is PLCTypeNone.
PLCType ParsePLCType(std::string_view strText);

class CStation : public IDataPointStation
{
public:
    CStation(CBus& bus, std::string strName);
    ~CStation() override;
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // Largest request in bytes: 65534 for MPI and ISO on TCP, 4096 for fetch/write.
    std::uint32_t GetMaxRequestBytes() const override = 0;
    // The periodic tick of the timer thread, under the network lock.
    virtual void OnTimerEvent() {}
    // Writes one data point's bytes to the PLC; the quality tells the outcome.
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwByteCount) override = 0;

    bool IsInitOk() const { return m_bInitOk; }
    const std::string& GetName() const { return m_strName; }
    CBus& GetBus() const { return m_Bus; }
    S7ItemRuleSet GetProtocolId() const;
    PLCType GetPLCType() const override { return m_ePLCType; }
    void SetPLCType(PLCType ePLCType) { m_ePLCType = ePLCType; }
    bool IsS7OrS5() const { return m_ePLCType == PLCTypeS7 || m_ePLCType == PLCTypeS5; }
    bool IsSimulation() const override { return m_bSimulation; }
    EDynamicTags GetDynamicTags() const { return m_eDynamicTags; }
    bool IsDynamicTagsReadOnly() const override { return m_eDynamicTags == DynamicTagsReadOnly; }
    const std::string& GetVariablesFile() const { return m_strVariablesFile; }

    // The configured tag of that name, or null.
    const CVariable* GetVariable(std::string_view strName) const override;
    const CVariables* GetVariables() const { return m_pVariables.get(); }
    void AddTagNames(std::string_view strPrefix, std::vector<std::string>& names) const;

    // A configured tag, or (DynamicTags ro or rw) a valid address for this station.
    bool IsTagName(const std::string& strText) const;
    bool GetTagDatatype(const std::string& strText, platform::VARTYPE& vt) const;
    // 1 read, 3 read and write; an address is writable only with DynamicTags rw.
    bool GetAccessRights(const std::string& strText, std::uint32_t& dwRights) const;

protected:
    // DynamicTags, Variables and Simulation read into nTextSize characters' buffers, PLCType into
    // 200.
    void ReadCommonKeys(const CProfileFile& file, std::uint32_t nTextSize);
    // The PLC type must be known (bS7Only: must be S7); else PLC type 0 and the station fails.
    void CheckPLCType(const CProfileFile& file, bool bS7Only);
    // An empty Variables key fails the station.
    void CheckVariablesFile(const CProfileFile& file);
    // "off", "read only", "read write" or "read write (Default)".
    const char* DynamicTagsText() const;
    // The tag list, when the station is still initialised; "create Variables failed" otherwise.
    void CreateVariables(const char* szClass);

    bool m_bInitOk = true;

private:
    bool ParseAddress(const std::string& strText, CS7Parser& parser) const;

    CBus& m_Bus;
    std::string m_strName;
    EDynamicTags m_eDynamicTags = DynamicTagsReadWrite;
    bool m_bDynamicTagsDefault = true;
    PLCType m_ePLCType = PLCTypeS7;
    std::string m_strPLCType = "S7";
    bool m_bSimulation = false;
    std::string m_strVariablesFile;
    std::unique_ptr<CVariables> m_pVariables;
};
} // namespace tagserver
