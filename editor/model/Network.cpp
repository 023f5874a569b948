#include "editor/model/Network.h"

#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"

namespace editor
{
std::string_view ProtocolText(std::int32_t nNetworkType)
{
    static constexpr std::string_view kTexts[] = {"MPIoverCOMPORT", "H1", "ISOoverTCPIP",
                                                  "RWoverTCPIP", "KVZoverTCPIP"};
    return nNetworkType >= 0 && nNetworkType <= 4 ? kTexts[nNetworkType] : "";
}

bool cNetwork::nNetworkType(std::int32_t nValue)
{
    return SetInRange(m_nNetworkType, nValue, 0, 4, "0/1/2/3/4", m_bDataDirty);
}

std::string cNetwork::szNetworkTypeName() const
{
    static constexpr const char* kNames[] = {"MPI over COMPort", "H1", "ISO over TCP/IP",
                                             "Read/Write over TCP/IP", "KVZ over TCP/IP"};
    return m_nNetworkType >= 0 && m_nNetworkType <= 4 ? kNames[m_nNetworkType] : "";
}

bool cNetwork::szNetworkName(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    return Accept(m_szNetworkName, std::string(szValue), m_bDataDirty);
}

bool cNetwork::szFileName(std::string_view szValue)
{
    if (!SetNonEmptyText(m_szFileName, szValue, m_bDataDirty))
        return false;
    for (const auto& pDevice : m_Devices)
        pDevice->szFileName(m_szFileName);
    return true;
}

std::string cNetwork::szFullName() const
{
    return Main().gszProjectPath + m_szFileName;
}

bool cNetwork::nMPI_COMPort(std::int32_t nValue)
{
    if (nValue < 1)
        return RefuseRange(">=1");
    if (!Main().gOPC)
        Raise(errObjectNotSet);
    // Its own port again is no duplicate.
    if (nValue != m_nMPI_COMPort && !Main().gOPC->CheckMPICOMPortUnique(nValue))
        return Refuse(GetText(230));
    return Accept(m_nMPI_COMPort, nValue, m_bDataDirty);
}
} // namespace editor
