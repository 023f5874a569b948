/*
 * Tests loading whole projects through COPCSrv: which protocols become networks, and how duplicate
 * names, failing networks or stations, non-regular files and refused names are logged while the
 * rest still loads. It also covers how Windows-style names resolve and what the loaded project
 * answers about stations, tags, rights, types and browsing. Each test writes its files with CR LF
 * line ends, loads them, and checks what remains along with exact E and L log lines. Of the cases
 * here, only the 10000-section project file leaves the project uninitialised.
 */
#include "opcserver/fetchwrite/RWTCPBus.h"
#include "opcserver/fetchwrite/RWTCPStation.h"
#include "opcserver/iso/ISOonTCPStation.h"
#include "opcserver/mpi/MPIBus.h"
#include "opcserver/mpi/MPIStation.h"
#include "opcserver/networks/Bus.h"
#include "opcserver/networks/ProjectNames.h"
#include "opcserver/networks/Station.h"
#include "opcserver/project/OPCSrv.h"
#include "opcserver/project/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace tagserver;
using tagserver::test::CProjectFixture;

namespace
{
// A General section that loads: OwnMPISlaveNo 30 lies within MaxMPISlaveNo 31.
constexpr const char* kMpiGeneral =
    "[General]\nBaudrate=38400\nComPort=1\nMaxMPISlaveNo=31\n"
    "OwnMPISlaveNo=30\nCyclicTime=10\nMaxSimultaneousMPILines=4\n\n";
// File order is Level, Valve, Alpha. Level is RW with a TST entry, Valve is RO, and Alpha has no
// rights field.
constexpr const char* kTags = "Level;MW10;RW;TST=5\nValve;MX2.0;RO\nAlpha;DB5,REAL8\n";

class ProjectTest : public CProjectFixture
{
protected:
    // One MPI network "Net" with the station sections given.
    std::unique_ptr<COPCSrv> LoadMpi(const std::string& strStations)
    {
        // Each call rewrites all three files, so the project has the single network section "Net".
        Write("Tagserver.ini", "[General]\nLogFileSize=10000\n\n[Net]\nProtocol=MPIoverCOMPORT\n"
                               "Configuration=Net.ini\n\n");
        Write("Net.ini", std::string(kMpiGeneral) + strStations);
        Write("Tags.csv", kTags);
        return LoadProject();
    }
};

TEST_F(ProjectTest, NetworksOfEveryKnownProtocolLoadAndOthersAreSkipped)
{
    // Protocol names match without regard to case; H1 and KVZoverTCPIP are unknown and skipped
    // with an error. [mpi] differs from [Mpi] only in case, so it is refused as a duplicate even
    // though it names the same file.
    Write("TAGSERVER.ini", "[General]\nUsedSeparator=/\n\n"
                           "[Mpi]\nProtocol=mpiovercomport\nConfiguration=Mpi.ini\n\n"
                           "[H1net]\nProtocol=H1\nConfiguration=H1net.ini\n\n"
                           "[Iso]\nProtocol=ISOoverTCPIP\nConfiguration=Iso.ini\n\n"
                           "[Kvz]\nProtocol=KVZoverTCPIP\nConfiguration=Kvz.ini\n\n"
                           "[Rw]\nProtocol=RWoverTCPIP\nConfiguration=Rw.ini\n\n"
                           "[mpi]\nProtocol=MPIoverCOMPORT\nConfiguration=Mpi.ini\n\n");
    Write("Mpi.ini", std::string(kMpiGeneral) +
                         "[Press]\nPLCType=S7\nMPISlaveNo=2\nVariables=Tags.csv\nDynamicTags=RW\n");
    // Station press here clashes with Press on the MPI network, so station names must be unique
    // across the project, not only within a network.
    Write("Iso.ini", "[General]\nLocalIPAddress=0.0.0.0\n\n[Oven]\nSlotNo=2\n"
                     "RemoteIPAddress=127.0.0.5\nVariables=Tags.csv\n\n"
                     "[press]\nSlotNo=2\nRemoteIPAddress=127.0.0.6\nVariables=Tags.csv\n");
    Write("Rw.ini", "[General]\nLocalIPAddress=0.0.0.0\n\n[Mill]\nRemoteIPAddress=127.0.0.7\n"
                    "RemotePortRead=2000\nRemotePortWrite=2001\nVariables=Tags.csv\n");
    Write("Tags.csv", kTags);

    const auto pServer = LoadProject("TAGSERVER.ini");
    const std::string strProject = PathOf("TAGSERVER.ini");
    EXPECT_TRUE(pServer->IsInitOk());
    // Networks keep project file order, less the ones refused: Mpi, Iso, Rw.
    ASSERT_EQ(pServer->GetNetworks().size(), 3u);
    EXPECT_EQ(pServer->GetNetworks()[0]->GetProtocolId(), S7RuleSetMPI);
    EXPECT_EQ(pServer->GetNetworks()[1]->GetProtocolId(), S7RuleSetISOonTCP);
    EXPECT_EQ(pServer->GetNetworks()[2]->GetProtocolId(), S7RuleSetFetchWrite);
    EXPECT_TRUE(Logged('L', "detect Bus Mpi, Configuration File is Mpi.ini"));
    EXPECT_TRUE(Logged('E', "unknown Protocol (H1) in File " + strProject));
    EXPECT_TRUE(Logged('E', "unknown Protocol (KVZoverTCPIP) in File " + strProject));
    EXPECT_TRUE(Logged('E', "The Network mpi in File " + strProject + " already exist"));
    EXPECT_TRUE(
        Logged('E', "The Station press already exist, Configurationfile = " + PathOf("Iso.ini")));
    EXPECT_TRUE(Logged('L', "detect Station Oven, Configurationfile = " + PathOf("Iso.ini")));

    EXPECT_TRUE(pServer->IsBusName("RW"));
    EXPECT_FALSE(pServer->IsBusName("H1net"));
    for (const char* szStation : {"press", "OVEN", "mill"})
        EXPECT_TRUE(pServer->IsNodeName(szStation)) << szStation;
    EXPECT_FALSE(pServer->IsNodeName("Net"));
}

TEST_F(ProjectTest, FailedNetworksAndStationsLeaveTheRestLoaded)
{
    Write("Tagserver.ini", "[Good]\nProtocol=MPIoverCOMPORT\nConfiguration=Good.ini\n\n"
                           "[Bad]\nProtocol=MPIoverCOMPORT\nConfiguration=Bad.ini\n\n"
                           "[Outside]\nProtocol=MPIoverCOMPORT\nConfiguration=..\\Good.ini\n\n");
    // NoTags lacks Variables and fails. [general] is taken as the General section, not a station,
    // since case is ignored. MissingFile names a tag file that does not exist, yet it still loads
    // after Kept.
    Write("Good.ini", std::string(kMpiGeneral) +
                          "[NoTags]\nMPISlaveNo=2\n\n[Kept]\nMPISlaveNo=3\nVariables=Tags.csv\n\n"
                          "[general]\nMPISlaveNo=4\nVariables=Tags.csv\n\n"
                          "[MissingFile]\nMPISlaveNo=5\nVariables=None.csv\n");
    // Baudrate 9600 makes the whole Bad network fail.
    Write("Bad.ini", "[General]\nBaudrate=9600\nComPort=1\nMaxMPISlaveNo=31\nOwnMPISlaveNo=0\n");
    Write("Tags.csv", kTags);

    const auto pServer = LoadProject();
    const std::string strGood = PathOf("Good.ini");
    EXPECT_TRUE(pServer->IsInitOk());
    ASSERT_EQ(pServer->GetNetworks().size(), 1u);
    const CBus& bus = *pServer->GetNetworks()[0];
    ASSERT_EQ(bus.GetStations().size(), 2u);
    EXPECT_EQ(bus.GetStations()[0]->GetName(), "Kept");
    EXPECT_EQ(bus.GetStations()[1]->GetName(), "MissingFile");
    EXPECT_TRUE(
        Logged('E', "No Variables Filename for Station NoTags in File " + strGood + " detected"));
    EXPECT_TRUE(Logged('E', "Create MPIStation NoTags failed, Configurationfile = " + strGood));
    EXPECT_FALSE(Logged('L', "detect Station general, Configurationfile = " + strGood));
    EXPECT_TRUE(Logged('E', "Invalid Baudrate (9600) in File " + PathOf("Bad.ini")));
    EXPECT_TRUE(Logged('E', "create CMPIBUS Bad with cfgfile Bad.ini failed"));
    // A stored name never leads outside the project folder: it reads as a missing file.
    EXPECT_TRUE(Logged('E', "create CMPIBUS Outside with cfgfile ..\\Good.ini failed"));
    // The parent-folder name reads as a missing file, so its General keys read as -1; the message
    // joins the project folder with the stored name as written.
    EXPECT_TRUE(Logged('E', "Invalid Baudrate (-1) in File " + PathOf("") + "..\\Good.ini"));
}

TEST_F(ProjectTest, WindowsNamesResolveWithoutRegardToCase)
{
    // Stored names use '\' and differ in case from the files on disk: Networks\NET.INI resolves to
    // networks/net.ini, and TAGS\Kessel.CSV to tags/kessel.csv.
    Write("Tagserver.ini", "[Net]\nProtocol=MPIoverCOMPORT\nConfiguration=Networks\\NET.INI\n");
    Write("networks/net.ini",
          std::string(kMpiGeneral) + "[Kessel\xE4]\nMPISlaveNo=2\nVariables=TAGS\\Kessel.CSV\n");
    Write("tags/kessel.csv", kTags);

    const auto pServer = LoadProject();
    ASSERT_EQ(pServer->GetNetworks().size(), 1u);
    // Station and tag names are found in other letter case; the non-ASCII byte is spelled the same
    // in both.
    EXPECT_TRUE(pServer->IsNodeName("KESSEL\xE4"));
    EXPECT_TRUE(pServer->IsTagName("Kessel\xE4", "level"));
}

TEST_F(ProjectTest, TooManySectionNamesLeaveTheProjectUninitialised)
{
    std::string strText;
    // 10000 sections without keys exceed the limit on section names; this leaves the project
    // uninitialised with no networks.
    for (int i = 0; i < 10000; ++i)
        strText += "[Network" + std::to_string(i) + "]\n";
    Write("Tagserver.ini", strText);
    const auto pServer = LoadProject();
    EXPECT_FALSE(pServer->IsInitOk());
    EXPECT_TRUE(pServer->GetNetworks().empty());
    EXPECT_TRUE(Logged('E', "To many Section Names in File " + PathOf("Tagserver.ini")));
}

// A project, network or tag file that is a folder, a FIFO or a link to a
// device is a load error naming the file; nothing waits for it, and the
// rest of the project loads.
TEST_F(ProjectTest, FilesThatAreNotRegularFilesAreLoadErrors)
{
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>>
        kinds{{"folder", [](const auto& path) { std::filesystem::create_directory(path); }},
              {"FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
              {"link to /dev/zero",
               [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }}};
    Write("Tags.csv", kTags);
    Write("Good.ini", std::string(kMpiGeneral) + "[Kept]\nMPISlaveNo=2\nVariables=Tags.csv\n");
    // Each kind gets fresh names because the previous kinds' files stay in the folder, and those
    // paths could not be made again.
    int nCase = 0;
    for (const auto& [szKind, make] : kinds)
    {
        SCOPED_TRACE(szKind);
        const std::string strN = std::to_string(++nCase);
        const std::string strCsv = "Odd" + strN + ".csv";
        const std::string strIni = "OddTags" + strN + ".ini";
        const std::string strNet = "OddNet" + strN + ".ini";
        // Each kind is used as a tag file (A), as a tag file named .ini (B) and as a network file
        // (Odd).
        make(Folder() / strCsv);
        make(Folder() / strIni);
        make(Folder() / strNet);
        Write("Tagserver.ini", "[Net]\nProtocol=MPIoverCOMPORT\nConfiguration=Net.ini\n\n"
                               "[Good]\nProtocol=MPIoverCOMPORT\nConfiguration=Good.ini\n\n"
                               "[Odd]\nProtocol=MPIoverCOMPORT\nConfiguration=" +
                                   strNet + "\n");
        Write("Net.ini", std::string(kMpiGeneral) + "[A" + strN + "]\nMPISlaveNo=3\nVariables=" +
                             strCsv + "\n\n[B" + strN + "]\nMPISlaveNo=4\nVariables=" + strIni +
                             "\n\n[C" + strN + "]\nMPISlaveNo=5\nVariables=Tags.csv\n");

        const auto pServer = LoadProject();
        // Only A, B and network Odd fail; C on the same network and Good's Kept load, and the
        // project counts as initialised.
        EXPECT_TRUE(pServer->IsInitOk());
        ASSERT_EQ(pServer->GetNetworks().size(), 2u);
        EXPECT_TRUE(pServer->IsNodeName("C" + strN));
        EXPECT_TRUE(pServer->IsNodeName("Kept"));
        for (const std::string& strStation : {"A" + strN, "B" + strN})
            EXPECT_FALSE(pServer->IsNodeName(strStation)) << strStation;
        for (const std::string& strFile : {strCsv, strIni, strNet})
            EXPECT_TRUE(Logged('E', "Cannot read File " + PathOf(strFile) + ": not a regular file"))
                << strFile;
        EXPECT_TRUE(Logged('E', "create CMPIBUS Odd with cfgfile " + strNet + " failed"));

        // The project file itself: no networks, as when it is missing.
        const std::string strRoot = "Root" + strN + ".ini";
        // A non-regular project file is logged like the others and leaves an initialised, empty
        // project.
        make(Folder() / strRoot);
        const auto pEmpty = LoadProject(strRoot);
        EXPECT_TRUE(pEmpty->IsInitOk());
        EXPECT_TRUE(pEmpty->GetNetworks().empty());
        EXPECT_TRUE(Logged('E', "Cannot read File " + PathOf(strRoot) + ": not a regular file"));
    }
}

// A name that would lead a connection log out of the log folder, that holds
// control characters or does not fit the OPC protocol's texts is refused when
// the project is read; the other networks and stations load, '\\' and ".."
// among them, as the editor gives them.
TEST_F(ProjectTest, UnsafeOrOverlongNamesAreRefusedAtLoad)
{
    const std::string strLong(5000, 'x');
    // Exactly MaxProjectNameBytes long, this name is accepted; strLong is far above the limit.
    const std::string strLongest(MaxProjectNameBytes, 'y');
    // '/' gets ../Up refused, while Back\slash is accepted and loads from Net2.ini.
    Write("Tagserver.ini", "[Net]\nProtocol=MPIoverCOMPORT\nConfiguration=Net.ini\n\n"
                           "[../Up]\nProtocol=MPIoverCOMPORT\nConfiguration=Net.ini\n\n"
                           "[Back\\slash]\nProtocol=MPIoverCOMPORT\nConfiguration=Net2.ini\n");
    Write("Net2.ini", std::string(kMpiGeneral) + "[Other]\nMPISlaveNo=2\nVariables=Tags.csv\n");
    // Accepted: Dot..Dot, the longest name, Kept.Name and A\B. Refused: the path with '/', the
    // name with a control byte, and the 5000-byte name.
    Write("Net.ini", std::string(kMpiGeneral) +
                         "[../../outside/pwn]\nMPISlaveNo=2\nVariables=Tags.csv\n\n"
                         "[Dot..Dot]\nMPISlaveNo=3\nVariables=Tags.csv\n\n"
                         "[Bell\x07]\nMPISlaveNo=4\nVariables=Tags.csv\n\n"
                         "[" +
                         strLong +
                         "]\nMPISlaveNo=5\nVariables=Tags.csv\n\n"
                         "[" +
                         strLongest +
                         "]\nMPISlaveNo=6\nVariables=Tags.csv\n\n"
                         "[Kept.Name]\nMPISlaveNo=7\nVariables=Tags.csv\n\n"
                         "[A\\B]\nMPISlaveNo=8\nVariables=Tags.csv\n");
    Write("Tags.csv", kTags);

    const auto pServer = LoadProject();
    ASSERT_EQ(pServer->GetNetworks().size(), 2u);
    EXPECT_EQ(pServer->GetNetworks()[1]->GetName(), "Back\\slash");
    const CBus& bus = *pServer->GetNetworks()[0];
    std::vector<std::string> stations;
    for (const auto& pStation : bus.GetStations())
        stations.push_back(pStation->GetName());
    // Accepted stations keep the order of the network file.
    EXPECT_EQ(stations, (std::vector<std::string>{"Dot..Dot", strLongest, "Kept.Name", "A\\B"}));

    const std::string strProject = PathOf("Tagserver.ini");
    const std::string strNet = PathOf("Net.ini");
    const std::string strRefused = "it holds '/' or control characters";
    EXPECT_TRUE(
        Logged('E', "The Network ../Up in File " + strProject + " is refused: " + strRefused));
    EXPECT_TRUE(Logged('E', "The Station ../../outside/pwn in File " + strNet +
                                " is refused: " + strRefused));
    // The control byte appears in the log as the four characters backslash, x, 0, 7.
    EXPECT_TRUE(
        Logged('E', "The Station Bell\\x07 in File " + strNet + " is refused: " + strRefused));
    // An over-long name is cut to its first 64 bytes, followed by "...", in the message.
    EXPECT_TRUE(Logged('E', "The Station " + strLong.substr(0, 64) + "... in File " + strNet +
                                " is refused: it is too long for the OPC protocol"));
    // A name cut from its Windows-1252 bytes: one character may take three bytes of UTF-8.
    EXPECT_NE(RefusedNameReason(std::string(MaxProjectNameBytes / 3 + 1, '\x80')), nullptr);
    // The check is on the UTF-8 length, and each of these bytes may become three. If
    // MaxProjectNameBytes were 300, then 100 bytes make 300 and pass, while 101 make 303 and are
    // refused.
    EXPECT_EQ(RefusedNameReason(std::string(MaxProjectNameBytes / 3, '\x80')), nullptr);
}

TEST_F(ProjectTest, ProcessPriorityClass)
{
    struct SCase
    {
        const char* szText;
        platform::EProcessPriority ePriority;
    };
    // Parsing ignores case but needs the whole name: HIGH_PRIORITY and the empty text give Normal.
    for (const SCase& c : {SCase{"HIGH_PRIORITY_CLASS", platform::EProcessPriority::High},
                           SCase{"realtime_priority_class", platform::EProcessPriority::Realtime},
                           SCase{"NORMAL_PRIORITY_CLASS", platform::EProcessPriority::Normal},
                           SCase{"HIGH_PRIORITY", platform::EProcessPriority::Normal},
                           SCase{"", platform::EProcessPriority::Normal}})
        EXPECT_EQ(ParseProcessPriorityClass(c.szText), c.ePriority) << c.szText;

    Write("Tagserver.ini", "[General]\nProcessPriorityClass=High_Priority_Class\n");
    std::vector<platform::EProcessPriority> requested;
    COPCSrv server;
    // The injected setter records each request and refuses it with EPERM.
    server.SetPrioritySetter(
        [&](platform::EProcessPriority ePriority)
        {
            requested.push_back(ePriority);
            return EPERM;
        });
    server.Load(Folder() / "Tagserver.ini", 5, false);
    // A refused priority is logged and the server goes on.
    EXPECT_TRUE(server.IsInitOk());
    // The mixed-case value in the file parses to High and is requested once.
    EXPECT_EQ(requested, std::vector<platform::EProcessPriority>{platform::EProcessPriority::High});
    EXPECT_NE(LogText().find("cannot set HIGH_PRIORITY_CLASS"), std::string::npos);
}

TEST_F(ProjectTest, DynamicTagsDecideWhetherAddressesAreItems)
{
    // S5's explicit rw is logged without "(Default)", unlike Rw, which has no DynamicTags key.
    const auto pServer =
        LoadMpi("[Rw]\nMPISlaveNo=2\nVariables=Tags.csv\n\n"
                "[Ro]\nMPISlaveNo=3\nVariables=Tags.csv\nDynamicTags=ro\n\n"
                "[Off]\nMPISlaveNo=4\nVariables=Tags.csv\nDynamicTags=OFF\n\n"
                "[S5]\nMPISlaveNo=5\nVariables=Tags.csv\nPLCType=s5\nDynamicTags=rw\n");
    const std::string strFile = PathOf("Net.ini");
    EXPECT_TRUE(Logged('L', "Station Rw uses MPISlaveNo 2, dynamic Tags: read write (Default), "
                            "Variables file = Tags.csv"));
    EXPECT_TRUE(Logged('L', "Station Ro uses MPISlaveNo 3, dynamic Tags: read only, "
                            "Variables file = Tags.csv"));
    EXPECT_TRUE(Logged('L', "Station Off uses MPISlaveNo 4, dynamic Tags: off, "
                            "Variables file = Tags.csv"));
    EXPECT_TRUE(Logged('L', "Station S5 uses MPISlaveNo 5, dynamic Tags: read write, "
                            "Variables file = Tags.csv"));

    struct SCase
    {
        const char* szStation;
        const char* szTag;
        bool bItem;
        std::uint32_t dwRights;
        platform::VARTYPE vt;
    };
    // MW20 is an address item with rights 3 under the default, 1 under ro, and no item under OFF.
    // Tags from Tags.csv keep their own rights whatever DynamicTags says: Level is 3 even on Ro
    // and Off, and Valve (MX2.0) is 1 and VT_BOOL. SB0, an empty tag and an unknown station give
    // no item.
    const SCase cases[] = {
        {"rw", "MW20", true, 3, platform::VT_UI2},
        {"RO", "MW20", true, 1, platform::VT_UI2},
        {"Off", "MW20", false, 0, 0},
        {"Off", "Level", true, 3, platform::VT_UI2},
        {"Ro", "level", true, 3, platform::VT_UI2},
        {"Rw", "Valve", true, 1, platform::VT_BOOL},
        {"Rw", "SB0", false, 0, 0},
        {"Rw", "", false, 0, 0},
        {"Nowhere", "MW20", false, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.szStation) + "/" + c.szTag);
        EXPECT_EQ(pServer->IsTagName(c.szStation, c.szTag), c.bItem);
        if (!c.bItem)
            continue;
        std::uint32_t dwRights = 0;
        platform::VARTYPE vt = 0;
        EXPECT_TRUE(pServer->GetAccessRightsByItemID(c.szStation, c.szTag, dwRights));
        EXPECT_TRUE(pServer->GetTagDatatypeByItemID(c.szStation, c.szTag, vt));
        EXPECT_EQ(dwRights, c.dwRights);
        EXPECT_EQ(vt, c.vt);
    }
    // PLCType is read without regard to case.
    EXPECT_EQ(pServer->GetNetworks()[0]->FindStation("s5")->GetPLCType(), PLCTypeS5);
}

TEST_F(ProjectTest, BrowseKinds)
{
    const auto pServer = LoadMpi("[Press]\nMPISlaveNo=2\nVariables=Tags.csv\n\n"
                                 "[Oven]\nMPISlaveNo=3\nVariables=Tags.csv\n");
    struct SCase
    {
        const char* szStation;
        std::int32_t nKind;
        std::vector<std::string> names;
    };
    const std::vector<std::string> tags{"Alpha", "Level", "Valve"};
    // Stations come in file order, Press before Oven, but tags come in name order: the file lists
    // Level, Valve, Alpha, and browsing gives Alpha, Level, Valve. Tags under the root, stations
    // under a station, and anything under an unknown station come back empty.
    const SCase cases[] = {
        {"", BrowseStations, {"Press", "Oven"}},
        {"", BrowseTags, {}},
        {"press", BrowseTags, tags},
        {"OVEN", BrowseTagsFlat, tags},
        {"Press", BrowseStations, {}},
        {"Nowhere", BrowseTags, {}},
    };
    for (const SCase& c : cases)
    {
        std::vector<std::string> names;
        pServer->getChildNamesOfNodeName(c.szStation, c.nKind, names);
        EXPECT_EQ(names, c.names) << c.szStation << " " << c.nKind;
    }
}
} // namespace
