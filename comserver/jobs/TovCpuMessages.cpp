/*
 * Builds the S7 request messages of the CPU services and judges the answers to them, as pure
 * functions over byte spans. Each check first makes sure the answer is long enough for every
 * offset it reads, then compares fixed bytes through Passes and reads big-endian words with Word.
 * A failed test either drops the message, so the caller's wait goes on, or ends the operation with
 * a result. For SZL reads, a CSzlCollector takes the first answer and then each continuation's
 * answer, appending the bytes after their 26-byte heads until the collection reaches the total
 * announced in the first answer.
 */
#include "comserver/jobs/TovCpuMessages.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace tov::cpu
{
namespace
{
constexpr std::uint8_t kProgram[] = {'P', '_', 'P', 'R', 'O', 'G', 'R', 'A', 'M'};
constexpr std::size_t kAckHeaderLength = 12;
constexpr std::size_t kSzlFirstMinimum = 34;
constexpr std::size_t kClockLength = 10;
constexpr std::size_t kMaxReserve = 65536;

Bytes Join(std::initializer_list<std::uint8_t> head, ByteSpan tail = {})
{
    Bytes out(head);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Reads the big-endian word at at and at+1, with no bounds check, so callers test the answer's
// length before calling. For example, bytes 0x01 0x2C give 300.
std::uint16_t Word(ByteSpan bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// The byte tests of one answer: each offset with the values it may hold.
struct SByteTest
{
    std::size_t at;
    std::uint8_t a;
    std::uint8_t b;
};

// Each test lets two values pass at its offset; giving the same value twice asks for an exact
// match. The offsets are not bounds-checked, so each caller tests the answer's size first.
bool Passes(ByteSpan answer, std::initializer_list<SByteTest> tests)
{
    return std::all_of(tests.begin(), tests.end(),
                       [&](const SByteTest& t)
                       { return answer[t.at] == t.a || answer[t.at] == t.b; });
}

// The head of an answer of the user-data services, with the group and
// subfunction of its service (bytes 15 and 16).
bool IsUserDataAnswer(ByteSpan answer, std::uint8_t group, std::uint8_t subfunction)
{
    return Passes(answer, {{0, 0x32, 0x32},
                           {1, 0x07, 0x07},
                           {6, 0x00, 0x00},
                           {7, 0x0C, 0x0C},
                           {15, group, group},
                           {16, subfunction, subfunction}});
}

// A zero error word means success. Any other word ends the operation with
// TOV_A_COMMAND_NOT_POSSIBLE and keeps the word in the verdict.
SVerdict Accepted(std::uint16_t errorWord)
{
    return errorWord == 0 ? SVerdict::Done(TOV_OK)
                          : SVerdict::Done(TOV_A_COMMAND_NOT_POSSIBLE, errorWord);
}

SVerdict CheckProgramAnswer(ByteSpan answer, std::uint8_t otherFunction, const char* szLog)
{
    // Answers shorter than 13 bytes are dropped before Passes reads byte 12. Byte 7 may be 1 or 2,
    // and byte 12 may be 0x28 or otherFunction; start passes 0x28 for both, so it needs an exact
    // match.
    if (answer.size() < 13 || !Passes(answer, {{0, 0x32, 0x32},
                                               {1, 0x03, 0x03},
                                               {2, 0x00, 0x00},
                                               {3, 0x00, 0x00},
                                               {6, 0x00, 0x00},
                                               {7, 0x01, 0x02},
                                               {8, 0x00, 0x00},
                                               {9, 0x00, 0x00},
                                               {12, 0x28, otherFunction}}))
        return SVerdict::Drop(szLog);
    // The error word is at bytes 10 and 11.
    return Accepted(Word(answer, 10));
}

std::string LengthLog(const char* szName, std::size_t announced, std::size_t received)
{
    // snprintf cuts a longer text to 159 characters plus the terminator, so a long szName cannot
    // overrun the buffer.
    char text[160];
    std::snprintf(text, sizeof text,
                  "usSZLLen is not plausible. %s = %zudec, Amount of Data in the Recv-Buffer = "
                  "%zudec.",
                  szName, announced, received);
    return text;
}
} // namespace

Bytes BuildStartRequest()
{
    return Join({0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x14, 0x00, 0x00, 0x28,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD, 0x00, 0x00, 0x09},
                kProgram);
}

Bytes BuildStopRequest()
{
    return Join({0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x09},
                kProgram);
}

Bytes BuildMemoryResetRequest()
{
    return {0x32, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0C, 0x00, 0x1C, 0x00, 0x01, 0x12,
            0x08, 0x12, 0x41, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x09, 0x00, 0x18,
            0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
}

Bytes BuildSzlRequest(std::uint16_t id, std::uint16_t index)
{
    const std::uint8_t ids[] = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                static_cast<std::uint8_t>(index >> 8),
                                static_cast<std::uint8_t>(index)};
    return Join({0x32, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00,
                 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00, 0xFF, 0x09, 0x00, 0x04},
                ids);
}

// For i = 1 the reference is 3, so byte 4 becomes 0x03 and byte 5 becomes 0x00.
Bytes BuildSzlContinuation(std::uint32_t i, std::uint8_t dataUnitRef, std::uint16_t id)
{
    Bytes out = BuildSzlRequest(id, 0);
    // The reference goes low byte first, as the CPU's programming tools send it.
    const std::uint32_t ref = 2 + i;
    out[4] = static_cast<std::uint8_t>(ref);
    out[5] = static_cast<std::uint8_t>(ref >> 8);
    out[7] = 0x0C;
    out[9] = 0x04;
    // The parameter of a follow-up: eight bytes after its head, the last data unit's reference.
    const std::uint8_t follow[] = {0x08, 0x12, 0x44, 0x01, dataUnitRef,
                                   0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(id),
                                   0x00, 0x00, 0x00};
    // Keeping 13 bytes and appending the 13 of follow gives a 26-byte message. This matches the
    // 10-byte header plus the 12 and 4 written into bytes 7 and 9.
    out.resize(13);
    out.insert(out.end(), std::begin(follow), std::end(follow));
    return out;
}

Bytes BuildReadClockRequest()
{
    return {0x32, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x04, 0x00,
            0x01, 0x12, 0x04, 0x11, 0x47, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00};
}

Bytes BuildSetClockRequest(ByteSpan clock)
{
    return Join({0x32, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x0E, 0x00,
                 0x01, 0x12, 0x04, 0x11, 0x47, 0x02, 0x00, 0xFF, 0x09, 0x00, 0x0A},
                clock);
}

Bytes BuildPiJob(ByteSpan parameters)
{
    // The size goes into bytes 6 and 7, high byte first. A parameter part above 65535 bytes would
    // wrap in the cast.
    const auto n = static_cast<std::uint16_t>(parameters.size());
    return Join({0x32, 0x01, 0x00, 0x00, 0x02, 0x00, static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n), 0x00, 0x00},
                parameters);
}

SVerdict CheckStartAnswer(ByteSpan answer)
{
    return CheckProgramAnswer(answer, 0x28, kLogStart);
}

SVerdict CheckStopAnswer(ByteSpan answer)
{
    return CheckProgramAnswer(answer, 0x29, kLogStop);
}

SVerdict CheckMemoryResetAnswer(ByteSpan answer)
{
    // Answers of 11 bytes or fewer end the operation at once. Answers of 12 to 21 bytes are only
    // dropped.
    if (answer.size() <= 11)
        return SVerdict::Done(TOV_E_INVALID_RESPONSE_MSG);
    // The error word is at bytes 20 and 21: a shorter answer fails its tests.
    if (answer.size() < 22 || !IsUserDataAnswer(answer, 0x81, 0x0C))
        return SVerdict::Drop(kLogStop);
    return Accepted(Word(answer, 20));
}

SVerdict CheckReadClockAnswer(ByteSpan answer, Bytes& clock)
{
    if (answer.size() < 26 + kClockLength || !IsUserDataAnswer(answer, 0x87, 0x01) ||
        !Passes(answer, {{8, 0x00, 0x00}, {9, 0x0E, 0x0E}, {22, 0xFF, 0xFF}, {23, 0x09, 0x09}}))
        return SVerdict::Drop(kLogReadClock);
    // The word at bytes 24 and 25 must be exactly 10 and must equal the bytes after the 26-byte
    // head. A 36-byte answer with word 10 passes, while a 38-byte one is refused. The clock is
    // only written once the length is plausible.
    const std::size_t length = Word(answer, 24);
    if (length != kClockLength || length != answer.size() - 26)
        return SVerdict::Refused(TOV_E_NO_PLAUSIBLE_LEN,
                                 LengthLog("usNettoDataLen", length, answer.size() - 26), 'T',
                                 false);
    clock.assign(answer.begin() + 26, answer.end());
    return Accepted(Word(answer, 20));
}

SVerdict CheckSetClockAnswer(ByteSpan answer)
{
    if (answer.size() < 26 || !IsUserDataAnswer(answer, 0x87, 0x02) ||
        !Passes(answer, {{8, 0x00, 0x00}, {9, 0x04, 0x04}}))
        return SVerdict::Drop(kLogSetClock);
    return Accepted(Word(answer, 20));
}

SVerdict CheckPiJobAnswer(ByteSpan answer, Bytes& parameters)
{
    // The length is checked before anything reads bytes 10 and 11.
    if (answer.size() < kAckHeaderLength)
        return SVerdict::Refused(TOV_E_INVALID_RESPONSE_MSG, kLogPiJob, 'E', true);
    const std::uint16_t errorWord = Word(answer, 10);
    // Type 2 in byte 1 is refused with the CPU's error word. Any other type but 3 is refused as
    // unknown.
    if (answer[0] == 0x32 && answer[1] == 0x02)
    {
        SVerdict verdict = SVerdict::Refused(TOV_A_COMMAND_NOT_POSSIBLE, kLogPiJob, 'E', true);
        verdict.uErrorWord = errorWord;
        return verdict;
    }
    if (answer[0] != 0x32 || answer[1] != 0x03)
        return SVerdict::Refused(TOV_E_UNKNOWN_MSGTYPE, kLogPiJob, 'E', true);
    if (errorWord != 0)
    {
        SVerdict verdict = SVerdict::Refused(TOV_A_COMMAND_NOT_POSSIBLE, kLogPiJob, 'E', true);
        verdict.uErrorWord = errorWord;
        return verdict;
    }
    // The word at bytes 6 and 7 announces the parameter part. Since the size is at least 12, the
    // subtraction cannot wrap. Bytes beyond the announced part are not copied.
    const std::size_t length = Word(answer, 6);
    if (answer.size() - kAckHeaderLength < length)
        return SVerdict::Refused(TOV_E_NO_PLAUSIBLE_LEN, kLogPiJob, 'E', true);
    parameters.assign(answer.begin() + kAckHeaderLength,
                      answer.begin() + static_cast<std::ptrdiff_t>(kAckHeaderLength + length));
    return SVerdict::Done(TOV_OK);
}

SVerdict CSzlCollector::CheckHead(ByteSpan answer, std::size_t minLength)
{
    // Bytes 22 and 23 are tested on their own, so any mix of 0xFF or 0x0A with 0x09 or 0x00
    // passes.
    if (answer.size() < minLength || !IsUserDataAnswer(answer, 0x84, 0x01) ||
        !Passes(answer, {{22, 0xFF, 0x0A}, {23, 0x09, 0x00}}))
        return SVerdict::Refused(TOV_A_CANNOT_READ_DATA, kLogSzl, 'E', true);
    // The data-unit reference is kept before the error word is looked at, so it follows every
    // answer that passes the head tests.
    m_uDataUnitRef = answer[17];
    const std::uint16_t errorWord = Word(answer, 20);
    if (errorWord != 0)
        return SVerdict::Done(TOV_A_COMMAND_NOT_POSSIBLE, errorWord);
    return SVerdict::Done(TOV_OK);
}

SVerdict CSzlCollector::First(ByteSpan answer)
{
    // Clearing first lets a collector be reused for another read.
    m_Collected.clear();
    SVerdict verdict = CheckHead(answer, kSzlFirstMinimum);
    if (verdict.result != TOV_OK)
        return verdict;
    const std::size_t length = Word(answer, 24);
    if (length != answer.size() - kHeadLength)
        return SVerdict::Refused(TOV_E_NO_PLAUSIBLE_LEN,
                                 LengthLog("usSZLLen", length, answer.size() - kSzlFirstMinimum),
                                 'T', false);
    // For example, words 28 and 4 give a total of 28 × 4 + 8 = 120 bytes.
    m_uTotal = std::size_t{Word(answer, 30)} * Word(answer, 32) + 8;
    // Taken as it comes: the announced total is the CPU's word, not an allocation size.
    m_Collected.reserve(std::min(m_uTotal, kMaxReserve));
    return Append(answer);
}

SVerdict CSzlCollector::Next(ByteSpan answer)
{
    SVerdict verdict = CheckHead(answer, kHeadLength);
    if (verdict.result != TOV_OK)
        return verdict;
    const std::size_t length = Word(answer, 24);
    if (length != answer.size() - kHeadLength)
        return SVerdict::Refused(TOV_E_NO_PLAUSIBLE_LEN,
                                 LengthLog("usSZLLen", length, answer.size() - kHeadLength), 'T',
                                 false);
    return Append(answer);
}

SVerdict CSzlCollector::Append(ByteSpan answer)
{
    // For example, with a total of 120 and 100 bytes collected, a 30-byte part is refused because
    // only 20 remain. A 0-byte part passes only once all 120 are in. The collected size never
    // exceeds the total, so the subtraction cannot wrap.
    const std::size_t length = answer.size() - kHeadLength;
    // A part that overruns the announced total, or an empty part while bytes
    // remain, would never end the collection.
    if (length > m_uTotal - m_Collected.size() || (length == 0 && !IsComplete()))
        return SVerdict::Refused(TOV_E_NO_PLAUSIBLE_LEN,
                                 LengthLog("usSZLLen", length, m_uTotal - m_Collected.size()), 'T',
                                 false);
    m_Collected.insert(m_Collected.end(), answer.begin() + kHeadLength, answer.end());
    return SVerdict::Done(TOV_OK);
}
} // namespace tov::cpu
