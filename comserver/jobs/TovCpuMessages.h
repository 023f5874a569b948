#pragma once
// The S7 messages of the CPU services and the checks of their answers, as
// pure functions over bytes: the operations send what is built here and feed
// every received message to the check of their service. A check either drops
// the message (the wait goes on) or ends the operation with a result.

#include "common/TovResult.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tov::cpu
{
using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// The verdict on one received message.
struct SVerdict
{
    bool bDone = false;           // false: dropped, the wait goes on
    TovResult result = TOV_OK;    // when done
    std::uint16_t uErrorWord = 0; // the CPU's error word, set with 0xA0000024
    // A dropped or refused message is logged: the text at the level, with
    // the message's bytes appended when bDump is set.
    std::string strLog;
    char cLevel = 'T';
    bool bDump = false;

    static SVerdict Drop(const char* szLog) { return {false, TOV_OK, 0, szLog, 'T', true}; }
    static SVerdict Done(TovResult result, std::uint16_t errorWord = 0)
    {
        return {true, result, errorWord, {}, 'T', false};
    }
    static SVerdict Refused(TovResult result, std::string strLog, char cLevel, bool bDump)
    {
        return {true, result, 0, std::move(strLog), cLevel, bDump};
    }
};

// Requests. The fixed PDU reference of the direct exchanges is 0x0200.
Bytes BuildStartRequest();
Bytes BuildStopRequest();
Bytes BuildMemoryResetRequest();
Bytes BuildSzlRequest(std::uint16_t id, std::uint16_t index);
// Continuation i (1, 2, ...) with the data-unit reference of the last answer.
Bytes BuildSzlContinuation(std::uint32_t i, std::uint8_t dataUnitRef, std::uint16_t id);
Bytes BuildReadClockRequest();
Bytes BuildSetClockRequest(ByteSpan clock); // the caller's 10 bytes
Bytes BuildPiJob(ByteSpan parameters);

// Answers of start (9) and stop (11): the first accepted one ends the operation.
SVerdict CheckStartAnswer(ByteSpan answer);
SVerdict CheckStopAnswer(ByteSpan answer);
// Memory reset (12).
SVerdict CheckMemoryResetAnswer(ByteSpan answer);
// Clock read (15): on success or a refusal the 10 clock bytes go to clock.
SVerdict CheckReadClockAnswer(ByteSpan answer, Bytes& clock);
// Clock set (14).
SVerdict CheckSetClockAnswer(ByteSpan answer);
// PI job (49): the answer's parameter part goes to parameters. A message
// shorter than its header, or shorter than its announced parameter part, is
// refused.
SVerdict CheckPiJobAnswer(ByteSpan answer, Bytes& parameters);

// SZL read (13): the collection of the answer parts into one SZL answer.
class CSzlCollector
{
public:
    static constexpr std::size_t kHeadLength = 26; // header 10, parameter 12, data head 4

    // The first answer: on success the collection holds its part and, when
    // more is due, IsComplete is false.
    SVerdict First(ByteSpan answer);
    // A continuation's answer.
    SVerdict Next(ByteSpan answer);
    bool IsComplete() const { return m_Collected.size() == m_uTotal; }
    std::uint8_t DataUnitRef() const { return m_uDataUnitRef; }
    // The SZL answer: header and records as the CPU sent them.
    Bytes Take() { return std::move(m_Collected); }

private:
    SVerdict CheckHead(ByteSpan answer, std::size_t minLength);
    SVerdict Append(ByteSpan answer);

    std::size_t m_uTotal = 0;
    Bytes m_Collected;
    std::uint8_t m_uDataUnitRef = 0;
};

// The texts of the log lines.
inline constexpr const char* kLogStart = "await CPU-Start confirm msg, but receiving: ";
inline constexpr const char* kLogStop = "await CPU-Stop confirm msg, but receiving: ";
inline constexpr const char* kLogSzl = "await SZL msg, but receiving: ";
inline constexpr const char* kLogReadClock = "await Date / Time msg, but receiving: ";
inline constexpr const char* kLogSetClock =
    "await Set Date / Time confirmation msg, but receiving: ";
inline constexpr const char* kLogPiJob = "await Read Data Types confirmation msg, but receiving: ";
} // namespace tov::cpu
