#pragma once
// The OPC client control as the editor's forms use it: a server name, a list
// of items, Connect (one private group with the items), Disconnect, per item
// ID, value, quality, time, type and dirty flag, Update (writes the dirty
// items) and the data-changed event. Events arrive on a thread of the
// control, one at a time, in order; a GUI marshals them to its own thread.

#include "opcda/client/OpcClientConnection.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace opcda::client
{
// Quality of the items while the server is out of reach: bad, not connected.
constexpr Quality kQualityNotConnected = 0x08;
// Quality of an item the server refused: bad, configuration error.
constexpr Quality kQualityConfigError = 0x04;

// Why the last Connect failed.
enum class EConnectFailure
{
    None,
    NotRegistered, // the ProgID is not in the registration file
    NoAnswer,      // nobody answers at the server's socket
    GroupRefused,  // the server answered but made no group
};

// An item's state as an event hands it over.
struct SChangedItem
{
    std::string itemId;
    Variant value;
    Quality quality = kQualityBad;
    DateTime time;
    platform::VARTYPE datatype = platform::VT_EMPTY;
};

class COpcDataItem
{
public:
    explicit COpcDataItem(std::string itemId, std::uint32_t clientHandle)
        : m_ItemId(std::move(itemId)), m_dwClientHandle(clientHandle)
    {
    }

    const std::string& ItemID() const { return m_ItemId; }
    Variant Value() const;
    // The value to write at the next Update; marks the item dirty.
    void SetValue(Variant value);
    opcda::Quality Quality() const;
    DateTime Time() const;
    // The canonical type the server reported when the item was added.
    platform::VARTYPE Datatype() const;
    std::uint32_t AccessRights() const;
    bool IsDirty() const;
    void SetIsDirty(bool dirty);
    // The server's answer to the item's add (E_FAIL before the first connect).
    HRESULT AddResult() const;
    // The server's answer to the item's last write. E_PENDING from its send
    // until that answer: also when the connection ends first, since the
    // write may still take place. E_FAIL when it could not be sent.
    HRESULT WriteResult() const;
    // A value has arrived since the item was added to the server.
    bool Received() const;
    SChangedItem Snapshot() const;

private:
    friend class COpcDataControl;
    friend class COpcDataItems;

    const std::string m_ItemId;
    const std::uint32_t m_dwClientHandle;
    mutable std::mutex m_Lock;
    ValueQT m_Value;
    platform::VARTYPE m_vtDatatype = platform::VT_EMPTY;
    std::uint32_t m_dwAccessRights = 0;
    std::uint32_t m_dwServerHandle = 0;
    HRESULT m_hrAdd = E_FAIL;
    HRESULT m_hrWrite = S_OK;
    std::uint32_t m_dwWritesSent = 0; // numbers the writes, so that a late answer stays out
    bool m_bDirty = false;
    bool m_bReceived = false;
    bool m_bAddPending = false; // sent to the server, its answer not yet stored
};

using ItemPtr = std::shared_ptr<COpcDataItem>;

class COpcDataControl;

// The control's item list.
class COpcDataItems
{
public:
    explicit COpcDataItems(COpcDataControl& control) : m_Control(control) {}
    // Adds an item (to the server's group too while connected). E_INVALIDARG
    // when the ID is already in the list.
    HRESULT AddItem(const std::string& itemId);
    // Null when the ID is not in the list.
    ItemPtr Item(const std::string& itemId) const;
    std::vector<ItemPtr> All() const;
    std::size_t Count() const;
    void RemoveAll();

private:
    COpcDataControl& m_Control;
};

class COpcDataControl
{
public:
    using FDataChanged = std::function<void(bool okay, const std::vector<SChangedItem>& items)>;
    using FShutdown = std::function<void(const std::string& reason)>;

    COpcDataControl();
    ~COpcDataControl();
    COpcDataControl(const COpcDataControl&) = delete;
    COpcDataControl& operator=(const COpcDataControl&) = delete;

    // ---- settings (the forms keep the defaults) ----
    void SetServerName(std::string progId) { m_ServerName = std::move(progId); }
    const std::string& ServerName() const { return m_ServerName; }
    void SetClientName(std::string name) { m_Options.clientName = std::move(name); }
    void SetUpdateRate(std::uint32_t ms) { m_dwUpdateRate = ms; }
    std::uint32_t UpdateRate() const { return m_dwUpdateRate; }
    void SetActive(bool active) { m_bActive = active; }
    bool Active() const { return m_bActive; }
    void SetTimeout(std::uint32_t ms) { m_Options.timeoutMs = ms; }
    std::uint32_t Timeout() const { return m_Options.timeoutMs; }
    void SetMonitorConnection(bool monitor) { m_Options.monitor = monitor; }
    bool MonitorConnection() const { return m_Options.monitor; }
    void SetMonitorTimeout(std::uint32_t ms) { m_Options.monitorTimeoutMs = ms; }
    std::uint32_t MonitorTimeout() const { return m_Options.monitorTimeoutMs; }

    // Called on the control's event thread. Once a setter returns, the
    // callback it replaced runs no more (unless called from that callback).
    void SetOnDataChanged(FDataChanged callback);
    void SetOnShutdown(FShutdown callback);

    // Resolves the server name in the registration file, connects, creates
    // the group and adds the listed items. False when the server cannot be
    // found, reached or makes no group (ConnectFailure and LastError tell).
    // Items the server refuses keep their failed AddResult and get one data
    // change with quality 0x04. While monitoring, a lost connection is tried
    // again every MonitorTimeout until Disconnect.
    bool Connect();
    // Waits at most the time-out for the answers to writes sent, then ends
    // the connection; the item list stays. Events of the ended connection
    // still queued are dropped.
    void Disconnect();
    bool IsConnected() const;
    EConnectFailure ConnectFailure() const;
    // What the last failed Connect ran into, for people.
    std::string LastError() const;

    COpcDataItems& Items() { return m_Items; }

    // Sends the dirty items' values (an item without a new value with its
    // last value) and returns; their WriteResult is E_PENDING until the
    // server's answer becomes it (the answer to an earlier write of an item
    // never does). E_FAIL when the write cannot be sent.
    HRESULT Update();
    // Waits until every write sent has its answer, or until timeoutMs; true
    // when all have.
    bool WaitForWrites(std::uint32_t timeoutMs);
    // Reads the items from the server through its read transaction and
    // stores what arrives, as a data change would.
    HRESULT Read();
    // The children of a branch ("" for the root), names and IDs in UTF-8.
    HRESULT Browse(const std::string& itemId, std::vector<SBrowseElement>& elements);
    // Waits until every item the server accepted has received a value, or
    // until timeoutMs; true when all have.
    bool WaitForValues(std::uint32_t timeoutMs);

private:
    friend class COpcDataItems;

    // Connects, makes the group and adds every listed item; under m_ConnectLock.
    bool Attach();
    // Disconnect without dropping the events still queued.
    void EndConnection();
    // Tries a lost connection again while monitoring.
    void ReconnectLoop();
    void StopReconnecting();
    // Under m_ConnectLock.
    HRESULT AddToServer(const std::vector<ItemPtr>& items);
    // The server's answer to an add, on the connection's reader thread.
    void StoreAddResults(const std::vector<ItemPtr>& items, const wire::SAddItemsAck& ack);
    // The items on the server that take accepts (called under the item's
    // lock), with their server handles; answers the group.
    std::uint32_t ItemsOnServer(const std::function<bool(COpcDataItem&)>& take,
                                std::vector<std::uint32_t>& handles, std::vector<ItemPtr>& items);
    void OnPush(wire::CServerMessage&& message);
    void OnLost();
    void Post(std::function<void()> event);
    void EventLoop();

    std::string m_ServerName;
    SConnectionOptions m_Options;
    std::uint32_t m_dwUpdateRate = 1000;
    bool m_bActive = true;

    std::mutex m_ConnectLock;  // connecting, adding to the server and ending
    mutable std::mutex m_Lock; // the item list, the group, the writes and the last error
    std::vector<ItemPtr> m_ItemList;
    std::unordered_map<std::string, ItemPtr> m_ItemsById;
    std::unordered_map<std::uint32_t, ItemPtr> m_ItemsByHandle; // by client handle
    std::uint32_t m_dwNextClientHandle = 1;
    std::uint32_t m_dwGroup = 0;
    std::string m_LastError;
    EConnectFailure m_eFailure = EConnectFailure::None;
    std::condition_variable m_ValuesArrived;
    std::size_t m_nWritesSent = 0;
    std::condition_variable m_WritesAnswered;
    bool m_bLost = false;
    bool m_bStopReconnect = false;
    std::condition_variable m_ReconnectWake;
    std::thread m_Reconnector;

    COpcDataItems m_Items{*this};
    COpcClientConnection m_Connection;

    std::mutex m_EventLock;
    std::recursive_mutex m_CallbackLock; // the callbacks, held while one runs
    std::condition_variable m_EventWake;
    std::deque<std::function<void()>> m_Events;
    bool m_bStopEvents = false;
    FDataChanged m_OnDataChanged;
    FShutdown m_OnShutdown;
    std::thread m_EventThread;
};

// The kit function of the control: a one-dimensional numeric array converted
// to element type vt (5: doubles; VT_ARRAY may be set), bounds kept. DISP_E_TYPEMISMATCH for a
// value that is no array of numbers or booleans.
HRESULT CNumericArray(const Variant& value, platform::VARTYPE vt, Variant& result);

// "ok", "unknown item or type not convertible", ... for an OPC result.
std::string ResultText(HRESULT result);
} // namespace opcda::client
