#pragma once
// A device of a network: its number in the network, its type (that of its
// network), its name, the network file that holds its section and its tags.

#include "editor/model/Tags.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
class cDevice
{
public:
    std::int32_t nID() const { return m_nID; }
    // Set by the device list; the changed mark stays.
    void nID(std::int32_t nValue) { m_nID = nValue; }
    std::int32_t nDeviceType() const { return m_nDeviceType; }
    bool nDeviceType(std::int32_t nValue);
    const std::string& szDeviceName() const { return m_szDeviceName; }
    bool szDeviceName(std::string_view szValue);
    const std::string& szFileName() const { return m_szFileName; }
    bool szFileName(std::string_view szValue);
    // The tag file's name, which the tag list holds.
    const std::string& szTagFileName() const { return m_Tags.szFileName(); }
    bool szTagFileName(std::string_view szValue);
    bool bDataDirty() const { return m_bDataDirty; }
    void bDataDirty(bool bValue) { m_bDataDirty = bValue; }
    cTags& Tags() { return m_Tags; }
    const cTags& Tags() const { return m_Tags; }

private:
    std::int32_t m_nID = 0;
    std::int32_t m_nDeviceType = 0;
    std::string m_szDeviceName;
    std::string m_szFileName;
    bool m_bDataDirty = false;
    cTags m_Tags;
};
} // namespace editor
