// The online view's window offscreen over the fake OPC control: its fields,
// OK and the close box, each of which disconnects.

#include "editor/forms/OnlineDialog.h"
#include "editor/forms/tests/DialogTestSupport.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/model/ProgramState.h"
#include "editor/model/tests/FakeWindows.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace editor::test
{
namespace
{
class OnlineDialogTest : public ::testing::Test
{
protected:
    // Members, the dialog included, are built before this body runs. So the captions checked below
    // reflect the language that is set at showing time, not at construction.
    OnlineDialogTest() { Main().gnLanguage = 7; }

    void Feed()
    {
        m_Dialog.Form().szDeviceName("Press");
        m_Dialog.Form().szTag("Speed");
        m_Dialog.Form().szData("MW0");
        m_Dialog.Form().szRW("RW");
    }
    std::string Text(int nIndex) const { return m_Dialog.Label(nIndex).text().toStdString(); }

    CFakeWindows m_Windows;
    SQtApp m_App;
    forms::test::CFakeControlFactory m_Controls;
    // Each showing asks the factory for a fresh fake control. The UTC conversion returns 1 and
    // leaves the time unchanged, so the time is shown as UTC wall time.
    frmOnline m_Dialog{nullptr, [this] { return m_Controls(); }, GermanFormats(),
                       [](SSystemTime&) { return 1; }};
};

TEST_F(OnlineDialogTest, ShowsTheTagAndItsLiveValuesUntilOkOrTheCloseBox)
{
    Feed();
    // The first callable opens the dialog modally, and the second acts as the user while it is
    // open.
    RunModal(
        m_Dialog, [this] { m_Dialog.Form().Show(); },
        [this]
        {
            EXPECT_EQ(m_Dialog.windowTitle(), "Online-Test");
            EXPECT_EQ(Text(1), "Verschaltung");
            EXPECT_EQ(Text(7), "Qualität");
            EXPECT_EQ(Text(forms::lblItemId), "Press/Speed");
            EXPECT_EQ(Text(forms::lblAddress), "MW0");
            EXPECT_EQ(Text(forms::lblAccessRight), "RW");
            m_Controls.Last().FireDataChanged(
                {{"Press/Speed", platform::Variant::FromR8(12.5), opcda::kQualityGood,
                  opcda::DateTime::fromUnixMs(1767223800000), platform::VT_R8}});
            // The value uses a German decimal comma.
            EXPECT_EQ(Text(forms::lblValue), "12,5");
            EXPECT_EQ(Text(forms::lblQuality), "good (non-specific)");
            EXPECT_EQ(Text(forms::lblTimeStamp), "31.12.2025 23:30:00");
            // Esc leaves it open; OK closes it.
            QTest::keyClick(&m_Dialog, Qt::Key_Escape);
            EXPECT_TRUE(m_Dialog.isVisible());
            Child<QPushButton>(m_Dialog, "cmdAction0")->click();
        });
    ASSERT_EQ(m_Controls.Count(), 1u);
    EXPECT_EQ(m_Controls.Last().m_Calls.back(), "Disconnect");
    EXPECT_FALSE(m_Dialog.Form().IsLoaded());

    Feed();
    RunModal(
        m_Dialog, [this] { m_Dialog.Form().Show(); },
        [this]
        {
            // A fresh showing starts with an empty value field.
            EXPECT_EQ(Text(forms::lblValue), "");
            m_Dialog.close();
        });
    ASSERT_EQ(m_Controls.Count(), 2u);
    // The server name is sent with this exact casing, followed by the one item.
    EXPECT_EQ(m_Controls.Last().m_Calls,
              (std::vector<std::string>{"ServerName Ruvi.OPCServer.1", "AddItem Press/Speed",
                                        "Connect", "Disconnect"}));
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}
} // namespace
} // namespace editor::test
