// Browsing the tag server from another process: a station far larger than
// one frame of the OPC protocol is listed completely.

#include "opcserver/tests/TagServerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace tagserver::test;

namespace
{
class BrowseProgramTest : public ::testing::Test
{
protected:
    platform::test::CTestFolder m_Folder{"tagserver-browse"};
    // Built from m_Folder's path, so m_Folder must be declared before it.
    CTagServerProcess m_Server{m_Folder.Path()};
};

// "T0000042": tag names of eight characters.
std::string TagName(int i)
{
    char szName[16];
    // "%07d" pads with zeros, so names keep one length and sort in index order.
    std::snprintf(szName, sizeof szName, "T%07d", i);
    return szName;
}
} // namespace

TEST_F(BrowseProgramTest, AStationOf200000TagsBrowsesCompletely)
{
    constexpr int kTags = 200'000;
    std::ofstream(m_Server.IniFolder() / "Tagserver.ini")
        << "[General]\r\nUsedSeparator=/\r\n\r\n[Plant]\r\nProtocol=ISOoverTCPIP\r\n"
           "Configuration=Plant.ini\r\n";
    std::ofstream(m_Server.IniFolder() / "Plant.ini")
        << "[General]\r\nLocalIPAddress=0.0.0.0\r\n\r\n[Big]\r\nRemoteIPAddress=127.0.0.1\r\n"
           "SlotNo=2\r\nPingEnabled=0\r\nSimulation=ON\r\nVariables=Big.csv\r\n";
    {
        // The inner block closes the file, so the server reads the whole list when it starts.
        std::ofstream tags(m_Server.IniFolder() / "Big.csv");
        for (int i = 0; i < kTags; ++i)
            tags << TagName(i) << ";MW10;RO\r\n";
    }
    ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();

    std::vector<std::string> lines;
    // On failure the client's first line, if any, is shown.
    ASSERT_EQ(RunOpcClient("browse Big", lines), 0) << (lines.empty() ? "" : lines[0]);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kTags));
    // The browse must list every tag in the order of the file.
    for (int i = 0; i < kTags; ++i)
        ASSERT_EQ(lines[i], TagName(i) + "\tBig/" + TagName(i) + "\t18\t1\tVT_UI2 word\tread") << i;
    // Nothing in the log may report a response as too large.
    EXPECT_EQ(m_Server.Log().find("too large"), std::string::npos);
    EXPECT_EQ(m_Server.Stop(), 0);
}
