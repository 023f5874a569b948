/*
 * Reads and writes network files through the project model: tests write ini text into the
 * fixture's project folder, add a cNetwork for it and call Refresh, which reads the General
 * section and each device section and records load warnings as kind|file|text lines in
 * Main().gLoadWarnings. Saving goes through cOPC::UpdateAll, whose save warnings and written files
 * are compared with expected lines, golden files under EDITOR_GOLDEN and the example projects. The
 * grid tests call Show on fake grids and check cell texts and the journal of window calls. Main()
 * holds the shared project state, and table tests call NewProject between cases.
 */
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace editor
{
namespace
{
using test::CProjectFixture;
using test::CFakeGrid;
using Strings = std::vector<std::string>;

class EditorNetworkTest : public CProjectFixture
{
protected:
    // Runs for each test, so every test begins with a new project; table tests call NewProject
    // again per case.
    EditorNetworkTest() { NewProject(); }

    // A network of the type whose file holds the text, read with new load warnings.
    cNetwork& ReadNetwork(std::int32_t nType, const std::string& text, bool& bResult)
    {
        WriteFile("Net.ini", text);
        auto pNetwork = AddNetwork("Net", nType);
        // The warnings list is renewed just before Refresh, so the lines checked afterwards come
        // from this read alone.
        Main().NewLoadWarnings();
        bResult = pNetwork->Refresh();
        return *pNetwork;
    }
    // The warnings of one kind.
    static Strings Warnings(std::int32_t nType)
    {
        Strings lines;
        // Lines begin with the kind and a bar; in these tests 1 marks network lines and 2 device
        // lines, so filtering on 2 hides the General section's warnings.
        for (const std::string& line : Lines(Main().gLoadWarnings()))
            if (line.starts_with(std::to_string(nType) + "|"))
                lines.push_back(line);
        return lines;
    }
    const Strings& Messages() const { return m_Windows.notifier.Messages(); }
};

// A complete MPI General section with CRLF endings; the first case reads it back as 38400 1 31 30
// 10 4.
const std::string kMPIGeneral = "[General]\r\nBaudrate=38400\r\nComPort=1\r\nMaxMPISlaveNo=31\r\n"
                                "OwnMPISlaveNo=30\r\nCyclicTime=10\r\nMaxSimultaneousMPILines=4\r\n";

TEST_F(EditorNetworkTest, GeneralSectionReadWithItsWarnings)
{
    struct SCase
    {
        std::int32_t nType;
        std::string text;
        bool bResult;
        Strings warnings;
        std::function<std::string(const cNetwork&)> value;
        std::string expected;
    };
    // Joins the six MPI values with spaces, in the order the expected strings use.
    const auto mpi = [](const cNetwork& n)
    {
        return std::to_string(n.nMPI_Baudrate()) + " " + std::to_string(n.nMPI_COMPort()) + " " +
               std::to_string(n.nMPI_MaxMPINo()) + " " + std::to_string(n.nMPI_OwnMPINo()) + " " +
               std::to_string(n.nMPI_CyclicTime()) + " " + std::to_string(n.nMPI_MaxSimLines());
    };
    const std::vector<SCase> cases = {
        {0, kMPIGeneral, true, {}, mpi, "38400 1 31 30 10 4"},
        {0,
         "[General]\nBaudrate=9600\nComPort=2\nMaxMPISlaveNo=30\nOwnMPISlaveNo=3\nCyclicTime=5\n"
         "MaxSimultaneousMPILines=7 ; lines\n",
         false,
         {"1|Net.ini|Error reading parameter Baudrate",
          "1|Net.ini|Error reading parameter MaxMPISlaveNo"},
         mpi,
         "38400 2 31 3 5 7"},
        // The listed numbers take the number the text begins with.
        {0, "[General]\nBaudrate=115200 Bd\nComPort=1\nMaxMPISlaveNo=126\nOwnMPISlaveNo=40\n"
            "CyclicTime=10\nMaxSimultaneousMPILines=4\n",
         true, {}, mpi, "115200 1 126 40 10 4"},
        {0,
         "[General]\nBaudrate=19200\nComPort=1\nMaxMPISlaveNo=31\nOwnMPISlaveNo=40\nCyclicTime=10\n"
         "MaxSimultaneousMPILines=4\n",
         true,
         {"1|Net.ini|Own MPI-No has to be less or equal max. MPI-No OwnMPISlaveNo (40)"},
         mpi,
         "19200 1 31 40 10 4"},
        // A number beyond 32 bits is a bad value and the reading goes on.
        {0,
         "[General]\nBaudrate=19200\nComPort=99999999999\nMaxMPISlaveNo=31\nOwnMPISlaveNo=-1\n"
         "CyclicTime=1e12\nMaxSimultaneousMPILines=9\n",
         false,
         {"1|Net.ini|Error reading parameter ComPort (99999999999)",
          "1|Net.ini|Error reading parameter OwnMPISlaveNo (-1)",
          "1|Net.ini|Error reading parameter CyclicTime (1e12)"},
         mpi,
         "19200 0 31 30 10 9"},
        {0,
         "[General]\nComPort=0\nOwnMPISlaveNo=x\n",
         false,
         {"1|Net.ini|Error reading parameter Baudrate",
          "1|Net.ini|Error reading parameter ComPort (0)",
          "1|Net.ini|Error reading parameter MaxMPISlaveNo",
          "1|Net.ini|Error reading parameter OwnMPISlaveNo (x)",
          "1|Net.ini|Error reading parameter CyclicTime ()",
          "1|Net.ini|Error reading parameter MaxSimultaneousMPILines ()"},
         mpi,
         "38400 0 31 30 10 4"},
        {1,
         "[General]\nCyclicTime=20\nLocalMacAddress=08:00:06:01:02:03\nBindMacAddress=\n",
         false,
         {"1|Net.ini|Error reading parameter BindMacAddress ()"},
         [](const cNetwork& n)
         {
             // H1 warns about the empty BindMacAddress but keeps it empty, so the joined text ends
             // in a blank.
             return std::to_string(n.nH1_CyclicTime()) + " " + n.szH1_LocalMACAddress() + " " +
                    n.szH1_BindMACAddress();
         },
         "20 08:00:06:01:02:03 "},
        {2, "[General]\nLocalIPAddress=127.0.0.1\n", false,
         {"1|Net.ini|" + std::string("The IP address may not be a loopback address : ") +
          " LocalIPAddress (127.0.0.1)"},
         [](const cNetwork& n) { return n.szTCPISO_LocalIP(); }, "0.0.0.0"},
        {3, "[General]\nLocalIPAddress=0.0.0.0\n", true, {},
         [](const cNetwork& n) { return n.szTCPRW_LocalIP(); }, "0.0.0.0"},
        {3, "[General]\nLocalIPAddress=192.168.0.300\n", false,
         {"1|Net.ini|Error reading parameter LocalIPAddress (192.168.0.300)"},
         [](const cNetwork& n) { return n.szTCPRW_LocalIP(); }, "0.0.0.0"},
        {4, "[General]\nLocalIPAddress=10.0.0.7\n", true, {},
         [](const cNetwork& n) { return n.szTCPKVZ_LocalIP(); }, "10.0.0.7"},
        {4, "[General]\n", false, {"1|Net.ini|Error reading parameter LocalIPAddress ()"},
         [](const cNetwork& n) { return n.szTCPKVZ_LocalIP(); }, "0.0.0.0"},
    };
    // For type 2 the loopback text from CheckIPAddressClass already ends in a blank and is
    // followed by the key and value, giving two blanks after the colon.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        NewProject();
        // Starting from the opposite of the expected result proves that Refresh wrote bResult.
        bool bResult = !c.bResult;
        cNetwork& network = ReadNetwork(c.nType, c.text, bResult);
        EXPECT_EQ(bResult, c.bResult);
        EXPECT_EQ(Lines(Main().gLoadWarnings()), c.warnings);
        EXPECT_EQ(c.value(network), c.expected);
        // Substituted defaults do not count as edits: the network stays clean after reading.
        EXPECT_FALSE(network.bDataDirty());
    }
}

TEST_F(EditorNetworkTest, AMissingNetworkFileIsNamedWithItsPath)
{
    auto pNetwork = AddNetwork("Press", 0);
    // Press.ini was never written, so Refresh fails; the warning's file field holds the network
    // name, and the text ends in the project folder plus the name and .ini.
    EXPECT_FALSE(pNetwork->Refresh());
    EXPECT_EQ(Lines(Main().gLoadWarnings()),
              Strings{"1|Press|The following file does not exist: " + Folder() + "Press.ini"});
    EXPECT_EQ(pNetwork->Devices().Count(), 0);
}

TEST_F(EditorNetworkTest, TheProjectReadsEveryNetworkAfterItKnowsThemAll)
{
    // Networks A and B both use MPI on ComPort 1; A holds a device Press and B a device press.
    WriteFile("Tagserver.ini", "[General]\nLogFileSize=100\n[A]\nProtocol=MPIoverCOMPORT\n"
                               "Configuration=A.ini\n[B]\nProtocol=MPIoverCOMPORT\n"
                               "Configuration=B.ini\n");
    WriteFile("A.ini", kMPIGeneral + "[Press]\nMPISlaveNo=2\nVariables=Press.csv\n"
                                     "DynamicTags=RW\nSimulation=OFF\n");
    WriteFile("B.ini", kMPIGeneral + "[press]\nMPISlaveNo=2\nVariables=Other.csv\n"
                                     "DynamicTags=RW\nSimulation=OFF\n[Oven]\nMPISlaveNo=2\n"
                                     "Variables=Oven.csv\nDynamicTags=RW\nSimulation=OFF\n");
    cOPC& project = *Main().gOPC;
    project.Refresh();
    // A, read first, gets no port warning; B is warned and keeps its 1. Device names clash across
    // networks regardless of case, and the later one gets the warning.
    EXPECT_EQ(Warnings(1),
              Strings{"1|B.ini|Error reading parameter ComPort (1) COMPort number has to be "
                      "unique within the OPC project"});
    EXPECT_EQ(Warnings(2), Strings{"2|B.ini|The PLC description is not unique (press)"});
    const auto pB = project.Networks().Network(2);
    // The duplicate port stays as read, so a save gives the file back.
    EXPECT_EQ(pB->nMPI_COMPort(), 1);
    ASSERT_EQ(pB->Devices().Count(), 2);
    // Devices are numbered from 1 in file order and keep their names as read; each records its
    // network's file as its own.
    EXPECT_EQ(pB->Devices().Device(1)->szDeviceName(), "press");
    EXPECT_EQ(pB->Devices().Device(2)->nMPI_SlaveNo(), 2);
    EXPECT_EQ(pB->Devices().Device(2)->szFileName(), "B.ini");
    // Reading with warnings leaves the project clean.
    EXPECT_FALSE(project.bOpcProjectDirty());
}

// A complete, valid section per device type; a case changes one key.
const std::map<std::int32_t, std::vector<std::pair<std::string, std::string>>> kSections = {
    {0, {{"MPISlaveNo", "4"}, {"Variables", "Dev.csv"}, {"DynamicTags", "RW"},
         {"Simulation", "OFF"}}},
    {1, {{"LocalTSAP", "TCP-1"}, {"RemoteTSAP", "TCP-2"}, {"RemoteMacAddress", "08:00:06:01:02:04"},
         {"Active", "local"}, {"Variables", "Dev.csv"}, {"DynamicTags", "RW"}, {"PLCType", "S5"},
         {"Simulation", "OFF"}}},
    {2, {{"SlotNo", "3"}, {"RemoteIPAddress", "10.0.0.2"}, {"Variables", "Dev.csv"},
         {"DynamicTags", "RW"}, {"CyclicTime", "50"}, {"Simulation", "OFF"},
         {"PingEnabled", "1"}, {"MaxPDUSize", "480"}}},
    {3, {{"LocalPortRead", "2000"}, {"LocalPortWrite", "2001"}, {"RemoteIPAddress", "10.0.0.3"},
         {"RemotePortRead", "2000"}, {"RemotePortWrite", "2000"}, {"DynamicTags", "RW"},
         {"Variables", "Dev.csv"}, {"PLCType", "S5"}, {"Simulation", "ON"}, {"MaxGapSize", "20"},
         {"PingEnabled", "0"}}},
    {4, {{"LocalPortRead", "3000"}, {"LocalPortWrite", "3001"}, {"RemoteIPAddress", "10.0.0.4"},
         {"RemotePortRead", "4000"}, {"RemotePortWrite", "4001"}, {"DynamicTags", "RO"},
         {"Variables", "Dev.csv"}, {"PLCType", "S7"}, {"Simulation", "OFF"}}},
};

// Builds a [Dev] section from kSections: szKey gets value, is left out when value is nullopt, and
// is appended at the end when the base lacks it. For example, Section(0, "PLCType", "S5") adds
// PLCType=S5 after Simulation=OFF, and an empty key with nullopt gives the base section unchanged.
std::string Section(std::int32_t nType, const std::string& szKey,
                    const std::optional<std::string>& value)
{
    std::string text = "[Dev]\n";
    bool bFound = false;
    // at throws std::out_of_range for a type outside 0 to 4.
    for (const auto& [key, base] : kSections.at(nType))
    {
        const bool bThis = key == szKey;
        bFound = bFound || bThis;
        if (!bThis)
            text += key + "=" + base + "\n";
        else if (value)
            text += key + "=" + *value + "\n";
    }
    if (!bFound && value)
        text += szKey + "=" + *value + "\n";
    return text;
}

TEST_F(EditorNetworkTest, DeviceSectionsReadWithTheirWarnings)
{
    using Getter = std::function<std::string(const cDevice&)>;
    const auto n = [](std::int32_t nValue) { return std::to_string(nValue); };
    const Getter slave = [&](const cDevice& d) { return n(d.nMPI_SlaveNo()); };
    const Getter tagFile = [](const cDevice& d) { return d.szTagFileName(); };
    struct SCase
    {
        std::int32_t nType;
        std::string szKey;
        std::optional<std::string> value;
        Strings warnings;
        Getter get;
        std::string expected;
    };
    // Device warnings carry kind 2 and the network file's name; 4294967296 below is 2^32, the
    // first value past 32 bits.
    const std::string w = "2|Net.ini|";
    // Refused numbers fall back to MPISlaveNo 0, SlotNo 2 and MaxGapSize 30; a missing MaxPDUSize
    // keeps 960, a refused PLCType of type 3 becomes S7, and Simulation becomes OFF. Text after
    // the number passes for MPISlaveNo and MaxPDUSize, but SlotNo 3 x is refused. DynamicTags and
    // PLCType are stored upper-cased, while Active keeps Remote as written. A tags file not ending
    // in .csv keeps its name with a warning, and for types 0 and 3 matching the network's file in
    // any case adds a not-unique warning.
    const std::vector<SCase> cases = {
        {0, "MPISlaveNo", "-1", {w + "Error reading parameter MPISlaveNo (-1)"}, slave, "0"},
        {0, "MPISlaveNo", "abc", {w + "Error reading parameter MPISlaveNo (abc)"}, slave, "0"},
        {0, "MPISlaveNo", "3 ;old", {}, slave, "3"},
        {0, "MPISlaveNo", "4294967296",
         {w + "Error reading parameter MPISlaveNo (4294967296)"}, slave, "0"},
        {0, "MPISlaveNo", std::nullopt, {w + "Error reading parameter MPISlaveNo ()"}, slave, "0"},
        {0, "DynamicTags", "ro", {}, [](const cDevice& d) { return d.szMPI_DynamicTags(); }, "RO"},
        {0, "Simulation", "yes", {w + "Error reading parameter Simulation (yes)"},
         [](const cDevice& d) { return d.szMPI_Simulation(); }, "OFF"},
        {0, "PLCType", "S5", {}, [&](const cDevice& d) { return n(d.nMPI_PLCType()); }, "1"},
        {0, "Variables", "Dev.txt",
         {w + "the file extension for the tags file must be 'CSV' Variables (Dev.txt)"}, tagFile,
         "Dev.txt"},
        {0, "Variables", "net.ini",
         {w + "The filename is not unique (net.ini)",
          w + "the file extension for the tags file must be 'CSV' Variables (net.ini)"},
         tagFile, "net.ini"},
        {1, "Variables", "Net.csv", {}, tagFile, "Net.csv"},
        {1, "Active", "Remote", {}, [](const cDevice& d) { return d.szH1_Active(); }, "Remote"},
        {1, "PLCType", "ruvi iec1131", {}, [&](const cDevice& d) { return d.szH1_PLCType(); },
         "RUVI IEC1131"},
        {1, "LocalTSAP", "", {w + "Error reading parameter LocalTSAP ()"},
         [](const cDevice& d) { return d.szH1_LocalTSAP(); }, ""},
        {2, "PingEnabled", "abc", {}, [&](const cDevice& d) { return n(d.nTCPISO_PingEnabled()); },
         "0"},
        {2, "MaxPDUSize", "960 bytes", {},
         [&](const cDevice& d) { return n(d.nTCPISO_MaxPDUSize()); }, "960"},
        {2, "MaxPDUSize", std::nullopt, {w + "Error reading parameter MaxPDUSize ()"},
         [&](const cDevice& d) { return n(d.nTCPISO_MaxPDUSize()); }, "960"},
        {2, "SlotNo", "256", {w + "Error reading parameter SlotNo (256)"},
         [&](const cDevice& d) { return n(d.nTCPISO_SlotNo()); }, "2"},
        {2, "SlotNo", "abc", {w + "Error reading parameter SlotNo (abc)"},
         [&](const cDevice& d) { return n(d.nTCPISO_SlotNo()); }, "2"},
        {2, "SlotNo", "3 x", {w + "Error reading parameter SlotNo (3 x)"},
         [&](const cDevice& d) { return n(d.nTCPISO_SlotNo()); }, "2"},
        {2, "SlotNo", "255", {}, [&](const cDevice& d) { return n(d.nTCPISO_SlotNo()); }, "255"},
        {2, "CyclicTime", "0", {}, [&](const cDevice& d) { return n(d.nTCPISO_CyclicTime()); },
         "0"},
        {2, "PLCType", "S5", {}, [&](const cDevice& d) { return n(d.nTCPISO_PLCType()); }, "1"},
        {2, "Variables", "Net.ini",
         {w + "the file extension for the tags file must be 'CSV' Variables (Net.ini)"}, tagFile,
         "Net.ini"},
        {3, "MaxGapSize", "0", {}, [&](const cDevice& d) { return n(d.nTCPRW_MaxGapSize()); },
         "0"},
        {3, "MaxGapSize", "201", {w + "Error reading parameter MaxGapSize (201)"},
         [&](const cDevice& d) { return n(d.nTCPRW_MaxGapSize()); }, "30"},
        {3, "LocalPortRead", "70000", {},
         [&](const cDevice& d) { return n(d.nTCPRW_LocalPortRead()); }, "70000"},
        {3, "PLCType", "S6", {w + "Error reading parameter PLCType (S6)"},
         [](const cDevice& d) { return d.szTCPRW_PLCType(); }, "S7"},
        {3, "Variables", "Net.ini",
         {w + "The filename is not unique (Net.ini)",
          w + "the file extension for the tags file must be 'CSV' Variables (Net.ini)"},
         tagFile, "Net.ini"},
        {4, "RemoteIPAddress", "224.0.0.1",
         {w + "The IP address may not be a broadcast or a mulitcast address :  RemoteIPAddress (224.0.0.1)"},
         [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, ""},
        {4, "RemoteIPAddress", "0.0.0.0", {w + "Error reading parameter RemoteIPAddress (0.0.0.0)"},
         [](const cDevice& d) { return d.szTCPKVZ_RemoteIP(); }, ""},
        {4, "PLCType", "s5", {}, [](const cDevice& d) { return d.szTCPKVZ_PLCType(); }, "S5"},
    };
    for (const SCase& c : cases)
    {
        const std::string section = Section(c.nType, c.szKey, c.value);
        SCOPED_TRACE(section);
        NewProject();
        bool bResult = false;
        // The General text gives types 2 to 4 a valid local IP; for types 0 and 1 its missing keys
        // warn under kind 1, which Warnings(2) filters out, and the read result is not checked
        // here.
        cNetwork& network =
            ReadNetwork(c.nType, "[General]\nCyclicTime=100\nLocalIPAddress=0.0.0.0\n" + section,
                        bResult);
        EXPECT_EQ(Warnings(2), c.warnings);
        ASSERT_EQ(network.Devices().Count(), 1);
        const cDevice& device = *network.Devices().Device(1);
        EXPECT_EQ(c.get(device), c.expected);
        EXPECT_EQ(device.nDeviceType(), c.nType);
        // The device type follows the network type, and reading leaves the device clean.
        EXPECT_FALSE(device.bDataDirty());
    }
}

TEST_F(EditorNetworkTest, NetworkSettersAnswerWithTheirMessages)
{
    bool bResult = false;
    // Devices A, B and C use slave numbers 2, 5 and 5, next to the own number 30 from kMPIGeneral.
    cNetwork& network = ReadNetwork(
        0, kMPIGeneral + "[A]\nMPISlaveNo=2\n[B]\nMPISlaveNo=5\n[C]\nMPISlaveNo=5\n", bResult);
    Main().gnActNetwork = 1;
    const std::string kRange = "Error setting value. The valid range for this Value is:";
    // 6 here, one above the highest device number 5; the empty network below gets 2.
    EXPECT_EQ(network.GetNewMPISlaveNo(), 6);
    EXPECT_FALSE(network.CheckMPISlaveNoUnique(5));
    // The own number 30 counts as taken, just like a device's 5.
    EXPECT_FALSE(network.CheckMPISlaveNoUnique(30));
    EXPECT_TRUE(network.CheckMPISlaveNoUnique(3));
    // Clearing the flag first lets the final check show that the accepted setters mark the network
    // dirty.
    network.bDataDirty(false);
    // Its own number again is kept.
    EXPECT_TRUE(network.nMPI_OwnMPINo(30));
    EXPECT_FALSE(network.nMPI_OwnMPINo(5));
    EXPECT_FALSE(network.nMPI_OwnMPINo(32));
    EXPECT_TRUE(network.nMPI_MaxMPINo(15));
    EXPECT_FALSE(network.nMPI_MaxMPINo(16));
    EXPECT_FALSE(network.nMPI_Baudrate(9600));
    EXPECT_FALSE(network.nMPI_CyclicTime(10));
    EXPECT_FALSE(network.nMPI_MaxSimLines(0));
    // The notifier collects the texts in call order. Refused values leave the stored ones, so
    // after 15 is accepted as the maximum, the own number 30 still stands above it, as the reads
    // below show.
    EXPECT_EQ(Messages(),
              (Strings{"MPI slave number has to be unique within its network",
                       kRange + " 0 <= x <= 31",
                       "Own MPI-No has to be less or equal max. MPI-No",
                       kRange + " 15/31/63/126",
                       "Own MPI-No has to be less or equal max. MPI-No",
                       kRange + " 19200/38400/57600/115200", kRange + " 20..1000",
                       kRange + " 1..255"}));
    EXPECT_EQ(network.nMPI_MaxMPINo(), 15);
    EXPECT_EQ(network.nMPI_OwnMPINo(), 30);
    EXPECT_TRUE(network.bDataDirty());

    auto pEmpty = AddNetwork("Empty", 0);
    EXPECT_EQ(pEmpty->GetNewMPISlaveNo(), 2);
    EXPECT_TRUE(pEmpty->CheckTCPRWPortNoUnique(0));
    auto pKVZ = AddNetwork("Kvz", 4);
    // The section sets local read to 0 and keeps local write 3001, remote read 4000 and remote
    // write 4001.
    WriteFile("Kvz.ini", "[General]\nLocalIPAddress=0.0.0.0\n" + Section(4, "LocalPortRead", "0"));
    pKVZ->Refresh();
    // Port 0 is refused with true and allowed with false, while 4001 is refused with false: the
    // flag changes which of the device's ports the number is compared with.
    EXPECT_FALSE(pKVZ->CheckTCPKVZPortNoUnique(0, true));
    EXPECT_TRUE(pKVZ->CheckTCPKVZPortNoUnique(0, false));
    EXPECT_FALSE(pKVZ->CheckTCPKVZPortNoUnique(4001, false));
    EXPECT_FALSE(pKVZ->szTCPKVZ_LocalIP("127.0.0.1"));
    EXPECT_FALSE(pKVZ->szTCPKVZ_LocalIP("1.2.3"));
    EXPECT_TRUE(pKVZ->szTCPKVZ_LocalIP("0.0.0.0"));
    EXPECT_EQ(Messages().back(), "The IP address is invalid");
}

TEST_F(EditorNetworkTest, SavingWithoutNamesWritesNothing)
{
    // Added by hand without file names; the device gets only a tag file name.
    auto pNetwork = std::make_shared<cNetwork>();
    pNetwork->szNetworkName("Loose");
    Main().gOPC->Networks().AddItem(pNetwork);
    auto pDevice = std::make_shared<cDevice>();
    pDevice->szDeviceName("Press");
    pNetwork->Devices().AddItem(pDevice);
    pDevice->Tags().szFileName("Press.csv");
    // UpdateAll still returns true and records one kind 1 and one kind 2 line with an empty file
    // field; only the tag file and Tagserver.ini appear in the folder, and both objects stay
    // dirty.
    EXPECT_TRUE(Main().gOPC->UpdateAll(false));
    EXPECT_EQ(Lines(Main().gSaveWarnings()),
              (Strings{"1||Before you save, please enter a filename for the network Loose",
                       "2||Before you save, please enter a filename for the PLC Press"}));
    EXPECT_EQ(Names(), (Strings{"Press.csv", "Tagserver.ini"}));
    EXPECT_TRUE(pNetwork->bDataDirty());
    EXPECT_TRUE(pDevice->bDataDirty());

    // Without a project folder nothing resolves: no file anywhere is touched.
    WriteFile("Net.ini", "kept");
    auto pNamed = AddNetwork("Net", 2);
    Main().gszProjectPath.clear();
    // With gszProjectPath cleared the save fails. The list holds only this run's lines, starting
    // with the Tagserver.ini write error, so UpdateAll starts a fresh list each time. The path is
    // restored before files are read back.
    EXPECT_FALSE(Main().gOPC->UpdateAll(false));
    Main().gszProjectPath = m_Folder.Path().string() + "/";
    const std::string szNoFolder = "You did not select a project path yet, please use 'save "
                                   "project as' ";
    EXPECT_EQ(Lines(Main().gSaveWarnings()),
              (Strings{"0|Tagserver.ini|Error writing file Tagserver.ini",
                       "1||Before you save, please enter a filename for the network Loose",
                       "2||Before you save, please enter a filename for the PLC Press",
                       "3|Press.csv|" + szNoFolder, "1|Net.ini|" + szNoFolder}));
    // The old Net.ini is untouched, and the named network stays dirty.
    EXPECT_EQ(ReadFile("Net.ini"), "kept");
    EXPECT_TRUE(pNamed->bDataDirty());
}

std::string Golden(const std::string& name)
{
    // Reads a reference file from the folder that EDITOR_GOLDEN names at build time.
    return platform::test::ReadFile(std::filesystem::path(EDITOR_GOLDEN) / name);
}

TEST_F(EditorNetworkTest, NewNetworksAreWrittenByteForByte)
{
    for (std::int32_t nType = 0; nType <= 4; ++nType)
    {
        auto pNetwork = AddNetwork("Net" + std::to_string(nType), nType);
        // Only the MPI network needs a port; reading refuses ComPort 0, as the General section
        // cases show, so it takes one from GetNewMPICOMPort.
        if (nType == 0)
            pNetwork->nMPI_COMPort(Main().gOPC->GetNewMPICOMPort());
        auto pDevice = std::make_shared<cDevice>();
        pDevice->nDeviceType(nType);
        pDevice->szDeviceName("Dev" + std::to_string(nType));
        pDevice->szTagFileName("Dev" + std::to_string(nType) + ".csv");
        // Each device records its network's file name, as the reading code does.
        pDevice->szFileName(pNetwork->szFileName());
        pNetwork->Devices().AddItem(pDevice);
    }
    EXPECT_TRUE(Main().gOPC->UpdateAll(false));
    // A clean save leaves no warnings and no dirty project, and each NetN.ini must equal the
    // golden NewNetN.ini.
    EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
    EXPECT_FALSE(Main().gOPC->bOpcProjectDirty());
    for (std::int32_t nType = 0; nType <= 4; ++nType)
    {
        const std::string name = "Net" + std::to_string(nType) + ".ini";
        EXPECT_EQ(ReadFile(name), Golden("New" + name)) << name;
    }
}

TEST_F(EditorNetworkTest, ReadNetworksAreWrittenBackByteForByte)
{
    for (std::int32_t nType = 0; nType <= 4; ++nType)
    {
        const std::string name = "Read" + std::to_string(nType) + ".ini";
        WriteFile(name, Golden(name));
        // Added by hand so that each network keeps the file name ReadN.ini rather than one built
        // from its name.
        auto pNetwork = std::make_shared<cNetwork>();
        pNetwork->szNetworkName("Read" + std::to_string(nType));
        pNetwork->szFileName(name);
        pNetwork->nNetworkType(nType);
        Main().gOPC->Networks().AddItem(pNetwork);
    }
    Main().NewLoadWarnings();
    Main().gOPC->Networks().Refresh();
    // Networks().Refresh reads all five; neither network nor device warnings may appear.
    EXPECT_EQ(Warnings(1), Strings{});
    EXPECT_EQ(Warnings(2), Strings{});
    // Deleting the files makes the comparison prove that UpdateAll wrote them again.
    for (const auto& pNetwork : Main().gOPC->Networks())
        std::filesystem::remove(m_Folder.Path() / pNetwork->szFileName());
    EXPECT_TRUE(Main().gOPC->UpdateAll(false));
    for (std::int32_t nType = 0; nType <= 4; ++nType)
    {
        const std::string name = "Read" + std::to_string(nType) + ".ini";
        EXPECT_EQ(ReadFile(name), Golden(name)) << name;
    }
}

TEST_F(EditorNetworkTest, GridsShowTheValuesOfTheType)
{
    // Expected column 1 texts from row 1 down: the type's display name, the file, then the General
    // values of that type.
    const std::vector<std::pair<std::int32_t, Strings>> networks = {
        {0, {"MPI over COMPort", "Net.ini", "38400", "1", "31", "30", "10", "4"}},
        {1, {"H1", "Net.ini", "08:00:06:01:02:03", "08:00:06:01:02:05", "100"}},
        {2, {"ISO over TCP/IP", "Net.ini", "0.0.0.0"}},
        {3, {"Read/Write over TCP/IP", "Net.ini", "0.0.0.0"}},
        {4, {"KVZ over TCP/IP", "Net.ini", "0.0.0.0"}},
    };
    const std::vector<Strings> devices = {
        {"Dev.csv", "4", "RW", "OFF"},
        {"Dev.csv", "S5", "TCP-1", "TCP-2", "08:00:06:01:02:04", "local", "RW", "OFF"},
        {"Dev.csv", "3", "10.0.0.2", "RW", "50", "OFF", "1", "480"},
        {"Dev.csv", "S5", "2000", "2001", "10.0.0.3", "2000", "2000", "RW", "ON", "20", "0"},
        {"Dev.csv", "S7", "3000", "3001", "10.0.0.4", "4000", "4001", "RO", "OFF"},
    };
    for (const auto& [nType, values] : networks)
    {
        SCOPED_TRACE(nType);
        NewProject();
        WriteFile("Dev.csv", "Speed;DB1.DBW0;RW\r\n");
        bool bResult = false;
        // One text serves all five types: the MPI, H1 and IP keys sit together in [General], and
        // each type reads the keys it uses; the device section is the base one from kSections.
        cNetwork& network = ReadNetwork(
            nType,
            kMPIGeneral + "LocalMacAddress=08:00:06:01:02:03\nBindMacAddress=08:00:06:01:02:05\n"
                          "LocalIPAddress=0.0.0.0\n" + Section(nType, "", std::nullopt),
            bResult);
        if (nType == 1)
            network.nH1_CyclicTime(100);
        CFakeGrid grid("network", Strings(2), &m_Windows.journal);
        grid.SetRowCount(9);
        network.Show(grid);
        for (std::size_t nRow = 0; nRow < values.size(); ++nRow)
            EXPECT_EQ(grid.CellText(static_cast<int>(nRow) + 1, 1), values[nRow]);
        // After Show, the network grid is the visible one and redraw is back on.
        EXPECT_EQ(m_Windows.switcher.Visible(), &grid);
        EXPECT_TRUE(grid.Redraw());

        CFakeGrid deviceGrid("device", Strings(2), &m_Windows.journal);
        CFakeGrid tagGrid("tags", Strings(10), &m_Windows.journal);
        // Clearing the journal leaves only the calls made by the device's Show.
        m_Windows.journal.clear();
        network.Devices().Device(1)->Show(deviceGrid, tagGrid);
        const Strings& expected = devices[static_cast<std::size_t>(nType)];
        // One row more than the values, since values start at row 1.
        EXPECT_EQ(deviceGrid.RowCount(), static_cast<int>(expected.size()) + 1);
        for (std::size_t nRow = 0; nRow < expected.size(); ++nRow)
            EXPECT_EQ(deviceGrid.CellText(static_cast<int>(nRow) + 1, 1), expected[nRow]);
        EXPECT_EQ(tagGrid.RowCount(), 3); // the tag and the row for a new one
        const Strings& calls = m_Windows.journal;
        const auto tagsFilled = std::find_if(calls.begin(), calls.end(),
                                             [](const std::string& s) { return s.starts_with("tags.AddRow"); });
        const auto visible = std::find(calls.begin(), calls.end(), "switcher.SetVisible(device)");
        ASSERT_NE(tagsFilled, calls.end());
        ASSERT_NE(visible, calls.end());
        // Tag rows are added before the device grid is made visible, redraw is switched on by the
        // last call, and the wait cursor is off at the end.
        EXPECT_LT(tagsFilled, visible);
        EXPECT_EQ(calls.back(), "device.SetRedraw(1)");
        EXPECT_FALSE(m_Windows.notifier.WaitCursor());
    }
}

TEST_F(EditorNetworkTest, AFailingDeviceGridGetsTheCursorAndRedrawBack)
{
    bool bResult = false;
    cNetwork& network = ReadNetwork(3, "[General]\nLocalIPAddress=0.0.0.0\n" +
                                           Section(3, "", std::nullopt), bResult);
    CFakeGrid grid("device", Strings(2));
    CFakeGrid tagGrid("tags", Strings(10));
    // Making SetCellText fail inside cDevice.Show: the error is reported as error 5 with the
    // procedure name, the wait cursor is cleared, redraw is turned back on, and no grid is made
    // visible.
    grid.FailAt("SetCellText");
    network.Devices().Device(1)->Show(grid, tagGrid);
    EXPECT_EQ(Messages(), Strings{"Runtime error 5 in procedure cDevice.Show : Invalid procedure "
                                  "call or argument"});
    EXPECT_FALSE(m_Windows.notifier.WaitCursor());
    EXPECT_TRUE(grid.Redraw());
    EXPECT_EQ(m_Windows.switcher.Visible(), nullptr);
}

TEST_F(EditorNetworkTest, TheSimulationExampleIsSavedAsItWas)
{
    const std::filesystem::path example = EDITOR_EXAMPLES "/simulation";
    Main().gszProjectPath = example.string() + "/";
    Main().gOPC = std::make_shared<cOPC>();
    Main().gOPC->szFileName("TAGSERVER.ini");
    // The example project is read in place without load warnings; the path then moves to the
    // scratch folder, so the save writes there and leaves the example as it was.
    EXPECT_TRUE(Main().gOPC->Refresh());
    EXPECT_EQ(Lines(Main().gLoadWarnings()), Strings{});
    Main().gszProjectPath = m_Folder.Path().string() + "/";
    EXPECT_TRUE(Main().gOPC->UpdateAll(false));
    EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
    // Each example file other than .md must come out byte for byte as it was read.
    for (const auto& entry : std::filesystem::directory_iterator(example))
        if (entry.path().extension() != ".md")
        {
            EXPECT_EQ(ReadFile(entry.path().filename().string()),
                      platform::test::ReadFile(entry.path()))
                << entry.path().filename();
        }
}

// A station's own port (a key the editor does not show) stays where it was.
TEST_F(EditorNetworkTest, AStationKeepsItsOwnPort)
{
    CopyExample(EDITOR_EXAMPLES "/demo");
    std::string cell = ReadFile("Cell.ini");
    const std::string szOven = "RemoteIPAddress=127.0.0.3\r\n";
    // Inserted right after the matching RemoteIPAddress line, with CRLF like that line; after
    // reading and saving, Cell.ini must equal the edited text exactly.
    cell.insert(cell.find(szOven) + szOven.size(), "RemotePort=2102\r\n");
    WriteFile("Cell.ini", cell);
    Main().gOPC->szFileName("TAGSERVER.ini");
    Main().gOPC->Refresh();
    EXPECT_TRUE(Main().gOPC->UpdateAll(false));
    EXPECT_EQ(ReadFile("Cell.ini"), cell);
}
} // namespace
} // namespace editor
