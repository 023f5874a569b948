// The tag server reads the project file that the editor saves.

#include "editor/model/tests/ProjectFixture.h"
#include "opcserver/base/Log.h"
#include "opcserver/service/TagServerShell.h"
#include "opcserver/tests/TagServerProcess.h"
#include "platform/IniFile.h"
#include "sim/SimPark.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace editor
{
namespace
{
using ProjectServerTest = test::CProjectFixture;

TEST_F(ProjectServerTest, TheTagServerReadsTheSavedGeneralSettings)
{
    std::filesystem::create_directories(m_Folder.Path() / "LOG");
    tagserver::SetLogFolder(m_Folder.Path() / "LOG");
    cOPC& project = NewProject("TAGSERVER.ini");
    project.nLogFileSize(300);
    project.nCaseSensitive(1);
    project.szUsedSeparator("!");
    project.szSocketGroup("plant");
    ASSERT_TRUE(project.UpdateAll(false));

    const auto settings =
        tagserver::ReadGlobalSettings(std::filesystem::path(Folder()) / "TAGSERVER.ini");
    EXPECT_EQ(settings.nLogfileSize, 300);
    EXPECT_TRUE(settings.bCaseSensitive);
    EXPECT_EQ(settings.strUsedSeparator, "!");
    EXPECT_EQ(settings.strSocketGroup, "plant");
}

// A fetch/write station's connection logs (LogMessages, a key the editor
// does not edit) are still on after the editor saved the network: the tag
// server writes them.
TEST_F(ProjectServerTest, TheConnectionLogsOfAStationStayOnAfterASave)
{
    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    const std::filesystem::path ini = server.IniFolder();
    std::filesystem::copy(EDITOR_EXAMPLES "/demo", ini, std::filesystem::copy_options::recursive);
    std::string szNetwork = platform::test::ReadFile(ini / "PressLine.ini");
    szNetwork.replace(szNetwork.find("LogMessages=0"), 13, "LogMessages=1");
    std::ofstream(ini / "PressLine.ini", std::ios::binary) << szNetwork;
    Main().gszProjectPath = ini.string() + "/";
    cOPC& project = NewProject("TAGSERVER.ini");
    ASSERT_TRUE(project.Refresh());
    Main().gnActNetwork = 2;
    ASSERT_TRUE(ActNetwork().Devices().Device(1)->nTCPRW_MaxGapSize(40));
    ASSERT_TRUE(project.UpdateAll(false));
    EXPECT_NE(platform::test::ReadFile(ini / "PressLine.ini")
                  .find("MaxGapSize=40\r\nPingEnabled=0\r\nLogMessages=1\r\n"),
              std::string::npos);

    ASSERT_TRUE(server.StartDebug()) << server.Output();
    const std::filesystem::path log = server.Root() / "LOG" / "Press Read-Connection.txt";
    EXPECT_TRUE(tagserver::test::WaitUntil([&] { return std::filesystem::exists(log); }));
    EXPECT_EQ(server.Stop(), 0);
}
// A station made in the editor reaches the demo's park: the project as the
// editor saved it with one ISO-on-TCP station, the demo's plcsim.ini copied
// beside it, and nothing else edited, served from the run copy that
// scripts/run makes. The park here is the demo's Oven alone, on a free port
// in place of the demo's fixed one.
TEST_F(ProjectServerTest, AStationMadeInTheEditorReadsTheDemoPark)
{
    const std::filesystem::path plant = m_Folder.Path() / "plant";
    std::filesystem::create_directories(plant);
    Main().gszProjectPath = plant.string() + "/";
    cOPC& project = NewProject();
    auto pNetwork = AddNetwork("Line", 2);
    // As Edit, Add PLC makes it.
    auto pDevice = std::make_shared<cDevice>();
    pDevice->szFileName(pNetwork->szFileName());
    pDevice->szDeviceName("Oven");
    pDevice->szTagFileName("Oven.csv");
    pDevice->nDeviceType(2);
    ASSERT_TRUE(pNetwork->Devices().AddItem(pDevice));
    pDevice->Tags().ReadText("Temperature;DB20,REAL0;RO\r\nBatches;MW10;RO\r\n", 2, 1);
    ASSERT_TRUE(pDevice->szTCPISO_RemoteIP("127.0.0.3"));
    ASSERT_TRUE(pDevice->nTCPISO_SlotNo(2));
    ASSERT_TRUE(project.UpdateAll(false));
    ASSERT_EQ(project.nISOonTCPPort(), 0) << "the editor names no port of its own";
    std::filesystem::copy_file(EDITOR_EXAMPLES "/demo/plcsim.ini", plant / "plcsim.ini");

    platform::CIniFile park;
    ASSERT_TRUE(park.Load(plant / "plcsim.ini"));
    sim::SParkConfig config = sim::ReadParkConfig(park, 0);
    std::erase_if(config.plcs, [](const sim::SParkPlc& plc) { return plc.settings.sName != "Oven"; });
    config.sMpiPort.clear();
    ASSERT_EQ(config.plcs.size(), 1u);
    sim::CSimPark oven(config);
    std::string failure;
    ASSERT_EQ(oven.Start(failure, m_Folder.Path()), 0) << failure;
    park.SetValue("Park", "Port", std::to_string(oven.Plcs()[0]->Port()));
    ASSERT_TRUE(park.Save(plant / "plcsim.ini"));

    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    const std::string command = ". '" RUVI_SCRIPTS "/lib/runcopy.sh' && make_run_copy '" +
                                plant.string() + "' '" + server.IniFolder().string() + "'";
    ASSERT_EQ(std::system(("bash -c \"" + command + "\"").c_str()), 0);
    ASSERT_TRUE(server.StartDebug()) << server.Output();
    EXPECT_TRUE(tagserver::test::WaitUntilReadable("Oven/Temperature Oven/Batches"))
        << server.Log();
    oven.Tick();
    std::vector<std::string> lines;
    EXPECT_TRUE(tagserver::test::WaitUntil(
        [&]
        {
            tagserver::test::RunOpcClient("read Oven/Batches", lines);
            return !lines.empty() && lines[0].starts_with("Oven/Batches\t1\t0x00C0");
        }));
    EXPECT_EQ(server.Stop(), 0);
}
} // namespace
} // namespace editor
