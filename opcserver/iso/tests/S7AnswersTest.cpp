/*
 * Tests the S7 answer checks on hand-written answers given as hex text. They cover the job answer
 * check and the unpacking of read records into a response block, which is read back through
 * CS7PGClt::ReadListNext. They also cover the check of one piece of a split read, the write bit
 * and write bytes checks, and the text lookup for communication error codes. Each table pairs an
 * answer with the result the check must return, so a new rule of a parser is tested by adding one
 * row.
 */
#include "opcserver/iso/S7Answers.h"

#include "common/MultipleResponse.h"
#include "opcserver/iso/S7PGClt.h"
#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>

using simtest::Hex;
using namespace tagserver;

// Only the last row passes; the two rows before it differ from it only in their last two bytes and
// expect TOV_E_INVALID_BLOC_1.
TEST(S7Answers, JobAnswerChecksInOrder)
{
    struct SCase
    {
        const char* szAnswer;
        TovResult result;
    } cases[] = {
        {"32 03 00 00 00 00 00 02 00", tov::TOV_E_INVALID_RESPONSE_MSG},
        {"32 02 00 00 00 00 00 00 00 00 85 00", tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"32 02 00 00 00 00 00 02 00 00 00 00 04 01", tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"33 03 00 00 00 00 00 02 00 00 00 00 04 01", tov::TOV_E_UNKNOWN_MSGTYPE},
        {"32 07 00 00 00 00 00 02 00 00 00 00 04 01", tov::TOV_E_UNKNOWN_MSGTYPE},
        {"32 03 00 00 00 00 00 02 00 00 85 00 04 01", tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"32 03 00 00 00 00 00 02 00 00 00 04 04 01", tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"32 03 00 00 00 00 00 04 00 00 00 00 04 01 00 00", tov::TOV_E_NO_PLAUSIBLE_LEN},
        {"32 03 00 00 00 00 00 02 00 00 00 00 04", tov::TOV_E_INVALID_RESPONSE_MSG},
        {"32 03 00 00 00 00 00 02 00 00 00 00 05 01", tov::TOV_E_INVALID_BLOC_1},
        {"32 03 00 00 00 00 00 02 00 00 00 00 04 02", tov::TOV_E_INVALID_BLOC_1},
        {"32 03 00 00 00 00 00 02 00 00 00 00 04 01", tov::TOV_OK},
    };
    // Every row is checked against function 0x04 and one item, and the answer text is printed with
    // a failure so that the failing row can be found.
    for (const SCase& c : cases)
        EXPECT_EQ(CheckJobAnswer(Hex(c.szAnswer), 0x04, 1), c.result) << c.szAnswer;
}

TEST(S7Answers, ReadRecordsInRequestOrder)
{
    SS7ReadList list{};
    // Each entry holds its tag in its first four bytes, and ReadListNext must report these tags
    // back in list order, which shows which entry a record came from.
    for (std::int32_t i = 0; i < 4; ++i)
    {
        const std::int32_t iTag = 100 + i;
        std::memcpy(list.abEntries[i], &iTag, sizeof iTag);
    }
    list.iItemCount = 4;
    // 3 bytes (then a fill byte), a failed item, 2 bytes counted in bytes, a bit.
    const isos7::Bytes answer = Hex("32 03 00 00 02 00 00 02 00 14 00 00 04 04"
                                    "FF 04 00 18 01 02 03 00"
                                    "0A 00 00 00"
                                    "FF 09 00 02 04 05"
                                    "FF 03 00 01 01");
    auto response = std::make_unique<SS7Response>();
    std::span<std::uint8_t> block{reinterpret_cast<std::uint8_t*>(response.get()),
                                  sizeof(SS7Response)};
    // The same block is filled three times in this test, and each fill is preceded by a reset of
    // the block.
    tov::ResponseReset(block);
    ASSERT_EQ(FillReadRecords(answer, list, block), tov::TOV_OK);

    struct SRecord
    {
        std::int32_t iTag;
        std::int32_t iStatus;
        isos7::Bytes data;
    } expected[] = {
        {100, 0, Hex("01 02 03")}, {101, 0xFFFF, {}}, {102, 0, Hex("04 05")}, {103, 0xFFFF, {}}};
    // Takes one record per expected entry and then requires TOV_I_NO_MORE_DATA, so both an extra
    // record and a missing one fail.
    const auto expectRecords = [&](std::span<const SRecord> records)
    {
        std::int32_t iTag = 0, iStatus = 0, iLength = 0;
        const std::uint8_t* pData = nullptr;
        for (const SRecord& e : records)
        {
            ASSERT_EQ(CS7PGClt::ReadListNext(response.get(), iTag, iStatus, iLength, pData),
                      tov::TOV_OK);
            EXPECT_EQ(iTag, e.iTag);
            EXPECT_EQ(iStatus, e.iStatus);
            // The data is copied from pData for iLength bytes, so a failed record must report
            // length 0 for the empty comparison to pass.
            EXPECT_EQ(isos7::Bytes(pData, pData + iLength), e.data);
        }
        EXPECT_EQ(CS7PGClt::ReadListNext(response.get(), iTag, iStatus, iLength, pData),
                  tov::TOV_I_NO_MORE_DATA);
    };
    expectRecords(expected);

    // A refused item that announces a length ("object does not exist" as
    // 0A 00 00 04) is 4 bytes: the items after it keep their place.
    tov::ResponseReset(block);
    const isos7::Bytes refusedWithLength = Hex("32 03 00 00 02 00 00 02 00 14 00 00 04 04"
                                               "FF 04 00 10 01 02"
                                               "0A 00 00 04"
                                               "FF 09 00 02 04 05"
                                               "05 00 00 20");
    ASSERT_EQ(FillReadRecords(refusedWithLength, list, block), tov::TOV_OK);
    // Apart from the shorter first item, the records match the first answer, and the last item is
    // refused here as well.
    const SRecord afterRefused[] = {
        {100, 0, Hex("01 02")}, {101, 0xFFFF, {}}, {102, 0, Hex("04 05")}, {103, 0xFFFF, {}}};
    expectRecords(afterRefused);

    // An item that announces more bytes than the answer holds ends the job.
    tov::ResponseReset(block);
    const isos7::Bytes shortAnswer = Hex("32 03 00 00 02 00 00 02 00 14 00 00 04 04"
                                         "FF 04 00 18 01 02 03 00"
                                         "FF 04 00 40 01");
    // The length error is returned by the fill as a whole instead of being stored as a failed
    // record.
    EXPECT_EQ(FillReadRecords(shortAnswer, list, block), tov::TOV_E_UNEXPECTED_DATA_LEN);
}

TEST(S7Answers, PiecesOfAReadInPieces)
{
    // Each case appends one item to this header, and CheckPieceAnswer is called with a limit of 2
    // bytes, so "more than asked" means any item longer than 2.
    const std::string head = "32 03 00 00 00 00 00 02 00 06 00 00 04 01 ";
    struct SCase
    {
        std::string answer;
        TovResult result;
    } cases[] = {
        {head + "FF 04 00 10 0A 0B", tov::TOV_OK},
        {head + "FF 09 00 02 0A 0B", tov::TOV_OK},
        {head + "0A 00 00 00", tov::TOV_A_CANNOT_READ_DATA},
        {head + "FF 03 00 01 01", tov::TOV_A_CANNOT_READ_DATA},
        {head + "FF 04 00 00", tov::TOV_E_UNEXPECTED_DATA_LEN}, // no bytes while some remain
        {head + "FF 04 00 18 0A 0B 0C", tov::TOV_E_UNEXPECTED_DATA_LEN}, // more than asked
        {head + "FF 04 00 10 0A", tov::TOV_E_UNEXPECTED_DATA_LEN},       // past the end
        {head + "FF 04", tov::TOV_E_INVALID_RESPONSE_MSG},
        {"32 03 00 00 00 00 00 02 00 06 00 00 04 02 FF 04 00 10 0A 0B", tov::TOV_E_INVALID_BLOC_1},
    };
    for (const SCase& c : cases)
    {
        const isos7::Bytes answer = Hex(c.answer);
        isos7::ByteView data;
        EXPECT_EQ(CheckPieceAnswer(answer, 2, data), c.result) << c.answer;
        // Both accepted rows must yield the same two bytes 0A 0B, so only the data is handed back
        // in the view.
        if (c.result == tov::TOV_OK)
        {
            EXPECT_EQ(isos7::Bytes(data.begin(), data.end()), Hex("0A 0B"));
        }
    }
}

// Each row gives the results of both write checks for the same answer; they differ only in the
// third row, which the bit check refuses and the bytes check accepts.
TEST(S7Answers, WriteAnswers)
{
    struct SCase
    {
        const char* szAnswer;
        TovResult bit;
        TovResult bytes;
    } cases[] = {
        {"32 03 00 00 00 00 00 02 00 01 00 00 05 01 FF", tov::TOV_OK, tov::TOV_OK},
        {"32 03 00 00 00 00 00 02 00 01 00 00 05 01 0A", tov::TOV_A_CANNOT_WRITE_DATA,
         tov::TOV_A_CANNOT_WRITE_DATA},
        {"32 03 00 00 00 00 00 02 00 01 00 00 04 01 FF", tov::TOV_E_INVALID_BLOC_1, tov::TOV_OK},
        {"32 02 00 00 00 00 00 00 00 00 81 04", tov::TOV_A_COMMAND_NOT_POSSIBLE,
         tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"32 03 00 00 00 00 00 02 00 01 D2 09 05 01 FF", tov::TOV_A_COMMAND_NOT_POSSIBLE,
         tov::TOV_A_COMMAND_NOT_POSSIBLE},
        {"32 03 00 00 00 00 00 03 00 01 00 00 05 01 00 FF", tov::TOV_E_NO_PLAUSIBLE_LEN,
         tov::TOV_E_NO_PLAUSIBLE_LEN},
        {"32 01 00 00 00 00 00 02 00 01 00 00 05 01 FF", tov::TOV_E_UNKNOWN_MSGTYPE,
         tov::TOV_E_UNKNOWN_MSGTYPE},
        {"32 03 00 00 00 00 00 02 00 00 00 00 05 01", tov::TOV_E_INVALID_RESPONSE_MSG,
         tov::TOV_E_INVALID_RESPONSE_MSG},
        {"32 03 00 00 00 00", tov::TOV_E_INVALID_RESPONSE_MSG, tov::TOV_E_INVALID_RESPONSE_MSG},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(CheckWriteBitAnswer(Hex(c.szAnswer)), c.bit) << c.szAnswer;
        EXPECT_EQ(CheckWriteBytesAnswer(Hex(c.szAnswer)), c.bytes) << c.szAnswer;
    }
}

TEST(S7Answers, CommErrorTexts)
{
    EXPECT_EQ(GetCommErrorText(0xE0000011), "Timeout on connect");
    EXPECT_EQ(GetCommErrorText(10054), "Connection reset by peer");
    EXPECT_EQ(GetCommErrorText(0xE0000077), "Invalid Parameter 9");
    // A code without a text gives an empty string, and this list holds codes that must stay
    // without one.
    for (TovResult code : {5002u, 5004u, 5006u, 5100u, 5101u, 0xE000000Cu, 0xE0000046u})
        EXPECT_TRUE(GetCommErrorText(code).empty()) << code;
}
