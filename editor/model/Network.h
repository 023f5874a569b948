#pragma once
// A network of the project: its number, type, name and network file, its MPI
// COM port and its devices.

#include "editor/model/Device.h"
#include "editor/model/KeyedCollection.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
class cDevices : public CKeyedCollection<cDevice>
{
public:
    cDevices() : CKeyedCollection("cDevices") {}
    Element Device(std::int32_t nIndex) const { return Item(nIndex); }
    Element Device(std::string_view szKey) const { return Item(szKey); }
};

// The Protocol texts of the network types 0 to 4 in the project file.
std::string_view ProtocolText(std::int32_t nNetworkType);

class cNetwork
{
public:
    std::int32_t nID() const { return m_nID; }
    // Set by the network list; the changed mark stays.
    void nID(std::int32_t nValue) { m_nID = nValue; }
    std::int32_t nNetworkType() const { return m_nNetworkType; }
    bool nNetworkType(std::int32_t nValue);
    // "MPI over COMPort", "H1", ... for the types 0 to 4, else "".
    std::string szNetworkTypeName() const;
    const std::string& szNetworkName() const { return m_szNetworkName; }
    // Any text (the main window checks the names it sets).
    bool szNetworkName(std::string_view szValue);
    const std::string& szFileName() const { return m_szFileName; }
    // A non-empty name, handed to every device of the network too.
    bool szFileName(std::string_view szValue);
    // gszProjectPath followed by szFileName.
    std::string szFullName() const;
    std::int32_t nMPI_COMPort() const { return m_nMPI_COMPort; }
    // At least 1 and used by no other MPI network of the project.
    bool nMPI_COMPort(std::int32_t nValue);
    bool bDataDirty() const { return m_bDataDirty; }
    void bDataDirty(bool bValue) { m_bDataDirty = bValue; }
    cDevices& Devices() { return m_Devices; }
    const cDevices& Devices() const { return m_Devices; }

private:
    std::int32_t m_nID = 0;
    std::int32_t m_nNetworkType = 0;
    std::string m_szNetworkName;
    std::string m_szFileName;
    std::int32_t m_nMPI_COMPort = 0;
    bool m_bDataDirty = false;
    cDevices m_Devices;
};

class cNetworks : public CKeyedCollection<cNetwork>
{
public:
    cNetworks() : CKeyedCollection("cNetworks") {}
    Element Network(std::int32_t nIndex) const { return Item(nIndex); }
    Element Network(std::string_view szKey) const { return Item(szKey); }
};
} // namespace editor
