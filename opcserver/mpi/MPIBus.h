#pragma once
// A network of PLCs on one serial MPI adapter ("MPIoverCOMPORT"): its
// [General] settings, its stations and the machinery that reads their items
// (request list, FIFO and reader with their threads), through which the
// stations' writes go too.

#include "opcserver/mpi/MPINetwork.h"
#include "opcserver/mpi/TovcomMPI.h"
#include "opcserver/networks/Bus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tagserver
{
class CMPIBUS : public CBus, public IMPINetwork
{
public:
    // createTovcom makes the reader's TovcomClt library (tests hand a fake).
    CMPIBUS(const IBusProject& project, std::string_view strConfiguration, std::string strName,
            const std::function<std::unique_ptr<ITovcomMPI>()>& createTovcom);
    // Stops the reader and the FIFO thread while the network is whole.
    ~CMPIBUS() override;

    S7ItemRuleSet GetProtocolId() const override { return S7RuleSetMPI; }
    void Lock() override { CBus::Lock(); }
    void Unlock() override { CBus::Unlock(); }

    CRequestList* GetRequestList() override { return m_pRequestList.get(); }
    CFifo* GetFifo() override { return m_pFifo.get(); }
    CMPISPS* GetReader() override { return m_pReader.get(); }
    const std::string& GetBusName() const override { return GetName(); }
    std::recursive_mutex& GetServerLock() override { return GetProject().GetServerLock(); }

    std::int32_t GetBaudrate() const { return m_nBaudrate; }
    std::int32_t GetComPort() const { return m_nComPort; }
    std::int32_t GetMaxMPISlaveNo() const { return m_nMaxMPISlaveNo; }
    std::int32_t GetOwnMPISlaveNo() const { return m_nOwnMPISlaveNo; }
    std::int32_t GetCyclicTime() const { return m_nCyclicTime; }
    std::int32_t GetMaxSimultaneousMpiLines() const { return m_nMaxSimultaneousMpiLines; }

    // The first station with that MPI address; null (logged) when there is none.
    const std::string* GetStationNameFromMpiSlaveNo(std::int32_t nMPISlaveNo) const override;

protected:
    // An item read by the network's reader.
    std::unique_ptr<CDataPoint> CreateDataPoint(CStation& station, const std::string& strTag,
                                                const std::string& strItemId,
                                                opcda::DaAddressSpaceElement* pElement) override;

private:
    void ReadGeneralSection();
    void CreateReader(const std::function<std::unique_ptr<ITovcomMPI>()>& createTovcom);

    std::int32_t m_nBaudrate = -1;
    std::int32_t m_nComPort = -1;
    std::int32_t m_nMaxMPISlaveNo = -1;
    std::int32_t m_nOwnMPISlaveNo = -1;
    std::int32_t m_nCyclicTime = 10;
    std::int32_t m_nMaxSimultaneousMpiLines = 4;
    std::unique_ptr<CRequestList> m_pRequestList;
    std::unique_ptr<CFifo> m_pFifo;
    std::unique_ptr<CMPISPS> m_pReader;
};
} // namespace tagserver
