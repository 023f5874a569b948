#include "opcda/DaGroup.h"

namespace opcda
{
CDaGroup::CDaGroup(std::uint32_t handle, std::uint32_t updateRate, bool active,
                   std::uint64_t nowTick)
    : m_dwHandle(handle), m_dwUpdateRate(updateRate), m_bActive(active),
      m_uNextDue(nowTick + updateRate)
{
}

void CDaGroup::SetState(std::uint32_t updateRate, bool active, std::uint64_t nowTick)
{
    if (updateRate != m_dwUpdateRate)
    {
        m_dwUpdateRate = updateRate;
        m_uNextDue = nowTick + updateRate;
    }
    if (active && !m_bActive)
    {
        for (auto& [handle, item] : m_Items)
            item.bForce = true;
        m_bForcePending = true;
        m_uNextDue = nowTick + updateRate;
    }
    m_bActive = active;
}

void CDaGroup::AddItem(std::uint32_t serverHandle, std::uint32_t clientHandle, ElementPtr element)
{
    SItem item;
    item.clientHandle = clientHandle;
    item.element = std::move(element);
    m_Items[serverHandle] = std::move(item);
    m_bForcePending = true;
}

CDaGroup::ElementPtr CDaGroup::RemoveItem(std::uint32_t serverHandle)
{
    const auto it = m_Items.find(serverHandle);
    if (it == m_Items.end())
        return nullptr;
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
        elements.push_back(std::move(item.element));
    m_Items.clear();
    return elements;
}

std::vector<SItemValue> CDaGroup::Collect(std::uint64_t nowTick)
{
    std::vector<SItemValue> changes;
    if (!m_bActive)
        return changes;
    const bool due = nowTick >= m_uNextDue;
    if (!due && !m_bForcePending)
        return changes;
    for (auto& [handle, item] : m_Items)
    {
        const bool force = item.bForce;
        if (!due && !force)
            continue;
        // A cheap look first: most items have not changed since the last pass.
        if (!force && item.element->CacheChanges() == item.uSeenChanges)
            continue;
        const DaAddressSpaceElement::SCacheState cache = item.element->ReadCache();
        item.uSeenChanges = cache.uChanges;
        if (!cache.bSet)
            continue; // never sent before its first value; later changes will send it
        item.bForce = false;
        if (!force && item.bSent && item.lastQuality == cache.value.getQuality() &&
            item.lastValue == cache.value.getData())
            continue;
        item.bSent = true;
        item.lastValue = cache.value.getData();
        item.lastQuality = cache.value.getQuality();
        changes.push_back(SItemValue{handle, item.clientHandle, cache.value});
    }
    m_bForcePending = false;
    for (const auto& [handle, item] : m_Items)
        m_bForcePending = m_bForcePending || item.bForce;
    if (due)
        m_uNextDue = nowTick + m_dwUpdateRate;
    return changes;
}
} // namespace opcda
