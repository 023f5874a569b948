#pragma once
// The direct exchange of the operations that build their S7 messages
// themselves: one message goes out on the line (as every S7 job, through
// CTovS7Exchange, with the line's next PDU reference), then the answers to it
// are judged one by one until one ends the operation or the time limit has
// passed since the send. Every received data buffer goes back to the adapter.

#include "common/TovResult.h"
#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovLineBase.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

struct STovExchangeRules
{
    std::uint32_t uLimitMs = 10'000;
    // false: an error of ReceiveUserData does not end the wait; when the time
    // is up without an accepted answer the last such error is answered.
    bool bReceiveErrorEnds = true;
};

// What the judge decides on one received message: nothing (dropped, the wait
// goes on) or the operation's result.
using TovAnswerJudge = std::function<std::optional<TovResult>(std::span<const std::uint8_t>)>;

// Sends the message and waits. Without an accepted answer in time the result
// is 0xA000002D (or the last receive error, see the rules): a silent CPU is
// never reported as success. szClass and szMethod name the log lines.
TovResult TovDirectExchange(CTovAdapterBase& adapter, CTovLineBase& line,
                            std::span<const std::uint8_t> message, const STovExchangeRules& rules,
                            const TovAnswerJudge& judge, const char* szClass, const char* szMethod);
