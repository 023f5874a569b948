// The tag server's own registration makes the editor see it installed.

#include "editor/model/MainProcedures.h"
#include "editor/model/ProgramState.h"
#include "opcda/OpcRegistration.h"
#include "opcserver/base/Log.h"
#include "opcserver/service/TagServerShell.h"
#include "platform/FakeServiceControl.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace editor
{
namespace
{
// Each store the install and remove commands touch (the HKLM registry file, the OPC server
// registration list and the polkit rules folder) is pointed by an environment variable into the
// temporary folder, and all three variables are unset at the end.
TEST(ServerProbe, RegServerAndUnRegServerAreSeenByTheEditor)
{
    platform::test::CTestFolder folder("editor-probe");
    ::setenv("RUVI_REGISTRY_HKLM", (folder.Path() / "hklm.ini").c_str(), 1);
    ::setenv(opcda::kRegistrationVariable, (folder.Path() / "opc-servers.ini").c_str(), 1);
    ::setenv("RUVI_POLKIT_RULES_DIR", folder.Path().c_str(), 1);
    std::filesystem::create_directories(folder.Path() / "LOG");
    tagserver::SetLogFolder(folder.Path() / "LOG");
    ResetMain();
    platform::CFakeServiceControl control;
    std::FILE* out = std::tmpfile();

    tagserver::CmdInstallService(control, "tagserver -RegServer", out);
    EXPECT_TRUE(OPCServerInstalled());
    // The service key is cleared between the two commands, so the last check can only pass if the
    // key is set again while the server is removed.
    Main().gszServiceKey.clear();
    tagserver::CmdRemoveService(control, "tagserver -UnRegServer", out);
    EXPECT_FALSE(OPCServerInstalled());
    EXPECT_EQ(Main().gszServiceKey, "System\\CurrentControlSet\\Services\\RuviOpcServer");

    std::fclose(out);
    ::unsetenv("RUVI_REGISTRY_HKLM");
    ::unsetenv(opcda::kRegistrationVariable);
    ::unsetenv("RUVI_POLKIT_RULES_DIR");
}
} // namespace
} // namespace editor
