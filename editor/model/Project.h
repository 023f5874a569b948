#pragma once
// The project: the server settings of the project file and the networks. It
// answers the uniqueness questions that span the project, reads and writes
// the project, and fills the project grid and the project tree.

#include "editor/model/Interfaces.h"
#include "editor/model/Network.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
class CProjectFileReader;

class cOPC
{
public:
    // A new project also starts both warning lists and the record of the
    // files it read or wrote anew.
    cOPC();

    const std::string& szFileName() const { return m_szFileName; }
    // A non-empty name that no other file of the project has; the same name
    // in other letter case changes nothing.
    bool szFileName(std::string_view szValue);
    // gszProjectPath followed by szFileName.
    std::string szFullName() const;
    // True when the project read its root file from the project folder or
    // wrote it there since it was made or loaded: the folder is then the
    // project's own. After a Save as answered No it is not, nor while the
    // project has no folder.
    bool bOwnsProjectFolder() const;
    std::int32_t nLogFileSize() const { return m_nLogFileSize; }
    bool nLogFileSize(std::int32_t nValue);
    std::int32_t nCaseSensitive() const { return m_nCaseSensitive; }
    bool nCaseSensitive(std::int32_t nValue);
    const std::string& szUsedSeparator() const { return m_szUsedSeparator; }
    // Exactly one of the accepted separators.
    bool szUsedSeparator(std::string_view szValue);
    static std::string szACCEPTEDSEPARATORS() { return "/\\!|"; }
    std::int32_t nSaveTagsUppercase() const { return m_nSaveTagsUppercase; }
    bool nSaveTagsUppercase(std::int32_t nValue);
    // The group whose members may use the tag server's socket (SocketGroup
    // of [General]); not shown, kept from reading to writing.
    const std::string& szSocketGroup() const { return m_szSocketGroup; }
    bool szSocketGroup(std::string_view szValue);
    // The port of the project's ISO-on-TCP stations without a RemotePort of
    // their own (ISOonTCPPort of [General]); 0 writes no key, so that the
    // tag server dials 102. Not shown, kept from reading to writing.
    std::int32_t nISOonTCPPort() const { return m_nISOonTCPPort; }
    bool nISOonTCPPort(std::int32_t nValue);
    bool bDataDirty() const { return m_bDataDirty; }
    void bDataDirty(bool bValue) { m_bDataDirty = bValue; }
    cNetworks& Networks() { return m_Networks; }
    const cNetworks& Networks() const { return m_Networks; }

    // False when a device of any network has the name (letter case ignored).
    bool CheckDeviceNameUnique(std::string_view szName) const;
    // False when a network has the name (letter case ignored).
    bool CheckNetworkNameUnique(std::string_view szName) const;
    // False when the project file, a network, a device or a tag list has the
    // file name.
    bool CheckFilenameUnique(std::string_view szName) const;
    // False when an MPI network of the project has the COM port.
    bool CheckMPICOMPortUnique(std::int32_t nPort) const;
    // One above the highest COM port of the MPI networks; 1 for none.
    std::int32_t GetNewMPICOMPort() const;
    // Reads the project file; problems become load warnings. False when the
    // file is missing or a setting, Protocol or Configuration needed a warning.
    bool Refresh();
    // Fills rows 1 to 5 of the project grid and makes it the visible one.
    void Show(IGrid& grid) const;
    // Fills the project tree: the root "#1", a node "#1#<nID>" per network and
    // "#1#<nID>#<nID>" per device.
    void ShowTVWStructure(IProjectTree& tree) const;
    // Writes the project file; false when it could not be written.
    bool Update(bool bKeepDirty);
    // Writes every file of the project with new save warnings, each file
    // after the files it names (CProjectSave); false when a file could not
    // be written.
    bool UpdateAll(bool bKeepDirty);
    // True when the project, a network, a device or a tag is marked changed.
    bool bOpcProjectDirty() const;

private:
    void ReadGeneral(const CProjectFileReader& reader, bool& bResult);
    void ReadNetwork(const CProjectFileReader& reader, const std::string& szName, bool& bResult);
    // Adds the load warning of the project file.
    void Warn(std::int32_t nType, const std::string& szText) const;

    std::string m_szFileName;
    std::int32_t m_nLogFileSize = 10000;
    std::int32_t m_nCaseSensitive = 0;
    std::string m_szUsedSeparator = "/";
    std::int32_t m_nSaveTagsUppercase = 0;
    std::string m_szSocketGroup;
    std::int32_t m_nISOonTCPPort = 0;
    // Keys of the General section that the tag server alone reads (LogTrace,
    // CyclicTime, ...), handed on.
    CKeptKeys m_KeptGeneral;
    bool m_bDataDirty = false;
    cNetworks m_Networks;
};

// The loaded project (gOPC); error 91 while none is loaded.
cOPC& LoadedProject();
} // namespace editor
