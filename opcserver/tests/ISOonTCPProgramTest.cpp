// The tagserver program on an ISO-on-TCP project, against a simulated CPU on
// its own loopback address, watched by opcclient.

#include "opcserver/tests/TagServerProcess.h"

#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tagserver::test;

namespace
{
constexpr const char* kIsoPlcAddress = "127.0.0.150";

class ISOonTCPProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A free port, which the station names: port 102 would need privileges
        // and would be shared with other test runs on this machine.
        ASSERT_EQ(StartPlc(), 0);
        std::ofstream(m_Server.IniFolder() / "Tagserver.ini")
            << "[General]\r\nUsedSeparator=/\r\n\r\n[Plant]\r\nProtocol=ISOoverTCPIP\r\n"
               "Configuration=Plant.ini\r\n";
        std::ofstream(m_Server.IniFolder() / "Plant.ini")
            << "[General]\r\nLocalIPAddress=0.0.0.0\r\n\r\n[Oven]\r\nRemoteIPAddress="
            << kIsoPlcAddress << "\r\nRemotePort=" << m_uPort
            << "\r\nSlotNo=2\r\nPingEnabled=0\r\nCyclicTime=20\r\nVariables=Oven.csv\r\n"
               "DynamicTags=rw\r\n";
        std::ofstream(m_Server.IniFolder() / "Oven.csv")
            << "Speed;MW10;RW\r\nLevel;DB1,INT4;RO\r\n";
    }

    // 0, or the errno of the failed listen; a CPU started again takes the port of the first.
    int StartPlc(const sim::SCpuConfig& cpu = {})
    {
        sim::SSimPlcSettings settings;
        settings.cpu = cpu;
        settings.iso.sAddress = kIsoPlcAddress;
        settings.iso.uPort = m_uPort;
        m_pPlc = std::make_unique<sim::CSimPlc>(settings);
        const int iError = m_pPlc->Start();
        m_uPort = m_pPlc->Port();
        return iError;
    }
    void SetSpeed(std::uint16_t uSpeed)
    {
        m_pPlc->Cpu().Poke(sim::EArea::Flags, 0, 10,
                           sim::ByteVector{static_cast<std::uint8_t>(uSpeed >> 8),
                                           static_cast<std::uint8_t>(uSpeed)});
    }

    platform::test::CTestFolder m_Folder{"tagserver-iso"};
    CTagServerProcess m_Server{m_Folder.Path()};
    std::unique_ptr<sim::CSimPlc> m_pPlc;
    std::uint16_t m_uPort = 0;
};
} // namespace

TEST_F(ISOonTCPProgramTest, WatchedValuesFollowThePlcThroughItsStop)
{
    SetSpeed(258);
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
    COpcClientWatch watch({"Oven/Speed", "Oven/Level"});
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.WaitForValue("Oven/Speed", "0x00C0", "258")) << watch.Seen();

    SetSpeed(515);
    ASSERT_TRUE(watch.WaitForValue("Oven/Speed", "0x00C0", "515")) << watch.Seen();

    // The CPU goes away: communication failure, the value stays.
    m_pPlc.reset();
    ASSERT_TRUE(watch.WaitForValue("Oven/Speed", "0x0018", "515")) << watch.Seen();

    ASSERT_EQ(StartPlc(), 0);
    SetSpeed(777);
    ASSERT_TRUE(watch.WaitForValue("Oven/Speed", "0x00C0", "777")) << watch.Seen();

    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("write Oven/Speed 1500", lines), 0);
    EXPECT_EQ(m_pPlc->Cpu().Peek(sim::EArea::Flags, 0, 10, 2), (sim::ByteVector{0x05, 0xDC}));
    EXPECT_TRUE(watch.WaitForValue("Oven/Speed", "0x00C0", "1500")) << watch.Seen();
    EXPECT_NE(m_Server.Log().find("First good read from Station 127.0.0.150 after connect"),
              std::string::npos);
    EXPECT_EQ(m_Server.Stop(), 0);
}

TEST_F(ISOonTCPProgramTest, AStationReadsAPlcThatAnswersAsOtherS7ServersDo)
{
    // 20 items per job at most, and "object does not exist" with a length field.
    m_pPlc.reset();
    sim::SCpuConfig cpu;
    cpu.uReadItemsPerJob = 20;
    cpu.uRefusedItemLength = 4;
    ASSERT_EQ(StartPlc(cpu), 0);
    // 25 records at the default PDU size of 960, and one item of a missing DB.
    std::ofstream tags(m_Server.IniFolder() / "Oven.csv");
    std::vector<std::string> items;
    for (int i = 0; i < 25; ++i)
    {
        items.push_back("Oven/T" + std::to_string(i));
        tags << "T" << i << ";MW" << i * 20 << ";RO\r\n";
        m_pPlc->Cpu().Poke(sim::EArea::Flags, 0, static_cast<std::uint32_t>(i * 20),
                           sim::ByteVector{0, static_cast<std::uint8_t>(i)});
    }
    tags << "Missing;DB9,W0;RO\r\n";
    tags.close();

    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
    items.push_back("Oven/Missing");
    COpcClientWatch watch(items);
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.WaitForValue("Oven/T24", "0x00C0", "24")) << watch.Seen();
    m_pPlc->Cpu().Poke(sim::EArea::Flags, 0, 0, sim::ByteVector{0, 99});
    ASSERT_TRUE(watch.WaitForValue("Oven/T0", "0x00C0", "99")) << watch.Seen();
    EXPECT_NE(watch.Seen().find("Oven/Missing\t"), std::string::npos) << watch.Seen();
    EXPECT_EQ(
        COpcClientWatch::Fields(watch.Seen().substr(watch.Seen().rfind("Oven/Missing\t"))).at(2),
        "0x0004")
        << watch.Seen();
    EXPECT_NE(m_Server.Log().find("answered only 20 items of a read job"), std::string::npos);
    EXPECT_EQ(m_Server.Stop(), 0);
}

// A text longer than its item is cut as it goes to the PLC; clients see the
// text as the PLC holds it, also before the station reads the item again.
TEST_F(ISOonTCPProgramTest, AnOverlongTextReadsAsThePlcHoldsIt)
{
    // One read at the start and none again during the test: a read after the
    // write shows what the write left in the item.
    std::ofstream(m_Server.IniFolder() / "Plant.ini")
        << "[General]\r\nLocalIPAddress=0.0.0.0\r\n\r\n[Oven]\r\nRemoteIPAddress=" << kIsoPlcAddress
        << "\r\nRemotePort=" << m_uPort
        << "\r\nSlotNo=2\r\nPingEnabled=0\r\nCyclicTime=600000\r\nVariables=Oven.csv\r\n";
    // An S7 STRING[16] and a plain text of 8 bytes.
    std::ofstream(m_Server.IniFolder() / "Oven.csv")
        << "Recipe;DB2,S7STRING0,18;RW\r\nLabel;DB2,STRING20,8;RW\r\n";
    m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 2, 0, sim::ByteVector{16, 3, 'R', 'y', 'e'});
    m_pPlc->Cpu().Poke(sim::EArea::DataBlock, 2, 20,
                       sim::ByteVector{'O', 'l', 'd', 'l', 'a', 'b', 'e', 'l'});

    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
    COpcClientWatch watch({"Oven/Recipe", "Oven/Label"});
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.WaitForValue("Oven/Recipe", "0x00C0", "\"Rye\"")) << watch.Seen();
    ASSERT_TRUE(watch.WaitForValue("Oven/Label", "0x00C0", "\"Oldlabel\"")) << watch.Seen();

    const struct
    {
        const char* szItem;
        const char* szWritten;
        const char* szHeld;
    } cases[] = {{"Oven/Recipe", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\"ABCDEFGHIJKLMNOP\""},
                 {"Oven/Label", "abcdefghijkl", "\"abcdefgh\""}};
    for (const auto& c : cases)
    {
        std::vector<std::string> lines;
        ASSERT_EQ(RunOpcClient(std::string("write ") + c.szItem + " " + c.szWritten, lines), 0)
            << ::testing::PrintToString(lines);
        ASSERT_EQ(RunOpcClient(std::string("read ") + c.szItem, lines), 0)
            << ::testing::PrintToString(lines);
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        const auto fields = COpcClientWatch::Fields(lines[0]);
        ASSERT_GE(fields.size(), 3u) << lines[0];
        EXPECT_EQ(fields[1], c.szHeld) << c.szItem;
        EXPECT_EQ(fields[2], "0x00C0") << c.szItem;
    }
    EXPECT_EQ(m_pPlc->Cpu().Peek(sim::EArea::DataBlock, 2, 0, 18),
              (sim::ByteVector{16, 16, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',
                               'M', 'N', 'O', 'P'}));
    EXPECT_EQ(m_pPlc->Cpu().Peek(sim::EArea::DataBlock, 2, 20, 8),
              (sim::ByteVector{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    EXPECT_EQ(m_Server.Stop(), 0);
}
