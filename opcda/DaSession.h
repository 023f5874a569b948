#pragma once
// A client's session with the OPC layer: browse, validate, groups and their
// items, read, write and data changes. Tests use it in process; the protocol
// server gives each connected client one.

#include "opcda/DaGroup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace opcda
{
class CDaServer;

struct SBrowseElement
{
    std::string name;
    std::string itemId;
    bool hasChildren = false;
    std::uint32_t ioMode = kIoModeNone;
    platform::VARTYPE datatype = platform::VT_EMPTY;
    std::uint32_t accessRights = 0;
};

struct SItemDef
{
    std::string itemId;
    std::uint32_t clientHandle = 0;
};

struct SItemResult
{
    HRESULT result = E_FAIL;
    std::uint32_t serverHandle = 0; // 0 unless added
    platform::VARTYPE canonicalType = platform::VT_EMPTY;
    std::uint32_t accessRights = 0;
};

struct SReadResult
{
    HRESULT result = E_FAIL;
    ValueQT value;
};

class CDaSession
{
public:
    // Data changes of one group, on a thread of the layer; one call at a time.
    using DataChangeCallback =
        std::function<void(std::uint32_t groupHandle, const std::vector<SItemValue>& items)>;
    // The server stops; the session's items stay until it terminates.
    using ShutdownCallback = std::function<void(const std::string& reason)>;

    // A session holds at most this many groups and items; more are
    // answered E_OUTOFMEMORY, so one client cannot exhaust the server.
    static constexpr std::size_t kMaxGroups = 1000;
    static constexpr std::size_t kMaxItems = 100'000;

    CDaSession(std::shared_ptr<CDaServer> server, std::uint32_t handle, std::string clientName);
    ~CDaSession();
    CDaSession(const CDaSession&) = delete;
    CDaSession& operator=(const CDaSession&) = delete;

    std::uint32_t Handle() const { return m_dwHandle; }
    const std::string& ClientName() const { return m_ClientName; }

    void SetDataChangeCallback(DataChangeCallback callback);
    void SetShutdownCallback(ShutdownCallback callback);

    // The children of a branch ("" for the root).
    HRESULT Browse(const std::string& elementId, std::vector<SBrowseElement>& elements);
    std::vector<SItemResult> ValidateItems(const std::vector<std::string>& itemIds);

    // The rate is raised to the server's minimum update rate.
    HRESULT AddGroup(std::uint32_t updateRate, bool active, std::uint32_t& groupHandle,
                     std::uint32_t& revisedRate);
    HRESULT SetGroupState(std::uint32_t groupHandle, std::optional<std::uint32_t> updateRate,
                          std::optional<bool> active, std::uint32_t& revisedRate);
    HRESULT RemoveGroup(std::uint32_t groupHandle);
    std::vector<SItemResult> AddItems(std::uint32_t groupHandle,
                                      const std::vector<SItemDef>& items);
    std::vector<HRESULT> RemoveItems(std::uint32_t groupHandle,
                                     const std::vector<std::uint32_t>& serverHandles);

    // From the items' cache, through a read transaction of the application.
    std::vector<SReadResult> Read(std::uint32_t groupHandle,
                                  const std::vector<std::uint32_t>& serverHandles);
    // Each value is converted to its item's canonical type first.
    std::vector<HRESULT> Write(std::uint32_t groupHandle,
                               const std::vector<std::uint32_t>& serverHandles,
                               const std::vector<Variant>& values);

    // Removes every group; the session can be used no more.
    void Close();

private:
    friend class CDaServer;
    using ElementPtr = CDaGroup::ElementPtr;

    // Called by the server's update pass and when the server stops.
    void RunUpdates(std::uint64_t nowTick);
    void NotifyShutdown(const std::string& reason);
    // Elements of the given handles in one group; null where a handle is unknown.
    HRESULT ElementsOf(std::uint32_t groupHandle, const std::vector<std::uint32_t>& serverHandles,
                       std::vector<ElementPtr>& elements);
    void CloseGroups(bool releaseElements);

    const std::shared_ptr<CDaServer> m_pServer;
    const std::uint32_t m_dwHandle;
    const std::string m_ClientName;

    std::mutex m_Lock; // groups and handles
    std::map<std::uint32_t, std::unique_ptr<CDaGroup>> m_Groups;
    std::uint32_t m_dwNextGroup = 1;
    std::uint32_t m_dwNextItem = 1;
    std::size_t m_nItems = 0; // in all groups
    bool m_bClosed = false;

    std::recursive_mutex m_CallbackLock; // callbacks and their delivery
    DataChangeCallback m_DataChange;
    ShutdownCallback m_Shutdown;
};
} // namespace opcda
