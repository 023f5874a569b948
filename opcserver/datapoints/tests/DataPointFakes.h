#pragma once
// Test support: a network and a station for data points, without a project.
// The station records the writes that reach it.

#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/datapoints/Variable.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tagserver::test
{
using Bytes = std::vector<std::uint8_t>;

// Each Lock raises the depth count and each Unlock lowers it, so a write can tell whether it runs
// under the lock.
class CFakeBus : public IDataPointBus
{
public:
    explicit CFakeBus(S7ItemRuleSet eProtocolId) : m_eProtocolId(eProtocolId) {}
    void Lock() override
    {
        m_Lock.lock();
        // The count is raised only after the mutex is taken, so it never shows the lock as held
        // before it is.
        ++m_nDepth;
    }
    void Unlock() override
    {
        --m_nDepth;
        m_Lock.unlock();
    }
    S7ItemRuleSet GetProtocolId() const override { return m_eProtocolId; }
    int Depth() const { return m_nDepth; }

private:
    std::recursive_mutex m_Lock;
    int m_nDepth = 0;
    S7ItemRuleSet m_eProtocolId;
};

// One write as the station received it: a copy of dwLength bytes, the address it was aimed at, and
// whether the bus lock was held.
struct SWrite
{
    Bytes data;
    S7ItemArea eArea;
    S7ItemType eType;
    std::uint32_t dwDBNumber, dwByteNumber, dwBit, dwLength;
    bool bLocked;
};

class CFakeStation : public IDataPointStation
{
public:
    CFakeStation(CFakeBus& bus, PLCType ePLCType) : m_Bus(bus), m_ePLCType(ePLCType) {}

    PLCType GetPLCType() const override { return m_ePLCType; }
    bool IsSimulation() const override { return m_bSimulation; }
    bool IsDynamicTagsReadOnly() const override { return m_bDynamicTagsReadOnly; }
    const CVariable* GetVariable(std::string_view strName) const override
    {
        const auto it = m_Tags.find(std::string(strName));
        return it == m_Tags.end() ? nullptr : &it->second;
    }
    std::uint32_t GetMaxRequestBytes() const override { return 65534; }
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwLength) override
    {
        // bLocked is true when the bus's depth count is above 0 at the moment of the call.
        m_Writes.push_back({Bytes(pData, pData + dwLength), eArea, eType, dwDBNumber, dwByteNumber,
                            dwBit, dwLength, m_Bus.Depth() > 0});
        // This gives the quality the test chose, which is good unless changed.
        return m_wAnswer;
    }

    void AddTag(const char* szName, const char* szSource, bool bWritable,
                const char* szTest = nullptr)
    {
        CS7Parser source;
        // The source is parsed with the bus's rule set and the station's family. The parse result
        // is not checked.
        source.Parse(szSource, 65534, m_Bus.GetProtocolId(), m_ePLCType);
        // try_emplace keeps the first tag when a name is added twice. A later test value still
        // goes to that first tag.
        CVariable& tag = m_Tags.try_emplace(szName, szName, source, bWritable).first->second;
        if (szTest != nullptr)
            tag.SetSimulationValue(szTest);
    }

    bool m_bSimulation = false;
    bool m_bDynamicTagsReadOnly = false;
    // The driver's request list.
    int m_nAdds = 0;
    int m_nRemoves = 0;
    OpcQuality m_wAnswer = OPC_QUALITY_GOOD;
    std::vector<SWrite> m_Writes;

private:
    CFakeBus& m_Bus;
    PLCType m_ePLCType;
    std::map<std::string, CVariable> m_Tags;
};
} // namespace tagserver::test
