/*
 * Builds a station from its section of the network file and forwards its writes to the reader of
 * the network it belongs to. The constructor reads the station's MPI address and the common
 * station keys, checks the PLC type, and marks the station as failed when the address is out of
 * range. It still checks the variables file and creates the variables afterwards. WriteValueToPLC
 * adds only the station's own address to the call.
 */
#include "opcserver/mpi/MPIStation.h"

#include "opcserver/base/Log.h"
#include "opcserver/mpi/MPIBus.h"
#include "opcserver/mpi/MPISPS.h"
#include "opcserver/networks/ProfileFile.h"

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CMPIStation::";
constexpr std::uint32_t kTextSize = 500;
} // namespace

CMPIStation::CMPIStation(const CProfileFile& file, const std::string& strSection, CMPIBUS& bus)
    : CStation(bus, strSection), m_Bus(bus)
{
    Log('T', kClass, "CMPIStation", this, "Entry, pwcIniFile=%s, pwcStation=%s",
        file.GetName().c_str(), strSection.c_str());
    // A missing key gives -1, which the range test below rejects, so a station without an address
    // always fails initialisation.
    m_nMPISlaveNo = file.GetInt(strSection.c_str(), "MPISlaveNo", -1);
    ReadCommonKeys(file, kTextSize);
    CheckPLCType(file, false);
    // A bad address does not stop construction: the variables are still checked and created, and
    // only m_bInitOk records the failure.
    if (m_nMPISlaveNo < 0 || m_nMPISlaveNo > 126)
    {
        Log('E', kClass, "CMPIStation", this, "Invalid MPISlaveNo (%d) for Station %s in File %s",
            m_nMPISlaveNo, strSection.c_str(), file.GetName().c_str());
        m_bInitOk = false;
    }
    CheckVariablesFile(file);
    Log('L', kClass, "CMPIStation", this,
        "Station %s uses MPISlaveNo %d, dynamic Tags: %s, Variables file = %s", strSection.c_str(),
        m_nMPISlaveNo, DynamicTagsText(), GetVariablesFile().c_str());
    CreateVariables(kClass);
}

CMPIStation::~CMPIStation() = default;

OpcQuality CMPIStation::WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea,
                                        S7ItemType eType, std::uint32_t dwDBNumber,
                                        std::uint32_t dwByteNumber, std::uint32_t dwBit,
                                        std::uint32_t dwByteCount)
{
    // Without a reader nothing is sent and the tag gets out-of-service quality. Otherwise the
    // reader's quality for the write is returned unchanged.
    CMPISPS* pReader = m_Bus.GetReader();
    if (pReader == nullptr)
        return OPC_QUALITY_OUT_OF_SERVICE;
    return pReader->WriteValueToPLC(pData, m_nMPISlaveNo, eArea, eType, dwDBNumber, dwByteNumber,
                                    dwBit, dwByteCount);
}
} // namespace tagserver
