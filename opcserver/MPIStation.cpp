/*
 * Builds an MPI station from its section of the project file. It reads MPISlaveNo, the common keys
 * and the PLC type, and marks the station not initialised when the address lies outside 0..126. It
 * then checks the variables file, logs the settings and creates the variables. Writes reach no PLC
 * and always answer out of service.
 */
#include "opcserver/MPIStation.h"

#include "opcserver/Log.h"
#include "opcserver/MPIBus.h"
#include "opcserver/ProfileFile.h"

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CMPIStation::";
constexpr std::uint32_t kTextSize = 500;
} // namespace

CMPIStation::CMPIStation(const CProfileFile& file, const std::string& strSection, CMPIBUS& bus)
    : CStation(bus, strSection)
{
    Log('T', kClass, "CMPIStation", this, "Entry, pwcIniFile=%s, pwcStation=%s",
        file.GetName().c_str(), strSection.c_str());
    m_nMPISlaveNo = file.GetInt(strSection.c_str(), "MPISlaveNo", -1);
    ReadCommonKeys(file, kTextSize);
    CheckPLCType(file, false);
    // Both -1 (the key's default) and any address above 126 fail here; the constructor still goes
    // on, so the remaining keys are read and logged.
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

OpcQuality CMPIStation::WriteValueToPLC(const std::uint8_t*, S7ItemArea, S7ItemType, std::uint32_t,
                                        std::uint32_t, std::uint32_t, std::uint32_t)
{
    // The network has no reader yet: nothing reaches the PLC.
    return OPC_QUALITY_OUT_OF_SERVICE;
}
} // namespace tagserver
