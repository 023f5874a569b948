// The demo end to end: the example project's PLC park simulated in the test
// (ISO-on-TCP CPUs, the fetch/write Press, two CPUs behind the serial MPI
// adapter on a pseudo terminal), tovcomsrv and tagserver as processes of
// their own on the example project, opcclient as the client. The park moves
// its values only when the test ticks it.

#include "comserver/tests/TovcomSrvProcess.h"
#include "opcserver/tests/TagServerProcess.h"
#include "platform/IniFile.h"
#include "sim/SimPark.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using tagserver::test::ExpectInOrder;
using tagserver::test::RunOpcClient;
using tagserver::test::WaitUntil;

// One line of opcclient read: item, value, quality.
struct SItemState
{
    std::string strValue;
    std::string strQuality;
};

SItemState ReadItem(const std::string& strItem)
{
    std::vector<std::string> lines;
    RunOpcClient("--wait 2000 read " + strItem, lines);
    SItemState state;
    if (lines.empty() || !lines[0].starts_with(strItem + "\t"))
        return state;
    std::istringstream fields(lines[0].substr(strItem.size() + 1));
    std::getline(fields, state.strValue, '\t');
    std::getline(fields, state.strQuality, '\t');
    return state;
}

float RealAt(const sim::ByteVector& bytes)
{
    return bytes.size() < 4 ? 0.0F
                            : std::bit_cast<float>(static_cast<std::uint32_t>(
                                  bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]));
}

// Items of every network kind.
const std::vector<std::string> kIsoItems = {"Oven/Temperature", "Filler/Level", "Packer/Packs"};
const std::vector<std::string> kFetchWriteItems = {"Press/Pressure", "Press/Strokes"};
const std::vector<std::string> kMpiItems = {"Mixer/Speed", "Mixer/Revolutions", "Dosing/Flow"};

class DemoParkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::CIniFile park;
        ASSERT_TRUE(park.Load(fs::path(DEMO_PROJECT) / "plcsim.ini"));
        // Free ports on the park's loopback addresses; the project is told them below.
        const sim::SParkConfig config = sim::ReadParkConfig(park, 0);
        ASSERT_TRUE(config.errors.empty());
        m_pPark = std::make_unique<sim::CSimPark>(config);
        StartPark();

        const fs::path ini = m_TagServer.Root() / "INI";
        fs::copy(DEMO_PROJECT, ini, fs::copy_options::recursive);
        SetStationPorts(ini);
        platform::CIniFile project;
        ASSERT_TRUE(project.Load(ini / "TAGSERVER.ini"));
        project.SetValue("General", "LogTrace", "1");
        ASSERT_TRUE(project.Save(ini / "TAGSERVER.ini"));
        // Detection and stops within a few seconds, not the field's ten or thirty.
        ::setenv("RUVI_TIMEOUTS",
                 "RFC1006Timeout=1500,FetchWriteAnswerTimeout=1500,FetchWriteAckTimeout=1500,"
                 "FetchWriteConnectTimeout=1000,ServerStopPause=100,S7DirectAnswer=1000,"
                 "S7JobAnswer=2000,TovBoneConfirmation=300",
                 1);
        // The COM port of the project's MPI network is the simulated adapter's link.
        const fs::path link = m_pPark->MpiLine()->GetLinkPath();
        m_Tovcom.WriteIni("LogTrace=1\r\n[ComPorts]\r\n" + link.filename().string() + "=" +
                          link.string() + "\r\n");
    }
    void TearDown() override
    {
        m_TagServer.Kill();
        m_Tovcom.Kill();
        ::unsetenv("RUVI_TIMEOUTS");
    }

    void StartPark()
    {
        std::string failure;
        ASSERT_EQ(m_pPark->Start(failure, m_Folder.Path()), 0) << failure;
    }
    // The ports the park listens on, into the stations of the project's network files.
    void SetStationPorts(const fs::path& ini)
    {
        platform::CIniFile cell, pressLine;
        ASSERT_TRUE(cell.Load(ini / "Cell.ini"));
        ASSERT_TRUE(pressLine.Load(ini / "PressLine.ini"));
        for (const auto& plc : m_pPark->Plcs())
        {
            if (cell.GetValue(plc->Name(), "RemoteIPAddress"))
                cell.SetValue(plc->Name(), "RemotePort", std::to_string(plc->Port()));
            if (const sim::CFetchWriteServer* fw = plc->FetchWrite())
            {
                pressLine.SetValue(plc->Name(), "RemotePortRead", std::to_string(fw->FetchPort()));
                pressLine.SetValue(plc->Name(), "RemotePortWrite", std::to_string(fw->WritePort()));
            }
        }
        ASSERT_TRUE(cell.Save(ini / "Cell.ini"));
        ASSERT_TRUE(pressLine.Save(ini / "PressLine.ini"));
    }
    void StartServers()
    {
        m_Tovcom.Start({"-debug"});
        ASSERT_TRUE(m_Tovcom.WaitUntilServing()) << m_Tovcom.Output();
        ASSERT_TRUE(m_TagServer.StartDebug()) << m_TagServer.Output();
    }
    sim::CSimPlc& Plc(const std::string& strName)
    {
        for (const auto& plc : m_pPark->Plcs())
            if (plc->Name() == strName)
                return *plc;
        ADD_FAILURE() << "no PLC " << strName << " in the park";
        return *m_pPark->Plcs().front();
    }
    // Until opcclient reads the item with this quality (at most 30 s, so that a
    // test with several waits ends within its limit).
    static bool WaitForQuality(const std::string& strItem, const std::string& strQuality)
    {
        SItemState last;
        const bool bSeen = platform::test::WaitUntil(
            [&]
            {
                last = ReadItem(strItem);
                return last.strQuality == strQuality;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(bSeen) << strItem << " stays at " << last.strValue << " " << last.strQuality;
        return bSeen;
    }
    static void ExpectAllGood(const std::vector<std::string>& items)
    {
        for (const std::string& item : items)
            WaitForQuality(item, "0x00C0");
    }

    platform::test::CTestFolder m_Folder{"demopark"};
    std::unique_ptr<sim::CSimPark> m_pPark;
    // Its own root and console output beside the tag server's.
    tovcom::test::CTovcomSrvProcess m_Tovcom{m_Folder.Path() / "tovcom"};
    tagserver::test::CTagServerProcess m_TagServer{m_Folder.Path()};
};

TEST_F(DemoParkTest, EveryNetworkKindIsReadAndWritten)
{
    StartServers();
    ExpectAllGood(kIsoItems);
    ExpectAllGood(kFetchWriteItems);
    ExpectAllGood(kMpiItems);

    // The park's values change with its ticks, and the clients see them.
    std::vector<std::string> before;
    for (const char* szItem : {"Packer/Packs", "Press/Strokes", "Mixer/Revolutions"})
        before.push_back(ReadItem(szItem).strValue);
    m_pPark->Tick();
    EXPECT_TRUE(WaitUntil([&] { return ReadItem("Packer/Packs").strValue != before[0]; }));
    EXPECT_TRUE(WaitUntil([&] { return ReadItem("Press/Strokes").strValue != before[1]; }));
    EXPECT_TRUE(WaitUntil([&] { return ReadItem("Mixer/Revolutions").strValue != before[2]; }));
    const float fTemperature = std::stof(ReadItem("Oven/Temperature").strValue);
    EXPECT_GE(fTemperature, 160.0F);
    EXPECT_LE(fTemperature, 220.0F);
    EXPECT_EQ(ReadItem("Mixer/Speed").strValue, "20"); // the ramp's first step

    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("write Oven/Setpoint 205.5", lines), 0) << lines[0];
    EXPECT_EQ(RealAt(Plc("Oven").Cpu().Peek(sim::EArea::DataBlock, 20, 4, 4)), 205.5F);
    ASSERT_EQ(RunOpcClient("write Press/Speed 1500", lines), 0) << lines[0];
    EXPECT_EQ(Plc("Press").Cpu().Peek(sim::EArea::DataBlock, 1, 10, 2), (sim::ByteVector{5, 0xDC}));
    // The park's recipe string starts with its maximum length, so a text fits in.
    EXPECT_EQ(ReadItem("Packer/Recipe").strValue, "\"Rye\"");
    ASSERT_EQ(RunOpcClient("write Packer/Recipe Brot", lines), 0) << lines[0];
    EXPECT_EQ(Plc("Packer").Cpu().Peek(sim::EArea::DataBlock, 30, 0, 6),
              (sim::ByteVector{16, 4, 'B', 'r', 'o', 't'}));
    ASSERT_EQ(RunOpcClient("write Filler/Target 24", lines), 0) << lines[0];
    EXPECT_EQ(Plc("Filler").Cpu().Peek(sim::EArea::DataBlock, 5, 6, 2), (sim::ByteVector{0, 24}));
    ASSERT_EQ(RunOpcClient("write Mixer/Setpoint 42.5", lines), 0) << lines[0];
    EXPECT_EQ(RealAt(Plc("Mixer").Cpu().Peek(sim::EArea::DataBlock, 2, 4, 4)), 42.5F);
    EXPECT_TRUE(WaitUntil([&] { return ReadItem("Oven/Setpoint").strValue == "205.5"; }));
    EXPECT_TRUE(WaitUntil([&] { return ReadItem("Press/Speed").strValue == "1500"; }));
    EXPECT_TRUE(WaitUntil([&] { return ReadItem("Mixer/Setpoint").strValue == "42.5"; }));

    // What the stations refuse: a read-only tag, an address on a station
    // with read-only addresses, an address where the station allows none.
    EXPECT_NE(RunOpcClient("write Oven/Temperature 1", lines), 0);
    EXPECT_NE(RunOpcClient("write Filler/MW0 1", lines), 0);
    EXPECT_NE(RunOpcClient("write Dosing/MW0 1", lines), 0);
    EXPECT_NE(RunOpcClient("read Packer/MW4", lines), 0);
}

TEST_F(DemoParkTest, SilentMpiAdapterGivesCommunicationFailureAndRecovers)
{
    StartServers();
    ExpectAllGood({"Mixer/Speed", "Oven/Temperature"});

    // The adapter reads and answers nothing: its stations fail, the others go on.
    m_pPark->MpiLine()->SetSilent(true);
    WaitForQuality("Mixer/Speed", "0x0018");
    WaitForQuality("Dosing/Flow", "0x0018");
    EXPECT_EQ(ReadItem("Oven/Temperature").strQuality, "0x00C0");
    m_pPark->MpiLine()->SetSilent(false);
    ExpectAllGood({"Mixer/Speed", "Dosing/Flow"});
}

TEST_F(DemoParkTest, MpiAdapterRestartedBehindItsLinkServesAgain)
{
    StartServers();
    ExpectAllGood({"Mixer/Speed"});

    // The adapter goes away and comes back on a new terminal behind the same link.
    const fs::path link = m_pPark->MpiLine()->GetLinkPath();
    m_pPark->MpiLine()->Stop();
    WaitForQuality("Mixer/Speed", "0x0018");
    ASSERT_EQ(m_pPark->MpiLine()->Start(link.parent_path(), link.filename().string()), 0);
    ExpectAllGood({"Mixer/Speed", "Dosing/Flow"});
    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("write Mixer/Setpoint 55", lines), 0) << lines[0];
    EXPECT_EQ(RealAt(Plc("Mixer").Cpu().Peek(sim::EArea::DataBlock, 2, 4, 4)), 55.0F);
}

TEST_F(DemoParkTest, RestartedCommunicationServerServesTheMpiNetworkAgain)
{
    StartServers();
    ExpectAllGood({"Mixer/Speed", "Oven/Temperature"});
    m_Tovcom.Kill();
    WaitForQuality("Mixer/Speed", "0x0018");
    // The TCP networks do not need it.
    EXPECT_EQ(ReadItem("Oven/Temperature").strQuality, "0x00C0");
    EXPECT_EQ(ReadItem("Press/Pressure").strQuality, "0x00C0");
    m_Tovcom.Start({"-debug"});
    ASSERT_TRUE(m_Tovcom.WaitUntilServing()) << m_Tovcom.Output();
    ExpectAllGood({"Mixer/Speed", "Dosing/Flow"});
}

TEST_F(DemoParkTest, ServersStopInTheirOrderOnSigterm)
{
    StartServers();
    ExpectAllGood({"Oven/Temperature", "Press/Pressure", "Mixer/Speed"});
    ASSERT_EQ(::kill(m_TagServer.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_TagServer.WaitForExit(), 0);
    ExpectInOrder(m_TagServer.Output(), {"Press q to exit\n", "Stopping RUVI OPC Server.\n"});
    ExpectInOrder(m_TagServer.Log(), {"destroy namespace", "terminate OPC-Server", "delete Server",
                                      "OPC-Server terminated"});
    // The tag server let go of its session before the communication server stops.
    ASSERT_EQ(::kill(m_Tovcom.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_Tovcom.WaitForExit(), 0);
    ExpectInOrder(m_Tovcom.Log(),
                  {"Start Server", "Connection from", "' deleted, Handle is", "Terminate Server"});
}
} // namespace
