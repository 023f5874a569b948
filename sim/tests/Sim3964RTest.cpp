#include "sim/Sim3964R.h"

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace
{
// The PC's end, driven by hand: the test writes and reads raw bytes.
class Sim3964RTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's own end may answer late on a busy machine: only the
        // cases that leave the simulator without an answer shorten its wait.
        platform::CTimeouts::Instance().Set("Sim3964RAcknowledge", 60'000);
        platform::CTimeouts::Instance().Set("Sim3964RLateDle", 50);
        ASSERT_EQ(m_Sim.Start(m_Folder.Path(), "COM3"), 0);
        ASSERT_EQ(m_Pc.Open(m_Sim.GetLinkPath().string()), 0);
        ASSERT_EQ(m_Pc.Configure(38400), 0);
        ASSERT_EQ(m_Pc.SetTimeouts({0, 0, 1000, 0, 1000}), 0);
    }
    void TearDown() override
    {
        m_Pc.Close();
        m_Sim.Stop();
        platform::CTimeouts::Instance().Reset();
    }

    void PcWrite(const Bytes& bytes) { ASSERT_EQ(m_Pc.Write(bytes.data(), bytes.size()), 0); }
    Bytes PcRead(std::size_t count)
    {
        Bytes bytes(count);
        std::size_t n = 0;
        EXPECT_EQ(m_Pc.Read(bytes.data(), count, n), 0);
        bytes.resize(n);
        return bytes;
    }
    Bytes NothingWithin(std::uint32_t ms)
    {
        EXPECT_EQ(m_Pc.SetTimeouts({0, 0, ms, 0, 1000}), 0);
        Bytes got = PcRead(1);
        EXPECT_EQ(m_Pc.SetTimeouts({0, 0, 1000, 0, 1000}), 0);
        return got;
    }

    platform::test::CTestFolder m_Folder{"sim3964r"};
    CSim3964R m_Sim;
    platform::CSerialPort m_Pc;
};
} // namespace

TEST_F(Sim3964RTest, AcceptsAFrameAndRecordsTheLine)
{
    PcWrite({0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x10});
    PcWrite({0x01, 0x10, 0x10, 0x03, 0x10, 0x03, 0x11});
    EXPECT_EQ(PcRead(1), Bytes{0x10});
    ASSERT_TRUE(m_Sim.WaitForTelegrams(1, 1000));
    EXPECT_EQ(m_Sim.GetTelegrams()[0], (Bytes{0x01, 0x10, 0x03}));
    const std::vector<CSim3964R::SWireByte> expected = {
        {true, 0x02}, {false, 0x10}, {true, 0x01}, {true, 0x10}, {true, 0x10},
        {true, 0x03}, {true, 0x10},  {true, 0x03}, {true, 0x11}, {false, 0x10}};
    EXPECT_EQ(m_Sim.GetWire(), expected);

    // A wrong block check and a DLE before a letter are refused.
    PcWrite({0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x10});
    PcWrite({0x01, 0x10, 0x03, 0x00});
    EXPECT_EQ(PcRead(1), Bytes{0x15});
    PcWrite({0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x10});
    PcWrite({0x01, 0x10, 0x41});
    EXPECT_EQ(PcRead(1), Bytes{0x15});
    EXPECT_EQ(m_Sim.GetTelegrams().size(), 1u);
}

TEST_F(Sim3964RTest, SendsWithUpToThreeAttempts)
{
    m_Sim.InjectFault(ESim3964RFault::eBadBcc);
    m_Sim.Send({0x00, 0x10});
    EXPECT_EQ(PcRead(1), Bytes{0x02});
    PcWrite({0x10});
    EXPECT_EQ(PcRead(5), (Bytes{0x00, 0x10, 0x10, 0x10, 0x03}));
    EXPECT_EQ(PcRead(1), Bytes{static_cast<std::uint8_t>(~0x13)}); // the spoilt BCC
    PcWrite({0x15});
    EXPECT_EQ(PcRead(1), Bytes{0x02});
    PcWrite({0x10});
    EXPECT_EQ(PcRead(6), (Bytes{0x00, 0x10, 0x10, 0x10, 0x03, 0x13}));
    PcWrite({0x10});
    ASSERT_TRUE(m_Sim.WaitSendsDone(1000));
    EXPECT_EQ(m_Sim.GetFramesAcknowledged(), 1);

    // Unanswered STXs: three of them, then the telegram is given up.
    platform::CTimeouts::Instance().Set("Sim3964RAcknowledge", 200);
    m_Sim.Send({0x01});
    EXPECT_EQ(PcRead(1), Bytes{0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x02});
    ASSERT_TRUE(m_Sim.WaitSendsDone(1000));
    EXPECT_EQ(m_Sim.GetFramesGivenUp(), 1);
}

TEST_F(Sim3964RTest, InjectsTheFaultsOfARealAdapter)
{
    platform::CTimeouts::Instance().Set("Sim3964RAcknowledge", 200);
    m_Sim.InjectFault(ESim3964RFault::eLostDle);
    PcWrite({0x02});
    EXPECT_EQ(NothingWithin(100), Bytes{});

    m_Sim.InjectFault(ESim3964RFault::eLateDle);
    PcWrite({0x02});
    EXPECT_EQ(NothingWithin(20), Bytes{});
    EXPECT_EQ(PcRead(1), Bytes{0x10});

    m_Sim.InjectFault(ESim3964RFault::eNakAfterBcc);
    PcWrite({0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x10});
    PcWrite({0x01, 0x10, 0x03, 0x12});
    EXPECT_EQ(PcRead(1), Bytes{0x15});

    // A conflict: our STX is answered by the adapter's STX and its frame.
    m_Sim.SendOnConflict({0x01, 0x02});
    PcWrite({0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x02});
    PcWrite({0x10});
    EXPECT_EQ(PcRead(5), (Bytes{0x01, 0x02, 0x10, 0x03, 0x10}));
    PcWrite({0x10});
    ASSERT_TRUE(m_Sim.WaitSendsDone(1000));
    EXPECT_EQ(m_Sim.GetFramesAcknowledged(), 1);
    EXPECT_EQ(m_Sim.GetTelegrams().size(), 0u);
}

TEST_F(Sim3964RTest, ARestartedSimulatorIsFoundUnderTheSamePath)
{
    const std::string first = m_Sim.GetTerminalPath();
    EXPECT_EQ(std::filesystem::read_symlink(m_Sim.GetLinkPath()).string(), first);
    m_Pc.Close();
    m_Sim.Stop();
    EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "COM3"));

    CSim3964R other; // holds another terminal, so the restart gets a new one
    ASSERT_EQ(other.Start(m_Folder.Path(), "COM4"), 0);
    ASSERT_EQ(m_Sim.Start(m_Folder.Path(), "COM3"), 0);
    EXPECT_EQ(std::filesystem::read_symlink(m_Folder.Path() / "COM3").string(),
              m_Sim.GetTerminalPath());
    ASSERT_EQ(m_Pc.Open((m_Folder.Path() / "COM3").string()), 0);
    ASSERT_EQ(m_Pc.Configure(38400), 0);
    PcWrite({0x02});
    EXPECT_EQ(PcRead(1), Bytes{0x10});
}

TEST(LinePacer, EveryCharacterTakesACharacterTimeAfterTheLineIsFree)
{
    EXPECT_FALSE(CLinePacer().IsPaced());
    CLinePacer pacer(38400);
    const auto c = pacer.CharTime();
    EXPECT_EQ(c, std::chrono::nanoseconds(286458)); // 11 bits at 38,400 baud
    const CLinePacer::TimePoint t0{std::chrono::seconds(100)};
    // A burst ready at once arrives a character time apart, the first one
    // a character time after it was ready.
    EXPECT_EQ(pacer.Pass(t0), t0 + c);
    EXPECT_EQ(pacer.Pass(t0), t0 + 2 * c);
    EXPECT_EQ(pacer.Pass(t0 + c / 2), t0 + 3 * c);
    // After a pause the line is free, and a character still takes its time.
    const CLinePacer::TimePoint later = t0 + 100 * c;
    EXPECT_EQ(pacer.Pass(later), later + c);
    EXPECT_EQ(pacer.Pass(later), later + 2 * c);
}
