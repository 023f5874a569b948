// The online view's rules over a recording window and the fake OPC control:
// the item it subscribes, what it shows of each change, its messages and
// its life from one showing to the next.

#include "editor/forms/OnlineForm.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/model/ProgramState.h"
#include "editor/model/tests/FakeWindows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace editor::forms
{
namespace
{
using platform::CSafeArray;
using platform::VARTYPE;
using Strings = std::vector<std::string>;

// Stands in for the window: it records captions and labels by index, counts the showings, and runs
// a script in place of the user during ShowModal.
class CFakeOnlineWindow final : public IOnlineWindow
{
public:
    void SetCaptions(const SOnlineCaptions& captions) override { m_Captions = captions; }
    void SetLabel(int nIndex, std::string_view szText) override { m_Labels[nIndex] = szText; }
    void ShowModal() override
    {
        ++m_nShown;
        if (m_Script)
            m_Script();
    }

    SOnlineCaptions m_Captions;
    std::map<int, std::string> m_Labels;
    int m_nShown = 0;
    std::function<void()> m_Script;
};

// Element i is stored at index lLowerBound + i, each one made as a signed value of type vt.
Variant ArrayOf(VARTYPE vt, std::int32_t lLowerBound, const std::vector<std::int64_t>& values)
{
    CSafeArray array(vt, lLowerBound, static_cast<std::uint32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        array.PutElement(lLowerBound + static_cast<std::int64_t>(i),
                         Variant::MakeSigned(vt, values[i]));
    return Variant::FromArray(std::move(array));
}

// 31 December 2025, 23:30:00 UTC.
const opcda::DateTime kNewYearsEve = opcda::DateTime::fromUnixMs(1767223800000);

class OnlineFormTest : public ::testing::Test
{
protected:
    // The form is built only once, so the formats of the first call apply from then on. This is
    // why ValueTexts passes German formats before Feed calls Form() with no argument. The factory
    // re-arms m_Prepare for each control it makes, so a test may change the connect error or
    // result between showings.
    COnlineForm& Form(const CRegionalFormats& formats = editor::test::EnglishFormats())
    {
        if (!m_pForm)
            m_pForm = std::make_unique<COnlineForm>(
                m_Window,
                [this]
                {
                    m_Controls.m_Prepare = [this](test::CFakeOPCDataControl& fake)
                    {
                        fake.m_nConnectError = m_nConnectError;
                        fake.m_bConnectResult = m_bConnectResult;
                    };
                    return m_Controls();
                },
                formats, [this](SSystemTime& time) { return m_Utc2Local(time); });
        return *m_pForm;
    }
    // As the tag list's command feeds the view.
    void Feed(const std::string& szDevice, const std::string& szTag)
    {
        Form().szDeviceName(szDevice);
        Form().szTag(szTag);
        Form().szData("MW10");
        Form().szRW("RW");
    }
    test::CFakeOPCDataControl& Control() { return m_Controls.Last(); }
    void Fire(const std::string& szItemId, Variant value, VARTYPE vtDatatype,
              opcda::Quality wQuality = opcda::kQualityGood, opcda::DateTime time = kNewYearsEve)
    {
        // Fires one changed item, by default with good quality and the fixed timestamp.
        Control().FireDataChanged({{szItemId, std::move(value), wQuality, time, vtDatatype}});
    }
    // operator[] inserts an empty entry for a missing key, so a label that was never set reads as
    // "".
    std::string Label(int nIndex) { return m_Window.m_Labels[nIndex]; }

    editor::test::CFakeWindows m_Windows;
    CFakeOnlineWindow m_Window;
    test::CFakeControlFactory m_Controls;
    int m_nConnectError = 0;
    bool m_bConnectResult = true;
    // UTC unchanged, unless a test sets the real conversion.
    FUtc2LocalTime m_Utc2Local = [](SSystemTime&) { return 1; };
    std::unique_ptr<COnlineForm> m_pForm;
};

TEST_F(OnlineFormTest, SubscribesTheDevicesTagLoadingAtTheTagAndDisconnectsWhenClosed)
{
    // The device and tag are joined as "CPU1/Level", both for the item subscribed and for the
    // label.
    Feed("CPU1", "Level");
    ASSERT_EQ(m_Controls.Count(), 1u);
    EXPECT_TRUE(Form().IsLoaded());
    EXPECT_EQ(Form().szTag(), "CPU1/Level");
    EXPECT_EQ(Control().m_Calls,
              (Strings{"ServerName Ruvi.OPCServer.1", "AddItem CPU1/Level", "Connect"}));
    EXPECT_EQ(Label(lblItemId), "CPU1/Level");
    EXPECT_EQ(Label(lblAddress), "MW10");
    EXPECT_EQ(Label(lblAccessRight), "RW");
    EXPECT_EQ(m_Window.m_Captions.szTitle, "Online test");
    EXPECT_EQ(m_Window.m_Captions.szDestination, "Destination");
    EXPECT_EQ(m_Window.m_Captions.szTimeStamp, "Timestamp");
    EXPECT_EQ(m_Window.m_Captions.szOk, "OK");

    // The script runs while the form is loaded and connected. When Show returns, the form is
    // unloaded and the control disconnected.
    m_Window.m_Script = [&]
    {
        Fire("CPU1/Level", Variant::FromI2(42), platform::VT_I2);
        EXPECT_EQ(Label(lblValue), "42");
        EXPECT_EQ(Label(lblQuality), "good (non-specific)");
        EXPECT_EQ(Label(lblTimeStamp), "31.12.2025 23:30:00");
    };
    Form().Show();
    EXPECT_EQ(m_Window.m_nShown, 1);
    EXPECT_FALSE(Form().IsLoaded());
    EXPECT_EQ(Control().m_Calls.back(), "Disconnect");

    // The next showing is a fresh control with the one item and empty live rows.
    Feed("CPU1", "Speed");
    ASSERT_EQ(m_Controls.Count(), 2u);
    EXPECT_EQ(Control().m_Calls,
              (Strings{"ServerName Ruvi.OPCServer.1", "AddItem CPU1/Speed", "Connect"}));
    // Loading for the next showing clears the value, quality and timestamp labels.
    EXPECT_EQ(Label(lblValue), "");
    EXPECT_EQ(Label(lblQuality), "");
    EXPECT_EQ(Label(lblTimeStamp), "");
    m_Window.m_Script = {};
    Form().Show();
    EXPECT_EQ(Control().m_Calls.back(), "Disconnect");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

TEST_F(OnlineFormTest, DemoWordWatchesTheSampleServersArray)
{
    // In demo mode the form subscribes to a fixed sample item on the demo server, while the label
    // still shows the fed device.
    Main().gbDemo = true;
    Feed("CPU1", "Level");
    EXPECT_EQ(Form().ServerName(), "Softing.OPCToolboxDemo_ServerDA.1");
    EXPECT_EQ(Form().szTag(), "increment.UI2 array");
    EXPECT_EQ(Control().m_Calls, (Strings{"ServerName Softing.OPCToolboxDemo_ServerDA.1",
                                          "AddItem increment.UI2 array", "Connect"}));
    EXPECT_EQ(Label(lblItemId), "CPU1/increment.UI2 array");
    Fire("increment.UI2 array", ArrayOf(platform::VT_UI2, 0, {4, 5, 6}),
         platform::VT_ARRAY | platform::VT_UI2);
    // A three-element array is shown as its elements, separated by " | " and wrapped in
    // parentheses.
    EXPECT_EQ(Label(lblValue), "(4 | 5 | 6)");
}

TEST_F(OnlineFormTest, ValueTexts)
{
    const VARTYPE vtArray = platform::VT_ARRAY;
    struct SCase
    {
        const char* szWhat;
        Variant value;
        VARTYPE vtDatatype;
        std::string szShown; // after "before" stood in the field
    };
    CSafeArray reals(platform::VT_R8, 0, 2);
    reals.PutElement(0, Variant::FromR8(1.0));
    reals.PutElement(1, Variant::FromR8(2.5));
    // A single I2 element is shown bare, but a single UI2 element is shown in parentheses. Empty
    // arrays leave the field unchanged. Reals keep at most 15 significant digits and floats 7,
    // large reals use an exponent, and text comes out as UTF-8.
    const SCase cases[] = {
        {"one I2 at 0..0", ArrayOf(platform::VT_I2, 0, {7}), vtArray | platform::VT_I2, "7"},
        {"one UI2, converted", ArrayOf(platform::VT_UI2, 0, {7}), vtArray | platform::VT_UI2,
         "(7)"},
        {"I2 array", ArrayOf(platform::VT_I2, 0, {-1, 2}), vtArray | platform::VT_I2, "(-1 | 2)"},
        {"reals", Variant::FromArray(reals), vtArray | platform::VT_R8, "(1 | 2,5)"},
        {"empty I2", ArrayOf(platform::VT_I2, 0, {}), vtArray | platform::VT_I2, "before"},
        {"empty UI2", ArrayOf(platform::VT_UI2, 0, {}), vtArray | platform::VT_UI2, "before"},
        {"real", Variant::FromR8(1234.5), platform::VT_R8, "1234,5"},
        {"real, 15 digits", Variant::FromR8(1.0 / 3), platform::VT_R8, "0,333333333333333"},
        {"float, 7 digits", Variant::FromR4(21.5f / 3), platform::VT_R4, "7,166667"},
        {"large real", Variant::FromR8(1e20), platform::VT_R8, "1E+20"},
        {"unsigned", Variant::FromUI4(4000000000u), platform::VT_UI4, "4000000000"},
        {"boolean", Variant::FromBool(true), platform::VT_BOOL, "True"},
        {"text", Variant::FromBstr(u"Brot \u00e4"), platform::VT_BSTR, "Brot \xc3\xa4"},
    };
    Form(editor::test::GermanFormats());
    Feed("Press", "Value");
    for (const SCase& test : cases)
    {
        // The field is preset so that an event which leaves it untouched can be told apart from
        // one that sets it.
        m_Window.m_Labels[lblValue] = "before";
        Fire("Press/Value", test.value, test.vtDatatype);
        EXPECT_EQ(Label(lblValue), test.szShown) << test.szWhat;
    }
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

TEST_F(OnlineFormTest, ValuesInTheUsersFormatsAndOtherItemsSkipped)
{
    Form(editor::test::GermanFormats());
    Feed("Press", "Pressure");
    Fire("Press/Pressure", Variant::FromR4(21.5f), platform::VT_R4);
    EXPECT_EQ(Label(lblValue), "21,5");
    // Ids compare exactly: another case or another tag changes nothing.
    m_Window.m_Labels.clear();
    // Neither item matches "Press/Pressure" exactly, so no label may be written, not even quality
    // or time.
    Control().FireDataChanged(
        {{"press/Pressure", Variant::FromR4(1), 0x18, kNewYearsEve, platform::VT_R4},
         {"Press/Speed", Variant::FromI2(3), 0x18, kNewYearsEve, platform::VT_I2}});
    EXPECT_TRUE(m_Window.m_Labels.empty());
}

TEST_F(OnlineFormTest, QualityWordsMatchWhole)
{
    Feed("CPU1", "Level");
    // The whole quality value must equal a known one. 0xC1 and 0x1C0 contain the bits of 0xC0 but
    // are still "unknown".
    const std::pair<opcda::Quality, const char*> cases[] = {
        {0xC0, "good (non-specific)"},    {0xC1, "unknown"},
        {0x18, "bad (comm failure)"},     {0x04, "bad (configuration error)"},
        {0x08, "bad (not connected)"},    {0xD8, "good (local override)"},
        {0x58, "uncertain (sub-normal)"}, {0x1C0, "unknown"},
    };
    for (const auto& [wQuality, szText] : cases)
    {
        Fire("CPU1/Level", Variant::FromI2(1), platform::VT_I2, wQuality);
        EXPECT_EQ(Label(lblQuality), szText) << wQuality;
    }
}

TEST_F(OnlineFormTest, TimeStampInLocalTimeOfTheParserLibrary)
{
    const char* szOld = std::getenv("TZ");
    const std::string szSaved = szOld ? szOld : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    m_Utc2Local = ParserUtc2LocalTime();
    Feed("CPU1", "Level");
    Fire("CPU1/Level", Variant::FromI2(1), platform::VT_I2, opcda::kQualityGood, kNewYearsEve);
    // 23:30 UTC plus one hour crosses midnight into the next day.
    EXPECT_EQ(Label(lblTimeStamp), "01.01.2026 00:30:00");
    // Whole seconds, leading zeros, in summer time.
    Fire("CPU1/Level", Variant::FromI2(1), platform::VT_I2, opcda::kQualityGood,
         opcda::DateTime::fromUnixMs(1751330105999)); // 1 July 2025, 00:35:05.999 UTC
    // 00:35:05.999 UTC plus two hours becomes 02:35:05, because the milliseconds are cut, not
    // rounded.
    EXPECT_EQ(Label(lblTimeStamp), "01.07.2025 02:35:05");
    if (szOld)
        ::setenv("TZ", szSaved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(OnlineFormTest, ServerThatCannotStartIsNamedAndTheFormStillShows)
{
    // Both connect errors give the same message naming the server, and the window is still shown
    // each time.
    for (const int nError : {kErrServerUnavailable, kErrServerNotRegistered})
    {
        m_nConnectError = nError;
        Feed("CPU1", "Level");
        Form().Show();
        EXPECT_FALSE(Form().IsLoaded());
    }
    EXPECT_EQ(m_Window.m_nShown, 2);
    const std::string szText = "Ruvi.OPCServer.1 An Error occurred while trying to start";
    EXPECT_EQ(m_Windows.notifier.Messages(), (Strings{szText, szText}));
    // The item is shown all the same.
    EXPECT_EQ(Label(lblItemId), "CPU1/Level");

    // A server that makes no group stays silent.
    m_nConnectError = 0;
    // A Connect that returns false without raising adds no message.
    m_bConnectResult = false;
    Feed("CPU1", "Level");
    Form().Show();
    EXPECT_EQ(m_Windows.notifier.Messages().size(), 2u);
}

TEST_F(OnlineFormTest, ArrayTypeWithoutAnArrayKeepsTheValueAndShowsQualityAndTime)
{
    Feed("Press", "Strokes");
    Fire("Press/Strokes", ArrayOf(platform::VT_UI2, 0, {10, 20, 30}),
         platform::VT_ARRAY | platform::VT_UI2);
    ASSERT_EQ(Label(lblValue), "(10 | 20 | 30)");
    // An empty value with an array type leaves the previous value in place, while the quality and
    // timestamp are still updated.
    Fire("Press/Strokes", Variant(), platform::VT_ARRAY | platform::VT_UI2, 0x08,
         opcda::DateTime::fromUnixMs(1767225600000));
    EXPECT_EQ(Label(lblValue), "(10 | 20 | 30)");
    EXPECT_EQ(Label(lblQuality), "bad (not connected)");
    EXPECT_EQ(Label(lblTimeStamp), "01.01.2026 00:00:00");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}
} // namespace
} // namespace editor::forms
