// The direct exchange on a line in this process whose answers the test
// scripts; a wait without a message moves the fake clock on by the time
// waited, so the limits pass at once and can be measured exactly.

#include "comserver/jobs/TovDirectExchange.h"
#include "comserver/jobs/TovS7Exchange.h"

#include "comserver/core/TovLog.h"
#include "comserver/jobs/tests/S7TestLine.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace
{
using CScriptAdapter = tovcom::test::CS7TestAdapter;

// Each receive takes the next scripted step: a message, an error, or (when
// the script is empty) a wait of the whole time asked for.
class CScriptLine : public CTovLineBase
{
public:
    struct SStep
    {
        Bytes message;
        TovResult result = 0;
    };
    explicit CScriptLine(CScriptAdapter& adapter) : CTovLineBase(nullptr), m_Adapter(adapter) {}
    TovResult Connect() override { return 0; }
    TovResult DisConnect() override { return 0; }
    TovResult Send(TovDataBufferPtr buffer) override
    {
        m_Sent.emplace_back(buffer->GetData(), buffer->GetData() + buffer->GetLength());
        m_Adapter.ReturnDataBuffer(std::move(buffer));
        return m_SendResult;
    }
    TovResult ReceiveUserData(std::uint32_t ms, TovDataBufferPtr& buffer) override
    {
        ++m_nReceives;
        if (m_Script.empty() && m_IdleResult != 0)
            return m_IdleResult; // a broken line fails at once
        if (m_Script.empty())
        {
            platform::Clock().SleepMs(ms);
            return 0;
        }
        const SStep step = m_Script.front();
        m_Script.pop_front();
        if (!step.message.empty())
        {
            buffer = m_Adapter.RequestDataBuffer(this);
            buffer->Append(step.message.data(), static_cast<std::uint32_t>(step.message.size()));
        }
        return step.result;
    }
    TovLineState GetLineState() const override { return TovLineConnected; }
    std::uint16_t GetPduSize() const override { return 240; }

    CScriptAdapter& m_Adapter;
    std::deque<SStep> m_Script;
    std::vector<Bytes> m_Sent;
    TovResult m_SendResult = 0;
    TovResult m_IdleResult = 0;
    int m_nReceives = 0;
};

class DirectExchange : public ::testing::Test
{
protected:
    DirectExchange() { platform::SetClock(&m_Clock); }
    ~DirectExchange() override
    {
        platform::SetClock(nullptr);
        platform::CTimeouts::Instance().Reset();
    }

    // Accepts the message that starts with 0x32 0x03, drops all others.
    TovResult Run(const STovExchangeRules& rules)
    {
        const Bytes request = {0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
        return TovDirectExchange(
            m_Adapter, m_Line, request, rules,
            [&](std::span<const std::uint8_t> answer) -> std::optional<TovResult>
            {
                ++m_nJudged;
                if (answer[1] != 0x03)
                    return std::nullopt;
                return answer[2];
            },
            "Test::", "Run");
    }
    std::uint64_t Waited() const { return m_Clock.TickMs() - m_uStart; }

    mutable platform::CFakeClock m_Clock;
    std::uint64_t m_uStart = m_Clock.TickMs();
    CScriptAdapter m_Adapter;
    CScriptLine m_Line{m_Adapter};
    int m_nJudged = 0;
};
} // namespace

TEST_F(DirectExchange, TheFirstAcceptedAnswerEndsTheWait)
{
    m_Line.m_Script = {{{0x32, 0x02, 0x00}}, {{}}, {{0x32, 0x03, 0x07}}, {{0x32, 0x03, 0x00}}};
    EXPECT_EQ(Run({10'000, true}), 7u);
    EXPECT_EQ(m_nJudged, 2);
    EXPECT_EQ(m_Line.m_Sent.size(), 1u);
    EXPECT_EQ(m_Adapter.Outstanding(), 0);
}

TEST_F(DirectExchange, ASilentLineAnswersTheNoAnswerCodeAfterTheLimit)
{
    // The limit of a backup: exactly the configured time, not the ten seconds of the others.
    EXPECT_EQ(Run({300'000, true}), tov::TOV_A_UNKNOWN_READ_PROBLEM);
    EXPECT_EQ(Waited(), 300'000u);
    // A message that is dropped does not start the wait again.
    m_uStart = m_Clock.TickMs();
    m_Line.m_Script = {{{0x32, 0x02}}};
    EXPECT_EQ(Run({CTovS7Exchange::DirectAnswerMs(), true}), tov::TOV_A_UNKNOWN_READ_PROBLEM);
    EXPECT_EQ(Waited(), 10'000u);
    EXPECT_EQ(m_Adapter.Outstanding(), 0);
}

TEST_F(DirectExchange, ReceiveErrorsEndTheWaitOrAreAnsweredAtItsEnd)
{
    constexpr TovResult kBroken = 0xE0000060;
    m_Line.m_Script = {{{}, kBroken}, {{0x32, 0x03, 0x00}}};
    EXPECT_EQ(Run({10'000, true}), kBroken);

    // The wait goes on after an error; a later answer is taken.
    m_Line.m_Script = {{{}, kBroken}, {{0x32, 0x03, 0x00}}};
    EXPECT_EQ(Run({10'000, false}), 0u);

    // A line that fails at once until the end: the error is answered, not 0,
    // and the receives are paced.
    m_uStart = m_Clock.TickMs();
    m_Line.m_Script.clear();
    m_Line.m_IdleResult = kBroken;
    m_Line.m_nReceives = 0;
    platform::CTimeouts::Instance().Set("DirectExchangeRetry", 1000);
    EXPECT_EQ(Run({10'000, false}), kBroken);
    EXPECT_EQ(m_Line.m_nReceives, 10);
    EXPECT_EQ(Waited(), 10'000u);
}

TEST_F(DirectExchange, ASendFailureIsAnsweredWithoutAWait)
{
    m_Line.m_SendResult = 0xE0000061;
    EXPECT_EQ(Run({10'000, true}), 0xE0000061u);
    EXPECT_EQ(m_Line.m_nReceives, 0);
    EXPECT_EQ(m_Adapter.Outstanding(), 0);
}
