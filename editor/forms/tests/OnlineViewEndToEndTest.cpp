// The online view offscreen against the tag server as a process on the
// simulating example project: a live array, then the server stops; several
// openings in a row; a value written by another client; a tag the server
// does not know. With -DEMO, against the demo server opcdemo.

#include "editor/forms/OnlineDialog.h"
#include "editor/forms/tests/DialogTestSupport.h"
#include "editor/forms/tests/OnlineViewSupport.h"
#include "editor/model/ProgramState.h"
#include "editor/model/tests/FakeWindows.h"
#include "opcserver/tests/TagServerProcess.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace editor::test
{
namespace
{
using namespace tagserver::test;

// The view and the places of a server process (its variables set, the
// server not started).
class COnlineViewTest : public ::testing::Test
{
protected:
    std::string Text(int nIndex) const { return LabelText(m_Dialog, nIndex); }
    // The view of the tag, shown modally while the script runs.
    void View(const std::string& szTag, const std::function<void()>& script)
    {
        m_Dialog.Form().szDeviceName("Press");
        m_Dialog.Form().szTag(szTag);
        m_Dialog.Form().szData("");
        m_Dialog.Form().szRW("RW");
        RunModal(
            m_Dialog, [this] { m_Dialog.Form().Show(); },
            [&]
            {
                script();
                Child<QPushButton>(m_Dialog, "cmdAction0")->click();
            });
    }

    CFakeWindows m_Windows;
    SQtApp m_App;
    platform::test::CTestFolder m_Folder{"online-view"};
    CTagServerProcess m_Server{m_Folder.Path()};
    frmOnline m_Dialog;
};

class OnlineViewEndToEndTest : public COnlineViewTest
{
protected:
    void SetUp() override
    {
        std::filesystem::copy(SIMULATION_EXAMPLE, m_Server.IniFolder());
        ASSERT_TRUE(m_Server.StartDebug()) << m_Server.Output();
        ASSERT_TRUE(WaitUntilReadable("Press/Speed"));
    }
};

TEST_F(OnlineViewEndToEndTest, LiveArrayOfTheSimulatingPressUntilTheServerStops)
{
    View("Strokes",
         [&]
         {
             EXPECT_TRUE(Shows(m_Dialog, "good (non-specific)", "(10 | 20 | 30)"));
             EXPECT_TRUE(std::regex_match(Text(forms::lblTimeStamp),
                                          std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
                 << Text(forms::lblTimeStamp);
             m_Server.Kill();
             EXPECT_TRUE(Shows(m_Dialog, "bad (not connected)", "(10 | 20 | 30)"));
         });
    EXPECT_EQ(Text(forms::lblItemId), "Press/Strokes");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty())
        << ::testing::PrintToString(m_Windows.notifier.Messages());
}
TEST_F(OnlineViewEndToEndTest, EveryOpeningGetsTheValueAgain)
{
    // Each showing connects anew while the server may still be ending the
    // previous connection.
    for (int nOpening = 1; nOpening <= 4; ++nOpening)
        View("Strokes",
             [&]
             {
                 EXPECT_TRUE(Shows(m_Dialog, "good (non-specific)", "(10 | 20 | 30)"))
                     << "opening " << nOpening;
             });
    EXPECT_TRUE(m_Windows.notifier.Messages().empty())
        << ::testing::PrintToString(m_Windows.notifier.Messages());
}
TEST_F(OnlineViewEndToEndTest, WrittenValueWithinTwoUpdatesAndAnUnsavedTagAsConfigurationError)
{
    View("Speed",
         [&]
         {
             EXPECT_TRUE(Shows(m_Dialog, "good (non-specific)", "1200"));
             std::vector<std::string> lines;
             EXPECT_EQ(RunOpcClient("write Press/Speed 1500", lines), 0)
                 << ::testing::PrintToString(lines);
             // Two update periods of the view, and a little for the server's pass.
             EXPECT_TRUE(
                 Shows(m_Dialog, "good (non-specific)", "1500", std::chrono::milliseconds(3000)));
         });
    // A tag the editor has but the server's project does not.
    View("NotSavedYet",
         [&]
         {
             EXPECT_TRUE(Shows(m_Dialog, "bad (configuration error)"));
             EXPECT_EQ(Text(forms::lblValue), "");
         });
    EXPECT_TRUE(m_Windows.notifier.Messages().empty())
        << ::testing::PrintToString(m_Windows.notifier.Messages());
}

// The first element of a shown list "(a | b | ...)", -1 for none.
int FirstElement(const std::string& szList)
{
    return szList.starts_with("(") ? std::atoi(szList.c_str() + 1) : -1;
}

using DemoOnlineViewTest = COnlineViewTest;

TEST_F(DemoOnlineViewTest, TheDemoServersArrayCountsUp)
{
    Main().gbDemo = true;
    // A short period, so that the counting shows within the view's updates.
    ::setenv("RUVI_TIMEOUTS", "OpcDemoPeriod=50", 1);
    pid_t demo = SpawnProgram(OPCDEMO_PATH, {}, m_Folder.Path() / "demo.out");
    ::unsetenv("RUVI_TIMEOUTS");
    ASSERT_GT(demo, 0);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return platform::test::ReadFile(m_Folder.Path() / "demo.out").find("ready") !=
                   std::string::npos;
        }))
        << platform::test::ReadFile(m_Folder.Path() / "demo.out");
    View("Strokes",
         [&]
         {
             ASSERT_TRUE(Shows(m_Dialog, "good (non-specific)"));
             const int nFirst = FirstElement(Text(forms::lblValue));
             EXPECT_GE(nFirst, 0) << Text(forms::lblValue);
             EXPECT_TRUE(
                 ProcessEventsUntil([&] { return FirstElement(Text(forms::lblValue)) > nFirst; },
                                    std::chrono::seconds(30)))
                 << Text(forms::lblValue);
             const int nNow = FirstElement(Text(forms::lblValue));
             EXPECT_EQ(Text(forms::lblValue),
                       "(" + std::to_string(nNow) + " | " + std::to_string(nNow + 1) + " | " +
                           std::to_string(nNow + 2) + " | " + std::to_string(nNow + 3) + " | " +
                           std::to_string(nNow + 4) + ")");
         });
    EXPECT_EQ(m_Dialog.Form().ServerName(), forms::kDemoServer);
    EXPECT_EQ(Text(forms::lblItemId), "Press/increment.UI2 array");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty())
        << ::testing::PrintToString(m_Windows.notifier.Messages());
    KillProcess(demo);
}
} // namespace
} // namespace editor::test
