// The stations behind the simulated adapter, fed with the PC's line telegrams.
#include "sim/SimMpiBus.h"

#include "common/MpiLineTelegrams.h"

#include <gtest/gtest.h>

using namespace tovmpiline;
using sim::ByteVector;
using sim::EMpiLineFault;

namespace
{
// The PC's SAP on every connection the tests open.
constexpr std::uint8_t kPcSap = 5;

// A 24-byte S7 job with the count in byte 17; with count 2 the answer ends in the two bytes that
// SetUp pokes into DB1.
ByteVector ReadDb1(std::uint8_t count)
{
    return {0x32, 0x01, 0x00, 0x00, 0x00, 0x01,  0x00, 0x0E, 0x00, 0x00, 0x04, 0x01,
            0x12, 0x0A, 0x10, 0x02, 0x00, count, 0x00, 0x01, 0x84, 0x00, 0x00, 0x00};
}

class SimMpiBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One station sits at MPI address 2, backed by the CPU and the fault list; nothing answers
        // at address 3.
        m_Bus.AddStation(2, m_Cpu, m_Faults);
        ASSERT_TRUE(m_Cpu.Poke(sim::EArea::DataBlock, 1, 0, ByteVector{0x12, 0x34}));
    }
    // CR, CT and the PDU negotiation, as the PC makes them.
    // Each connection gets the next SAP of the station.
    void Open()
    {
        // The next SAP goes up on each call, so a second Open after a disconnect uses a fresh SAP
        // of the station.
        m_ucPlcSap = m_ucNextSap++;
        ByteVector cc = {0x00, kByte1, kPcSap, m_ucPlcSap, kCC};
        cc.insert(cc.end(), std::begin(sim::CSimMpiBus::kCcTail),
                  std::end(sim::CSimMpiBus::kCcTail));
        // A CR to address 2 must be answered by exactly one CC that carries the bus's fixed tail
        // after the five header bytes.
        ASSERT_EQ(m_Bus.OnTelegram(BuildCR(kPcSap, 2, {}, {})), std::vector<ByteVector>{cc});
        ASSERT_EQ(m_Bus.OnTelegram(BuildCT(m_ucPlcSap, kPcSap, {})),
                  std::vector<ByteVector>{BuildCT(kPcSap, m_ucPlcSap, {})});
        // The PDU-size request brings two telegrams: a DMC acknowledging sequence 0, then the
        // answer, which must report 240.
        const auto answers = m_Bus.OnTelegram(BuildPduSizeRequest(m_ucPlcSap, kPcSap, 0, 240));
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0], BuildDMC(kPcSap, m_ucPlcSap, 0));
        std::uint16_t uPduSize = 0;
        EXPECT_EQ(CheckPduSizeAnswer(answers[1], 0, uPduSize), tov::TOV_OK);
        EXPECT_EQ(uPduSize, 240);
        // After the negotiation, both sequence counters start again at 1 for the first data
        // message.
        m_ucSend = 1;
        m_ucReceive = 1;
    }
    std::vector<ByteVector> Request(const ByteVector& s7)
    {
        // Every request is sent as a final DM with the current send number; the number then moves
        // on through NextSequence.
        const ByteVector telegram = BuildDM(m_ucPlcSap, kPcSap, true, m_ucSend, s7);
        m_ucSend = NextSequence(m_ucSend);
        return m_Bus.OnTelegram(telegram);
    }

    sim::CSimCpu m_Cpu;
    sim::CSimFaults m_Faults;
    sim::CSimMpiBus m_Bus;
    std::uint8_t m_ucNextSap = sim::CSimMpiBus::kFirstPlcSap;
    std::uint8_t m_ucPlcSap = 0; // of the open connection
    // Sequence number the PC puts on its next DM.
    std::uint8_t m_ucSend = 0;
    // Sequence number expected on the station's next DM.
    std::uint8_t m_ucReceive = 0;
};
} // namespace

TEST_F(SimMpiBusTest, ConnectionReadAndDisconnect)
{
    Open();
    const auto answers = Request(ReadDb1(2));
    ASSERT_EQ(answers.size(), 2u);
    // The station first acknowledges DM 1, then sends one final DMF1 with receive number 1, whose
    // last two bytes are DB1's 0x12 0x34.
    EXPECT_EQ(answers[0], BuildDMC(kPcSap, m_ucPlcSap, 1));
    EXPECT_EQ(answers[1][4], kDMF1);
    EXPECT_EQ(answers[1][5], m_ucReceive);
    EXPECT_EQ(ByteVector(answers[1].end() - 2, answers[1].end()), (ByteVector{0x12, 0x34}));
    // The PC's DMC acknowledging that answer needs no reply.
    EXPECT_TRUE(m_Bus.OnTelegram(BuildDMC(m_ucPlcSap, kPcSap, 1)).empty());
    // DR is answered with DC, which closes the connection; a single CR was counted.
    EXPECT_EQ(m_Bus.OnTelegram(BuildDR(m_ucPlcSap, kPcSap, {})),
              std::vector<ByteVector>{BuildDC(kByte1, kPcSap, m_ucPlcSap)});
    EXPECT_EQ(m_Bus.GetOpenConnections(), 0u);
    EXPECT_EQ(m_Bus.GetConnectRequests(), 1);
}

TEST_F(SimMpiBusTest, NobodyAnswersAtAnotherAddress)
{
    // A CR to address 3, a bare two-byte telegram and a CT on a SAP that was never opened all go
    // unanswered.
    EXPECT_TRUE(m_Bus.OnTelegram(BuildCR(kPcSap, 3, {}, {})).empty());
    EXPECT_TRUE(m_Bus.OnTelegram(ByteVector{0x00, 0x0C}).empty());
    EXPECT_TRUE(m_Bus.OnTelegram(BuildCT(m_ucPlcSap, kPcSap, {})).empty());
    EXPECT_EQ(m_Bus.GetOpenConnections(), 0u);
}

TEST_F(SimMpiBusTest, FragmentsBothWays)
{
    Open();
    m_Bus.SetFragmentSize(10);
    const ByteVector request = ReadDb1(2);
    const ByteSpan bytes(request);
    // The first 10 bytes go in a non-final DM with number 1; the station answers nothing until the
    // rest arrives.
    EXPECT_TRUE(m_Bus.OnTelegram(BuildDM(m_ucPlcSap, kPcSap, false, 1, bytes.first(10))).empty());
    const auto answers = m_Bus.OnTelegram(BuildDM(m_ucPlcSap, kPcSap, true, 2, bytes.subspan(10)));
    // The final fragment is acknowledged as DM 2, and the 20-byte answer then comes back in two
    // fragments of 10 data bytes each.
    ASSERT_EQ(answers.size(), 1u + 2); // DMC, then the 20-byte answer in 10 + 10
    EXPECT_EQ(answers[0], BuildDMC(kPcSap, m_ucPlcSap, 2));
    ByteVector answer;
    for (std::size_t i = 1; i < answers.size(); ++i)
    {
        // Only the last fragment carries kDMF1; fragment i carries sequence i, and its data starts
        // at byte 6.
        EXPECT_EQ(answers[i][4], i + 1 == answers.size() ? kDMF1 : kDMF0);
        EXPECT_EQ(answers[i][5], i);
        answer.insert(answer.end(), answers[i].begin() + 6, answers[i].end());
    }
    ASSERT_EQ(answer.size(), 20u);
    EXPECT_EQ(ByteVector(answer.end() - 2, answer.end()), (ByteVector{0x12, 0x34}));
}

TEST_F(SimMpiBusTest, InjectedFaults)
{
    Open();
    // eNoAcknowledge drops the DMC, so only the final answer arrives.
    m_Bus.InjectFault(EMpiLineFault::eNoAcknowledge);
    auto answers = Request(ReadDb1(2));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][4], kDMF1);

    // eBadSequence shifts the answer's number by 7: 9 instead of the expected 2.
    m_Bus.InjectFault(EMpiLineFault::eBadSequence);
    answers = Request(ReadDb1(2));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1][5], 2 + 7);

    // eLostFragment leaves only the DMC; the answer never comes.
    m_Bus.InjectFault(EMpiLineFault::eLostFragment);
    answers = Request(ReadDb1(2));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][4], kDMC);

    // A NoAnswer fault from the CPU's fault list, used once, also leaves only the DMC.
    m_Faults.Add(sim::SFault::NoAnswer().Times(1));
    EXPECT_EQ(Request(ReadDb1(2)).size(), 1u);

    // eDisconnect answers the request with a DR from the station, and no connection stays open.
    m_Bus.InjectFault(EMpiLineFault::eDisconnect);
    EXPECT_EQ(Request(ReadDb1(2)), std::vector<ByteVector>{BuildDR(kPcSap, m_ucPlcSap, {})});
    EXPECT_EQ(m_Bus.GetOpenConnections(), 0u);

    Open();
    // A wrong sequence number from the PC: the station closes.
    m_ucSend = 9;
    EXPECT_EQ(Request(ReadDb1(2)), std::vector<ByteVector>{BuildDR(kPcSap, m_ucPlcSap, {})});
    Open();
    // Disconnect at address 2 closes the open connection with a DR toward the PC.
    EXPECT_EQ(m_Bus.Disconnect(2), std::vector<ByteVector>{BuildDR(kPcSap, m_ucPlcSap, {})});
    EXPECT_EQ(m_Bus.GetOpenConnections(), 0u);
}

TEST_F(SimMpiBusTest, PduSizeZeroInTheAnswer)
{
    // The Setup fault makes the station report PDU size 0.
    m_Faults.Add(sim::SFault::PduSize(0).On(sim::ES7Service::Setup));
    ASSERT_EQ(m_Bus.OnTelegram(BuildCR(kPcSap, 2, {}, {})).size(), 1u);
    // No CT is sent; the PDU request goes straight to the SAP that the CR was given, and
    // m_ucNextSap is left as it is.
    m_ucPlcSap = m_ucNextSap;
    const auto answers = m_Bus.OnTelegram(BuildPduSizeRequest(m_ucPlcSap, kPcSap, 0, 240));
    ASSERT_EQ(answers.size(), 2u);
    // Starting at 99 proves that the zero was written by the check.
    std::uint16_t uPduSize = 99;
    EXPECT_EQ(CheckPduSizeAnswer(answers[1], 0, uPduSize), tov::TOV_OK);
    EXPECT_EQ(uPduSize, 0);
}
