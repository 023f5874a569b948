/*
 * Tests CRegistryZugriff, whose settings the shown tests find in the INI file named by the
 * RUVI_REGISTRY_HKCU environment variable. The fixture points that variable at a fresh folder's
 * registry.ini before each test and clears it after, so every store built in a test body reads and
 * writes that file. Stored opens the file on its own to see the raw text. A table of member
 * pointers pairs each of the eleven settings with its getter, setter, default and sample, so one
 * loop covers them all. The tests cover defaults, round trips, blanks, over-long values, an
 * unwritable path and the number parser.
 */
#include "cpubench/core/RegistryZugriff.h"

#include "platform/IniFile.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace cpubench;

namespace
{
class RegistryZugriffTest : public ::testing::Test
{
protected:
    // The variable must be set before a store is constructed, which every test does inside its
    // body. Overwrite 1 replaces any value already in the environment.
    void SetUp() override { ::setenv("RUVI_REGISTRY_HKCU", File().c_str(), 1); }
    // Without this the path of this test's folder would stay set for the tests that follow.
    void TearDown() override { ::unsetenv("RUVI_REGISTRY_HKCU"); }
    std::filesystem::path File() const { return m_Folder.Path() / "registry.ini"; }
    // The value as the file holds it.
    std::optional<std::string> Stored(const char* pszName) const
    {
        // A new reader loads the file on each call, so it sees only what the store has put on
        // disk. The text comes back with its type prefix, e.g. "sz:COM4".
        platform::CIniFile ini;
        ini.Load(File());
        return ini.GetValue(kSettingsKey, pszName);
    }

    platform::test::CTestFolder m_Folder{"cpubench-settings"};
};

// One row per setting. pfnGet and pfnSet are called as (store.*pfnGet)(). pszDefault is what a
// store returns with nothing stored, and pszSample differs from it, so a round trip cannot pass by
// returning the default.
struct SValue
{
    const char* pszName;
    std::string (CRegistryZugriff::*pfnGet)();
    void (CRegistryZugriff::*pfnSet)(const std::string&);
    const char* pszDefault;
    const char* pszSample;
};

// LocalIP's sample is a negative number, which the round-trip test reads back through
// ReadStoredNumber as the 32-bit pattern 0xC0A80001.
const SValue kValues[] = {
    {"COMPort", &CRegistryZugriff::GetCOMPort, &CRegistryZugriff::SetCOMPort, "COM1", "COM4"},
    {"AdapterName", &CRegistryZugriff::GetAdapterName, &CRegistryZugriff::SetAdapterName,
     "Adapter1", "Kiln"},
    {"AdapterBeschreibung", &CRegistryZugriff::GetAdapterBeschreibung,
     &CRegistryZugriff::SetAdapterBeschreibung, "",
     "Ofen \xC3\xBC"
     "ber Halle 2"},
    {"LokaleMPIAdresse", &CRegistryZugriff::GetLokaleMPIAdresse,
     &CRegistryZugriff::SetLokaleMPIAdresse, "31", "0"},
    {"CPUMPIAdresse", &CRegistryZugriff::GetCPUMPIAdresse, &CRegistryZugriff::SetCPUMPIAdresse, "2",
     "5"},
    {"MaxMPISlaveNr", &CRegistryZugriff::GetMaxMPISlaveNr, &CRegistryZugriff::SetMaxMPISlaveNr,
     "31", "15"},
    {"PortBoudRate", &CRegistryZugriff::GetPortBoudRate, &CRegistryZugriff::SetPortBoudRate,
     "38400", "19200"},
    {"Slot", &CRegistryZugriff::GetSlot, &CRegistryZugriff::SetSlot, "2", "32"},
    {"Verbindungstyp", &CRegistryZugriff::GetVerbindungstyp, &CRegistryZugriff::SetVerbindungstyp,
     "1", "0"},
    {"LocalIP", &CRegistryZugriff::GetLocalIP, &CRegistryZugriff::SetLocalIP, "0", "-1062731775"},
    {"RemoteIP", &CRegistryZugriff::GetRemoteIP, &CRegistryZugriff::SetRemoteIP, "0", "167772161"},
};
} // namespace

// The store is built with no file yet: every getter gives its default, and the file with the
// settings section exists afterwards, so construction itself writes.
TEST_F(RegistryZugriffTest, FreshUserGetsTheDefaultsAndTheKey)
{
    CRegistryZugriff store;
    for (const SValue& value : kValues)
        EXPECT_EQ((store.*value.pfnGet)(), value.pszDefault) << value.pszName;
    platform::CIniFile ini;
    ASSERT_TRUE(ini.Load(File()));
    EXPECT_TRUE(ini.HasSection("SOFTWARE\\RUVI\\CPUBENCH"));
}

// The braces end the first store before the second reads. The samples must therefore have reached
// the file, each stored as "sz:" plus its text, numbers included.
TEST_F(RegistryZugriffTest, EveryValueUnderItsNameAndBack)
{
    {
        CRegistryZugriff store;
        for (const SValue& value : kValues)
            (store.*value.pfnSet)(value.pszSample);
        for (const SValue& value : kValues)
            EXPECT_EQ((store.*value.pfnGet)(), value.pszSample) << value.pszName;
    }
    CRegistryZugriff again;
    for (const SValue& value : kValues)
    {
        EXPECT_EQ((again.*value.pfnGet)(), value.pszSample) << value.pszName;
        EXPECT_EQ(Stored(value.pszName), std::string("sz:") + value.pszSample) << value.pszName;
    }
    // ReadStoredNumber turns the text into an int32, and the cast back to unsigned shows that
    // -1062731775 and 0xC0A80001 are the same bits.
    EXPECT_EQ(static_cast<std::uint32_t>(ReadStoredNumber(again.GetLocalIP())), 0xC0A80001u);
}

// An empty value is written as a blank that the reader trims to "sz:". ReadText then gives "". A
// getter whose default is not empty returns that default instead: AdapterName gives "Adapter1",
// while AdapterBeschreibung's default is "" anyway.
TEST_F(RegistryZugriffTest, BlankStandsForEmpty)
{
    CRegistryZugriff store;
    store.SetAdapterBeschreibung("Kiln");
    store.SetAdapterBeschreibung("");
    store.SetAdapterName("");
    EXPECT_EQ(Stored("AdapterBeschreibung"), "sz:"); // the blank, trimmed by the file's reader
    EXPECT_EQ(store.ReadText("AdapterBeschreibung"), "");
    EXPECT_EQ(store.GetAdapterBeschreibung(), "");
    EXPECT_EQ(store.GetAdapterName(), "Adapter1");

    // A blank written by hand, and a number value: the type is not checked.
    std::ofstream(File()) << "[SOFTWARE\\RUVI\\CPUBENCH]\r\nAdapterName=\"sz: \"\r\n"
                          << "Slot=dword:7\r\n";
    // The file was replaced by hand after the store was made, and the store sees the new contents.
    // A quoted "sz: " keeps its blank through the reader but still reads as empty. Slot is stored
    // as a dword yet reads as the text "7".
    EXPECT_EQ(store.ReadText("AdapterName"), "");
    EXPECT_EQ(store.GetAdapterName(), "Adapter1");
    EXPECT_EQ(store.GetSlot(), "7");
}

// The limit is 255 units of the read buffer. 255 two-byte characters (510 bytes) still fit. 254
// 'x' plus one four-byte character takes 256 units. A value that does not fit reads as missing, so
// the getter returns the default.
TEST_F(RegistryZugriffTest, ValuesLongerThanTheBufferReadAsMissing)
{
    CRegistryZugriff store;
    const std::string umlauts255 = []
    {
        std::string text;
        for (int i = 0; i < 255; ++i)
            text += "\xC3\xA4"; // 510 bytes, 255 characters
        return text;
    }();
    const struct
    {
        std::string text;
        bool bFits;
    } cases[] = {
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {umlauts255, true},
        {umlauts255 + "a", false},
        {std::string(254, 'x') + "\xF0\x9F\x98\x80", false}, // two units in the buffer
    };
    for (const auto& c : cases)
    {
        store.SetAdapterName(c.text);
        // The text's size is streamed so that a failing case can be told apart.
        EXPECT_EQ(store.GetAdapterName(), c.bFits ? c.text : "Adapter1") << c.text.size();
    }
}

TEST_F(RegistryZugriffTest, UnwritableStoreGivesDefaultsSilently)
{
    // A regular file named "file" is used as the folder of registry.ini, so the store cannot
    // create its file. This overrides what SetUp set. Every set fails without an exception, and
    // every get then gives its default.
    std::ofstream(m_Folder.Path() / "file") << "x";
    ::setenv("RUVI_REGISTRY_HKCU", (m_Folder.Path() / "file" / "registry.ini").c_str(), 1);
    CRegistryZugriff store;
    for (const SValue& value : kValues)
    {
        (store.*value.pfnSet)(value.pszSample);
        EXPECT_EQ((store.*value.pfnGet)(), value.pszDefault) << value.pszName;
    }
}

// The text's leading number is read as a floating value after blanks and a sign, then truncated
// toward zero ("2.9" gives 2, "-2.9" gives -2, "1e3" gives 1000) and held to the int32 range
// ("3232235521" gives 2147483647). Text with no leading number, including "inf" and "nan", gives
// 0.
TEST(StoredNumber, LeadingNumberTruncatedAndHeldTo32Bits)
{
    const struct
    {
        const char* pszText;
        std::int32_t nValue;
    } cases[] = {
        {"31", 31},
        {"-1062731775", -1062731775},
        {"  42abc", 42},
        {"+7", 7},
        {"2.9", 2},
        {"-2.9", -2},
        {".5", 0},
        {"1e3", 1000},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"inf", 0},
        {"nan", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"3232235521", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
        {"1e999", 2147483647},
        {"-1e999", -2147483647 - 1},
        {"1e-999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadStoredNumber(c.pszText), c.nValue) << c.pszText;
}
