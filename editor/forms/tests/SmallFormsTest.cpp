// The rules of the small dialogs: a new network or PLC (frmCreate), the
// options (frmOptions) and the about box's contents (frmInfo).

#include "editor/forms/CreateForm.h"
#include "editor/forms/InfoForm.h"
#include "editor/forms/OptionsForm.h"
#include "editor/model/Device.h"
#include "editor/model/MainProcedures.h"
#include "editor/model/tests/ProjectFixture.h"
#include "platform/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace editor
{
namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Strings = std::vector<std::string>;

// Gives the create form its name text and checked type, and records whether the form cleared the
// name field or closed itself.
class CFakeCreateView final : public ICreateView
{
public:
    std::string NameText() const override { return szText; }
    void ClearName() override
    {
        szText.clear();
        bCleared = true;
    }
    // nullopt stands for no type option being checked.
    std::optional<std::int32_t> CheckedType() const override { return nType; }
    void CloseForm() override { bClosed = true; }

    std::string szText;
    std::optional<std::int32_t> nType;
    bool bCleared = false;
    bool bClosed = false;
};

// Only ASCII letters, digits, '_' and '.' survive: spaces, slashes, backslashes, '-', tab,
// backspace and both bytes of the UTF-8 "ä" are dropped, and 40 'x' are cut to 32.
TEST(NewNameFilter, KeepsLettersDigitsUnderscoreAndDotUpTo32)
{
    EXPECT_EQ(FilterNewName(" Net/1 "), "Net1");
    EXPECT_EQ(FilterNewName("a b-c\xc3\xa4_d.e\t\x08"), "abc_d.e");
    EXPECT_EQ(FilterNewName("..\\x/y"), "..xy");
    EXPECT_EQ(FilterNewName(std::string(40, 'x')), std::string(32, 'x'));
    EXPECT_EQ(FilterNewName(""), "");
}

// A project of two networks with devices: Line1 (Oven, Filler) and Mixing (Mixer).
class CreateFormTest : public test::CProjectFixture
{
protected:
    CreateFormTest()
    {
        NewProject();
        AddNetwork("Line1", 2, {"Oven", "Filler"});
        AddNetwork("Mixing", 0, {"Mixer"});
    }
    // Adds the network to the project before giving it devices; device names are later checked
    // across all networks.
    void AddNetwork(const std::string& szName, std::int32_t nType, const Strings& devices)
    {
        auto pNetwork = std::make_shared<cNetwork>();
        pNetwork->szNetworkName(szName);
        pNetwork->szFileName(szName + ".ini");
        pNetwork->nNetworkType(nType);
        Main().gOPC->Networks().AddItem(pNetwork);
        for (const std::string& szDevice : devices)
        {
            auto pDevice = std::make_shared<cDevice>();
            pDevice->szDeviceName(szDevice);
            pNetwork->Devices().AddItem(pDevice);
        }
    }
    // A form that took the network "Prior" of type 3 before.
    static CCreateForm UsedForm()
    {
        // Runs OK once with "Prior" and type 3, so each case starts from a form holding that name
        // and type and shows what a failing OK leaves untouched.
        CCreateForm form;
        CFakeCreateView view;
        view.szText = "Prior";
        view.nType = 3;
        form.cmdAction_Click(0, view);
        EXPECT_TRUE(view.bClosed);
        return form;
    }
};

TEST_F(CreateFormTest, OkChecksTypeThenNameInOrderAndClosesOnlyWhenBothPass)
{
    const std::string k208 = "You need to select a network type!";
    const std::string k209 = "You need to enter a description!";
    const std::string k210 = "The network description is not unique";
    const std::string k211 = "The PLC description is not unique";
    // nMode 0 creates a network and 1 a PLC, going by the captions test; messages holds only what
    // this click added, and szName and nTypeAfter give the form's state afterwards.
    struct SCase
    {
        std::int32_t nMode;
        std::optional<std::int32_t> nType;
        std::string szText;
        Strings messages;
        std::string szName;
        std::int32_t nTypeAfter;
        bool bClosed;
        bool bCleared;
    };
    // The type is checked first and the name second. The type is stored even when the name fails,
    // e.g. ("   ", 2) keeps "Prior" but takes 2. The name is trimmed and compared without regard
    // to case, so "mixing" clashes with "Mixing". The error quotes the name as typed, and only an
    // empty name clears the field. In mode 1 the type is ignored and stays 3.
    const SCase kCases[] = {
        {0, std::nullopt, "", {k208, k209}, "Prior", 3, false, true},
        {0, std::nullopt, "Press", {k208}, "Press", 3, false, false},
        {0, 2, "   ", {k209}, "Prior", 2, false, true},
        {0, 0, "mixing", {k210 + " (mixing)"}, "Prior", 0, false, false},
        {0, std::nullopt, "LINE1", {k208, k210 + " (LINE1)"}, "Prior", 3, false, false},
        {0, 0, " Press ", {}, "Press", 0, true, false},
        // Network names are checked against networks only.
        {0, 3, "Oven", {}, "Oven", 3, true, false},
        {1, std::nullopt, "", {k209}, "Prior", 3, false, true},
        {1, std::nullopt, " ", {k209}, "Prior", 3, false, true},
        // Device names are unique across every network of the project.
        {1, std::nullopt, "oVEN", {k211 + " (oVEN)"}, "Prior", 3, false, false},
        {1, std::nullopt, "Mixer", {k211 + " (Mixer)"}, "Prior", 3, false, false},
        {1, 2, "Line1", {}, "Line1", 3, true, false},
        {1, std::nullopt, " Dosing ", {}, "Dosing", 3, true, false},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.nMode) + " '" + c.szText + "'");
        // Each case starts from a fresh used form, but the notifier keeps the messages of earlier
        // cases, so only those after nBefore are compared.
        CCreateForm form = UsedForm();
        form.nMode(c.nMode);
        CFakeCreateView view;
        view.szText = c.szText;
        view.nType = c.nType;
        const std::size_t nBefore = m_Windows.notifier.Messages().size();
        form.cmdAction_Click(0, view);
        const Strings& all = m_Windows.notifier.Messages();
        EXPECT_THAT(Strings(all.begin() + static_cast<std::ptrdiff_t>(nBefore), all.end()),
                    ElementsAreArray(c.messages));
        EXPECT_EQ(form.szName(), c.szName);
        EXPECT_EQ(form.nType(), c.nTypeAfter);
        EXPECT_FALSE(form.bCancel());
        EXPECT_EQ(view.bClosed, c.bClosed);
        EXPECT_EQ(view.bCleared, c.bCleared);
        // A click never changes the mode or sets bCancel.
        EXPECT_EQ(form.nMode(), c.nMode);
    }
}

TEST_F(CreateFormTest, CancelAndTheCloseBoxKeepNameAndType)
{
    CCreateForm form = UsedForm();
    CFakeCreateView view;
    view.szText = "Other";
    view.nType = 0;
    // Button 1 is cancel: it closes the form and sets bCancel, but ignores "Other" and type 0.
    form.cmdAction_Click(1, view);
    EXPECT_TRUE(view.bClosed);
    EXPECT_TRUE(form.bCancel());
    EXPECT_EQ(form.szName(), "Prior");
    EXPECT_EQ(form.nType(), 3);

    form = UsedForm();
    // The close box acts as cancel without any view and keeps "Prior" and type 3 as well.
    form.CloseBox();
    EXPECT_TRUE(form.bCancel());
    EXPECT_EQ(form.szName(), "Prior");
    EXPECT_EQ(form.nType(), 3);
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

TEST_F(CreateFormTest, CaptionsFollowTheModeAndTheLanguage)
{
    CCreateForm form;
    SCreateCaptions captions = form.Captions();
    EXPECT_EQ(captions.szTitle, "Create network");
    EXPECT_TRUE(form.TypesShown());
    // In mode 0 the five network types are shown, with '&' marking each accelerator key.
    EXPECT_THAT(captions.types, ElementsAre("&MPI over COMPort", "&H1", "ISO over &TCP/IP",
                                            "&Read/Write over TCP/IP", "&KVZ over TCP/IP"));
    form.nMode(1);
    // Mode 1 hides the types, and with gnLanguage 7 every caption comes out in German.
    Main().gnLanguage = 7;
    captions = form.Captions();
    EXPECT_FALSE(form.TypesShown());
    EXPECT_EQ(captions.szTitle, "Steuerung anlegen");
    EXPECT_EQ(captions.szName, "Name");
    EXPECT_EQ(captions.szType, "Typ");
    EXPECT_EQ(captions.szOk, "OK");
    EXPECT_EQ(captions.szCancel, "Abbruch");
}

TEST_F(CreateFormTest, AnErrorOnOkIsReportedAndTheFormStaysOpen)
{
    // With no project object, OK reports the runtime error through the notifier instead of
    // throwing, and the form stays open.
    Main().gOPC.reset();
    CCreateForm form;
    CFakeCreateView view;
    view.szText = "Net";
    view.nType = 0;
    form.cmdAction_Click(0, view);
    EXPECT_FALSE(view.bClosed);
    EXPECT_THAT(m_Windows.notifier.Messages(),
                ElementsAre("Runtime error 91 in procedure frmCreate.cmdAction_Click : Object "
                            "variable or With block variable not set"));
}

TEST(OptionsFormTest, OkTakesTheBoxesAndCancelKeepsTheFlags)
{
    test::CFakeWindows windows;
    Main().gbQueryOnDelete = true;
    Main().gbQueryOnSave = false;
    const COptionsForm form;
    EXPECT_EQ(form.Checks(), (SOptionsChecks{true, false}));
    // Button 1 (cancel) leaves both flags as they were, whatever the boxes say.
    form.cmdAction_Click(1, {false, true});
    EXPECT_EQ(form.Checks(), (SOptionsChecks{true, false}));
    form.cmdAction_Click(0, {true, false});
    EXPECT_EQ(form.Checks(), (SOptionsChecks{true, false}));
    // Only OK (button 0) copies the boxes into the flags; here it turns the delete question off.
    form.cmdAction_Click(0, {false, true});
    EXPECT_EQ(form.Checks(), (SOptionsChecks{false, true}));

    // Without the question a deletion goes ahead at once.
    EXPECT_TRUE(ConfirmDelete("Delete?"));
    EXPECT_TRUE(windows.notifier.Questions().empty());

    Main().gnLanguage = 7;
    const SOptionsCaptions captions = form.Captions();
    EXPECT_EQ(captions.szTitle, "Optionen");
    EXPECT_EQ(captions.szOnDelete, "Nachfragen vor dem Löschen");
    EXPECT_EQ(captions.szOnSave, "Nachfragen vor dem Speichern");
}

class InfoFormTest : public ::testing::Test
{
protected:
    // Points the local-machine registry at an ini file in this test's folder, so lookups start
    // from a store that holds none of the about-box values.
    InfoFormTest() { ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1); }
    ~InfoFormTest() override { ::unsetenv("RUVI_REGISTRY_HKLM"); }

    test::CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-info"};
};

TEST_F(InfoFormTest, ContactLinesFromTheRegistryEmptyWithoutThem)
{
    SInfoContents contents = InfoContents();
    EXPECT_EQ(contents.szTitle, "Tagforge");
    EXPECT_EQ(contents.szOk, "OK");
    EXPECT_THAT(contents.captions, ElementsAre("Telefon", "Telefax", "email", "Web"));
    // With no registry values, the address and contact values come back as four empty strings
    // each, not as fewer entries.
    EXPECT_THAT(contents.address, ElementsAre("", "", "", ""));
    EXPECT_THAT(contents.values, ElementsAre("", "", "", ""));

    const std::pair<const char*, const char*> kValues[] = {
        {"Company", "Example Automation"}, {"Street", "Mill Lane 4"},
        {"Town", "12345 Riverside"},       {"Country", "Germany"},
        {"Telefon", "+49 123 4567"},       {"Telefax", "+49 123 4568"},
        {"email", "info@example.com"},     {"Web", "www.example.com"}};
    // All eight values go under kAboutRegistryKey; a failed write stops the test, because the
    // checks below would be meaningless.
    for (const auto& [szName, szValue] : kValues)
        ASSERT_TRUE(platform::SetRegistryString(platform::ERegistryRoot::LocalMachine,
                                                kAboutRegistryKey, szName, szValue));
    Main().gnLanguage = 7;
    contents = InfoContents();
    EXPECT_EQ(contents.szTitle, "Tagforge");
    EXPECT_THAT(contents.captions, ElementsAre("Telefon", "Telefax", "email", "Web"));
    // The first four values fill the address lines and the last four the contact values, in table
    // order; the title and captions stay the same after the language change.
    EXPECT_THAT(contents.address,
                ElementsAre("Example Automation", "Mill Lane 4", "12345 Riverside", "Germany"));
    EXPECT_THAT(contents.values,
                ElementsAre("+49 123 4567", "+49 123 4568", "info@example.com", "www.example.com"));
}
} // namespace
} // namespace editor
