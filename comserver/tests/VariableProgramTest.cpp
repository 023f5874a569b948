// The variable services end to end over ISO-on-TCP: the client library
// against tovcomsrv -debug and the simulated PLC, with a PDU of 240 bytes
// as on an MPI line.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "comserver/tests/IsoPlcTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using tovcom::test::CIsoPlcTest;

namespace
{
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
    Bytes item(14);
    std::memcpy(item.data(), &tag, 4);
    EXPECT_EQ(FormatAnyPtrForDataTypes(item.data() + 4, TovAreaDB, 5, start, count, 0), 0u);
    return item;
}

class VariableTest : public CIsoPlcTest
{
protected:
    TovResult ReadBytes(std::int32_t area, std::int32_t db, std::int32_t start, std::int32_t count,
                        Bytes& buffer)
    {
        m_sCpuError = -1;
        return TovReadBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, area, db, start, count,
                            static_cast<std::int32_t>(buffer.size()), buffer.data(), &m_sCpuError);
    }
    TovResult WriteBytes(std::int32_t area, std::int32_t db, std::int32_t start, const Bytes& data)
    {
        return TovWriteBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, area, db, start,
                             static_cast<std::int32_t>(data.size()), data.data(), &m_sCpuError);
    }
    std::uint32_t ReadJobs() { return Sim().Stats().Requests(sim::ES7Service::ReadVar); }

    std::int16_t m_sCpuError = 0;
};
} // namespace

TEST_F(VariableTest, ReadsInPiecesOfThePduAndCountersInElements)
{
    StartAll("127.0.12.1");
    if (IsSkipped())
        return;
    const Bytes db = Ramp(300);
    ASSERT_TRUE(Sim().Cpu().Poke(sim::EArea::DataBlock, 5, 0, db));
    Bytes buffer(300);
    std::uint32_t jobs = ReadJobs();
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 300, buffer), 0u);
    EXPECT_EQ(buffer, db);
    EXPECT_EQ(m_sCpuError, 0);
    EXPECT_EQ(ReadJobs() - jobs, 2u); // 222 and 78 bytes

    // A short buffer takes what fits.
    Bytes small(16);
    ASSERT_EQ(ReadBytes(TovAreaDB, 5, 0, 20, small), 0u);
    EXPECT_EQ(small, Ramp(16));

    // 10 counters answer 20 bytes.
    const Bytes counters = Ramp(20, 0x40);
    ASSERT_TRUE(Sim().Cpu().Poke(sim::EArea::Counters, 0, 3, counters));
    Bytes words(20);
    ASSERT_EQ(TovReadCounterWords(&m_Context, m_hClient, m_hAdapter, m_hLine, 3, 10, 20,
                                  words.data(), &m_sCpuError),
              0u);
    EXPECT_EQ(words, counters);

    // An area outside TovArea sends nothing.
    jobs = ReadJobs();
    EXPECT_EQ(ReadBytes(6, 0, 0, 4, buffer), tov::TOV_E_INVALID_ANYPTR_REGION);
    EXPECT_EQ(ReadJobs(), jobs);
    EXPECT_EQ(TovReadBytes(&m_Context, m_hClient, m_hAdapter, 9999, TovAreaDB, 5, 0, 1, 1,
                           buffer.data(), nullptr),
              tov::TOV_E_INVALID_PARAMETER_4);
}

TEST_F(VariableTest, WritesOfBytesCountersAndBits)
{
    StartAll("127.0.12.2");
    if (IsSkipped())
        return;
    const Bytes data = Ramp(300, 7);
    ASSERT_EQ(WriteBytes(TovAreaDB, 5, 50, data), 0u);
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::DataBlock, 5, 50, 300), data);

    // Counters are written in bytes: 2 per counter.
    const Bytes counters = {0x00, 0x11, 0x00, 0x22};
    ASSERT_EQ(TovWriteCounterWords(&m_Context, m_hClient, m_hAdapter, m_hLine, 8, 4,
                                   counters.data(), &m_sCpuError),
              0u);
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::Counters, 0, 8, 2), counters);
    EXPECT_EQ(TovWriteCounterWords(&m_Context, m_hClient, m_hAdapter, m_hLine, 8, 3,
                                   counters.data(), &m_sCpuError),
              tov::TOV_E_INVALID_AMOUNT);

    const std::uint8_t one = 1;
    ASSERT_EQ(TovWriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaM, 0, 12, 5, &one,
                          &m_sCpuError),
              0u);
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::Flags, 0, 12, 1), Bytes{0x20});
    std::uint8_t bit = 0xFF;
    ASSERT_EQ(TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaM, 0, 12, 5, 1, &bit,
                         &m_sCpuError),
              0u);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaTimer, 0, 12, 5, 1,
                         &bit, &m_sCpuError),
              tov::TOV_E_INVALID_ANYPTR_REGION);

    ASSERT_EQ(TovWriteMerkerBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, 100, 3, data.data(),
                                  &m_sCpuError),
              0u);
    Bytes flags(3);
    ASSERT_EQ(TovReadMerkerBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, 100, 3, 3,
                                 flags.data(), &m_sCpuError),
              0u);
    EXPECT_EQ(flags, Bytes(data.begin(), data.begin() + 3));
}

TEST_F(VariableTest, RefusalsOfTheCpu)
{
    StartAll("127.0.12.3");
    if (IsSkipped())
        return;
    Bytes buffer(4);
    Sim().Faults().Add(sim::SFault::ErrorWord(0x8500).On(sim::ES7Service::ReadVar).Times(2));
    // The job framework answers its job code and no error word.
    EXPECT_EQ(ReadBytes(TovAreaDB, 5, 0, 4, buffer), 0xA000F824u);
    EXPECT_EQ(m_sCpuError, 0);
    // The direct exchange gives the CPU's error word.
    std::uint8_t pointer[10];
    ASSERT_EQ(FormatAnyPtrForDataTypes(pointer, TovAreaDB, 5, 0, 4, 0), 0u);
    std::int32_t length = -1;
    std::uint8_t* data = nullptr;
    std::int16_t error = 0;
    EXPECT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, pointer, &length,
                                   &data, &error),
              tov::TOV_A_COMMAND_NOT_POSSIBLE);
    EXPECT_EQ(static_cast<std::uint16_t>(error), 0x8500);
    EXPECT_EQ(length, 0);
    std::free(data);

    Sim().Faults().Add(sim::SFault::ItemReturnCode(0, 0x0A).On(sim::ES7Service::ReadVar).Times(2));
    EXPECT_EQ(ReadBytes(TovAreaDB, 5, 0, 4, buffer), 0xA000F82Bu);
    std::uint8_t bit = 0;
    EXPECT_EQ(TovReadBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 0, 1, &bit,
                         &m_sCpuError),
              tov::TOV_A_CANNOT_READ_DATA);
    Sim().Faults().Add(sim::SFault::ItemReturnCode(0, 0x05).On(sim::ES7Service::WriteVar).Times(2));
    EXPECT_EQ(WriteBytes(TovAreaDB, 5, 0, buffer), 0xA000F92Cu);
    const std::uint8_t one = 1;
    EXPECT_EQ(TovWriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 0, &one,
                          &m_sCpuError),
              tov::TOV_A_CANNOT_WRITE_DATA);
}

TEST_F(VariableTest, DataTypesWithTheCallersPointer)
{
    StartAll("127.0.12.4");
    if (IsSkipped())
        return;
    ASSERT_TRUE(Sim().Cpu().Poke(sim::EArea::DataBlock, 5, 6, Bytes{0xAB, 0xCD}));
    // A WORD pointer: the CPU answers transport size 4 with 16 bits.
    const std::uint8_t word[10] = {0x10, 0x04, 0x00, 0x01, 0x00, 0x05, 0x84, 0x00, 0x00, 0x30};
    std::int32_t length = -1;
    std::uint8_t* data = nullptr;
    std::int16_t error = 0;
    EXPECT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 9, word, &length,
                                   &data, &error),
              tov::TOV_E_INVALID_PARAMETER_5);
    ASSERT_EQ(TovRPC_ReadDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, word, &length,
                                   &data, &error),
              0u);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(Bytes(data, data + 2), (Bytes{0xAB, 0xCD}));
    std::free(data);

    Bytes write(word, word + 10);
    write.insert(write.end(), {0x12, 0x34});
    ASSERT_EQ(
        TovRPC_WriteDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 12, write.data(), &error),
        0u);
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::DataBlock, 5, 6, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(
        TovRPC_WriteDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 9, write.data(), &error),
        tov::TOV_E_INVALID_PARAMETER_5);
    EXPECT_EQ(TovRPC_WriteBit(&m_Context, m_hClient, m_hAdapter, m_hLine, 10, write.data(), &error),
              tov::TOV_E_INVALID_PARAMETER_5);
}

TEST_F(VariableTest, MultipleReadOfEighteenItemsWalksToNoMoreData)
{
    StartAll("127.0.12.5");
    if (IsSkipped())
        return;
    const Bytes db = Ramp(200);
    ASSERT_TRUE(Sim().Cpu().Poke(sim::EArea::DataBlock, 5, 0, db));
    TovMultipleReadList list;
    ASSERT_EQ(Tov_MRL_Request_Init(&list), 0u);
    for (std::int32_t i = 0; i < 18; ++i) // 18 items of i % 3 + 1 bytes from byte 10 * i
        ASSERT_EQ(Tov_MRL_Request_Add(&list, 1000 + i, TovAreaDB, 5, 10 * i, i % 3 + 1), 0u);
    TovMultipleResponse response;
    std::int16_t error = -1;
    ASSERT_EQ(
        TovReadMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        0u);
    std::int32_t tag = 0, status = 0, count = 0;
    std::uint8_t* data = nullptr;
    for (std::int32_t i = 0; i < 18; ++i)
    {
        ASSERT_EQ(Tov_MRL_Response_Next(&response, &tag, &status, &count, &data), 0u) << i;
        EXPECT_EQ(tag, 1000 + i);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(count, i % 3 + 1);
        EXPECT_EQ(Bytes(data, data + count),
                  Bytes(db.begin() + 10 * i, db.begin() + 10 * i + count));
    }
    EXPECT_EQ(Tov_MRL_Response_Next(&response, &tag, &status, &count, &data),
              tov::TOV_I_NO_MORE_DATA);
}

TEST_F(VariableTest, MultipleReadOfARefusedItemAndLengthChecks)
{
    StartAll("127.0.12.6");
    if (IsSkipped())
        return;
    ASSERT_TRUE(Sim().Cpu().Poke(sim::EArea::DataBlock, 5, 0, Ramp(40)));
    const Bytes garbage(266, 0);
    std::int32_t length = -1;
    std::uint8_t* records = nullptr;
    std::int16_t error = 0;
    for (std::int32_t n : {0, 13, 15, 266})
        EXPECT_EQ(TovRPC_ReadMultipleDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, n,
                                               garbage.data(), &length, &records, &error),
                  tov::TOV_E_INVALID_PARAMETER_5)
            << n;

    // The second item refused; the third follows its 4 bytes at an even offset.
    Bytes items = Item(1, 0, 3);
    for (const Bytes& item : {Item(2, 10, 2), Item(3, 20, 2)})
        items.insert(items.end(), item.begin(), item.end());
    Sim().Faults().Add(sim::SFault::ItemReturnCode(1, 0x0A).On(sim::ES7Service::ReadVar).Times(1));
    ASSERT_EQ(TovRPC_ReadMultipleDataTypes(&m_Context, m_hClient, m_hAdapter, m_hLine, 42,
                                           items.data(), &length, &records, &error),
              0u);
    // Records: 8 + 3, 8 + 0, 8 + 2 bytes.
    ASSERT_EQ(length, 29);
    std::int16_t status = 0;
    std::uint16_t count = 0;
    std::memcpy(&status, records + 11 + 4, 2);
    std::memcpy(&count, records + 11 + 6, 2);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Bytes(records + 27, records + 29), (Bytes{21, 22}));
    std::free(records);
}

TEST_F(VariableTest, MultipleWritesAnswerARecordPerItem)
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
    ASSERT_EQ(Tov_MWL_Request_Add_Bit(&list, 12, TovAreaQ, 0, 4, 2, &one), 0u);
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 13, TovAreaCounter, 0, 9, 1, counter.data()), 0u);
    TovMultipleResponse response;
    std::int16_t error = -1;
    ASSERT_EQ(
        TovWriteMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        0u);
    std::int32_t tag = 0, result = -5;
    for (std::int32_t expected : {11, 12, 13})
    {
        ASSERT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), 0u);
        EXPECT_EQ(tag, expected);
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), tov::TOV_I_NO_MORE_DATA);
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::DataBlock, 5, 100, 3), three);
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::Outputs, 0, 4, 1), Bytes{0x04});
    EXPECT_EQ(Sim().Cpu().Peek(sim::EArea::Counters, 0, 9, 1), counter);

    // Two items, the second refused by the PLC: the operation succeeds.
    ASSERT_EQ(Tov_MWL_Request_Init(&list), 0u);
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 21, TovAreaDB, 5, 0, 2, counter.data()), 0u);
    ASSERT_EQ(Tov_MWL_Request_Add(&list, 22, TovAreaDB, 5, 2, 2, counter.data()), 0u);
    Sim().Faults().Add(sim::SFault::ItemReturnCode(1, 0x05).On(sim::ES7Service::WriteVar).Times(1));
    ASSERT_EQ(
        TovWriteMultipleBytes(&m_Context, m_hClient, m_hAdapter, m_hLine, &list, &response, &error),
        0u);
    ASSERT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), 0u);
    EXPECT_EQ(tag, 21);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(Tov_MWL_Response_Next(&response, &tag, &result), 0u);
    EXPECT_EQ(tag, 22);
    EXPECT_EQ(result, -1);
}

TEST_F(VariableTest, AnotherClientsAdapterOrLineIsNotValid)
{
    StartAll("127.0.12.8");
    if (IsSkipped())
        return;
    TovContextHandle other = nullptr;
    std::int32_t hOther = 0;
    ASSERT_EQ(TovServerOpen("Other", &other, &hOther), 0u);
    Bytes buffer(4);
    std::int16_t error = 0;
    // Not an owner of the adapter yet.
    EXPECT_EQ(TovReadBytes(&other, hOther, m_hAdapter, m_hLine, TovAreaDB, 5, 0, 4, 4,
                           buffer.data(), &error),
              tov::TOV_E_INVALID_PARAMETER_3);
    std::int32_t hShared = 0;
    ASSERT_EQ(TovISOonTCPCreateAdapter(&other, hOther, "ISO", "", "127.0.0.1", &hShared), 0u);
    ASSERT_EQ(hShared, m_hAdapter);
    // An owner of the adapter, but the line is the first client's.
    EXPECT_EQ(TovReadBytes(&other, hOther, hShared, m_hLine, TovAreaDB, 5, 0, 4, 4, buffer.data(),
                           &error),
              tov::TOV_E_INVALID_PARAMETER_4);
    const std::uint8_t one = 1;
    EXPECT_EQ(TovWriteBit(&other, hOther, hShared, m_hLine, TovAreaM, 0, 0, 0, &one, &error),
              tov::TOV_E_INVALID_PARAMETER_4);
    EXPECT_EQ(TovDisConnect(&other, hOther, hShared, m_hLine), tov::TOV_E_INVALID_PARAMETER_4);
    std::int32_t state = 0;
    EXPECT_EQ(TovGetLineState(&other, hOther, hShared, m_hLine, &state),
              tov::TOV_E_INVALID_LINE_HANDLE);
    // The owner's line is untouched.
    EXPECT_EQ(ReadBytes(TovAreaDB, 5, 0, 4, buffer), 0u);
    TovServerClose(&other);
}
