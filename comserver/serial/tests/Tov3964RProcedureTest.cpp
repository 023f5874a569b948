// The procedure step by step, with the test as the adapter on the far end of
// a pseudo terminal and a clock that moves only when the test says so.
#include "comserver/serial/tests/Tov3964RTestRoot.h"

#include "platform/Clock.h"
#include "platform/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace
{
class Tov3964RProcedureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pseudo terminal is opened first because its path goes into the ini as COM5. Tracing
        // of COM5 and extended error logging are switched on too.
        ASSERT_EQ(m_Adapter.Open(), 0);
        m_Root = std::make_unique<CTov3964RTestRoot>(
            "[General]\nLogExtendedErros=1\n[ComPorts]\nCOM5=" + m_Adapter.GetTerminalPath() +
            "\n[Logfile]\nCOM5=1\n");
        // The fake clock is installed before the link exists, so every time-out the link measures
        // reads it.
        platform::SetClock(&m_Clock);
        // A one-millisecond idle read keeps each idle step short. One test sets it higher to show
        // that a send does not wait for it.
        platform::CTimeouts::Instance().Set("Tov3964RIdleRead", 1);
        m_Link = std::make_unique<CTov3964RProcedure>("COM5", 19200, m_Pool, &m_Session);
        ASSERT_TRUE(m_Link->IsValid());
        Step(); // reset, then idle
        ASSERT_EQ(m_Link->GetState(), eLeerlauf);
    }
    void TearDown() override
    {
        // The link is destroyed while the fake clock is still installed. The clock and time-outs
        // are restored only afterwards.
        m_Link.reset();
        platform::SetClock(nullptr);
        platform::CTimeouts::Instance().Reset();
    }

    // One step, a millisecond later than the last.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            m_Clock.Advance(1);
            m_Link->DoTxRx();
        }
    }
    void StepUntil(int state, int maxSteps = 20)
    {
        // Stops early once the state is reached. After 20 steps it fails and names the expected
        // state.
        for (int i = 0; i < maxSteps && m_Link->GetState() != state; ++i)
            Step();
        ASSERT_EQ(m_Link->GetState(), state) << Get3964RStateName(state);
    }
    void AdapterWrite(const Bytes& bytes)
    {
        ASSERT_EQ(m_Adapter.Write(bytes.data(), bytes.size()), 0);
    }
    // All the link has written so far.
    Bytes AdapterRead()
    {
        Bytes bytes;
        std::uint8_t chunk[256];
        // Reads in chunks with a 5 ms wait until a read returns nothing, collecting everything the
        // link has written so far.
        for (int n; (n = m_Adapter.Read(chunk, sizeof chunk, 5)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        return bytes;
    }
    void Queue(const Bytes& telegram)
    {
        TovDataBufferPtr buffer = m_Pool.RequestDataBuffer(this);
        ASSERT_TRUE(buffer->Append(telegram.data(), static_cast<std::uint32_t>(telegram.size())));
        m_Link->SendThisDataBuffer(std::move(buffer));
    }
    // Sends the queued telegram up to its BCC; returns what went out.
    Bytes SendUpToBcc()
    {
        StepUntil(eTxWartenAufDLE);
        Bytes wire = AdapterRead();
        AdapterWrite({0x10});
        StepUntil(eTxWartenAufDLEAufETX);
        const Bytes rest = AdapterRead();
        wire.insert(wire.end(), rest.begin(), rest.end());
        return wire;
    }
    Bytes Received()
    {
        TovDataBufferPtr buffer = m_Link->TakeReceivedTelegram(0);
        if (!buffer)
            return {};
        Bytes body(buffer->GetData(), buffer->GetData() + buffer->GetLength());
        m_Pool.ReturnDataBuffer(std::move(buffer));
        return body;
    }

    platform::CPseudoTerminal m_Adapter;
    std::unique_ptr<CTov3964RTestRoot> m_Root;
    platform::CFakeClock m_Clock;
    CTovDataBuffers m_Pool;
    CCountingSession m_Session;
    std::unique_ptr<CTov3964RProcedure> m_Link;
};
} // namespace

TEST_F(Tov3964RProcedureTest, SendsAFrameWithDoubledDleAndItsBlockCheck)
{
    Queue({0x01, 0x10, 0x03});
    EXPECT_EQ(SendUpToBcc(), (Bytes{0x02, 0x01, 0x10, 0x10, 0x03, 0x10, 0x03, 0x11}));
    AdapterWrite({0x10});
    // The adapter's DLE after the BCC completes the send; one more step brings the link back to
    // idle.
    StepUntil(eGrundstellung);
    Step();
    EXPECT_EQ(m_Link->GetState(), eLeerlauf);
    EXPECT_EQ(m_Pool.GetOutstandingCount(), 1); // only the receive buffer is out
    Step(3);
    // Three more steps write nothing, so the acknowledged telegram is not sent again.
    EXPECT_EQ(AdapterRead(), Bytes{}); // sent once, nothing more
}

TEST_F(Tov3964RProcedureTest, ATelegramQueuedWhileIdleLeavesWithoutWaitingForTheIdleRead)
{
    constexpr std::uint32_t kIdleReadMs = 10000;
    m_Link.reset();
    platform::CTimeouts::Instance().Set("Tov3964RIdleRead", kIdleReadMs);
    m_Link = std::make_unique<CTov3964RProcedure>("COM5", 19200, m_Pool, &m_Session);
    ASSERT_TRUE(m_Link->IsValid());
    Step(); // reset, then idle
    ASSERT_EQ(m_Link->GetState(), eLeerlauf);
    m_Clock.Advance(1); // a send may follow the last reception

    // The other thread blocks in the idle read for up to 10 s. Queuing from this thread has to
    // wake it.
    std::thread idle([this] { m_Link->DoTxRx(); }); // waits for the adapter's bytes
    Queue({0x01});
    std::uint8_t stx = 0;
    // The read waits at most half the idle read time, so the STX must come out before the idle
    // read would have ended on its own.
    EXPECT_EQ(m_Adapter.Read(&stx, 1, kIdleReadMs / 2), 1);
    idle.join();
    EXPECT_EQ(stx, 0x02);
    // The woken step has already sent the STX and now waits for the adapter's DLE.
    EXPECT_EQ(m_Link->GetState(), eTxWartenAufDLE);
}

TEST_F(Tov3964RProcedureTest, ReceivesAFrameAndUndoublesDle)
{
    AdapterWrite({0x02});
    Step();
    EXPECT_EQ(m_Link->GetState(), eEmpfangAktiv);
    EXPECT_EQ(AdapterRead(), Bytes{0x10});
    // BCC 0x10 is 05^06^10^03, the doubled DLE cancelling out. The link's DLE acknowledges the
    // frame, and the body reaches the queue with only one DLE.
    AdapterWrite({0x05, 0x10, 0x10, 0x06, 0x10, 0x03, 0x10});
    StepUntil(eGrundstellung);
    EXPECT_EQ(AdapterRead(), Bytes{0x10});
    EXPECT_EQ(Received(), Bytes{}); // handed over only by the reset step
    Step();
    EXPECT_EQ(Received(), (Bytes{0x05, 0x10, 0x06}));
}

TEST_F(Tov3964RProcedureTest, RefusesBadFramesWithNak)
{
    struct
    {
        const char* what;
        Bytes frame;
        const char* logText; // in NetLog1.txt (extended errors are on)
    } cases[] = {
        {"DLE and a letter",
         {0x01, 0x10, 0x41},
         "0x41 received after DLE. The dump is the received message without STX till the wrong "
         "Byte. 01 "},
        {"wrong BCC",
         {0x01, 0x10, 0x03, 0x00},
         "BCC-Error on receiving message. Await BCC 0x12, but receiving 0x00. The Dump is the "
         "received message without STX DLE ETX BCC. 01 "},
    };
    // Both frames are answered with NAK 0x15, nothing reaches the receive queue, and the log
    // explains the refusal with a dump of the bytes before the fault.
    for (const auto& c : cases)
    {
        AdapterWrite({0x02});
        Step();
        AdapterRead();
        AdapterWrite(c.frame);
        StepUntil(eGrundstellung);
        EXPECT_EQ(AdapterRead(), Bytes{0x15}) << c.what;
        Step();
        EXPECT_EQ(Received(), Bytes{}) << c.what;
        EXPECT_NE(m_Root->ReadLog("NetLog1.txt").find(c.logText), std::string::npos) << c.what;
    }
}

TEST_F(Tov3964RProcedureTest, AFrameMustArriveWithinTheTimeoutOfOurDle)
{
    AdapterWrite({0x02});
    Step();
    // Two body bytes come in but no DLE ETX, so the frame stays open.
    AdapterWrite({0x01, 0x02});
    Step(2);
    m_Clock.Advance(497);
    Step();
    EXPECT_EQ(m_Link->GetState(), eEmpfangAktiv); // 500 ms are not yet too late
    // Counting from the DLE the link sent: two steps, 497 ms and one more step reach 500 ms. This
    // next step reaches 501 ms, which ends the reception.
    Step();
    EXPECT_EQ(m_Link->GetState(), eGrundstellung);
    // The DLE that answered the STX, then the NAK for the timed-out frame.
    EXPECT_EQ(AdapterRead(), (Bytes{0x10, 0x15}));
    Step();
    EXPECT_EQ(Received(), Bytes{});
}

TEST_F(Tov3964RProcedureTest, BytesThatKeepComingDoNotExtendTheTimeout)
{
    AdapterWrite({0x02});
    Step();
    AdapterRead();
    // Steps fall 201, 402 and 603 ms after the link's DLE. The third exceeds 500 ms although a
    // byte came only 200 ms earlier, because the time-out counts from the DLE and not from the
    // last byte.
    for (int i = 0; i < 3; ++i)
    {
        AdapterWrite({0x41});
        m_Clock.Advance(200);
        Step();
    }
    EXPECT_EQ(m_Link->GetState(), eGrundstellung);
    EXPECT_EQ(AdapterRead(), Bytes{0x15});
}

TEST_F(Tov3964RProcedureTest, RepeatsAfterNakAtMostThreeTimes)
{
    Queue({0x00, 0x07});
    // BCC 0x14 is 00^07^10^03.
    const Bytes frame = {0x02, 0x00, 0x07, 0x10, 0x03, 0x14};
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_EQ(SendUpToBcc(), frame) << attempt;
        AdapterWrite({0x15});
        StepUntil(eGrundstellung);
    }
    // After the third NAK, five more steps send nothing more.
    Step(5);
    EXPECT_EQ(AdapterRead(), Bytes{});
    EXPECT_EQ(m_Pool.GetOutstandingCount(), 1); // the telegram went back to the pool
    EXPECT_EQ(m_Session.Failures(), 0);         // only a silent adapter drops the session
}

TEST_F(Tov3964RProcedureTest, CountsAttemptsPerTelegram)
{
    // Two failures of one telegram do not shorten the next one's attempts.
    Queue({0x01});
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SendUpToBcc();
        AdapterWrite({0x15});
        StepUntil(eGrundstellung);
    }
    SendUpToBcc();
    AdapterWrite({0x10});
    StepUntil(eGrundstellung);
    Queue({0x02});
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SendUpToBcc();
        AdapterWrite({0x15});
        StepUntil(eGrundstellung);
    }
    // The second telegram still gets a third attempt after two NAKs, because the count started
    // again with it.
    EXPECT_EQ(SendUpToBcc().front(), 0x02); // a third attempt
}

TEST_F(Tov3964RProcedureTest, ThreeUnansweredStxGiveUpTheWholeSendList)
{
    Queue({0x01});
    Queue({0x02});
    // Each attempt sends a lone STX. With 501 ms and no DLE, the link goes back to eGrundstellung.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        StepUntil(eTxWartenAufDLE);
        EXPECT_EQ(AdapterRead(), Bytes{0x02}) << attempt;
        m_Clock.Advance(501);
        Step();
        EXPECT_EQ(m_Link->GetState(), eGrundstellung);
    }
    // The third unanswered STX reports one session failure and drops both queued telegrams.
    EXPECT_EQ(m_Session.Failures(), 1);
    Step(5);
    EXPECT_EQ(AdapterRead(), Bytes{}); // the second telegram was given up too
    // Only one buffer is still out; both telegrams are back in the pool.
    EXPECT_EQ(m_Pool.GetOutstandingCount(), 1);

    // A DLE that comes after the attempt was given up finds the link idle.
    AdapterWrite({0x10});
    Step();
    EXPECT_EQ(AdapterRead(), Bytes{0x15});
}

TEST_F(Tov3964RProcedureTest, ALateDleIsAnsweredWithNakInTheIdleState)
{
    Queue({0x01});
    StepUntil(eTxWartenAufDLE);
    AdapterRead();
    // A single unanswered attempt: one more than the 500 ms still allowed.
    m_Clock.Advance(501);
    Step();
    StepUntil(eLeerlauf);
    AdapterWrite({0x10});
    Step();
    EXPECT_EQ(AdapterRead(), Bytes{0x15});
    // The attempt failed, the telegram is tried again.
    StepUntil(eTxWartenAufDLE);
    EXPECT_EQ(AdapterRead(), Bytes{0x02});
}

TEST_F(Tov3964RProcedureTest, TheAdapterWinsAnInitiationConflict)
{
    Queue({0x01});
    StepUntil(eTxWartenAufDLE);
    EXPECT_EQ(AdapterRead(), Bytes{0x02});
    // The adapter's STX while the link waits for a DLE turns the link to receiving. The link
    // answers with DLE, and the frame's BCC 0x16 is 05^10^03.
    AdapterWrite({0x02});
    Step();
    EXPECT_EQ(m_Link->GetState(), eEmpfangAktiv);
    EXPECT_EQ(AdapterRead(), Bytes{0x10});
    AdapterWrite({0x05, 0x10, 0x03, 0x16});
    StepUntil(eGrundstellung);
    EXPECT_EQ(AdapterRead(), Bytes{0x10});
    // Our telegram starts again, with all three attempts left.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SendUpToBcc();
        AdapterWrite({0x15});
        StepUntil(eGrundstellung);
    }
    // The third attempt still goes out, so the lost initiation did not count as an attempt.
    EXPECT_EQ(SendUpToBcc(), (Bytes{0x02, 0x01, 0x10, 0x03, 0x12}));
    // The received telegram waits in the link's queue until it is taken here.
    EXPECT_EQ(Received(), (Bytes{0x05}));
}

TEST_F(Tov3964RProcedureTest, ABytesWhileSendingAbortsTheFrame)
{
    Queue({0x01});
    StepUntil(eTxWartenAufDLE);
    AdapterRead();
    // Both bytes are written at once, but one step consumes only the DLE.
    AdapterWrite({0x10, 0x15}); // DLE, and at once a NAK
    Step();                     // the DLE
    EXPECT_EQ(m_Link->GetState(), eTxPufferinhaltSenden);
    Step(); // the NAK arrives while the body should go out
    // The NAK that arrives while the body should go out aborts the frame before any body byte is
    // sent. The link writes 0x15 and tries again with a new STX.
    EXPECT_EQ(m_Link->GetState(), eGrundstellung);
    EXPECT_EQ(AdapterRead(), Bytes{0x15});
    StepUntil(eTxWartenAufDLE);
    EXPECT_EQ(AdapterRead(), Bytes{0x02});
}

TEST_F(Tov3964RProcedureTest, AnswersGarbageInTheIdleStateWithNakAndIgnoresNak)
{
    // A NAK in the idle state gets no answer; any other stray byte gets NAK and the link stays
    // idle.
    AdapterWrite({0x15});
    Step();
    EXPECT_EQ(AdapterRead(), Bytes{});
    AdapterWrite({0x41});
    Step();
    EXPECT_EQ(AdapterRead(), Bytes{0x15});
    EXPECT_EQ(m_Link->GetState(), eLeerlauf);
}

TEST_F(Tov3964RProcedureTest, TracesEveryByteOfThePort)
{
    Queue({0x01, 0x10, 0x03});
    SendUpToBcc();
    AdapterWrite({0x10});
    StepUntil(eGrundstellung);
    m_Link.reset(); // closes the trace
    const std::string trace = m_Root->ReadLog("Logfile COM5.txt");
    const std::string t = R"(\d\d:\d\d:\d\d\.\d\d\d)";
    // Each send or receive is one traced line with a time in hours, minutes, seconds and
    // milliseconds. The log opens and closes with the port.
    const std::regex expected("\n========== open Log at " + t + " ==========\n" + //
                              "\n" + t + ": Snd-=>  02 " +                        //
                              "\n" + t + ": Rcv<=-  10 " +                        //
                              "\n" + t + ": Snd-=>  01 10 10 03 10 03 11 " +      //
                              "\n" + t + ": Rcv<=-  10 " +                        //
                              "\n========== close Log at " + t + " ==========\n");
    EXPECT_TRUE(std::regex_match(trace, expected)) << trace;
}

TEST(Tov3964RConstruction, FailsWithTheCodeOfTheStepThatFailed)
{
    // COM6 names a path that does not exist, and COM7 names /dev/null. LPT1 has no entry at all.
    CTov3964RTestRoot root("[ComPorts]\nCOM6=/nonexistent/tty\nCOM7=/dev/null\n");
    CTovDataBuffers pool;
    struct
    {
        const char* name;
        const char* logText;
    } cases[] = {
        {"COM6", "Open Comport 'COM6' failed with Error 2 "
                 "(/nonexistent/tty: No such file or directory)\n"},
        {"COM7", // not a terminal
         "Open Comport 'COM7' failed with Error 19 (/dev/null: Inappropriate ioctl for device)\n"},
        // not a port name: no device
        {"LPT1", "Open Comport 'LPT1' failed with Error 2 (No such file or directory)\n"},
    };
    for (const auto& c : cases)
    {
        // Construction fails without a session. Each port fails with the same error code, and the
        // log gives its own reason.
        CTov3964R link(c.name, 19200, pool, nullptr);
        EXPECT_FALSE(link.IsValid()) << c.name;
        EXPECT_EQ(link.GetErrorCode(), tov::TOV_E_OPEN_COMPORT_FAILED) << c.name;
        EXPECT_NE(root.ReadLog("NetLog1.txt").find(c.logText), std::string::npos) << c.name;
    }
    // No trace file is written because the ini has no [Logfile] section.
    EXPECT_EQ(root.ReadLog("Logfile COM6.txt"), ""); // no trace without [Logfile]
}

TEST_F(Tov3964RProcedureTest, SendsABufferLargerThanThePoolsBuffers)
{
    const Bytes body(3000, 0x10); // every byte doubled on the line
    // The buffer is made directly instead of taken from the pool, so it can exceed the pool's
    // buffer size.
    m_Link->SendThisDataBuffer(std::make_unique<CTovDataBuffer>(this, body.data(), 3000));
    const Bytes wire = SendUpToBcc();
    // One STX, 3000 DLEs doubled to 6000, then DLE, ETX and BCC.
    ASSERT_EQ(wire.size(), 1u + 6000u + 3u);
    EXPECT_EQ(std::count(wire.begin() + 1, wire.end() - 3, 0x10), 6000);
    EXPECT_EQ(wire.back(), 0x10 ^ 0x03); // the doubled DLEs cancel out
}
