// The tag server reads the project file that the editor saves.

#include "editor/model/tests/ProjectFixture.h"
#include "opcserver/Log.h"
#include "opcserver/TagServerShell.h"

#include <gtest/gtest.h>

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
} // namespace
} // namespace editor
