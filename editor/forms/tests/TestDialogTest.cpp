// The internal test form's window offscreen over the fake OPC control: its
// fields after the load, Start and Stop, the interval box, the resize rule
// and the close box, which disconnects and ends the sequence.

#include "editor/forms/TestDialog.h"
#include "editor/forms/tests/DialogTestSupport.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/grids/FlexGrid.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/tests/ProjectFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace editor::test
{
namespace
{
// Fixture with a new project whose station CPU1 has one read-write tag. The members are built in
// declaration order, so the fake clock and the control factory exist before the dialog that takes
// them.
class TestDialogTest : public CProjectFixture
{
protected:
    TestDialogTest()
    {
        // The folder is made before anything runs, because the form writes its protocol file into
        // LOG under the project folder.
        std::filesystem::create_directory(m_Folder.Path() / "LOG");
        NewProject();
        Station("CPU1", "Speed;MW10;RW;TST=5\r\n");
    }
    // Reads the text of the dialog's QLabel child with this object name, as a std::string, so it
    // compares directly with literals.
    std::string Text(const char* szName) const
    {
        return Child<QLabel>(m_Dialog, szName)->text().toStdString();
    }

    SQtApp m_App;
    platform::CFakeClock m_Clock;
    forms::test::CFakeControlFactory m_Controls;
    // The dialog gets a lambda rather than a control, so each connection asks the factory for a
    // new fake control, and m_Controls.Last() is always the latest one.
    frmTest m_Dialog{nullptr, [this] { return m_Controls(); }, GermanFormats(), m_Folder.Path(),
                     m_Clock};
};

TEST_F(TestDialogTest, RunsFromStartAndEndsWithTheCloseBox)
{
    // The first lambda shows the dialog and the second runs the checks while it is open. The last
    // check closes it, so the checks after RunModal see what the close left behind.
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            EXPECT_EQ(m_Dialog.windowTitle(), "Testform (intern)");
            EXPECT_EQ(Text("lblDVCName"), "CPU1");
            EXPECT_EQ(Text("lblDVCType"), ActDevice().szDeviceTypeName());
            EXPECT_EQ(Text("lblLastCommand"), "Grundstellung");
            EXPECT_EQ(Text("Label1_0"), "Anzahl Testdurchläufe");
            EXPECT_EQ(Child<QLineEdit>(m_Dialog, "txtSollRuns")->text(), "1");
            EXPECT_EQ(Child<QLineEdit>(m_Dialog, "txtInterval")->text(), "5000");
            EXPECT_TRUE(Child<QCheckBox>(m_Dialog, "chkDoCheck")->isChecked());
            EXPECT_FALSE(m_Dialog.Timer().isActive());
            // The load puts 5000 into the interval box and gives the timer the same period, but
            // the timer stays stopped until Start.
            EXPECT_EQ(m_Dialog.Timer().interval(), 5000);
            // Row 0 is the grid's header row.
            EXPECT_EQ(m_Dialog.Grid().CellText(0, 1), "Tag");

            auto* pStart = Child<QPushButton>(m_Dialog, "cmdStart");
            auto* pStop = Child<QPushButton>(m_Dialog, "cmdStop");
            EXPECT_FALSE(pStop->isEnabled());
            // Start enables the timer and swaps the enabled state of the two buttons, so only one
            // of them can be pressed at a time.
            pStart->click();
            EXPECT_TRUE(m_Dialog.Timer().isActive());
            EXPECT_FALSE(pStart->isEnabled());
            EXPECT_TRUE(pStop->isEnabled());
            // Typing sets the period; a period the timer cannot take is ignored.
            auto* pInterval = Child<QLineEdit>(m_Dialog, "txtInterval");
            pInterval->clear();
            QTest::keyClicks(pInterval, "250");
            EXPECT_EQ(m_Dialog.Timer().interval(), 250);
            // 2500, 25000, then 250000, which the timer cannot take.
            QTest::keyClicks(pInterval, "000");
            EXPECT_EQ(m_Dialog.Timer().interval(), 25000);
            pStop->click();
            EXPECT_FALSE(m_Dialog.Timer().isActive());
            pStart->click();
            // The tick is called directly, so the test never waits out the 25000 ms period; this
            // first tick begins run 1 and leaves state 3.
            m_Dialog.Form().Timer1_Timer();
            EXPECT_EQ(Text("lblCurrRun"), "1");
            EXPECT_EQ(m_Dialog.Form().nState(), 3);

            // The grid and the buttons follow the window.
            m_Dialog.resize(800, 600);
            // Worked layout for 800 by 600: the grid starts at (8, 120), is 800 - 16 = 784 wide,
            // leaving 8 on each side, and 600 - 120 - 12 = 468 high; Start ends 6 px from the
            // right edge and Stop sits 4 px below Start.
            EXPECT_EQ(m_Dialog.Grid().geometry(), QRect(8, 120, 800 - 16, 600 - 120 - 12));
            EXPECT_EQ(pStart->x(), 800 - pStart->width() - 6);
            EXPECT_EQ(pStop->y(), pStart->y() + pStart->height() + 4);
            m_Dialog.close();
        });
    EXPECT_FALSE(m_Dialog.Timer().isActive());
    EXPECT_FALSE(m_Dialog.Form().IsLoaded());
    // Closing disconnects the control from the latest connection; the form is no longer loaded and
    // its timer is stopped.
    EXPECT_EQ(m_Controls.Last().m_Calls.back(), "Disconnect");
}
} // namespace
} // namespace editor::test
