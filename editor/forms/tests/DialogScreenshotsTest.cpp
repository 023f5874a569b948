// Pictures of the small dialogs in German and English, for people to look
// at: editor-<dialog>-<de|en>.png into RUVI_SCREENSHOTS (scripts/screenshots).

#include "editor/forms/CreateDialog.h"
#include "editor/forms/FileInfoDialog.h"
#include "editor/forms/InfoDialog.h"
#include "editor/forms/InfoForm.h"
#include "editor/forms/OnlineDialog.h"
#include "editor/forms/OptionsDialog.h"
#include "editor/forms/ReconfigDialog.h"
#include "editor/forms/SettleDialog.h"
#include "editor/forms/TestDialog.h"
#include "editor/forms/tests/DialogTestSupport.h"
#include "editor/forms/tests/EventLoopWait.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/grids/FlexGrid.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/tests/FakeWindows.h"
#include "editor/model/tests/ProjectFixture.h"
#include "opcserver/tests/TagServerProcess.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/tests/TestFolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace editor::test
{
namespace
{
struct SLanguage
{
    int nId;
    const char* szSuffix;
};
constexpr SLanguage kLanguages[] = {{7, "de"}, {9, "en"}};

// The dialog as shown, with the focus where the user left it.
void Save(QDialog& dialog, const std::string& szName, const SLanguage& language)
{
    Settle();
    EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(),
                               "editor-" + szName + "-" + language.szSuffix + ".png"));
}

class DialogScreenshots : public ::testing::Test
{
protected:
    DialogScreenshots()
    {
        QtTestApp();
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
    }
    ~DialogScreenshots() override { ::unsetenv("RUVI_REGISTRY_HKLM"); }

    CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-dialog-shots"};
};

// For each language the one frmCreate object is shown twice, in mode 0 and then mode 1; the typed
// name and the picture's name both follow the mode.
TEST_F(DialogScreenshots, CreateNetworkAndPlc)
{
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        frmCreate dialog;
        for (const int nMode : {0, 1})
        {
            // nMode is set before each Show(), so the same dialog object gives both pictures.
            dialog.Form().nMode(nMode);
            RunModal(
                dialog, [&] { dialog.Show(); },
                [&]
                {
                    auto* pName = Child<QLineEdit>(dialog, "txtName");
                    // The name is typed key by key, so it goes through the name box's own key
                    // handling as a user's typing would.
                    QTest::keyClicks(pName, nMode == 0 ? "PressLine" : "Press_1");
                    // Only mode 0 gets a checked type button in its picture.
                    if (nMode == 0)
                        Child<QRadioButton>(dialog, "rbType3")->setChecked(true);
                    Save(dialog, nMode == 0 ? "create-network" : "create-plc", language);
                    // Closing inside the script ends the modal loop; if the dialog were left open,
                    // RunModal would fail the test and close it.
                    dialog.close();
                });
        }
    }
}

TEST_F(DialogScreenshots, Options)
{
    // Set before the loop, so both pictures show the delete box in the state this global gives it.
    Main().gbQueryOnDelete = true;
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        frmOptions dialog;
        RunModal(
            dialog, [&] { dialog.Show(); },
            [&]
            {
                Save(dialog, "options", language);
                dialog.close();
            });
    }
}

TEST_F(DialogScreenshots, OnlineView)
{
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        // A new fake factory for each language, so controls.Last() below is the control this
        // language's dialog made.
        forms::test::CFakeControlFactory controls;
        // The clock callback returns 1 and leaves the SSystemTime it is given untouched.
        frmOnline dialog{nullptr, [&] { return controls(); },
                         language.nId == 7 ? GermanFormats() : EnglishFormats(),
                         [](SSystemTime&) { return 1; }};
        dialog.Form().szDeviceName("Press");
        dialog.Form().szTag("Speed");
        dialog.Form().szData("DB10.DBD4");
        dialog.Form().szRW("RW");
        RunModal(
            dialog, [&] { dialog.Form().Show(); },
            [&]
            {
                // One good-quality change for "Press/Speed" (device and tag joined by a slash, as
                // set above) is fired before the grab, so the picture shows the value 1499.75.
                controls.Last().FireDataChanged(
                    {{"Press/Speed", platform::Variant::FromR8(1499.75), opcda::kQualityGood,
                      opcda::DateTime::fromUnixMs(1767223800000), platform::VT_R8}});
                Save(dialog, "online", language);
                dialog.close();
            });
    }
}

// The view of the simulating press's strokes, live from the tag server.
TEST_F(DialogScreenshots, OnlineViewLive)
{
    // A real tag-server process with the simulation example's files copied into its ini folder; if
    // it fails to start, the ASSERT ends the test and prints the server's output.
    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    std::filesystem::copy(SIMULATION_EXAMPLE, server.IniFolder());
    ASSERT_TRUE(server.StartDebug()) << server.Output();
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        // Built with no arguments, unlike OnlineView: no fake factory or formats are passed in.
        frmOnline dialog;
        dialog.Form().szDeviceName("Press");
        dialog.Form().szTag("Strokes");
        dialog.Form().szData("DB1,W20,3");
        dialog.Form().szRW("RW");
        RunModal(
            dialog, [&] { dialog.Form().Show(); },
            [&]
            {
                // The picture is taken only once the value label reads "(10 | 20 | 30)", the three
                // words of "DB1,W20,3", or when kProcessLimit runs out; a timeout fails the
                // expectation but the picture is still saved.
                EXPECT_TRUE(ProcessEventsUntil(
                    [&] { return dialog.Label(forms::lblValue).text() == "(10 | 20 | 30)"; },
                    tagserver::test::kProcessLimit));
                Save(dialog, "online-live", language);
                dialog.close();
            });
    }
    // Checked after both languages: no message may have gone through the fake notifier during the
    // live runs.
    EXPECT_TRUE(m_Windows.notifier.Messages().empty())
        << ::testing::PrintToString(m_Windows.notifier.Messages());
}

TEST_F(DialogScreenshots, About)
{
    // The About box's address lines, written under kAboutRegistryKey while the fixture points
    // RUVI_REGISTRY_HKLM at the test folder's hklm.ini.
    const std::pair<const char*, const char*> kValues[] = {{"Company", "Example Automation GmbH"},
                                                           {"Street", "Mühlenweg 4"},
                                                           {"Town", "12345 Flussheim"},
                                                           {"Country", "Germany"},
                                                           {"Telefon", "+49 1234 56789-0"},
                                                           {"Telefax", "+49 1234 56789-99"},
                                                           {"email", "info@example.com"},
                                                           {"Web", "https://www.example.com"}};
    // Written once before the loop, so both languages show the same values.
    for (const auto& [szName, szValue] : kValues)
        platform::SetRegistryString(platform::ERegistryRoot::LocalMachine, kAboutRegistryKey,
                                    szName, szValue);
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        frmInfo dialog;
        RunModal(
            dialog, [&] { dialog.Show(); },
            [&]
            {
                Save(dialog, "about", language);
                dialog.close();
            });
    }
}
// The window on the build's program folder: our programs and libraries with
// their version, the other files without.
TEST_F(DialogScreenshots, FileInformation)
{
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        // DefaultFileVersionPlaces is used unchanged here, so the list comes from the real program
        // folder, not from a prepared one as in FileInfoDialogTest.
        frmFileInfo dialog(nullptr, DefaultFileVersionPlaces(),
                           language.nId == 7 ? GermanFormats() : EnglishFormats());
        RunModal(
            dialog, [&] { dialog.Show(); },
            [&]
            {
                Save(dialog, "file-information", language);
                dialog.close();
            });
    }
}
// The restart after a normal run, and after one whose service was not running.
TEST_F(DialogScreenshots, ReconfigureOpcServer)
{
    // The start command always returns 0; the stop command returns whatever nStop holds at the
    // moment of the call.
    class CCommands final : public IServiceCommands
    {
    public:
        std::int32_t CmdStopServiceEx() override { return nStop; }
        std::int32_t CmdStartServiceEx() override { return 0; }
        std::int32_t nStop = 0;
    } commands;
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        frmReconfig dialog(nullptr, commands);
        RunModal(
            dialog, [&] { dialog.Show(); },
            [&]
            {
                // The button is pressed twice in one showing: first with stop returning 0, then
                // with it returning 4, and the picture shows the dialog after both.
                auto* pReconfigure = Child<QPushButton>(dialog, "cmdAction0");
                commands.nStop = 0;
                pReconfigure->click();
                commands.nStop = 4;
                pReconfigure->click();
                Save(dialog, "reconfigure", language);
                dialog.close();
            });
    }
}
// A project folder with the project's files and two strays.
TEST_F(DialogScreenshots, SettleProjectDirectory)
{
    const std::filesystem::path project = m_Folder.Path() / "Project";
    std::filesystem::create_directories(project);
    // Tagserver.ini names Cell.ini and Cell.ini names Oven.csv; Filler.csv and Cell.ini.bak are
    // named by no file, which makes them the two strays.
    const std::pair<const char*, const char*> files[] = {
        {"Tagserver.ini", "[General]\r\n\r\n[Cell]\r\nProtocol=ISOoverTCPIP\r\n"
                          "Configuration=Cell.ini\r\n"},
        {"Cell.ini", "[General]\r\n\r\n[Oven]\r\nPLCType=S7\r\nRemoteIPAddress=127.0.0.3\r\n"
                     "Variables=Oven.csv\r\n"},
        {"Oven.csv", "Temperature;DB10,REAL0;RO\r\n"},
        {"Filler.csv", "Level;MW10;RW\r\n"},
        {"Cell.ini.bak", "[General]\r\n"}};
    for (const auto& [szName, szText] : files)
        std::ofstream(project / szName, std::ios::binary) << szText;
    // The project path is stored with a trailing slash.
    Main().gszProjectPath = project.string() + "/";
    // A fresh cOPC reads Tagserver.ini before the loop, so both pictures list the same project.
    Main().gOPC = std::make_shared<cOPC>();
    Main().gOPC->szFileName("Tagserver.ini");
    Main().gOPC->Refresh();
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        frmSettle dialog;
        RunModal(
            dialog, [&] { dialog.Show(); },
            [&]
            {
                Save(dialog, "settle", language);
                dialog.close();
            });
    }
}

// The test form after one run with check over the fake control: set values,
// the results and the commands' last state in the grid.
class TestFormScreenshot : public CProjectFixture
{
protected:
    // The LOG folder is created under the folder passed as program folder, where the form writes
    // LOG/TESTPROT.TXT; Speed and Strokes carry TST= set values and the other three tags do not.
    TestFormScreenshot()
    {
        QtTestApp();
        std::filesystem::create_directory(m_Folder.Path() / "LOG");
        NewProject();
        Station("Press", "COMMAND;MW0;RW\r\n"
                         "RESULT;MW2;RO\r\n"
                         "RESULTARRAY;DB1,W0,3;RO\r\n"
                         "Speed;MW10;RW;TST=1500\r\n"
                         "Strokes;DB2,W0,3;RW;TST=10|20|30\r\n");
    }
    // Builds a VT_UI2 safe array filled from index 0 in the order given; for example, Words({7, 8,
    // 9}) has three elements.
    static platform::Variant Words(std::initializer_list<std::uint16_t> values)
    {
        platform::CSafeArray array(platform::VT_UI2, 0, static_cast<std::uint32_t>(values.size()));
        std::int64_t i = 0;
        for (const std::uint16_t value : values)
            array.PutElement(i++, platform::Variant::FromUI2(value));
        return platform::Variant::FromArray(std::move(array));
    }
    // Every item good, with the value given or the one written last.
    void AllGood(forms::test::CFakeOPCDataControl& control,
                 const std::map<std::string, platform::Variant>& values)
    {
        std::vector<forms::SChangedItem> items;
        for (const auto& pItem : control.m_Items)
        {
            // An item missing from the map keeps m_Value, so a call after the set values were
            // written reports those written values.
            const auto it = values.find(pItem->m_ItemId);
            const platform::Variant value = it != values.end() ? it->second : pItem->m_Value;
            // Arrays get VT_ARRAY combined with their element type (VT_ARRAY | VT_UI2 for Words);
            // scalars keep their own Vt().
            items.push_back({pItem->m_ItemId, value, opcda::kQualityGood,
                             opcda::DateTime::fromUnixMs(1767223800000),
                             value.IsArray()
                                 ? static_cast<platform::VARTYPE>(platform::VT_ARRAY |
                                                                  value.Array()->ElementType())
                                 : value.Vt()});
        }
        control.FireDataChanged(items);
    }

    CFakeWindows m_Windows;
    // The fake clock starts at the same millisecond count that AllGood gives as the items' time.
    platform::CFakeClock m_Clock{1767223800000};
};

TEST_F(TestFormScreenshot, AfterARunWithCheck)
{
    for (const SLanguage& language : kLanguages)
    {
        Main().gnLanguage = language.nId;
        forms::test::CFakeControlFactory controls;
        frmTest dialog{nullptr, [&] { return controls(); },
                       language.nId == 7 ? GermanFormats() : EnglishFormats(), m_Folder.Path(),
                       m_Clock};
        RunModal(
            dialog, [&] { dialog.Show(); },
            [&]
            {
                forms::CTestForm& form = dialog.Form();
                // Start is clicked through its button, but each step is driven by calling
                // Timer1_Timer directly, so the test fixes the order of the steps.
                Child<QPushButton>(dialog, "cmdStart")->click();
                form.Timer1_Timer(); // subscribe
                form.Timer1_Timer(); // initialise
                // COMMAND reads 1 after the initialise command, and Speed and Strokes report 900
                // and 7, 8, 9 rather than their TST= values.
                AllGood(controls.Last(), {{"Press/COMMAND", platform::Variant::FromI2(1)},
                                          {"Press/RESULT", platform::Variant::FromI2(0)},
                                          {"Press/RESULTARRAY", Words({0, 0, 0})},
                                          {"Press/Speed", platform::Variant::FromI2(900)},
                                          {"Press/Strokes", Words({7, 8, 9})}});
                form.Timer1_Timer(); // set values
                form.Timer1_Timer(); // check
                // Only three items are given; Speed and Strokes report what was written last.
                AllGood(controls.Last(), {{"Press/COMMAND", platform::Variant::FromI2(2)},
                                          {"Press/RESULT", platform::Variant::FromI2(1)},
                                          {"Press/RESULTARRAY", Words({1, 2, 3})}});
                form.Timer1_Timer(); // basic state
                // Only COMMAND changes, back to 0 for the basic state; every other item repeats
                // its last value.
                AllGood(controls.Last(), {{"Press/COMMAND", platform::Variant::FromI2(0)}});
                form.Timer1_Timer(); // the run is over
                Save(dialog, "test", language);
                dialog.close();
            });
    }
}
} // namespace
} // namespace editor::test
