#pragma once
// A device of a network: its number in the network, its type (that of its
// network), its name, the network file that holds its section, the
// parameters of every network type side by side and its tags. The type
// decides which parameters are read, shown and written.

#include "editor/model/Interfaces.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/Tags.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
class CProjectFileReader;
class CProjectFileText;

class cDevice
{
public:
    std::int32_t nID() const { return m_nID; }
    // Set by the device list; the changed mark stays.
    void nID(std::int32_t nValue) { m_nID = nValue; }
    std::int32_t nDeviceType() const { return m_nDeviceType; }
    bool nDeviceType(std::int32_t nValue);
    // The type's display name; "unbekannt !!!" for a type outside 0 to 4.
    std::string szDeviceTypeName() const;
    const std::string& szDeviceName() const { return m_szDeviceName; }
    bool szDeviceName(std::string_view szValue);
    const std::string& szFileName() const { return m_szFileName; }
    bool szFileName(std::string_view szValue);
    // The tag file's name, which the tag list holds.
    const std::string& szTagFileName() const { return m_Tags.szFileName(); }
    bool szTagFileName(std::string_view szValue);

    std::int32_t nMPI_SlaveNo() const { return m_nMPI_SlaveNo; }
    // At least 0 and free in the current network; its own number again is kept.
    bool nMPI_SlaveNo(std::int32_t nValue);
    const std::string& szMPI_DynamicTags() const { return m_szMPI_DynamicTags; }
    // The DynamicTags words, blanks and letter case aside; stored in capitals.
    bool szMPI_DynamicTags(std::string_view szValue);
    std::int32_t nMPI_PLCType() const { return m_nMPI_PLCType; }
    // Any number; the device stays unmarked.
    void nMPI_PLCType(std::int32_t nValue) { m_nMPI_PLCType = nValue; }
    // An MPI device is always an S7.
    std::string szMPI_PLCType() const { return "S7"; }
    // "S7" sets the PLC type 1; any other text is ignored.
    void szMPI_PLCType(std::string_view szValue);
    const std::string& szMPI_Simulation() const { return m_szMPI_Simulation; }
    // ON or OFF, blanks and letter case aside; stored as given.
    bool szMPI_Simulation(std::string_view szValue);

    const std::string& szH1_LocalTSAP() const { return m_szH1_LocalTSAP; }
    bool szH1_LocalTSAP(std::string_view szValue);
    const std::string& szH1_RemoteTSAP() const { return m_szH1_RemoteTSAP; }
    bool szH1_RemoteTSAP(std::string_view szValue);
    const std::string& szH1_RemoteMACAddress() const { return m_szH1_RemoteMACAddress; }
    bool szH1_RemoteMACAddress(std::string_view szValue);
    const std::string& szH1_Active() const { return m_szH1_Active; }
    // "remote" or "local" in any letter case; stored in small letters.
    bool szH1_Active(std::string_view szValue);
    const std::string& szH1_DynamicTags() const { return m_szH1_DynamicTags; }
    bool szH1_DynamicTags(std::string_view szValue);
    std::int32_t nH1_PLCType() const { return m_nH1_PLCType; }
    bool nH1_PLCType(std::int32_t nValue);
    // "S7", "S5" or "RUVI IEC1131" for 1 to 3; "" for any other number.
    std::string szH1_PLCType() const;
    // Exactly one of those texts.
    bool szH1_PLCType(std::string_view szValue);
    const std::string& szH1_Simulation() const { return m_szH1_Simulation; }
    bool szH1_Simulation(std::string_view szValue);

    std::int32_t nTCPISO_PLCType() const { return m_nTCPISO_PLCType; }
    // Always 1, whatever is given; the device stays unmarked.
    void nTCPISO_PLCType(std::int32_t) { m_nTCPISO_PLCType = 1; }
    std::string szTCPISO_PLCType() const { return "S7"; }
    void szTCPISO_PLCType(std::string_view szValue);
    std::int32_t nTCPISO_SlotNo() const { return m_nTCPISO_SlotNo; }
    bool nTCPISO_SlotNo(std::int32_t nValue);
    const std::string& szTCPISO_RemoteIP() const { return m_szTCPISO_RemoteIP; }
    bool szTCPISO_RemoteIP(std::string_view szValue);
    const std::string& szTCPISO_RemotePort() const { return m_szTCPISO_RemotePort; }
    const std::string& szTCPISO_DynamicTags() const { return m_szTCPISO_DynamicTags; }
    bool szTCPISO_DynamicTags(std::string_view szValue);
    std::int32_t nTCPISO_CyclicTime() const { return m_nTCPISO_CyclicTime; }
    bool nTCPISO_CyclicTime(std::int32_t nValue);
    const std::string& szTCPISO_Simulation() const { return m_szTCPISO_Simulation; }
    bool szTCPISO_Simulation(std::string_view szValue);
    std::int32_t nTCPISO_PingEnabled() const { return m_nTCPISO_PingEnabled; }
    bool nTCPISO_PingEnabled(std::int32_t nValue);
    std::int32_t nTCPISO_MaxPDUSize() const { return m_nTCPISO_MaxPDUSize; }
    bool nTCPISO_MaxPDUSize(std::int32_t nValue);

    // The KVZ ports: 0 to 65535 locally, 1 to 65535 remotely, each free among
    // the KVZ ports of its side in the current network; its own port again is kept.
    std::int32_t nTCPKVZ_LocalPortRead() const { return m_nTCPKVZ_LocalPortRead; }
    bool nTCPKVZ_LocalPortRead(std::int32_t nValue);
    std::int32_t nTCPKVZ_LocalPortWrite() const { return m_nTCPKVZ_LocalPortWrite; }
    bool nTCPKVZ_LocalPortWrite(std::int32_t nValue);
    const std::string& szTCPKVZ_RemoteIP() const { return m_szTCPKVZ_RemoteIP; }
    // A valid address other than 0.0.0.0, no loopback, broadcast or multicast.
    bool szTCPKVZ_RemoteIP(std::string_view szValue);
    std::int32_t nTCPKVZ_RemotePortRead() const { return m_nTCPKVZ_RemotePortRead; }
    bool nTCPKVZ_RemotePortRead(std::int32_t nValue);
    std::int32_t nTCPKVZ_RemotePortWrite() const { return m_nTCPKVZ_RemotePortWrite; }
    bool nTCPKVZ_RemotePortWrite(std::int32_t nValue);
    const std::string& szTCPKVZ_DynamicTags() const { return m_szTCPKVZ_DynamicTags; }
    bool szTCPKVZ_DynamicTags(std::string_view szValue);
    std::int32_t nTCPKVZ_PLCType() const { return m_nTCPKVZ_PLCType; }
    bool nTCPKVZ_PLCType(std::int32_t nValue);
    // "S7" or "S5" for 1 or 2; "" for any other number.
    std::string szTCPKVZ_PLCType() const;
    // Exactly "S7" or "S5".
    bool szTCPKVZ_PLCType(std::string_view szValue);
    const std::string& szTCPKVZ_Simulation() const { return m_szTCPKVZ_Simulation; }
    bool szTCPKVZ_Simulation(std::string_view szValue);

    // The RW local ports: 0 to 65535, free among the RW local ports of the
    // current network (0 always is); its own port again is kept.
    std::int32_t nTCPRW_LocalPortRead() const { return m_nTCPRW_LocalPortRead; }
    bool nTCPRW_LocalPortRead(std::int32_t nValue);
    std::int32_t nTCPRW_LocalPortWrite() const { return m_nTCPRW_LocalPortWrite; }
    bool nTCPRW_LocalPortWrite(std::int32_t nValue);
    const std::string& szTCPRW_RemoteIP() const { return m_szTCPRW_RemoteIP; }
    bool szTCPRW_RemoteIP(std::string_view szValue);
    // The RW remote ports: 0, or 1 to 65535 and not the other remote port.
    std::int32_t nTCPRW_RemotePortRead() const { return m_nTCPRW_RemotePortRead; }
    bool nTCPRW_RemotePortRead(std::int32_t nValue);
    std::int32_t nTCPRW_RemotePortWrite() const { return m_nTCPRW_RemotePortWrite; }
    bool nTCPRW_RemotePortWrite(std::int32_t nValue);
    const std::string& szTCPRW_DynamicTags() const { return m_szTCPRW_DynamicTags; }
    bool szTCPRW_DynamicTags(std::string_view szValue);
    std::int32_t nTCPRW_PLCType() const { return m_nTCPRW_PLCType; }
    bool nTCPRW_PLCType(std::int32_t nValue);
    std::string szTCPRW_PLCType() const;
    bool szTCPRW_PLCType(std::string_view szValue);
    const std::string& szTCPRW_Simulation() const { return m_szTCPRW_Simulation; }
    bool szTCPRW_Simulation(std::string_view szValue);
    // Held as its decimal text.
    std::int32_t nTCPRW_MaxGapSize() const;
    // 1 to 200; 0 is ignored without a message.
    bool nTCPRW_MaxGapSize(std::int32_t nValue);
    std::int32_t nTCPRW_PingEnabled() const { return m_nTCPRW_PingEnabled; }
    bool nTCPRW_PingEnabled(std::int32_t nValue);

    bool bDataDirty() const { return m_bDataDirty; }
    void bDataDirty(bool bValue) { m_bDataDirty = bValue; }
    cTags& Tags() { return m_Tags; }
    const cTags& Tags() const { return m_Tags; }

    // Reads the device's section of the network file, then the tag file;
    // problems become load warnings (type 2, the network file's name).
    void Refresh();
    // Fills the device grid of the type and the tag grid, then makes the
    // device grid the visible one.
    void Show(IGrid& grid, IGrid& tagGrid) const;
    // Puts the device's section and its empty line into the text, which the
    // save adds to the network file's text (cNetwork::Update). No section
    // without a file name or without a project folder (a save warning says
    // which), nor for a device of no known type. False when a run-time error
    // ended it.
    bool Update(CProjectFileText& section) const;
    // The PLC type the tag list checks its addresses with: that of the
    // device type's own network type.
    std::int32_t TagPlcType() const;

private:
    // gszProjectPath followed by szFileName.
    std::string szFullName() const;
    void ReadSection(const CProjectFileReader& reader);
    void WriteSection(CProjectFileText& text) const;
    std::int32_t m_nID = 0;
    std::int32_t m_nDeviceType = 0;
    std::string m_szDeviceName;
    std::string m_szFileName;
    std::int32_t m_nMPI_SlaveNo = 0;
    std::string m_szMPI_DynamicTags = "RW";
    std::int32_t m_nMPI_PLCType = 1;
    std::string m_szMPI_Simulation = "OFF";
    std::string m_szH1_LocalTSAP;
    std::string m_szH1_RemoteTSAP;
    std::string m_szH1_RemoteMACAddress;
    std::string m_szH1_Active = "remote";
    std::string m_szH1_DynamicTags = "RW";
    std::int32_t m_nH1_PLCType = 1;
    std::string m_szH1_Simulation = "OFF";
    std::int32_t m_nTCPISO_PLCType = 1;
    std::int32_t m_nTCPISO_SlotNo = 2;
    std::string m_szTCPISO_RemoteIP = "0.0.0.1";
    std::string m_szTCPISO_RemotePort;
    std::string m_szTCPISO_DynamicTags = "RW";
    std::int32_t m_nTCPISO_CyclicTime = 1;
    std::string m_szTCPISO_Simulation = "OFF";
    std::int32_t m_nTCPISO_PingEnabled = 1;
    std::int32_t m_nTCPISO_MaxPDUSize = 960;
    std::int32_t m_nTCPKVZ_LocalPortRead = 0;
    std::int32_t m_nTCPKVZ_LocalPortWrite = 0;
    std::string m_szTCPKVZ_RemoteIP;
    std::int32_t m_nTCPKVZ_RemotePortRead = 0;
    std::int32_t m_nTCPKVZ_RemotePortWrite = 0;
    std::string m_szTCPKVZ_DynamicTags = "RW";
    std::int32_t m_nTCPKVZ_PLCType = 1;
    std::string m_szTCPKVZ_Simulation = "OFF";
    std::int32_t m_nTCPRW_LocalPortRead = 0;
    std::int32_t m_nTCPRW_LocalPortWrite = 0;
    std::string m_szTCPRW_RemoteIP = "0.0.0.1";
    std::int32_t m_nTCPRW_RemotePortRead = 0;
    std::int32_t m_nTCPRW_RemotePortWrite = 0;
    std::string m_szTCPRW_DynamicTags = "RW";
    std::int32_t m_nTCPRW_PLCType = 1;
    std::string m_szTCPRW_Simulation = "OFF";
    std::string m_szTCPRW_MaxGapSize = "30";
    std::int32_t m_nTCPRW_PingEnabled = 1;
    // Keys of the section that the tag server alone reads, handed on.
    CKeptKeys m_KeptKeys;
    bool m_bDataDirty = false;
    cTags m_Tags;
};
} // namespace editor
