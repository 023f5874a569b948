// The tag server reads the project file that the editor saves.

#include "editor/model/tests/ProjectFixture.h"
#include "opcserver/base/Log.h"
#include "opcserver/service/TagServerShell.h"
#include "opcserver/tests/TagServerProcess.h"

#include <gtest/gtest.h>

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
} // namespace
} // namespace editor
