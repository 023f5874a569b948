/*
 * Holds a client group's items in a map that keeps each SItem, and so its SChangeLink, at a fixed
 * address. The subscribed elements push server handles into m_Reports. Collect drains those
 * reports: items waiting for a first send go to m_Forced and are sent at every pass, while other
 * changed items go to m_Dirty and are sent only when the period falls due. Send reads the
 * element's cache and skips values equal to what was last sent.
 */
#include "opcda/DaGroup.h"

namespace opcda
{
CDaGroup::CDaGroup(std::uint32_t handle, std::uint32_t updateRate, bool active,
                   std::uint64_t nowTick)
    : m_dwHandle(handle), m_dwUpdateRate(updateRate), m_bActive(active),
      m_uNextDue(nowTick + updateRate)
{
}

CDaGroup::~CDaGroup()
{
    // Each link is unsubscribed so that no element keeps a pointer into a destroyed item.
    for (auto& [handle, item] : m_Items)
        Unlink(item);
}

void CDaGroup::SetState(std::uint32_t updateRate, bool active, std::uint64_t nowTick)
{
    if (updateRate != m_dwUpdateRate)
    {
        m_dwUpdateRate = updateRate;
        m_uNextDue = nowTick + updateRate;
    }
    // Activation forces every item and restarts the period; deactivation only clears the flag.
    if (active && !m_bActive)
    {
        for (auto& [handle, item] : m_Items)
            Force(handle, item);
        m_uNextDue = nowTick + updateRate;
    }
    m_bActive = active;
}

void CDaGroup::AddItem(std::uint32_t serverHandle, std::uint32_t clientHandle, ElementPtr element)
{
    // A handle that is reused first unsubscribes its old link, so the new SItem is a fresh map
    // entry.
    RemoveItem(serverHandle);
    SItem& item = m_Items[serverHandle];
    item.clientHandle = clientHandle;
    item.element = std::move(element);
    item.link.pReports = &m_Reports;
    item.link.serverHandle = serverHandle;
    item.element->Subscribe(&item.link);
    // SItem starts with bForce true, which would make Force return early, so the flag is cleared
    // first.
    item.bForce = false;
    Force(serverHandle, item);
}

CDaGroup::ElementPtr CDaGroup::RemoveItem(std::uint32_t serverHandle)
{
    const auto it = m_Items.find(serverHandle);
    if (it == m_Items.end())
        return nullptr;
    // Unsubscribe comes before erase, because the element's list points into this item.
    Unlink(it->second);
    ElementPtr element = std::move(it->second.element);
    m_Items.erase(it);
    return element;
}

CDaGroup::ElementPtr CDaGroup::Find(std::uint32_t serverHandle) const
{
    const auto it = m_Items.find(serverHandle);
    return it == m_Items.end() ? nullptr : it->second.element;
}

std::vector<CDaGroup::ElementPtr> CDaGroup::TakeAllElements()
{
    std::vector<ElementPtr> elements;
    for (auto& [handle, item] : m_Items)
    {
        Unlink(item);
        elements.push_back(std::move(item.element));
    }
    m_Items.clear();
    // The handle lists are cleared too. Reports still pending are later skipped as unknown
    // handles.
    m_Forced.clear();
    m_Dirty.clear();
    return elements;
}

void CDaGroup::Unlink(SItem& item)
{
    if (item.element)
        item.element->Unsubscribe(&item.link);
}

void CDaGroup::Force(std::uint32_t serverHandle, SItem& item)
{
    // An item already forced is listed or waits for its first value.
    if (item.bForce)
        return;
    item.bForce = true;
    m_Forced.push_back(serverHandle);
}

void CDaGroup::TakeReports()
{
    m_Reports.Take(m_Reported);
    for (const std::uint32_t handle : m_Reported)
    {
        const auto it = m_Items.find(handle);
        if (it == m_Items.end())
            continue; // removed since its report
        SItem& item = it->second;
        // Cleared before the cache is read, so a value stored from now on
        // reports the item again.
        item.link.bQueued = false;
        if (item.bForce)
            m_Forced.push_back(handle);
        else if (!item.bDirty)
        {
            item.bDirty = true;
            m_Dirty.push_back(handle);
        }
    }
}

std::vector<SItemValue> CDaGroup::Collect(std::uint64_t nowTick)
{
    std::vector<SItemValue> changes;
    // An inactive group sends nothing and leaves its reports queued; activation forces every item
    // anyway.
    if (!m_bActive)
        return changes;
    TakeReports();
    SendForced(changes);
    if (nowTick >= m_uNextDue)
    {
        SendDirty(changes);
        // The next period counts from this pass, not from the old due tick: a pass at 6300 with
        // rate 1000 sets 7300.
        m_uNextDue = nowTick + m_dwUpdateRate;
    }
    return changes;
}

void CDaGroup::SendForced(std::vector<SItemValue>& changes)
{
    for (const std::uint32_t handle : m_Forced)
        if (const auto it = m_Items.find(handle); it != m_Items.end() && it->second.bForce)
            Send(handle, it->second, changes);
    m_Forced.clear();
}

void CDaGroup::SendDirty(std::vector<SItemValue>& changes)
{
    for (const std::uint32_t handle : m_Dirty)
        if (const auto it = m_Items.find(handle); it != m_Items.end() && it->second.bDirty)
        {
            // The flag is cleared before sending, so a later report lists the item again.
            it->second.bDirty = false;
            Send(handle, it->second, changes);
        }
    m_Dirty.clear();
}

void CDaGroup::Send(std::uint32_t serverHandle, SItem& item, std::vector<SItemValue>& changes)
{
    const bool force = item.bForce;
    const DaAddressSpaceElement::SCacheState cache = item.element->ReadCache();
    // An item without a cache value stays forced, and bForce stays set for its next report.
    if (!cache.bSet)
        return; // never sent before its first value, whose report brings it back
    if (force)
        item.bForce = false;
    else if (item.bSent && item.lastQuality == cache.value.getQuality() &&
             item.lastValue == cache.value.getData())
        return;
    item.bSent = true;
    item.lastValue = cache.value.getData();
    item.lastQuality = cache.value.getQuality();
    changes.push_back(SItemValue{serverHandle, item.clientHandle, cache.value});
}
} // namespace opcda
