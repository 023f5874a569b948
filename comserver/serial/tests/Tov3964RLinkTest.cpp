// The link with its own thread against the simulated adapter on a pseudo
// terminal: the exact bytes on the line, as the adapter saw them.
#include "comserver/serial/tests/Tov3964RTestRoot.h"

#include "platform/Clock.h"
#include "sim/Sim3964R.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Wire = std::vector<CSim3964R::SWireByte>;

namespace
{
constexpr std::uint32_t kAckMs = 200; // the link's acknowledgement time-out here
// Upper bound for every wait on the simulator or the link; passing cases finish sooner.
constexpr std::uint32_t kWaitMs = 5000;

// Bytes of the PC (P) and of the adapter (A), in the order the adapter saw them.
Wire P(const Bytes& bytes)
{
    // The flag marks the byte as sent by the PC; A clears it for the adapter's bytes.
    Wire wire;
    for (const std::uint8_t b : bytes)
        wire.push_back({true, b});
    return wire;
}
Wire A(const Bytes& bytes)
{
    Wire wire;
    for (const std::uint8_t b : bytes)
        wire.push_back({false, b});
    return wire;
}
// Taken by value and returned, so a case's wire can be written as a sum of pieces.
Wire operator+(Wire a, const Wire& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Wire Times(int n, const Wire& w)
{
    // Repeats one exchange n times, as in the three identical attempts of NakAfterBcc.
    Wire all;
    for (int i = 0; i < n; ++i)
        all = all + w;
    return all;
}

class Tov3964RLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = std::make_unique<CTov3964RTestRoot>();
        // COM3 is mapped to a path in the run directory, where the simulator starts under the same
        // port name.
        m_Root->WriteIni("[General]\nLogTrace=1\n[ComPorts]\nCOM3=" + (RunDir() / "COM3").string() +
                         "\n");
        auto& timeouts = platform::CTimeouts::Instance();
        timeouts.Set("Tov3964RAcknowledge", kAckMs);
        timeouts.Set("Sim3964RAcknowledge", 2000);
        // The simulator's late DLE waits 600 ms, three times the link's 200 ms time-out, so it
        // arrives after the link has given up.
        timeouts.Set("Sim3964RLateDle", 3 * kAckMs);
        ASSERT_EQ(m_Sim.Start(RunDir(), "COM3"), 0);
    }
    void TearDown() override
    {
        // The link goes first and the simulator second. The time-outs are then reset, so the next
        // test starts from the defaults.
        m_Link.reset();
        m_Sim.Stop();
        platform::CTimeouts::Instance().Reset();
    }

    std::filesystem::path RunDir() const { return m_Root->Path() / "run"; }
    void StartLink()
    {
        // The link is built only after a test has armed the simulator's faults, so its first
        // attempt already meets them.
        m_Link = std::make_unique<CTov3964R>("COM3", 38400, m_Pool, &m_Session);
        ASSERT_TRUE(m_Link->IsValid()) << std::hex << m_Link->GetErrorCode();
    }
    void Send(const Bytes& telegram)
    {
        // The buffer's owner is the fixture, and the link returns it to the pool after sending.
        TovDataBufferPtr buffer = m_Pool.RequestDataBuffer(this);
        ASSERT_TRUE(buffer->Append(telegram.data(), static_cast<std::uint32_t>(telegram.size())));
        m_Link->SendThisDataBuffer(std::move(buffer));
    }
    Bytes Received(std::uint32_t ms)
    {
        TovDataBufferPtr buffer = m_Link->TakeReceivedTelegram(ms);
        if (!buffer)
            return {0xEE}; // nothing came
        Bytes body(buffer->GetData(), buffer->GetData() + buffer->GetLength());
        m_Pool.ReturnDataBuffer(std::move(buffer));
        return body;
    }

    std::unique_ptr<CTov3964RTestRoot> m_Root;
    CSim3964R m_Sim;
    CTovDataBuffers m_Pool;
    CCountingSession m_Session;
    std::unique_ptr<CTov3964R> m_Link;
};

struct SLineCase
{
    const char* name; // of the test
    const char* what;
    std::vector<ESim3964RFault> faults;
    std::vector<Bytes> pcSends;
    Bytes adapterSends;  // queued at the adapter, empty for none
    Bytes conflictSends; // sent by the adapter on the PC's STX, empty for none
    Wire wire;           // the whole line
    Bytes pcReceives;    // empty for none
    // The count of session failures the link reports, which CCountingSession records.
    int sessionFailures;
};

const SLineCase kLineCases[] = {
    {"PcSends",
     "the PC sends 01 10 03",
     {},
     {{0x01, 0x10, 0x03}},
     {},
     {},
     P({0x02}) + A({0x10}) + P({0x01, 0x10, 0x10, 0x03, 0x10, 0x03, 0x11}) + A({0x10}),
     {},
     0},
    {"AdapterSends",
     "the adapter sends 05 10 06",
     {},
     {},
     {0x05, 0x10, 0x06},
     {},
     A({0x02}) + P({0x10}) + A({0x05, 0x10, 0x10, 0x06, 0x10, 0x03, 0x10}) + P({0x10}),
     {0x05, 0x10, 0x06},
     0},
    {"InitiationConflict",
     "an STX crosses ours: the PC receives first, then sends its STX again",
     {},
     {{0x01}},
     {},
     {0x05},
     P({0x02}) + A({0x02}) + P({0x10}) + A({0x05, 0x10, 0x03, 0x16}) + P({0x10}) + P({0x02}) +
         A({0x10}) + P({0x01, 0x10, 0x03, 0x12}) + A({0x10}),
     {0x05},
     0},
    {"NoDleThreeTimes",
     "no DLE after STX three times gives up the send list and reports it",
     {ESim3964RFault::eLostDle, ESim3964RFault::eLostDle, ESim3964RFault::eLostDle},
     {{0x01}, {0x02}},
     {},
     {},
     P({0x02}) + P({0x02}) + P({0x02}),
     {},
     1},
    {"NakAfterBcc",
     "NAK after the BCC repeats the whole frame, three times in all",
     {ESim3964RFault::eNakAfterBcc, ESim3964RFault::eNakAfterBcc, ESim3964RFault::eNakAfterBcc},
     {{0x01}},
     {},
     {},
     Times(3, P({0x02}) + A({0x10}) + P({0x01, 0x10, 0x03, 0x12}) + A({0x15})),
     {},
     0},
    {"DleAndALetter",
     "DLE 0x41 in a received frame is answered with NAK",
     {ESim3964RFault::eBadDle},
     {},
     {0x01},
     {},
     A({0x02}) + P({0x10}) + A({0x01, 0x10, 0x41}) + P({0x15}) + A({0x02}) + P({0x10}) +
         A({0x01, 0x10, 0x03, 0x12}) + P({0x10}),
     {0x01},
     0},
    {"LateDle",
     "a late DLE finds the PC idle and gets NAK",
     {ESim3964RFault::eLostDle, ESim3964RFault::eLostDle, ESim3964RFault::eLateDle},
     {{0x01}},
     {},
     {},
     P({0x02}) + P({0x02}) + P({0x02}) + A({0x10}) + P({0x15}),
     {},
     1},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class Tov3964RLineTest : public Tov3964RLinkTest, public ::testing::WithParamInterface<SLineCase>
{
};
} // namespace

TEST_P(Tov3964RLineTest, PutsTheExactBytesOnTheLine)
{
    const SLineCase& c = GetParam();
    for (const ESim3964RFault fault : c.faults)
        m_Sim.InjectFault(fault);
    if (!c.conflictSends.empty())
        m_Sim.SendOnConflict(c.conflictSends);
    StartLink();
    for (const Bytes& telegram : c.pcSends)
        Send(telegram);
    if (!c.adapterSends.empty())
        m_Sim.Send(c.adapterSends);

    // Waits until the simulator has seen as many bytes as the case expects. The pause after it
    // gives an extra attempt time to add bytes and fail the comparison.
    ASSERT_TRUE(m_Sim.WaitForWire(c.wire.size(), kWaitMs)) << c.what;
    // Long enough for a wrong further attempt to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kAckMs));
    EXPECT_EQ(m_Sim.GetWire(), c.wire) << c.what;
    if (!c.pcReceives.empty())
    {
        EXPECT_EQ(Received(kWaitMs), c.pcReceives) << c.what;
    }
    EXPECT_EQ(m_Session.Failures(), c.sessionFailures) << c.what;
    // Nothing beyond the expected telegram may remain queued at the link.
    EXPECT_EQ(m_Link->TakeReceivedTelegram(0), nullptr) << c.what;
    m_Link.reset();
    // The link is destroyed first, so its own buffers are back in the pool too.
    EXPECT_EQ(m_Pool.GetOutstandingCount(), 0) << c.what; // every telegram went back
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, Tov3964RLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tov3964RLinkTest, StopsCleanlyInTheMiddleOfAnAttempt)
{
    // The simulator does not answer, so the link is destroyed while it waits for a DLE. The log
    // must show a normal exit of the link's thread and no failed termination.
    m_Sim.SetSilent(true);
    StartLink();
    Send({0x01});
    ASSERT_TRUE(m_Sim.WaitForWire(1, kWaitMs));
    m_Link.reset(); // waits for the thread
    const std::string log = m_Root->ReadLog("NetLog1.txt");
    EXPECT_NE(log.find("CTov3964R::Zyklus; Exit"), std::string::npos);
    EXPECT_EQ(log.find("normal thread terminate failed"), std::string::npos);
}

TEST_F(Tov3964RLinkTest, FindsARestartedAdapterUnderTheSamePort)
{
    StartLink();
    Send({0x01});
    ASSERT_TRUE(m_Sim.WaitForTelegrams(1, kWaitMs));
    // Acknowledged on both sides: the telegram went back to the pool.
    for (int i = 0; i < 500 && m_Pool.GetOutstandingCount() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_Pool.GetOutstandingCount(), 1);
    m_Sim.Stop();
    CSim3964R other; // keeps the old terminal's number from coming back at once
    ASSERT_EQ(other.Start(RunDir(), "COM9"), 0);
    // The simulator restarts on the same port name. The link must find it and deliver the next
    // telegram, and the log must record the failed read on the terminal that went away.
    ASSERT_EQ(m_Sim.Start(RunDir(), "COM3"), 0);
    Send({0x02});
    ASSERT_TRUE(m_Sim.WaitForTelegrams(1, kWaitMs));
    EXPECT_EQ(m_Sim.GetTelegrams()[0], Bytes{0x02});

    EXPECT_NE(m_Root->ReadLog("NetLog1.txt").find("ReadFile failed with Error 5"),
              std::string::npos);
}
