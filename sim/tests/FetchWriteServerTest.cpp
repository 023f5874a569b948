/*
 * Checks the fetch/write front end of a CSimPlc through real loopback sockets: a write on the
 * write port seen by a fetch on the fetch port, timing faults as they reach a client, and the park
 * file keys that turn the front end on. Each test binds its own 127.0.0.x address and lets the
 * system pick the ports.
 */
#include "sim/SimPark.h"
#include "sim/tests/SimTestUtil.h"

#include <gtest/gtest.h>

using namespace sim;
using simtest::CTestIsoClient;
using simtest::Hex;
using simtest::kFetchOk;
using simtest::ToHex;

namespace
{
// Settings with the ISO port free and the fetch/write front end on at its default settings.
SSimPlcSettings FetchWriteOn(const char* address)
{
    SSimPlcSettings settings;
    settings.iso.sAddress = address;
    settings.iso.uPort = 0;
    settings.fetchWrite = SFetchWriteSettings{};
    return settings;
}

ByteVector FetchDb1(std::uint16_t start, std::uint16_t words)
{
    return BuildFwRequestHeader({kFwOpFetch, kFwOrgDataBlock, 1, start, words});
}

TEST(FetchWriteServer, WritesOnTheWritePortAndFetchesOnTheFetchPort)
{
    CSimPlc plc(FetchWriteOn("127.0.0.171"));
    ASSERT_EQ(plc.Start(), 0);
    ASSERT_NE(plc.FetchWrite(), nullptr);
    const std::uint16_t fetchPort = plc.FetchWrite()->FetchPort();
    const std::uint16_t writePort = plc.FetchWrite()->WritePort();
    ASSERT_NE(fetchPort, 0);
    ASSERT_NE(writePort, 0);
    ASSERT_NE(fetchPort, writePort);

    CTestIsoClient writer, reader;
    ASSERT_TRUE(writer.Connect("127.0.0.171", writePort));
    ASSERT_TRUE(reader.Connect("127.0.0.171", fetchPort));
    // Data blocks are counted in words: length 1 is the two bytes BE EF at byte 4 of DB1, which
    // the fetch of start 4, length 1 reads back.
    ByteVector write = BuildFwRequestHeader({kFwOpWrite, kFwOrgDataBlock, 1, 4, 1});
    write.insert(write.end(), {0xBE, 0xEF});
    ASSERT_TRUE(writer.SendRaw(write));
    EXPECT_EQ(ToHex(writer.ReceiveBytes(16)), "53 35 10 01 03 04 0F 03 00 FF 07 00 00 00 00 00");
    ASSERT_TRUE(reader.SendRaw(FetchDb1(4, 1)));
    // 18 bytes: the 16-byte answer header and the two data bytes.
    EXPECT_EQ(ToHex(reader.ReceiveBytes(18)), kFetchOk + " BE EF");
    // Counted over both ports, one connection each.
    EXPECT_EQ(plc.FetchWrite()->OpenConnections(), 2u);

    plc.FetchWrite()->DropConnections();
    EXPECT_TRUE(reader.PeerClosed());
    EXPECT_TRUE(writer.PeerClosed());
}

TEST(FetchWriteServer, SplitHeldAndLateAnswersReachTheSocketAsScripted)
{
    CSimPlc plc(FetchWriteOn("127.0.0.172"));
    ASSERT_EQ(plc.Start(), 0);
    plc.Cpu().Poke(EArea::DataBlock, 1, 0, Hex("01 02 03 04"));
    CTestIsoClient reader;
    ASSERT_TRUE(reader.Connect("127.0.0.172", plc.FetchWrite()->FetchPort()));

    // Split after the header: the data follow in a second piece.
    plc.Faults().Add(SFault::Split(16, 300).Times(1));
    ASSERT_TRUE(reader.SendRaw(FetchDb1(0, 2)));
    // The header arrives alone; the data follow 300 ms later, well within the 5 s ReceiveSome
    // waits.
    EXPECT_EQ(ToHex(reader.ReceiveSome(64, 5000)), kFetchOk);
    EXPECT_EQ(ToHex(reader.ReceiveSome(64, 5000)), "01 02 03 04");

    // Held: nothing for the first fetch, both answers with the second.
    plc.Faults().Add(SFault::Hold().Times(1));
    ASSERT_TRUE(reader.SendRaw(FetchDb1(0, 1)));
    // The held answer is not sent: 200 ms pass with nothing received.
    EXPECT_TRUE(reader.ReceiveSome(64, 200).empty());
    ASSERT_TRUE(reader.SendRaw(FetchDb1(2, 1)));
    // 36 bytes: two answers of 16 header and 2 data bytes, sent together.
    EXPECT_EQ(ToHex(reader.ReceiveBytes(36)), kFetchOk + " 01 02 " + kFetchOk + " 03 04");

    // Late: the answer comes after the delay.
    plc.Faults().Add(SFault::Delay(300).Times(1));
    ASSERT_TRUE(reader.SendRaw(FetchDb1(0, 1)));
    // 100 ms are too short for the 300 ms delay.
    EXPECT_TRUE(reader.ReceiveSome(64, 100).empty());
    EXPECT_EQ(ToHex(reader.ReceiveSome(64, 5000)), kFetchOk + " 01 02");
}

TEST(FetchWriteServer, ParkKeysAddTheFrontEnd)
{
    const auto ini = platform::CIniFile::Parse(
        "[A]\r\nAddress=127.0.0.173\r\nFetchPort=2000\r\nWritePort=2001\r\n"
        "[B]\r\nAddress=127.0.0.174\r\n"
        "[C]\r\nAddress=127.0.0.175\r\nFetchPort=2000\r\n"
        "[D]\r\nAddress=127.0.0.176\r\nFetchPort=2000\r\nWritePort=2000\r\n"
        "[E]\r\nAddress=127.0.0.177\r\nPort=2000\r\nFetchPort=2000\r\nWritePort=2001\r\n");
    // A and B are kept; C lacks WritePort, D gives both the same port and E gives the fetch port
    // that Port already uses, and each of these is left out with an error.
    const SParkConfig config = ReadParkConfig(ini);
    ASSERT_EQ(config.plcs.size(), 2u);
    ASSERT_TRUE(config.plcs[0].settings.fetchWrite);
    EXPECT_EQ(config.plcs[0].settings.fetchWrite->uFetchPort, 2000);
    EXPECT_EQ(config.plcs[0].settings.fetchWrite->uWritePort, 2001);
    // Without the keys there is no front end.
    EXPECT_FALSE(config.plcs[1].settings.fetchWrite);
    EXPECT_EQ(config.errors, (std::vector<std::string>{"[C] FetchPort/WritePort: invalid value",
                                                       "[D] FetchPort/WritePort: invalid value",
                                                       "[E] FetchPort/WritePort: invalid value"}));
    // Free ports for tests: the fetch/write ports go free as well.
    const SParkConfig free = ReadParkConfig(ini, 0);
    EXPECT_EQ(free.plcs[0].settings.fetchWrite->uFetchPort, 0);
    EXPECT_EQ(free.plcs[0].settings.fetchWrite->uWritePort, 0);
    // Only a port override of 0 frees them; with 10102 the fetch port stays 2000.
    EXPECT_EQ(ReadParkConfig(ini, 10102).plcs[0].settings.fetchWrite->uFetchPort, 2000);
}
} // namespace
