// The line telegrams: what the PC builds, byte by byte, and the check of the
// PLC's answer to the PDU-size request.
#include "common/MpiLineTelegrams.h"

#include "common/tests/MpiLineTestTelegrams.h"

#include <gtest/gtest.h>

using namespace tovmpiline;

namespace
{
// Fixes the local SAP 0x05 and PLC SAP 0x14 used throughout this file; the AmQ called byte
// defaults to 2, the value the check accepts.
Bytes SetupAnswer(std::uint8_t ucSequence, std::uint16_t uPduSize, std::uint8_t ucAmqCalled = 2)
{
    return test::SetupAnswer(0x05, 0x14, ucSequence, uPduSize, ucAmqCalled);
}
} // namespace

TEST(TovMpiLineTelegramsTest, BuiltTelegrams)
{
    // User bytes that replace the default CR body and the default option; in the expected CR the
    // default option still carries the PLC address 9 given to BuildCR.
    const Bytes userCr = {0xE0, 0x11, 0x22};
    const Bytes option = {0x07, 0x08};
    struct SCase
    {
        const char* szName;
        Bytes built;
        Bytes expected;
    } cases[] = {
        {"default CR", BuildCR(5, 2, {}, {}), test::DefaultCr(5, 2)},
        {"user CR, default option",
         BuildCR(6, 9, userCr, {}),
         {0x00, 0x0D, 0x00, 0x06, 0xE0, 0x11, 0x22, 0x02, 0x09, 0x01, 0x00}},
        {"user CR and option",
         BuildCR(6, 9, userCr, option),
         {0x00, 0x0D, 0x00, 0x06, 0xE0, 0x11, 0x22, 0x07, 0x08}},
        {"option alone is not used", BuildCR(5, 2, {}, option), test::DefaultCr(5, 2)},
        {"default CT", BuildCT(0x14, 5, {}), {0x00, 0x0C, 0x14, 0x05, 0x05, 0x01}},
        {"user CT", BuildCT(0x14, 5, option), {0x00, 0x0C, 0x14, 0x05, 0x07, 0x08}},
        {"PDU size",
         BuildPduSizeRequest(0x14, 5, 0, 240),
         {0x00, 0x0C, 0x14, 0x05, 0xF1, 0x00, 0x32, 0x01, 0x00, 0x00, 0x02, 0x00,
          0x00, 0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0xF0}},
        {"fragment",
         BuildDM(0x14, 5, false, 7, Bytes{0xAA}),
         {0x00, 0x0C, 0x14, 0x05, 0xF0, 0x07, 0xAA}},
        {"DMC", BuildDMC(0x14, 5, 3), {0x00, 0x0C, 0x14, 0x05, 0xB0, 0x01, 0x03}},
        {"default DR", BuildDR(0x14, 5, {}), {0x00, 0x0C, 0x14, 0x05, 0x80}},
        {"user DR", BuildDR(0x14, 5, option), {0x00, 0x0C, 0x14, 0x05, 0x07, 0x08}},
        {"DC", BuildDC(0x0D, 0x14, 5), {0x00, 0x0D, 0x14, 0x05, 0xC0}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.szName;
    // NextSequence counts up to 255 and then wraps to 1, skipping 0.
    EXPECT_EQ(NextSequence(0), 1);
    EXPECT_EQ(NextSequence(254), 255);
    EXPECT_EQ(NextSequence(255), 1);
}

TEST(TovMpiLineTelegramsTest, PduSizeAnswerCheck)
{
    // Each faulty answer is a granted one with one change: AmQ called 1, a nonzero byte at offset
    // 6 + 9, the last byte cut off, or one byte appended.
    Bytes wrongAmq = SetupAnswer(0, 480, 1);
    Bytes wrongByte = SetupAnswer(0, 480);
    wrongByte[6 + 9] = 0x01; // a byte that must be 0
    Bytes shortAnswer = SetupAnswer(0, 480);
    shortAnswer.resize(shortAnswer.size() - 1);
    Bytes longer = SetupAnswer(0, 480);
    longer.push_back(0x99);
    // A size of 0 still passes, so the check does not judge the size value; a five-byte telegram
    // ending before its sequence byte counts as a sequence error rather than a malformed answer.
    struct SCase
    {
        const char* szName;
        Bytes telegram;
        std::uint8_t ucExpected;
        TovResult dwResult;
        std::uint16_t uPduSize;
    } cases[] = {
        {"granted", SetupAnswer(3, 480), 3, tov::TOV_OK, 480},
        {"later bytes ignored", longer, 0, tov::TOV_OK, 480},
        {"size 0 passes the check", SetupAnswer(0, 0), 0, tov::TOV_OK, 0},
        {"sequence", SetupAnswer(1, 480), 0, tov::TOV_E_INVALID_REMOTE_SEQUENCE, 0},
        {"AmQ called 1", wrongAmq, 0, tov::TOV_I_NOT_A_PDU_MSG, 0},
        {"fixed byte", wrongByte, 0, tov::TOV_I_NOT_A_PDU_MSG, 0},
        {"too short", shortAnswer, 0, tov::TOV_I_NOT_A_PDU_MSG, 0},
        {"no sequence", Bytes{0x00, 0x0C, 0x05, 0x14, 0xF1}, 0, tov::TOV_E_INVALID_REMOTE_SEQUENCE,
         0},
    };
    // uPduSize is compared in every case, so a failed check must leave it at the 0 it starts with.
    for (const SCase& c : cases)
    {
        std::uint16_t uPduSize = 0;
        EXPECT_EQ(CheckPduSizeAnswer(c.telegram, c.ucExpected, uPduSize), c.dwResult) << c.szName;
        EXPECT_EQ(uPduSize, c.uPduSize) << c.szName;
    }
}
