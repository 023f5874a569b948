// A project end to end: read by the editor with its load warnings, changed
// through the setters, saved into a fresh folder, read again and served by
// the tagserver program from the saved files, with opcclient as its client.
// The fixture project (endtoend/project) holds all five network kinds with
// simulating stations and one problem of each kind a plant's files show.

#include "editor/model/ProjectFiles.h"
#include "editor/model/tests/ProjectFixture.h"
#include "opcserver/tests/TagServerProcess.h"
#include "platform/IniFile.h"
#include "sim/SimPlc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace editor
{
namespace
{
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using tagserver::test::CTagServerProcess;
using tagserver::test::RunOpcClient;

const fs::path kFixtures = EDITOR_ENDTOEND;

// The lines of a text file, without their line ends.
Strings FileLines(const fs::path& path)
{
    Strings lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The relative paths of the regular files below the folder, sorted.
Strings FilesBelow(const fs::path& folder)
{
    Strings names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

void CopyFolder(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// Every value the model's getters give, one "object.property=value" line each,
// whatever the type of the network or device.
Strings Snapshot(const cOPC& project)
{
    Strings lines;
    const auto add = [&](const std::string& szObject, const char* szProperty, const auto& value)
    {
        std::ostringstream line;
        line << szObject << "." << szProperty << "=" << value;
        lines.push_back(line.str());
    };
    add("OPC", "szFileName", project.szFileName());
    add("OPC", "nLogFileSize", project.nLogFileSize());
    add("OPC", "nCaseSensitive", project.nCaseSensitive());
    add("OPC", "szUsedSeparator", project.szUsedSeparator());
    add("OPC", "nSaveTagsUppercase", project.nSaveTagsUppercase());
    add("OPC", "szSocketGroup", project.szSocketGroup());
    add("OPC", "bDataDirty", project.bDataDirty());
    for (const auto& pNetwork : project.Networks())
    {
        const cNetwork& n = *pNetwork;
        const std::string szNet = n.szNetworkName();
        add(szNet, "nID", n.nID());
        add(szNet, "nNetworkType", n.nNetworkType());
        add(szNet, "szNetworkTypeName", n.szNetworkTypeName());
        add(szNet, "szFileName", n.szFileName());
        add(szNet, "nMPI_COMPort", n.nMPI_COMPort());
        add(szNet, "nMPI_Baudrate", n.nMPI_Baudrate());
        add(szNet, "nMPI_MaxMPINo", n.nMPI_MaxMPINo());
        add(szNet, "nMPI_OwnMPINo", n.nMPI_OwnMPINo());
        add(szNet, "nMPI_CyclicTime", n.nMPI_CyclicTime());
        add(szNet, "nMPI_MaxSimLines", n.nMPI_MaxSimLines());
        add(szNet, "szH1_LocalMACAddress", n.szH1_LocalMACAddress());
        add(szNet, "szH1_BindMACAddress", n.szH1_BindMACAddress());
        add(szNet, "nH1_CyclicTime", n.nH1_CyclicTime());
        add(szNet, "szTCPKVZ_LocalIP", n.szTCPKVZ_LocalIP());
        add(szNet, "szTCPISO_LocalIP", n.szTCPISO_LocalIP());
        add(szNet, "szTCPRW_LocalIP", n.szTCPRW_LocalIP());
        add(szNet, "bDataDirty", n.bDataDirty());
        for (const auto& pDevice : n.Devices())
        {
            const cDevice& d = *pDevice;
            const std::string szDev = szNet + "/" + d.szDeviceName();
            add(szDev, "nID", d.nID());
            add(szDev, "nDeviceType", d.nDeviceType());
            add(szDev, "szDeviceTypeName", d.szDeviceTypeName());
            add(szDev, "szFileName", d.szFileName());
            add(szDev, "szTagFileName", d.szTagFileName());
            add(szDev, "nMPI_SlaveNo", d.nMPI_SlaveNo());
            add(szDev, "szMPI_DynamicTags", d.szMPI_DynamicTags());
            add(szDev, "nMPI_PLCType", d.nMPI_PLCType());
            add(szDev, "szMPI_Simulation", d.szMPI_Simulation());
            add(szDev, "szH1_LocalTSAP", d.szH1_LocalTSAP());
            add(szDev, "szH1_RemoteTSAP", d.szH1_RemoteTSAP());
            add(szDev, "szH1_RemoteMACAddress", d.szH1_RemoteMACAddress());
            add(szDev, "szH1_Active", d.szH1_Active());
            add(szDev, "szH1_DynamicTags", d.szH1_DynamicTags());
            add(szDev, "nH1_PLCType", d.nH1_PLCType());
            add(szDev, "szH1_PLCType", d.szH1_PLCType());
            add(szDev, "szH1_Simulation", d.szH1_Simulation());
            add(szDev, "nTCPISO_PLCType", d.nTCPISO_PLCType());
            add(szDev, "nTCPISO_SlotNo", d.nTCPISO_SlotNo());
            add(szDev, "szTCPISO_RemoteIP", d.szTCPISO_RemoteIP());
            add(szDev, "szTCPISO_RemotePort", d.szTCPISO_RemotePort());
            add(szDev, "szTCPISO_DynamicTags", d.szTCPISO_DynamicTags());
            add(szDev, "nTCPISO_CyclicTime", d.nTCPISO_CyclicTime());
            add(szDev, "szTCPISO_Simulation", d.szTCPISO_Simulation());
            add(szDev, "nTCPISO_PingEnabled", d.nTCPISO_PingEnabled());
            add(szDev, "nTCPISO_MaxPDUSize", d.nTCPISO_MaxPDUSize());
            add(szDev, "nTCPKVZ_LocalPortRead", d.nTCPKVZ_LocalPortRead());
            add(szDev, "nTCPKVZ_LocalPortWrite", d.nTCPKVZ_LocalPortWrite());
            add(szDev, "szTCPKVZ_RemoteIP", d.szTCPKVZ_RemoteIP());
            add(szDev, "nTCPKVZ_RemotePortRead", d.nTCPKVZ_RemotePortRead());
            add(szDev, "nTCPKVZ_RemotePortWrite", d.nTCPKVZ_RemotePortWrite());
            add(szDev, "szTCPKVZ_DynamicTags", d.szTCPKVZ_DynamicTags());
            add(szDev, "nTCPKVZ_PLCType", d.nTCPKVZ_PLCType());
            add(szDev, "szTCPKVZ_Simulation", d.szTCPKVZ_Simulation());
            add(szDev, "nTCPRW_LocalPortRead", d.nTCPRW_LocalPortRead());
            add(szDev, "nTCPRW_LocalPortWrite", d.nTCPRW_LocalPortWrite());
            add(szDev, "szTCPRW_RemoteIP", d.szTCPRW_RemoteIP());
            add(szDev, "nTCPRW_RemotePortRead", d.nTCPRW_RemotePortRead());
            add(szDev, "nTCPRW_RemotePortWrite", d.nTCPRW_RemotePortWrite());
            add(szDev, "szTCPRW_DynamicTags", d.szTCPRW_DynamicTags());
            add(szDev, "nTCPRW_PLCType", d.nTCPRW_PLCType());
            add(szDev, "szTCPRW_Simulation", d.szTCPRW_Simulation());
            add(szDev, "nTCPRW_MaxGapSize", d.nTCPRW_MaxGapSize());
            add(szDev, "nTCPRW_PingEnabled", d.nTCPRW_PingEnabled());
            add(szDev, "bDataDirty", d.bDataDirty());
            add(szDev, "Tags.Count", d.Tags().Count());
            for (const auto& pTag : d.Tags())
            {
                const cTag& t = *pTag;
                const std::string szTag = szDev + "/" + t.szTag();
                add(szTag, "szFileName", t.szFileName());
                add(szTag, "szData", t.szData());
                add(szTag, "szRW", t.szRW());
                add(szTag, "szHystLB", t.szHystLB());
                add(szTag, "szHystUB", t.szHystUB());
                add(szTag, "szLB", t.szLB());
                add(szTag, "szUB", t.szUB());
                add(szTag, "szComment", t.szComment());
                add(szTag, "szTest", t.szTest());
                add(szTag, "bDataDirty", t.bDataDirty());
            }
        }
    }
    return lines;
}

// The lines of the first snapshot that the second lacks, and the reverse.
std::pair<Strings, Strings> Differences(const Strings& before, const Strings& after)
{
    std::pair<Strings, Strings> differences;
    for (const auto& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end())
            differences.first.push_back(line);
    for (const auto& line : after)
        if (std::find(before.begin(), before.end(), line) == before.end())
            differences.second.push_back(line);
    return differences;
}

// The station names that "opcclient browse" lists, sorted.
Strings BrowsedStations()
{
    std::vector<std::string> lines;
    EXPECT_EQ(RunOpcClient("browse", lines), 0);
    Strings stations;
    for (const auto& line : lines)
        stations.push_back(line.substr(0, line.find('\t')));
    std::sort(stations.begin(), stations.end());
    return stations;
}

class EditorEndToEndTest : public test::CProjectFixture
{
protected:
    EditorEndToEndTest()
    {
        // The MPI networks' client library finds no communication server here.
        ::setenv("TOVCOM_PIPE", (m_Folder.Path() / "no-server").c_str(), 1);
        // The tag server stops without its pause of a second.
        ::setenv("RUVI_TIMEOUTS", "ServerStopPause=100", 1);
    }
    ~EditorEndToEndTest() override
    {
        ::unsetenv("TOVCOM_PIPE");
        ::unsetenv("RUVI_TIMEOUTS");
    }

    // The main window's Open: a new project of that file name in the folder, read.
    cOPC& Open(const fs::path& folder, const std::string& szFileName)
    {
        Main().gszProjectPath = folder.string() + "/";
        Main().gOPC = std::make_shared<cOPC>();
        Main().gOPC->szFileName(szFileName);
        Main().gOPC->Refresh();
        return *Main().gOPC;
    }
    // Save as: the project written whole into another folder.
    bool SaveInto(const fs::path& folder)
    {
        fs::create_directories(folder);
        Main().gszProjectPath = folder.string() + "/";
        return Main().gOPC->UpdateAll(false);
    }
    // The fixture project read from a copy of its files.
    cOPC& OpenFixture()
    {
        CopyFolder(kFixtures / "project", m_Folder.Path() / "original");
        return Open(m_Folder.Path() / "original", "Tagserver.ini");
    }
    static cNetwork& NetworkNamed(cOPC& project, const std::string& szName)
    {
        for (const auto& pNetwork : project.Networks())
            if (pNetwork->szNetworkName() == szName)
                return *pNetwork;
        throw std::runtime_error("no network " + szName);
    }
    static cDevice& DeviceNamed(cNetwork& network, const std::string& szName)
    {
        for (const auto& pDevice : network.Devices())
            if (pDevice->szDeviceName() == szName)
                return *pDevice;
        throw std::runtime_error("no device " + szName);
    }
    // What a user changes in the grids after reading the warnings; the
    // current network is the one of the node clicked, as the tree sets it.
    static void Change(cOPC& project)
    {
        ASSERT_TRUE(project.nLogFileSize(800));
        cNetwork& mixing = NetworkNamed(project, "Mixing");
        Main().gnActNetwork = mixing.nID();
        ASSERT_TRUE(DeviceNamed(mixing, "Scale").nMPI_SlaveNo(4));
        cNetwork& cell = NetworkNamed(project, "Cell");
        Main().gnActNetwork = cell.nID();
        cTags& oven = DeviceNamed(cell, "Oven").Tags();
        ASSERT_TRUE(oven.Tag("Temperature")->szComment("Oven °C ±2"));
        auto pSteam = std::make_shared<cTag>();
        ASSERT_TRUE(pSteam->szTag("Steam"));
        ASSERT_TRUE(pSteam->szData("DB10,W8"));
        ASSERT_TRUE(pSteam->szRW("ro"));
        pSteam->szTest("3");
        ASSERT_TRUE(oven.AddItem(pSteam));
        cNetwork& pressLine = NetworkNamed(project, "PressLine");
        Main().gnActNetwork = pressLine.nID();
        ASSERT_TRUE(DeviceNamed(pressLine, "Punch").Tags().Tag("Strokes")->szTag("Count"));
        Main().gnActNetwork = NetworkNamed(project, "Legacy").nID();
        ASSERT_TRUE(DeviceNamed(NetworkNamed(project, "Legacy"), "Kiln").szH1_Active("LOCAL"));
        Main().gnActNetwork = NetworkNamed(project, "Yard").nID();
        ASSERT_TRUE(
            DeviceNamed(NetworkNamed(project, "Yard"), "Gate").szTCPKVZ_DynamicTags(" ro "));
    }
    // The fixture read, changed and saved into the folder; the saved model's snapshot.
    Strings ReadChangeAndSave(const fs::path& folder)
    {
        cOPC& project = OpenFixture();
        Change(project);
        EXPECT_TRUE(project.bOpcProjectDirty());
        EXPECT_TRUE(SaveInto(folder));
        EXPECT_FALSE(project.bOpcProjectDirty());
        return Snapshot(project);
    }
};

TEST_F(EditorEndToEndTest, ReadingGivesTheGoldenWarnings)
{
    OpenFixture();
    EXPECT_EQ(Lines(Main().gLoadWarnings()), FileLines(kFixtures / "load-warnings.txt"));
    EXPECT_FALSE(Main().gOPC->bOpcProjectDirty());
}

TEST_F(EditorEndToEndTest, SavingWritesTheGoldenFiles)
{
    const fs::path saved = m_Folder.Path() / "saved";
    ReadChangeAndSave(saved);
    EXPECT_EQ(Lines(Main().gSaveWarnings()), Strings{});
    const fs::path golden = kFixtures / "saved";
    EXPECT_EQ(FilesBelow(saved), FilesBelow(golden));
    for (const std::string& name : FilesBelow(golden))
        EXPECT_EQ(platform::test::ReadFile(saved / name), platform::test::ReadFile(golden / name))
            << name;
}

// Comments are gone after a save; the keys that only the tag server reads
// (LogTrace, LogMessages) are handed on, as are SocketGroup and RemotePort.
TEST_F(EditorEndToEndTest, SavingDropsCommentsButKeepsTheServersKeys)
{
    const fs::path saved = m_Folder.Path() / "saved";
    ReadChangeAndSave(saved);
    for (const std::string& name : FilesBelow(saved))
        if (name.ends_with(".ini"))
        {
            EXPECT_EQ(platform::test::ReadFile(saved / name).find(';'), std::string::npos) << name;
        }
    const std::string project = platform::test::ReadFile(saved / "Tagserver.ini");
    EXPECT_NE(project.find("SocketGroup=plant-operators\r\nLogTrace=1\r\n\r\n"), std::string::npos);
    EXPECT_NE(platform::test::ReadFile(saved / "PressLine.ini")
                  .find("PingEnabled=0\r\nLogMessages=0\r\n\r\n[Punch]"),
              std::string::npos);
    EXPECT_NE(platform::test::ReadFile(saved / "Cell.ini")
                  .find("RemoteIPAddress=127.0.0.3\r\nRemotePort=10102\r\n"),
              std::string::npos);
}

// Reading the saved folder gives every value that was saved; of the load
// warnings only those remain that a save cannot cure.
TEST_F(EditorEndToEndTest, ReadingTheSavedProjectGivesWhatWasSaved)
{
    const fs::path saved = m_Folder.Path() / "saved";
    const Strings savedModel = ReadChangeAndSave(saved);
    const Strings reread = Snapshot(Open(saved, "Tagserver.ini"));
    EXPECT_EQ(Lines(Main().gLoadWarnings()), FileLines(kFixtures / "reload-warnings.txt"));
    // Two values differ, both as the file format has it: a tag without an
    // address is written by its name alone, so its access right is not
    // read back; the reader names every tag's file, which the new tag lacked.
    const auto differences = Differences(savedModel, reread);
    EXPECT_EQ(differences.first,
              (Strings{"Mixing/Mixer/A.szRW=RW", "Cell/Oven/Steam.szFileName="}));
    EXPECT_EQ(differences.second,
              (Strings{"Mixing/Mixer/A.szRW=", "Cell/Oven/Steam.szFileName=Oven.csv"}));
}

// Saved without a change, the project reads back as it was first read.
TEST_F(EditorEndToEndTest, AnUnchangedProjectReadsBackAsFirstRead)
{
    const Strings firstRead = Snapshot(OpenFixture());
    const fs::path saved = m_Folder.Path() / "saved";
    ASSERT_TRUE(SaveInto(saved));
    const auto differences = Differences(firstRead, Snapshot(Open(saved, "Tagserver.ini")));
    EXPECT_EQ(differences.first, Strings{"Mixing/Mixer/A.szRW=RW"});
    EXPECT_EQ(differences.second, Strings{"Mixing/Mixer/A.szRW="});
}

TEST_F(EditorEndToEndTest, TheTagServerServesTheSavedProject)
{
    CTagServerProcess server(m_Folder.Path() / "server");
    ReadChangeAndSave(server.IniFolder());
    ASSERT_TRUE(server.StartDebug()) << server.Output();

    // Not the second mixer, whose name another network has, nor the press,
    // whose tag file has no format the server reads.
    EXPECT_EQ(BrowsedStations(), (Strings{"Doser", "Mixer", "Oven", "Punch", "Scale"}));

    // Every station with its tags; the tag without address, written by its
    // name alone, is dropped without a message.
    const std::map<std::string, Strings> tags = {
        {"Doser", {"Flow"}},
        {"Mixer", {"Batch", "Fan", "Level"}},
        {"Oven", {"Door", "Setpoint", "Steam", "Temperature"}},
        {"Punch", {"Count", "Speed"}},
        {"Scale", {"Weight"}}};
    std::vector<std::string> lines;
    for (const auto& [station, names] : tags)
    {
        ASSERT_EQ(RunOpcClient("browse " + station, lines), 0);
        Strings browsed;
        for (const auto& line : lines)
            browsed.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(browsed, names) << station;
    }

    const std::map<std::string, std::string> values = {
        {"Mixer/Level", "42"}, {"Mixer/Batch", "123456"},     {"Scale/Weight", "12.5"},
        {"Doser/Flow", "7"},   {"Oven/Temperature", "180.5"}, {"Oven/Setpoint", "200"},
        {"Oven/Steam", "3"},   {"Punch/Speed", "1200"},       {"Punch/Count", "10"}};
    std::string items;
    for (const auto& [item, value] : values)
        items += " " + item;
    ASSERT_EQ(RunOpcClient("read" + items, lines), 0);
    ASSERT_EQ(lines.size(), values.size()) << ::testing::PrintToString(lines);
    for (const auto& line : lines)
    {
        const std::string item = line.substr(0, line.find('\t'));
        ASSERT_EQ(values.count(item), 1U) << line;
        EXPECT_TRUE(line.starts_with(item + "\t" + values.at(item) + "\t0x00C0")) << line;
    }

    RunOpcClient("write Oven/Temperature 1", lines);
    EXPECT_NE(::testing::PrintToString(lines).find("0xC0040006"), std::string::npos)
        << ::testing::PrintToString(lines);
    ASSERT_EQ(RunOpcClient("write Oven/Setpoint 210", lines), 0);
    EXPECT_EQ(lines, Strings{"Oven/Setpoint\t0x00000000\tok"});

    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    const std::string projectFile = (server.IniFolder() / "Tagserver.ini").string();
    for (const std::string& text :
         {"unknown Protocol (H1) in File " + projectFile,
          "unknown Protocol (KVZoverTCPIP) in File " + projectFile,
          std::string("The Station MIXER already exist"), std::string("unknown file format"),
          std::string("Socket group \"plant-operators\" not found")})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(log.find("Mixer.csv, Line"), std::string::npos) << log;
}

// The main window's New, Add network (MPI) and Add device, saved without
// further edits, under either spelling of the project file: the example
// project byte for byte, and the tag server lists its station.
TEST_F(EditorEndToEndTest, ANewProjectIsTheExampleUnderEitherSpelling)
{
    for (const std::string szFileName : {"Tagserver.ini", "TAGSERVER.ini"})
    {
        SCOPED_TRACE(szFileName);
        CTagServerProcess server(m_Folder.Path() / ("server-" + szFileName));
        Main().gszProjectPath = server.IniFolder().string() + "/";
        cOPC& project = NewProject(szFileName);

        auto pNetwork = std::make_shared<cNetwork>();
        pNetwork->szNetworkName("Kiln");
        pNetwork->szFileName("Kiln.ini");
        pNetwork->nNetworkType(0);
        project.Networks().AddItem(pNetwork);
        pNetwork->nMPI_COMPort(project.GetNewMPICOMPort());

        Main().gnActNetwork = pNetwork->nID();
        ASSERT_TRUE(project.CheckDeviceNameUnique("Dryer"));
        auto pDevice = std::make_shared<cDevice>();
        pDevice->szFileName(pNetwork->szFileName());
        pDevice->szDeviceName("Dryer");
        pDevice->szTagFileName("Dryer.csv");
        pDevice->nDeviceType(pNetwork->nNetworkType());
        pDevice->nMPI_SlaveNo(pNetwork->GetNewMPISlaveNo());
        pNetwork->Devices().AddItem(pDevice);

        ASSERT_TRUE(project.UpdateAll(false));
        EXPECT_EQ(Lines(Main().gSaveWarnings()), Strings{});
        Strings expected{"Dryer.csv", "Kiln.ini", szFileName};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesBelow(server.IniFolder()), expected);
        for (const char* name : {"Tagserver.ini", "Kiln.ini", "Dryer.csv"})
            EXPECT_EQ(platform::test::ReadFile(*ProjectFilePath(name)),
                      platform::test::ReadFile(kFixtures / "new" / name))
                << name;

        ASSERT_TRUE(server.StartDebug()) << server.Output();
        EXPECT_EQ(BrowsedStations(), Strings{"Dryer"});
        EXPECT_EQ(server.Stop(), 0);
    }
}

// A project written on Windows: names in capitals, a network file in a
// subfolder named with "\". It is read, saved into the same files (no
// second spelling appears, every byte stays) and served.
TEST_F(EditorEndToEndTest, AProjectWrittenOnWindowsIsSavedIntoItsOwnFiles)
{
    CTagServerProcess server(m_Folder.Path() / "server");
    fs::copy(kFixtures / "windows", server.IniFolder(), fs::copy_options::recursive);
    cOPC& project = Open(server.IniFolder(), "Tagserver.ini");
    EXPECT_EQ(Lines(Main().gLoadWarnings()), Strings{});
    ASSERT_EQ(project.Networks().Count(), 1);
    EXPECT_EQ(project.Networks().Network(1)->Devices().Count(), 1);
    ASSERT_TRUE(project.UpdateAll(false));
    EXPECT_EQ(Lines(Main().gSaveWarnings()), Strings{});
    EXPECT_EQ(FilesBelow(server.IniFolder()), FilesBelow(kFixtures / "windows"));
    for (const std::string& name : FilesBelow(kFixtures / "windows"))
        EXPECT_EQ(platform::test::ReadFile(server.IniFolder() / name),
                  platform::test::ReadFile(kFixtures / "windows" / name))
            << name;

    ASSERT_TRUE(server.StartDebug()) << server.Output();
    EXPECT_EQ(BrowsedStations(), Strings{"KILN"});
    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("read KILN/HEAT", lines), 0);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("KILN/HEAT\t3\t0x00C0")) << lines[0];
    EXPECT_EQ(server.Stop(), 0);
}

// Both spellings of the project file, made by hand: the save writes the one
// opened, keeps the other as it was and names it in a save warning.
TEST_F(EditorEndToEndTest, BothSpellingsOfTheProjectFileAreKept)
{
    CopyFolder(kFixtures / "new", m_Folder.Path() / "both");
    const std::string stale = "[General]\r\nLogFileSize=1\r\n";
    std::ofstream(m_Folder.Path() / "both" / "TAGSERVER.ini", std::ios::binary) << stale;
    cOPC& project = Open(m_Folder.Path() / "both", "Tagserver.ini");
    EXPECT_EQ(Lines(Main().gLoadWarnings()), Strings{});
    ASSERT_TRUE(project.UpdateAll(false));
    EXPECT_EQ(FilesBelow(m_Folder.Path() / "both"),
              (Strings{"Dryer.csv", "Kiln.ini", "TAGSERVER.ini", "Tagserver.ini"}));
    EXPECT_EQ(platform::test::ReadFile(m_Folder.Path() / "both" / "TAGSERVER.ini"), stale);
    EXPECT_EQ(platform::test::ReadFile(m_Folder.Path() / "both" / "Tagserver.ini"),
              platform::test::ReadFile(kFixtures / "new" / "Tagserver.ini"));
    EXPECT_EQ(Lines(Main().gSaveWarnings()),
              Strings{"0|Tagserver.ini|The filename is not unique (TAGSERVER.ini)"});
}

// Names with letters beyond ASCII: the editor names the files in UTF-8, as
// Linux does, and writes their text in Windows-1252; the tag server finds the
// files and serves station and tag under those names. A copy from Windows
// that kept the Windows-1252 bytes of the names is read, saved into its own
// files (no second name appears) and served the same way.
TEST_F(EditorEndToEndTest, NamesBeyondAsciiReachTheTagServer)
{
    CTagServerProcess server(m_Folder.Path() / "server");
    Main().gszProjectPath = server.IniFolder().string() + "/";
    cOPC& project = NewProject();
    auto pNetwork = std::make_shared<cNetwork>();
    pNetwork->szNetworkName("Kühlung");
    pNetwork->szFileName("Kühlung.ini");
    pNetwork->nNetworkType(2);
    project.Networks().AddItem(pNetwork);
    Main().gnActNetwork = pNetwork->nID();
    auto pDevice = std::make_shared<cDevice>();
    pDevice->szFileName(pNetwork->szFileName());
    pDevice->szDeviceName("Kühler");
    pDevice->szTagFileName("Kühler.csv");
    pDevice->nDeviceType(2);
    ASSERT_TRUE(pDevice->szTCPISO_RemoteIP("127.0.0.46"));
    ASSERT_TRUE(pDevice->szTCPISO_Simulation("ON"));
    ASSERT_TRUE(pDevice->nTCPISO_PingEnabled(0));
    auto pTag = std::make_shared<cTag>();
    ASSERT_TRUE(pTag->szTag("Wärme"));
    ASSERT_TRUE(pTag->szData("MW0"));
    ASSERT_TRUE(pTag->szRW("RW"));
    pTag->szTest("5");
    pTag->szComment("°C");
    ASSERT_TRUE(pDevice->Tags().AddItem(pTag));
    pNetwork->Devices().AddItem(pDevice);
    ASSERT_TRUE(project.UpdateAll(false));

    const fs::path ini = server.IniFolder();
    EXPECT_EQ(FilesBelow(ini), (Strings{"Kühler.csv", "Kühlung.ini", "Tagserver.ini"}));
    EXPECT_NE(platform::test::ReadFile(ini / "Kühlung.ini").find("[K\xfchler]\r\n"),
              std::string::npos);
    EXPECT_EQ(platform::test::ReadFile(ini / "Kühler.csv"), "W\xe4rme;MW0;RW;TST=5;CMT=\xb0"
                                                            "C\r\n");
    // The server stops whatever the client saw, so that it can start again.
    const auto served = [&]
    {
        if (!server.StartDebug())
        {
            server.Kill();
            FAIL() << server.Output();
        }
        EXPECT_EQ(BrowsedStations(), Strings{"Kühler"});
        std::vector<std::string> lines;
        RunOpcClient("read Kühler/Wärme", lines);
        EXPECT_TRUE(lines.size() == 1 && lines[0].starts_with("Kühler/Wärme\t5\t0x00C0"))
            << ::testing::PrintToString(lines);
        EXPECT_EQ(server.Stop(), 0);
    };
    served();

    fs::rename(ini / "Kühlung.ini", ini / "K\xfchlung.ini");
    fs::rename(ini / "Kühler.csv", ini / "K\xfchler.csv");
    Open(ini, "Tagserver.ini");
    EXPECT_EQ(Lines(Main().gLoadWarnings()), Strings{});
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    EXPECT_EQ(FilesBelow(ini), (Strings{"K\xfchler.csv", "K\xfchlung.ini", "Tagserver.ini"}));
    EXPECT_EQ(platform::test::ReadFile(ini / "K\xfchler.csv"), "W\xe4rme;MW0;RW;TST=5;CMT=\xb0"
                                                               "C\r\n");
    served();
}

// The demo project edited as a user does: the networks and stations it does
// not need removed, the oven moved to a simulated CPU on the test's own
// loopback address, a tag added. Saved, it reads back as it was saved, and the
// tag server reads the CPU's values and writes to it.
TEST_F(EditorEndToEndTest, TheEditedDemoProjectIsServedFromASimulatedCpu)
{
    sim::SSimPlcSettings settings;
    settings.iso.sAddress = "127.0.0.152";
    sim::CSimPlc plc(settings);
    ASSERT_EQ(plc.Start(), 0);
    plc.Cpu().Poke(sim::EArea::Flags, 0, 10, sim::ByteVector{0x01, 0x02});

    const fs::path demo = m_Folder.Path() / "demo";
    CopyFolder(EDITOR_EXAMPLES "/demo", demo);
    // The CPU's free port, as the demo's park is told it: the editor keeps
    // RemotePort as read and shows it nowhere.
    platform::CIniFile cell;
    ASSERT_TRUE(cell.Load(demo / "Cell.ini"));
    cell.SetValue("Oven", "RemotePort", std::to_string(plc.Port()));
    ASSERT_TRUE(cell.Save(demo / "Cell.ini"));

    cOPC& project = Open(demo, "TAGSERVER.ini");
    for (std::int32_t n = project.Networks().Count(); n >= 1; --n)
        if (project.Networks().Network(n)->szNetworkName() != "Cell")
            project.Networks().Remove(n);
    ASSERT_EQ(project.Networks().Count(), 1);
    cNetwork& network = *project.Networks().Network(1);
    Main().gnActNetwork = network.nID();
    for (std::int32_t n = network.Devices().Count(); n >= 1; --n)
        if (network.Devices().Device(n)->szDeviceName() != "Oven")
            network.Devices().Remove(n);
    cDevice& oven = DeviceNamed(network, "Oven");
    ASSERT_TRUE(oven.szTCPISO_RemoteIP("127.0.0.152"));
    ASSERT_TRUE(oven.nTCPISO_CyclicTime(20));
    auto pSpeed = std::make_shared<cTag>();
    ASSERT_TRUE(pSpeed->szTag("Speed"));
    ASSERT_TRUE(pSpeed->szData("MW20"));
    ASSERT_TRUE(pSpeed->szRW("RW"));
    ASSERT_TRUE(oven.Tags().AddItem(pSpeed));
    project.bDataDirty(true);

    CTagServerProcess server(m_Folder.Path() / "server");
    ASSERT_TRUE(SaveInto(server.IniFolder()));
    EXPECT_EQ(Lines(Main().gSaveWarnings()), Strings{});
    EXPECT_EQ(FilesBelow(server.IniFolder()), (Strings{"Cell.ini", "Oven.csv", "TAGSERVER.ini"}));
    const Strings savedModel = Snapshot(project);
    // Only the tag file name of the new tag, which the reader sets, is new.
    const auto differences =
        Differences(savedModel, Snapshot(Open(server.IniFolder(), "TAGSERVER.ini")));
    EXPECT_EQ(Lines(Main().gLoadWarnings()), Strings{});
    EXPECT_EQ(differences.first, Strings{"Cell/Oven/Speed.szFileName="});
    EXPECT_EQ(differences.second, Strings{"Cell/Oven/Speed.szFileName=Oven.csv"});

    ASSERT_TRUE(server.StartDebug()) << server.Output();
    EXPECT_EQ(BrowsedStations(), Strings{"Oven"});
    {
        tagserver::test::COpcClientWatch watch({"Oven/Batches"});
        ASSERT_TRUE(watch.Started());
        EXPECT_TRUE(watch.WaitForValue("Oven/Batches", "0x00C0", "258")) << watch.Seen();
    }
    std::vector<std::string> lines;
    RunOpcClient("write Oven/Speed 77", lines);
    EXPECT_EQ(lines, Strings{"Oven/Speed\t0x00000000\tok"});
    EXPECT_EQ(plc.Cpu().Peek(sim::EArea::Flags, 0, 20, 2), (sim::ByteVector{0, 77}));
    EXPECT_EQ(server.Stop(), 0);
}
} // namespace
} // namespace editor
