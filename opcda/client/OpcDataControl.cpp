/*
 * Implements the client control. Each item's fields sit under the item's own lock, while the item
 * maps, group, write count and error text sit under m_Lock; m_ConnectLock orders connecting,
 * adding to the server and ending, and locks are taken in that order: connect, control, then item.
 * Connect runs Attach, which opens the connection with OnPush and OnLost as callbacks, makes the
 * group and adds the items; StoreAddResults stores the add answers on the reader thread. OnPush,
 * OnLost and StoreAddResults queue events that EventLoop runs one at a time on its own thread.
 * ReconnectLoop reruns Attach after a loss while monitoring is on.
 */
#include "opcda/client/OpcDataControl.h"

#include "opcda/OpcRegistration.h"

#include <algorithm>
#include <chrono>

namespace opcda::client
{
// ---- COpcDataItem ----

Variant COpcDataItem::Value() const
{
    std::lock_guard guard(m_Lock);
    // Copied under the item lock, so a reader never sees a value half set by another thread.
    return m_Value.getData();
}

void COpcDataItem::SetValue(Variant value)
{
    std::lock_guard guard(m_Lock);
    // Value and dirty flag change under one lock, so Update takes both together and OnPush leaves
    // this value in place until it is written.
    m_Value.setData(std::move(value));
    m_bDirty = true;
}

opcda::Quality COpcDataItem::Quality() const
{
    std::lock_guard guard(m_Lock);
    return m_Value.getQuality();
}

DateTime COpcDataItem::Time() const
{
    std::lock_guard guard(m_Lock);
    return m_Value.getTimeStamp();
}

platform::VARTYPE COpcDataItem::Datatype() const
{
    std::lock_guard guard(m_Lock);
    return m_vtDatatype;
}

std::uint32_t COpcDataItem::AccessRights() const
{
    std::lock_guard guard(m_Lock);
    return m_dwAccessRights;
}

bool COpcDataItem::IsDirty() const
{
    std::lock_guard guard(m_Lock);
    return m_bDirty;
}

void COpcDataItem::SetIsDirty(bool dirty)
{
    std::lock_guard guard(m_Lock);
    m_bDirty = dirty;
}

HRESULT COpcDataItem::AddResult() const
{
    std::lock_guard guard(m_Lock);
    return m_hrAdd;
}

HRESULT COpcDataItem::WriteResult() const
{
    std::lock_guard guard(m_Lock);
    return m_hrWrite;
}

bool COpcDataItem::Received() const
{
    std::lock_guard guard(m_Lock);
    return m_bReceived;
}

SChangedItem COpcDataItem::Snapshot() const
{
    std::lock_guard guard(m_Lock);
    // Every field is read under one lock, so the snapshot's value, quality, time and type belong
    // together.
    return SChangedItem{m_ItemId, m_Value.getData(), m_Value.getQuality(), m_Value.getTimeStamp(),
                        m_vtDatatype};
}

// ---- COpcDataItems ----

HRESULT COpcDataItems::AddItem(const std::string& itemId)
{
    // Held throughout, so that a reconnection adds the item once.
    std::lock_guard connecting(m_Control.m_ConnectLock);
    // Client handles come from a counter that only grows and RemoveAll does not reset, so a handle
    // is not given twice. A duplicate ID returns before anything changes. While not connected the
    // item waits in the list, and Attach adds it through m_Items.All().
    ItemPtr item;
    {
        std::lock_guard guard(m_Control.m_Lock);
        if (m_Control.m_ItemsById.contains(itemId))
            return E_INVALIDARG;
        item = std::make_shared<COpcDataItem>(itemId, m_Control.m_dwNextClientHandle++);
        m_Control.m_ItemList.push_back(item);
        m_Control.m_ItemsById.emplace(itemId, item);
        m_Control.m_ItemsByHandle.emplace(item->m_dwClientHandle, item);
    }
    // m_Lock is released first, since AddToServer takes it itself.
    return m_Control.IsConnected() ? m_Control.AddToServer({item}) : S_OK;
}

ItemPtr COpcDataItems::Item(const std::string& itemId) const
{
    std::lock_guard guard(m_Control.m_Lock);
    const auto found = m_Control.m_ItemsById.find(itemId);
    return found == m_Control.m_ItemsById.end() ? nullptr : found->second;
}

std::vector<ItemPtr> COpcDataItems::All() const
{
    std::lock_guard guard(m_Control.m_Lock);
    return m_Control.m_ItemList;
}

std::size_t COpcDataItems::Count() const
{
    std::lock_guard guard(m_Control.m_Lock);
    return m_Control.m_ItemList.size();
}

void COpcDataItems::RemoveAll()
{
    std::vector<ItemPtr> items;
    std::uint32_t group = 0;
    {
        std::lock_guard guard(m_Control.m_Lock);
        // The swap empties the list under the lock; server handles are then gathered without
        // m_Lock, under each item's lock in turn.
        items.swap(m_Control.m_ItemList);
        m_Control.m_ItemsById.clear();
        m_Control.m_ItemsByHandle.clear();
        group = m_Control.m_dwGroup;
    }
    wire::SRemoveItems request{group, {}};
    for (const ItemPtr& item : items)
    {
        std::lock_guard guard(item->m_Lock);
        // A handle of 0 means the item is not on the server (refused, never added, or after
        // EndConnection), so it is left out.
        if (item->m_dwServerHandle != 0)
            request.serverHandles.push_back(item->m_dwServerHandle);
    }
    wire::SRemoveItemsAck ack;
    // Nothing is sent without a group or without items on the server, and the answer is not looked
    // at.
    if (group != 0 && !request.serverHandles.empty())
        m_Control.m_Connection.Call(request, ack);
}

// ---- COpcDataControl ----

COpcDataControl::COpcDataControl()
{
    m_Options.clientName = "OPCDataControl";
    // The event thread runs from construction until the destructor joins it.
    m_EventThread = std::thread([this] { EventLoop(); });
}

COpcDataControl::~COpcDataControl()
{
    // Disconnect comes first, so that the connection stops feeding events before the event thread
    // is told to stop.
    Disconnect();
    {
        std::lock_guard guard(m_EventLock);
        m_bStopEvents = true;
    }
    m_EventWake.notify_all();
    m_EventThread.join();
}

void COpcDataControl::SetOnDataChanged(FDataChanged callback)
{
    // EventLoop holds m_CallbackLock while an event runs, so this waits for a running callback; it
    // is recursive, so a callback may call the setter itself.
    std::lock_guard guard(m_CallbackLock);
    m_OnDataChanged = std::move(callback);
}

void COpcDataControl::SetOnShutdown(FShutdown callback)
{
    std::lock_guard guard(m_CallbackLock);
    m_OnShutdown = std::move(callback);
}

bool COpcDataControl::Connect()
{
    // Already connected: returns true and leaves the group, items and reconnector as they are.
    if (IsConnected())
        return true;
    EndConnection(); // what is left of a lost connection; its events still come
    {
        std::lock_guard connecting(m_ConnectLock);
        if (!Attach())
            return false;
    }
    // The reconnector thread exists only with monitoring on and a time-out above 0; flags are
    // cleared so the new thread waits for the next loss.
    if (m_Options.monitor && m_Options.monitorTimeoutMs > 0)
    {
        std::lock_guard guard(m_Lock);
        m_bStopReconnect = false;
        m_bLost = false;
        m_Reconnector = std::thread([this] { ReconnectLoop(); });
    }
    return true;
}

bool COpcDataControl::Attach()
{
    // Records the failure and its text under m_Lock and returns false, so each failing step ends
    // in one return.
    const auto fail = [this](EConnectFailure failure, std::string text)
    {
        std::lock_guard guard(m_Lock);
        m_eFailure = failure;
        m_LastError = std::move(text);
        return false;
    };
    // Anew each time: a restarted server rewrites its entry.
    const auto entry = ResolveProgId(RegistrationPath(), m_ServerName);
    if (!entry)
        return fail(EConnectFailure::NotRegistered,
                    "OPC server \"" + m_ServerName + "\" is not registered");
    if (!Succeeded(m_Connection.Open(
            entry->socketPath, m_Options,
            [this](wire::CServerMessage&& m) { OnPush(std::move(m)); }, [this] { OnLost(); })))
        return fail(EConnectFailure::NoAnswer,
                    "OPC server \"" + m_ServerName + "\" does not answer at " + entry->socketPath);
    wire::SAddGroupAck group;
    if (!Succeeded(m_Connection.Call(wire::SAddGroup{m_dwUpdateRate, m_bActive}, group)) ||
        !Succeeded(group.result))
    {
        // Closed again so IsConnected reports false after a refused group.
        m_Connection.Close();
        return fail(EConnectFailure::GroupRefused,
                    "OPC server \"" + m_ServerName + "\" refused the group");
    }
    {
        std::lock_guard guard(m_Lock);
        m_dwGroup = group.groupHandle;
        m_eFailure = EConnectFailure::None;
    }
    // The result is not checked: refused items keep their AddResult and get an event, and Connect
    // still succeeds.
    AddToServer(m_Items.All());
    return true;
}

void COpcDataControl::ReconnectLoop()
{
    // m_Lock is held except during Attach. The outer wait sleeps until a loss or a stop; the inner
    // loop tries once per MonitorTimeout. With 5000 ms, a loss at time t gives tries at t+5 s,
    // t+10 s and so on until one attaches.
    std::unique_lock guard(m_Lock);
    while (true)
    {
        m_ReconnectWake.wait(guard, [this] { return m_bStopReconnect || m_bLost; });
        bool attached = false;
        while (!m_bStopReconnect && !attached)
        {
            // Waits first: the server that just went away is seldom back at once.
            if (m_ReconnectWake.wait_for(guard,
                                         std::chrono::milliseconds(m_Options.monitorTimeoutMs),
                                         [this] { return m_bStopReconnect; }))
                break;
            // Cleared before the try; a loss reported during or after it sets the flag again, and
            // the outer wait then returns at once.
            m_bLost = false;
            // Attach takes m_Lock itself, so it is released here; m_ConnectLock keeps AddItem and
            // EndConnection from running in the middle of the attach.
            guard.unlock();
            {
                std::lock_guard connecting(m_ConnectLock);
                attached = Attach();
            }
            guard.lock();
        }
        if (m_bStopReconnect)
            return;
    }
}

void COpcDataControl::StopReconnecting()
{
    {
        std::lock_guard guard(m_Lock);
        m_bStopReconnect = true;
    }
    m_ReconnectWake.notify_all();
    // After the join the thread is not joinable, so a second call only sets the flag. The flag
    // stays set until Connect clears it.
    if (m_Reconnector.joinable())
        m_Reconnector.join();
}

void COpcDataControl::Disconnect()
{
    EndConnection();
    // Nothing of the ended connection runs after Disconnect has returned.
    std::lock_guard guard(m_EventLock);
    m_Events.clear();
}

void COpcDataControl::EndConnection()
{
    StopReconnecting();
    // Sent writes may still be answered before the close; the wait is bounded by the time-out and
    // its result ignored.
    WaitForWrites(m_Options.timeoutMs);
    std::lock_guard connecting(m_ConnectLock);
    m_Connection.Close();
    std::lock_guard guard(m_Lock);
    // Group 0 and server handle 0 mark everything as off the server, so ItemsOnServer, Update,
    // Read and RemoveAll skip them until the next Attach.
    m_dwGroup = 0;
    for (const ItemPtr& item : m_ItemList)
    {
        std::lock_guard itemGuard(item->m_Lock);
        item->m_dwServerHandle = 0;
    }
}

bool COpcDataControl::IsConnected() const
{
    return m_Connection.IsOpen();
}

EConnectFailure COpcDataControl::ConnectFailure() const
{
    std::lock_guard guard(m_Lock);
    return m_eFailure;
}

std::string COpcDataControl::LastError() const
{
    std::lock_guard guard(m_Lock);
    return m_LastError;
}

HRESULT COpcDataControl::AddToServer(const std::vector<ItemPtr>& items)
{
    wire::SAddItems request;
    {
        std::lock_guard guard(m_Lock);
        request.groupHandle = m_dwGroup;
    }
    for (const ItemPtr& item : items)
    {
        request.items.push_back(SItemDef{item->ItemID(), item->m_dwClientHandle});
        // Before the request: the first value may come before the answer.
        std::lock_guard guard(item->m_Lock);
        // Cleared so WaitForValues waits for a value from this connection, not one from an earlier
        // connection.
        item->m_bReceived = false;
        item->m_bAddPending = true;
    }
    if (request.items.empty())
        return S_OK;
    // Stored on the reader thread before the server's next message is
    // handled, so that every value event carries the item's type.
    const HRESULT hr = m_Connection.CallInOrder(request, [this, items](wire::SAddItemsAck& ack)
                                                { StoreAddResults(items, ack); });
    if (!Succeeded(hr))
        return hr; // the connection is gone; the items wait for the next one
    // Returns the first refused item's result in list order, S_OK when every item was accepted.
    for (const ItemPtr& item : items)
        if (const HRESULT added = item->AddResult(); !Succeeded(added))
            return added;
    return S_OK;
}

void COpcDataControl::StoreAddResults(const std::vector<ItemPtr>& items,
                                      const wire::SAddItemsAck& ack)
{
    DateTime answered;
    answered.now();
    std::vector<SChangedItem> changed;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // An answer shorter than the request leaves the remaining items with a default-constructed
        // result.
        const SItemResult result = i < ack.results.size() ? ack.results[i] : SItemResult{};
        COpcDataItem& item = *items[i];
        std::lock_guard guard(item.m_Lock);
        item.m_bAddPending = false;
        item.m_hrAdd = result.result;
        item.m_dwServerHandle = result.serverHandle;
        // Type and rights are stored even when the add failed.
        item.m_vtDatatype = result.canonicalType;
        item.m_dwAccessRights = result.accessRights;
        if (Succeeded(result.result))
        {
            // A first value that came before the answer was held back for it.
            if (item.m_bReceived)
                changed.push_back(SChangedItem{item.m_ItemId, item.m_Value.getData(),
                                               item.m_Value.getQuality(),
                                               item.m_Value.getTimeStamp(), item.m_vtDatatype});
            continue;
        }
        // Listed still, and told once, so that views show why it stays empty.
        item.m_Value = ValueQT(Variant(), kQualityConfigError, answered);
        changed.push_back(SChangedItem{item.m_ItemId, Variant(), kQualityConfigError, answered,
                                       item.m_vtDatatype});
    }
    if (!changed.empty())
        Post(
            [this, changed = std::move(changed)]
            {
                if (m_OnDataChanged)
                    m_OnDataChanged(true, changed);
            });
}

std::uint32_t COpcDataControl::ItemsOnServer(const std::function<bool(COpcDataItem&)>& take,
                                             std::vector<std::uint32_t>& handles,
                                             std::vector<ItemPtr>& items)
{
    // take runs under both m_Lock and the item's lock, so it may change item fields but must not
    // lock them; the group is read under the same lock, so handles and group belong to the same
    // connection.
    std::lock_guard guard(m_Lock);
    for (const ItemPtr& item : m_ItemList)
    {
        std::lock_guard itemGuard(item->m_Lock);
        if (item->m_dwServerHandle != 0 && take(*item))
        {
            handles.push_back(item->m_dwServerHandle);
            items.push_back(item);
        }
    }
    return m_dwGroup;
}

HRESULT COpcDataControl::Update()
{
    wire::SWrite request;
    std::vector<ItemPtr> written;
    std::vector<std::uint32_t> numbers; // of this write, per item
    request.groupHandle = ItemsOnServer(
        [&](COpcDataItem& item)
        {
            if (!item.m_bDirty)
                return false;
            item.m_bDirty = false;
            item.m_hrWrite = E_PENDING;
            // Example: an item written twice before the first answer has m_dwWritesSent 1, then 2;
            // the answer to write 1 finds 2 and leaves m_hrWrite to write 2's answer.
            numbers.push_back(++item.m_dwWritesSent);
            // Sends whatever m_Value holds: the value set by SetValue, or the last received value
            // if SetIsDirty marked the item.
            request.values.push_back(item.m_Value.getData());
            return true;
        },
        request.serverHandles, written);
    if (written.empty())
        return S_OK;
    {
        std::lock_guard guard(m_Lock);
        // Counted before sending, so WaitForWrites covers this write; finish takes the count back
        // down.
        ++m_nWritesSent;
    }
    // Each item's result, unless a later write of the item was sent meanwhile.
    const auto finish = [this, written, numbers](const std::function<HRESULT(std::size_t)>& result)
    {
        for (std::size_t i = 0; i < written.size(); ++i)
        {
            std::lock_guard guard(written[i]->m_Lock);
            if (written[i]->m_dwWritesSent == numbers[i])
                written[i]->m_hrWrite = result(i);
        }
        {
            std::lock_guard guard(m_Lock);
            --m_nWritesSent;
        }
        m_WritesAnswered.notify_all();
    };
    // A PLC may take its time over a write; the caller must not wait for it.
    // Without an answer (the connection ended) the items stay pending.
    const HRESULT hr =
        m_Connection.Send(request,
                          [finish](HRESULT, wire::CServerMessage&& answer)
                          {
                              // Any answer other than a write acknowledgement leaves the items
                              // E_PENDING.
                              const auto* ack = std::get_if<wire::SWriteAck>(&answer);
                              finish(
                                  [ack](std::size_t i)
                                  {
                                      if (ack == nullptr)
                                          return E_PENDING;
                                      // Items beyond the answer's list get E_FAIL.
                                      return i < ack->results.size() ? ack->results[i] : E_FAIL;
                                  });
                          });
    if (!Succeeded(hr))
        finish([](std::size_t) { return E_FAIL; }); // not sent
    return hr;
}

bool COpcDataControl::WaitForWrites(std::uint32_t timeoutMs)
{
    std::unique_lock guard(m_Lock);
    // With no writes outstanding, including when none were ever sent, this returns true at once.
    return m_WritesAnswered.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [this] { return m_nWritesSent == 0; });
}

HRESULT COpcDataControl::Read()
{
    wire::SRead request;
    std::vector<ItemPtr> items;
    request.groupHandle =
        ItemsOnServer([](COpcDataItem&) { return true; }, request.serverHandles, items);
    wire::SReadAck ack;
    // No items on the server: S_OK without a call; the empty answer matches the empty list and
    // nothing is stored.
    const HRESULT hr = items.empty() ? S_OK : m_Connection.Call(request, ack);
    // Results are matched to items by position, so a count that differs stores nothing and returns
    // E_FAIL.
    if (!Succeeded(hr) || ack.results.size() != items.size())
        return Succeeded(hr) ? E_FAIL : hr;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // A failed item keeps its previous value and Received flag.
        if (!Succeeded(ack.results[i].result))
            continue;
        std::lock_guard guard(items[i]->m_Lock);
        // Unlike OnPush, this also replaces a value set for the next Update; the dirty flag stays.
        items[i]->m_Value = ack.results[i].value;
        items[i]->m_bReceived = true;
    }
    m_ValuesArrived.notify_all();
    return S_OK;
}

HRESULT COpcDataControl::Browse(const std::string& itemId, std::vector<SBrowseElement>& elements)
{
    wire::SBrowseAck ack;
    const HRESULT hr = m_Connection.Call(wire::SBrowse{itemId}, ack);
    if (!Succeeded(hr))
        return hr;
    // The elements are handed over even when ack.result is a failure.
    elements = std::move(ack.elements);
    return ack.result;
}

bool COpcDataControl::WaitForValues(std::uint32_t timeoutMs)
{
    // An item counts as done when its add failed (E_FAIL before any connect included) or a value
    // arrived; called under m_Lock, which guards m_ItemList.
    const auto all = [this]
    {
        return std::all_of(m_ItemList.begin(), m_ItemList.end(),
                           [](const ItemPtr& item)
                           { return !Succeeded(item->AddResult()) || item->Received(); });
    };
    std::unique_lock guard(m_Lock);
    // A closed connection also ends the wait, and the final all() then gives false unless every
    // item had its value; an empty list gives true at once.
    return m_ValuesArrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                    [&] { return all() || !m_Connection.IsOpen(); }) &&
           all();
}

void COpcDataControl::OnPush(wire::CServerMessage&& message)
{
    if (const auto* shutdown = std::get_if<wire::SShutdown>(&message))
    {
        // A shutdown notice reaches the callback only through the event queue, never on the reader
        // thread.
        Post(
            [this, reason = shutdown->reason]
            {
                if (m_OnShutdown)
                    m_OnShutdown(reason);
            });
        return;
    }
    const auto* change = std::get_if<wire::SDataChange>(&message);
    if (change == nullptr)
        return;
    std::vector<SChangedItem> changed;
    {
        // Held for the whole message, so that WaitForValues cannot miss it.
        std::lock_guard guard(m_Lock);
        for (const SItemValue& value : change->items)
        {
            // The push names items by client handle; the handles of removed items are no longer in
            // the map.
            const auto item = m_ItemsByHandle.find(value.clientHandle);
            if (item == m_ItemsByHandle.end())
                continue; // removed meanwhile
            COpcDataItem& target = *item->second;
            std::lock_guard itemGuard(target.m_Lock);
            // A value set for the next Update stays until it is written.
            if (!target.m_bDirty)
                target.m_Value = value.value;
            target.m_bReceived = true;
            // The server may send a first value before its answer to the
            // add: the event waits for the answer, which tells the type.
            if (target.m_bAddPending)
                continue;
            // The event tells the value as it came, with its own quality
            // and time, whatever the item keeps for the next Update.
            changed.push_back(SChangedItem{target.m_ItemId, value.value.getData(),
                                           value.value.getQuality(), value.value.getTimeStamp(),
                                           target.m_vtDatatype});
        }
    }
    // Notified after m_Lock is released; waiters test their condition under m_Lock, so none misses
    // this message.
    m_ValuesArrived.notify_all();
    if (!changed.empty())
        Post(
            [this, changed = std::move(changed)]
            {
                if (m_OnDataChanged)
                    m_OnDataChanged(true, changed);
            });
}

void COpcDataControl::OnLost()
{
    std::vector<SChangedItem> changed;
    // Works on a copy of the list; each item keeps its value and time, and only its quality
    // becomes 0x08.
    for (const ItemPtr& item : m_Items.All())
    {
        {
            std::lock_guard guard(item->m_Lock);
            item->m_Value.setQuality(kQualityNotConnected);
        }
        changed.push_back(item->Snapshot());
    }
    {
        std::lock_guard guard(m_Lock);
        m_LastError = "connection to OPC server \"" + m_ServerName + "\" lost";
        // Wakes ReconnectLoop, which is waiting for this flag.
        m_bLost = true;
    }
    m_ValuesArrived.notify_all();
    m_ReconnectWake.notify_all();
    // okay is false here: every listed item is reported, with the not-connected quality.
    Post(
        [this, changed = std::move(changed)]
        {
            if (m_OnDataChanged)
                m_OnDataChanged(false, changed);
        });
}

void COpcDataControl::Post(std::function<void()> event)
{
    {
        std::lock_guard guard(m_EventLock);
        m_Events.push_back(std::move(event));
    }
    m_EventWake.notify_all();
}

void COpcDataControl::EventLoop()
{
    std::unique_lock guard(m_EventLock);
    while (true)
    {
        m_EventWake.wait(guard, [this] { return m_bStopEvents || !m_Events.empty(); });
        // Returns only when the queue is empty, so events queued before the stop still run.
        if (m_Events.empty())
            return;
        std::function<void()> event = std::move(m_Events.front());
        m_Events.pop_front();
        // The queue's lock is not held while an event runs, so that it may
        // call the control.
        guard.unlock();
        {
            std::lock_guard callback(m_CallbackLock);
            // Run under m_CallbackLock, which lets a setter wait until the callback it replaces
            // has finished.
            event();
        }
        guard.lock();
    }
}

HRESULT CNumericArray(const Variant& value, platform::VARTYPE vt, Variant& result)
{
    // VT_ARRAY is stripped, so 5 and VT_ARRAY|5 both name double elements.
    vt = static_cast<platform::VARTYPE>(vt & ~platform::VT_ARRAY);
    const platform::CSafeArray* array = value.Array();
    // Rejects a value that is no array, an array of strings, a string target and any non-scalar
    // target type.
    if (array == nullptr || array->ElementType() == platform::VT_BSTR || vt == platform::VT_BSTR ||
        !platform::IsScalarType(vt))
        return platform::DISP_E_TYPEMISMATCH;
    // The conversion and its error code come from VariantChangeType, asked for an array of the
    // target type.
    return platform::VariantChangeType(result, value,
                                       static_cast<platform::VARTYPE>(platform::VT_ARRAY | vt));
}

std::string ResultText(HRESULT result)
{
    // Matched on the unsigned bit pattern; any code not listed, including success codes other than
    // 0, gives "failed".
    switch (static_cast<std::uint32_t>(result))
    {
    case 0:
        return "ok";
    case 0xC0040004u:
        return "unknown item or type not convertible";
    case 0xC0040006u:
        return "not writable";
    case 0xC004000Bu:
        return "out of range";
    case 0xC0040001u:
        return "invalid handle";
    case 0x80070057u:
        return "invalid argument";
    case 0x8000000Au:
        return "not answered in time, the write may still take place";
    default:
        return "failed";
    }
}
} // namespace opcda::client
