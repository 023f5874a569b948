/*
 * Keeps each element's latest value as a cache and notifies subscribed groups when it changes.
 * valueChanged compares the new value with the cache and walks the element's intrusive list of
 * change links, appending server handles to each group's CChangeReports. The bQueued flag on a
 * link limits a group to one report until the group clears the flag. EnterAddressSpace and
 * LeaveAddressSpace control whether values are accepted. All this state is guarded by the
 * element's cache lock.
 */
#include "opcda/DaAddressSpace.h"

namespace opcda
{
void CChangeReports::Report(std::uint32_t serverHandle)
{
    std::lock_guard lock(m_Lock);
    // Duplicates are not filtered here; the link's bQueued flag keeps them out.
    m_Handles.push_back(serverHandle);
}

void CChangeReports::Take(std::vector<std::uint32_t>& handles)
{
    // The caller's vector is cleared outside the lock, so the lock covers only the swap.
    handles.clear();
    std::lock_guard lock(m_Lock);
    handles.swap(m_Handles);
}

DaAddressSpaceElement::DaAddressSpaceElement(std::string itemId, std::string name,
                                             std::uint32_t userData, std::uint32_t objectHandle,
                                             std::uint32_t parentHandle)
    : m_ItemId(std::move(itemId)), m_Name(std::move(name)), m_dwUserData(userData),
      m_dwObjectHandle(objectHandle), m_dwParentHandle(parentHandle)
{
}

HRESULT DaAddressSpaceElement::queryProperties(std::vector<DaProperty>&)
{
    return S_OK;
}

HRESULT DaAddressSpaceElement::valueChanged(const ValueQT& value)
{
    std::lock_guard lock(m_CacheLock);
    if (!m_bInAddressSpace)
        return S_FALSE;
    // Values compare by their bits, so a NaN read again unchanged is no change.
    if (m_Cache.bSet && m_Cache.value.getQuality() == value.getQuality() &&
        m_Cache.value.getData() == value.getData())
    {
        m_Cache.value.setTimeStamp(value.getTimeStamp());
        return S_OK;
    }
    m_Cache.value = value;
    m_Cache.bSet = true;
    // exchange returns the previous flag, so only the first change since the group last looked
    // reports. Three changes before a pass give one report.
    for (SChangeLink* link = m_pFirstLink; link; link = link->pNext)
        if (!link->bQueued.exchange(true))
            link->pReports->Report(link->serverHandle);
    return S_OK;
}

HRESULT DaAddressSpaceElement::getCacheValue(ValueQT& value) const
{
    std::lock_guard lock(m_CacheLock);
    value = m_Cache.value;
    return S_OK;
}

// Value and bSet are copied together under one lock, so a reader never pairs a new value with an
// old flag.
DaAddressSpaceElement::SCacheState DaAddressSpaceElement::ReadCache() const
{
    std::lock_guard lock(m_CacheLock);
    return m_Cache;
}

void DaAddressSpaceElement::Subscribe(SChangeLink* link)
{
    std::lock_guard lock(m_CacheLock);
    link->pPrev = nullptr;
    link->pNext = m_pFirstLink;
    if (m_pFirstLink)
        m_pFirstLink->pPrev = link;
    m_pFirstLink = link;
}

void DaAddressSpaceElement::Unsubscribe(SChangeLink* link)
{
    std::lock_guard lock(m_CacheLock);
    (link->pPrev ? link->pPrev->pNext : m_pFirstLink) = link->pNext;
    if (link->pNext)
        link->pNext->pPrev = link->pPrev;
    link->pPrev = link->pNext = nullptr;
}

void DaAddressSpaceElement::EnterAddressSpace()
{
    // The time is taken before locking, which keeps the lock short.
    DateTime now;
    now.now();
    std::lock_guard lock(m_CacheLock);
    // The reset cache holds an empty bad-quality value with bSet false, so the first value after
    // an add always counts as a change.
    m_Cache = SCacheState{ValueQT(Variant(), kQualityBad, now), false};
    m_bInAddressSpace = true;
}

void DaAddressSpaceElement::LeaveAddressSpace()
{
    std::lock_guard lock(m_CacheLock);
    // The cache is kept, but valueChanged now returns S_FALSE without storing anything.
    m_bInAddressSpace = false;
}
} // namespace opcda
