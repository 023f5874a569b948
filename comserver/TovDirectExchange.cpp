/*
 * Sends one message on a line in a data buffer of the adapter, then waits for answers until the
 * judge gives a verdict or the time limit runs out. Each answer is copied out and its buffer
 * handed back to the adapter before it is judged. A receive error either ends the exchange at once
 * or, as the rules choose, is remembered and retried after a pause.
 */
#include "comserver/TovDirectExchange.h"

#include "comserver/TovLog.h"
#include "platform/Clock.h"

#include <vector>

namespace
{
// A line that fails at once must not turn a wait that goes on after receive
// errors into a busy loop.
std::uint32_t RetryPauseMs()
{
    // The pause between retries after a receive error, 50 ms by default.
    return platform::Timeout("DirectExchangeRetry", 50);
}
} // namespace

std::uint32_t TovDirectExchangeLimit()
{
    return platform::Timeout("S7DirectAnswer", 10'000);
}

TovResult TovDirectExchange(CTovAdapterBase& adapter, CTovLineBase& line,
                            std::span<const std::uint8_t> message, const STovExchangeRules& rules,
                            const TovAnswerJudge& judge, const char* szClass, const char* szMethod)
{
    TovDataBufferPtr buffer = adapter.RequestDataBuffer(&line);
    if (!buffer)
    {
        LogMessage('E', szClass, szMethod, &line, "get no DataBuffer");
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    if (!buffer->Append(message.data(), static_cast<std::uint32_t>(message.size())))
    {
        // The buffer goes back to the adapter before the early return, so the adapter does not
        // lose it.
        adapter.ReturnDataBuffer(std::move(buffer));
        LogMessage('E', szClass, szMethod, &line, "invalid sendlen %ddez",
                   static_cast<int>(message.size()));
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    if (const TovResult sent = line.Send(std::move(buffer)); sent != tov::TOV_OK)
        return sent;

    platform::IClock& clock = platform::Clock();
    const std::uint64_t start = clock.TickMs();
    TovResult lastError = tov::TOV_OK;
    for (;;)
    {
        // The remaining time shrinks each turn: with a 10000 ms limit and 4000 ms gone, the
        // receive waits at most 6000 ms.
        const std::uint64_t elapsed = clock.TickMs() - start;
        if (elapsed >= rules.uLimitMs)
            break;
        TovDataBufferPtr answer;
        std::vector<std::uint8_t> received;
        const TovResult result =
            line.ReceiveUserData(static_cast<std::uint32_t>(rules.uLimitMs - elapsed), answer);
        if (answer)
        {
            const std::uint8_t* p = answer->GetData();
            received.assign(p, p + answer->GetLength());
            adapter.ReturnDataBuffer(std::move(answer));
        }
        if (result != tov::TOV_OK)
        {
            if (rules.bReceiveErrorEnds)
                return result;
            lastError = result;
            clock.SleepMs(RetryPauseMs());
            continue;
        }
        if (received.empty())
            continue;
        if (const std::optional<TovResult> verdict = judge(received))
            return *verdict;
    }
    LogMessage('E', szClass, szMethod, &line, "no answer within %u ms", rules.uLimitMs);
    // On timeout the last receive error, if there was one, is reported instead of the general read
    // problem.
    return lastError != tov::TOV_OK ? lastError : tov::TOV_A_UNKNOWN_READ_PROBLEM;
}
