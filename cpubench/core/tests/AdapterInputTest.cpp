/*
 * Tests the adapter dialog's input handling: the field checks, their order and messages in English
 * and German, storing and loading the fields through a store redirected into a test folder, the
 * conversion to connection parameters, the COM port list from the server INI and sysfs, and the
 * case-blind prefix lookup.
 */
#include "cpubench/core/AdapterInput.h"

#include "cpubench/core/Texts.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace cpubench
{
namespace
{
class AdapterInput : public ::testing::Test
{
protected:
    // The environment variable points the store at a file in the test folder, and TearDown removes
    // it again.
    void SetUp() override
    {
        ::setenv("RUVI_REGISTRY_HKCU", (m_Folder.Path() / "registry.ini").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("RUVI_REGISTRY_HKCU"); }

    // Fields that pass every check.
    static SAdapterInput Valid()
    {
        // Every case changes one field of these, so any error comes from that field alone.
        SAdapterInput input;
        input.strOwnAddress = "0";
        input.strHighestAddress = "31";
        input.strName = "Kiln";
        input.strComPort = "COM3";
        input.strPlcAddress = "2";
        input.strComBaudrate = "38400";
        return input;
    }

    platform::test::CTestFolder m_Folder{"cpubench-adapter"};
};

TEST_F(AdapterInput, ChecksTheFieldsInOrderWithTheFirstFailureFocused)
{
    struct SCase
    {
        // The pointer to member selects the field that a case changes.
        std::string SAdapterInput::*pField;
        std::string strValue;
        std::int32_t nControl; // 0: passes
        const char* pszMessage;
    };
    const std::string strLong(261, 'x');
    // 130 ASCII characters plus 130 two-byte characters make 260 characters in 390 bytes. This
    // case passes, so the limit counts characters, not bytes.
    std::string strUmlauts(130, 'x'); // 260 characters in 390 bytes
    for (int i = 0; i < 130; ++i)
        strUmlauts += "\xC3\xA4";
    // The cases cover the edges: 100 and 256001 are outside 110..256000, " 110 " passes despite
    // its spaces, 4294967296 is one above the 32-bit range, and the bus rate range 187500..187500
    // allows only one value.
    const SCase cases[] = {
        {&SAdapterInput::strComBaudrate, "100", kIdComBaudrate,
         "Enter an integer between 110 and 256000."},
        {&SAdapterInput::strComBaudrate, "256001", kIdComBaudrate,
         "Enter an integer between 110 and 256000."},
        {&SAdapterInput::strComBaudrate, "152000", 0, ""}, // off the server's list, still taken
        {&SAdapterInput::strComBaudrate, " 110 ", 0, ""},
        {&SAdapterInput::strComBaudrate, "", kIdComBaudrate, "Enter a positive integer."},
        {&SAdapterInput::strOwnAddress, "-1", kIdOwnAddress, "Enter a positive integer."},
        {&SAdapterInput::strOwnAddress, "4294967296", kIdOwnAddress, "Enter a positive integer."},
        {&SAdapterInput::strOwnAddress, "3a", kIdOwnAddress, "Enter a positive integer."},
        {&SAdapterInput::strHighestAddress, "32", kIdHighestAddress,
         "Enter an integer between 0 and 31."},
        {&SAdapterInput::strHighestAddress, "5", 0, ""},
        {&SAdapterInput::strPlcAddress, "+31", 0, ""},
        {&SAdapterInput::strPlcAddress, "99", kIdPlcAddress, "Enter an integer between 0 and 31."},
        {&SAdapterInput::strName, strLong, kIdAdapterName, "Enter no more than 260 characters."},
        {&SAdapterInput::strName, "", 0, ""},
        {&SAdapterInput::strDescription, strUmlauts, 0, ""},
        {&SAdapterInput::strComPort, strLong, kIdComPort, "Enter no more than 260 characters."},
        {&SAdapterInput::strDescription, strLong, kIdDescription,
         "Enter no more than 260 characters."},
        {&SAdapterInput::strBusBaudrate, "9600", kIdBusBaudrate,
         "Enter an integer between 187500 and 187500."},
    };
    for (const SCase& test : cases)
    {
        SAdapterInput input = Valid();
        input.*test.pField = test.strValue;
        const auto error = ValidateAdapterInput(input, kLangEnglish);
        if (test.nControl == 0)
        {
            EXPECT_FALSE(error) << test.strValue;
            continue;
        }
        // ASSERT ends the test here, so error is never dereferenced when it is empty.
        ASSERT_TRUE(error) << test.strValue;
        EXPECT_EQ(error->nControlId, test.nControl) << test.strValue;
        EXPECT_EQ(error->strMessage, test.pszMessage) << test.strValue;
    }

    // The order of the controls: the own address before the COM rate, the
    // name before the CPU's address; in German the German texts.
    SAdapterInput input = Valid();
    // Four fields are wrong at once. The own address "40" is reported first, ahead of the COM rate
    // "1" and the name. Once it is fixed, the name comes before the CPU address "x".
    input.strComBaudrate = "1";
    input.strOwnAddress = "40";
    input.strName = strLong;
    input.strPlcAddress = "x";
    EXPECT_EQ(ValidateAdapterInput(input, kLangGerman)->strMessage,
              "Geben Sie eine ganze Zahl zwischen 0 und 31 ein.");
    input.strOwnAddress = "1";
    EXPECT_EQ(ValidateAdapterInput(input, kLangEnglish)->nControlId, kIdAdapterName);
}

TEST_F(AdapterInput, FreshUserGetsTheDefaultsAndAStoreComesBack)
{
    {
        CRegistryZugriff store;
        const SAdapterInput fresh = LoadAdapterInput(store);
        EXPECT_EQ(fresh.nConnectionType, kConnectionTypeEthernetIndex);
        EXPECT_EQ(fresh.strComPort, "COM1");
        EXPECT_EQ(fresh.strComBaudrate, "38400");
        EXPECT_EQ(fresh.strOwnAddress, "31");
        EXPECT_EQ(fresh.strPlcAddress, "2");
        EXPECT_EQ(fresh.strHighestAddress, "31");
        EXPECT_EQ(fresh.strSlot, "2");
        EXPECT_EQ(fresh.strName, "Adapter1");
        EXPECT_EQ(fresh.dwRemoteIp, 0U);
    }
    SAdapterInput input = Valid();
    input.strDescription = "Ofen \xC3\xBC";
    input.nConnectionType = kConnectionTypeEthernetIndex;
    // A typed slot is kept as text, with index -1 meaning no list entry.
    input.strSlot = "7x"; // typed, not in the list
    input.nSlotIndex = -1;
    input.dwLocalIp = 0xC0A80001; // a negative number in the store
    input.dwRemoteIp = 0x7F000003;
    {
        CRegistryZugriff store;
        StoreAdapterInput(store, input);
        // 0xC0A80001 is 3232235521, and as a signed 32-bit number 3232235521 - 4294967296 =
        // -1062731775.
        EXPECT_EQ(store.GetLocalIP(), "-1062731775");
    }
    CRegistryZugriff store;
    const SAdapterInput loaded = LoadAdapterInput(store);
    EXPECT_EQ(loaded.strSlot, "7x");
    EXPECT_EQ(loaded.strDescription, input.strDescription);
    EXPECT_EQ(loaded.strComPort, "COM3");
    EXPECT_EQ(loaded.strOwnAddress, "0");
    EXPECT_EQ(loaded.dwLocalIp, 0xC0A80001U);
    EXPECT_EQ(loaded.dwRemoteIp, 0x7F000003U);

    SConnectionParameters parameters = AdapterParameters(input);
    // Index -1 gives slot 0. Below, index 6 gives slot 7, one more than the index, as the entry
    // "3" at index 2 also shows.
    EXPECT_EQ(parameters.iSlot, 0U) << "no selection gives slot 0";
    EXPECT_EQ(parameters.iConnectionType, kConnectionEthernet);
    EXPECT_EQ(parameters.dwLocalIP, 0xC0A80001U);
    input.nSlotIndex = 6;
    input.nConnectionType = 0;
    parameters = AdapterParameters(input);
    EXPECT_EQ(parameters.iSlot, 7U);
    EXPECT_EQ(parameters.iConnectionType, kConnectionMpi);
    EXPECT_EQ(parameters.lComBaudrate, 38400U);
    EXPECT_EQ(parameters.lBusBaudrate, 187500U);
    EXPECT_EQ(parameters.szComName, "COM3");
}

TEST(ComPortList, StopsAtTheFirstOtherNameAndSorts)
{
    // The list stops at "Other", sorts as text so COM10 comes before COM2, and drops the second
    // COM4.
    EXPECT_EQ(BuildComPortList({"COM3", "Other", "COM4"}), (std::vector<std::string>{"COM3"}));
    EXPECT_EQ(BuildComPortList({"COM4", "COM10", "COM2", "COM4"}),
              (std::vector<std::string>{"COM10", "COM2", "COM4"}));
    EXPECT_TRUE(BuildComPortList({"Adapter", "COM1"}).empty());
}

TEST(ComPortList, ServerLinesFirstThenTheSerialDevicesOfSysfs)
{
    platform::test::CTestFolder folder("cpubench-ports");
    std::filesystem::create_directories(folder.Path() / "INI");
    std::ofstream(folder.Path() / "INI" / "TovcomSrv.ini")
        << "[General]\r\nX=1\r\n[ComPorts]\r\nCOM9=/dev/ttyUSB0\r\nCOM1=/dev/ttyACM0\r\n";
    for (const char* pszTty : {"ttyS0/device", "ttyS3/device", "ttyS1"})
        std::filesystem::create_directories(folder.Path() / "tty" / pszTty);
    ::setenv("TOVCOM_ROOT", folder.Path().c_str(), 1);
    CSystemComPorts ports((folder.Path() / "tty").string());
    const std::vector<std::string> names = ports.PortNames();
    ::unsetenv("TOVCOM_ROOT");
    // The INI lines come first in file order. Then ttyS0 and ttyS3 give COM1 and COM4, and ttyS1,
    // which has no device folder, is skipped. The second COM1 stays here and is only removed by
    // BuildComPortList.
    EXPECT_EQ(names, (std::vector<std::string>{"COM9", "COM1", "COM1", "COM4"}));
    EXPECT_EQ(BuildComPortList(names), (std::vector<std::string>{"COM1", "COM4", "COM9"}));
}

TEST(PrefixEntry, FirstEntryBeginningWithTheTextWithoutRegardToCase)
{
    const std::vector<std::string> entries = {"COM1", "COM10", "COM2"};
    // "com1" matches COM1 ahead of COM10 because the first entry that matches wins.
    EXPECT_EQ(FindPrefixEntry(entries, "com1"), 0);
    EXPECT_EQ(FindPrefixEntry(entries, "COM2"), 2);
    EXPECT_EQ(FindPrefixEntry(entries, "COM3"), -1);
    EXPECT_EQ(FindPrefixEntry(SlotEntries(), "3"), 2);
    EXPECT_EQ(FindPrefixEntry(SlotEntries(), "7x"), -1);
}
} // namespace
} // namespace cpubench
