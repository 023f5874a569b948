#pragma once
// A network of the project: its number, type, name and network file, its MPI
// COM port and its devices.

#include "editor/model/Device.h"
#include "editor/model/Interfaces.h"
#include "editor/model/KeyedCollection.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
class CProjectFileReader;
class CProjectFileText;

class cDevices : public CKeyedCollection<cDevice>
{
public:
    cDevices() : CKeyedCollection("cDevices") {}
    Element Device(std::int32_t nIndex) const { return Item(nIndex); }
    Element Device(std::string_view szKey) const { return Item(szKey); }
    // Every device reads its section and its tag file, in order.
    void Refresh() const;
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
    std::int32_t nMPI_Baudrate() const { return m_nMPI_Baudrate; }
    bool nMPI_Baudrate(std::int32_t nValue);
    std::int32_t nMPI_MaxMPINo() const { return m_nMPI_MaxMPINo; }
    // 15, 31, 63 or 126; a value below the own number is shown as such too.
    bool nMPI_MaxMPINo(std::int32_t nValue);
    std::int32_t nMPI_OwnMPINo() const { return m_nMPI_OwnMPINo; }
    // 0 up to nMPI_MaxMPINo and used by no device of the current network.
    bool nMPI_OwnMPINo(std::int32_t nValue);
    std::int32_t nMPI_CyclicTime() const { return m_nMPI_CyclicTime; }
    bool nMPI_CyclicTime(std::int32_t nValue);
    std::int32_t nMPI_MaxSimLines() const { return m_nMPI_MaxSimLines; }
    bool nMPI_MaxSimLines(std::int32_t nValue);
    const std::string& szH1_LocalMACAddress() const { return m_szH1_LocalMACAddress; }
    bool szH1_LocalMACAddress(std::string_view szValue);
    const std::string& szH1_BindMACAddress() const { return m_szH1_BindMACAddress; }
    bool szH1_BindMACAddress(std::string_view szValue);
    std::int32_t nH1_CyclicTime() const { return m_nH1_CyclicTime; }
    bool nH1_CyclicTime(std::int32_t nValue);
    // The local addresses: dotted decimal, 0.0.0.0 allowed, no loopback,
    // broadcast or multicast.
    const std::string& szTCPKVZ_LocalIP() const { return m_szTCPKVZ_LocalIP; }
    bool szTCPKVZ_LocalIP(std::string_view szValue);
    const std::string& szTCPISO_LocalIP() const { return m_szTCPISO_LocalIP; }
    bool szTCPISO_LocalIP(std::string_view szValue);
    const std::string& szTCPRW_LocalIP() const { return m_szTCPRW_LocalIP; }
    bool szTCPRW_LocalIP(std::string_view szValue);
    bool bDataDirty() const { return m_bDataDirty; }
    void bDataDirty(bool bValue) { m_bDataDirty = bValue; }
    cDevices& Devices() { return m_Devices; }
    const cDevices& Devices() const { return m_Devices; }

    // Reads the General section of the network file and creates a device per
    // other section, which then reads it; problems become load warnings.
    // False when a General key of the type needed a warning. A network file
    // that is there but cannot be read is noted in gProjectFilesSeen.
    bool Refresh();
    // Fills the network grid of the type and makes it the visible one.
    void Show(IGrid& grid) const;
    // Puts the General section of the network file into the text, which the
    // sections of the devices then follow (cDevice::Update); the save writes
    // the file. No text for a network without a file name or without a
    // project folder: a save warning says which. False when a run-time error
    // ended it.
    bool Update(CProjectFileText& text) const;
    // False when an MPI device of the network or the network itself has the number.
    bool CheckMPISlaveNoUnique(std::int32_t nNumber) const;
    // False when a TCP RW device of the network has the local port (0 is free).
    bool CheckTCPRWPortNoUnique(std::int32_t nPort) const;
    // False when a TCP KVZ device of the network has the port among its local
    // ports (bLocal) or its remote ports; 0 counts like any other port.
    bool CheckTCPKVZPortNoUnique(std::int32_t nPort, bool bLocal) const;
    // One above the highest MPI slave number of the devices; 2 for none.
    std::int32_t GetNewMPISlaveNo() const;

private:
    void ReadGeneral(const CProjectFileReader& reader, bool& bResult);
    void ReadDevices(const CProjectFileReader& reader);
    bool SetLocalIP(std::string& member, std::string_view szValue);

    std::int32_t m_nID = 0;
    std::int32_t m_nNetworkType = 0;
    std::string m_szNetworkName;
    std::string m_szFileName;
    std::int32_t m_nMPI_Baudrate = 38400;
    std::int32_t m_nMPI_COMPort = 0;
    std::int32_t m_nMPI_MaxMPINo = 31;
    std::int32_t m_nMPI_OwnMPINo = 30;
    std::int32_t m_nMPI_CyclicTime = 10;
    std::int32_t m_nMPI_MaxSimLines = 4;
    std::string m_szH1_LocalMACAddress;
    std::string m_szH1_BindMACAddress;
    std::int32_t m_nH1_CyclicTime = 100;
    std::string m_szTCPKVZ_LocalIP = "0.0.0.0";
    std::string m_szTCPISO_LocalIP = "0.0.0.0";
    std::string m_szTCPRW_LocalIP = "0.0.0.0";
    // Keys of the General section that the tag server alone reads, handed on.
    CKeptKeys m_KeptGeneral;
    bool m_bDataDirty = false;
    cDevices m_Devices;
};

// The network at position gnActNetwork of the project, which the checks of
// the network and device setters ask; error 91 without a project, 5 for a
// position outside the list.
cNetwork& ActNetwork();
// The device at position gnActDevice of that network, the one the tag list
// shows; error 5 for a position outside its list.
cDevice& ActDevice();

class cNetworks : public CKeyedCollection<cNetwork>
{
public:
    cNetworks() : CKeyedCollection("cNetworks") {}
    Element Network(std::int32_t nIndex) const { return Item(nIndex); }
    Element Network(std::string_view szKey) const { return Item(szKey); }
    // Every network reads its network file, in order.
    void Refresh() const;
};
} // namespace editor
