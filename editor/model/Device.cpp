#include "editor/model/Device.h"

#include "editor/model/Setters.h"

namespace editor
{
bool cDevice::nDeviceType(std::int32_t nValue)
{
    return SetInRange(m_nDeviceType, nValue, 0, 4, "0/1/2/3/4", m_bDataDirty);
}

bool cDevice::szDeviceName(std::string_view szValue)
{
    return SetNonEmptyText(m_szDeviceName, szValue, m_bDataDirty);
}

bool cDevice::szFileName(std::string_view szValue)
{
    return SetNonEmptyText(m_szFileName, szValue, m_bDataDirty);
}

bool cDevice::szTagFileName(std::string_view szValue)
{
    if (!m_Tags.szFileName(szValue))
        return false;
    m_bDataDirty = true;
    return true;
}
} // namespace editor
