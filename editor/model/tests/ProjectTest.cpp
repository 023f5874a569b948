/*
 * Tests the editor's project model against real files in the fixture folder: Refresh reads
 * Tagserver.ini into a cOPC and fills gLoadWarnings, UpdateAll saves every file and fills
 * gSaveWarnings, and the checks cover bytes on disk, warnings, dirty flags, setter ranges and
 * their notifier messages, list keys, and the project-file helpers that keep names inside the
 * project folder. EditorProjectTest adds helpers that write, read or save a project and snapshot
 * every file. Several tests install a file-replaced hook to count or interrupt replacements, and
 * the destructor clears it. Permission tests run the save in a child as an unprivileged user, and
 * the owner test needs root.
 */
#include "editor/model/ProjectFiles.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/ProjectFixture.h"
#include "platform/tests/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace editor
{
namespace
{
using test::CProjectFixture;
using Strings = std::vector<std::string>;

// The General section that a new project with default settings writes: CRLF line ends, closed by a
// blank line, and no SocketGroup or ISOonTCPPort key; tests compare saved files with it and build
// project texts from it.
const std::string kGeneral =
    "[General]\r\nLogFileSize=10000\r\nCaseSensitive=0\r\nUsedSeparator=/\r\n"
    "TagsAlwaysUppercase=0\r\n\r\n";

class EditorProjectTest : public CProjectFixture
{
protected:
    // An MPI network takes the next free COM port, as a new one in the window does.
    static std::shared_ptr<cNetwork> AddNetwork(const std::string& szName, std::int32_t nType)
    {
        // The fixture's version sets the name, the file Name.ini and the type and adds the network
        // to gOPC; this one then gives a port to type 0 alone.
        auto pNetwork = CProjectFixture::AddNetwork(szName, nType);
        // GetNewMPICOMPort gives one above the ports in use: 1 for an empty project, 5 when 1 and
        // 4 are taken, as the COM port test checks.
        if (nType == 0)
            pNetwork->nMPI_COMPort(Main().gOPC->GetNewMPICOMPort());
        return pNetwork;
    }
    // The project saved: whether it was, then its save warnings, one per line.
    static std::string SaveOutcome(cOPC& project)
    {
        // One string is what RunAsUnprivilegedUser hands back from its child, so the result and
        // the warnings travel together and split into lines for kSaved or kRefused.
        std::string text = project.UpdateAll(false) ? "saved\n" : "not saved\n";
        // Read right after UpdateAll so the lines are those of this save.
        for (const std::string& line : Lines(Main().gSaveWarnings()))
            text += line + "\n";
        return text;
    }
    // Tests install hooks that capture their own locals by reference; clearing the hook here keeps
    // a later save from calling into a finished test's frame.
    ~EditorProjectTest() override { SetFileReplacedHook({}); }
    // The content of every file in the project folder by name.
    std::map<std::string, std::string> Files() const
    {
        // Keyed by name, so two snapshots compare as a whole: before a save, after it and after an
        // interrupted one.
        std::map<std::string, std::string> files;
        for (const std::string& name : Names())
            files[name] = ReadFile(name);
        return files;
    }
    // Reads the project file text into a new project.
    cOPC& Read(const std::string& text, bool& bResult)
    {
        // Written under NewProject's default file name so that Refresh finds it.
        WriteFile("Tagserver.ini", text);
        cOPC& project = NewProject();
        // The project is returned by reference, so Refresh's result comes back through bResult; in
        // the RefreshWarnings cases it is false exactly where a type 0 warning of the project file
        // appears.
        bResult = project.Refresh();
        return project;
    }
};

TEST_F(EditorProjectTest, TheExampleProjectIsWrittenByteForByte)
{
    cOPC& project = NewProject();
    // A project never saved counts as changed.
    EXPECT_TRUE(project.bOpcProjectDirty());
    AddNetwork("Kiln", 0);
    // The first MPI network gets port 1 through the subclass's AddNetwork.
    EXPECT_EQ(Main().gOPC->Networks().Network(1)->nMPI_COMPort(), 1);
    EXPECT_TRUE(project.UpdateAll(false));
    EXPECT_EQ(ReadFile("Tagserver.ini"), platform::test::ReadFile(EDITOR_GOLDEN "/Tagserver.ini"));
    EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
    EXPECT_FALSE(project.bDataDirty());
    // A network with no stations still writes its own file and nothing else.
    EXPECT_EQ(Names(), (Strings{"Kiln.ini", "Tagserver.ini"}));
}

// The demo project is what the editor writes: opened without a warning and
// saved, every file stays as it was.
TEST_F(EditorProjectTest, TheDemoProjectIsWhatTheEditorWrites)
{
    // Copied whole, since the loop below compares every file of the demo by name and bytes.
    const std::filesystem::path demo = EDITOR_EXAMPLES "/demo";
    std::filesystem::copy(demo, m_Folder.Path(), std::filesystem::copy_options::recursive);
    cOPC& project = NewProject("TAGSERVER.ini");
    EXPECT_TRUE(project.Refresh());
    EXPECT_EQ(Lines(Main().gLoadWarnings()), Strings{});
    // Counts replacements per file name; the lambda holds this map by reference, which is why the
    // destructor clears the hook.
    std::map<std::string, int> replaced;
    SetFileReplacedHook([&](const std::filesystem::path& path)
                        { ++replaced[path.filename().string()]; });
    EXPECT_TRUE(project.UpdateAll(false));
    EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
    // Cell.ini holds three stations yet is replaced once, not once per station.
    EXPECT_EQ(replaced["Cell.ini"], 1) << "three stations, one replacement";
    Strings names;
    // Each demo file, plcsim.ini too, must come out with its bytes unchanged.
    for (const auto& entry : std::filesystem::directory_iterator(demo))
    {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(ReadFile(names.back()), platform::test::ReadFile(entry.path())) << names.back();
    }
    std::sort(names.begin(), names.end());
    // Names() is sorted, hence the sort of the demo's names before comparing.
    EXPECT_EQ(Names(), names) << "no file more";
}

TEST_F(EditorProjectTest, WrittenAndReadBack)
{
    cOPC& project = NewProject();
    project.nLogFileSize(500);
    project.nCaseSensitive(1);
    project.szUsedSeparator("!");
    project.nSaveTagsUppercase(1);
    project.szSocketGroup("ruvi");
    // SocketGroup and ISOonTCPPort are missing from the default text kGeneral, so setting them is
    // what puts them in the file.
    project.nISOonTCPPort(10102);
    // A name outside ASCII: written with the bytes the expected text shows and read back as the
    // same name.
    AddNetwork("Öfen", 2);
    AddNetwork("Press", 3);
    ASSERT_TRUE(project.UpdateAll(false));
    EXPECT_EQ(ReadFile("Tagserver.ini"),
              "[General]\r\nLogFileSize=500\r\nCaseSensitive=1\r\nUsedSeparator=!\r\n"
              "TagsAlwaysUppercase=1\r\nSocketGroup=ruvi\r\nISOonTCPPort=10102\r\n\r\n"
              "[\xD6"
              "fen]\r\nProtocol=ISOoverTCPIP\r\nConfiguration=\xD6"
              "fen.ini\r\n\r\n"
              "[Press]\r\nProtocol=RWoverTCPIP\r\nConfiguration=Press.ini\r\n\r\n");

    // NewProject replaces gOPC, so the second project knows only what is on disk.
    cOPC& again = NewProject();
    EXPECT_TRUE(again.Refresh());
    EXPECT_EQ(Main().gLoadWarnings().Count(), 0);
    EXPECT_EQ(again.nLogFileSize(), 500);
    EXPECT_EQ(again.nCaseSensitive(), 1);
    EXPECT_EQ(again.szUsedSeparator(), "!");
    EXPECT_EQ(again.nSaveTagsUppercase(), 1);
    EXPECT_EQ(again.szSocketGroup(), "ruvi");
    EXPECT_EQ(again.nISOonTCPPort(), 10102);
    ASSERT_EQ(again.Networks().Count(), 2);
    EXPECT_EQ(again.Networks().Network(1)->szNetworkName(), "Öfen");
    EXPECT_EQ(again.Networks().Network(1)->szFileName(), "Öfen.ini");
    // A network is reached by position or by its key "#id"; the second one added has id 2.
    EXPECT_EQ(again.Networks().Network("#2")->nNetworkType(), 3);
    // A freshly read project is not marked changed.
    EXPECT_FALSE(again.bOpcProjectDirty());
}

TEST_F(EditorProjectTest, RefreshOfAMissingFile)
{
    cOPC& project = NewProject();
    // With no file, Refresh fails with one type 0 warning that names the full path built from
    // gszProjectPath, and the project stays empty and unchanged.
    EXPECT_FALSE(project.Refresh());
    EXPECT_EQ(Lines(Main().gLoadWarnings()),
              Strings{"0|Tagserver.ini|The following file does not exist: " + Folder() +
                      "Tagserver.ini"});
    EXPECT_EQ(project.Networks().Count(), 0);
    EXPECT_FALSE(project.bDataDirty());
}

// The project file's problems: the warnings, the result and what was read.
TEST_F(EditorProjectTest, RefreshWarnings)
{
    // One character over the 32 that the description check allows.
    const std::string name33(33, 'N');
    // Each case pairs a project text with what Read should give: Refresh's result, the warnings
    // left after missing network files are dropped, two General values, and each network as
    // name|type|file.
    const struct
    {
        const char* what;
        std::string text;
        bool result;
        Strings warnings;
        std::int32_t nLogFileSize;
        std::string szSeparator;
        Strings networks; // name|type|file
    } cases[] = {
        {"no LogFileSize, the others default",
         "[General]\r\n",
         false,
         {"0|Tagserver.ini|Error reading parameter LogFileSize ()"},
         10000,
         "/",
         {}},
        {"LogFileSize beyond the setter's range, a separator the setter refuses",
         "[General]\r\nLogFileSize=50000\r\nUsedSeparator=#\r\n",
         true,
         {},
         50000,
         "#",
         {}},
        {"negative LogFileSize, comment and TAB cut",
         "[General]\r\nLogFileSize=-5\r\nCaseSensitive=1 ;x\r\nTagsAlwaysUppercase=0\tx\r\n",
         false,
         {"0|Tagserver.ini|Error reading parameter LogFileSize (-5)"},
         10000,
         "/",
         {}},
        {"a number beyond 32 bits is a bad value and reading goes on",
         "[General]\r\nLogFileSize=99999999999\r\nCaseSensitive=abc\r\nISOonTCPPort=70000\r\n"
         "[Net]\r\nProtocol=H1\r\nConfiguration=n.ini\r\n",
         false,
         {"0|Tagserver.ini|Error reading parameter LogFileSize (99999999999)",
          "0|Tagserver.ini|Error reading parameter CaseSensitive (abc)",
          "0|Tagserver.ini|Error reading parameter ISOonTCPPort (70000)"},
         10000,
         "/",
         {"Net|1|n.ini"}},
        {"a separator that cleans to nothing keeps /",
         "[General]\r\nLogFileSize=1\r\nUsedSeparator= ;x\r\n",
         false,
         {"0|Tagserver.ini|Error reading parameter UsedSeparator ()"},
         1,
         "/",
         {}},
        {"protocols: missing, unknown, other case, exact",
         kGeneral + "[A]\r\nConfiguration=a.ini\r\n[B]\r\nProtocol=Token\r\nConfiguration=b.ini\r\n"
                    "[C]\r\nProtocol=isoovertcpip\r\nConfiguration=c.ini\r\n"
                    "[D]\r\nProtocol=KVZoverTCPIP\r\nConfiguration=d.ini\r\n",
         false,
         {"0|Tagserver.ini|Error reading parameter Protocol ()"},
         10000,
         "/",
         {"A|0|a.ini", "B|0|b.ini", "C|2|c.ini", "D|4|d.ini"}},
        {"configurations: shared, missing, cleaned to nothing",
         kGeneral + "[A]\r\nProtocol=H1\r\nConfiguration=x.ini\r\n"
                    "[B]\r\nProtocol=H1\r\nConfiguration=X.INI\r\n"
                    "[C]\r\nProtocol=H1\r\n[D]\r\nProtocol=H1\r\nConfiguration=;x\r\n",
         false,
         {"1|Tagserver.ini|The filename is not unique (X.INI)",
          "0|Tagserver.ini|Error reading parameter Configuration:",
          "0|Tagserver.ini|Error reading parameter Configuration ()"},
         10000,
         "/",
         {"A|1|x.ini", "B|1|X.INI", "C|1|", "D|1|"}},
        {"names: too long, with /, repeated in other case",
         kGeneral + "[" + name33 + "]\r\nProtocol=H1\r\nConfiguration=a.ini\r\n" +
             "[a/b]\r\nProtocol=H1\r\nConfiguration=b.ini\r\n" +
             "[Net]\r\nProtocol=H1\r\nConfiguration=c.ini\r\n" +
             "[NET]\r\nProtocol=H1\r\nConfiguration=d.ini\r\n",
         true,
         {"1|Tagserver.ini|The description may only be 32 characters long (" + name33 + ")",
          "1|Tagserver.ini|The description contains invalid characters (a/b)",
          "1|Tagserver.ini|The network description is not unique (NET)",
          "1|Tagserver.ini|The filename is not unique (c.ini)"},
         10000,
         "/",
         {name33 + "|1|a.ini", "a/b|1|b.ini", "Net|1|c.ini", "NET|1|c.ini"}},
        {"a section general in other case is a network with the keys of General",
         kGeneral + "[general]\r\nProtocol=H1\r\n",
         false,
         {"0|Tagserver.ini|Error reading parameter Protocol ()",
          "0|Tagserver.ini|Error reading parameter Configuration:"},
         10000,
         "/",
         {"general|0|"}},
    };
    // Read makes a new project through NewProject each time, so no case sees another case's
    // networks.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        bool bResult = false;
        cOPC& project = Read(c.text, bResult);
        EXPECT_EQ(bResult, c.result);
        // The warnings of the project file; its networks' files are missing.
        Strings warnings = Lines(Main().gLoadWarnings());
        // The cases name network files they never write, so those missing-file warnings are
        // dropped to leave the project file's own.
        std::erase_if(
            warnings, [](const std::string& line)
            { return line.find("|The following file does not exist: ") != std::string::npos; });
        // Protocol is matched in any case (isoovertcpip gives 2); a missing or unknown protocol
        // leaves type 0, and only the missing one warns. x.ini and X.INI count as one file name.
        EXPECT_EQ(warnings, c.warnings);
        // A refused value keeps the default: LogFileSize -5 or 99999999999 leaves 10000, a
        // separator that cleans to nothing leaves /. Values the setters refuse, such as 50000 and
        // #, are still taken when read from the file.
        EXPECT_EQ(project.nLogFileSize(), c.nLogFileSize);
        EXPECT_EQ(project.szUsedSeparator(), c.szSeparator);
        Strings networks;
        for (const auto& pNetwork : project.Networks())
            networks.push_back(pNetwork->szNetworkName() + "|" +
                               std::to_string(pNetwork->nNetworkType()) + "|" +
                               pNetwork->szFileName());
        // Sections are looked up in any case, so [NET] reads the values of the earlier [Net] and
        // gets c.ini, and [general] reads General's keys, which hold no Protocol or Configuration.
        EXPECT_EQ(networks, c.networks);
        // Reading marks nothing changed, even where values were refused or defaulted.
        EXPECT_FALSE(project.bOpcProjectDirty());
    }
}

TEST_F(EditorProjectTest, Setters)
{
    cOPC& project = NewProject();
    AddNetwork("Kiln", 0);
    // Cleared so that the check after the loop shows no refused value marked the project changed.
    project.bDataDirty(false);
    // The prefix of each range message; each case appends the range it names.
    const std::string range = "Error setting value. The valid range for this Value is:";
    const struct
    {
        const char* what;
        std::function<bool()> set;
        bool accepted;
        std::string message;
    } cases[] = {
        {"same file name in other case", [&] { return project.szFileName("TAGSERVER.INI"); }, true,
         ""},
        {"a network's file name", [&] { return project.szFileName("kiln.ini"); }, false,
         "The filename is not unique (kiln.ini)"},
        {"empty file name", [&] { return project.szFileName(""); }, false,
         range + " non-empty string"},
        {"file name Windows-1252 cannot hold", [&] { return project.szFileName("a✓.ini"); }, false,
         "The description contains invalid characters"},
        {"log size 0", [&] { return project.nLogFileSize(0); }, false, range + " 1..10000"},
        {"log size 10001", [&] { return project.nLogFileSize(10001); }, false, range + " 1..10000"},
        {"case 2", [&] { return project.nCaseSensitive(2); }, false, range + " 0..1"},
        {"upper -1", [&] { return project.nSaveTagsUppercase(-1); }, false, range + " 0..1"},
        {"separator #", [&] { return project.szUsedSeparator("#"); }, false, range + " /\\!|"},
        {"two separators", [&] { return project.szUsedSeparator("/\\"); }, false, range + " /\\!|"},
        {"no separator", [&] { return project.szUsedSeparator(""); }, false, range + " /\\!|"},
        {"network type 5", [&] { return project.Networks().Network(1)->nNetworkType(5); }, false,
         range + " 0/1/2/3/4"},
        {"network file empty", [&] { return project.Networks().Network(1)->szFileName(""); }, false,
         range + " non-empty string"},
        {"COM port 0", [&] { return project.Networks().Network(1)->nMPI_COMPort(0); }, false,
         range + " >=1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Calls are cleared but messages kept: a case without a message must leave the count as it
        // was, a case with one must have it last.
        m_Windows.notifier.ClearCalls();
        const std::size_t nMessages = m_Windows.notifier.Messages().size();
        EXPECT_EQ(c.set(), c.accepted);
        if (c.message.empty())
            EXPECT_EQ(m_Windows.notifier.Messages().size(), nMessages);
        else
            EXPECT_EQ(m_Windows.notifier.Messages().back(), c.message);
    }
    // Neither the accepted same name in other case nor any refused one changed the stored
    // spelling.
    EXPECT_EQ(project.szFileName(), "Tagserver.ini");
    EXPECT_FALSE(project.bDataDirty());

    // Values at the edges of the ranges, and a file name whose characters Windows-1252 holds, are
    // accepted, and each marks the project changed.
    const struct
    {
        std::function<bool()> set;
        std::function<std::string()> get;
        const char* value;
    } accepted[] = {
        {[&] { return project.nLogFileSize(1); },
         [&] { return std::to_string(project.nLogFileSize()); }, "1"},
        {[&] { return project.nCaseSensitive(1); },
         [&] { return std::to_string(project.nCaseSensitive()); }, "1"},
        {[&] { return project.szUsedSeparator("|"); }, [&] { return project.szUsedSeparator(); },
         "|"},
        {[&] { return project.nSaveTagsUppercase(1); },
         [&] { return std::to_string(project.nSaveTagsUppercase()); }, "1"},
        {[&] { return project.szFileName("Ofen °C.ini"); }, [&] { return project.szFileName(); },
         "Ofen °C.ini"},
    };
    for (const auto& a : accepted)
    {
        // Cleared before each set so each accepted value is seen to set the flag on its own.
        project.bDataDirty(false);
        EXPECT_TRUE(a.set());
        EXPECT_EQ(a.get(), a.value);
        EXPECT_TRUE(project.bDataDirty());
    }
}

TEST_F(EditorProjectTest, COMPortsAreUniqueAmongTheMPINetworks)
{
    cOPC& project = NewProject();
    // With no MPI network the first port is 1.
    EXPECT_EQ(project.GetNewMPICOMPort(), 1);
    auto pFirst = AddNetwork("A", 0);
    // A TCP network has no COM port and is not counted.
    AddNetwork("Tcp", 2);
    auto pSecond = AddNetwork("B", 0);
    EXPECT_TRUE(pSecond->nMPI_COMPort(4));
    EXPECT_EQ(project.GetNewMPICOMPort(), 5);
    // Port 1 is A's, so B may not take it; the setter refuses and shows the message.
    EXPECT_FALSE(pSecond->nMPI_COMPort(1));
    EXPECT_EQ(m_Windows.notifier.Messages().back(),
              "COMPort number has to be unique within the OPC project");
    // Its own port again is accepted.
    EXPECT_TRUE(pFirst->nMPI_COMPort(1));
    // CheckMPICOMPortUnique is true for a port no MPI network holds: 4 is B's, 2 is free.
    EXPECT_FALSE(project.CheckMPICOMPortUnique(4));
    EXPECT_TRUE(project.CheckMPICOMPortUnique(2));
}

TEST_F(EditorProjectTest, NameAndFileChecksSpanTheProject)
{
    cOPC& project = NewProject();
    auto pNetwork = AddNetwork("Kiln", 0);
    auto pDevice = std::make_shared<cDevice>();
    pDevice->szDeviceName("Burner");
    pNetwork->Devices().AddItem(pDevice);
    pNetwork->szFileName("Hall.ini");
    // A station's file name follows its network's: renaming the network's file renames the
    // station's too.
    EXPECT_EQ(pDevice->szFileName(), "Hall.ini");
    // Name checks ignore case and stay within their kind: a network name is checked against
    // networks only, a device name against devices only.
    EXPECT_FALSE(project.CheckNetworkNameUnique("KILN"));
    EXPECT_TRUE(project.CheckNetworkNameUnique("Burner"));
    EXPECT_FALSE(project.CheckDeviceNameUnique("burner"));
    EXPECT_TRUE(project.CheckDeviceNameUnique("Kiln"));
    // The file check spans the project file and the network files in any case; Kiln.ini is free
    // once the network's file became Hall.ini.
    EXPECT_FALSE(project.CheckFilenameUnique("tagserver.INI"));
    EXPECT_FALSE(project.CheckFilenameUnique("HALL.ini"));
    EXPECT_TRUE(project.CheckFilenameUnique("Kiln.ini"));
    pDevice->bDataDirty(false);
    pNetwork->bDataDirty(false);
    project.bDataDirty(false);
    // With all three flags cleared nothing is changed; a device's flag alone sets the project's
    // again.
    EXPECT_FALSE(project.bOpcProjectDirty());
    pDevice->bDataDirty(true);
    EXPECT_TRUE(project.bOpcProjectDirty());
}

TEST_F(EditorProjectTest, TreeKeysFollowTheIds)
{
    cOPC& project = NewProject();
    AddNetwork("A", 0);
    AddNetwork("B", 1);
    auto pThird = AddNetwork("C", 4);
    // Removal leaves ids 1 and 3; ids are not renumbered.
    project.Networks().Remove(2);
    for (const char* name : {"D1", "D2"})
    {
        auto pDevice = std::make_shared<cDevice>();
        pDevice->szDeviceName(name);
        pThird->Devices().AddItem(pDevice);
    }
    test::CFakeProjectTree tree;
    project.ShowTVWStructure(tree);
    // Each node's key joins its parent's key with its own #id, so C stays #1#3 and its stations
    // hang below that key.
    EXPECT_EQ(tree.Calls(),
              (Strings{"Clear()", "AddNode(,#1,OPC-Project,ROOT,0,1)", "AddNode(#1,#1#1,A,NET,1,1)",
                       "AddNode(#1,#1#3,C,NET,5,1)", "AddNode(#1#3,#1#3#1,D1,DEVICE,10,1)",
                       "AddNode(#1#3,#1#3#2,D2,DEVICE,10,1)", "Show()"}));
}

TEST_F(EditorProjectTest, ShowFillsTheProjectGrid)
{
    cOPC& project = NewProject();
    project.nLogFileSize(20);
    // The grid writes into the fixture's journal, so Show's calls and the switcher's land in one
    // ordered list.
    test::CFakeGrid grid("grid", {"", ""}, &m_Windows.journal);
    grid.SetRowCount(6);
    // Show turns redraw off, fills the value column from row 1, makes the grid visible and turns
    // redraw back on.
    project.Show(grid);
    EXPECT_EQ(
        m_Windows.journal,
        (Strings{"grid.SetRedraw(0)", "grid.SetCellText(1,1,Tagserver.ini)",
                 "grid.SetCellText(2,1,20)", "grid.SetCellText(3,1,0)", "grid.SetCellText(4,1,/)",
                 "grid.SetCellText(5,1,0)", "switcher.SetVisible(grid)", "grid.SetRedraw(1)"}));

    // A grid without those rows: reported, and repainting again.
    test::CFakeGrid small("small", {"", ""});
    // A grid with too few rows makes Show report runtime error 9 through the notifier, and redraw
    // is on again afterwards.
    project.Show(small);
    EXPECT_TRUE(small.Redraw());
    EXPECT_EQ(m_Windows.notifier.Messages().back(),
              "Runtime error 9 in procedure cOPC.Show : Subscript out of range");
}

TEST_F(EditorProjectTest, NetworkAndDeviceLists)
{
    cNetworks networks;
    for (int i = 0; i < 3; ++i)
        networks.AddItem(std::make_shared<cNetwork>());
    // A key is "#" followed by the id.
    EXPECT_EQ(cNetworks::Key(*networks.Network(3)), "#3");
    EXPECT_EQ(networks.Network("#2"), networks.Network(2));
    // With ids 1 and 2 left, the new network gets 3, one above the highest.
    networks.Remove(3);
    networks.AddItem(std::make_shared<cNetwork>());
    EXPECT_EQ(networks.Network(3)->nID(), 3);
    // With ids 1 and 3 left, the next gets 4; Network(3) counts positions, so in the list 1, 3, 4
    // it is id 4.
    networks.Remove(2);
    networks.AddItem(std::make_shared<cNetwork>());
    EXPECT_EQ(networks.Network(3)->nID(), 4);
    // After the first is gone, position 2 holds id 4.
    networks.Remove(1);
    EXPECT_EQ(networks.Network(2), networks.Network("#4"));
    // An unknown key or position 0 gives nullptr without a message, while Remove(0) throws a
    // CRuntimeError with errSubscript.
    EXPECT_EQ(networks.Network("#9"), nullptr);
    EXPECT_EQ(networks.Network(0), nullptr);
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
    try
    {
        networks.Remove(0);
        ADD_FAILURE() << "no error";
    }
    catch (const CRuntimeError& error)
    {
        EXPECT_EQ(error.Number(), errSubscript);
    }

    // With an id at the 32-bit maximum no id above it exists: AddItem refuses, keeps the count and
    // reports an overflow.
    networks.Network(2)->nID(std::numeric_limits<std::int32_t>::max());
    EXPECT_FALSE(networks.AddItem(std::make_shared<cNetwork>()));
    EXPECT_EQ(networks.Count(), 2);
    EXPECT_EQ(m_Windows.notifier.Messages(),
              Strings{"Runtime error 6 in procedure cNetworks.GenerateNewKey : Overflow"});

    // Device lists key and index the same way; a position past the end gives nullptr.
    cDevices devices;
    devices.AddItem(std::make_shared<cDevice>());
    devices.AddItem(std::make_shared<cDevice>());
    EXPECT_EQ(devices.Device("#2"), devices.Device(2));
    EXPECT_EQ(devices.Device(3), nullptr);
}

TEST_F(EditorProjectTest, SavingKeepsTheSpellingThatExists)
{
    // An existing file in another spelling: the save writes into Tagserver.ini rather than making
    // TAGSERVER.ini beside it.
    WriteFile("Tagserver.ini", "old");
    cOPC& project = NewProject("TAGSERVER.ini");
    EXPECT_TRUE(project.UpdateAll(false));
    EXPECT_EQ(Names(), Strings{"Tagserver.ini"});
    EXPECT_EQ(ReadFile("Tagserver.ini"), kGeneral);
    EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
}

TEST_F(EditorProjectTest, BothSpellingsAreKeptWithAWarning)
{
    WriteFile("Tagserver.ini", "old");
    WriteFile("TAGSERVER.ini", "other");
    cOPC& project = NewProject("Tagserver.ini");
    // With both spellings there, the exact name is written, the other kept as it was, and a type 0
    // warning names it.
    EXPECT_TRUE(project.UpdateAll(false));
    EXPECT_EQ(Names(), (Strings{"TAGSERVER.ini", "Tagserver.ini"}));
    EXPECT_EQ(ReadFile("Tagserver.ini"), kGeneral);
    EXPECT_EQ(ReadFile("TAGSERVER.ini"), "other");
    EXPECT_EQ(Lines(Main().gSaveWarnings()),
              Strings{"0|Tagserver.ini|The filename is not unique (TAGSERVER.ini)"});
}

// The files a project read or wrote are its own, in any letter case; a file
// it never touched, or another spelling beside its own, is another
// program's; a new project has touched none.
TEST_F(EditorProjectTest, OnlyFilesReadOrWrittenAreTheProjectsOwn)
{
    // twin.csv and TWIN.csv are two files differing only in case.
    for (const char* name : {"read.ini", "twin.csv", "TWIN.csv", "other.ini"})
        WriteFile(name, "x");
    NewProject();
    // A name is found in any case: READ.ini reads read.ini and makes it the project's own.
    ASSERT_TRUE(ReadProjectFile("READ.ini"));
    ASSERT_TRUE(ReadProjectFile("twin.csv"));
    CProjectFileText text;
    text.Line("y");
    ASSERT_TRUE(WriteProjectFile("written.ini", text, 1));
    // missing.ini is not foreign: a name with no file behind it belongs to no other program.
    const struct
    {
        const char* szName;
        bool bForeign;
    } cases[] = {
        {"read.ini", false}, {"Read.INI", false}, {"WRITTEN.ini", false}, {"missing.ini", false},
        {"other.ini", true}, {"Other.ini", true}, {"twin.csv", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsForeignProjectFile(c.szName), c.bForeign) << c.szName;
    // A new project starts with no files of its own.
    NewProject();
    EXPECT_TRUE(IsForeignProjectFile("read.ini"));
    EXPECT_TRUE(IsForeignProjectFile("written.ini"));
}

TEST_F(EditorProjectTest, NamesLeadingOutOfTheFolderAreNeverReadOrWritten)
{
    std::filesystem::create_directories(m_Folder.Path() / "p");
    WriteFile("x", "[General]\r\nLogFileSize=7\r\n");
    Main().gszProjectPath = (m_Folder.Path() / "p").string() + "/";
    // Parent steps with either slash, an absolute path, an empty name and a drive path: each
    // leaves the project folder or names nothing.
    for (const char* name : {"..\\x", "../x", "/etc/passwd", "", "C:\\x"})
    {
        SCOPED_TRACE(name);
        // All four entry points refuse the name: the path, the existence check, loading and
        // writing.
        EXPECT_FALSE(ProjectFilePath(name).has_value());
        EXPECT_FALSE(ProjectFileExists(name));
        CProjectFileReader reader;
        EXPECT_FALSE(reader.Load(name));
        CProjectFileText text;
        text.Section("General");
        EXPECT_FALSE(WriteProjectFile(name, text, 1));
    }
    // x lies one level above p and is unchanged, so no write went up.
    EXPECT_EQ(ReadFile("x"), "[General]\r\nLogFileSize=7\r\n");
    // With no project path set no name resolves.
    Main().gszProjectPath.clear();
    EXPECT_FALSE(ProjectFilePath("Tagserver.ini").has_value());
}

TEST_F(EditorProjectTest, AFileThatCannotBeWrittenGivesSaveWarning205)
{
    // A folder in the file's place makes the write fail.
    std::filesystem::create_directories(m_Folder.Path() / "Tagserver.ini");
    cOPC& project = NewProject();
    EXPECT_FALSE(project.UpdateAll(false));
    EXPECT_EQ(Lines(Main().gSaveWarnings()),
              Strings{"0|Tagserver.ini|Error writing file Tagserver.ini"});
    // The failed save leaves the project marked changed and reports nothing through the notifier;
    // the failure shows only in gSaveWarnings.
    EXPECT_TRUE(project.bDataDirty());
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());

    // A missing folder fails too; a count of one shows the warnings are those of this save alone.
    Main().gszProjectPath = Folder() + "missing/";
    EXPECT_FALSE(project.UpdateAll(false));
    EXPECT_EQ(Main().gSaveWarnings().Count(), 1);
}

// Files that cannot be written, the project file among them, stop no other
// file, and the save warnings stay in the order of the objects: the project,
// then each network, each of its stations and that station's tag list.
TEST_F(EditorProjectTest, SaveWarningsFollowTheObjectsWhateverTheFilesOrder)
{
    CopyExample(EDITOR_EXAMPLES "/demo");
    cOPC& project = NewProject("TAGSERVER.ini");
    ASSERT_TRUE(project.Refresh());
    // Each file meant to fail is replaced by a folder of the same name.
    for (const char* name : {"TAGSERVER.ini", "Cell.ini", "Filler.csv", "Mixer.csv"})
    {
        std::filesystem::remove(m_Folder.Path() / name);
        std::filesystem::create_directory(m_Folder.Path() / name);
    }
    // Every network and station is marked changed so each of their files is due to be written.
    for (const auto& pNetwork : project.Networks())
    {
        pNetwork->bDataDirty(true);
        for (const auto& pDevice : pNetwork->Devices())
            pDevice->bDataDirty(true);
    }
    EXPECT_FALSE(project.UpdateAll(false));
    // What was not written stays marked changed.
    const auto marked = [&](std::int32_t nNetwork)
    {
        Strings marks;
        const auto pNetwork = project.Networks().Network(nNetwork);
        marks.push_back(pNetwork->szNetworkName() + (pNetwork->bDataDirty() ? " changed" : ""));
        for (const auto& pDevice : pNetwork->Devices())
            marks.push_back(pDevice->szDeviceName() + (pDevice->bDataDirty() ? " changed" : ""));
        return marks;
    };
    // Cell.ini failed, so that network and all its stations stay changed; PressLine's files were
    // written and its marks cleared.
    EXPECT_EQ(marked(1), (Strings{"Cell changed", "Oven changed", "Filler changed",
                                  "Packer changed"}));
    EXPECT_EQ(marked(2), (Strings{"PressLine", "Press"}));
    EXPECT_EQ(
        Lines(Main().gSaveWarnings()),
        (Strings{
            "0|TAGSERVER.ini|Error writing file TAGSERVER.ini",
            "1|Cell.ini|Error writing file Cell.ini", "2|Cell.ini|Error writing file Cell.ini",
            "2|Cell.ini|Error writing file Cell.ini", "2|Filler.csv|Error writing file Filler.csv",
            "2|Cell.ini|Error writing file Cell.ini", "2|Mixer.csv|Error writing file Mixer.csv"}));
}

// A save ended after any of its file replacements, as by a kill, leaves
// each file whole, old or new, and every file that a file names there: the
// tag files of a network before its network file, which is replaced once
// with all its stations, and the project file last.
TEST_F(EditorProjectTest, ASaveEndedAfterAnyReplacementLeavesWholeFilesThatNameOnlyFilesThere)
{
    CopyExample(EDITOR_EXAMPLES "/demo");
    // Kept to restore the folder before each interrupted run.
    const std::map<std::string, std::string> old = Files();
    cOPC& project = NewProject("TAGSERVER.ini");
    ASSERT_TRUE(project.Refresh());
    // A station of the network's type, in the network's file, with one tag in a new csv, so the
    // save has files to create.
    const auto station = [](cNetwork& network, const std::string& szName)
    {
        auto pDevice = std::make_shared<cDevice>();
        pDevice->nDeviceType(network.nNetworkType());
        pDevice->szDeviceName(szName);
        pDevice->szFileName(network.szFileName());
        pDevice->Tags().szFileName(szName + ".csv");
        pDevice->Tags().ReadText("Count;DB1,W0;RW\r\n", network.nNetworkType(), 1);
        network.Devices().AddItem(pDevice);
    };
    station(*project.Networks().Network(1), "Sorter");
    station(*AddNetwork("Bakery", 2), "Dough");
    // Removing a tag changes an existing tag file, so it is replaced as well.
    project.Networks().Network(1)->Devices().Device(1)->Tags().Remove("Heating");

    std::vector<std::string> replaced;
    SetFileReplacedHook([&](const std::filesystem::path& path)
                        { replaced.push_back(path.filename().string()); });
    ASSERT_TRUE(project.UpdateAll(false));
    const std::map<std::string, std::string> saved = Files();
    EXPECT_EQ(std::count(replaced.begin(), replaced.end(), "Cell.ini"), 1);
    // The full save gives the order of replacements, each file once.
    EXPECT_EQ(replaced.size(), saved.size() - 1) << "every file but plcsim.ini, once";

    // For each place in that order the save runs again from the old files in a child that ends
    // right after that replacement; ending after the last would leave the saved state, checked
    // above.
    for (std::size_t nEnd = 1; nEnd < replaced.size(); ++nEnd)
    {
        SCOPED_TRACE("ended after replacement " + std::to_string(nEnd));
        for (const std::string& name : Names())
            std::filesystem::remove(m_Folder.Path() / name);
        for (const auto& [name, text] : old)
            WriteFile(name, text);
        // The outcome is empty when the child ends at the hook; the text returned at the end makes
        // the check fail.
        const std::string outcome = platform::test::RunInBoundedChild(
            [&]
            {
                std::size_t nReplaced = 0;
                SetFileReplacedHook(
                    [&](const std::filesystem::path&)
                    {
                        // _exit ends the child at once, without destructors or flushing, much as a
                        // kill would.
                        if (++nReplaced == nEnd)
                            ::_exit(0);
                    });
                project.UpdateAll(false);
                return std::string("the save went on to its end");
            },
            std::chrono::seconds(60), "the save");
        EXPECT_EQ(outcome, "");
        for (const auto& [name, text] : Files())
        {
            // Each file must be whole: equal to its old or its saved text, never a mix.
            const bool bOld = old.contains(name) && old.at(name) == text;
            const bool bSaved = saved.contains(name) && saved.at(name) == text;
            EXPECT_TRUE(bOld || bSaved) << name;
        }
        // Every file the project file names, and every tag file those name, must exist; this holds
        // only because named files are replaced before the file naming them.
        CProjectFileReader root;
        ASSERT_TRUE(root.Load("TAGSERVER.ini"));
        for (const std::string& szNetwork : root.SectionNames())
        {
            const std::string szFile = root.Value(szNetwork, "Configuration").value_or("");
            CProjectFileReader network;
            ASSERT_TRUE(network.Load(szFile)) << szFile;
            for (const std::string& szDevice : network.SectionNames())
            {
                const std::string szTags = network.Value(szDevice, "Variables").value_or("");
                EXPECT_TRUE(ProjectFileExists(szTags)) << szFile << " names " << szTags;
            }
        }
    }
}

// What a save answers, with its warnings, for the file Tagserver.ini.
const Strings kSaved{"saved"};
// A refused save answers not saved and one type 0 warning for Tagserver.ini.
const Strings kRefused{"not saved", "0|Tagserver.ini|Error writing file Tagserver.ini"};

// The user's own folder made read-only: the user's own writable file is
// saved into itself, and a file the user may not write either keeps warning
// 205 and its content. Root writes into any folder, so the save runs as an
// ordinary user.
TEST_F(EditorProjectTest, AReadOnlyFolderSavesAWritableFileAndGivesWarning205ForAReadOnlyOne)
{
    for (const bool bWritable : {true, false})
    {
        SCOPED_TRACE(bWritable ? "writable file" : "read-only file");
        // The folder gets its write right back so the file can be written anew for this pass.
        std::filesystem::permissions(m_Folder.Path(), std::filesystem::perms::owner_all);
        WriteFile("Tagserver.ini", "old");
        cOPC& project = NewProject();
        // Folder and file go to the unprivileged user, so the child saves as their owner.
        ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(m_Folder.Path()));
        ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(m_Folder.Path() / "Tagserver.ini"));
        std::filesystem::permissions(m_Folder.Path() / "Tagserver.ini",
                                     bWritable ? std::filesystem::perms(0644)
                                               : std::filesystem::perms(0444));
        // Read and search only: nothing can be created or renamed in the folder, so a writable
        // file must be saved into itself.
        std::filesystem::permissions(m_Folder.Path(), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
        const std::string outcome =
            platform::test::RunAsUnprivilegedUser([&] { return SaveOutcome(project); });
        // Restored right away so the file can be read and the next pass can write.
        std::filesystem::permissions(m_Folder.Path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(platform::test::SplitLines(outcome), bWritable ? kSaved : kRefused);
        EXPECT_EQ(ReadFile("Tagserver.ini"), bWritable ? kGeneral : "old");
    }
}

// Save keeps each file's owner, group, mode and every name it has, and gives
// warning 205 for a file that the user may not write. Root's saves run here,
// an ordinary user's in a child, in the user's own folder.
TEST_F(EditorProjectTest, SaveKeepsOwnersWriteProtectionAndSecondNames)
{
    constexpr uid_t kUser = platform::test::kUnprivilegedUid;
    // Giving a file to another user needs root; without it the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root to make; as uid " << ::geteuid()
                     << " every file is the own user's";
    const struct
    {
        const char* name;
        bool bAsRoot;
        uid_t owner; // also the group
        mode_t mode;
        bool bSecondName, bSaved;
    } cases[] = {
        {"root, another user's 0600 file", true, kUser, 0600, false, true},
        {"root, a 0444 file", true, 0, 0444, false, true},
        {"root, a file with a second name", true, 0, 0644, true, true},
        {"user, own 0444 file", false, kUser, 0444, false, false},
        {"user, root's 0644 file", false, 0, 0644, false, false},
        {"user, root's 0666 file", false, 0, 0666, false, true},
        {"user, own file with a second name", false, kUser, 0644, true, true},
    };
    const std::filesystem::path file = m_Folder.Path() / "Tagserver.ini";
    const std::filesystem::path second = m_Folder.Path() / "Copy.ini";
    // The folder belongs to the user, so the user's saves may work in it.
    ASSERT_EQ(::chown(m_Folder.Path().c_str(), kUser, kUser), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(second);
        WriteFile("Tagserver.ini", "old");
        if (c.bSecondName)
            std::filesystem::create_hard_link(file, second);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        cOPC& project = NewProject();
        const auto save = [&] { return SaveOutcome(project); };
        // Root saves in this process, the user in a child under the unprivileged uid.
        const std::string outcome =
            c.bAsRoot ? save() : platform::test::RunAsUnprivilegedUser(save);
        // Root writes whatever the mode; the user only where the mode lets them write: own 0444
        // and root's 0644 refuse, root's 0666 allows.
        EXPECT_EQ(platform::test::SplitLines(outcome), c.bSaved ? kSaved : kRefused);
        EXPECT_EQ(ReadFile("Tagserver.ini"), c.bSaved ? kGeneral : "old");
        struct stat info
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // Owner, group and the permission bits masked to 07777 must be as set before the save.
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.owner);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        if (c.bSecondName)
        {
            EXPECT_EQ(ReadFile("Copy.ini"), kGeneral);
        }
    }
}

TEST_F(EditorProjectTest, TextsJoinedKeepTheirSectionsAndValuesAreCut)
{
    WriteFile("net.ini", "old");
    CProjectFileText general;
    general.Section("General");
    // A number is written as decimal text.
    general.Key("Baudrate", 38400);
    general.EndSection();
    CProjectFileText device;
    device.Section("Dev");
    device.Key("Variables", std::string(300, 'v'));
    device.EndSection();
    // Append puts the device's section after the general one, each closed by the blank line
    // EndSection writes.
    general.Append(device);
    // Written as NET.INI but landing in net.ini, the spelling that exists.
    ASSERT_TRUE(WriteProjectFile("NET.INI", general, 1));
    EXPECT_EQ(Names(), Strings{"net.ini"});
    EXPECT_EQ(ReadFile("net.ini"), "[General]\r\nBaudrate=38400\r\n\r\n[Dev]\r\nVariables=" +
                                       std::string(300, 'v') + "\r\n\r\n");

    CProjectFileReader reader;
    ASSERT_TRUE(reader.Load("Net.ini"));
    // SectionNames lists every section but General.
    EXPECT_EQ(reader.SectionNames(), Strings{"Dev"});
    // Sections and keys are found in any letter case.
    EXPECT_EQ(reader.Value("general", "baudrate"), "38400");
    // A value is read back cut to 254 characters, though 300 were written.
    EXPECT_EQ(reader.Value("Dev", "Variables"), std::string(254, 'v'));
    // An absent key gives an empty optional, not an empty string.
    EXPECT_FALSE(reader.Value("Dev", "Missing").has_value());
}

// Keys that the editor does not read (settings of the tag server alone) are
// handed on by a save after the editor's own keys, each once; a key that the
// editor writes is never doubled, whatever its letter case in the file.
TEST_F(EditorProjectTest, SaveHandsOnTheKeysOnlyTheTagServerReads)
{
    // logfilesize in lower case is the editor's own key and is rewritten as LogFileSize, not kept
    // beside it; LogTrace and CyclicTime are foreign and go on after the editor's keys.
    WriteFile("Tagserver.ini", "[General]\r\nlogfilesize=500\r\nLogTrace=1\r\nCyclicTime=200\r\n"
                               "UsedSeparator=/\r\n\r\n[Press]\r\nProtocol=RWoverTCPIP\r\n"
                               "Configuration=Press.ini\r\n");
    // A station with keys the editor reads and LogMessages, which it hands on.
    WriteFile("Press.ini", "[General]\r\nLocalIPAddress=0.0.0.0\r\nBackLog=4\r\n\r\n"
                           "[PLC]\r\nLogMessages=1\r\nRemoteIPAddress=127.0.0.2\r\n"
                           "RemotePortRead=2000\r\nRemotePortWrite=2001\r\nVariables=PLC.csv\r\n"
                           "MaxGapSize=30\r\nPingEnabled=0\r\n");
    WriteFile("PLC.csv", "Level;MW0;RW\r\n");
    cOPC& project = NewProject();
    ASSERT_TRUE(project.Refresh());
    // Changes a station value so Press.ini is rewritten.
    project.Networks().Network(1)->Devices().Device(1)->nTCPRW_MaxGapSize(40);
    project.nLogFileSize(600);
    ASSERT_TRUE(project.UpdateAll(false));

    // The editor's keys come first in its own order, then the foreign ones in file order.
    EXPECT_EQ(ReadFile("Tagserver.ini"),
              "[General]\r\nLogFileSize=600\r\nCaseSensitive=0\r\nUsedSeparator=/\r\n"
              "TagsAlwaysUppercase=0\r\nLogTrace=1\r\nCyclicTime=200\r\n\r\n"
              "[Press]\r\nProtocol=RWoverTCPIP\r\nConfiguration=Press.ini\r\n\r\n");
    // Keys the file lacked, the local ports, DynamicTags, PLCType and Simulation, are written with
    // the values shown, and LogMessages comes after the editor's keys.
    EXPECT_EQ(ReadFile("Press.ini"),
              "[General]\r\nLocalIPAddress=0.0.0.0\r\nBackLog=4\r\n\r\n"
              "[PLC]\r\nLocalPortRead=0\r\nLocalPortWrite=0\r\nRemoteIPAddress=127.0.0.2\r\n"
              "RemotePortRead=2000\r\nRemotePortWrite=2001\r\nVariables=PLC.csv\r\n"
              "DynamicTags=RW\r\nPLCType=S7\r\nSimulation=OFF\r\nMaxGapSize=40\r\n"
              "PingEnabled=0\r\nLogMessages=1\r\n\r\n");
}
} // namespace
} // namespace editor
