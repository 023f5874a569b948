/*
 * Tests the tag server shell: option parsing, the usage text, the folders taken from the HKLM
 * store, the [General] settings, and the install, remove, start and stop commands against a fake
 * service control. The fixture points the HKLM store, the OPC registration file and the polkit
 * rules folder at a fresh test folder through environment variables. It also routes the log there
 * and installs a fake clock and a short poll timeout, all undone in TearDown. Each command writes
 * into a CCapture, whose Text is compared with the exact expected output.
 */
#include "opcserver/base/Log.h"
#include "opcserver/service/TagServerShell.h"

#include "opcda/OpcRegistration.h"
#include "platform/Clock.h"
#include "platform/FakeServiceControl.h"
#include "platform/Registry.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using platform::EServiceState;
using tagserver::ETagOption;

namespace
{
// Output of a command into a string.
class CCapture
{
public:
    // std::tmpfile opens an anonymous file for update, so a command can write into it and Text can
    // read it back; the file is removed when it is closed.
    CCapture() : m_File(std::tmpfile()) {}
    ~CCapture() { std::fclose(m_File); }
    std::FILE* File() { return m_File; }
    // Flushes, rewinds and reads to the end in 512-byte chunks, so each call returns everything
    // written so far, not only what came since the last call.
    std::string Text()
    {
        std::fflush(m_File);
        std::rewind(m_File);
        std::string text;
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_File)) > 0)
            text.append(buffer, n);
        return text;
    }

private:
    std::FILE* m_File;
};

class TagServerShellTest : public ::testing::Test
{
protected:
    // The three variables keep the HKLM store, the registration file and the polkit rules inside
    // the test folder, so no command touches the machine's own files.
    void SetUp() override
    {
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
        ::setenv(opcda::kRegistrationVariable, (m_Folder.Path() / "opc-servers.ini").c_str(), 1);
        ::setenv("RUVI_POLKIT_RULES_DIR", (m_Folder.Path() / "rules.d").c_str(), 1);
        // The rules and log folders must exist beforehand, because the commands and the log write
        // into them without creating them.
        std::filesystem::create_directories(m_Folder.Path() / "rules.d");
        std::filesystem::create_directories(m_Folder.Path() / "LOG");
        // ReadGlobalSettings logs its E line here, and GeneralSettingsWithTheirDefaults reads it
        // back from LOG/Log1.txt.
        tagserver::SetLogFolder(m_Folder.Path() / "LOG");
        platform::SetClock(&m_Clock);
        // CTimeouts is a single process-wide instance, so the value set here is reset in TearDown,
        // and the next test starts from the normal timeouts.
        platform::CTimeouts::Instance().Set("ServicePoll", 1);
    }
    void TearDown() override
    {
        platform::CTimeouts::Instance().Reset();
        // The fake clock is detached before m_Clock, a member, is destroyed with the fixture.
        platform::SetClock(nullptr);
        ::unsetenv("RUVI_REGISTRY_HKLM");
        ::unsetenv(opcda::kRegistrationVariable);
        ::unsetenv("RUVI_POLKIT_RULES_DIR");
    }

    // Declared first, so the folder exists before SetUp builds paths from it.
    platform::test::CTestFolder m_Folder{"tagshell"};
    platform::CFakeClock m_Clock;
    // A fresh fake control for each test, holding no services until a command installs one.
    platform::CFakeServiceControl m_Control;
};
} // namespace

// Only argv[1] decides: "x -debug" is Service because "x" is no option, and "debug" without "-" or
// "/" is Service too. "-install", "-remove" and a bare "-" are Unknown, and arguments after the
// option, such as "-stdout=x", change nothing.
TEST(TagOptionTest, SecondArgumentSelectsTheAction)
{
    const struct
    {
        std::vector<const char*> args;
        ETagOption option;
    } cases[] = {
        {{"tagserver"}, ETagOption::Service},
        {{"tagserver", "-RegServer"}, ETagOption::RegServer},
        {{"tagserver", "/regserver"}, ETagOption::RegServer},
        {{"tagserver", "-?"}, ETagOption::Help},
        {{"tagserver", "/HELP"}, ETagOption::Help},
        {{"tagserver", "-UNREGSERVER"}, ETagOption::UnRegServer},
        {{"tagserver", "-Start"}, ETagOption::Start},
        {{"tagserver", "/stop"}, ETagOption::Stop},
        {{"tagserver", "-debug", "-stdout=x"}, ETagOption::Debug},
        {{"tagserver", "-h"}, ETagOption::Help},
        {{"tagserver", "--HELP"}, ETagOption::Help},
        {{"tagserver", "-install"}, ETagOption::Unknown},
        {{"tagserver", "-remove"}, ETagOption::Unknown},
        {{"tagserver", "debug"}, ETagOption::Service},
        {{"tagserver", "-"}, ETagOption::Unknown},
        {{"tagserver", "x", "-debug"}, ETagOption::Service},
    };
    // argc comes from the vector's size; on failure the message names the argument tested.
    for (const auto& c : cases)
        EXPECT_EQ(tagserver::ParseTagOption(static_cast<int>(c.args.size()), c.args.data()),
                  c.option)
            << (c.args.size() > 1 ? c.args[1] : "(none)");
}

TEST(TagOptionTest, UsageHasSixLinesAndNoDebugOption)
{
    CCapture out;
    tagserver::ShowUsage(out.File());
    // The comparison is byte for byte, so any change to ShowUsage's wording or column spacing must
    // be made here too.
    EXPECT_EQ(out.Text(), "tagserver -?             to diplay usage help\n"
                          "tagserver -help          to diplay usage help\n"
                          "tagserver -start         to start the service\n"
                          "tagserver -stop          to stop the service\n"
                          "tagserver -regserver     to register the service\n"
                          "tagserver -unregserver   to unregister the service\n");
}

TEST_F(TagServerShellTest, ProjectPathFromTheRegistryOnlyAsText)
{
    const std::filesystem::path root = m_Folder.Path() / "root";
    const std::filesystem::path elsewhere = m_Folder.Path() / "proj";
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere / "TAGSERVER.INI") << "[General]\r\n";
    // Must match kRegistryKey, which MakeFolders reads ProjectPath from.
    const char* kKey = "SOFTWARE\\Ruvi GmbH\\Ruvi OPC";

    // Absent: INI beside the program.
    tagserver::SFolders folders = tagserver::MakeFolders(root);
    // With no ProjectPath the project folder is root/INI, and the file name falls back to
    // Tagserver.ini.
    EXPECT_EQ(folders.project, root / "INI");
    EXPECT_EQ(folders.log, root / "LOG");
    EXPECT_EQ(folders.projectFile, root / "INI" / "Tagserver.ini");

    // Present as text; the file name is found without regard to case.
    ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::LocalMachine, kKey,
                                            "ProjectPath", elsewhere.string()));
    // The folder holds TAGSERVER.INI, and projectFile carries that name as it is on disk, not the
    // default spelling.
    folders = tagserver::MakeFolders(root);
    EXPECT_EQ(folders.projectFile, elsewhere / "TAGSERVER.INI");
    // The log folder stays under the root whatever ProjectPath says.
    EXPECT_EQ(folders.log, root / "LOG");

    // With a trailing separator: the same file.
    ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::LocalMachine, kKey,
                                            "ProjectPath", elsewhere.string() + "/"));
    folders = tagserver::MakeFolders(root);
    // equivalent rather than ==, since the trailing separator can leave a path that differs as
    // text but names the same file.
    EXPECT_TRUE(std::filesystem::equivalent(folders.projectFile, elsewhere / "TAGSERVER.INI"));

    // Of the wrong type: ignored.
    ASSERT_TRUE(platform::SetRegistryDword(platform::ERegistryRoot::LocalMachine, kKey,
                                           "ProjectPath", 7));
    // A DWORD value under ProjectPath is not taken as a path, so the root/INI default comes back.
    folders = tagserver::MakeFolders(root);
    EXPECT_EQ(folders.project, root / "INI");
}

TEST_F(TagServerShellTest, TheShellFindsAnUpperCaseProjectFile)
{
    std::filesystem::create_directories(m_Folder.Path() / "INI");
    std::ofstream(m_Folder.Path() / "INI" / "TAGSERVER.ini") << "[General]\r\n";
    const tagserver::SFolders folders = tagserver::MakeFolders(m_Folder.Path());
    EXPECT_EQ(folders.projectFile, m_Folder.Path() / "INI" / "TAGSERVER.ini");
}

// With no file, every field keeps its default, and one E line naming the file is logged.
TEST_F(TagServerShellTest, GeneralSettingsWithTheirDefaults)
{
    const std::filesystem::path file = m_Folder.Path() / "Tagserver.ini";
    tagserver::SGlobalSettings settings = tagserver::ReadGlobalSettings(file);
    EXPECT_FALSE(settings.bLogTrace);
    EXPECT_TRUE(settings.bLogError);
    EXPECT_EQ(settings.nLogfileSize, 10000);
    EXPECT_EQ(settings.nCyclicTime, 5);
    EXPECT_FALSE(settings.bCaseSensitive);
    EXPECT_EQ(settings.strUsedSeparator, "/");
    EXPECT_EQ(settings.strUsedPropertySeparator, "#");
    EXPECT_EQ(settings.nMinUpdateTime, 20);
    EXPECT_EQ(settings.strSocketGroup, "");
    EXPECT_NE(platform::test::ReadFile(m_Folder.Path() / "LOG" / "Log1.txt")
                  .find("The Configuration-File " + file.string() + " could not be opened"),
              std::string::npos);

    // Section and key names in mixed case must still be found. CyclicTime=-3 is kept as written,
    // and an empty UsedPropertySeparator stays empty.
    std::ofstream(file) << "[general]\r\nlogtrace=1\r\nLOGERROR=0\r\nLogFileSize=20\r\n"
                           "CyclicTime=-3\r\nCaseSensitive=1\r\nUsedSeparator=.x\r\n"
                           "UsedPropertySeparator=\r\nMinUpdateTime=100\r\nSocketGroup=ruvi\r\n";
    settings = tagserver::ReadGlobalSettings(file);
    EXPECT_TRUE(settings.bLogTrace);
    EXPECT_FALSE(settings.bLogError);
    EXPECT_EQ(settings.nLogfileSize, 20);
    EXPECT_EQ(settings.nCyclicTime, -3);
    EXPECT_TRUE(settings.bCaseSensitive);
    // UsedSeparator keeps all of ".x"; only FirstCharacter reduces it to '.', and an empty text
    // gives '\0'.
    EXPECT_EQ(tagserver::FirstCharacter(settings.strUsedSeparator), '.');
    EXPECT_EQ(tagserver::FirstCharacter(settings.strUsedPropertySeparator), '\0');
    EXPECT_EQ(settings.nMinUpdateTime, 100);
    EXPECT_EQ(settings.strSocketGroup, "ruvi");
}

TEST_F(TagServerShellTest, RegServerWritesTheEntriesAndInstallsTheUnit)
{
    CCapture out;
    tagserver::CmdInstallService(m_Control, "tagserver -RegServer", out.File());
    EXPECT_EQ(out.Text(), "RUVI OPC Server installed.\n");
    ASSERT_EQ(m_Control.m_Services.count("RuviOpcServer"), 1u);
    EXPECT_NE(m_Control.m_Services["RuviOpcServer"].unitText.find("ExecStart="), std::string::npos);
    // Registration also writes the ProgID entry that maps to the service name.
    const auto entry = opcda::ResolveProgId(opcda::RegistrationPath(), "ruvi.opcserver.1");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->serviceName, "RuviOpcServer");

    // Without the service manager the unit cannot be written.
    m_Control.m_Services.clear();
    // With the manager unavailable, both commands report the failing call with the system text and
    // code.
    m_Control.m_bManagerAvailable = false;
    CCapture refused;
    tagserver::CmdInstallService(m_Control, "tagserver -RegServer", refused.File());
    EXPECT_EQ(refused.Text(), "CreateService failed - Permission denied (0xd).\n");
    CCapture notRemoved;
    tagserver::CmdRemoveService(m_Control, "tagserver -UnRegServer", notRemoved.File());
    EXPECT_EQ(notRemoved.Text(), "DeleteService failed - Permission denied (0xd)\n");
    m_Control.m_bManagerAvailable = true;
    // The manager is back, so the service is installed again for the removal below; the reused
    // capture's text is not checked.
    tagserver::CmdInstallService(m_Control, "tagserver -RegServer", refused.File());
    ASSERT_EQ(m_Control.m_Services.count("RuviOpcServer"), 1u);

    CCapture removed;
    // A lower-case option with "/" removes just as "-UnRegServer" does, and the ProgID entry goes
    // too.
    tagserver::CmdRemoveService(m_Control, "tagserver /unregserver", removed.File());
    EXPECT_EQ(removed.Text(), "RUVI OPC Server removed.\n");
    EXPECT_EQ(m_Control.m_Services.count("RuviOpcServer"), 0u);
    EXPECT_FALSE(opcda::ResolveProgId(opcda::RegistrationPath(), "RUVI.OPCServer.1").has_value());
}

TEST_F(TagServerShellTest, RegServerWritesThePolkitRuleAndUnRegServerRemovesIt)
{
    const std::filesystem::path rule = m_Folder.Path() / "rules.d" / "50-RuviOpcServer.rules";
    CCapture out;
    tagserver::CmdInstallService(m_Control, "tagserver -RegServer", out.File());
    EXPECT_EQ(out.Text(), "RUVI OPC Server installed.\n");
    // The rule file must match the golden copy byte for byte and carry mode 0644.
    EXPECT_EQ(platform::test::ReadFile(rule),
              platform::test::ReadFile(OPCSERVER_GOLDEN "/50-RuviOpcServer.rules"));
    EXPECT_EQ(std::filesystem::status(rule).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    CCapture removed;
    tagserver::CmdRemoveService(m_Control, "tagserver -UnRegServer", removed.File());
    EXPECT_EQ(removed.Text(), "RUVI OPC Server removed.\n");
    EXPECT_FALSE(std::filesystem::exists(rule));
    // Removal leaves nothing behind in the rules folder.
    EXPECT_TRUE(std::filesystem::is_empty(m_Folder.Path() / "rules.d"));

    // A folder that cannot take it: the service is installed all the same.
    ::setenv("RUVI_POLKIT_RULES_DIR", (m_Folder.Path() / "missing").c_str(), 1);
    CCapture refused;
    tagserver::CmdInstallService(m_Control, "tagserver -RegServer", refused.File());
    // The rule error comes first, and installing the service goes on regardless.
    EXPECT_EQ(refused.Text(),
              "The polkit rule could not be written (" +
                  (m_Folder.Path() / "missing" / "50-RuviOpcServer.rules").string() +
                  ": No such file or directory).\nRUVI OPC Server installed.\n");
    EXPECT_EQ(m_Control.m_Services.count("RuviOpcServer"), 1u);
}

// Each case starts and then stops on the same control, so the stop sees what the start left. In
// "start and stop fail", the failed start leaves the service stopped, so stop answers "is not
// running".
TEST_F(TagServerShellTest, StartAndStopThroughTheServiceManager)
{
    const struct
    {
        const char* what;
        bool bManager, bInstalled, bRunning, bFailToStart, bFailToStop;
        const char* start;
        const char* stop;
    } cases[] = {
        {"normal", true, true, false, false, false,
         "Starting RUVI OPC Server...\nRUVI OPC Server started.\n",
         "Stopping RUVI OPC Server...\nRUVI OPC Server stopped.\n"},
        {"already running", true, true, true, false, false, "RUVI OPC Server is running.\n",
         "Stopping RUVI OPC Server...\nRUVI OPC Server stopped.\n"},
        {"start and stop fail", true, true, false, true, false,
         "Starting RUVI OPC Server...\nRUVI OPC Server failed to start.\n",
         "RUVI OPC Server is not running.\n"},
        {"not installed", true, false, false, false, false,
         "OpenService failed - No such file or directory (0x2)\n",
         "OpenService failed - No such file or directory (0x2)\n"},
        {"no manager", false, true, false, false, false,
         "OpenSCManager failed - Permission denied (0xd)\n",
         "OpenSCManager failed - Permission denied (0xd)\n"},
    };
    for (const auto& c : cases)
    {
        // A fresh control per case, so no state leaks from one case into the next.
        platform::CFakeServiceControl control;
        // The manager must be available for Install to succeed; only afterwards is it set to the
        // case's value.
        control.m_bManagerAvailable = true;
        if (c.bInstalled)
            control.Install({"RuviOpcServer", "RUVI OPC Server", "/usr/bin/tagserver", "x"});
        if (c.bRunning)
            control.m_Services["RuviOpcServer"].state = EServiceState::Running;
        control.m_bManagerAvailable = c.bManager;
        control.m_bFailToStart = c.bFailToStart;
        control.m_bFailToStop = c.bFailToStop;

        CCapture start;
        tagserver::CmdStartService(control, start.File());
        EXPECT_EQ(start.Text(), c.start) << c.what;
        CCapture stop;
        tagserver::CmdStopService(control, stop.File());
        EXPECT_EQ(stop.Text(), c.stop) << c.what;
    }
}
