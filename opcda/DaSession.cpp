/*
 * Carries out one client's calls against the shared server; each public call enters the server's
 * operation gate through a COperation and returns failed results when refused. Groups, handle
 * counters and the item count are guarded by m_Lock, which is released before elements are
 * acquired or released in the address space and before transactions run, so no application call
 * happens under it. Adding items acquires shared elements and stores them in a group; removals
 * take them out under the lock and release them afterwards. The server's update pass calls
 * RunUpdates, which gathers each group's changes and hands them to the data-change callback.
 */
#include "opcda/DaSession.h"

#include "opcda/DaServer.h"

#include "platform/Clock.h"

#include <algorithm>

namespace opcda
{
CDaSession::CDaSession(std::shared_ptr<CDaServer> server, std::uint32_t handle,
                       std::string clientName)
    : m_pServer(std::move(server)), m_dwHandle(handle), m_ClientName(std::move(clientName))
{
}

CDaSession::~CDaSession()
{
    // Close returns at once when already closed, so the destructor does nothing after an explicit
    // Close.
    Close();
}

void CDaSession::SetDataChangeCallback(DataChangeCallback callback)
{
    std::lock_guard lock(m_CallbackLock);
    m_DataChange = std::move(callback);
}

void CDaSession::SetShutdownCallback(ShutdownCallback callback)
{
    std::lock_guard lock(m_CallbackLock);
    m_Shutdown = std::move(callback);
}

HRESULT CDaSession::Browse(const std::string& elementId, std::vector<SBrowseElement>& elements)
{
    // True waits until the server is Ready; if it stops or terminates first, the call fails.
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return E_FAIL;
    return m_pServer->BrowseChildren(elementId, elements);
}

std::vector<SItemResult> CDaSession::ValidateItems(const std::vector<std::string>& itemIds)
{
    // Sized before the gate check, so a refused call returns one E_FAIL result per item ID.
    std::vector<SItemResult> results(itemIds.size());
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return results;
    for (std::size_t i = 0; i < itemIds.size(); ++i)
        m_pServer->ValidateItem(itemIds[i], results[i]);
    return results;
}

HRESULT CDaSession::AddGroup(std::uint32_t updateRate, bool active, std::uint32_t& groupHandle,
                             std::uint32_t& revisedRate)
{
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return E_FAIL;
    // E.g. a requested rate of 100 with a minimum of 500 gives 500; a rate of 0 gives the minimum.
    revisedRate = std::max(updateRate, m_pServer->MinUpdateRate());
    {
        std::lock_guard lock(m_Lock);
        // Checked under the lock so that no group is added after Close has started clearing
        // groups.
        if (m_bClosed)
            return E_FAIL;
        if (m_Groups.size() >= kMaxGroups)
            return E_OUTOFMEMORY;
        groupHandle = m_dwNextGroup++;
        m_Groups[groupHandle] = std::make_unique<CDaGroup>(groupHandle, revisedRate, active,
                                                           platform::Clock().TickMs());
    }
    // Wakes the update thread so the new group is seen without waiting out the current wait.
    m_pServer->m_UpdateWake.Set();
    return S_OK;
}

HRESULT CDaSession::SetGroupState(std::uint32_t groupHandle,
                                  std::optional<std::uint32_t> updateRate,
                                  std::optional<bool> active, std::uint32_t& revisedRate)
{
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return E_FAIL;
    {
        std::lock_guard lock(m_Lock);
        const auto it = m_Groups.find(groupHandle);
        if (it == m_Groups.end())
            return OPC_E_INVALIDHANDLE;
        CDaGroup& group = *it->second;
        // An absent rate keeps the group's current rate, unrevised; an absent active flag keeps
        // the current flag.
        revisedRate =
            updateRate ? std::max(*updateRate, m_pServer->MinUpdateRate()) : group.UpdateRate();
        group.SetState(revisedRate, active.value_or(group.IsActive()), platform::Clock().TickMs());
    }
    m_pServer->m_UpdateWake.Set();
    return S_OK;
}

HRESULT CDaSession::RemoveGroup(std::uint32_t groupHandle)
{
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return E_FAIL;
    std::unique_ptr<CDaGroup> group;
    {
        std::lock_guard lock(m_Lock);
        const auto it = m_Groups.find(groupHandle);
        if (it == m_Groups.end())
            return OPC_E_INVALIDHANDLE;
        group = std::move(it->second);
        m_Groups.erase(it);
        // The count drops by the group's items while still under the lock, keeping m_nItems equal
        // to the items in all groups.
        m_nItems -= group->ItemCount();
    }
    // Released after the lock is dropped, since the last release calls into the application.
    for (const ElementPtr& element : group->TakeAllElements())
        m_pServer->m_AddressSpace.Release(element);
    return S_OK;
}

std::vector<SItemResult> CDaSession::AddItems(std::uint32_t groupHandle,
                                              const std::vector<SItemDef>& items)
{
    std::vector<SItemResult> results(items.size());
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return results;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        SItemResult& result = results[i];
        {
            std::lock_guard lock(m_Lock);
            // The group is looked up per item because another call can remove it between items;
            // the remaining items then get OPC_E_INVALIDHANDLE.
            if (!m_Groups.contains(groupHandle))
            {
                result.result = OPC_E_INVALIDHANDLE;
                continue;
            }
            // The limit counts items across all groups; once reached, further items get
            // E_OUTOFMEMORY while earlier items of the same call stay added.
            if (m_nItems >= kMaxItems)
            {
                result.result = E_OUTOFMEMORY;
                continue;
            }
        }
        // The validated element only tells whether the item exists; the one
        // that is added is made from the item ID by the creator.
        if (!Succeeded(m_pServer->ValidateItem(items[i].itemId, result)))
            continue;
        ElementPtr element;
        // Acquired without m_Lock held, since a first acquire calls into the application.
        result.result = m_pServer->m_AddressSpace.Acquire(items[i].itemId, element);
        if (!Succeeded(result.result))
            continue;
        result.canonicalType = element->getDatatype();
        result.accessRights = element->getAccessRights();
        std::lock_guard lock(m_Lock);
        const auto it = m_Groups.find(groupHandle);
        if (it == m_Groups.end())
        {
            // The group went while the item was being added.
            m_pServer->m_AddressSpace.Release(element);
            result.result = OPC_E_INVALIDHANDLE;
            continue;
        }
        // Item handles come from one counter per session, so they are unique across its groups.
        result.serverHandle = m_dwNextItem++;
        ++m_nItems;
        it->second->AddItem(result.serverHandle, items[i].clientHandle, std::move(element));
    }
    m_pServer->m_UpdateWake.Set();
    return results;
}

std::vector<HRESULT> CDaSession::RemoveItems(std::uint32_t groupHandle,
                                             const std::vector<std::uint32_t>& serverHandles)
{
    // Every handle stays E_FAIL when the gate refuses.
    std::vector<HRESULT> results(serverHandles.size(), E_FAIL);
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return results;
    std::vector<ElementPtr> removed;
    {
        std::lock_guard lock(m_Lock);
        const auto it = m_Groups.find(groupHandle);
        for (std::size_t i = 0; i < serverHandles.size(); ++i)
        {
            // An unknown group makes every handle OPC_E_INVALIDHANDLE.
            ElementPtr element =
                it == m_Groups.end() ? nullptr : it->second->RemoveItem(serverHandles[i]);
            results[i] = element ? S_OK : OPC_E_INVALIDHANDLE;
            if (element)
            {
                --m_nItems;
                removed.push_back(std::move(element));
            }
        }
    }
    for (const ElementPtr& element : removed)
        m_pServer->m_AddressSpace.Release(element);
    return results;
}

HRESULT CDaSession::ElementsOf(std::uint32_t groupHandle,
                               const std::vector<std::uint32_t>& serverHandles,
                               std::vector<ElementPtr>& elements)
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Groups.find(groupHandle);
    if (it == m_Groups.end())
        return OPC_E_INVALIDHANDLE;
    for (std::uint32_t handle : serverHandles)
        elements.push_back(it->second->Find(handle));
    return S_OK;
}

std::vector<SReadResult> CDaSession::Read(std::uint32_t groupHandle,
                                          const std::vector<std::uint32_t>& serverHandles)
{
    std::vector<SReadResult> results(serverHandles.size());
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return results;
    std::vector<ElementPtr> elements;
    const HRESULT hr = ElementsOf(groupHandle, serverHandles, elements);
    std::vector<DaRequest> requests;
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < serverHandles.size(); ++i)
    {
        // The hr check comes first because a failed lookup leaves elements empty, and indexing it
        // would go out of range.
        if (!Succeeded(hr) || !elements[i])
        {
            results[i].result = OPC_E_INVALIDHANDLE;
            continue;
        }
        // Property 0 asks for the item's value.
        requests.emplace_back(elements[i].get(), 0);
        indexes.push_back(i);
    }
    m_pServer->RunTransaction(TransactionType::Read, requests, m_dwHandle);
    // Indexes map each request back to its handle; e.g. handles [5, 9, 7] with 9 unknown give
    // requests for 5 and 7 and indexes [0, 2].
    for (std::size_t k = 0; k < requests.size(); ++k)
        results[indexes[k]] = SReadResult{requests[k].getResult(), requests[k].getValue()};
    return results;
}

std::vector<HRESULT> CDaSession::Write(std::uint32_t groupHandle,
                                       const std::vector<std::uint32_t>& serverHandles,
                                       const std::vector<Variant>& values)
{
    std::vector<HRESULT> results(serverHandles.size(), E_FAIL);
    // A count mismatch answers E_INVALIDARG for every handle without entering the gate.
    if (values.size() != serverHandles.size())
    {
        std::fill(results.begin(), results.end(), E_INVALIDARG);
        return results;
    }
    const CDaServer::COperation operation(*m_pServer, true);
    if (!operation)
        return results;
    std::vector<ElementPtr> elements;
    const HRESULT hr = ElementsOf(groupHandle, serverHandles, elements);
    DateTime now;
    now.now();
    std::vector<DaRequest> requests;
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < serverHandles.size(); ++i)
    {
        if (!Succeeded(hr) || !elements[i])
        {
            results[i] = OPC_E_INVALIDHANDLE;
            continue;
        }
        const DaAddressSpaceElement& element = *elements[i];
        if ((element.getAccessRights() & kAccessWriteable) == 0)
        {
            results[i] = OPC_E_BADRIGHTS;
            continue;
        }
        // The application receives values of the item's own type only.
        Variant value = values[i];
        // An item with no canonical type receives the value as given.
        if (element.getDatatype() != platform::VT_EMPTY)
        {
            const HRESULT converted =
                platform::VariantChangeType(value, values[i], element.getDatatype());
            if (converted != platform::S_OK)
            {
                // Overflow is answered OPC_E_RANGE; any other conversion failure OPC_E_BADTYPE.
                results[i] = converted == platform::DISP_E_OVERFLOW ? OPC_E_RANGE : OPC_E_BADTYPE;
                continue;
            }
        }
        // All values of one call carry the same timestamp, taken once before the loop.
        requests.emplace_back(elements[i].get(), 0, ValueQT(std::move(value), kQualityGood, now));
        indexes.push_back(i);
    }
    m_pServer->RunTransaction(TransactionType::Write, requests, m_dwHandle);
    for (std::size_t k = 0; k < requests.size(); ++k)
        results[indexes[k]] = requests[k].getResult();
    return results;
}

void CDaSession::Close()
{
    {
        std::lock_guard lock(m_Lock);
        if (m_bClosed)
            return;
        m_bClosed = true;
    }
    {
        // False does not wait for Ready; a refused or not serving server leaves element removal to
        // termination.
        const CDaServer::COperation operation(*m_pServer, false);
        // While the server stops, its termination removes the elements.
        CloseGroups(operation && m_pServer->IsServing());
    }
    // The handle leaves the server's map only after the groups are closed.
    m_pServer->CloseSession(m_dwHandle);
}

void CDaSession::CloseGroups(bool releaseElements)
{
    std::map<std::uint32_t, std::unique_ptr<CDaGroup>> groups;
    {
        std::lock_guard lock(m_Lock);
        // Swapping takes all groups out under the lock, so elements can be released after it is
        // dropped.
        groups.swap(m_Groups);
        m_nItems = 0;
    }
    for (auto& [handle, group] : groups)
        for (const ElementPtr& element : group->TakeAllElements())
            if (releaseElements)
                m_pServer->m_AddressSpace.Release(element);
}

void CDaSession::RunUpdates(std::uint64_t nowTick)
{
    std::vector<std::pair<std::uint32_t, std::vector<SItemValue>>> batches;
    {
        // Changes are gathered under m_Lock and delivered after it is released, so a callback can
        // call the session's group methods.
        std::lock_guard lock(m_Lock);
        for (auto& [handle, group] : m_Groups)
        {
            auto changes = group->Collect(nowTick);
            if (!changes.empty())
                batches.emplace_back(handle, std::move(changes));
        }
    }
    // m_CallbackLock is recursive, so a callback can replace the callbacks on this thread; holding
    // it makes deliveries one at a time and keeps shutdown notices apart from them.
    std::lock_guard lock(m_CallbackLock);
    if (m_DataChange)
        for (const auto& [handle, changes] : batches)
            m_DataChange(handle, changes);
}

void CDaSession::NotifyShutdown(const std::string& reason)
{
    std::lock_guard lock(m_CallbackLock);
    if (m_Shutdown)
        m_Shutdown(reason);
}
} // namespace opcda
