/*
 * Sends one S7 message through CTovS7Exchange and feeds each received answer to the caller's judge
 * until the judge returns a result or the exchange reports that its time limit is up. Depending on
 * the rules, receive errors either end the wait or are remembered and retried after a short pause.
 */
#include "comserver/jobs/TovDirectExchange.h"

#include "comserver/core/TovLog.h"
#include "comserver/jobs/TovS7Exchange.h"
#include "platform/Clock.h"

namespace
{
// A line that fails at once must not turn a wait that goes on after receive
// errors into a busy loop.
std::uint32_t RetryPauseMs()
{
    // The pause is looked up under "DirectExchangeRetry", with 50 ms given as the default.
    return platform::Timeout("DirectExchangeRetry", 50);
}
} // namespace

TovResult TovDirectExchange(CTovAdapterBase& adapter, CTovLineBase& line,
                            std::span<const std::uint8_t> message, const STovExchangeRules& rules,
                            const TovAnswerJudge& judge, const char* szClass, const char* szMethod)
{
    CTovS7Exchange exchange(adapter, line, rules.uLimitMs);
    if (const TovResult sent = exchange.Send(message); sent != tov::TOV_OK)
        return sent;
    TovResult lastError = tov::TOV_OK;
    for (;;)
    {
        const TovResult result = exchange.Receive();
        // The exchange answers this code once rules.uLimitMs has passed since the send.
        if (result == tov::TOV_A_UNKNOWN_READ_PROBLEM) // the time is up
            break;
        if (result != tov::TOV_OK)
        {
            if (rules.bReceiveErrorEnds)
                return result;
            lastError = result;
            platform::Clock().SleepMs(RetryPauseMs());
            continue;
        }
        if (const std::optional<TovResult> verdict = judge(exchange.Answer()))
            return *verdict;
    }
    LogMessage('E', szClass, szMethod, &line, "no answer within %u ms", rules.uLimitMs);
    // A silent CPU gives the last remembered receive error, or TOV_A_UNKNOWN_READ_PROBLEM if none
    // occurred.
    return lastError != tov::TOV_OK ? lastError : tov::TOV_A_UNKNOWN_READ_PROBLEM;
}
