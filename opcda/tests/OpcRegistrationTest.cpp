/*
 * Tests the file-based registration of an OPC server. Entries are written to and removed from an
 * ini file whose path comes from an environment variable, and ProgIds are looked up in that file
 * regardless of case. Only a registration with ERegistrationScope::EntriesAndService goes on to a
 * service part. The fixture points kRegistrationVariable at a file inside a per-process temporary
 * folder and builds one identity; each test then drives the free functions or a
 * COpcFileRegistration, with a sink collecting level-tagged log lines. The failure cases block the
 * folder with a file or fill a small tmpfs, and expect E_FAIL, one error line and unchanged
 * entries.
 */
#include "opcda/OpcRegistration.h"
#include "opcda/OpcServiceRegistration.h"

#include "packaging/UnitTemplates.h"
#include "platform/FakeServiceControl.h"
#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace opcda
{
namespace
{
namespace fs = std::filesystem;

// Gives each test its own folder named after the process id, so two test processes running at once
// do not share a registration file.
class OpcRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // remove_all before the test as well as after it, so leftovers from an earlier run with
        // the same folder name cannot satisfy a lookup.
        m_Dir = fs::temp_directory_path() / ("opcreg-" + std::to_string(getpid()));
        fs::remove_all(m_Dir);
        m_File = m_Dir / "etc" / "opc-servers.ini";
        // Overwrite flag 1 replaces any value already in the environment; TearDown unsets it
        // again, so later tests that are not fixture tests see the built-in default.
        setenv(kRegistrationVariable, m_File.c_str(), 1);
        // ResolveProgId results are later compared against these fields: progId,
        // versionIndependentProgId, socketPath, description and serviceName.
        m_Identity.clsid = "{5C1F2E4A-7B3D-4E8F-9A60-2D7C81B4F3E5}";
        m_Identity.progId = "RUVI.OPCServer.1";
        m_Identity.versionIndependentProgId = "RUVI.OPCServer";
        m_Identity.description = "RUVI OPC Server";
        m_Identity.serviceName = "RuviOpcServer";
        m_Identity.socketPath = "/run/ruvi/opc/RUVI.OPCServer.1.sock";
    }
    void TearDown() override
    {
        unsetenv(kRegistrationVariable);
        fs::remove_all(m_Dir);
    }

    fs::path m_Dir;
    fs::path m_File;
    SServerIdentity m_Identity;
};

// Counts what reaches the service part.
class CServicePart : public IServerRegistration
{
public:
    // Ignores the identity and scope and always returns S_OK, so a test sees only how many calls
    // arrived.
    HRESULT RegisterServer(const SServerIdentity&, ERegistrationScope) override
    {
        ++registered;
        return S_OK;
    }
    HRESULT UnregisterServer(const SServerIdentity&) override
    {
        ++unregistered;
        return S_OK;
    }
    // Plain counters, read by the test after each registration call.
    int registered = 0;
    int unregistered = 0;
};

// Three writes go to one file: the identity, a second server, and the identity again with a new
// socket. Lookups must then return the latest socket, resolve the version-independent name to the
// versioned one through curVer, and leave the other server's entry alone.
TEST_F(OpcRegistration, ProgIdsResolveWithoutRegardToCase)
{
    ASSERT_TRUE(WriteRegistrationEntries(m_File, m_Identity));
    // The copy keeps the clsid, description and serviceName and changes only the ProgIds and
    // socket. Removing m_Identity must still keep this entry, so removal goes by more than the
    // shared clsid.
    SServerIdentity other = m_Identity;
    other.progId = "Other.Server.2";
    other.versionIndependentProgId = "";
    other.socketPath = "/run/other.sock";
    ASSERT_TRUE(WriteRegistrationEntries(m_File, other));
    m_Identity.socketPath = "/tmp/moved.sock"; // a start with another socket rewrites the entries
    ASSERT_TRUE(WriteRegistrationEntries(m_File, m_Identity));

    // The lookup spelling "Ruvi" differs from the stored "RUVI"; the entry found carries the
    // stored spelling, not the one asked for.
    const auto entry = ResolveProgId(m_File, "Ruvi.OPCServer.1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->progId, "RUVI.OPCServer.1");
    EXPECT_EQ(entry->socketPath, "/tmp/moved.sock");
    EXPECT_EQ(entry->clsid, m_Identity.clsid);
    EXPECT_EQ(entry->description, "RUVI OPC Server");
    EXPECT_EQ(entry->serviceName, "RuviOpcServer");
    // An all-lower-case lookup of the version-independent ProgId still finds it, and its curVer
    // names the versioned ProgId.
    const auto independent = ResolveProgId(m_File, "ruvi.opcserver");
    ASSERT_TRUE(independent);
    EXPECT_EQ(independent->curVer, "RUVI.OPCServer.1");
    EXPECT_EQ(independent->socketPath, "/tmp/moved.sock");
    EXPECT_EQ(ResolveProgId(m_File, "other.server.2")->socketPath, "/run/other.sock");
    // An unknown version of a known name and an empty name both give no entry.
    EXPECT_FALSE(ResolveProgId(m_File, "RUVI.OPCServer.2"));
    EXPECT_FALSE(ResolveProgId(m_File, ""));

    // After removal, neither the versioned nor the version-independent ProgId of this identity
    // resolves.
    ASSERT_TRUE(RemoveRegistrationEntries(m_File, m_Identity));
    EXPECT_FALSE(ResolveProgId(m_File, "RUVI.OPCServer.1"));
    EXPECT_FALSE(ResolveProgId(m_File, "RUVI.OPCServer"));
    EXPECT_TRUE(ResolveProgId(m_File, "Other.Server.2")); // another server's entry stays
}

// The Entries scope writes the file but does not call the service. EntriesAndService calls the
// service once, and unregistering calls it once and removes the entries. The log must stay empty
// throughout.
TEST_F(OpcRegistration, OnlyAnExplicitRegistrationReachesTheService)
{
    CServicePart service;
    std::vector<std::string> log;
    // The second argument is the service part that EntriesAndService and UnregisterServer forward
    // to.
    COpcFileRegistration registration(
        [&](char level, const std::string& text) { log.push_back(level + text); }, &service);

    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::Entries), S_OK);
    EXPECT_EQ(service.registered, 0);
    EXPECT_TRUE(ResolveProgId(m_File, "Ruvi.OPCServer.1"));
    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::EntriesAndService), S_OK);
    EXPECT_EQ(service.registered, 1);
    EXPECT_EQ(registration.UnregisterServer(m_Identity), S_OK);
    EXPECT_EQ(service.unregistered, 1);
    EXPECT_FALSE(ResolveProgId(m_File, "Ruvi.OPCServer.1"));
    EXPECT_TRUE(log.empty());
}

// Registration must report E_FAIL and log exactly one line at level 'E' that names the full path
// of the file it could not write.
TEST_F(OpcRegistration, AFileThatCannotBeWrittenIsLogged)
{
    fs::create_directories(m_Dir);
    {
        // The inner block closes the stream, leaving an empty regular file at the path where the
        // etc folder has to be created.
        std::ofstream blocker(m_Dir / "etc"); // a file where the folder should be
    }
    std::vector<std::string> log;
    COpcFileRegistration registration([&](char level, const std::string& text)
                                      { log.push_back(std::string(1, level) + " " + text); });
    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::Entries), E_FAIL);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 2), "E ");
    EXPECT_NE(log[0].find(m_File.string()), std::string::npos);
}

// On a full disk the registration fails and says so; the entries that
// clients look up stay as they were.
TEST_F(OpcRegistration, AFullDiskKeepsTheOldEntriesAndFails)
{
    // Mounts a small tmpfs at the etc folder; when the mount cannot be made, the test is skipped
    // and the disk's reason is given.
    const platform::test::CSmallTmpfs disk(m_Dir / "etc");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    // Writes the first entries without a sink or service, while the disk still has room.
    COpcFileRegistration first;
    ASSERT_EQ(first.RegisterServer(m_Identity, ERegistrationScope::Entries), S_OK);
    const std::string before = platform::test::ReadFile(m_File);
    // From here on the disk has no free space, and the stored bytes in before are the reference.
    ASSERT_TRUE(disk.Fill());

    std::vector<std::string> log;
    COpcFileRegistration registration([&](char level, const std::string& text)
                                      { log.push_back(std::string(1, level) + " " + text); });
    // An 8192-character description makes the new entries larger than the old ones, so the rewrite
    // needs space that the full disk lacks.
    m_Identity.description = std::string(8192, 'd');
    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::Entries), E_FAIL);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 2), "E ");
    // The logged line must carry the system's error text; streaming log[0] prints it when the
    // check fails.
    EXPECT_NE(log[0].find("No space left on device"), std::string::npos) << log[0];
    // The file is byte-for-byte as it was before the failed write, and the old ProgId still
    // resolves.
    EXPECT_EQ(platform::test::ReadFile(m_File), before);
    EXPECT_TRUE(ResolveProgId(m_File, "ruvi.opcserver.1").has_value());
}

// Not a fixture test. It clears both variables itself, checks the built-in defaults, checks that
// each variable wins when set, and unsets both again at the end.
TEST(OpcRegistrationPaths, EnvironmentOverridesTheDefaults)
{
    unsetenv(kRegistrationVariable);
    unsetenv(kSocketVariable);
    EXPECT_EQ(RegistrationPath(), "/etc/ruvi/opc-servers.ini");
    EXPECT_EQ(DefaultSocketPath(), "/run/ruvi/opc/RUVI.OPCServer.1.sock");
    setenv(kSocketVariable, "/tmp/x.sock", 1);
    setenv(kRegistrationVariable, "/tmp/reg.ini", 1);
    EXPECT_EQ(DefaultSocketPath(), "/tmp/x.sock");
    EXPECT_EQ(RegistrationPath(), "/tmp/reg.ini");
    unsetenv(kRegistrationVariable);
    unsetenv(kSocketVariable);
}
} // namespace
} // namespace opcda

namespace opcda
{
namespace
{
// Wires a COpcServiceRegistration over a fake service control, using the packaged unit template
// for the service name. Only EntriesAndService installs a unit, whose text carries the description
// and the executable path. Repeated registration and repeated unregistration both succeed. With
// the manager unavailable, both calls fail and log.
TEST_F(OpcRegistration, ExplicitRegistrationInstallsTheServiceUnit)
{
    platform::CFakeServiceControl services;
    std::vector<std::string> log;
    const auto sink = [&](char level, const std::string& text)
    { log.push_back(std::string(1, level) + " " + text); };
    const std::string unit(packaging::UnitTemplate("RuviOpcServer"));
    ASSERT_FALSE(unit.empty());
    // The same sink is given to both objects, so errors from the service part land in the same
    // log.
    COpcServiceRegistration service(services, "/usr/lib/ruvi/tagserver", unit, sink);
    COpcFileRegistration registration(sink, &service);

    // The start's self-registration leaves the service manager alone.
    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::Entries), S_OK);
    EXPECT_TRUE(services.m_Services.empty());
    // The fake holds exactly one service, keyed by the identity's serviceName, and its unitText is
    // the filled-in template.
    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::EntriesAndService), S_OK);
    ASSERT_EQ(services.m_Services.count("RuviOpcServer"), 1u);
    const std::string& text = services.m_Services["RuviOpcServer"].unitText;
    EXPECT_NE(text.find("Description=RUVI OPC Server"), std::string::npos) << text;
    EXPECT_NE(text.find("/usr/lib/ruvi/tagserver"), std::string::npos) << text;
    // Registering again while the unit is already installed still returns S_OK.
    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::EntriesAndService), S_OK);

    EXPECT_EQ(registration.UnregisterServer(m_Identity), S_OK);
    EXPECT_TRUE(services.m_Services.empty());
    EXPECT_FALSE(ResolveProgId(m_File, "RUVI.OPCServer.1"));
    EXPECT_EQ(registration.UnregisterServer(m_Identity), S_OK); // nothing left to remove
    EXPECT_TRUE(log.empty());

    // Makes the fake refuse service-manager calls. Both registering and unregistering then return
    // E_FAIL and log one line each.
    services.m_bManagerAvailable = false;
    EXPECT_EQ(registration.RegisterServer(m_Identity, ERegistrationScope::EntriesAndService),
              E_FAIL);
    EXPECT_EQ(registration.UnregisterServer(m_Identity), E_FAIL);
    // Only the first line's exact text is checked: the install failure naming the service and the
    // error text.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "E Cannot install the service RuviOpcServer: Permission denied");
}
} // namespace
} // namespace opcda
