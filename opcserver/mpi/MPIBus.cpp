/*
 * Builds an MPI network from its configuration file and owns the parts that read it. The
 * constructor reads [General], then the MPIStation sections, then creates the request list, FIFO
 * and reader; each later step runs only while m_bInitOk is still set. CreateReader builds the
 * parts in dependency order and starts the FIFO and reader threads. The destructor tears down in
 * reverse order: reader, then FIFO, then, under the network lock, it detaches every item from its
 * record before the request list goes. CreateDataPoint makes an MPI data point carrying its
 * station's MPI address.
 */
#include "opcserver/mpi/MPIBus.h"

#include "opcserver/base/Log.h"
#include "opcserver/mpi/Fifo.h"
#include "opcserver/mpi/MPIDataPoint.h"
#include "opcserver/mpi/MPISPS.h"
#include "opcserver/mpi/MPIStation.h"
#include "opcserver/mpi/RequestList.h"

#include <algorithm>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CMPIBUS::";
// Used when CyclicTime is missing and when its value is out of range.
constexpr std::int32_t kDefaultCyclicTime = 10;
// Upper bound for simultaneous lines; also the default when the key is missing.
constexpr std::int32_t kMaxLines = 4;

bool IsOneOf(std::int32_t nValue, std::initializer_list<std::int32_t> values)
{
    return std::find(values.begin(), values.end(), nValue) != values.end();
}
} // namespace

CMPIBUS::CMPIBUS(const IBusProject& project, std::string_view strConfiguration, std::string strName,
                 const std::function<std::unique_ptr<ITovcomMPI>()>& createTovcom)
    : CBus(project, strConfiguration, std::move(strName))
{
    Log('T', kClass, "CMPIBUS", this, "Entry, pwcIniFile=%s", GetConfigFile().GetName().c_str());
    // Every failing check below clears this flag; ReadGeneralSection keeps checking after a
    // failure, so each bad key is logged.
    m_bInitOk = true;
    ReadGeneralSection();
    if (m_bInitOk)
        ReadStationsSection(
            kClass, "MPIStation",
            [this](const std::string& strSection)
            { return std::make_unique<CMPIStation>(GetConfigFile(), strSection, *this); });
    if (m_bInitOk)
        CreateReader(createTovcom);
}

CMPIBUS::~CMPIBUS()
{
    // The threads take this network's lock: they stop while it is whole.
    m_pReader.reset();
    m_pFifo.reset();
    // When the request list was never created, no item can hold a record to detach.
    if (!m_pRequestList)
        return;
    // Items that outlive the network forget their records.
    CNetworkLock lock(*this);
    // Taken under the network lock so that no item joins or leaves the list while positions are
    // cleared.
    for (const auto& pRecord : m_pRequestList->Records())
        for (CMPIRequestItem* pDataPoint : pRecord->m_DataPoints)
            pDataPoint->m_posRequest = nullptr;
    m_pRequestList.reset();
}

void CMPIBUS::CreateReader(const std::function<std::unique_ptr<ITovcomMPI>()>& createTovcom)
{
    // The request list comes first because the FIFO thread reads it through GetRequestList. The
    // FIFO comes before the reader because GatherBatch dereferences GetFifo without a check.
    m_pRequestList = std::make_unique<CRequestList>(*this);
    if (!m_pRequestList->IsInitOk())
    {
        Log('E', kClass, "CMPIBUS", this, "CreateRequestList failed");
        m_bInitOk = false;
        return;
    }
    m_pFifo = std::make_unique<CFifo>(*this);
    // If the FIFO thread cannot start, no reader is created.
    if (!m_pFifo->IsInitOk() || !m_pFifo->EnableThread())
    {
        Log('E', kClass, "CMPIBUS", this, "CreateFifo failed");
        m_bInitOk = false;
        return;
    }
    // Only values that passed ReadGeneralSection reach the reader; CyclicTime and the line count
    // have already been corrected there.
    SMPISPSSettings settings;
    settings.iComPort = m_nComPort;
    settings.iBaudrate = m_nBaudrate;
    settings.iOwnMPISlaveNo = m_nOwnMPISlaveNo;
    settings.iMaxMPISlaveNo = m_nMaxMPISlaveNo;
    settings.iCyclicTime = m_nCyclicTime;
    settings.iMaxSimultaneousMpiLines = m_nMaxSimultaneousMpiLines;
    // createTovcom is called once. A null result makes the reader's IsInitOk false, so the network
    // fails here.
    m_pReader = std::make_unique<CMPISPS>(*this, settings, createTovcom());
    if (!m_pReader->IsInitOk() || !m_pReader->EnableThread())
    {
        Log('E', kClass, "CMPIBUS", this, "CreateCMPISPS failed");
        m_bInitOk = false;
    }
}

std::unique_ptr<CDataPoint> CMPIBUS::CreateDataPoint(CStation& station, const std::string& strTag,
                                                     const std::string& strItemId,
                                                     opcda::DaAddressSpaceElement* pElement)
{
    // Stations of this network are made as CMPIStation by the constructor's factory, which this
    // cast relies on.
    const auto& mpiStation = static_cast<const CMPIStation&>(station);
    return std::make_unique<CMPIDataPoint>(*this, *this, station, mpiStation.GetMPISlaveNo(),
                                           strTag, strItemId, pElement);
}

void CMPIBUS::ReadGeneralSection()
{
    const CProfileFile& file = GetConfigFile();
    // Points into the config file's name, which outlives this method; it is used only in log
    // lines.
    const char* szFile = file.GetName().c_str();
    // A missing key yields -1, which fails every check below except CyclicTime and the line count,
    // whose defaults are valid.
    m_nBaudrate = file.GetInt("General", "Baudrate", -1);
    m_nComPort = file.GetInt("General", "ComPort", -1);
    m_nMaxMPISlaveNo = file.GetInt("General", "MaxMPISlaveNo", -1);
    m_nOwnMPISlaveNo = file.GetInt("General", "OwnMPISlaveNo", -1);
    m_nCyclicTime = file.GetInt("General", "CyclicTime", kDefaultCyclicTime);
    m_nMaxSimultaneousMpiLines = file.GetInt("General", "MaxSimultaneousMpiLines", kMaxLines);

    if (!IsOneOf(m_nBaudrate, {19200, 38400, 57600, 115200}))
    {
        Log('E', kClass, "ReadGeneralSection", this, "Invalid Baudrate (%d) in File %s",
            m_nBaudrate, szFile);
        m_bInitOk = false;
    }
    // COM ports 0 to 99 are accepted.
    if (m_nComPort < 0 || m_nComPort > 99)
    {
        Log('E', kClass, "ReadGeneralSection", this, "Invalid ComPortNumber (%d) in File %s",
            m_nComPort, szFile);
        m_bInitOk = false;
    }
    if (!IsOneOf(m_nMaxMPISlaveNo, {15, 31, 63, 126}))
    {
        Log('E', kClass, "ReadGeneralSection", this, "Invalid MaxMPISlaveNo (%d) in File %s",
            m_nMaxMPISlaveNo, szFile);
        m_bInitOk = false;
    }
    // Checked against MaxMPISlaveNo as read. Max 31 with own 40 fails; if Max is itself invalid,
    // the bound is still that value.
    if (m_nOwnMPISlaveNo < 0 || m_nOwnMPISlaveNo > m_nMaxMPISlaveNo)
    {
        Log('E', kClass, "ReadGeneralSection", this, "Invalid OwnMPISlaveNo (%d) in File %s",
            m_nOwnMPISlaveNo, szFile);
        m_bInitOk = false;
    }
    // Out of range is not fatal: the value falls back to kDefaultCyclicTime with an error line.
    if (m_nCyclicTime < 10 || m_nCyclicTime > 1000)
    {
        Log('E', kClass, "ReadGeneralSection", this,
            "Invalid CyclicTime (%d) in File %s, use %d ms", m_nCyclicTime, szFile,
            kDefaultCyclicTime);
        m_nCyclicTime = kDefaultCyclicTime;
    }
    // Silently forced into 1..kMaxLines; for example 0 becomes 1 and 9 becomes 4.
    m_nMaxSimultaneousMpiLines = std::clamp(m_nMaxSimultaneousMpiLines, 1, kMaxLines);
    Log('L', kClass, "ReadGeneralSection", this,
        "Bus %s uses ComPort %d, Baudrate %d, MaxMPISlaveNo %d, OwnMPISLaveNo %d, CyclicTime "
        "%dmsec., MaxSimultaneousMpiLines %d",
        GetName().c_str(), m_nComPort, m_nBaudrate, m_nMaxMPISlaveNo, m_nOwnMPISlaveNo,
        m_nCyclicTime, m_nMaxSimultaneousMpiLines);
}

const std::string* CMPIBUS::GetStationNameFromMpiSlaveNo(std::int32_t nMPISlaveNo) const
{
    // Linear search; with duplicate addresses the first station in list order wins.
    for (const auto& pStation : GetStations())
        if (static_cast<const CMPIStation&>(*pStation).GetMPISlaveNo() == nMPISlaveNo)
            return &pStation->GetName();
    Log('E', kClass, "GetStationNameFromMpiSlaveNo", this, "Station for MPI-Slave %d not found",
        nMPISlaveNo);
    return nullptr;
}
} // namespace tagserver
