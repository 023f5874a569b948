#pragma once
// The loaded project: the networks of the project file, the name services
// the OPC side asks, and the timer thread that drives the networks.

#include "opcserver/base/TimerThread.h"
#include "opcserver/mpi/TovcomMPI.h"
#include "opcserver/networks/Bus.h"
#include "opcserver/parser/S7Item.h"
#include "platform/ProcessPriority.h"
#include "platform/Variant.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace opcda
{
class DaAddressSpaceElement;
}

namespace tagserver
{
class CDataPoint;

// [General] ProcessPriorityClass: "HIGH_PRIORITY_CLASS" and
// "REALTIME_PRIORITY_CLASS" in any case; anything else is normal.
platform::EProcessPriority ParseProcessPriorityClass(std::string_view strText);

class COPCSrv : public IBusProject
{
public:
    COPCSrv();
    // Stops the timer thread first, then deletes the networks.
    ~COPCSrv() override;
    COPCSrv(const COPCSrv&) = delete;
    COPCSrv& operator=(const COPCSrv&) = delete;

    // Loads the project file (networks, process priority) and starts the
    // timer thread with CyclicTime; the project is initialised exactly when
    // the section list fitted, no stop came while it loaded and the thread runs.
    void Load(const std::filesystem::path& projectFile, std::int32_t nCyclicTime,
              bool bCaseSensitive);
    // The networks of the project file alone (steps before the priority); the
    // initialised flag: false only when the section list overflows or a stop
    // came.
    bool ReadNetworks(const std::filesystem::path& projectFile, bool bCaseSensitive);
    bool IsInitOk() const { return m_bInitOk; }

    // Replaces the call that gives the process its priority (tests); the
    // setter answers 0 or an errno.
    void SetPrioritySetter(std::function<int(platform::EProcessPriority)> setter);
    // Replaces the TovcomClt library under the MPI networks' readers (tests),
    // before the networks are read.
    void SetTovcomFactory(std::function<std::unique_ptr<ITovcomMPI>()> factory);
    // The folder of the server's log, handed to the networks (before the networks are read).
    void SetLogFolder(std::filesystem::path logFolder) { m_LogFolder = std::move(logFolder); }
    // Asked while the project loads: once it says stop, the load ends and the
    // project is not initialised (before the networks are read).
    void SetStopRequest(const IStopRequest* pStop) { m_pStop = pStop; }
    bool IsStopRequested() const override { return m_pStop && m_pStop->IsStopRequested(); }

    const std::filesystem::path& GetProjectFolder() const override { return m_ProjectFolder; }
    const std::string& GetProjectFileName() const { return m_strProjectFile; }
    bool IsCaseSensitive() const override { return m_bCaseSensitive; }
    const std::filesystem::path& GetLogFolder() const override { return m_LogFolder; }
    std::recursive_mutex& GetServerLock() const override;
    std::int32_t GetISOonTCPPort() const override { return m_nISOonTCPPort; }
    const std::vector<std::unique_ptr<CBus>>& GetNetworks() const { return m_Networks; }

    // The name services: the first network that answers true.
    bool IsBusName(std::string_view strName) const;
    bool IsNodeName(std::string_view strStation) const override;
    bool IsTagName(std::string_view strStation, const std::string& strTag) const;
    bool GetTagDatatypeByItemID(std::string_view strStation, const std::string& strTag,
                                platform::VARTYPE& vt) const;
    bool GetAccessRightsByItemID(std::string_view strStation, const std::string& strTag,
                                 std::uint32_t& dwRights) const;
    // Offered to each network in turn until one takes the item.
    bool AddRequest(const std::string& strItemId, const std::string& strStation,
                    const std::string& strTag, std::unique_ptr<CDataPoint>& pDataPoint,
                    opcda::DaAddressSpaceElement* pElement) const;
    // Every network adds its names.
    void getChildNamesOfNodeName(std::string_view strStation, std::int32_t nBrowseKind,
                                 std::vector<std::string>& names) const;
    // Keeps a data point whose element left during the stop, until the
    // project is deleted (after the timer thread, before the networks).
    void KeepDataPoint(std::unique_ptr<CDataPoint> pDataPoint);
    // One pass of the timer thread over the networks.
    void OnTimerEvent();
    std::uint64_t TimerPasses() const { return m_pTimer ? m_pTimer->Passes() : 0; }

private:
    std::unique_ptr<CBus> CreateBus(const std::string& strProtocol,
                                    const std::string& strConfiguration,
                                    const std::string& strSection) const;
    void SetProcessPriority(const std::filesystem::path& projectFile);
    // True once a stop is requested; the project is then not initialised.
    bool StopLoading();

    bool m_bInitOk = false;
    bool m_bCaseSensitive = false;
    std::int32_t m_nISOonTCPPort = 102;
    std::filesystem::path m_ProjectFolder;
    std::filesystem::path m_LogFolder;
    const IStopRequest* m_pStop = nullptr;
    std::string m_strProjectFile;
    std::vector<std::unique_ptr<CBus>> m_Networks;
    std::mutex m_KeptLock;
    std::vector<std::unique_ptr<CDataPoint>> m_KeptDataPoints;
    std::function<int(platform::EProcessPriority)> m_SetPriority;
    std::function<std::unique_ptr<ITovcomMPI>()> m_CreateTovcom;
    std::unique_ptr<CTimerThread> m_pTimer;
};
} // namespace tagserver
