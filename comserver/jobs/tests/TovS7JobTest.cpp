// The S7 job framework on a line whose PLC is the simulator's responder:
// pieces that fit the PDU, PDU references, the codes of failed steps, and
// answers that belong to another request.

#include "comserver/jobs/TovS7Exchange.h"
#include "comserver/jobs/TovTelegramm.h"
#include "comserver/jobs/tests/S7TestLine.h"

#include <gtest/gtest.h>

#include <numeric>

using tovcom::test::CFakeClockScope;
using tovcom::test::CS7TestAdapter;
using tovcom::test::CS7TestLine;

namespace
{
// Big-endian, as the fields of a sent S7 message are.
std::uint16_t U16(const sim::ByteVector& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}
// Three big-endian bytes, the width of a pointer's address.
std::uint32_t U24(const sim::ByteVector& bytes, std::size_t offset)
{
    return (std::uint32_t{bytes[offset]} << 16) | (std::uint32_t{bytes[offset + 1]} << 8) |
           bytes[offset + 2];
}

// The ANY pointer of the first item of a sent read or write job.
struct SSentItem
{
    std::uint16_t uPduRef;
    std::uint8_t uType;
    std::uint16_t uCount;
    std::uint16_t uDb;
    std::uint8_t uArea;
    // For DB items this is a bit address (byte 222 is 222 × 8). For counters and timers it is the
    // element number, as in the tests below.
    std::uint32_t uAddress;
};
SSentItem SentItem(const sim::ByteVector& job)
{
    // Header 10, then function, count, 0x12, 0x0A, 0x10 and the pointer's fields.
    return {U16(job, 4), job[15], U16(job, 16), U16(job, 18), job[20], U24(job, 21)};
}

// The bytes are 1, 2, 3, … and wrap to 0 after 255, so every piece's position in the result can be
// checked.
sim::ByteVector Ramp(std::size_t n)
{
    sim::ByteVector bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

class S7JobTest : public ::testing::Test
{
protected:
    // The CPU has DB 5 of 400 bytes. Each call makes a new line and exchange, so a case that calls
    // it again starts with PDU reference 1 and has no faults or script from before.
    void MakeLine(std::uint16_t uPduSize)
    {
        sim::SCpuConfig config;
        config.dataBlocks = {{5, 400}};
        m_pLine = std::make_shared<CS7TestLine>(m_pAdapter, config, uPduSize);
        m_pExchange =
            std::make_unique<CTovS7Exchange>(*m_pAdapter, *m_pLine, CTovS7Exchange::JobAnswerMs());
    }
    void SetUp() override { MakeLine(240); }

    // The clock the tests read elapsed time from; the no-answer test expects at least 30 000 ms to
    // pass on it.
    CFakeClockScope m_Clock;
    std::shared_ptr<CS7TestAdapter> m_pAdapter = std::make_shared<CS7TestAdapter>();
    std::shared_ptr<CS7TestLine> m_pLine;
    std::unique_ptr<CTovS7Exchange> m_pExchange;
};

// With a PDU of 240, a read piece holds 240 − 18 = 222 bytes, so 300 bytes go as 222 + 78. The
// second piece starts at bit address 222 × 8.
TEST_F(S7JobTest, ReadOfThreeHundredBytesGoesInPiecesOf222And78)
{
    const sim::ByteVector bytes = Ramp(300);
    ASSERT_TRUE(m_pLine->Cpu().Poke(sim::EArea::DataBlock, 5, 0, bytes));
    CReadData job(TovAreaDB, 5, 0, 300);
    ASSERT_EQ(job.Run(*m_pExchange), 0u);
    EXPECT_EQ(job.Data(), bytes);
    ASSERT_EQ(m_pLine->Sent().size(), 2u);
    const SSentItem first = SentItem(m_pLine->Sent()[0]);
    const SSentItem second = SentItem(m_pLine->Sent()[1]);
    EXPECT_EQ(first.uCount, 222);
    EXPECT_EQ(first.uAddress, 0u);
    EXPECT_EQ(second.uCount, 78);
    EXPECT_EQ(second.uAddress, 222u * 8);
    EXPECT_EQ(first.uDb, 5);
    EXPECT_EQ(first.uArea, 0x84);
    // A fresh line counts its references from 1.
    EXPECT_EQ(first.uPduRef, 1);
    EXPECT_EQ(second.uPduRef, 2);
}

// Ten counters are 20 bytes. The pointer's count and address are in counters (10 and 3), not bytes
// or bits, and both its type and area are 0x1C.
TEST_F(S7JobTest, CountersAreCountedInElementsAndAnswerTwoBytesEach)
{
    const sim::ByteVector bytes = Ramp(20);
    ASSERT_TRUE(m_pLine->Cpu().Poke(sim::EArea::Counters, 0, 3, bytes));
    CReadData job(TovAreaCounter, 0, 3, 10);
    ASSERT_EQ(job.Run(*m_pExchange), 0u);
    EXPECT_EQ(job.Data(), bytes);
    ASSERT_EQ(m_pLine->Sent().size(), 1u);
    const SSentItem item = SentItem(m_pLine->Sent()[0]);
    EXPECT_EQ(item.uType, 0x1C);
    EXPECT_EQ(item.uCount, 10);
    EXPECT_EQ(item.uArea, 0x1C);
    EXPECT_EQ(item.uAddress, 3u);
}

// 150 timers go as 111 + 39, and the second piece's address is timer 111, not a bit address.
TEST_F(S7JobTest, TimerReadsSplitOnWholeTimers)
{
    // 241 - 18 = 223 bytes would split a timer: the piece is 222 (111 timers).
    MakeLine(241);
    const sim::ByteVector bytes = Ramp(300);
    ASSERT_TRUE(m_pLine->Cpu().Poke(sim::EArea::Timers, 0, 0, bytes));
    CReadData job(TovAreaTimer, 0, 0, 150);
    ASSERT_EQ(job.Run(*m_pExchange), 0u);
    EXPECT_EQ(job.Data(), bytes);
    ASSERT_EQ(m_pLine->Sent().size(), 2u);
    EXPECT_EQ(SentItem(m_pLine->Sent()[0]).uCount, 111);
    EXPECT_EQ(SentItem(m_pLine->Sent()[1]).uAddress, 111u);
    EXPECT_EQ(SentItem(m_pLine->Sent()[1]).uCount, 39);
}

// With a PDU of 240, a write piece holds 240 − 28 = 212 bytes, so 300 = 212 + 88. The item's data
// header follows the 10-byte pointer, at bytes 24 to 27 of the message.
TEST_F(S7JobTest, WritesGoInPiecesOfThePduLess28)
{
    const sim::ByteVector bytes = Ramp(300);
    CWriteData job(TovAreaDB, 5, 10, bytes);
    ASSERT_EQ(job.Run(*m_pExchange), 0u);
    EXPECT_EQ(m_pLine->Cpu().Peek(sim::EArea::DataBlock, 5, 10, 300), bytes);
    ASSERT_EQ(m_pLine->Sent().size(), 2u);
    EXPECT_EQ(SentItem(m_pLine->Sent()[0]).uCount, 212);
    EXPECT_EQ(SentItem(m_pLine->Sent()[1]).uCount, 88);
    EXPECT_EQ(SentItem(m_pLine->Sent()[1]).uAddress, (10u + 212) * 8);
    // Data header of a byte write: transport size 4, length in bits.
    const sim::ByteVector& second = m_pLine->Sent()[1];
    EXPECT_EQ(second[24], 0xFF);
    EXPECT_EQ(second[25], 0x04);
    EXPECT_EQ(U16(second, 26), 88 * 8);
}

// Two counters are sent as 4 bytes with transport size 09, so the data length is in bytes, not
// bits.
TEST_F(S7JobTest, CounterWritesCarryTwoBytesPerCounterAndCountCounters)
{
    const sim::ByteVector bytes = {0x00, 0x12, 0x00, 0x34};
    CWriteData job(TovAreaCounter, 0, 7, bytes);
    ASSERT_EQ(job.Run(*m_pExchange), 0u);
    EXPECT_EQ(m_pLine->Cpu().Peek(sim::EArea::Counters, 0, 7, 2), bytes);
    const sim::ByteVector& sent = m_pLine->Sent().at(0);
    const SSentItem item = SentItem(sent);
    EXPECT_EQ(item.uType, 0x1C);
    EXPECT_EQ(item.uCount, 2);
    EXPECT_EQ(sent[25], 0x09); // octets
    EXPECT_EQ(U16(sent, 26), 4);
}

// Failed steps answer their error ORed with the job code.
TEST_F(S7JobTest, FailedStepsAnswerTheirCodeWithTheJobCode)
{
    struct SCase
    {
        const char* szName;
        sim::SFault fault;
        bool bWrite;
        TovResult expected;
    } cases[] = {
        {"refused with type 2", sim::SFault::ErrorWord(0x8500), false, 0xA000F824},
        {"refused with type 3", sim::SFault::ErrorWord(0x8500, true), false, 0xA000F824},
        {"item refused", sim::SFault::ItemReturnCode(0, 0x0A), false, 0xA000F82B},
        {"write item refused", sim::SFault::ItemReturnCode(0, 0x0A), true, 0xA000F92C},
        {"not S7", sim::SFault::CorruptByte(0, 0x33), false, 0xE000F813},
        {"too short", sim::SFault::Truncate(16), false, 0xE000F82A},
    };
    for (const SCase& c : cases)
    {
        // A fresh line per case keeps each fault alone and restarts the PDU references.
        MakeLine(240);
        m_pLine->Faults().Add(c.fault);
        const sim::ByteVector data(4, 0x55);
        TovResult result = 0;
        // Reads answer codes with F8 in the job code and writes with F9, as the two "item refused"
        // cases show.
        if (c.bWrite)
            result = CWriteData(TovAreaDB, 5, 0, data).Run(*m_pExchange);
        else
            result = CReadData(TovAreaDB, 5, 0, 4).Run(*m_pExchange);
        EXPECT_EQ(result, c.expected) << c.szName;
    }
}

TEST_F(S7JobTest, AJobWithoutAnswerEndsWithNoAnswerAfterItsTimeLimit)
{
    // A silent line never answers, so the read waits out its whole time limit on the fake clock
    // before ending.
    m_pLine->SetSilent(true);
    const std::uint64_t start = m_Clock.Clock().TickMs();
    EXPECT_EQ(CReadData(TovAreaDB, 5, 0, 4).Run(*m_pExchange), 0xA000F82Du);
    EXPECT_GE(m_Clock.Clock().TickMs() - start, 30'000u);
    EXPECT_EQ(CWriteData(TovAreaDB, 5, 0, sim::ByteVector(2)).Run(*m_pExchange), 0xA000F92Du);
}

TEST_F(S7JobTest, AFailedSendIsAnInvalidResponse)
{
    // The failed send gives the same code as the "too short" answer in the cases above.
    m_pLine->FailSends(tov::TOV_E_TIMEOUT_CONNECT);
    EXPECT_EQ(CReadData(TovAreaDB, 5, 0, 4).Run(*m_pExchange), 0xE000F82Au);
}

// The scripted answer carries reference 7 and the byte EE, while the job's request carries
// reference 1. It is dropped, and the job still gets the simulator's own answer 0x42.
TEST_F(S7JobTest, AnswersOfAnotherRequestAreDroppedAndTheWaitGoesOn)
{
    // A late answer to an earlier request (reference 7) comes first.
    m_pLine->Script({0x32, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00, 0x02, 0x00, 0x05, 0x00, 0x00, 0x04,
                     0x01, 0xFF, 0x04, 0x00, 0x08, 0xEE});
    ASSERT_TRUE(m_pLine->Cpu().Poke(sim::EArea::DataBlock, 5, 0, sim::ByteVector{0x42}));
    CReadData job(TovAreaDB, 5, 0, 1);
    ASSERT_EQ(job.Run(*m_pExchange), 0u);
    EXPECT_EQ(job.Data(), sim::ByteVector{0x42});
}

TEST_F(S7JobTest, AnAnswerWithAnotherReferenceOnlyIsNoAnswer)
{
    // With only the reference wrong, the job ends as if no answer had come, with the same code as
    // the silent line.
    m_pLine->Faults().Add(sim::SFault::WrongPduRef());
    EXPECT_EQ(CReadData(TovAreaDB, 5, 0, 4).Run(*m_pExchange), 0xA000F82Du);
}

TEST_F(S7JobTest, AnswersThatWouldNotEndOrOverrunTheReadAreRefused)
{
    // Answers to the first request (reference 1): no bytes, then more than asked.
    const sim::ByteVector empty = {0x32, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
                                   0x04, 0x00, 0x00, 0x04, 0x01, 0xFF, 0x04, 0x00, 0x00};
    const sim::ByteVector tooMany = {0x32, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00,
                                     0x02, 0x00, 0x07, 0x00, 0x00, 0x04, 0x01,
                                     0xFF, 0x09, 0x00, 0x03, 0x01, 0x02, 0x03};
    const sim::ByteVector beyond = {0x32, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x05,
                                    0x00, 0x00, 0x04, 0x01, 0xFF, 0x09, 0x00, 0x02, 0x01};
    const struct
    {
        sim::ByteVector answer;
        TovResult expected;
    } cases[] = {{empty, 0xE000F814}, {tooMany, 0xE000F814}, {beyond, 0xE000F825}};
    for (const auto& c : cases)
    {
        MakeLine(240);
        // Silent, so the scripted answer is the only one the job receives.
        m_pLine->SetSilent(true);
        m_pLine->Script(c.answer);
        EXPECT_EQ(CReadData(TovAreaDB, 5, 0, 2).Run(*m_pExchange), c.expected);
    }
}

TEST_F(S7JobTest, APduWithoutRoomForDataEndsTheJob)
{
    // 18 − 18 leaves no room for read data, and 28 − 28 none for write data. The final check
    // covers only the second line.
    MakeLine(18);
    EXPECT_EQ(CReadData(TovAreaDB, 5, 0, 4).Run(*m_pExchange), 0xE000F825u);
    MakeLine(28);
    EXPECT_EQ(CWriteData(TovAreaDB, 5, 0, sim::ByteVector(4)).Run(*m_pExchange), 0xE000F925u);
    EXPECT_TRUE(m_pLine->Sent().empty());
}

TEST(S7PduReference, RunsFrom1To65535ThenStartsAgainAt1)
{
    auto adapter = std::make_shared<CS7TestAdapter>();
    CS7TestLine line(adapter, {}, 240);
    EXPECT_EQ(line.NextPduReference(), 1);
    EXPECT_EQ(line.NextPduReference(), 2);
    // Calls for references 3 through 65534, so the next call returns 65535.
    for (int i = 3; i < 65535; ++i)
        line.NextPduReference();
    EXPECT_EQ(line.NextPduReference(), 65535);
    // After 65535 the references start again at 1, never 0.
    EXPECT_EQ(line.NextPduReference(), 1);
}

TEST(S7Exchange, RefusesMessagesThatDoNotFitThePdu)
{
    auto adapter = std::make_shared<CS7TestAdapter>();
    auto line = std::make_shared<CS7TestLine>(adapter, sim::SCpuConfig{}, 240);
    CTovS7Exchange exchange(*adapter, *line, 1000);
    // Both a message longer than the 240-byte PDU and a 5-byte one are refused with
    // TOV_E_INVALID_PARAMETER_5.
    EXPECT_EQ(exchange.Send(sim::ByteVector(241, 0x32)), tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_EQ(exchange.Send(sim::ByteVector(5, 0x32)), tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_TRUE(line->Sent().empty());
    // Neither refused message reaches the line or leaves a request outstanding on the adapter.
    EXPECT_EQ(adapter->Outstanding(), 0);
}
} // namespace
