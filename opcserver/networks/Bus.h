#pragma once
// The base of a network: its name, its lock, its stations and the name
// services the OPC side asks. The protocols derive from it (MPIBus.h,
// ISOonTCPBus.h, RWTCPBus.h); the project (COPCSrv) creates them from the
// project file and hands itself to them as an IBusProject.

#include "opcserver/base/StopRequest.h"
#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/networks/ProfileFile.h"
#include "opcserver/parser/S7Item.h"
#include "platform/Variant.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace opcda
{
class DaAddressSpaceElement;
}

namespace tagserver
{
class CStation;

// What a network needs of the project that loads it. A stop requested while
// the project loads ends the reading of stations and tag files.
class IBusProject : public IStopRequest
{
public:
    bool IsStopRequested() const override { return false; }
    // The folder of the project file; the networks' files and tag files are there.
    virtual const std::filesystem::path& GetProjectFolder() const = 0;
    virtual bool IsCaseSensitive() const = 0;
    // True when a network loaded before has a station of that name.
    virtual bool IsNodeName(std::string_view strStation) const = 0;
    // The server's log folder, where drivers write their connection logs.
    virtual const std::filesystem::path& GetLogFolder() const = 0;
    // The server's outermost lock, taken before a network's lock.
    virtual std::recursive_mutex& GetServerLock() const = 0;
    // [General] ISOonTCPPort of the project file: the port an ISO-on-TCP
    // station dials unless its own RemotePort names another.
    virtual std::int32_t GetISOonTCPPort() const = 0;
};

// What a browse asks of a network: the stations (at the root) or the tags of a station.
enum EBrowseKind : std::int32_t
{
    BrowseStations = 1,
    BrowseTags = 2,
    BrowseTagsFlat = 3,
};

class CBus : public IDataPointBus
{
public:
    // strConfiguration is the network file's name as stored in the project.
    CBus(const IBusProject& project, std::string_view strConfiguration, std::string strName);
    // Deletes the stations (the protocols delete their machinery first).
    ~CBus() override;
    CBus(const CBus&) = delete;
    CBus& operator=(const CBus&) = delete;

    // When the station belongs to this network, creates the item's data point
    // (stored in pDataPoint) under the network lock and starts reading it;
    // true when taken (also when its address is unusable). A simulating
    // station's items need no reading: they get a data point of their own.
    virtual bool AddRequest(const std::string& strItemId, const std::string& strStation,
                            const std::string& strTag, std::unique_ptr<CDataPoint>& pDataPoint,
                            opcda::DaAddressSpaceElement* pElement);
    // 1 MPI, 2 fetch/write, 3 ISO on TCP: also the parser's rule set.
    S7ItemRuleSet GetProtocolId() const override = 0;
    // Stops reading a data point.
    virtual void RemoveRequest(CDataPoint& dataPoint);
    // Under the network lock, every station's OnTimerEvent.
    virtual void OnTimerEvent();

    // The network lock; it may be entered again by its holder.
    void Lock() override;
    void Unlock() override;
    std::recursive_mutex& GetLockObject() { return m_Lock; }
    std::int32_t GetLockDepth() const { return m_nLockDepth; }

    bool IsInitOk() const { return m_bInitOk; }
    const std::string& GetName() const { return m_strName; }
    const IBusProject& GetProject() const { return m_Project; }
    const CProfileFile& GetConfigFile() const { return m_File; }

    // The first station whose name equals strStation without regard to case.
    CStation* FindStation(std::string_view strStation) const;
    const std::vector<std::unique_ptr<CStation>>& GetStations() const { return m_Stations; }

    bool IsNodeName(std::string_view strStation) const;
    bool IsTagName(std::string_view strStation, const std::string& strTag) const;
    bool GetTagDatatypeByItemID(std::string_view strStation, const std::string& strTag,
                                platform::VARTYPE& vt) const;
    bool GetAccessRightsByItemID(std::string_view strStation, const std::string& strTag,
                                 std::uint32_t& dwRights) const;
    void GetStationNames(std::vector<std::string>& names) const;
    void GetTagNames(std::string_view strStation, std::vector<std::string>& names) const;
    void getChildNamesOfNodeName(std::string_view strStation, std::int32_t nBrowseKind,
                                 std::vector<std::string>& names) const;

protected:
    // The protocol's data point for an item of a station that does not
    // simulate; null while the protocol has no reader.
    virtual std::unique_ptr<CDataPoint> CreateDataPoint(CStation& station,
                                                        const std::string& strTag,
                                                        const std::string& strItemId,
                                                        opcda::DaAddressSpaceElement* pElement);

    using StationFactory = std::function<std::unique_ptr<CStation>(const std::string& strSection)>;
    // Creates a station for every section of the network file but "General";
    // a name that some network already has, or that RefusedNameReason
    // refuses, is skipped; a network file that is there but could not be
    // read (ProfileFile.h) fails the network. szCreateFailed names
    // the protocol's station class in "Create %s failed" messages.
    void ReadStationsSection(const char* szClass, const char* szCreateFailed,
                             const StationFactory& createStation);

    bool m_bInitOk = false;

private:
    const IBusProject& m_Project;
    std::string m_strName;
    CProfileFile m_File;
    std::recursive_mutex m_Lock;
    std::int32_t m_nLockDepth = 0;
    std::vector<std::unique_ptr<CStation>> m_Stations;
    // Lowered name -> station: a lookup per item and per loaded station
    // must not walk thousands of stations.
    std::unordered_map<std::string, CStation*> m_StationIndex;
};

// Holds a network's lock for a scope.
class CBusLock
{
public:
    explicit CBusLock(CBus& bus) : m_Bus(bus) { m_Bus.Lock(); }
    ~CBusLock() { m_Bus.Unlock(); }
    CBusLock(const CBusLock&) = delete;
    CBusLock& operator=(const CBusLock&) = delete;

private:
    CBus& m_Bus;
};
} // namespace tagserver
