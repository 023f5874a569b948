/*
 * Exercises a registry that keeps each root's keys in an INI file named by an environment
 * variable. The fixture points both roots at files in a fresh test folder, and TearDown removes
 * the variables. Writes go through the free Set, Create and Delete functions; reads go through a
 * CRegistry that opens one key and queries its values into its own buffer.
 */
#include "platform/Registry.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
        ::setenv("RUVI_REGISTRY_HKCU", (m_Folder.Path() / "hkcu.ini").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("RUVI_REGISTRY_HKLM");
        ::unsetenv("RUVI_REGISTRY_HKCU");
    }
    platform::test::CTestFolder m_Folder{"registry"};
};

// The key path shared by all tests; the lowercase Open further down shows that lookups ignore
// case.
constexpr const char* kKey = "SOFTWARE\\Ruvi GmbH\\Ruvi OPC";
} // namespace

TEST_F(RegistryTest, ValuesKeepTheirTypeAndStoresAreSeparate)
{
    using namespace platform;
    ASSERT_TRUE(SetRegistryString(ERegistryRoot::LocalMachine, kKey, "ProjectPath", "/srv/proj"));
    ASSERT_TRUE(SetRegistryDword(ERegistryRoot::LocalMachine, kKey, "Level", 42));
    ASSERT_TRUE(SetRegistryString(ERegistryRoot::CurrentUser, kKey, "Last", "a b"));

    CRegistry registry;
    // GetType is -1 until a query succeeds, and again after a query fails, when GetValue is null.
    EXPECT_EQ(registry.GetType(), -1);
    EXPECT_FALSE(registry.Query("ProjectPath")); // no key open
    ASSERT_TRUE(registry.Open(ERegistryRoot::LocalMachine, "software\\ruvi gmbh\\ruvi opc"));
    ASSERT_TRUE(registry.Query("projectpath"));
    EXPECT_EQ(registry.GetType(), REG_SZ);
    EXPECT_STREQ(registry.GetValue(), "/srv/proj");
    ASSERT_TRUE(registry.Query("Level"));
    // A DWORD comes back as its decimal text.
    EXPECT_EQ(registry.GetType(), REG_DWORD);
    EXPECT_STREQ(registry.GetValue(), "42");
    EXPECT_FALSE(registry.Query("Last")); // only in HKCU
    EXPECT_EQ(registry.GetValue(), nullptr);
    EXPECT_EQ(registry.GetType(), -1);
    registry.Close();
    EXPECT_FALSE(registry.Query("Level"));

    ASSERT_TRUE(registry.Open(ERegistryRoot::CurrentUser, kKey));
    ASSERT_TRUE(registry.Query("Last"));
    EXPECT_STREQ(registry.GetValue(), "a b");

    // The open registry no longer finds a value deleted after Open, so Query sees changes made
    // since then.
    ASSERT_TRUE(DeleteRegistryValue(ERegistryRoot::CurrentUser, kKey, "Last"));
    EXPECT_FALSE(registry.Query("Last"));
}

TEST_F(RegistryTest, MissingKeysLongValuesAndHandWrittenLines)
{
    using namespace platform;
    CRegistry registry;
    EXPECT_FALSE(registry.Open(ERegistryRoot::LocalMachine, kKey)); // no file

    // A hand-written file with CRLF line ends is read like one the functions wrote. Fits and Long
    // sit on either side of the 500-byte default buffer.
    std::ofstream(m_Folder.Path() / "hklm.ini")
        << "[SOFTWARE\\Ruvi GmbH\\Ruvi OPC]\r\nPlain=/opt/x\r\nLong=" << std::string(500, 'x')
        << "\r\nFits=" << std::string(499, 'y') << "\r\n";
    EXPECT_FALSE(registry.Open(ERegistryRoot::LocalMachine, "SOFTWARE\\Other"));
    ASSERT_TRUE(registry.Open(ERegistryRoot::LocalMachine, kKey));
    ASSERT_TRUE(registry.Query("Plain"));
    EXPECT_EQ(registry.GetType(), REG_SZ);
    EXPECT_FALSE(registry.Query("Long")); // the value and its end do not fit 500 bytes
    EXPECT_TRUE(registry.Query("Fits"));

    // A line feed would split the INI line, and a value holding one is refused.
    EXPECT_FALSE(SetRegistryString(ERegistryRoot::LocalMachine, kKey, "Bad", "a\nb"));
}

TEST_F(RegistryTest, CreatedKeysAndOwnBufferSizes)
{
    using namespace platform;
    // The buffer size given here replaces 500, so 999 characters fit and 1000 do not.
    CRegistry registry(1000);
    EXPECT_FALSE(registry.Open(ERegistryRoot::CurrentUser, kKey));
    ASSERT_TRUE(CreateRegistryKey(ERegistryRoot::CurrentUser, kKey));
    ASSERT_TRUE(registry.Open(ERegistryRoot::CurrentUser, kKey)); // empty, but there
    EXPECT_FALSE(registry.Query("Long"));

    ASSERT_TRUE(SetRegistryString(ERegistryRoot::CurrentUser, kKey, "Long", std::string(999, 'x')));
    // Creating a key that already exists succeeds and leaves its values.
    EXPECT_TRUE(CreateRegistryKey(ERegistryRoot::CurrentUser, kKey)); // keeps its values
    EXPECT_TRUE(registry.Query("Long"));
    ASSERT_TRUE(
        SetRegistryString(ERegistryRoot::CurrentUser, kKey, "Long", std::string(1000, 'x')));
    EXPECT_FALSE(registry.Query("Long"));

    // A store whose folder cannot be made.
    std::ofstream(m_Folder.Path() / "file") << "x";
    ::setenv("RUVI_REGISTRY_HKCU", (m_Folder.Path() / "file" / "hkcu.ini").c_str(), 1);
    // The store's path runs through a regular file, so its folder cannot be made and key creation
    // fails.
    EXPECT_FALSE(CreateRegistryKey(ERegistryRoot::CurrentUser, kKey));
}
