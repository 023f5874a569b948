// The program's windows offscreen with the real worker, tovcomsrv -debug and
// the simulated CPU: what the status dialog shows, and the mode buttons.

#include "cpubench/app/tests/WindowTestSupport.h"

#include <QTest>

using namespace cpubench;
using namespace cpubench::test;

TEST_P(CpubenchWindow, ShowsTheCpuAndStopsItAfterYes)
{
    Open("127.0.44.1");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1003")->isEnabled(); }))
        << m_Server.Log();
    EXPECT_EQ(Dialog()->windowTitle().toStdString(), "Kiln 2");
    EXPECT_NE(Text("ctl1012"), "");
    EXPECT_EQ(Text("ctl1060"), "V 2.6.9");
    EXPECT_EQ(Text("ctl1061"), "0.0");
    EXPECT_TRUE(Control<QLabel>("ctl1067")->isVisible()) << "key switch at RUN-P";
    EXPECT_FALSE(Control<QPushButton>("btn1004")->isEnabled());
    EXPECT_EQ(Dialog()->Model().FindLed(kIdLedPower)->nState, kLedOn);

    CBoxAnswerer answerer;
    QTest::mouseClick(Control<QPushButton>("btn1003"), Qt::LeftButton);
    ASSERT_EQ(answerer.texts.size(), 1U);
    EXPECT_EQ(answerer.texts[0], m_App.Text(kTextAskStop));
    ASSERT_TRUE(WaitFor([this] { return Cpu().State() == sim::ECpuState::Stop; }));
    ASSERT_TRUE(WaitFor([this] { return Control<QPushButton>("btn1004")->isEnabled(); }));

    // At switch STOP the CPU refuses a start.
    Cpu().SetModeSwitch(sim::EModeSwitch::Stop);
    ASSERT_TRUE(WaitFor([this] { return Control<QLabel>("ctl1066")->isVisible(); }));
    EXPECT_FALSE(Control<QPushButton>("btn1004")->isEnabled());
    m_App.RequestModeChange(kTextAskRun, kModeRun);
    ASSERT_TRUE(WaitFor([&] { return answerer.texts.size() >= 3; }));
    EXPECT_EQ(answerer.texts[2], m_App.Text(166));
}

INSTANTIATE_TEST_SUITE_P(Lines, CpubenchWindow, tovcom::test::kBothLineKinds,
                         tovcom::test::PrintLineKind);
