// A stop requested while the project loads: heard between networks,
// stations and tag lines.

#include "opcserver/base/tests/StopAt.h"
#include "opcserver/project/OPCSrv.h"
#include "opcserver/project/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace tagserver;
using tagserver::test::CProjectFixture;
using tagserver::test::CStopAt;

namespace
{
constexpr const char* kStopNetworkGeneral =
    "[General]\nBaudrate=38400\nComPort=1\nMaxMPISlaveNo=31\nOwnMPISlaveNo=30\n\n";

class LoadStopTest : public CProjectFixture
{
protected:
    std::unique_ptr<COPCSrv> Load(const IStopRequest& stop) const
    {
        auto pServer = std::make_unique<COPCSrv>();
        pServer->SetLogFolder(Folder() / "LOG");
        pServer->SetStopRequest(&stop);
        pServer->ReadNetworks(Folder() / "Tagserver.ini", false);
        return pServer;
    }
};
} // namespace

// A stop at any step ends the load there: the project is not initialised,
// and what the load left unread is no load error.
TEST_F(LoadStopTest, AStopAtEveryStepEndsTheLoadThere)
{
    Write("Tagserver.ini", "[Net1]\nProtocol=MPIoverCOMPORT\nConfiguration=Net1.ini\n\n"
                           "[Net2]\nProtocol=MPIoverCOMPORT\nConfiguration=Net2.ini\n");
    Write("Net1.ini", std::string(kStopNetworkGeneral) + "[A]\nMPISlaveNo=2\nVariables=Tags.csv\n\n"
                                                         "[B]\nMPISlaveNo=3\nVariables=Tags.csv\n");
    Write("Net2.ini", std::string(kStopNetworkGeneral) + "[C]\nMPISlaveNo=2\nVariables=Tags.csv\n");
    Write("Tags.csv", "Level;MW10;RW\nValve;MX2.0;RO\nAlpha;DB5,REAL8\n");

    const CStopAt never(std::numeric_limits<int>::max());
    ASSERT_TRUE(Load(never)->IsInitOk());
    EXPECT_FALSE(Logged('T', "Stop requested, loading ends"));
    // Networks, stations and tag lines all ask.
    ASSERT_GT(never.Asked(), 10);

    for (int nAt = 1; nAt <= never.Asked(); ++nAt)
    {
        const CStopAt stop(nAt);
        EXPECT_FALSE(Load(stop)->IsInitOk()) << nAt;
        // Heard at once: a few questions on the way out, not the rest of the load.
        EXPECT_LE(stop.Asked(), nAt + 5) << nAt;
    }
    EXPECT_TRUE(Logged('T', "Stop requested, loading ends"));
    const std::string strLog = LogText();
    for (const char* szFailure :
         {"create Variables failed", "Create MPIStation", "create CMPIBUS", "already exist"})
        EXPECT_EQ(strLog.find(szFailure), std::string::npos) << szFailure;
}
