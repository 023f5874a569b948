// The OPC forms of the tagforge window end to end: the project open in the
// window is the one the tagserver program serves. "Check online value" from
// the tag list's context menu on the simulating example; the internal test
// form under -TEST driving a station of a simulated ISO-on-TCP CPU.

#include "editor/forms/OnlineDialog.h"
#include "editor/forms/TestDialog.h"
#include "editor/forms/tests/DialogTestSupport.h"
#include "editor/forms/tests/OnlineViewSupport.h"
#include "editor/mainwindow/tests/ProjectWindowFixture.h"
#include "opcserver/tests/TagServerProcess.h"
#include "sim/SimPlc.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

namespace editor::test
{
namespace
{
using namespace tagserver::test;

class OnlineFormsEndToEndTest : public CProjectWindowFixture
{
protected:
    ~OnlineFormsEndToEndTest() override { ::unsetenv("TAGFORGE_ROOT"); }

    // Starts the server on its project and opens that project in the window.
    CMainWindow& OpenServed(const std::string& szProbeItem, std::vector<std::string> args = {})
    {
        EXPECT_TRUE(m_Server.StartDebug()) << m_Server.Output();
        EXPECT_TRUE(WaitUntilReadable(szProbeItem));
        CMainWindow& window = Start(std::move(args));
        window.Move({0, 0, 12000, 9000});
        window.Form().OPCProjectLoadFromDisk((m_Server.IniFolder() / "TAGSERVER.ini").string());
        Settle();
        m_nSeen = m_Boxes.Seen().size();
        return window;
    }
    CFlexGrid& Tags() const { return m_pWindow->Grid(EGrid::vsgTags); }
    int RowOf(const std::string& szTag) const
    {
        for (int nRow = 1; nRow < Tags().RowCount(); ++nRow)
            if (Tags().CellText(nRow, 0) == szTag)
                return nRow;
        ADD_FAILURE() << szTag << " is not in the list";
        return 1;
    }
    void ClickTag(int nRow, int nCol, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint centre = Tags().visualRect(Tags().model()->index(nRow, nCol)).center();
        QTest::mouseClick(Tags().viewport(), button, {}, centre);
        Settle();
    }
    // The tag's row clicked, then "Check online value" of its context menu;
    // the script runs while the online view shows, then OK closes it.
    void CheckOnlineValue(const std::string& szTag, const std::function<void(frmOnline&)>& script)
    {
        const int nRow = RowOf(szTag);
        m_Boxes.Queue(
            [this](QWidget* pWindow)
            {
                auto* pMenu = qobject_cast<QMenu*>(pWindow);
                ASSERT_NE(pMenu, nullptr);
                QAction& check = m_pWindow->Action(EMenu::mnuTest, 1);
                EXPECT_TRUE(pMenu->actions().contains(&check));
                EXPECT_EQ(check.text().remove('&').toStdString(), "Check online value");
                pMenu->close();
                QMetaObject::invokeMethod(&check, &QAction::trigger, Qt::QueuedConnection);
            });
        // The answers outlive this call when a step fails: they hold what they use.
        const auto pDone = std::make_shared<bool>(false);
        m_Boxes.Queue(
            [script, pDone](QWidget* pWindow)
            {
                *pDone = true;
                EXPECT_EQ(pWindow->objectName().toStdString(), "frmOnline");
                auto* pView = dynamic_cast<frmOnline*>(pWindow);
                if (pView == nullptr)
                {
                    ADD_FAILURE() << pWindow->metaObject()->className();
                    pWindow->close();
                    return;
                }
                script(*pView);
                Child<QPushButton>(*pView, "cmdAction0")->click();
            });
        ClickTag(nRow, 1);
        ClickTag(nRow, 1, Qt::RightButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return *pDone; }, 60000)) << szTag;
        EXPECT_EQ(TakeBoxes(), (Strings{"QMenu", "QDialog"})) << szTag;
    }

    CTagServerProcess m_Server{m_Folder.Path() / "server"};
};

TEST_F(OnlineFormsEndToEndTest, CheckOnlineValueOfTheSimulationsTags)
{
    std::filesystem::copy(SIMULATION_EXAMPLE, m_Server.IniFolder());
    OpenServed("Press/Speed");
    Select(1, 1);
    ASSERT_EQ(Device().szDeviceName(), "Press");

    // A value written by another client, within two update periods.
    CheckOnlineValue("Speed",
                     [&](frmOnline& view)
                     {
                         EXPECT_EQ(LabelText(view, forms::lblItemId), "Press/Speed");
                         EXPECT_EQ(LabelText(view, forms::lblAddress), "MW0");
                         EXPECT_TRUE(Shows(view, "good (non-specific)", "1200"));
                         std::vector<std::string> lines;
                         EXPECT_EQ(RunOpcClient("write Press/Speed 1500", lines), 0);
                         EXPECT_TRUE(Shows(view, "good (non-specific)", "1500",
                                           std::chrono::milliseconds(3000)));
                     });

    // A tag typed into the list and not saved: the server does not know it.
    m_pGrid = &Tags();
    ClickTag(Tags().RowCount() - 1, 1);
    Type("Fresh");
    Key(Qt::Key_Return);
    Type("MW40");
    Key(Qt::Key_Return);
    Type("RW");
    Key(Qt::Key_Return);
    ASSERT_NE(Device().Tags().Tag("Fresh"), nullptr);
    CheckOnlineValue("Fresh",
                     [&](frmOnline& view)
                     {
                         EXPECT_TRUE(Shows(view, "bad (configuration error)"));
                         EXPECT_EQ(LabelText(view, forms::lblValue), "");
                     });

    // The live array, until the server stops.
    CheckOnlineValue("Strokes",
                     [&](frmOnline& view)
                     {
                         EXPECT_TRUE(Shows(view, "good (non-specific)", "(10 | 20 | 30)"));
                         EXPECT_TRUE(
                             std::regex_match(LabelText(view, forms::lblTimeStamp),
                                              std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
                             << LabelText(view, forms::lblTimeStamp);
                         m_Server.Kill();
                         EXPECT_TRUE(Shows(view, "bad (not connected)", "(10 | 20 | 30)"));
                     });
}

// One run with check of a station whose CPU the test simulates: the set
// values reach the CPU, COMMAND goes 1, 2 and back to 0, and the protocol
// has a line for each step with the result array read during the check.
TEST_F(OnlineFormsEndToEndTest, TestFormRunsAStationOnce)
{
    sim::SSimPlcSettings settings;
    settings.iso.sAddress = "127.0.0.152";
    settings.iso.uPort = 0; // a free one, which the station names
    sim::CSimPlc plc(settings);
    ASSERT_EQ(plc.Start(), 0);
    // The result array the station's program would leave.
    plc.Cpu().Poke(sim::EArea::DataBlock, 1, 8, sim::ByteVector{0, 7, 0, 8, 0, 9});
    std::ofstream(m_Server.IniFolder() / "TAGSERVER.ini")
        << "[General]\r\nUsedSeparator=/\r\n\r\n[Plant]\r\nProtocol=ISOoverTCPIP\r\n"
           "Configuration=Plant.ini\r\n";
    std::ofstream(m_Server.IniFolder() / "Plant.ini")
        << "[General]\r\nLocalIPAddress=0.0.0.0\r\n\r\n[Station]\r\nPLCType=S7\r\nSlotNo=2\r\n"
           "RemoteIPAddress=127.0.0.152\r\nRemotePort="
        << plc.Port()
        << "\r\nVariables=Station.csv\r\nDynamicTags=OFF\r\nCyclicTime=20\r\nPingEnabled=0\r\n";
    std::ofstream(m_Server.IniFolder() / "Station.csv")
        << "COMMAND;DB1,DINT0;RW\r\nRESULT;DB1,DINT4;RW\r\nRESULTARRAY;DB1,W8,3;RW\r\n"
           "Speed;MW10;RW;TST=1500\r\nTarget;DB2,DINT0;RW;TST=123456\r\n"
           "Ratio;DB2,REAL4;RW;TST=2.5\r\nLevels;DB2,W8,3;RW;TST=1|2|3\r\n";
    // The protocol goes into the program folder's LOG.
    std::filesystem::create_directories(m_Folder.Path() / "LOG");
    ::setenv("TAGFORGE_ROOT", m_Folder.Path().c_str(), 1);

    CMainWindow& window = OpenServed("Station/COMMAND", {"-TEST"});
    COpcClientWatch watch({"Station/COMMAND"}, {"--rate", "20"});
    ASSERT_TRUE(watch.WaitForValue("Station/COMMAND", "0x00C0", "0")) << watch.Seen();
    Select(1, 1);
    ASSERT_TRUE(window.Action(EMenu::mnuEdit, 6).isVisible());

    // One run with check, at a short interval, which is also the wait
    // before the check. The check's answer takes a round trip to the server:
    // Stop holds the run there until its result array is in the protocol,
    // Start goes on, and the form closes once the run has ended. The steps
    // look at every turn of the event loop, so each comes before the
    // form's next tick.
    const std::filesystem::path protocol = m_Folder.Path() / "LOG" / "TESTPROT.TXT";
    enum class EPhase
    {
        Running,
        Held,
        Resumed,
    } phase = EPhase::Running;
    QTimer steps;
    m_Boxes.Queue(
        [&](QWidget* pWindow)
        {
            auto* pForm = dynamic_cast<frmTest*>(pWindow);
            if (pForm == nullptr)
            {
                ADD_FAILURE() << pWindow->metaObject()->className();
                pWindow->close();
                return;
            }
            auto* pInterval = Child<QLineEdit>(*pForm, "txtInterval");
            pInterval->selectAll();
            QTest::keyClicks(pInterval, "200");
            EXPECT_EQ(pForm->Timer().interval(), 200);
            auto* pStart = Child<QPushButton>(*pForm, "cmdStart");
            auto* pStop = Child<QPushButton>(*pForm, "cmdStop");
            pStart->click();
            const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
            QObject::connect(&steps, &QTimer::timeout, pForm,
                             [&, pForm, pStart, pStop, deadline]
                             {
                                 const forms::CTestForm& form = pForm->Form();
                                 switch (phase)
                                 {
                                 case EPhase::Running:
                                     if (form.nState() == forms::stepPruefen &&
                                         form.nLastCommand() == forms::stepPruefen)
                                     {
                                         pStop->click();
                                         phase = EPhase::Held;
                                     }
                                     break;
                                 case EPhase::Held:
                                     if (platform::test::ReadFile(protocol).find("RESULTARRAY") !=
                                         std::string::npos)
                                     {
                                         pStart->click();
                                         phase = EPhase::Resumed;
                                     }
                                     break;
                                 case EPhase::Resumed:
                                     if (pStart->isEnabled())
                                         pForm->close();
                                     break;
                                 }
                                 if (std::chrono::steady_clock::now() > deadline)
                                 {
                                     ADD_FAILURE() << "the run did not end";
                                     pForm->close();
                                 }
                             });
            steps.start(1);
        });
    window.Action(EMenu::mnuEdit, 6).trigger();
    steps.stop();
    EXPECT_EQ(phase, EPhase::Resumed);
    EXPECT_EQ(TakeBoxes(), Strings{"QDialog"});

    const auto peek =
        [&](sim::EArea area, std::uint16_t uDb, std::uint32_t uStart, std::uint32_t uLength)
    { return plc.Cpu().Peek(area, uDb, uStart, uLength); };
    EXPECT_EQ(peek(sim::EArea::Flags, 0, 10, 2), (sim::ByteVector{0x05, 0xDC}));
    EXPECT_EQ(peek(sim::EArea::DataBlock, 2, 0, 4), (sim::ByteVector{0x00, 0x01, 0xE2, 0x40}));
    EXPECT_EQ(peek(sim::EArea::DataBlock, 2, 4, 4), (sim::ByteVector{0x40, 0x20, 0x00, 0x00}));
    EXPECT_EQ(peek(sim::EArea::DataBlock, 2, 8, 6), (sim::ByteVector{0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(peek(sim::EArea::DataBlock, 1, 0, 4), (sim::ByteVector{0, 0, 0, 0}));
    // The watch saw the commands in turn.
    for (const char* szCommand : {"1", "2", "0"})
        EXPECT_TRUE(watch.WaitForValue("Station/COMMAND", "0x00C0", szCommand)) << szCommand << "\n"
                                                                                << watch.Seen();

    const std::string szProtocol = platform::test::ReadFile(protocol);
    ExpectInOrder(szProtocol, {"/Station        /Grundstellung\r\n", "/TagsAbonnieren\r\n",
                               "/Initialisierung\r\n", "/Update\r\n",
                               "/Pr\xFC"
                               "fen\r\n",
                               "/RESULTARRAY /(7 | 8 | 9)\r\n", "/Grundstellung\r\n"});
    EXPECT_NE(szProtocol.find(" /1   /"), std::string::npos) << szProtocol;
    EXPECT_EQ(m_Server.Stop(), 0);
}
} // namespace
} // namespace editor::test
