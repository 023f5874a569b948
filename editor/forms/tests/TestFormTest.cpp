// The internal test form's run over a recording window, the fake OPC
// control and a fake clock: the sample run tick by tick, the numbers of its
// text boxes, its protocol file and its life from one opening to the next.

#include "editor/forms/TestForm.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

namespace editor::test
{
namespace
{
using forms::CTestForm;
using forms::ETestLabel;
using forms::test::CFakeOPCDataControl;
using platform::Variant;
using Strings = std::vector<std::string>;

// Each setter only stores its value in a public field, so a test reads what the form wrote and
// sets the text boxes and check boxes the form will read.
class CFakeTestWindow final : public forms::ITestWindow
{
public:
    std::string txtSollRuns() const override { return szSollRuns; }
    void SetSollRuns(std::string_view sz) override { szSollRuns = sz; }
    std::string txtInterval() const override { return szInterval; }
    void SetInterval(std::string_view sz) override { szInterval = sz; }
    bool chkDoAbo() const override { return bDoAbo; }
    void SetDoAbo(bool b) override { bDoAbo = b; }
    bool chkDoCheck() const override { return bDoCheck; }
    void SetDoCheck(bool b) override { bDoCheck = b; }
    void SetLabel(ETestLabel label, std::string_view sz) override { labels[label] = sz; }
    void SetTimerInterval(int n) override { nTimerInterval = n; }
    void SetTimerEnabled(bool b) override { bTimer = b; }
    void SetStartEnabled(bool b) override { bStart = b; }
    void SetStopEnabled(bool b) override { bStop = b; }
    IGrid& vsgTest() override { return grid; }

    std::string szSollRuns, szInterval;
    bool bDoAbo = false, bDoCheck = false;
    std::map<ETestLabel, std::string> labels;
    int nTimerInterval = 0;
    bool bTimer = false, bStart = false, bStop = false;
    CFakeGrid grid{"vsgTest", Strings(7)};
};

// A notifier that records and runs a hook inside the box, as a message box's
// own event loop would run a timer's tick.
class CHookNotifier final : public IUserNotifier
{
public:
    // The hook runs after the message is recorded, so a tick it fires meets the form in the middle
    // of the step that showed the box.
    void ShowMessage(std::string_view sz) override
    {
        messages.emplace_back(sz);
        if (hook)
            hook();
    }
    // Every yes/no question is answered No.
    bool AskYesNo(std::string_view, EDefaultAnswer) override { return false; }
    void SetWaitCursor(bool) override {}
    Strings messages;
    std::function<void()> hook;
};

// 14 November 2023, 22:13:20 UTC.
constexpr std::int64_t kStart = 1'700'000'000'000;

// Fixture: TZ is pinned to UTC0 so that the local times the form writes into the protocol match
// the golden files on any machine; the destructor restores the old TZ or removes it.
class TestFormTest : public CProjectFixture
{
protected:
    TestFormTest()
    {
        const char* szTz = std::getenv("TZ");
        // The value is copied because the string returned by getenv may be overwritten by the
        // setenv that follows.
        m_szOldTz = szTz ? std::optional<std::string>(szTz) : std::nullopt;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        std::filesystem::create_directory(m_Folder.Path() / "LOG");
        NewProject();
    }
    ~TestFormTest() override
    {
        if (m_szOldTz)
            ::setenv("TZ", m_szOldTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // The network Net1 (MPI) with the device and its tag file's lines, selected.
    CTestForm& Form()
    {
        // Built on first use, after the test has made its station. Form_Load and Form_Unload then
        // reuse the same object for every opening in a test.
        if (!m_pForm)
            m_pForm = std::make_unique<CTestForm>(
                m_Window, [this] { return m_Controls(); }, GermanFormats(), m_Folder.Path(),
                m_Clock);
        return *m_pForm;
    }
    // The control of the latest connection; each connect takes a new one from the factory.
    CFakeOPCDataControl& Control() { return m_Controls.Last(); }
    // Every listed item good, with the value the test gives or its last one.
    void AllGood(const std::map<std::string, Variant>& values = {})
    {
        // Each item takes the value the test gave or keeps its current one, with good quality. A
        // given array reports VT_ARRAY ORed with its element type, so Words({7, 8, 9}) arrives as
        // VT_ARRAY | VT_UI2; any other value reports its own VARTYPE.
        std::vector<forms::SChangedItem> items;
        for (const auto& pItem : Control().m_Items)
        {
            const auto it = values.find(pItem->m_ItemId);
            const Variant value = it != values.end() ? it->second : pItem->m_Value;
            items.push_back({pItem->m_ItemId,
                             value,
                             opcda::kQualityGood,
                             {},
                             it != values.end() && value.IsArray()
                                 ? static_cast<platform::VARTYPE>(platform::VT_ARRAY |
                                                                  value.Array()->ElementType())
                                 : value.Vt()});
        }
        Control().FireDataChanged(items);
    }
    static Variant Words(std::initializer_list<std::uint16_t> values)
    {
        // A zero-based VT_UI2 safe array with one element per value, filled in order: Words({7, 8,
        // 9}) holds 7, 8, 9 at indexes 0 to 2.
        platform::CSafeArray array(platform::VT_UI2, 0, static_cast<std::uint32_t>(values.size()));
        std::int64_t i = 0;
        for (const std::uint16_t value : values)
            array.PutElement(i++, Variant::FromUI2(value));
        return Variant::FromArray(std::move(array));
    }
    // The calls since the last look.
    Strings NewCalls()
    {
        // m_nSeen counts the calls already returned. A test that moves to a fresh control must set
        // it back to 0, or this start offset would run past the new list.
        Strings calls(Control().m_Calls.begin() + static_cast<std::ptrdiff_t>(m_nSeen),
                      Control().m_Calls.end());
        m_nSeen = Control().m_Calls.size();
        return calls;
    }
    // The protocol file the form writes in the project's LOG folder.
    std::string Protocol() const { return ReadFile("LOG/TESTPROT.TXT"); }
    static std::string Golden(const std::string& szName)
    {
        // EDITOR_FORMS_GOLDEN is a folder path the build defines; it holds the expected protocol
        // texts.
        return platform::test::ReadFile(std::filesystem::path(EDITOR_FORMS_GOLDEN) / szName);
    }

    std::optional<std::string> m_szOldTz;
    CFakeTestWindow m_Window;
    // The clock starts at kStart and moves only when the form waits, so a wait shows up as an
    // exact difference in milliseconds.
    platform::CFakeClock m_Clock{kStart};
    forms::test::CFakeControlFactory m_Controls;
    std::size_t m_nSeen = 0;
    std::unique_ptr<CTestForm> m_pForm;
};

// Each line names a tag, its address and access, and optionally its set values after TST=,
// separated by |. Idle has no set values, and the first set value of Bad is not a number.
const std::string kTags = "COMMAND;MW0;RW\r\n"
                          "RESULT;MW2;RO\r\n"
                          "RESULTARRAY;DB1,W0,3;RO\r\n"
                          "Speed;MW10;RW;TST=5\r\n"
                          "Three;DB2,W0,3;RW;TST=1|2|3\r\n"
                          "Four;DB2,W10,4;RW;TST=1|2|3\r\n"
                          "Bad;DB2,W20,3;RW;TST=x|2|3\r\n"
                          "Idle;MW12;RW\r\n";

TEST_F(TestFormTest, SampleRunTickByTick)
{
    // The notifier is set before the load, so every message of the run is recorded in
    // notifier.messages.
    Station("CPU1", kTags);
    CHookNotifier notifier;
    Main().pNotifier = &notifier;
    Form().Form_Load();
    EXPECT_EQ(m_Window.labels[ETestLabel::lblDVCName], "CPU1");
    EXPECT_EQ(m_Window.labels[ETestLabel::lblLastCommand], "Grundstellung");
    EXPECT_EQ(m_Window.labels[ETestLabel::lblCurrRun], "0");
    EXPECT_EQ(m_Window.nTimerInterval, 5000);
    EXPECT_EQ(m_Window.szSollRuns, "1");
    EXPECT_TRUE(m_Window.bDoCheck);
    EXPECT_FALSE(m_Window.bDoAbo);
    EXPECT_FALSE(m_Window.bTimer);
    EXPECT_EQ(m_Window.grid.CellText(0, 2), "Sollwert");
    // The load subscribes only the three command tags and writes COMMAND = 0 for the basic state;
    // it is stored as a VT_I4.
    EXPECT_EQ(NewCalls(),
              (Strings{"ServerName Ruvi.OPCServer.1", "Disconnect", "AddItem CPU1/COMMAND",
                       "AddItem CPU1/RESULT", "AddItem CPU1/RESULTARRAY", "Connect",
                       "Update CPU1/COMMAND=0"}));
    EXPECT_EQ(Control().Items().Item("CPU1/COMMAND")->Value().Vt(), platform::VT_I4);
    EXPECT_EQ(Form().nState(), 0);

    Form().cmdStart_Click();
    EXPECT_TRUE(m_Window.bTimer);
    EXPECT_TRUE(m_Window.bStop);
    EXPECT_FALSE(m_Window.bStart);

    // 1: run 1 begins and the tags are subscribed.
    Form().Timer1_Timer();
    EXPECT_EQ(Form().nState(), 3);
    EXPECT_EQ(Form().nLastCommand(), 4);
    EXPECT_EQ(m_Window.labels[ETestLabel::lblCurrRun], "1");
    EXPECT_EQ(NewCalls(),
              (Strings{"Disconnect", "RemoveAll", "AddItem CPU1/COMMAND", "AddItem CPU1/RESULT",
                       "AddItem CPU1/RESULTARRAY", "AddItem CPU1/Speed", "AddItem CPU1/Three",
                       "AddItem CPU1/Four", "AddItem CPU1/Bad", "AddItem CPU1/Idle", "Connect"}));
    // 2: initialise.
    Form().Timer1_Timer();
    EXPECT_EQ(Form().nState(), 1);
    EXPECT_EQ(m_Window.labels[ETestLabel::lblLastCommand], "Initialisieren");
    // Initialising drops back to the command tags alone and writes COMMAND = 1.
    EXPECT_EQ(NewCalls(),
              (Strings{"Disconnect", "AddItem CPU1/COMMAND", "AddItem CPU1/RESULT",
                       "AddItem CPU1/RESULTARRAY", "Connect", "Update CPU1/COMMAND=1"}));
    // 3: not every tag is good yet.
    Form().Timer1_Timer();
    EXPECT_EQ(Form().nState(), 1);
    // While any tag is not yet good the step only waits, so nothing reaches the control.
    EXPECT_TRUE(NewCalls().empty());
    AllGood({{"CPU1/COMMAND", Variant::FromI2(1)},
             {"CPU1/RESULT", Variant::FromI2(0)},
             {"CPU1/RESULTARRAY", Words({0, 0, 0})},
             {"CPU1/Speed", Variant::FromI2(9)},
             {"CPU1/Three", Words({7, 8, 9})},
             {"CPU1/Four", Words({4, 3, 2, 1})},
             {"CPU1/Bad", Words({6, 6, 6})},
             {"CPU1/Idle", Variant::FromI2(11)}});
    // The header row plus one row per tag: 1 + 8 = 9.
    EXPECT_EQ(m_Window.grid.RowCount(), 9);
    EXPECT_EQ(m_Window.grid.CellText(5, 3), "(7 | 8 | 9)");
    EXPECT_EQ(m_Window.grid.CellText(5, 4), "192");
    // 4: the set values, one write per tag; a tick from inside a message box
    // of the step is dropped.
    std::vector<std::int32_t> nestedStates;
    // The hook ticks from inside the type-mismatch box of Bad. That nested tick sees state 1 and
    // writes nothing, which is how the assertions below show it was dropped.
    notifier.hook = [&]
    {
        Form().Timer1_Timer();
        nestedStates.push_back(Form().nState());
    };
    Form().Timer1_Timer();
    notifier.hook = {};
    EXPECT_EQ(Form().nState(), 4);
    EXPECT_EQ(nestedStates, (std::vector<std::int32_t>{1}));
    // Each tag is written once. Speed gets the text "5". Four, with three set values for four
    // words, keeps its read [4,3,2,1]. Bad keeps its read 6 where "x" failed and takes 2 and 3.
    // Idle, without set values, gets its read 11 back.
    EXPECT_EQ(NewCalls(), (Strings{"Update CPU1/COMMAND=1", "Update CPU1/RESULT=0",
                                   "Update CPU1/RESULTARRAY=[0,0,0]", "Update CPU1/Speed=\"5\"",
                                   "Update CPU1/Three=[1,2,3]", "Update CPU1/Four=[4,3,2,1]",
                                   "Update CPU1/Bad=[6,2,3]", "Update CPU1/Idle=11"}));
    // The written array keeps VT_UI2 elements, the type of the value that was read.
    EXPECT_EQ(Control().Items().Item("CPU1/Three")->Value().Array()->ElementType(),
              platform::VT_UI2);
    EXPECT_EQ(notifier.messages,
              (Strings{"Fehler 13 in Prozedur TagsUpdate : Type mismatch Tag: BadWert: x|2|3"}));
    EXPECT_EQ(m_Window.labels[ETestLabel::lblLastCommand], "Update");
    // 5: the wait of the interval, then the check; each change logs the result array.
    const std::int64_t lBefore = m_Clock.UnixMs();
    Form().Timer1_Timer();
    // The tick waits the 5000 ms interval on the fake clock and then writes COMMAND = 2 for the
    // check, leaving state 2.
    EXPECT_EQ(m_Clock.UnixMs() - lBefore, 5000);
    EXPECT_EQ(Form().nState(), 2);
    EXPECT_EQ(NewCalls().back(), "Update CPU1/COMMAND=2");
    // Three changes of the result array, each of which is logged to the protocol.
    for (std::uint16_t n = 1; n <= 3; ++n)
        AllGood({{"CPU1/RESULTARRAY", Words({n, 2, 3})}});
    // 6: basic state; 7: run 2 is more than asked for.
    Form().Timer1_Timer();
    EXPECT_EQ(Form().nState(), 0);
    EXPECT_EQ(NewCalls().back(), "Update CPU1/COMMAND=0");
    // All tags good again, so the basic-state step can finish.
    AllGood();
    // The run counter reaches 2, more than the one run asked for. The timer stops and Start is
    // enabled again, with no further write.
    Form().Timer1_Timer();
    EXPECT_EQ(m_Window.labels[ETestLabel::lblCurrRun], "2");
    EXPECT_FALSE(m_Window.bTimer);
    EXPECT_TRUE(m_Window.bStart);
    EXPECT_FALSE(m_Window.bStop);
    EXPECT_TRUE(NewCalls().empty());
    // During the whole run only the one type-mismatch message appeared.
    EXPECT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(Protocol(), Golden("testprot-sample.txt"));
}

TEST_F(TestFormTest, ProtocolColumnsWithAnotherSeparatorAndLongNames)
{
    // The separator "!" goes between the protocol's columns.
    Main().gOPC->szUsedSeparator("!");
    Station("Station_with_20chars", "");
    Form().Form_Load();
    // Item ids keep "/".
    EXPECT_EQ(Control().m_Calls[2], "AddItem Station_with_20chars/COMMAND");
    // Twelve runs without the check; the loop ticks until run 12 is back in the basic state.
    m_Window.SetSollRuns("12");
    m_Window.SetDoCheck(false);
    while (Form().nCurrRun() < 12 || Form().nState() != 0)
        Form().Timer1_Timer();
    EXPECT_EQ(Protocol().substr(0, Golden("testprot-separator.txt").size()),
              Golden("testprot-separator.txt"));
    const std::string szProtocol = Protocol();
    // The search for "\r\n" starts before the final line break (size - 3), so it finds the break
    // that begins the last line.
    const std::string szLast =
        szProtocol.substr(szProtocol.rfind("\r\n", szProtocol.size() - 3) + 2);
    // The station name of 20 characters appears with no padding between its separators.
    EXPECT_EQ(szLast, " !12  !14.11.2023 22:13:20!MPI over COMPort         !Net1           "
                      "!Station_with_20chars!Grundstellung\r\n");
}

TEST_F(TestFormTest, NumberOfRunsAndInterval)
{
    Station("CPU1", "");
    // An empty, zero or non-numeric count stops the timer at the first tick, since run 1 is
    // already more than asked for; "1" and " 2x" let the run go on.
    for (const auto& [szRuns, bStops] :
         {std::pair{"1", false}, {"", true}, {"0", true}, {"abc", true}, {" 2x", false}})
    {
        // Each case is unloaded at its end, so the next one starts from a fresh load.
        Form().Form_Load();
        m_Window.SetSollRuns(szRuns);
        Form().cmdStart_Click();
        Form().Timer1_Timer();
        EXPECT_EQ(m_Window.labels[ETestLabel::lblCurrRun], "1") << szRuns;
        EXPECT_EQ(!m_Window.bTimer, bStops) << szRuns;
        Form().Form_Unload();
    }
    // The timer's period, and the wait before the check within 0 to 65535 ms.
    const std::tuple<const char*, int, std::int64_t> intervals[] = {
        {"0", 10, 0},      {"-5", 10, 0},          {"abc", 10, 0},
        {"250", 250, 250}, {"70000", 5000, 65535}, {"99.5", 100, 100}};
    for (const auto& [szInterval, nPeriod, lWait] : intervals)
    {
        Form().Form_Load();
        m_Window.SetInterval(szInterval);
        Form().txtInterval_Change();
        EXPECT_EQ(m_Window.nTimerInterval, nPeriod) << szInterval;
        // With no tags on the station the ticks reach the update step (state 4) without any
        // good-data wait.
        while (Form().nState() != 4)
            Form().Timer1_Timer();
        const std::int64_t lBefore = m_Clock.UnixMs();
        Form().Timer1_Timer();
        EXPECT_EQ(m_Clock.UnixMs() - lBefore, lWait) << szInterval;
        EXPECT_EQ(Form().nState(), 2) << szInterval;
        Form().Form_Unload();
    }
}

TEST_F(TestFormTest, EmptyTagListSecondOpeningAndClosingWhileRunning)
{
    cDevice& device = Station("CPU1", "");
    Form().Form_Load();
    Form().cmdStart_Click();
    Form().Timer1_Timer(); // subscribe
    Form().Timer1_Timer(); // initialise
    Form().Timer1_Timer(); // nothing to wait for: the update
    // With no tags there is nothing to wait for, so the third tick already writes COMMAND = 1 and
    // reaches the update step.
    EXPECT_EQ(Form().nState(), 4);
    EXPECT_EQ(NewCalls().back(), "Update CPU1/COMMAND=1");

    // Closed while the timer runs: disconnected, no further step.
    Form().Form_Unload();
    EXPECT_EQ(Control().m_Calls.back(), "Disconnect");
    EXPECT_FALSE(m_Window.bTimer);
    // Neither a tick nor a data change after the unload reaches the control: its last call is
    // still Disconnect.
    Form().Timer1_Timer();
    AllGood();
    EXPECT_EQ(Control().m_Calls.back(), "Disconnect");

    // The next opening subscribes the tags again, with a fresh control.
    device.Tags().ReadText("Speed;MW10;RW;TST=5\r\n", 0, 1);
    Form().Form_Load();
    // Control() now returns the new control, so the count of calls already seen starts again at 0.
    m_nSeen = 0;
    // A tick after this opening subscribes the tags again, including the new one, and leaves state
    // 3.
    Form().Timer1_Timer();
    EXPECT_EQ(Form().nState(), 3);
    const Strings calls = NewCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AddItem CPU1/Speed"), calls.end());
}

TEST_F(TestFormTest, WithoutLogFolderTheMessagesComeAndTheRunGoesOn)
{
    std::filesystem::remove(m_Folder.Path() / "LOG");
    Station("CPU1", "");
    Form().Form_Load();
    // Saving the run header fails but the tick still reaches state 3, and the LOG folder is not
    // created again.
    Form().Timer1_Timer();
    EXPECT_EQ(Form().nState(), 3);
    EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "LOG"));
    const std::string k76 = "Fehler 76 in Prozedur SaveRunHeader : Path not found";
    const std::string k52 = "Fehler 52 in Prozedur SaveRunHeader : Bad file name or number";
    // Two failures, each reported as path not found followed by bad file number, all within that
    // single tick.
    EXPECT_EQ(m_Windows.notifier.Messages(), (Strings{k76, k52, k76, k52}));
}

TEST_F(TestFormTest, RefusedCommandItemsOfAStationWithoutThemAreReportedByTheTagList)
{
    Station("CPU1", "Speed;MW10;RW;TST=5\r\n");
    Form().Form_Load();
    // A change of COMMAND with an empty value and quality 0x04 goes through the tag list, whose
    // lookup error appears as one message.
    Control().FireDataChanged({{"CPU1/COMMAND", Variant(), 0x04, {}, platform::VT_EMPTY}});
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (Strings{"Runtime error 5 in procedure cTags.Get_Tag : Invalid procedure call or "
                       "argument"}));
}
} // namespace
} // namespace editor::test
