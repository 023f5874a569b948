// The variable services end to end over ISO-on-TCP and over MPI: the client
// library against tovcomsrv -debug and the simulated PLC, whose CPU grants
// both kinds of line a PDU of 240 bytes.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "comserver/tests/PlcLineTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using tovcom::test::CPlcLineTest;

namespace
{
// Returns n bytes counting up by one from first. The uint8_t wraps, so Ramp(300) holds 1 to 255,
// then 0 at index 255, then 1 onward again.
Bytes Ramp(std::size_t n, std::uint8_t first = 1)
{
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// A request item of the raw multiple operations: tag, then a BYTE pointer
// of count bytes of DB 5 from start.
Bytes Item(std::int32_t tag, std::uint16_t start, std::uint16_t count)
{
    // Fourteen bytes: the 4-byte tag, then the 10 bytes FormatAnyPtrForDataTypes writes. That is
    // the item size in which the raw multiple read counts its length.
    Bytes item(14);
    // The tag is copied in host byte order, as the int32 lies in memory.
    std::memcpy(item.data(), &tag, 4);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function. A nonzero
    // result marks the test failed and still returns the item.
    EXPECT_EQ(FormatAnyPtrForDataTypes(item.data() + 4, TovAreaDB, 5, start, count, 0), 0u);
    return item;
}

// Fixture run once per line kind by the instantiation below. The inherited CPlcLineTest holds the
// context, client, adapter and line handles, the simulated CPU, its faults and its statistics.
// These helpers wrap the client calls with those handles.
class VariableTest : public CPlcLineTest
{
protected:
    using CPlcLineTest::CPlcLineTest;

    // Passes the vector's size as the buffer length, so a buffer smaller than count bounds what is
    // copied. m_sCpuError is set to -1 first, so a test can see that the call itself stored 0
    // there.
    TovResult ReadBytes(std::int32_t area, std::int32_t db, std::int32_t start, std::int32_t count,
                        Bytes& buffer)
    {
        m_sCpuError = -1;
        return TovReadBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, area, db, start, count,
                            static_cast<std::int32_t>(buffer.size()), buffer.data(), &m_sCpuError);
    }
    // Sends all of data from start. Unlike ReadBytes, it leaves m_sCpuError as the previous call
    // left it.
    TovResult WriteBytes(std::int32_t area, std::int32_t db, std::int32_t start, const Bytes& data)
    {
        return TovWriteBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, area, db, start,
                             static_cast<std::int32_t>(data.size()), data.data(), &m_sCpuError);
    }
    // Operation 50 with the items of tags 1 to 3 of DB 5: 3 bytes from byte
    // 0, 2 from byte 10 and the count from byte 20; the CPU refuses the second.
    TovResult ReadThreeItemsWithTheSecondRefused(std::uint16_t uThirdCount, std::int32_t& length,
                                                 std::uint8_t*& records, std::int16_t& error)
    {
        // Tags 2 and 3 are appended after tag 1, so the list holds 3 × 14 = 42 bytes, the length
        // passed to the operation below.
        Bytes items = Item(1, 0, 3);
        for (const Bytes& item : {Item(2, 10, 2), Item(3, 20, uThirdCount)})
            items.insert(items.end(), item.begin(), item.end());
        // Item index 1 is the second item, counted from zero. Times(1) limits the refusal to the
        // one read job this call makes.
        Faults().Add(sim::SFault::ItemReturnCode(1, 0x0A).On(sim::ES7Service::ReadVar).Times(1));
        // Callers free the returned records with std::free, as both users below do.
        return TovRPC_ReadMultipleDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 42,
                                            items.data(), &length, &records, &error);
    }
    // Counts of ReadVar and WriteVar requests the simulated CPU has received. Tests take the
    // difference around a call to see how many pieces a job was split into.
    std::uint32_t ReadJobs() { return Stats().Requests(sim::ES7Service::ReadVar); }
    std::uint32_t WriteJobs() { return Stats().Requests(sim::ES7Service::WriteVar); }

    // CPU error word written by the byte, bit and counter calls; each test starts it at 0.
    std::int16_t m_sCpuError = 0;
};
} // namespace

TEST_P(VariableTest, ReadsInPiecesOfThePduAndCountersInElements)
{
    // Each test of the suite uses its own loopback address.
    StartAll("127.0.12.1");
    // Once StartAll marks the test skipped, nothing below may touch the line or the CPU.
    if (IsSkipped())
        return;
    const Bytes db = Ramp(300);
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, db));
    Bytes buffer(300);
    std::uint32_t jobs = ReadJobs();
    // The whole 300 bytes must be reassembled from the pieces in order, which the comparison with
    // the poked block checks.
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 300, buffer), 0u);
    EXPECT_EQ(buffer, db);
    EXPECT_EQ(m_sCpuError, 0);
    EXPECT_EQ(ReadJobs() - jobs, 2u); // 222 and 78 bytes
    // A read answer of the negotiated PDU carries 222 bytes.
    jobs = ReadJobs();
    // Exactly one answer's worth goes in a single job.
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 222, buffer), 0u);
    EXPECT_EQ(ReadJobs() - jobs, 1u);
    // One byte more needs a second piece of 1 byte, so the running difference from the same
    // baseline reaches 1 + 2 = 3.
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 223, buffer), 0u);
    EXPECT_EQ(ReadJobs() - jobs, 3u);
    EXPECT_EQ(buffer, db);

    // A short buffer takes what fits.
    Bytes small(16);
    // count is 20 but the buffer holds 16, so only the first 16 bytes arrive and the call still
    // succeeds.
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 20, small), 0u);
    EXPECT_EQ(small, Ramp(16));

    // 10 counters answer 20 bytes.
    const Bytes counters = Ramp(20, 0x40);
    // Counters 3 to 12 get the 20 bytes 0x40 to 0x53, two bytes per counter.
    ASSERT_TRUE(Cpu().Poke(sim::EArea::Counters, 0, 3, counters));
    Bytes words(20);
    // Start counter 3 and 10 counters, with a 20-byte buffer: the amount is in counters, the
    // buffer length in bytes.
    ASSERT_EQ(TovReadCounterWords(&m_Context, m_hClient, m_hAdapter, m_hLine, 3, 10, 20,
                                  words.data(), &m_sCpuError),
              0u);
    EXPECT_EQ(words, counters);

    // An area outside TovArea sends nothing.
    jobs = ReadJobs();
    // Area 6 is refused with no request sent, so the ReadVar count stays where it was.
    EXPECT_EQ(ReadBytes(6, 0, 0, 4, buffer), tov::TOV_E_INVALID_ANYPTR_REGION);
    EXPECT_EQ(ReadJobs(), jobs);
    // Line handle 9999 was never opened, so the result names the line handle, the fourth argument.
    EXPECT_EQ(TovReadBytes(&m_Context, m_hClient, m_hAdapter, 9999, TovAreaDB, 5, 0, 1, 1,
                           buffer.data(), nullptr),
              tov::TOV_E_INVALID_PARAMETER_4);
}

TEST_P(VariableTest, WritesOfBytesCountersAndBits)
{
    StartAll("127.0.12.2");
    if (IsSkipped())
        return;
    // A write request of the negotiated PDU carries 212 bytes.
    const Bytes data = Ramp(300, 7);
    // One baseline serves all three writes, so the checks below are running totals.
    const std::uint32_t jobs = WriteJobs();
    // 300 bytes from byte 50 at 212 per request: 212 + 88, two WriteVar jobs.
    ASSERT_EQ(WriteBytes(TovAreaDB, 5, 50, data), 0u);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 5, 50, 300), data);
    EXPECT_EQ(WriteJobs() - jobs, 2u);
    // Exactly 212 bytes fit one request: a total of 3.
    ASSERT_EQ(WriteBytes(TovAreaDB, 5, 0, Bytes(data.begin(), data.begin() + 212)), 0u);
    EXPECT_EQ(WriteJobs() - jobs, 3u);
    // 213 bytes need 212 + 1, two more jobs: a total of 5.
    ASSERT_EQ(WriteBytes(TovAreaDB, 5, 0, Bytes(data.begin(), data.begin() + 213)), 0u);
    EXPECT_EQ(WriteJobs() - jobs, 5u);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 5, 0, 213),
              Bytes(data.begin(), data.begin() + 213));

    // Counters are written in bytes: 2 per counter.
    const Bytes counters = {0x00, 0x11, 0x00, 0x22};
    // Start counter 8 and 4 bytes, so counters 8 and 9 get 0x0011 and 0x0022. Peek counts in
    // counters, hence 2 for these 4 bytes.
    ASSERT_EQ(TovWriteCounterWords(&m_Context, m_hClient, m_hAdapter, m_hLine, 8, 4,
                                   counters.data(), &m_sCpuError),
              0u);
    EXPECT_EQ(Cpu().Peek(sim::EArea::Counters, 0, 8, 2), counters);
    // 3 bytes is not a whole number of 2-byte counters and is refused.
    EXPECT_EQ(TovWriteCounterWords(&m_Context, m_hClient, m_hAdapter, m_hLine, 8, 3,
                                   counters.data(), &m_sCpuError),
              tov::TOV_E_INVALID_AMOUNT);

    const std::uint8_t one = 1;
    // Flag byte 12, bit 5: the byte reads back as 1 << 5 = 0x20, with its other bits 0.
    ASSERT_EQ(TovWriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaM, 0, 12, 5, &one,
                          &m_sCpuError),
              0u);
    EXPECT_EQ(Cpu().Peek(sim::EArea::Flags, 0, 12, 1), Bytes{0x20});
    // Preset to 0xFF, so a bit the call did not store would show.
    std::uint8_t bit = 0xFF;
    ASSERT_EQ(TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaM, 0, 12, 5, 1, &bit,
                         &m_sCpuError),
              0u);
    EXPECT_EQ(bit, 1);
    // The same byte and bit address in the timer area is refused with the region error.
    EXPECT_EQ(TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaTimer, 0, 12, 5, 1,
                         &bit, &m_sCpuError),
              tov::TOV_E_INVALID_ANYPTR_REGION);

    // Flag bytes 100 to 102 get the first 3 bytes of data: 7, 8 and 9.
    ASSERT_EQ(TovWriteMerkerBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, 100, 3, data.data(),
                                  &m_sCpuError),
              0u);
    Bytes flags(3);
    // Start 100, 3 bytes, into a 3-byte buffer.
    ASSERT_EQ(TovReadMerkerBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, 100, 3, 3,
                                 flags.data(), &m_sCpuError),
              0u);
    EXPECT_EQ(flags, Bytes(data.begin(), data.begin() + 3));
}

TEST_P(VariableTest, RefusalsOfTheCpu)
{
    StartAll("127.0.12.3");
    if (IsSkipped())
        return;
    Bytes buffer(4);
    // Times(2) covers the two reads that follow: the job-framework read and the direct exchange.
    Faults().Add(sim::SFault::ErrorWord(0x8500).On(sim::ES7Service::ReadVar).Times(2));
    // The job framework answers its job code and no error word.
    EXPECT_EQ(ReadBytes(TovAreaDB, 5, 0, 4, buffer), 0xA000F824u);
    // On this path the error word does not reach m_sCpuError; ReadBytes' preset -1 became 0.
    EXPECT_EQ(m_sCpuError, 0);
    // The direct exchange gives the CPU's error word.
    std::uint8_t pointer[10];
    // A 10-byte pointer to 4 bytes of DB 5 from byte 0; its length, 10, is passed below.
    ASSERT_EQ(FormatAnyPtrForDataTypes(pointer, TovAreaDB, 5, 0, 4, 0), 0u);
    std::int32_t length = -1;
    std::uint8_t* data = nullptr;
    std::int16_t error = 0;
    EXPECT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, pointer, &length,
                                   &data, &error),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(static_cast<std::uint16_t>(error), 0x8500);
    // A refused exchange gives back no data bytes. data is still freed, as after every direct read
    // in this file.
    EXPECT_EQ(length, 0);
    std::free(data);

    // Item 0 is refused for the next two reads: the byte read and the bit read.
    Faults().Add(sim::SFault::ItemReturnCode(0, 0x0A).On(sim::ES7Service::ReadVar).Times(2));
    // The refused item gives a job code other than the error-word case above.
    EXPECT_EQ(ReadBytes(TovAreaDB, 5, 0, 4, buffer), 0xA000F82Bu);
    std::uint8_t bit = 0;
    EXPECT_EQ(TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 0, 1, &bit,
                         &m_sCpuError),
              tov::TOV_A_CANNOT_READ_DATA);
    // The same for writes: item 0 is refused for WriteBytes and for TovWriteBit.
    Faults().Add(sim::SFault::ItemReturnCode(0, 0x05).On(sim::ES7Service::WriteVar).Times(2));
    // Sends the 4 bytes of buffer to DB 5 from byte 0.
    EXPECT_EQ(WriteBytes(TovAreaDB, 5, 0, buffer), 0xA000F92Cu);
    const std::uint8_t one = 1;
    EXPECT_EQ(TovWriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 0, &one,
                          &m_sCpuError),
              tov::TOV_A_CANNOT_WRITE_DATA);
}

TEST_P(VariableTest, DataTypesWithTheCallersPointer)
{
    StartAll("127.0.12.4");
    if (IsSkipped())
        return;
    // The 2 bytes at DB 5, byte 6, that the caller's pointer below addresses.
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 6, Bytes{0xAB, 0xCD}));
    // A WORD pointer: the CPU answers transport size 4 with 16 bits.
    const std::uint8_t word[10] = {0x10, 0x04, 0x00, 0x01, 0x00, 0x05, 0x84, 0x00, 0x00, 0x30};
    std::int32_t length = -1;
    std::uint8_t* data = nullptr;
    std::int16_t error = 0;
    // The pointer is 10 bytes; a length of 9 is refused as argument 5.
    EXPECT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 9, word, &length,
                                   &data, &error),
              tov::TOV_E_INVALID_PARAMETER_5);
    // With length 10, the answer's 16 bits come back as 2 bytes in length, and in a buffer the
    // caller frees.
    ASSERT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, word, &length,
                                   &data, &error),
              0u);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(Bytes(data, data + 2), (Bytes{0xAB, 0xCD}));
    std::free(data);

    // The same pointer with its 2 data bytes appended: 10 + 2 = 12, the length passed below.
    Bytes write(word, word + 10);
    write.insert(write.end(), {0x12, 0x34});
    ASSERT_EQ(
        TovRPC_WriteDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 12, write.data(), &error),
        0u);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 5, 6, 2), (Bytes{0x12, 0x34}));
    // A length of 9 cannot hold even the pointer and is refused.
    EXPECT_EQ(
        TovRPC_WriteDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 9, write.data(), &error),
        tov::TOV_E_INVALID_PARAMETER_5);
    // The bit write refuses this buffer with a length of 10.
    EXPECT_EQ(TovRPC_WriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, write.data(), &error),
              tov::TOV_E_INVALID_PARAMETER_5);
}

TEST_P(VariableTest, MultipleReadOfEighteenItemsWalksToNoMoreData)
{
    StartAll("127.0.12.5");
    if (IsSkipped())
        return;
    // 200 bytes are poked, so each item's expected bytes can be cut from db. The last item, i =
    // 17, reads 17 % 3 + 1 = 3 bytes from byte 170.
    const Bytes db = Ramp(200);
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, db));
    TovMultipleReadList list;
    ASSERT_EQ(Tov_MRL_Request_Init(&list), 0u);
    for (std::int32_t i = 0; i < 18; ++i) // 18 items of i % 3 + 1 bytes from byte 10 * i
        ASSERT_EQ(Tov_MRL_Request_Add(&list, 1000 + i, TovAreaDB, 5, 10 * i, i % 3 + 1), 0u);
    TovMultipleResponse response;
    std::int16_t error = -1;
    // One call sends all 18 items; response then yields one record per item, in the order they
    // were added.
    ASSERT_EQ(
        TovReadMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        0u);
    std::int32_t tag = 0, status = 0, count = 0;
    std::uint8_t* data = nullptr;
    for (std::int32_t i = 0; i < 18; ++i)
    {
        // The streamed i names the record that failed.
        ASSERT_EQ(Tov_MRL_Response_Next(&response, &tag, &status, &count, &data), 0u) << i;
        EXPECT_EQ(tag, 1000 + i);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(count, i % 3 + 1);
        EXPECT_EQ(Bytes(data, data + count),
                  Bytes(db.begin() + 10 * i, db.begin() + 10 * i + count));
    }
    // After the 18th record the walk reports TOV_I_NO_MORE_DATA instead of a record.
    EXPECT_EQ(Tov_MRL_Response_Next(&response, &tag, &status, &count, &data),
              tov::TOV_I_NO_MORE_DATA);
}

TEST_P(VariableTest, MultipleReadOfARefusedItemAndLengthChecks)
{
    StartAll("127.0.12.6");
    if (IsSkipped())
        return;
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, Ramp(40)));
    // 266 zero bytes, enough for the largest length tried below.
    const Bytes garbage(266, 0);
    std::int32_t length = -1;
    std::uint8_t* records = nullptr;
    std::int16_t error = 0;
    // 13 and 15 are not multiples of the 14-byte item, 0 holds no item, and 266 is 19 items. Each
    // is refused as argument 5.
    for (std::int32_t n : {0, 13, 15, 266})
        EXPECT_EQ(TovRPC_ReadMultipleDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, n,
                                               garbage.data(), &length, &records, &error),
                  tov::TOV_E_INVALID_PARAMETER_5)
            << n;

    // The second item refused; the third follows its 4 bytes at an even offset.
    ASSERT_EQ(ReadThreeItemsWithTheSecondRefused(2, length, records, error), 0u);
    // Records: 8 + 3, 8 + 0, 8 + 2 bytes.
    ASSERT_EQ(length, 29);
    // The second record starts at 11, after 8 + 3 bytes. Its status at offset 4 and its count at
    // offset 6 are read by memcpy because those addresses are odd.
    std::int16_t status = 0;
    std::uint16_t count = 0;
    std::memcpy(&status, records + 11 + 4, 2);
    std::memcpy(&count, records + 11 + 6, 2);
    // The refused item shows status -1 and no data bytes.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(count, 0);
    // The third record's data starts at 11 + 8 + 0 + 8 = 27. It holds DB bytes 20 and 21, which
    // Ramp(40) set to 21 and 22.
    EXPECT_EQ(Bytes(records + 27, records + 29), (Bytes{21, 22}));
    std::free(records);
}

TEST_P(VariableTest, MultipleWritesAnswerARecordPerItem)
{
    StartAll("127.0.12.7");
    if (IsSkipped())
        return;
    TovMultipleWriteList list;
    ASSERT_EQ(Tov_MWL_Request_Init(&list), 0u);
    const Bytes three = {0xA1, 0xA2, 0xA3};
    const Bytes counter = {0x01, 0x23};
    const std::uint8_t one = 1;
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 11, TovAreaDB, 5, 100, 3, three.data()), 0u);
    // Tag 12 sets bit 2 of output byte 4, checked below as 1 << 2 = 0x04.
    ASSERT_EQ(Tov_MWL_Request_Add_Bit(&list, 12, TovAreaQ, 0, 4, 2, &one), 0u);
    // One counter, number 9, with its 2 bytes; the amount is in counters, unlike the byte count of
    // the DB item.
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 13, TovAreaCounter, 0, 9, 1, counter.data()), 0u);
    TovMultipleResponse response;
    std::int16_t error = -1;
    ASSERT_EQ(
        TovWriteMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        0u);
    // result is preset to -5, so a value the call left untouched fails the check.
    std::int32_t tag = 0, result = -5;
    for (std::int32_t expected : {11, 12, 13})
    {
        ASSERT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), 0u);
        EXPECT_EQ(tag, expected);
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), tov::TOV_I_NO_MORE_DATA);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 5, 100, 3), three);
    EXPECT_EQ(Cpu().Peek(sim::EArea::Outputs, 0, 4, 1), Bytes{0x04});
    EXPECT_EQ(Cpu().Peek(sim::EArea::Counters, 0, 9, 1), counter);

    // Two items, the second refused by the PLC: the operation succeeds.
    ASSERT_EQ(Tov_MWL_Request_Init(&list), 0u);
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 21, TovAreaDB, 5, 0, 2, counter.data()), 0u);
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 22, TovAreaDB, 5, 2, 2, counter.data()), 0u);
    // Item 1, the second, is tag 22.
    Faults().Add(sim::SFault::ItemReturnCode(1, 0x05).On(sim::ES7Service::WriteVar).Times(1));
    // A refused item does not fail the call; the refusal is in that item's record.
    ASSERT_EQ(
        TovWriteMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        0u);
    ASSERT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), 0u);
    EXPECT_EQ(tag, 21);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), 0u);
    EXPECT_EQ(tag, 22);
    // A refused write item gives -1, as the status of a refused read item does.
    EXPECT_EQ(result, -1);
}

TEST_P(VariableTest, AnotherClientsAdapterOrLineIsNotValid)
{
    StartAll("127.0.12.8");
    if (IsSkipped())
        return;
    TovContextHandle other = nullptr;
    std::int32_t hOther = 0;
    // A second client with its own context, not yet owner of any adapter.
    ASSERT_EQ(TovServerOpen("Other", &other, &hOther), 0u);
    Bytes buffer(4);
    std::int16_t error = 0;
    // Not an owner of the adapter yet.
    EXPECT_EQ(TovReadBytes(&other, hOther, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 4, 4,
                           buffer.data(), &error),
              tov::TOV_E_INVALID_PARAMETER_3);
    std::int32_t hShared = 0;
    // Creating the adapter of the same path for the second client gives back the handle already
    // open, now shared by both clients.
    ASSERT_EQ(Path().CreateAdapter(other, hOther, hShared), 0u);
    ASSERT_EQ(hShared, m_hAdapter);
    // An owner of the adapter, but the line is the first client's.
    EXPECT_EQ(TovReadBytes(&other, hOther, hShared, m_hLine, TovAreaDB, 5, 0, 4, 4, buffer.data(),
                           &error),
              tov::TOV_E_INVALID_PARAMETER_4);
    const std::uint8_t one = 1;
    // A bit write on the other client's line is refused the same way.
    EXPECT_EQ(TovWriteBit(&other, hOther, hShared, m_hLine, TovAreaM, 0, 0, 0, &one, &error),
              tov::TOV_E_INVALID_PARAMETER_4);
    // Nor can the second client disconnect the first client's line.
    EXPECT_EQ(TovDisConnect(&other, hOther, hShared, m_hLine), tov::TOV_E_INVALID_PARAMETER_4);
    std::int32_t state = 0;
    // The line state query answers with the line-handle code rather than the parameter code.
    EXPECT_EQ(TovGetLineState(&other, hOther, hShared, m_hLine, &state),
              tov::TOV_E_INVALID_LINE_HANDLE);
    // The owner's line is untouched.
    EXPECT_EQ(ReadBytes(TovAreaDB, 5, 0, 4, buffer), 0u);
    // The second context is closed here in the test.
    TovServerClose(&other);
}

TEST_P(VariableTest, EveryJobWithoutAnAnswerInTimeEndsWithTheNoAnswerCode)
{
    // Set before StartAll, so both answer timeouts are 700 ms for this test's nine silent jobs.
    m_strTimeouts = "S7JobAnswer=700,S7DirectAnswer=700";
    StartAll("127.0.12.9");
    if (IsSkipped())
        return;
    const Bytes db = Ramp(300);
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, db));
    std::uint8_t pointer[10];
    // A pointer to 2 bytes of DB 5 plus one data byte: 11 bytes for the direct write.
    ASSERT_EQ(FormatAnyPtrForDataTypes(pointer, TovAreaDB, 5, 0, 2, 0), 0u);
    Bytes pointerAndData(pointer, pointer + 10);
    pointerAndData.push_back(1);
    std::int32_t length = -1;
    std::uint8_t* data = nullptr;
    std::int16_t error = 0;
    // The read and write lists, each with one 2-byte item, are built once and reused by their
    // cases.
    TovMultipleReadList readList;
    ASSERT_EQ(Tov_MRL_Request_Init(&readList), 0u);
    ASSERT_EQ(Tov_MRL_Request_Add(&readList, 1, TovAreaDB, 5, 0, 2), 0u);
    TovMultipleWriteList writeList;
    ASSERT_EQ(Tov_MWL_Request_Init(&writeList), 0u);
    ASSERT_EQ(Tov_MWL_Request_Add(&writeList, 1, TovAreaDB, 5, 0, 2, db.data()), 0u);
    TovMultipleResponse response;
    Bytes buffer(300);
    // A case: the fault to arm, the result expected, and the call that should meet it.
    struct SCase
    {
        const char* name;
        sim::SFault fault;
        TovResult expected;
        std::function<TovResult()> call;
    };
    // NoAnswer on one service; the loop limits each case's fault to one job with Times(1).
    const auto silent = [](sim::ES7Service service) { return sim::SFault::NoAnswer().On(service); };
    const std::vector<SCase> cases = {
        {"read bytes", silent(sim::ES7Service::ReadVar), 0xA000F82Du,
         [&] { return ReadBytes(TovAreaDB, 5, 0, 2, buffer); }},
        // The second piece of three.
        {"read bytes, second piece", silent(sim::ES7Service::ReadVar).After(1), 0xA000F82Du,
         [&] { return ReadBytes(TovAreaDB, 5, 0, 300, buffer); }},
        {"write bytes", silent(sim::ES7Service::WriteVar), 0xA000F92Du,
         [&] {
             return WriteBytes(TovAreaDB, 5, 0, Bytes{1, 2});
         }},
        {"read data types", silent(sim::ES7Service::ReadVar), tov::TOV_A_UNKNOWN_READ_PROBLEM,
         [&]
         {
             const TovResult result = TovRPC_ReadDataTypes(
                 &m_Context, m_hClient, m_hAdapter, m_hLine, 10, pointer, &length, &data, &error);
             std::free(data);
             // A result counts only when no data came back; with length not 0 the case yields
             // TOV_OK and fails the comparison.
             return length == 0 ? result : tov::TOV_OK;
         }},
        {"write data types", silent(sim::ES7Service::WriteVar), tov::TOV_A_UNKNOWN_READ_PROBLEM,
         [&]
         {
             return TovRPC_WriteDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 12,
                                          pointerAndData.data(), &error);
         }},
        {"read bit", silent(sim::ES7Service::ReadVar), tov::TOV_A_UNKNOWN_READ_PROBLEM,
         [&]
         {
             std::uint8_t bit = 0;
             return TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 0, 1,
                               &bit, &error);
         }},
        {"write bit", silent(sim::ES7Service::WriteVar), tov::TOV_A_UNKNOWN_READ_PROBLEM,
         [&]
         {
             const std::uint8_t one = 1;
             return TovWriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 0,
                                &one, &error);
         }},
        {"multiple read", silent(sim::ES7Service::ReadVar), tov::TOV_A_UNKNOWN_READ_PROBLEM,
         [&]
         {
             const TovResult result = TovReadMultipleBytes(&m_Context, m_hClient, m_hAdapter,
                                                           m_hLine, &readList, &response, &error);
             // As above: a response that holds records yields TOV_OK, so the case fails.
             return response.lLength == 0 ? result : tov::TOV_OK;
         }},
        {"multiple write", silent(sim::ES7Service::WriteVar), tov::TOV_A_UNKNOWN_READ_PROBLEM,
         [&]
         {
             const TovResult result = TovWriteMultipleBytes(&m_Context, m_hClient, m_hAdapter,
                                                            m_hLine, &writeList, &response, &error);
             return response.lLength == 0 ? result : tov::TOV_OK;
         }},
    };
    for (const SCase& c : cases)
    {
        // Times(1) is applied to a copy, which leaves cases const.
        Faults().Add(sim::SFault(c.fault).Times(1));
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // A count of 0 shows the fault was used up, so it cannot spill into the next case.
        EXPECT_EQ(Faults().Count(), 0u) << c.name;
    }
    // The line is good for the next job.
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 300, buffer), 0u);
    EXPECT_EQ(buffer, db);
}

// The services trace of the operations that build their messages themselves:
// a line per variable with its data bytes, and how the job ended. Reads and
// writes of bytes leave no trace.
TEST_P(VariableTest, ServicesTraceOfTheVariableOperations)
{
    // LogServices=1 turns on the services trace that is read at the end.
    StartAll("127.0.12.10", "LogServices=1\r\n");
    if (IsSkipped())
        return;
    // From Ramp(40), DB byte 6 is 7 and byte 7 is 8: the 07 08 of the first trace line.
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, Ramp(40)));
    std::uint8_t pointer[10];
    std::int32_t length = -1;
    std::uint8_t* data = nullptr;
    std::int16_t error = 0;
    // Operation 16, answered and refused.
    ASSERT_EQ(FormatAnyPtrForDataTypes(pointer, TovAreaDB, 5, 6, 2, 0), 0u);
    ASSERT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, pointer, &length,
                                   &data, &error),
              0u);
    std::free(data);
    // Item 0 refused: its trace line ends in failed instead of data bytes.
    Faults().Add(sim::SFault::ItemReturnCode(0, 0x0A).On(sim::ES7Service::ReadVar).Times(1));
    EXPECT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, pointer, &length,
                                   &data, &error),
              tov::TOV_A_CANNOT_READ_DATA);
    // Operation 30 to flags and to a data block, the second refused.
    Bytes write(10);
    // The first 10 bytes of write are the pointer; the 2 data bytes follow.
    ASSERT_EQ(FormatAnyPtrForDataTypes(write.data(), TovAreaM, 0, 10, 2, 0), 0u);
    write.insert(write.end(), {0x12, 0xAB});
    ASSERT_EQ(
        TovRPC_WriteDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 12, write.data(), &error),
        0u);
    // Only the pointer is rewritten; the data 12 ab stays for the refused DB write.
    ASSERT_EQ(FormatAnyPtrForDataTypes(write.data(), TovAreaDB, 5, 6, 2, 0), 0u);
    Faults().Add(sim::SFault::ItemReturnCode(0, 0x05).On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(
        TovRPC_WriteDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 12, write.data(), &error),
        tov::TOV_A_CANNOT_WRITE_DATA);
    // Operation 50 with its second item refused.
    ASSERT_EQ(ReadThreeItemsWithTheSecondRefused(1, length, data, error), 0u);
    std::free(data);
    // Operation 53, written and refused by the CPU as a whole.
    TovMultipleWriteList list;
    ASSERT_EQ(Tov_MWL_Request_Init(&list), 0u);
    const std::uint8_t one = 1;
    // 3 bytes of DB 5 from byte 100, and a bit of output byte 4: two trace lines for each write of
    // this list.
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 11, TovAreaDB, 5, 100, 3, write.data()), 0u);
    ASSERT_EQ(Tov_MWL_Request_Add_Bit(&list, 12, TovAreaQ, 0, 4, 2, &one), 0u);
    TovMultipleResponse response;
    ASSERT_EQ(
        TovWriteMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        0u);
    // The second write of the same list is refused as a whole with an error word.
    Faults().Add(sim::SFault::ErrorWord(0x8500).On(sim::ES7Service::WriteVar).Times(1));
    EXPECT_EQ(
        TovWriteMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        tov::TOV_A_COMMAND_NOT_POSSIBLE);
    // Operations 17, 18, 31 and 32 write nothing to the trace.
    Bytes buffer(4);
    // The byte and bit reads and writes below are expected to add no lines.
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 4, buffer), 0u);
    ASSERT_EQ(WriteBytes(TovAreaDB, 5, 0, buffer), 0u);
    std::uint8_t bit = 0;
    ASSERT_EQ(
        TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaM, 0, 0, 0, 1, &bit, &error),
        0u);
    ASSERT_EQ(
        TovWriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaM, 0, 0, 0, &one, &error),
        0u);

    // Each line after its time of day; the lines of the file's opening are left out.
    std::vector<std::string> lines;
    std::istringstream trace(
        platform::test::ReadFile(m_Server.LogFile().parent_path() / "Logfile Services.txt"));
    // Lines longer than 14 characters with a colon at index 2 and at index 12 are kept from index
    // 14 on; all others are skipped.
    for (std::string line; std::getline(trace, line);)
        if (line.size() > 14 && line[2] == ':' && line[12] == ':')
            lines.push_back(line.substr(14));
    // Eleven lines, in the order of the calls above.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Read OP-Data DB5 von 6(dez) Anzahl 2(dez) Data: 07 08 ",
                         "Read OP-Data DB5 von 6(dez) Anzahl 2(dez) Data: failed",
                         "Write OP-Data M von 10(dez) Anzahl 2(dez) Data:12 ab Write ok",
                         "Write OP-Data DB, 5 von 6(dez) Anzahl 2(dez) Data: 12 ab Write failed",
                         "Read OP-Data DB5 von 0(dez) Anzahl 3(dez) Data: 01 02 03 ",
                         "Read OP-Data DB5 von 10(dez) Anzahl 2(dez) Data: failed",
                         "Read OP-Data DB5 von 20(dez) Anzahl 1(dez) Data: 15 ",
                         "Read OP-Data DB5 von 100(dez) Anzahl 3(dez) Data: ",
                         "Read OP-Data A von 4(dez) Anzahl 1(dez) Data: ",
                         "Read OP-Data DB5 von 100(dez) Anzahl 3(dez) Data: failed",
                         "Read OP-Data A von 4(dez) Anzahl 1(dez) Data: failed",
                     }));
}

// Runs each VariableTest case once for each line kind, named by PrintLineKind.
INSTANTIATE_TEST_SUITE_P(Lines, VariableTest, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);

namespace
{
// The cases of MPI lines alone, whose PDU size a client may set.
class VariableMpiTest : public VariableTest
{
protected:
    // Passes the MPI kind to the base instead of a test parameter, so this fixture is used with
    // TEST_F.
    VariableMpiTest() : VariableTest(tovcom::test::ELineKind::Mpi) {}
    TovResult SetPduSize(std::int32_t lPduSize)
    {
        return TovSetPDUSize(&m_Context, m_hClient, m_hAdapter, m_hLine, lPduSize);
    }
};
} // namespace

TEST_F(VariableMpiTest, PiecesFollowThePduSizeOfTheLineAndATooSmallOneSendsNothing)
{
    StartAll("");
    if (IsSkipped())
        return;
    const Bytes db = Ramp(300);
    ASSERT_TRUE(Cpu().Poke(sim::EArea::DataBlock, 5, 0, db));
    // 82 bytes per read answer and 72 per write request.
    ASSERT_EQ(SetPduSize(100), 0u);
    Bytes buffer(300);
    std::uint32_t reads = ReadJobs(), writes = WriteJobs();
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 300, buffer), 0u);
    EXPECT_EQ(buffer, db);
    // 82 + 82 + 82 + 54: four jobs.
    EXPECT_EQ(ReadJobs() - reads, 4u);
    const Bytes data = Ramp(300, 9);
    ASSERT_EQ(WriteBytes(TovAreaDB, 5, 0, data), 0u);
    EXPECT_EQ(Cpu().Peek(sim::EArea::DataBlock, 5, 0, 300), data);
    // 4 × 72 = 288, plus 12: five jobs.
    EXPECT_EQ(WriteJobs() - writes, 5u);

    // Room for the overhead alone: the job ends before anything is sent.
    reads = ReadJobs();
    writes = WriteJobs();
    // 28 leaves 28 - 28 = 0 for write data but 28 - 18 = 10 for a read answer.
    ASSERT_EQ(SetPduSize(28), 0u);
    EXPECT_EQ(WriteBytes(TovAreaDB, 5, 0, Bytes{1, 2}), 0xE000F925u);
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 10, buffer), 0u); // 10 bytes fit a read answer
    ASSERT_EQ(SetPduSize(18), 0u);
    // 18 leaves no room for read data.
    EXPECT_EQ(ReadBytes(TovAreaDB, 5, 0, 2, buffer), 0xE000F825u);
    // Counters are read whole: one needs 2 bytes besides the overhead.
    ASSERT_EQ(SetPduSize(19), 0u);
    std::uint8_t counter[2];
    EXPECT_EQ(TovReadCounterWords(&m_Context, m_hClient, m_hAdapter, m_hLine, 0, 1, 2, counter,
                                  &m_sCpuError),
              0xE000F825u);
    // Of all the jobs since the baseline, only the 10-byte read was sent.
    EXPECT_EQ(ReadJobs() - reads, 1u);
    EXPECT_EQ(WriteJobs(), writes);
}
