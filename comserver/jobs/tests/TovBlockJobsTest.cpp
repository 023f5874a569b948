// The block jobs against the simulator's S7 responder in this process: every
// message the jobs send is kept, the responder's answers come back in order.

#include "comserver/jobs/TovBlockJobs.h"

#include "common/tests/WldTestRecord.h"
#include "sim/S7Responder.h"
#include "sim/SimCpu.h"

#include <gtest/gtest.h>

#include <deque>

using namespace tov::blocks;

namespace
{
class CResponderLine : public ITovJobLine
{
public:
    CResponderLine(sim::CSimCpu& cpu, std::uint16_t pduSize)
        : m_Responder(cpu, {.bRequireSetup = false, .uInitialPduSize = pduSize}),
          m_uPduSize(pduSize)
    {
    }
    TovResult Send(ByteSpan message) override
    {
        Bytes copy(message.begin(), message.end());
        if (copy[1] != 0x03)
        {
            copy[4] = static_cast<std::uint8_t>(++m_uReference >> 8);
            copy[5] = static_cast<std::uint8_t>(m_uReference);
        }
        m_Sent.push_back(copy);
        for (sim::ByteVector& answer : m_Responder.Handle(copy).messages)
            m_Answers.push_back(std::move(answer));
        return tov::TOV_OK;
    }
    TovResult Receive(Bytes& message) override
    {
        if (m_Answers.empty())
            return tov::TOV_A_UNKNOWN_READ_PROBLEM;
        message = std::move(m_Answers.front());
        m_Answers.pop_front();
        return tov::TOV_OK;
    }
    std::uint16_t GetPduSize() const override { return m_uPduSize; }
    bool IsCancelled() const override { return m_Sent.size() >= m_nCancelAfter; }

    sim::CS7Responder m_Responder;
    // The caller hangs up once this many messages went out.
    std::size_t m_nCancelAfter = SIZE_MAX;
    std::uint16_t m_uPduSize;
    std::uint16_t m_uReference = 0;
    std::vector<Bytes> m_Sent;
    std::deque<Bytes> m_Answers;
};

class BlockJobs : public ::testing::Test
{
protected:
    sim::CSimCpu m_Cpu;
    CResponderLine m_Line{m_Cpu, 240};
};
} // namespace

TEST_F(BlockJobs, OverviewCountsInTypeOrder)
{
    std::array<std::int16_t, 7> counts{};
    ASSERT_EQ(ReadOverview(m_Line, counts), 0u);
    // OB 1 and 100, FB 1, FC 1, DB 1 and 2, SDB 0 and 2, three SFCs, one SFB.
    EXPECT_EQ(counts, (std::array<std::int16_t, 7>{2, 1, 1, 2, 2, 3, 1}));
}

TEST_F(BlockJobs, AListingOverSeveralAnswers)
{
    for (std::uint16_t number = 10; number < 80; ++number)
        m_Cpu.CreateDataBlock(number, 4);
    std::vector<std::uint16_t> numbers;
    ASSERT_EQ(ListBlocks(m_Line, 'A', 100, numbers), 0u);
    EXPECT_EQ(numbers, m_Cpu.ListBlocks(sim::kLetterDB));
    EXPECT_GT(m_Line.m_Sent.size(), 1u);
    EXPECT_EQ(ListBlocks(m_Line, 'A', 50, numbers), tov::TOV_E_TOO_MANY_DATA | kJobList);
    ASSERT_EQ(ListBlocks(m_Line, 'E', 5, numbers), 0u);
    EXPECT_EQ(numbers, (std::vector<std::uint16_t>{1}));
}

TEST_F(BlockJobs, UploadAndDownloadBackGiveTheSameBlock)
{
    // A 500-byte FC: its record goes back as 222, 222 and 56 bytes at PDU 240.
    const sim::ByteVector record =
        sim::BuildBlockRecord({sim::kLetterFC, 7}, sim::ByteVector(464, 0x42));
    ASSERT_EQ(record.size(), 500u);
    ASSERT_EQ(DownloadBlock(m_Line, record, true), 0u);
    std::vector<std::pair<std::size_t, std::uint8_t>> parts;
    for (const Bytes& sent : m_Line.m_Sent)
        if (sent[1] == 0x03 && sent[12] == 0x1B)
            parts.emplace_back(sent.size() - 18, sent[13]);
    EXPECT_EQ(parts, (std::vector<std::pair<std::size_t, std::uint8_t>>{
                         {222, 0x01}, {222, 0x01}, {56, 0x00}}));
    ASSERT_TRUE(m_Cpu.HasBlock({sim::kLetterFC, 7}));

    std::vector<std::uint8_t> buffer(131'328);
    std::int32_t length = 0;
    ASSERT_EQ(UploadBlock(m_Line, 'C', 7, buffer, length), 0u);
    ASSERT_EQ(length, 500);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), record);
}

TEST_F(BlockJobs, UploadFailures)
{
    std::vector<std::uint8_t> buffer(100);
    std::int32_t length = -1;
    EXPECT_EQ(UploadBlock(m_Line, 'C', 99, buffer, length), tov::TOV_E_INVALID_BLOC_NUMBER);
    EXPECT_EQ(length, 0);
    // A block larger than the buffer: the part's code, after the upload was ended.
    m_Cpu.CreateDataBlock(5, 400);
    m_Line.m_Sent.clear();
    EXPECT_EQ(UploadBlock(m_Line, 'A', 5, buffer, length),
              tov::TOV_E_RECEIVEBUFFER_TOO_SMALL | kJobUploadPart);
    EXPECT_EQ(length, 0);
    ASSERT_FALSE(m_Line.m_Sent.empty());
    EXPECT_EQ(m_Line.m_Sent.back()[10], 0x1F);
    EXPECT_EQ(TestBlockExists(m_Line, 'A', 5), 0u);
    EXPECT_EQ(TestBlockExists(m_Line, 'A', 6), tov::TOV_E_INVALID_BLOC_NUMBER);
}

TEST_F(BlockJobs, DownloadRefusalsAndRecordsThatDoNotHold)
{
    // SDB 2 is skipped without a message.
    EXPECT_EQ(DownloadBlock(m_Line, sim::BuildBlockRecord({sim::kLetterSDB, 2}, {}), true), 0u);
    EXPECT_TRUE(m_Line.m_Sent.empty());

    const sim::ByteVector record = sim::BuildBlockRecord({sim::kLetterDB, 9}, sim::ByteVector(8));
    m_Cpu.SetBlockRefused({sim::kLetterDB, 9}, true);
    EXPECT_EQ(DownloadBlock(m_Line, record, true), tov::TOV_E_BLOCK_REFUSED);
    EXPECT_FALSE(m_Cpu.HasBlock({sim::kLetterDB, 9}));
    m_Cpu.SetBlockRefused({sim::kLetterDB, 9}, false);

    m_Line.m_Sent.clear();
    for (const Bytes& bad : {Bytes(record.begin(), record.begin() + 35),
                             Bytes(record.begin(), record.end() - 1), Bytes(131'585, 0x70)})
        EXPECT_EQ(DownloadBlock(m_Line, bad, true), tov::TOV_E_WLD_FILE_CORRUPTED);
    EXPECT_TRUE(m_Line.m_Sent.empty());

    // Without make valid the block stays passive.
    EXPECT_EQ(DownloadBlock(m_Line, record, false), 0u);
    EXPECT_FALSE(m_Cpu.HasBlock({sim::kLetterDB, 9}));
    EXPECT_EQ(InsertBlock(m_Line, 'A', 9), 0u);
    EXPECT_TRUE(m_Cpu.HasBlock({sim::kLetterDB, 9}));
}

TEST_F(BlockJobs, DeleteAndCompress)
{
    EXPECT_EQ(DeleteBlock(m_Line, 'C', 1), 0u);
    EXPECT_FALSE(m_Cpu.HasBlock({sim::kLetterFC, 1}));
    // A refusal is not taken for a deletion.
    EXPECT_EQ(DeleteBlock(m_Line, 'C', 1), tov::TOV_E_INVALID_RESPONSE_MSG | kJobDelete);
    EXPECT_EQ(Compress(m_Line), 0u);
    EXPECT_EQ(m_Cpu.Counters().uCompressions, 1u);
}

namespace
{
class CMemorySink : public tov::wld::IWldSink
{
public:
    std::ptrdiff_t Write(const std::uint8_t* pBytes, std::size_t count) override
    {
        m_Bytes.insert(m_Bytes.end(), pBytes, pBytes + count);
        return static_cast<std::ptrdiff_t>(count);
    }
    bool Flush() override { return true; }
    Bytes m_Bytes;
};
} // namespace

TEST_F(BlockJobs, ServerSideFilesCarryTheProgramOverToAnotherCpu)
{
    m_Cpu.Poke(sim::EArea::DataBlock, 2, 0, Bytes{7, 8, 9});
    std::array<std::int16_t, 7> counts{};
    ASSERT_EQ(ReadOverview(m_Line, counts), 0u);
    CMemorySink file;
    ASSERT_EQ(UploadPlcToWld(m_Line, counts, file), 0u);

    // Another CPU without program blocks takes them all but SDB 2 and the SFCs.
    sim::SCpuConfig empty;
    empty.blocks = {{sim::kLetterSDB, 2}, {sim::kLetterSFC, 0}};
    empty.dataBlocks = {};
    sim::CSimCpu other(empty);
    CResponderLine otherLine(other, 240);
    tov::wld::CMemoryWldSource source(file.m_Bytes);
    ASSERT_EQ(DownloadWldToPlc(otherLine, source), 0u);
    for (char letter :
         {sim::kLetterOB, sim::kLetterFB, sim::kLetterFC, sim::kLetterDB, sim::kLetterSDB})
        EXPECT_EQ(other.ListBlocks(letter), m_Cpu.ListBlocks(letter)) << letter;
    EXPECT_EQ(other.Peek(sim::EArea::DataBlock, 2, 0, 3), (Bytes{7, 8, 9}));

    // A damaged record ends the download with the reader's code.
    Bytes damaged = file.m_Bytes;
    damaged[1] = 0x71;
    tov::wld::CMemoryWldSource bad(damaged);
    EXPECT_EQ(DownloadWldToPlc(otherLine, bad), tov::TOV_E_WLD_FILE_CORRUPTED);
}

// A transfer whose caller hung up sends nothing more, between records and
// between the pieces of one block (its job code stays beside the result);
// a file may hold only so many records.
TEST_F(BlockJobs, TransfersEndWhenTheCallerIsGoneAndFilesHaveARecordBound)
{
    std::array<std::int16_t, 7> counts{};
    ASSERT_EQ(ReadOverview(m_Line, counts), 0u);
    CMemorySink file;
    ASSERT_EQ(UploadPlcToWld(m_Line, counts, file), 0u);
    const std::size_t uploadSends = m_Line.m_Sent.size() - 1;

    for (const std::size_t after : {std::size_t{1}, std::size_t{2}, uploadSends / 2})
    {
        m_Line.m_Sent.clear();
        m_Line.m_nCancelAfter = after;
        CMemorySink partial;
        EXPECT_EQ(UploadPlcToWld(m_Line, counts, partial) & 0xFFFF00FFu, kCancelled) << after;
        EXPECT_EQ(m_Line.m_Sent.size(), after);

        sim::CSimCpu other;
        CResponderLine otherLine(other, 240);
        otherLine.m_nCancelAfter = after;
        tov::wld::CMemoryWldSource source(file.m_Bytes);
        EXPECT_EQ(DownloadWldToPlc(otherLine, source) & 0xFFFF00FFu, kCancelled) << after;
        // At most the acknowledgement of the PLC's own job that has begun.
        EXPECT_LE(otherLine.m_Sent.size(), after + 1);
    }

    // Records that send nothing (SFCs) still count.
    m_Line.m_nCancelAfter = SIZE_MAX;
    Bytes many;
    for (std::size_t n = 0; n <= kMaxTransferRecords; ++n)
    {
        const Bytes record = tov::wld::test::Record(0x0D, static_cast<std::uint16_t>(n), 36, 0);
        many.insert(many.end(), record.begin(), record.end());
    }
    tov::wld::CMemoryWldSource source(many);
    EXPECT_EQ(DownloadWldToPlc(m_Line, source), tov::TOV_E_WLD_FILE_CORRUPTED);
}
