#include "opcda/DaAddressSpace.h"

namespace opcda
{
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
