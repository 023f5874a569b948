/*
 * Exercises CMPIDataPoint end to end against the test network. Items are built under the network
 * lock, which registers their byte ranges in the request list. One queued read pass through the
 * FIFO and the reader then delivers their values. Writes travel from the item through CTestStation
 * into the reader. Destroying the items under the lock must leave no ranges behind. A second test
 * checks that an item refused at parse time, and an item on a simulated station, both stay out of
 * the request list.
 */
#include "opcserver/mpi/MPIDataPoint.h"
#include "opcserver/mpi/tests/MPITestNetwork.h"

#include <gtest/gtest.h>

using namespace mpitest;

namespace
{
// An MPI station: its writes go to the network's reader.
class CTestStation : public IDataPointStation
{
public:
    // Sends every write to the network's reader, tagged with the station number this object was
    // built with. m_bSimulation can be changed between item creations.
    CTestStation(CTestNetwork& network, std::int32_t iMPISlaveNo)
        : m_Network(network), m_iMPISlaveNo(iMPISlaveNo)
    {
    }
    PLCType GetPLCType() const override { return PLCTypeS7; }
    bool IsSimulation() const override { return m_bSimulation; }
    bool IsDynamicTagsReadOnly() const override { return false; }
    const CVariable* GetVariable(std::string_view) const override { return nullptr; }
    // A very large request limit. Merging of these tests' items is therefore never capped by
    // request size.
    std::uint32_t GetMaxRequestBytes() const override { return 65534; }
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwLength) override
    {
        return m_Network.m_pReader->WriteValueToPLC(pData, m_iMPISlaveNo, eArea, eType, dwDBNumber,
                                                    dwByteNumber, dwBit, dwLength);
    }

    bool m_bSimulation = false;

private:
    CTestNetwork& m_Network;
    std::int32_t m_iMPISlaveNo;
};

// Builds the item under the network lock because constructing it adds a request-list record, and
// every request-list call requires that lock.
std::unique_ptr<CMPIDataPoint> MakeItem(CTestNetwork& network, CTestStation& station,
                                        std::int32_t iMPISlaveNo, const char* szItem)
{
    CNetworkLock lock(network);
    return std::make_unique<CMPIDataPoint>(network, network, station, iMPISlaveNo, szItem,
                                           std::string("S3.") + szItem, nullptr);
}
} // namespace

TEST(MPIDataPoint, ReadsWritesAndLeavesTheRequestList)
{
    CTestNetwork network;
    CTestStation station(network, 3);
    auto& tov = *network.m_pTovcom;
    // MW10 reads flag bytes 10 and 11 high byte first, giving 0x1234. T5 sits at byte 10 because
    // timer byte numbers are the doubled timer number; 0x21 0x23 converts to 123000 ms.
    tov.Memory(3, TovAreaM, 0)[10] = 0x12;
    tov.Memory(3, TovAreaM, 0)[11] = 0x34;
    tov.Memory(3, TovAreaTimer, 0)[10] = 0x21; // T5
    tov.Memory(3, TovAreaTimer, 0)[11] = 0x23;

    auto mw10 = MakeItem(network, station, 3, "MW10");
    auto t5 = MakeItem(network, station, 3, "T5");
    ASSERT_TRUE(mw10->IsInitOk());
    ASSERT_NE(mw10->m_posRequest, nullptr);
    // Flags and timers are different areas, so the two items cannot share a record.
    EXPECT_EQ(network.Ranges().size(), 2u);

    // Both records belong to station 3, so one queued pass reads both.
    network.m_pFifo->QueueDueRecords(1);
    network.m_pReader->DoReadRequest();
    EXPECT_EQ(mw10->GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(mw10->GetValue().Vt(), platform::VT_UI2);
    EXPECT_EQ(mw10->GetValue().AsUInt64(), 0x1234u);
    EXPECT_EQ(t5->GetValue().AsUInt64(), 123000u);

    {
        CNetworkLock lock(network);
        // The written value goes out high byte first, as 0xAB 0xCD at byte 10, which the recorded
        // call below checks.
        EXPECT_EQ(mw10->SetOpcWriteValue(platform::Variant::FromUI2(0xABCD)), OPC_QUALITY_GOOD);
        // Timers are never written.
        EXPECT_EQ(t5->SetOpcWriteValue(platform::Variant::FromUI4(1000)), OPC_QUALITY_CONFIG_ERROR);
    }
    // The refused timer write never reaches the library, so only the MW10 write is recorded.
    const auto writes = tov.Calls("TovWriteBytes");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].iStation, 3);
    EXPECT_EQ(writes[0].iStart, 10);
    EXPECT_EQ(writes[0].data, (std::vector<std::uint8_t>{0xAB, 0xCD}));

    {
        // Destroying an item removes it from its record, so this too must run under the network
        // lock.
        CNetworkLock lock(network);
        mw10.reset();
        t5.reset();
    }
    EXPECT_TRUE(network.Ranges().empty());
}

TEST(MPIDataPoint, UnusableOrSimulatedItemsAreNotRead)
{
    CTestNetwork network;
    CTestStation station(network, 3);
    // SB0 is built while the station is not yet simulated, so only the MPI rules decide it.
    auto sb0 = MakeItem(network, station, 3, "SB0"); // refused by the MPI rules
    EXPECT_FALSE(sb0->IsInitOk());
    station.m_bSimulation = true;
    auto simulated = MakeItem(network, station, 3, "MW10");
    // A simulated item reports good quality without ever getting a request record, so Ranges stays
    // empty.
    EXPECT_TRUE(simulated->IsInitOk());
    EXPECT_EQ(simulated->GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_TRUE(network.Ranges().empty());
    // The items' destructors touch the request list and must run under the lock.
    CNetworkLock lock(network);
    sb0.reset();
    simulated.reset();
}
