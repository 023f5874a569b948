#include "opcda/DaAddressSpace.h"

#include <algorithm>

namespace opcda
{
void CChangeReports::Report(std::uint32_t serverHandle)
{
    std::lock_guard lock(m_Lock);
    m_Handles.push_back(serverHandle);
}

void CChangeReports::Take(std::vector<std::uint32_t>& handles)
{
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
    m_Cache.value = value;
    m_Cache.bSet = true;
    ++m_Cache.uChanges;
    for (SChangeLink* link : m_Links)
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

DaAddressSpaceElement::SCacheState DaAddressSpaceElement::ReadCache() const
{
    std::lock_guard lock(m_CacheLock);
    return m_Cache;
}

std::uint64_t DaAddressSpaceElement::CacheChanges() const
{
    std::lock_guard lock(m_CacheLock);
    return m_Cache.uChanges;
}

void DaAddressSpaceElement::Subscribe(SChangeLink* link)
{
    std::lock_guard lock(m_CacheLock);
    link->position = m_Links.insert(m_Links.end(), link);
}

void DaAddressSpaceElement::Unsubscribe(SChangeLink* link)
{
    std::lock_guard lock(m_CacheLock);
    m_Links.erase(link->position);
}

void DaAddressSpaceElement::EnterAddressSpace()
{
    DateTime now;
    now.now();
    std::lock_guard lock(m_CacheLock);
    m_Cache = SCacheState{ValueQT(Variant(), kQualityBad, now), false, 0};
    m_bInAddressSpace = true;
}

void DaAddressSpaceElement::LeaveAddressSpace()
{
    std::lock_guard lock(m_CacheLock);
    m_bInAddressSpace = false;
}
} // namespace opcda
