/*
 * Drives CFetchWriteSession directly with request bytes, without sockets, and compares the send
 * actions, flattened by Sent into one byte string, with the expected answers. The fixture pokes
 * known bytes into a data block, flags, timers and counters, and builds one session per port on
 * the same CPU, faults and stats, so a write through one can be checked through the CPU. Each
 * fault added with Times(1) hits one request only.
 */
#include "sim/FetchWriteSession.h"
#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

using namespace sim;
using simtest::Cat;
using simtest::Hex;
using simtest::kFetchOk;
using simtest::kWriteOk;
using simtest::ToHex;

namespace
{
ByteVector Fetch(std::uint8_t org, std::uint8_t db, std::uint16_t start, std::uint16_t length)
{
    return BuildFwRequestHeader({kFwOpFetch, org, db, start, length});
}

ByteVector Write(std::uint8_t org, std::uint8_t db, std::uint16_t start, const ByteVector& data)
{
    // Word areas count the length in words, so 4 data bytes for a data block give length 2; byte
    // areas give the byte count.
    const auto length =
        static_cast<std::uint16_t>(IsFwWordArea(org) ? data.size() / 2 : data.size());
    return Cat({BuildFwRequestHeader({kFwOpWrite, org, db, start, length}), data});
}

// All bytes the actions write, in order.
ByteVector Sent(const std::vector<SSendAction>& actions)
{
    ByteVector bytes;
    for (const SSendAction& action : actions)
        bytes.insert(bytes.end(), action.bytes.begin(), action.bytes.end());
    return bytes;
}

class FetchWriteSession : public ::testing::Test
{
protected:
    FetchWriteSession()
    {
        m_Cpu.Poke(EArea::DataBlock, 1, 10, Hex("12 34 56 78"));
        m_Cpu.Poke(EArea::Flags, 0, 5, Hex("AB CD"));
        m_Cpu.Poke(EArea::Timers, 0, 3, Hex("11 23"));
        m_Cpu.Poke(EArea::Counters, 0, 3, Hex("01 23 09 99"));
    }
    CSimCpu m_Cpu;
    CSimFaults m_Faults;
    CSimStats m_Stats;
    CFetchWriteSession m_Fetch{m_Cpu, m_Faults, EFwPort::Fetch, {}, &m_Stats};
    CFetchWriteSession m_Write{m_Cpu, m_Faults, EFwPort::Write, {}, &m_Stats};
};

TEST_F(FetchWriteSession, FetchesEachAreaInItsUnits)
{
    const struct
    {
        ByteVector request;
        std::string answer;
    } cases[] = {
        // Data blocks: byte start, length in words.
        {Fetch(kFwOrgDataBlock, 1, 10, 2), kFetchOk + " 12 34 56 78"},
        {Fetch(kFwOrgExtendedDataBlock, 1, 12, 1), kFetchOk + " 56 78"},
        // Flags: bytes.
        {Fetch(kFwOrgFlags, 0, 5, 2), kFetchOk + " AB CD"},
        // Timers and counters: element number and count.
        {Fetch(kFwOrgTimers, 0, 3, 1), kFetchOk + " 11 23"},
        {Fetch(kFwOrgCounters, 0, 3, 2), kFetchOk + " 01 23 09 99"},
        // Refusals: the header alone with the error number.
        {Fetch(kFwOrgDataBlock, 9, 0, 1), "53 35 10 01 03 06 0F 03 02 FF 07 00 00 00 00 00"},
        {Fetch(kFwOrgDataBlock, 1, 254, 2), "53 35 10 01 03 06 0F 03 03 FF 07 00 00 00 00 00"},
        {Fetch(kFwOrgSystemFlags, 0, 0, 1), "53 35 10 01 03 06 0F 03 06 FF 07 00 00 00 00 00"},
        // Nothing asked for: the header alone without error.
        {Fetch(kFwOrgFlags, 0, 0, 0), kFetchOk},
    };
    // DB1 from byte 10 for 2 words gives 4 bytes; the extended block from byte 12 for 1 word gives
    // 56 78; timer 3 and counters 3 and 4 take two bytes each. A missing block, start 254 for 2
    // words and the system flags give the header alone with error 02, 03 and 06.
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(Sent(m_Fetch.Feed(c.request))), c.answer) << ToHex(c.request);
    // Refused and empty fetches still count as requests: all nine.
    EXPECT_EQ(m_Stats.Requests(ES7Service::Fetch), std::size(cases));
    EXPECT_FALSE(m_Fetch.IsClosed());
}

TEST_F(FetchWriteSession, WordAddressedBlocksCountTheStartInWords)
{
    CFetchWriteSession s5(m_Cpu, m_Faults, EFwPort::Fetch, {.bWordAddressedBlocks = true});
    // Start 5 counts words here, which is byte 10, so the answer is 12 34.
    EXPECT_EQ(ToHex(Sent(s5.Feed(Fetch(kFwOrgDataBlock, 1, 5, 1)))), kFetchOk + " 12 34");
}

TEST_F(FetchWriteSession, WritesAndAcknowledges)
{
    EXPECT_EQ(ToHex(Sent(m_Write.Feed(Write(kFwOrgDataBlock, 1, 20, Hex("CA FE 00 01"))))),
              kWriteOk);
    EXPECT_EQ(m_Cpu.Peek(EArea::DataBlock, 1, 20, 4), Hex("CA FE 00 01"));
    EXPECT_EQ(ToHex(Sent(m_Write.Feed(Write(kFwOrgOutputs, 0, 7, Hex("5A"))))), kWriteOk);
    EXPECT_EQ(m_Cpu.Peek(EArea::Outputs, 0, 7, 1), Hex("5A"));
    EXPECT_EQ(ToHex(Sent(m_Write.Feed(Write(kFwOrgCounters, 0, 1, Hex("00 07"))))), kWriteOk);
    EXPECT_EQ(m_Cpu.Peek(EArea::Counters, 0, 1, 1), Hex("00 07"));
    // A block that is not there.
    EXPECT_EQ(ToHex(Sent(m_Write.Feed(Write(kFwOrgDataBlock, 9, 0, Hex("00 01"))))),
              "53 35 10 01 03 04 0F 03 02 FF 07 00 00 00 00 00");
    // The refused write counts too, making four.
    EXPECT_EQ(m_Stats.Requests(ES7Service::Write), 4u);
}

TEST_F(FetchWriteSession, FollowsTheStreamInAnyPieces)
{
    const ByteVector two =
        Cat({Write(kFwOrgFlags, 0, 0, Hex("01 02 03")), Write(kFwOrgFlags, 0, 3, Hex("04"))});
    ByteVector sent;
    // The session keeps partial requests between Feed calls; both writes are answered and applied.
    for (std::uint8_t byte : two)
    {
        const ByteVector out = Sent(m_Write.Feed(ByteVector{byte}));
        sent.insert(sent.end(), out.begin(), out.end());
    }
    EXPECT_EQ(ToHex(sent), kWriteOk + " " + kWriteOk);
    EXPECT_EQ(m_Cpu.Peek(EArea::Flags, 0, 0, 4), Hex("01 02 03 04"));
}

TEST_F(FetchWriteSession, ClosesOnTheOtherOpCodeOrABrokenHeader)
{
    const std::vector<SSendAction> wrongPort = m_Fetch.Feed(Write(kFwOrgFlags, 0, 0, Hex("01")));
    ASSERT_EQ(wrongPort.size(), 1u);
    EXPECT_TRUE(wrongPort[0].bClose);
    EXPECT_TRUE(m_Fetch.IsClosed());
    // A closed session ignores all further bytes.
    EXPECT_TRUE(m_Fetch.Feed(Fetch(kFwOrgFlags, 0, 0, 1)).empty());

    ByteVector broken = Fetch(kFwOrgFlags, 0, 0, 1);
    // Spoils the second byte of the header.
    broken[1] = '7';
    CFetchWriteSession other(m_Cpu, m_Faults, EFwPort::Fetch, {}, &m_Stats);
    const std::vector<SSendAction> actions = other.Feed(broken);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0].bClose);
    // One rejection per closed session, and the write sent to the fetch port changed no flag.
    EXPECT_EQ(m_Stats.Rejected(), 2u);
    EXPECT_EQ(m_Cpu.Peek(EArea::Flags, 0, 0, 1), Hex("00"));
}

TEST_F(FetchWriteSession, FaultsShapeTheAnswer)
{
    const ByteVector request = Fetch(kFwOrgDataBlock, 1, 10, 1);
    const std::string good = kFetchOk + " 12 34";

    m_Faults.Add(SFault::ErrorByte(2).Times(1));
    // ErrorByte puts the number in the header and leaves out the data.
    EXPECT_EQ(ToHex(Sent(m_Fetch.Feed(request))),
              "53 35 10 01 03 06 0F 03 02 FF 07 00 00 00 00 00");

    m_Faults.Add(SFault::HeaderOnly().Times(1));
    EXPECT_EQ(ToHex(Sent(m_Fetch.Feed(request))), kFetchOk);

    m_Faults.Add(SFault::CorruptByte(5, 0x04).Times(1));
    // CorruptByte overwrites header byte 5 with 04 but keeps the data.
    EXPECT_EQ(ToHex(Sent(m_Fetch.Feed(request))),
              "53 35 10 01 03 04 0F 03 00 FF 07 00 00 00 00 00 12 34");

    m_Faults.Add(SFault::NoAnswer().On(ES7Service::Fetch).Times(1));
    EXPECT_TRUE(m_Fetch.Feed(request).empty());

    m_Faults.Add(SFault::Delay(700).Times(1));
    std::vector<SSendAction> actions = m_Fetch.Feed(request);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].uDelayMs, 700u);
    EXPECT_EQ(ToHex(actions[0].bytes), good);

    m_Faults.Add(SFault::Split(16, 300).Times(1));
    actions = m_Fetch.Feed(request);
    // Split(16, 300): the 16-byte header at once, the data as a second action after 300 ms.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(ToHex(actions[0].bytes), kFetchOk);
    EXPECT_EQ(actions[1].uDelayMs, 300u);
    EXPECT_EQ(ToHex(actions[1].bytes), "12 34");

    // Coalesced: the held answer goes out in one piece with the next one.
    m_Faults.Add(SFault::Hold().Times(1));
    EXPECT_TRUE(m_Fetch.Feed(request).empty());
    m_Cpu.Poke(EArea::DataBlock, 1, 10, Hex("00 07"));
    actions = m_Fetch.Feed(request);
    ASSERT_EQ(actions.size(), 1u);
    // The held answer carries 12 34 as read when it was held, although the block now holds 00 07.
    EXPECT_EQ(ToHex(actions[0].bytes), good + " " + kFetchOk + " 00 07");

    m_Faults.Add(SFault::Drop().Times(1));
    actions = m_Fetch.Feed(request);
    ASSERT_EQ(actions.size(), 1u);
    // Drop gives a close action in place of the answer.
    EXPECT_TRUE(actions[0].bClose);
}

TEST_F(FetchWriteSession, ARefusedWriteChangesNothingAndASilentOneDoes)
{
    m_Faults.Add(SFault::ErrorByte(3).On(ES7Service::Write).Times(1));
    EXPECT_EQ(ToHex(Sent(m_Write.Feed(Write(kFwOrgFlags, 0, 0, Hex("01"))))),
              "53 35 10 01 03 04 0F 03 03 FF 07 00 00 00 00 00");
    // The refusal comes before the write is applied: flag byte 0 stays 00.
    EXPECT_EQ(m_Cpu.Peek(EArea::Flags, 0, 0, 1), Hex("00"));
    m_Faults.Add(SFault::NoAnswer().On(ES7Service::Write).Times(1));
    EXPECT_TRUE(m_Write.Feed(Write(kFwOrgFlags, 0, 0, Hex("02"))).empty());
    // NoAnswer only suppresses the acknowledgement; the data are stored.
    EXPECT_EQ(m_Cpu.Peek(EArea::Flags, 0, 0, 1), Hex("02"));
}
} // namespace
