// The messages of the CPU services and the checks of their answers, fed bytes.

#include "comserver/jobs/TovCpuMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace tov::cpu;

namespace
{
// Parses whitespace-separated hex tokens into bytes, keeping only the low byte of each value and
// stopping at the first token that is not hex; "28 00 FD" gives 0x28, 0x00, 0xFD.
Bytes Hex(const char* text)
{
    Bytes out;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value)
        out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

// Writes uppercase two-digit hex separated by single spaces with no leading space, the exact form
// the expected request strings below are compared against.
std::string ToHex(const Bytes& bytes)
{
    std::string out;
    // Room for a space, two digits and the terminator.
    char part[4];
    for (std::uint8_t b : bytes)
    {
        std::snprintf(part, sizeof part, out.empty() ? "%02X" : " %02X", b);
        out += part;
    }
    return out;
}

// Takes the first vector by value, so the caller's argument is untouched and the extended copy is
// returned.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A user-data answer of the group and subfunction with the data part.
Bytes UserDataAnswer(std::uint8_t group, std::uint8_t subfunction, std::uint16_t errorWord,
                     const Bytes& data, std::uint8_t dataUnitRef = 0)
{
    // Ten header bytes: 0x32, message type 0x07 at byte 1, bytes 4 and 5 as given, parameter
    // length 12 in bytes 6 and 7, and the data length, high byte first, in bytes 8 and 9.
    Bytes out = {0x32,
                 0x07,
                 0x00,
                 0x00,
                 0x02,
                 0x00,
                 0x00,
                 0x0C,
                 static_cast<std::uint8_t>(data.size() >> 8),
                 static_cast<std::uint8_t>(data.size())};
    // The 12-byte parameter part puts the group at byte 15, the subfunction at 16, the data unit
    // reference at 17 and the error word at 20 and 21; the data part therefore starts at byte 22.
    out =
        Cat(out, {0x00, 0x01, 0x12, 0x08, 0x12, group, subfunction, dataUnitRef, 0x00, 0x00,
                  static_cast<std::uint8_t>(errorWord >> 8), static_cast<std::uint8_t>(errorWord)});
    return Cat(out, data);
}

// An SZL answer part: the data head with the part's length, then the bytes.
Bytes SzlPart(const Bytes& part, std::uint8_t dataUnitRef = 5, std::uint16_t errorWord = 0)
{
    // The part's length goes in bytes 24 and 25 of the whole answer, so a 28-byte part yields a
    // data length of 32 in the header.
    Bytes data = {0xFF, 0x09, static_cast<std::uint8_t>(part.size() >> 8),
                  static_cast<std::uint8_t>(part.size())};
    return UserDataAnswer(0x84, 0x01, errorWord, Cat(data, part), dataUnitRef);
}

// Record i is filled with i + 1, so a record out of place changes the bytes compared; Records(2,
// 3) is 01 01 01 02 02 02.
Bytes Records(std::size_t count, std::size_t length)
{
    Bytes out;
    for (std::size_t i = 0; i < count; ++i)
        out.insert(out.end(), length, static_cast<std::uint8_t>(i + 1));
    return out;
}
} // namespace

// Each builder is pinned byte for byte; memory reset is checked only by its total of 50 bytes.
TEST(TovCpuMessages, RequestsAsTheCpuExpectsThem)
{
    EXPECT_EQ(ToHex(BuildStartRequest()), "32 01 00 00 02 00 00 14 00 00 28 00 00 00 00 00 00 FD "
                                          "00 00 09 50 5F 50 52 4F 47 52 41 4D");
    EXPECT_EQ(ToHex(BuildStopRequest()),
              "32 01 00 00 02 00 00 10 00 00 29 00 00 00 00 00 09 50 5F 50 52 4F 47 52 41 4D");
    EXPECT_EQ(BuildMemoryResetRequest().size(), 10u + 12 + 28);
    // The SZL ID and index come out high byte first as the last four bytes, 01 11 00 81.
    EXPECT_EQ(ToHex(BuildSzlRequest(0x0111, 0x0081)),
              "32 07 00 00 02 00 00 08 00 08 00 01 12 04 11 44 01 00 FF 09 00 04 01 11 00 81");
    // Continuation 1 carries the reference bytes 03 00.
    EXPECT_EQ(ToHex(BuildSzlContinuation(1, 0x2A, 0x0011)),
              "32 07 00 00 03 00 00 0C 00 04 00 01 12 08 12 44 01 2A 00 00 00 00 11 00 00 00");
    EXPECT_EQ(ToHex(BuildReadClockRequest()),
              "32 07 00 00 02 00 00 08 00 04 00 01 12 04 11 47 01 00 0A 00 00 00");
    const Bytes clock = Hex("00 20 24 12 31 23 59 58 12 33");
    EXPECT_EQ(ToHex(BuildSetClockRequest(clock)), "32 07 00 00 02 00 00 08 00 0E 00 01 12 04 11 "
                                                  "47 02 00 FF 09 00 0A 00 20 24 12 31 23 59 58 "
                                                  "12 33");
    // The given parameter bytes follow a ten-byte header whose parameter length (bytes 6 and 7) is
    // their count, 3.
    EXPECT_EQ(ToHex(BuildPiJob(Hex("28 00 FD"))), "32 01 00 00 02 00 00 03 00 00 28 00 FD");
}

TEST(TovCpuMessages, StartAndStopAnswers)
{
    // Thirteen bytes: type 0x03 at byte 1, error class and code zero at bytes 10 and 11, function
    // 0x28 at byte 12.
    const Bytes ok = Hex("32 03 00 00 02 00 00 01 00 00 00 00 28");
    EXPECT_EQ(CheckStartAnswer(ok).result, tov::TOV_OK);
    EXPECT_TRUE(CheckStartAnswer(ok).bDone);

    // Junk is dropped and logged: 12 bytes, a wrong type, a wrong function.
    for (const char* junk : {"32 03 00 00 02 00 00 01 00 00 00 00",
                             "32 02 00 00 02 00 00 01 00 00 "
                             "00 00 28",
                             "32 03 00 00 02 00 00 01 00 00 00 00 29"})
    {
        // A dropped answer is not done, so the caller keeps waiting, and asks for a log line and a
        // dump.
        const SVerdict verdict = CheckStartAnswer(Hex(junk));
        EXPECT_FALSE(verdict.bDone) << junk;
        EXPECT_EQ(verdict.strLog, kLogStart);
        EXPECT_TRUE(verdict.bDump);
    }

    // Stop takes 0x28 and 0x29; error class 0x85 code 0x00 goes out as the word.
    const SVerdict refused = CheckStopAnswer(Hex("32 03 00 00 02 00 00 01 00 00 85 00 29"));
    EXPECT_TRUE(refused.bDone);
    EXPECT_EQ(refused.result, tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(refused.uErrorWord, 0x8500);
    EXPECT_EQ(CheckStopAnswer(ok).result, tov::TOV_OK);
    EXPECT_FALSE(CheckStopAnswer(Hex("32 03 00 00 02 00 00 01 00 00 00 00 1A")).bDone);
}

TEST(TovCpuMessages, MemoryResetAnswers)
{
    EXPECT_EQ(CheckMemoryResetAnswer(UserDataAnswer(0x81, 0x0C, 0, Hex("0A 00 00 00"))).result,
              tov::TOV_OK);
    const SVerdict refused = CheckMemoryResetAnswer(UserDataAnswer(0x81, 0x0C, 0xD081, {}));
    EXPECT_EQ(refused.result, tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(refused.uErrorWord, 0xD081);
    // 11 bytes end the operation; a longer one that cannot hold the word is dropped.
    EXPECT_EQ(CheckMemoryResetAnswer(Hex("32 07 00 00 02 00 00 0C 00 00 00")).result,
              tov::TOV_E_INVALID_RESPONSE_MSG);
    EXPECT_FALSE(
        CheckMemoryResetAnswer(Hex("32 07 00 00 02 00 00 0C 00 04 00 01 12 08 12 81 0C 00")).bDone);
    EXPECT_FALSE(CheckMemoryResetAnswer(UserDataAnswer(0x84, 0x01, 0, {})).bDone);
}

// A header of 8 bytes plus 5 records of 28 makes 148 bytes: 64 = 8 + 2 * 28, then bytes 64 to 120,
// then the last 28.
TEST(TovCpuMessages, SzlCollectedOverContinuations)
{
    // 5 records of 28 bytes: the header and 2 records, then 2, then 1.
    const Bytes all = Cat(Hex("00 11 00 00 00 1C 00 05"), Records(5, 28));
    CSzlCollector collector;
    // The first answer's data unit reference 7 is kept; the continuations carry SzlPart's default
    // 5 and are still accepted.
    SVerdict verdict = collector.First(SzlPart(Bytes(all.begin(), all.begin() + 64), 7));
    EXPECT_EQ(verdict.result, tov::TOV_OK);
    EXPECT_FALSE(collector.IsComplete());
    EXPECT_EQ(collector.DataUnitRef(), 7);
    EXPECT_EQ(collector.Next(SzlPart(Bytes(all.begin() + 64, all.begin() + 120))).result,
              tov::TOV_OK);
    EXPECT_FALSE(collector.IsComplete());
    EXPECT_EQ(collector.Next(SzlPart(Bytes(all.begin() + 120, all.end()))).result, tov::TOV_OK);
    ASSERT_TRUE(collector.IsComplete());
    EXPECT_EQ(collector.Take(), all);
}

TEST(TovCpuMessages, SzlAnswersThatDoNotFitAreRefused)
{
    // The header announces one record of 0x1C = 28 bytes, so the whole list is 36 bytes.
    const Bytes one = Cat(Hex("01 11 00 07 00 1C 00 01"), Records(1, 28));
    struct SCase
    {
        const char* name;
        Bytes first;
        Bytes next; // a continuation's answer, when the first leaves bytes to come
        TovResult expected;
    };
    Bytes shortLength = SzlPart(Bytes(one.begin(), one.begin() + 28)); // 20 bytes announced
    // Byte 25 is the low byte of the length in the data head, so the announced length no longer
    // matches the bytes that follow.
    shortLength[25] = 20;
    // 40 bytes where the header allows only 8 + 1 * 28 = 36.
    Bytes overrun = SzlPart(Cat(one, Hex("00 00 00 00"))); // more than the records announced
    Bytes wrongGroup = SzlPart(one);
    // Byte 15 is the group byte of the parameter part; 0x87 is the clock group instead of the SZL
    // group 0x84.
    wrongGroup[15] = 0x87;
    // The continuation cases each start with 20 of the 36 bytes, leaving 16: a 20-byte
    // continuation overruns, an empty one brings none, and a ten-byte header holds no data head.
    const std::vector<SCase> cases = {
        {"data length 20 with 24 bytes after byte 25",
         shortLength,
         {},
         tov::TOV_E_NO_PLAUSIBLE_LEN},
        {"more than the announced records", overrun, {}, tov::TOV_E_NO_PLAUSIBLE_LEN},
        {"refused with a short answer",
         UserDataAnswer(0x84, 0x01, 0xD401, Hex("0A 00 00 00")),
         {},
         tov::TOV_A_CANNOT_READ_DATA},
        {"refused with the word", SzlPart(one, 5, 0xD401), {}, tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"another service", wrongGroup, {}, tov::TOV_A_CANNOT_READ_DATA},
        {"continuation beyond the total", SzlPart(Bytes(one.begin(), one.begin() + 20)),
         SzlPart(Bytes(20, 0)), tov::TOV_E_NO_PLAUSIBLE_LEN},
        {"empty continuation", SzlPart(Bytes(one.begin(), one.begin() + 20)), SzlPart({}),
         tov::TOV_E_NO_PLAUSIBLE_LEN},
        {"continuation too short", SzlPart(Bytes(one.begin(), one.begin() + 20)),
         Hex("32 07 00 00 02 00 00 0C 00 00"), tov::TOV_A_CANNOT_READ_DATA},
    };
    // Each case must end the operation; a case with a continuation first requires its opening
    // answer to be accepted.
    for (const SCase& c : cases)
    {
        CSzlCollector collector;
        SVerdict verdict = collector.First(c.first);
        if (!c.next.empty())
        {
            ASSERT_EQ(verdict.result, tov::TOV_OK) << c.name;
            verdict = collector.Next(c.next);
        }
        EXPECT_TRUE(verdict.bDone) << c.name;
        EXPECT_EQ(verdict.result, c.expected) << c.name;
    }
}

TEST(TovCpuMessages, ClockAnswers)
{
    const Bytes clock = Hex("00 20 24 12 31 23 59 58 12 33");
    Bytes got;
    const Bytes answer = UserDataAnswer(0x87, 0x01, 0, Cat(Hex("FF 09 00 0A"), clock));
    EXPECT_EQ(CheckReadClockAnswer(answer, got).result, tov::TOV_OK);
    EXPECT_EQ(got, clock);

    // A short answer is dropped; a data length that does not fit is refused.
    got.clear();
    EXPECT_FALSE(
        CheckReadClockAnswer(UserDataAnswer(0x87, 0x01, 0, Hex("0A 00 00 00")), got).bDone);
    Bytes longer = UserDataAnswer(0x87, 0x01, 0, Cat(Hex("FF 09 00 0A"), clock));
    // Announces 8 data bytes while the ten clock bytes follow; the refusal must leave the output
    // empty.
    longer[25] = 0x08;
    EXPECT_EQ(CheckReadClockAnswer(longer, got).result, tov::TOV_E_NO_PLAUSIBLE_LEN);
    EXPECT_TRUE(got.empty());

    EXPECT_EQ(CheckSetClockAnswer(UserDataAnswer(0x87, 0x02, 0, Hex("0A 00 00 00"))).result,
              tov::TOV_OK);
    const SVerdict refused =
        CheckSetClockAnswer(UserDataAnswer(0x87, 0x02, 0x8404, Hex("0A 00 00 00")));
    EXPECT_EQ(refused.result, tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(refused.uErrorWord, 0x8404);
    // Subfunction 0x01 belongs to reading the clock, so the set-clock check drops the answer
    // instead of ending.
    EXPECT_FALSE(CheckSetClockAnswer(UserDataAnswer(0x87, 0x01, 0, Hex("0A 00 00 00"))).bDone);
}

TEST(TovCpuMessages, PiJobAnswers)
{
    struct SCase
    {
        const char* answer;
        TovResult expected;
        std::uint16_t uErrorWord;
        const char* parameters;
    };
    // The first case announces 2 parameter bytes at bytes 6 and 7 and gets back exactly the two
    // after the 12-byte header; the second has type 0x02, whose 12-byte header ends at the error
    // word D0 81; type 0x01 is refused as an unknown message type.
    const SCase cases[] = {
        {"32 03 00 00 02 00 00 02 00 00 00 00 28 07", tov::TOV_OK, 0, "28 07"},
        {"32 02 00 00 02 00 00 00 00 00 D0 81", tov::TOV_A_COMMAND_NOT_POSSIBLE, 0xD081, ""},
        {"32 03 00 00 02 00 00 01 00 00 84 04 28", tov::TOV_A_COMMAND_NOT_POSSIBLE, 0x8404, ""},
        {"32 01 00 00 02 00 00 01 00 00 00 00 28", tov::TOV_E_UNKNOWN_MSGTYPE, 0, ""},
        // Shorter than its announced parameter part, and shorter than a header.
        {"32 03 00 00 02 00 00 08 00 00 00 00 28", tov::TOV_E_NO_PLAUSIBLE_LEN, 0, ""},
        {"32 03 00 00 02 00 00", tov::TOV_E_INVALID_RESPONSE_MSG, 0, ""},
    };
    for (const SCase& c : cases)
    {
        Bytes parameters;
        const SVerdict verdict = CheckPiJobAnswer(Hex(c.answer), parameters);
        EXPECT_TRUE(verdict.bDone) << c.answer;
        EXPECT_EQ(verdict.result, c.expected) << c.answer;
        EXPECT_EQ(verdict.uErrorWord, c.uErrorWord) << c.answer;
        EXPECT_EQ(ToHex(parameters), c.parameters) << c.answer;
        // Every failure must carry the PI job's log string, while a success leaves it unchecked.
        if (c.expected != tov::TOV_OK)
        {
            EXPECT_EQ(verdict.strLog, kLogPiJob);
        }
    }
}
