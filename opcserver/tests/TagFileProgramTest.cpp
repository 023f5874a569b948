// The tagserver program on a project with a tag file far beyond the INI
// form's limit: refused at once, the rest served; and a stop heard while a
// long tag file loads.

#include "opcserver/tests/TagServerProcess.h"
#include "platform/NameRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

using namespace tagserver::test;

namespace
{
// Generous for a loaded machine; looking every entry of such a file up in
// the whole section took minutes.
constexpr std::chrono::seconds kLoadLimit{30};

class TagFileProgramTest : public ::testing::Test
{
protected:
    // Two simulating stations: Big with an INI tag file of 200,000 entries
    // (about 3.6 MB, the section may hold 99,998 bytes), Small with one tag.
    void WriteProject(bool bLogTrace)
    {
        std::ofstream(m_Server.IniFolder() / "Tagserver.ini")
            << "[General]\r\nUsedSeparator=/\r\nLogTrace=" << (bLogTrace ? 1 : 0)
            << "\r\n\r\n[Plant]\r\nProtocol=ISOoverTCPIP\r\nConfiguration=Plant.ini\r\n";
        std::ofstream(m_Server.IniFolder() / "Plant.ini")
            << "[General]\r\nLocalIPAddress=0.0.0.0\r\n\r\n"
               "[Big]\r\nRemoteIPAddress=127.0.0.151\r\nSlotNo=2\r\nPingEnabled=0\r\n"
               "Simulation=ON\r\nVariables=Big.ini\r\n\r\n"
               "[Small]\r\nRemoteIPAddress=127.0.0.152\r\nSlotNo=2\r\nPingEnabled=0\r\n"
               "Simulation=ON\r\nVariables=Small.csv\r\n";
        std::ofstream(m_Server.IniFolder() / "Small.csv") << "Speed;MW10;RW;TST=7\r\n";
        std::string strBig = "[Variables]\r\n";
        for (int i = 0; i < 200000; ++i)
            strBig += "T" + std::to_string(i) + "=DB20,W0;RO\r\n";
        std::ofstream(m_Server.IniFolder() / "Big.ini", std::ios::binary) << strBig;
    }

    std::string BigFile() const { return (m_Server.IniFolder() / "Big.ini").string(); }

    platform::test::CTestFolder m_Folder{"tagserver-tagfile"};
    CTagServerProcess m_Server{m_Folder.Path()};
};
} // namespace

TEST_F(TagFileProgramTest, ATagFileBeyondTheLimitIsRefusedAtOnce)
{
    WriteProject(false);
    m_Server.Start({"-debug"});
    ASSERT_TRUE(platform::test::WaitUntil(
        [&] { return m_Server.Output().find("Press q to exit\n") != std::string::npos; },
        kLoadLimit))
        << m_Server.Output();
    std::vector<std::string> lines;
    EXPECT_EQ(RunOpcClient("read Small/Speed", lines), 0) << ::testing::PrintToString(lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(COpcClientWatch::Fields(lines[0]).at(1), "7");
    EXPECT_NE(RunOpcClient("read Big/T0", lines), 0) << ::testing::PrintToString(lines);
    const std::string strLog = m_Server.Log();
    EXPECT_NE(strLog.find("File " + BigFile() + " to big"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("create Variables failed"), std::string::npos);
    EXPECT_EQ(m_Server.Stop(), 0);
}

// Names with control characters are refused at load, each line shown
// escaped in the log; the file's other tags are served, one with separators
// in its name too, and the log holds no control byte but its line ends.
TEST_F(TagFileProgramTest, TagNamesWithControlCharactersAreRefusedAndTheOthersServed)
{
    std::ofstream(m_Server.IniFolder() / "Tagserver.ini")
        << "[General]\r\nUsedSeparator=/\r\n\r\n"
           "[Plant]\r\nProtocol=ISOoverTCPIP\r\nConfiguration=Plant.ini\r\n";
    std::ofstream(m_Server.IniFolder() / "Plant.ini")
        << "[General]\r\nLocalIPAddress=0.0.0.0\r\n\r\n"
           "[Line]\r\nRemoteIPAddress=127.0.0.153\r\nSlotNo=2\r\nPingEnabled=0\r\n"
           "Simulation=ON\r\nVariables=Line.csv\r\n";
    std::ofstream(m_Server.IniFolder() / "Line.csv", std::ios::binary)
        << "Speed;MW10;RW;TST=7\r\n"
        << std::string("N\0"
                       "2;MW2;RW\r\n",
                       12)
        << "Esc\x1B[31m;MW4\r\n"
        << "a/b;MW8;RW;TST=9\r\n"
        << std::string("Junk;\x01\x02\x7F\x1B]0;x\x07\0;RW\r\n", 20);
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();

    std::vector<std::string> lines;
    ASSERT_EQ(RunOpcClient("browse Line", lines), 0);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    ExpectInOrder(::testing::PrintToString(lines), {"Line/a/b", "Line/Speed"});
    ASSERT_EQ(RunOpcClient("read Line/a/b", lines), 0) << ::testing::PrintToString(lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(COpcClientWatch::Fields(lines[0]).at(1), "9");
    EXPECT_EQ(m_Server.Stop(), 0);

    std::string strLog = m_Server.Log();
    const std::string strFile = (m_Server.IniFolder() / "Line.csv").string();
    for (const char* szLine : {"N\\x002;MW2;RW", "Esc\\x1B[31m;MW4"})
        EXPECT_NE(
            strLog.find("Syntaxerror (Tagname) in File " + strFile + ", Line: " + szLine + "\r\n"),
            std::string::npos)
            << szLine << "\n"
            << strLog;
    EXPECT_NE(strLog.find("Syntaxerror (Source) in File " + strFile +
                          ", Line: Junk;\\x01\\x02\\x7F\\x1B]0;x\\x07\\x00;RW\r\n"),
              std::string::npos)
        << strLog;
    for (std::size_t nAt = 0; (nAt = strLog.find("\r\n", nAt)) != std::string::npos;)
        strLog.erase(nAt, 2);
    EXPECT_EQ(std::count_if(strLog.begin(), strLog.end(), platform::IsControlCharacter), 0);
}

// The stop comes while a long tag file is read: the load ends at the next
// line, the program without serving.
TEST_F(TagFileProgramTest, AStopDuringTheLoadEndsTheProgram)
{
    constexpr int kTags = 200000;
    // With the trace the log tells when the long file's reading begins.
    std::ofstream(m_Server.IniFolder() / "Tagserver.ini")
        << "[General]\r\nUsedSeparator=/\r\nLogTrace=1\r\n\r\n"
           "[Plant]\r\nProtocol=ISOoverTCPIP\r\nConfiguration=Plant.ini\r\n";
    std::ofstream(m_Server.IniFolder() / "Plant.ini")
        << "[General]\r\nLocalIPAddress=0.0.0.0\r\n\r\n"
           "[Long]\r\nRemoteIPAddress=127.0.0.151\r\nSlotNo=2\r\nPingEnabled=0\r\n"
           "Simulation=ON\r\nVariables=Long.csv\r\n";
    std::string strLong;
    for (int i = 0; i < kTags; ++i)
        strLong += "T" + std::to_string(i) + ";DB20,W0;RO\r\n";
    std::ofstream(m_Server.IniFolder() / "Long.csv", std::ios::binary) << strLong;

    m_Server.Start({"-debug"});
    ASSERT_TRUE(
        WaitUntil([&] { return m_Server.Log().find("read as csv-file") != std::string::npos; }))
        << m_Server.Log();
    ASSERT_EQ(::kill(m_Server.Pid(), SIGTERM), 0);
    EXPECT_EQ(m_Server.WaitForExit(kLoadLimit), 0) << m_Server.Output();
    EXPECT_NE(m_Server.Output().find("Stopping RUVI OPC Server.\n"), std::string::npos);
    EXPECT_EQ(m_Server.Output().find("Press q to exit"), std::string::npos);
    // The stop came while the file was read, and its reading ended there.
    const std::string strLog = m_Server.Log();
    EXPECT_NE(strLog.find("Stop requested, loading ends"), std::string::npos);
    EXPECT_EQ(strLog.find("Tag T" + std::to_string(kTags - 1) + " has Source"), std::string::npos);
}
