// The main window's procedures over recording fakes with the real texts:
// start-up, settings, the language list, the language switch, the static
// texts, the font size and the close.

#include "editor/mainwindow/MainForm.h"
#include "editor/forms/OnlineForm.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/mainwindow/Settings.h"
#include "editor/mainwindow/ToolCommands.h"
#include "editor/mainwindow/tests/RecordingTools.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/tests/ScopedVariable.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace editor::test
{
namespace
{
// A menu fake that keeps each menu's items in an ordered map keyed by their 1-based index. Every
// accessor goes through Item, so addressing an index that was never created raises errSubscript
// instead of adding an item.
class CFakeMenus final : public IMenus
{
public:
    struct SItem
    {
        std::string szCaption;
        std::string szTag;
        bool bEnabled = true;
        bool bVisible = true;
        bool bChecked = false;
    };
    // Creates every item that the tests address: File 1 to 21 (10 to 14 are the recent list, 21 is
    // End), Extras 1 to 12, Edit 1 to 6, Main 1 to 5, Help 1 to 4, Size 1 and 2, and Test 1.
    CFakeMenus()
    {
        // The Language menu starts with a single item captioned "__". A second language entry,
        // such as the one the start-up test finds at index 2, can only exist after AddItem.
        m_Items[EMenu::mnuLanguage][1] = {"__", ""};
        for (int n = 1; n <= 21; ++n)
            m_Items[EMenu::mnuFile][n] = {};
        for (int n = 1; n <= 12; ++n)
            m_Items[EMenu::mnuExtras][n] = {};
        for (int n = 1; n <= 6; ++n)
            m_Items[EMenu::mnuEdit][n] = {};
        for (int n = 1; n <= 5; ++n)
            m_Items[EMenu::mnuMain][n] = {};
        for (int n = 1; n <= 4; ++n)
            m_Items[EMenu::mnuHelp][n] = {};
        m_Items[EMenu::mnuSize][1] = m_Items[EMenu::mnuSize][2] = {};
        m_Items[EMenu::mnuTest][1] = {};
    }
    // Checks with contains before indexing, because the inner map's operator[] would silently
    // create a missing item. The outer operator[] may still add an empty inner map for a menu the
    // constructor did not fill, and the check then raises.
    SItem& Item(EMenu menu, int nIndex)
    {
        auto& items = m_Items[menu];
        if (!items.contains(nIndex))
            Raise(errSubscript);
        return items[nIndex];
    }
    // Reuses the non-const lookup so that const readers such as Caption and Checked raise the same
    // errSubscript on a missing index.
    const SItem& Item(EMenu menu, int nIndex) const
    {
        return const_cast<CFakeMenus*>(this)->Item(menu, nIndex);
    }
    // Returns the highest index, not the number of entries, so a gap still counts: File with items
    // 1 to 21 gives 21. An empty menu gives 0. at() throws std::out_of_range for a menu the map
    // has never seen.
    int ItemCount(EMenu menu) const override
    {
        const auto& items = m_Items.at(menu);
        return items.empty() ? 0 : items.rbegin()->first;
    }
    // Appends at the highest index plus one. The new item is enabled, unchecked and invisible,
    // with an empty caption and tag, until the form sets it.
    void AddItem(EMenu menu) override
    {
        m_Items[menu][ItemCount(menu) + 1] = {"", "", true, false, false};
    }
    std::string Caption(EMenu menu, int nIndex) const override
    {
        return Item(menu, nIndex).szCaption;
    }
    void SetCaption(EMenu menu, int nIndex, std::string_view sz) override
    {
        Item(menu, nIndex).szCaption = sz;
    }
    std::string Tag(EMenu menu, int nIndex) const override { return Item(menu, nIndex).szTag; }
    void SetTag(EMenu menu, int nIndex, std::string_view sz) override
    {
        Item(menu, nIndex).szTag = sz;
    }
    void SetEnabled(EMenu menu, int nIndex, bool b) override { Item(menu, nIndex).bEnabled = b; }
    void SetVisible(EMenu menu, int nIndex, bool b) override { Item(menu, nIndex).bVisible = b; }
    bool Checked(EMenu menu, int nIndex) const override { return Item(menu, nIndex).bChecked; }
    void SetChecked(EMenu menu, int nIndex, bool b) override { Item(menu, nIndex).bChecked = b; }

private:
    std::map<EMenu, std::map<int, SItem>> m_Items;
};

// A toolbar fake whose arrays are indexed by the button number as passed. Numbers 0 to 8 are
// valid; any other makes at() throw std::out_of_range.
class CFakeToolbar final : public IToolbar
{
public:
    bool Enabled(int n) const override { return m_Enabled.at(n); }
    void SetEnabled(int n, bool b) override { m_Enabled.at(n) = b; }
    int Tag(int n) const override { return m_Tags.at(n); }
    void SetTag(int n, int nTag) override { m_Tags.at(n) = nTag; }
    void SetToolTip(int n, std::string_view sz) override { m_ToolTips.at(n) = sz; }
    // Read-back for the static-texts test. It is not part of IToolbar.
    const std::string& ToolTip(int n) const { return m_ToolTips.at(n); }

private:
    // Every button starts enabled, so a test that finds one disabled knows the form switched it
    // off.
    std::array<bool, 9> m_Enabled{true, true, true, true, true, true, true, true, true};
    std::array<int, 9> m_Tags{};
    std::array<std::string, 9> m_ToolTips{};
};

// A view fake that records the calls the tests inspect through CRecorder and stores everything set
// on it. Its dialogs return whatever the test has put into folder, openFile, created and
// popupChoice beforehand.
class CFakeView final : public IMainView, public CRecorder
{
public:
    CFakeView() : CRecorder("view") {}
    void SetTitle(std::string_view sz) override { szTitle = sz; }
    void SetLanguage(std::int32_t n) override { nLanguage = n; }
    void ProcessEvents() override { Record("ProcessEvents"); }
    SWindowRect Rect() const override { return rect; }
    void Move(const SWindowRect& r) override
    {
        rect = r;
        Record("Move");
    }
    bool IsNormalState() const override { return bNormal; }
    void Show() override { Record("Show"); }
    void Hide() override { Record("Hide"); }
    void SetTreeVisible(bool b) override { Record("SetTreeVisible", b ? "1" : "0"); }
    void SetTreeStyle(int n) override { Record("SetTreeStyle", std::to_string(n)); }
    double SplitHorz() const override { return dSplitHorz; }
    void SetSplitHorz(double d) override { dSplitHorz = d; }
    double SplitVert() const override { return dSplitVert; }
    void SetSplitVert(double d) override { dSplitVert = d; }
    // Rows of 300 twips at 8 points, 450 at 12, and a frame of 30.
    double GridRowsHeight(int nRows, int nFontSize) const override
    {
        // Any size of 12 or more uses 450, so 10 still counts as 300. Twelve rows at 8 points give
        // 12 * 300 + 30 = 3630, the figure the start-up test adds to the tree's top at 510.
        return nRows * (nFontSize >= 12 ? 450 : 300) + 30;
    }
    // An empty optional is the user's Cancel. The save-as test relies on the first call, made
    // before any folder is set, ending silently.
    std::optional<std::string> ChooseFolder(std::string_view szTitle) override
    {
        Record("ChooseFolder", std::string(szTitle));
        return folder;
    }
    // The three arguments are joined with "|" so that a test can cut the starting folder off at
    // the first '|'.
    std::optional<std::string> ChooseOpenFile(std::string_view szFolder, std::string_view szName,
                                              std::string_view szFilter) override
    {
        Record("ChooseOpenFile",
               std::string(szFolder) + "|" + std::string(szName) + "|" + std::string(szFilter));
        return openFile;
    }
    // The test sets created before each Edit command. With true in its first field no network is
    // added, as the add-and-delete test checks after "X".
    SCreateResult ShowCreateForm(std::int32_t nMode) override
    {
        Record("ShowCreateForm", std::to_string(nMode));
        return created;
    }
    // Runs popupChoice synchronously while the menu is up, so the chosen command executes inside
    // the tree's click handler, as it would during a modal popup.
    void PopupMenu(int nTitle, int, int) override
    {
        Record("PopupMenu", std::to_string(nTitle));
        if (popupChoice)
            popupChoice();
    }
    void ShowTestForm() override { Record("ShowTestForm"); }
    void PostTabKey() override { Record("PostTabKey"); }

    // folder and openFile stay empty for Cancel until a test assigns a path.
    std::optional<std::string> folder;
    std::optional<std::string> openFile;
    SCreateResult created;
    // What the user chooses in a popped-up menu.
    std::function<void()> popupChoice;
    std::string szTitle;
    std::int32_t nLanguage = 0;
    SWindowRect rect;
    // false stands for a maximized window; the close test then expects the stored rectangle to
    // stay the last normal one.
    bool bNormal = true;
    double dSplitHorz = 0;
    double dSplitVert = 0;
};

// A settings store over one flat map keyed "app\section\key". A missing key returns the caller's
// default. nWrites counts every SaveSetting, including overwrites of the same key, which is why
// two closes give twice the count.
class CMapSettings final : public ISettingsStore
{
public:
    std::string GetSetting(std::string_view szApp, std::string_view szSection,
                           std::string_view szKey, std::string_view szDefault) const override
    {
        const auto it = values.find(Key(szApp, szSection, szKey));
        return it == values.end() ? std::string(szDefault) : it->second;
    }
    void SaveSetting(std::string_view szApp, std::string_view szSection, std::string_view szKey,
                     std::string_view szValue) override
    {
        ++nWrites;
        values[Key(szApp, szSection, szKey)] = szValue;
    }
    // For example Key("A", "Settings", "Left") gives "A\Settings\Left". The same key built by
    // operator[] below finds the same entry.
    static std::string Key(std::string_view a, std::string_view s, std::string_view k)
    {
        return std::string(a) + "\\" + std::string(s) + "\\" + std::string(k);
    }
    std::string& operator[](std::string_view szKey)
    {
        return values[std::string("ROZIZUDOVARE\\") + std::string(szKey)];
    }

    std::map<std::string, std::string> values;
    int nWrites = 0;
};

// Folder is the path the missing-library message names. bTexts and bParser decide whether binding
// the texts and calling the parser succeed.
class CFakeLibraries final : public IEditorLibraries
{
public:
    std::filesystem::path Folder() const override { return "/opt/ruvi/bin"; }
    bool BindTexts() override { return bTexts; }
    bool CallParser() override { return bParser; }
    bool bTexts = true;
    bool bParser = true;
};

// Counts End calls, so tests can tell whether a procedure ended the program and how often.
class CCountingExit final : public IProgramExit
{
public:
    void End() override { ++nEnds; }
    int nEnds = 0;
};

// Ignores visibility changes; the tests judge what is shown through the window switcher instead.
class CNoVisibility final : public IControlVisibility
{
public:
    void SetGridVisible(EGrid, bool) override {}
    void SetLabelVisible(EListLabel, bool) override {}
};

// Wires all fakes into one frmOPC and offers helpers for files in a private test folder. Each test
// gets a fresh fixture, but Main() state persists, so tests set the globals they depend on.
class MainFormTest : public ::testing::Test
{
protected:
    // Builds one fake grid per EGrid value in enum order and registers it in m_Grids at the same
    // position, so Grid(e) and the form's grids are the same object.
    MainFormTest()
    {
        for (std::size_t i = 0; i < kGridCount; ++i)
        {
            m_Fakes.push_back(std::make_unique<CFakeGrid>(
                std::string(GridName(static_cast<EGrid>(i))), std::vector<std::string>(2)));
            // m_Grids keeps a reference to the element owned by m_Fakes. The unique_ptr keeps that
            // address fixed even when the vector reallocates.
            m_Grids.Set(static_cast<EGrid>(i), *m_Fakes.back());
        }
        // As GUI_Init leaves the lists.
        Grid(EGrid::vsgTags).SetColCount(kTagColumns);
        Grid(EGrid::vsgWarnings).SetColCount(kWarningColumns);
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
    }
    // Removes the variable the constructor set, so it does not leak into later tests.
    ~MainFormTest() override { ::unsetenv("RUVI_REGISTRY_HKLM"); }

    void WriteLanguages(const std::string& szLines)
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before Form_Load reads it. Binary mode keeps the "\r\n" line ends as written.
        std::ofstream(m_Folder.Path() / "Tagforge.INI", std::ios::binary) << "[Languages]\r\n"
                                                                          << szLines;
    }
    frmOPC& Form()
    {
        // Built on first use only, so a test can fill settings, libraries, language files or
        // Main() globals before construction. Later calls return the same form, which is why the
        // missing-library test can call Form_Load twice.
        if (!m_pForm)
            m_pForm = std::make_unique<frmOPC>(SMainControls{m_Grids, m_Tree, m_TagsLabel,
                                                             m_WarningsLabel, m_Visibility, m_Menus,
                                                             m_Toolbar, m_View},
                                               m_Libraries, m_Settings, m_Exit, m_Folder.Path());
        return *m_pForm;
    }
    std::string File(const std::string& szName) const
    {
        return (m_Folder.Path() / szName).string();
    }
    CFakeGrid& Grid(EGrid grid) { return *m_Fakes[static_cast<std::size_t>(grid)]; }
    // A copy of the demo project in the folder; the path of its root file.
    std::string CopyDemo(const std::string& szFolder)
    {
        // Copies every file except .md files flatly into the folder. copy_file's default options
        // refuse to overwrite, so copying twice into one folder throws
        // std::filesystem::filesystem_error.
        const std::filesystem::path folder = m_Folder.Path() / szFolder;
        std::filesystem::create_directories(folder);
        for (const auto& entry : std::filesystem::directory_iterator(EDITOR_EXAMPLES "/demo"))
            if (entry.path().extension() != ".md")
                std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
        return (folder / "TAGSERVER.ini").string();
    }
    // Takes the Simulation lines out of a network file: each of its stations
    // then loads with a warning.
    void DropSimulation(const std::filesystem::path& network) const
    {
        // Rewrites the file with "\n" line ends and without any line that begins with
        // "Simulation=". The trunc flag drops the old contents.
        std::string szKept;
        for (const std::string& szLine : platform::test::SplitLines(platform::test::ReadFile(network)))
            if (!szLine.starts_with("Simulation="))
                szKept += szLine + "\n";
        std::ofstream(network, std::ios::binary | std::ios::trunc) << szKept;
    }
    // The grid that the last Show made visible.
    IGrid* Shown() const { return m_Windows.switcher.Visible(); }
    bool EditEnabled(int nItem) { return m_Menus.Item(EMenu::mnuEdit, nItem).bEnabled; }
    // The node of the tree with that text.
    std::string KeyOf(const std::string& szText) const
    {
        for (const auto& node : m_Tree.Nodes())
            if (node.szText == szText)
                return node.szKey;
        return "";
    }

    CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-mainform"};
    std::vector<std::unique_ptr<CFakeGrid>> m_Fakes;
    CMainGrids m_Grids;
    CFakeProjectTree m_Tree;
    CFakeLabel m_TagsLabel;
    CFakeLabel m_WarningsLabel;
    CNoVisibility m_Visibility;
    CFakeMenus m_Menus;
    CFakeToolbar m_Toolbar;
    CFakeView m_View;
    CMapSettings m_Settings;
    CFakeLibraries m_Libraries;
    CCountingExit m_Exit;
    // Declared last, so it is destroyed first: members go in reverse order, and the form must not
    // outlive the controls, settings and exit it holds references to.
    std::unique_ptr<frmOPC> m_pForm;
};

// Fixes the parsing helpers the settings code uses on stored strings.
TEST(SettingsTexts, Conversions)
{
    CFakeWindows windows;
    const std::pair<const char*, int> leading[] = {{"8,25", 8},  {"11.6", 12}, {"12,5", 12},
                                                   {"12.5", 12}, {"13.5", 14}, {"abc", 0},
                                                   {" 20 ", 20}, {"", 0}};
    // The cases pin rounding: 11.6 goes up to 12, and halves go to the even neighbour (12.5 to 12,
    // 13.5 to 14). Blanks around " 20 " are tolerated, while "abc" and the empty string give 0.
    for (const auto& [szText, nWhole] : leading)
        EXPECT_EQ(LeadingWhole(szText), nWhole) << szText;
    // "true" in any case and "-1" count as true; "False" and "0" as false. Anything else, such as
    // "yes", raises CRuntimeError.
    EXPECT_TRUE(TruthValue("true"));
    EXPECT_TRUE(TruthValue("TRUE"));
    EXPECT_FALSE(TruthValue("False"));
    EXPECT_TRUE(TruthValue("-1"));
    EXPECT_FALSE(TruthValue("0"));
    EXPECT_THROW(TruthValue("yes"), CRuntimeError);
    EXPECT_EQ(WholeNumber("7"), 7);
    // A non-number does not yield 0 here but raises runtime error 13 with the text "Type
    // mismatch", which the catch block checks.
    try
    {
        WholeNumber("abc");
        FAIL();
    }
    catch (const CRuntimeError& error)
    {
        EXPECT_EQ(error.Number(), 13);
        EXPECT_EQ(error.Description(), "Type mismatch");
    }
}

// A language block is a run of "name=value" entries, each ended by a NUL, with an extra NUL after
// the last one.
TEST(SettingsTexts, LanguageBlocks)
{
    using Items = std::vector<SLanguageItem>;
    // The fallback for an empty block: the two names passed in, tagged 7 and 9.
    const Items defaults = {{"German", "7"}, {"English", "9"}};
    const std::pair<std::string, Items> cases[] = {
        {std::string("\0", 1), defaults},
        {std::string("\0\0", 2), {}},
        {std::string("&Deutsch=7,D.html\0&English=9\0\0", 31),
         {{"&Deutsch", "7,D.html"}, {"&English", "9"}}},
        // A malformed line in the middle leaves no gap.
        {std::string("&Deutsch=7\0broken\0a=b=c\0&English=9\0\0", 36),
         {{"&Deutsch", "7"}, {"&English", "9"}}},
    };
    // A lone NUL gives the defaults, while "\0\0" gives no items at all. Entries without exactly
    // one '=' ("broken", "a=b=c") are skipped without leaving a gap.
    for (const auto& [szBlock, items] : cases)
        EXPECT_EQ(LanguageItems(szBlock, "German", "English"), items);
    // A string of blanks is not a block and raises CRuntimeError.
    EXPECT_THROW(LanguageItems("   ", "German", "English"), CRuntimeError);
}

// A start with a language list but nothing in the settings store: the window gets its default
// rectangle, the font size 8 and the list's English entry.
TEST_F(MainFormTest, StartWithoutStoredSettings)
{
    WriteLanguages("&Deutsch=7,Tagforge_D.html\r\n&English=9,Tagforge_E.html\r\n");
    // The arguments reach the switches in any letter case and any grouping: "-test -demo" in one
    // argument and "/DEMO" in another both count.
    ASSERT_TRUE(Form().Form_Load({"tagforge-words", "-test -demo", "/DEMO"}));

    EXPECT_TRUE(Main().gbTest);
    EXPECT_TRUE(Main().gbDemo);
    EXPECT_EQ(m_View.Calls().front(), "ProcessEvents()");
    // The default rectangle: left and top 500, width 12000 and height 10000.
    EXPECT_EQ(m_View.rect, (SWindowRect{500, 500, 12000, 10000}));
    // The tree wide enough for its labels at 12 points, the tag splitter
    // under the 12 rows of the tallest device grid (the fake's 300 twips a
    // row at 8 points, its frame 30) below the tree's top at 510.
    EXPECT_EQ(m_View.dSplitHorz, 3000);
    // 510 + 12 * 300 + 30 = 4140, which the close test later finds stored as SplitVert.
    EXPECT_EQ(m_View.dSplitVert, 510 + 12 * 300 + 30);
    EXPECT_EQ(Form().nFontSize(), 8);
    EXPECT_TRUE(m_Menus.Checked(EMenu::mnuSize, 1));
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuSize, 2));
    // Without a stored language the English tag 9 wins, and the view receives the same number.
    EXPECT_EQ(Main().gnLanguage, 9);
    EXPECT_EQ(m_View.nLanguage, 9) << "the window system's texts follow";
    // The help file is the tag's second part, "Tagforge_E.html", joined to the program folder.
    EXPECT_EQ(Main().gszHelpFile, File("Tagforge_E.html"));
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuLanguage, 2), "&English");
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuLanguage, 1));
    EXPECT_TRUE(m_Menus.Checked(EMenu::mnuLanguage, 2));
    EXPECT_TRUE(Main().gbShowHint && Main().gbQueryOnDelete && Main().gbQueryOnSave);
    EXPECT_EQ(m_View.szTitle, "Tagforge");
    EXPECT_EQ(Grid(EGrid::vsgOPC).CellText(1, 0), "Filename");
    // Edit 6 and toolbar button 6 stay off outside a device node, even in test mode.
    EXPECT_FALSE(m_Menus.Item(EMenu::mnuEdit, 6).bVisible);
    EXPECT_FALSE(m_Toolbar.Enabled(6));
    // "-TEST" skips the probe: item and button keep their state.
    EXPECT_TRUE(m_Menus.Item(EMenu::mnuExtras, 10).bEnabled);
    EXPECT_TRUE(m_Windows.notifier.Messages().empty()) << m_Windows.notifier.Messages()[0];
}

// Without switches the start runs the probe. In this environment it leaves Extras 10 and toolbar
// button 8 disabled.
TEST_F(MainFormTest, ProbeOfTheTagServerEnablesReconfigure)
{
    // No Tagforge.INI was written, so the list falls back to the two default items.
    ASSERT_TRUE(Form().Form_Load({}));
    EXPECT_FALSE(m_Menus.Item(EMenu::mnuExtras, 10).bEnabled);
    EXPECT_FALSE(m_Toolbar.Enabled(8));
    // Without a list file: the two default items.
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuLanguage, 1), "German");
    EXPECT_EQ(m_Menus.Tag(EMenu::mnuLanguage, 2), "9");
    // The default tag "9" names no help file, so the help path falls back to OPC_D.PDF in the
    // program folder.
    EXPECT_EQ(Main().gszHelpFile, File("OPC_D.PDF")) << "the tag names no help file";
}

// Clicking a language item parses its tag as "number[,help file]".
TEST_F(MainFormTest, LanguageTags)
{
    struct SCase
    {
        std::string szTag;
        int nLanguage;
        std::string szHelp;
    };
    // "9,x.pdf" sets both values. "7" has no help part, and "7,a,b" has more than two parts; both
    // fall back to OPC_D.PDF.
    const SCase cases[] = {
        {"9,x.pdf", 9, "x.pdf"}, {"7", 7, "OPC_D.PDF"}, {"7,a,b", 7, "OPC_D.PDF"}};
    for (const SCase& c : cases)
    {
        m_Menus.SetTag(EMenu::mnuLanguage, 1, c.szTag);
        Form().mnuLanguage_Click(1);
        EXPECT_EQ(Main().gnLanguage, c.nLanguage) << c.szTag;
        EXPECT_EQ(Main().gszHelpFile, File(c.szHelp)) << c.szTag;
        EXPECT_TRUE(m_Menus.Checked(EMenu::mnuLanguage, 1));
    }
    EXPECT_EQ(Grid(EGrid::vsgOPC).CellText(0, 0), "Eigenschaft");
    // An empty tag leaves the language at 7 and reports runtime error 9 from mnuLanguage_Click
    // through the notifier.
    m_Menus.SetTag(EMenu::mnuLanguage, 1, "");
    Form().mnuLanguage_Click(1);
    EXPECT_EQ(Main().gnLanguage, 7);
    // Exactly one message: the earlier valid tags produced none.
    ASSERT_EQ(m_Windows.notifier.Messages().size(), 1u);
    EXPECT_TRUE(m_Windows.notifier.Messages()[0].ends_with(
        " 9 in Prozedur frmOPC.mnuLanguage_Click : Subscript out of range"))
        << m_Windows.notifier.Messages()[0];
}

// A stored language that is no number stops GetSettings with one message. The font size from the
// same store still arrives, and gbQueryOnSave ends up false.
TEST_F(MainFormTest, StoredLanguageThatIsNoNumber)
{
    // Set before the form exists, so the assertion below shows that the failed read left the
    // language unchanged.
    Main().gnLanguage = 0;
    m_Settings["Settings\\Language"] = "abc";
    m_Settings["Settings\\Fontsize"] = "12,5";
    // "-TEST" keeps the probe out, so the only message is the one from GetSettings.
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));

    EXPECT_EQ(m_Windows.notifier.Messages().size(), 1u);
    EXPECT_NE(m_Windows.notifier.Messages()[0].find("frmOPC.GetSettings : "), std::string::npos);
    EXPECT_EQ(Main().gnLanguage, 0);
    EXPECT_EQ(Main().gszHelpFile, "");
    // "12,5" rounds to 12 through LeadingWhole, and the grids follow.
    EXPECT_EQ(Form().nFontSize(), 12);
    EXPECT_EQ(m_View.dSplitVert, 510 + 12 * 450 + 30) << "the rows at 12 points";
    EXPECT_TRUE(Main().gbQueryOnDelete) << "the delete question stays on";
    // Unlike the delete question, the save question does not stay on after the failed read.
    EXPECT_FALSE(Main().gbQueryOnSave);
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuLanguage, 1));
    EXPECT_EQ(Grid(EGrid::vsgOPC).FontSize(), 12);
}

// GetStaticTexts alone, without Form_Load, fills every caption, tooltip, the title and the
// warnings header in the English texts.
TEST_F(MainFormTest, StaticTextsControlByControl)
{
    // The menu fake raises errSubscript for any item it lacks, so an index the form addresses
    // outside the constructor's set would surface here as a failed call.
    Form().GetStaticTexts();
    const std::tuple<EMenu, int, const char*> captions[] = {
        {EMenu::mnuMain, 1, "&File"},
        {EMenu::mnuFile, 1, "New project"},
        {EMenu::mnuFile, 2, "Open project"},
        {EMenu::mnuFile, 3, "Save project"},
        {EMenu::mnuFile, 4, "Save project as"},
        {EMenu::mnuFile, 21, "&End"},
        {EMenu::mnuMain, 2, "&Edit"},
        {EMenu::mnuEdit, 1, "Add network"},
        {EMenu::mnuEdit, 2, "Delete network"},
        {EMenu::mnuEdit, 3, "Add PLC"},
        {EMenu::mnuEdit, 4, "Delete PLC"},
        {EMenu::mnuEdit, 5, "Rename"},
        {EMenu::mnuEdit, 6, ""},
        {EMenu::mnuMain, 3, "E&xtras"},
        {EMenu::mnuExtras, 1, "Show read errors"},
        {EMenu::mnuExtras, 2, "Show write errors"},
        {EMenu::mnuExtras, 3, "Language"},
        {EMenu::mnuExtras, 4, "Font size"},
        {EMenu::mnuExtras, 5, "Configure DCOM"},
        {EMenu::mnuExtras, 6, "Show log files"},
        {EMenu::mnuExtras, 7, "Show user management"},
        {EMenu::mnuExtras, 8, "Configure services"},
        {EMenu::mnuExtras, 9, "Show event log"},
        {EMenu::mnuExtras, 10, "Reconfigure OPC Server"},
        {EMenu::mnuExtras, 11, "Settle Project Directory"},
        {EMenu::mnuExtras, 12, "&Options"},
        {EMenu::mnuSize, 1, "standard"},
        {EMenu::mnuSize, 2, "bigger"},
        {EMenu::mnuHelp, 1, "&Help"},
        {EMenu::mnuHelp, 2, "&Info"},
        {EMenu::mnuHelp, 3, "Show OS version"},
        {EMenu::mnuHelp, 4, "Show file information"},
        {EMenu::mnuTest, 1, "Check online value"},
        {EMenu::mnuMain, 4, ""},
        {EMenu::mnuMain, 5, ""},
    };
    // Edit 6 and Main 4 and 5 get empty captions. The message prints the menu as its enum number.
    for (const auto& [menu, nIndex, szCaption] : captions)
        EXPECT_EQ(m_Menus.Caption(menu, nIndex), szCaption)
            << static_cast<int>(menu) << " " << nIndex;
    // Buttons 1, 5 and 7 get empty tips. Button 8 shares its text with Extras 10, button 6 names
    // the tag delete.
    const std::pair<int, const char*> tips[] = {{1, ""},
                                                {2, "New project"},
                                                {3, "Open project"},
                                                {4, "Save project"},
                                                {5, ""},
                                                {6, "Delete selected tags"},
                                                {7, ""},
                                                {8, "Reconfigure OPC Server"}};
    for (const auto& [nButton, szTip] : tips)
        EXPECT_EQ(m_Toolbar.ToolTip(nButton), szTip) << nButton;
    // The warnings header is checked as one row, cells joined by "|".
    EXPECT_EQ(m_View.szTitle, "Tagforge");
    EXPECT_EQ(Grid(EGrid::vsgWarnings).RowText(0), "Type|File|Text");
}

// Size item 2 sets 12 points on every grid and the tree and moves the check mark.
TEST_F(MainFormTest, FontSizeMenu)
{
    // The grids are visited in EGrid order, and the tree comes after them.
    Form().mnuSize_Click(2);
    EXPECT_EQ(Form().nFontSize(), 12);
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuSize, 1));
    EXPECT_TRUE(m_Menus.Checked(EMenu::mnuSize, 2));
    for (const auto& pGrid : m_Fakes)
        EXPECT_EQ(pGrid->FontSize(), 12) << pGrid->Name();
    EXPECT_EQ(m_Tree.FontSize(), 12);
    // A failing grid leaves the later ones as they were.
    Grid(EGrid::vsgH1DVC).FailAt("SetFontSize");
    // With vsgH1DVC failing, vsgMPIDVC before it already has 8, while vsgTCPISODVC after it and
    // the tree keep 12; the failure becomes one message.
    Form().mnuSize_Click(1);
    EXPECT_EQ(Grid(EGrid::vsgMPIDVC).FontSize(), 8);
    EXPECT_EQ(Grid(EGrid::vsgTCPISODVC).FontSize(), 12);
    EXPECT_EQ(m_Tree.FontSize(), 12);
    EXPECT_EQ(m_Windows.notifier.Messages().size(), 1u);
}

// Closing without a project stores the window, split, font, language and question settings and
// ends the program once.
TEST_F(MainFormTest, CloseWithoutAProjectWritesTheSettingsTwiceAndEnds)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    m_View.rect = {100, 200, 9000, 6000};
    m_View.dSplitHorz = 2500.5;
    // Switching to 12 points after the load leaves SplitVert at the 4140 that the load computed at
    // 8 points.
    Form().mnuSize_Click(2);
    bool bCancel = false;
    Form().Form_Unload(bCancel);

    EXPECT_FALSE(bCancel);
    EXPECT_EQ(m_Exit.nEnds, 1);
    // 22 SaveSetting calls in all, none of them for the recent list, because no entry was ever
    // added.
    EXPECT_EQ(m_Settings.nWrites, 2 * 11) << "no recent list";
    EXPECT_EQ(m_Settings["Settings\\Left"], "100");
    EXPECT_EQ(m_Settings["Settings\\Height"], "6000");
    EXPECT_EQ(m_Settings["Settings\\SplitHorz"], "2500.5");
    EXPECT_EQ(m_Settings["Settings\\SplitVert"], "4140");
    EXPECT_EQ(m_Settings["Settings\\Fontsize"], "12");
    EXPECT_EQ(m_Settings["Settings\\Language"], "9");
    EXPECT_EQ(m_Settings["Settings\\QueryOnDelete"], "True");
    EXPECT_FALSE(m_Settings.values.contains("ROZIZUDOVARE\\MRU\\MRU1"));
    // A maximized window keeps the rectangle it had.
    m_View.bNormal = false;
    m_View.rect = {0, 0, 20000, 15000};
    Form().SetNewMRU("/plant/Tagserver.ini");
    Form().Form_Unload(bCancel);
    // An entry added before the second close is stored as MRU1; empty slots are written as "".
    EXPECT_EQ(m_Settings["Settings\\Width"], "9000");
    EXPECT_EQ(m_Settings["MRU\\MRU1"], "/plant/Tagserver.ini");
    EXPECT_EQ(m_Settings["MRU\\MRU4"], "");
}

// A missing library stops the start before any setting is read or written. The program ends
// through IProgramExit after one message that names the fake's folder.
TEST_F(MainFormTest, MissingParserLibraryEndsWithoutSettings)
{
    m_Libraries.bParser = false;
    // The parser is checked with the texts library present; the message is in German.
    EXPECT_FALSE(Form().Form_Load({}));
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{"Die Datei 'Tagparse.so' konnte nicht im Verzeichnis "
                                        "/opt/ruvi/bin gefunden werden. Die Anwendung wird "
                                        "beendet."}));
    EXPECT_EQ(m_Exit.nEnds, 1);
    EXPECT_EQ(m_Settings.nWrites, 0);
    // With the texts library missing too, the message names 'Tagforge.so' instead. Form() returns
    // the same form, so this is a second Form_Load on it.
    m_Libraries.bTexts = false;
    m_Windows.notifier.ClearCalls();
    EXPECT_FALSE(Form().Form_Load({}));
    EXPECT_NE(m_Windows.notifier.Messages().back().find("'Tagforge.so'"), std::string::npos);
}

// The recent list has four slots; a new path goes to slot 1 and pushes the rest down. Menu items
// 11 to 14 show slots 1 to 4.
TEST_F(MainFormTest, RecentList)
{
    // "/A/t.INI" matches "/a/T.ini" ignoring case, so it adds nothing. The list then runs e, d, c,
    // b, and "/a/T.ini" has dropped off.
    for (const char* szPath :
         {"/a/T.ini", "/b/T.ini", "/c/T.ini", "/A/t.INI", "/d/T.ini", "/e/T.ini"})
        Form().SetNewMRU(szPath);
    EXPECT_EQ(Form().szMRU(1), "/e/T.ini");
    EXPECT_EQ(Form().szMRU(4), "/b/T.ini");
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuFile, 11), "/e/T.ini");
    EXPECT_TRUE(m_Menus.Item(EMenu::mnuFile, 10).bVisible);
    // A path with "&" shows it, not a shortcut key, and is kept as it is.
    Form().SetNewMRU("/R&D/T.ini");
    EXPECT_EQ(Form().szMRU(1), "/R&D/T.ini");
    // The stored entry keeps a single "&", while the caption doubles it so that the menu shows it
    // as a character rather than a shortcut.
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuFile, 11), "/R&&D/T.ini");
}
// An online window fake that keeps the labels by index and counts ShowModal. The captions are
// ignored.
class CShownOnlineWindow final : public forms::IOnlineWindow
{
public:
    void SetCaptions(const forms::SOnlineCaptions&) override {}
    void SetLabel(int nIndex, std::string_view szText) override { labels[nIndex] = szText; }
    void ShowModal() override { ++nShown; }
    std::map<int, std::string> labels;
    int nShown = 0;
};

// Test 1 opens the online form for the tag in the tag grid's current row of the current device,
// naming it "device/tag".
TEST_F(MainFormTest, CheckOnlineValueShowsTheCurrentRowsTagOfTheCurrentDevice)
{
    Main().gOPC = std::make_shared<cOPC>();
    auto pNetwork = std::make_shared<cNetwork>();
    pNetwork->szNetworkName("Line1");
    Main().gOPC->Networks().AddItem(pNetwork);
    auto pDevice = std::make_shared<cDevice>();
    pDevice->szDeviceName("CPU1");
    pNetwork->Devices().AddItem(pDevice);
    pDevice->Tags().szFileName("CPU1.csv");
    // Two tags whose fields are name, address and access right.
    pDevice->Tags().ReadText("Level;MW10;RW\r\nSpeed;MW12;RO\r\n", 0, 1);
    Main().gnActNetwork = 1;
    Main().gnActDevice = 1;
    CFakeGrid& vsgTags = Grid(EGrid::vsgTags);
    pDevice->Tags().Show(vsgTags, 0);
    // Shows the tags with a header row and an empty row for a new tag, giving 4 rows.
    ASSERT_EQ(vsgTags.RowCount(), 4); // header, two tags, the row for a new tag

    int nControls = 0;
    CShownOnlineWindow window;
    forms::COnlineForm frmOnline(
        window,
        [&]
        {
            ++nControls;
            return std::make_unique<forms::test::CFakeOPCDataControl>();
        },
        EnglishFormats(), [](SSystemTime&) { return 1; });

    // The header, the row for a new tag and any other item open nothing.
    for (const auto& [nRow, nIndex] : {std::pair{0, 1}, {3, 1}, {2, 2}})
    {
        vsgTags.SelectCell(nRow, 1);
        Form().mnuTest_Click(nIndex, frmOnline);
    }
    EXPECT_EQ(nControls, 0);
    EXPECT_EQ(window.nShown, 0);

    // Row 2 is Speed: its address and access right come from its tag line.
    vsgTags.SelectCell(2, 1);
    Form().mnuTest_Click(1, frmOnline);
    EXPECT_EQ(nControls, 1);
    EXPECT_EQ(window.nShown, 1);
    // The item id is the device name and the tag name joined with "/".
    EXPECT_EQ(frmOnline.szTag(), "CPU1/Speed");
    EXPECT_EQ(window.labels[forms::lblItemId], "CPU1/Speed");
    EXPECT_EQ(window.labels[forms::lblAddress], "MW12");
    EXPECT_EQ(window.labels[forms::lblAccessRight], "RO");
    // After the modal show the form is no longer loaded, and the control factory ran once.
    EXPECT_FALSE(frmOnline.IsLoaded());
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());

    // A key the list does not hold: the list's lookup reports, then the command.
    vsgTags.SetCellText(1, 0, "Gone");
    // A first cell no tag answers to: the tag list's Get_Tag reports error 5, then mnuTest_Click
    // reports 91, and nothing opens.
    vsgTags.SelectCell(1, 1);
    Form().mnuTest_Click(1, frmOnline);
    EXPECT_EQ(window.nShown, 1);
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{
                  "Runtime error 5 in procedure cTags.Get_Tag : Invalid procedure call or argument",
                  "Runtime error 91 in procedure frmOPC.mnuTest_Click : Object variable or With "
                  "block variable not set"}));
}

// Loads the form in test mode with the two-language list and hands it the recording tools. Take
// returns what was recorded since the last Take.
class ToolCommandsTest : public MainFormTest
{
protected:
    ToolCommandsTest()
    {
        WriteLanguages("&Deutsch=7,Tagforge_D.html\r\n&English=9,Tagforge_E.html\r\n");
        EXPECT_TRUE(Form().Form_Load({"-TEST"}));
        // The same recorder serves both tool parameters, so every external start or open lands in
        // one list.
        Form().SetTools(m_Tools, m_Tools);
    }
    std::vector<std::string> Messages() const { return m_Windows.notifier.Messages(); }

    CRecordingTools m_Tools;
};

// The service and log commands are recorded as shell lines, each with the wanted window state.
TEST_F(ToolCommandsTest, ProgramsStartAsTheirLinuxEquivalents)
{
    // Runs the command given after "sh", then waits for a line, so the terminal stays open until
    // the user presses a key.
    const std::string szWait = "\"$@\"; read -r _";
    const std::vector<std::string> expected[] = {
        {"minimized: x-terminal-emulator -e sh -c " + szWait +
         " sh systemctl status TovcomHost RuviOpcServer"},
        {"normal: x-terminal-emulator -e sh -c " + szWait +
         " sh journalctl -u TovcomHost -u RuviOpcServer"},
    };
    // Extras 8 starts the service status minimized; Extras 9 starts the journal of both services
    // normally.
    Form().mnuExtras_Click(8);
    EXPECT_EQ(m_Tools.Take(), expected[0]);
    Form().mnuExtras_Click(9);
    EXPECT_EQ(m_Tools.Take(), expected[1]);
    Form().mnuHelp_Click(3);
    EXPECT_EQ(m_Tools.Take(),
              std::vector<std::string>{"normal: x-terminal-emulator -e sh -c cat /etc/os-release; "
                                       "echo; uname -a; read -r _"});
    // The items without a tool are hidden and do nothing; neither do others.
    for (const int nItem : {5, 7})
    {
        // Items 5 and 7 have no tool on this platform: they are hidden and their clicks record
        // nothing.
        EXPECT_FALSE(m_Menus.Item(EMenu::mnuExtras, nItem).bVisible) << nItem;
        Form().mnuExtras_Click(nItem);
    }
    // Indexes outside any command, including 0 and -1, are ignored without a message.
    for (const int nItem : {0, 3, 4, 6, 13, -1})
        Form().mnuExtras_Click(nItem);
    for (const int nItem : {0, 5})
    {
        Form().mnuHelp_Click(nItem);
        Form().mnuLog_Click(nItem);
    }
    EXPECT_TRUE(m_Tools.Take().empty());
    EXPECT_TRUE(Messages().empty());

    // Without a terminal the services' state comes into the text window; the
    // event log passes over the failure.
    m_Tools.bStarts = false;
    // With no terminal starting, the status is run again for its output, while the journal's
    // failure passes without a message.
    Form().mnuExtras_Click(8);
    Form().mnuExtras_Click(9);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_Tools.Take(), (std::vector<std::string>{
                                  expected[0][0], "output: systemctl status TovcomHost RuviOpcServer",
                                  expected[1][0]}));
    // The OS-version command reports runtime error 53 when its terminal cannot start.
    Form().mnuHelp_Click(3);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Runtime error 53 in procedure "
                                                   "frmOPC.mnuHelp_Click : File not found"});
}

// Log item n asks for "LOG/LOGn.TXT" and finds the file whatever the letter case of the name on
// disk.
TEST_F(ToolCommandsTest, LogFilesResolvedWithoutRegardToCase)
{
    std::filesystem::create_directories(m_Folder.Path() / "LOG");
    std::ofstream(m_Folder.Path() / "LOG" / "Log1.txt") << "line\n";
    // Found as "Log1.txt" and opened under the name it has on disk.
    Form().mnuLog_Click(1);
    EXPECT_EQ(m_Tools.Take(), std::vector<std::string>{"open " + File("LOG/Log1.txt")});
    // Log2 is missing: nothing opens, and the message names the path in the case it was asked for.
    Form().mnuLog_Click(2);
    EXPECT_TRUE(m_Tools.Take().empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"The following file does not exist: " +
                                                   File("LOG/LOG2.TXT")});
    // A file that can be shown neither way: the error convention.
    m_Tools.bOpens = false;
    // A file that exists but cannot be opened reports runtime error 53 from mnuLog_Click.
    Form().mnuLog_Click(1);
    EXPECT_EQ(Messages().back(), "Runtime error 53 in procedure frmOPC.mnuLog_Click : File not found");
}

// With TAGSERVER_ROOT set, the LOG folder is looked for under that root rather than under the
// program folder.
TEST_F(ToolCommandsTest, LogFilesComeFromTheTagServersRootWhereTheEnvironmentNamesIt)
{
    const std::filesystem::path run = m_Folder.Path() / "run";
    std::filesystem::create_directories(run / "LOG");
    std::ofstream(run / "LOG" / "Log2.txt") << "line\n";
    {
        // The scoped variable is restored at the end of the block, so later tests see the
        // environment unchanged.
        const platform::test::CScopedVariable root("TAGSERVER_ROOT", run.string());
        Form().mnuLog_Click(2);
        Form().mnuLog_Click(1);
    }
    // Only Log2 exists under the root, so Log1 is reported missing there.
    EXPECT_EQ(m_Tools.Take(), std::vector<std::string>{"open " + (run / "LOG/Log2.txt").string()});
    EXPECT_EQ(Messages(), std::vector<std::string>{"The following file does not exist: " +
                                                   (run / "LOG/LOG1.TXT").string()});
    // The rest stays with the program: the help page beside the editor.
    EXPECT_EQ(Main().gszHelpFile, File("Tagforge_E.html"));
}

// The help page opens only when its file exists and can be opened. Every failure gives the same
// fixed message.
TEST_F(ToolCommandsTest, HelpOpensItsPageOrSays296)
{
    // Three messages are expected: for the missing file, for the failed open and for the empty
    // help path.
    const std::string sz296 = "Cannot open the PDF-File. Please install the Adobe PDF Reader.";
    EXPECT_EQ(Main().gszHelpFile, File("Tagforge_E.html"));
    // The file does not exist yet, so nothing is recorded.
    Form().mnuHelp_Click(1);
    EXPECT_TRUE(m_Tools.Take().empty());
    std::ofstream(File("Tagforge_E.html")) << "<html></html>";
    Form().mnuHelp_Click(1);
    EXPECT_EQ(m_Tools.Take(), std::vector<std::string>{"open " + File("Tagforge_E.html")});
    // With opening failing, the attempt is still recorded, and then the message follows.
    m_Tools.bOpens = false;
    Form().mnuHelp_Click(1);
    // An empty help path is a failure too, without any attempt.
    Main().gszHelpFile.clear();
    Form().mnuHelp_Click(1);
    EXPECT_EQ(m_Tools.Take(), std::vector<std::string>{"open " + File("Tagforge_E.html")});
    EXPECT_EQ(Messages(), std::vector<std::string>(3, sz296));
    // Help 2 and 4 and Extras 12 open their forms by name.
    Form().mnuHelp_Click(2);
    Form().mnuHelp_Click(4);
    Form().mnuExtras_Click(12);
    EXPECT_EQ(m_Tools.Take(), (std::vector<std::string>{"frmInfo", "frmFileInfo", "frmOptions"}));
}

// Reconfigure needs a loaded, unchanged project; Settle needs a loaded one.
TEST_F(ToolCommandsTest, ReconfigureAndSettleNeedAProject)
{
    // Without a project both commands open nothing and a single message results.
    Form().mnuExtras_Click(10);
    Form().mnuExtras_Click(11);
    EXPECT_TRUE(m_Tools.Take().empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "You need to load an OPC project before You can use this feature"});

    // The project path keeps its trailing "/", which the form expects when it builds file paths.
    Main().gszProjectPath = m_Folder.Path().string() + "/";
    Main().gOPC = std::make_shared<cOPC>();
    Main().gOPC->szFileName("Tagserver.ini");
    // Writes the project, so that afterwards it counts as unchanged.
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    Form().mnuExtras_Click(10);
    Form().mnuExtras_Click(11);
    Form().Toolbar1_ButtonClick(8);
    EXPECT_EQ(m_Tools.Take(), (std::vector<std::string>{"frmReconfig", "frmSettle", "frmReconfig"}));

    // Only a new network is a change too.
    auto pNetwork = std::make_shared<cNetwork>();
    pNetwork->szNetworkName("Cell");
    pNetwork->szFileName("Cell.ini");
    Main().gOPC->Networks().AddItem(pNetwork);
    // The added network makes the project count as changed, although no data flag was set by hand.
    ASSERT_TRUE(Main().gOPC->bOpcProjectDirty());
    Form().mnuExtras_Click(10);
    Form().Toolbar1_ButtonClick(8);
    Form().mnuExtras_Click(11);
    EXPECT_EQ(m_Tools.Take(), std::vector<std::string>{"frmSettle"});
    // Extras 10 and button 8 each give the "Please save" message, while Settle still opens.
    EXPECT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[1], "Please save OPC project before you reconfigure");
    EXPECT_EQ(Messages()[2], Messages()[1]);
}

// Toolbar buttons with no command of their own ignore the click for any tag value of button 6.
TEST_F(ToolCommandsTest, ToolbarButtonsWithoutACommandDoNothing)
{
    // 2 to 4 and 6 run the File and Edit commands and the tag list's delete;
    // the window test drives them.
    for (int nTag = 0; nTag <= 3; ++nTag)
    {
        // Button 6's tag decides what it does, so every value from 0 to 3 is tried with the other
        // buttons.
        m_Toolbar.SetTag(6, nTag);
        for (const int nButton : {1, 5, 7, 9, 0, -1})
            Form().Toolbar1_ButtonClick(nButton);
    }
    // Tag 3 on button 6 names no command.
    m_Toolbar.SetTag(6, 3);
    Form().Toolbar1_ButtonClick(6);
    // Button 8 without a project does nothing, as Extras 10.
    Form().Toolbar1_ButtonClick(8);
    // Button 8 without a project opens nothing and gives no message here.
    EXPECT_TRUE(m_Tools.Take().empty());
    EXPECT_TRUE(Messages().empty());
}

// Extras 2 before any save clears the warnings grid down to its header and shows it.
TEST_F(ToolCommandsTest, WriteErrorsBeforeAnySaveShowAnEmptyList)
{
    // A row left from earlier that the command must remove.
    Grid(EGrid::vsgWarnings).AddRow("2\tOven.csv\told");
    Form().mnuExtras_Click(2);
    EXPECT_EQ(Grid(EGrid::vsgWarnings).RowCount(), 1);
    EXPECT_EQ(m_Windows.switcher.Visible(), &Grid(EGrid::vsgWarnings));
    // Extras 1 also leaves only the header.
    Form().mnuExtras_Click(1);
    EXPECT_EQ(Grid(EGrid::vsgWarnings).RowCount(), 1);
}
} // namespace
} // namespace editor::test

namespace editor::test
{
namespace
{
// A project in memory with a network of each type 0 to 4 ("N0".."N4"), each
// with one device ("D0".."D4"), its tree built.
void AllKindsProject(IProjectTree& tree)
{
    // Replaces the project, dropping any earlier one.
    Main().gOPC = std::make_shared<cOPC>();
    // Network n+1 has type n. Its one device has the same file name as the network and a tag file
    // named after the device.
    for (int nType = 0; nType < 5; ++nType)
    {
        const std::string szType = std::to_string(nType);
        auto pNetwork = std::make_shared<cNetwork>();
        pNetwork->szNetworkName("N" + szType);
        pNetwork->szFileName("N" + szType + ".ini");
        pNetwork->nNetworkType(nType);
        Main().gOPC->Networks().AddItem(pNetwork);
        auto pDevice = std::make_shared<cDevice>();
        pDevice->szDeviceName("D" + szType);
        pDevice->szFileName("N" + szType + ".ini");
        pDevice->szTagFileName("D" + szType + ".csv");
        pDevice->nDeviceType(nType);
        pNetwork->Devices().AddItem(pDevice);
    }
    // Builds the tree: root "#1", networks "#1#n", devices "#1#n#1". Node tags are 0 for the root,
    // type+1 for networks and type+6 for devices.
    Main().gOPC->ShowTVWStructure(tree);
}

// OPCProjectSaveToDisk returns 3 when nothing was done, 0 when the project was written, 1 when the
// root file name is missing and 2 when the folder is missing.
TEST_F(MainFormTest, SaveStepTable)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    // bYes is queued as the answer to the one question the step may ask.
    struct SCase
    {
        bool bForce;
        bool bQueryOnSave;
        bool bChanged;
        bool bName;
        bool bFolder;
        bool bYes; // the answer to question 21
        std::int32_t nResult;
        bool bAsked;
        bool bWritten;
    };
    // Unchanged and not forced gives 3 without asking. Forced writes even when unchanged. A No to
    // question 21 gives 3. Changed with a Yes writes. A missing name gives 1, a missing folder 2.
    const SCase cases[] = {
        {false, false, false, true, true, true, 3, false, false},
        {true, false, false, true, true, true, 0, false, true},
        {true, true, false, true, true, false, 3, true, false},
        {false, true, true, true, true, true, 0, true, true},
        {false, false, true, false, true, true, 1, false, false},
        {false, false, true, true, false, true, 2, false, false},
        // The name is asked for before the folder.
        {false, true, true, false, false, true, 1, true, false},
    };
    int nCase = 0;
    for (const SCase& c : cases)
    {
        const std::filesystem::path folder = m_Folder.Path() / ("save" + std::to_string(++nCase));
        std::filesystem::create_directories(folder);
        // An empty project path is the missing folder of the table's sixth case.
        Main().gszProjectPath = c.bFolder ? folder.string() + "/" : "";
        Main().gbQueryOnSave = c.bQueryOnSave;
        Main().gOPC = std::make_shared<cOPC>();
        if (c.bName)
            Main().gOPC->szFileName("Tagserver.ini");
        Main().gOPC->bDataDirty(c.bChanged);
        m_Windows.notifier.Clear();
        m_Windows.notifier.QueueAnswer(c.bYes);

        // Question 21 comes only when gbQueryOnSave is set and the save would go ahead; in the
        // last case it comes before the name check fails.
        EXPECT_EQ(Form().OPCProjectSaveToDisk(c.bForce), c.nResult) << nCase;
        EXPECT_EQ(m_Windows.notifier.Questions(),
                  c.bAsked ? std::vector<std::string>{GetText(21)} : std::vector<std::string>{})
            << nCase;
        EXPECT_EQ(std::filesystem::exists(folder / "Tagserver.ini"), c.bWritten) << nCase;
        EXPECT_TRUE(m_Windows.notifier.Messages().empty()) << nCase;
        // The recent list takes the project whatever the result, as long as
        // it has a folder: a bare file name could not be opened again.
        if (c.bFolder)
            EXPECT_EQ(Form().szMRU(1), Main().gOPC->szFullName()) << nCase;
        else
            for (int nEntry = 1; nEntry <= 4; ++nEntry)
                EXPECT_NE(Form().szMRU(nEntry), Main().gOPC->szFullName()) << nCase;
        // The project stays changed only when it was changed and not written.
        EXPECT_EQ(Main().gOPC->bOpcProjectDirty(), c.bChanged && !c.bWritten) << nCase;
    }
    // No project: nothing to do, nothing entered.
    Main().gOPC.reset();
    // Without a project the step does nothing, asks nothing and returns 3.
    EXPECT_EQ(Form().OPCProjectSaveToDisk(true), 3);
}

// New, Save and Save as, with the messages for a missing folder (214) and a missing root file name
// (213).
TEST_F(MainFormTest, SaveCommandsAndTheirMessages)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    Main().gbQueryOnSave = false;
    // New: a project without a folder, changed from the start; the caption
    // names no project.
    Main().gszProjectPath = m_Folder.Path().string() + "/";
    m_View.szTitle = "Tagforge - (" + Main().gszProjectPath + "Tagserver.ini)";
    // New creates a changed project named "Tagserver.ini" with no folder. It clears the project
    // path and the caption's project part, and leaves only the root node, whose grid is shown.
    Form().mnuFile_Click(1);
    EXPECT_EQ(Main().gOPC->szFileName(), "Tagserver.ini");
    EXPECT_EQ(Main().gszProjectPath, "");
    EXPECT_EQ(m_View.szTitle, "Tagforge");
    EXPECT_TRUE(Main().gOPC->bOpcProjectDirty());
    EXPECT_EQ(m_Tree.Nodes().size(), 1u);
    EXPECT_EQ(Shown(), &Grid(EGrid::vsgOPC));
    // Save without a folder gives message 214 and writes nothing and adds no recent entry.
    Form().mnuFile_Click(3);
    EXPECT_EQ(m_Windows.notifier.Messages(), std::vector<std::string>{GetText(214)});
    EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "Tagserver.ini"));
    EXPECT_EQ(Form().szMRU(1), "");
    // The changed project without a folder stops New.
    const auto before = Main().gOPC;
    // New does not replace the changed project: saving it fails for lack of a folder, so the old
    // object stays.
    Form().mnuFile_Click(1);
    EXPECT_EQ(Main().gOPC, before);
    // 213 for a project without a root file name.
    Main().gOPC = std::make_shared<cOPC>();
    m_Windows.notifier.Clear();
    // Save on a project with no root file name gives 213.
    Form().mnuFile_Click(3);
    EXPECT_EQ(m_Windows.notifier.Messages(), std::vector<std::string>{GetText(213)});

    // Save as: Cancel and a folder that is missing end silently; a folder
    // gets its "/" and the project is written there.
    Main().gOPC->szFileName("Tagserver.ini");
    m_Windows.notifier.Clear();
    // The view returns no folder, which is Cancel: nothing happens.
    Form().mnuFile_Click(4);
    // A folder that does not exist is ignored without a message, and the project path stays empty.
    m_View.folder = (m_Folder.Path() / "missing").string();
    Form().mnuFile_Click(4);
    EXPECT_EQ(Main().gszProjectPath, "");
    // An existing folder gets "/" appended, and the project is written there. The recent list and
    // the caption take the full path.
    std::filesystem::create_directories(m_Folder.Path() / "plant");
    m_View.folder = (m_Folder.Path() / "plant").string();
    Form().mnuFile_Click(4);
    EXPECT_EQ(m_View.Calls().back(), "ChooseFolder(Wählen Sie einen Ordner aus)");
    EXPECT_EQ(Main().gszProjectPath, m_View.folder.value() + "/");
    EXPECT_TRUE(std::filesystem::exists(m_Folder.Path() / "plant" / "Tagserver.ini"));
    EXPECT_EQ(Form().szMRU(1), *m_View.folder + "/Tagserver.ini");
    EXPECT_EQ(m_View.szTitle, "Tagforge - (" + *m_View.folder + "/Tagserver.ini)");
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
    // Save as into the folder it has: written in place, caption and list as they were.
    m_View.szTitle = "unchanged";
    // Saving as into the folder the project already has writes in place without touching the
    // caption or the recent list.
    Form().mnuFile_Click(4);
    EXPECT_EQ(m_View.szTitle, "unchanged");
    EXPECT_EQ(Form().szMRU(2), "");
}

// A save whose network file cannot be written: question 206 offers the warnings, and the step
// still returns 0.
TEST_F(MainFormTest, SaveWarningsAreOfferedAndAFailedSaveStepStopsEveryCaller)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    Main().gbQueryOnSave = false;
    const std::string szRoot = CopyDemo("demo");
    Form().OPCProjectLoadFromDisk(szRoot);
    // A folder where the network file goes: that file cannot be written.
    std::filesystem::remove(m_Folder.Path() / "demo" / "Cell.ini");
    // A directory under the network file's name makes the write of that file fail.
    std::filesystem::create_directory(m_Folder.Path() / "demo" / "Cell.ini");
    m_Windows.notifier.Clear();
    m_Windows.notifier.QueueAnswer(true);
    // The Yes answer fills the warnings grid with more than its header.
    EXPECT_EQ(Form().OPCProjectSaveToDisk(true), 0);
    EXPECT_EQ(m_Windows.notifier.Questions(), std::vector<std::string>{GetText(206)});
    EXPECT_GT(Grid(EGrid::vsgWarnings).RowCount(), 1);

    // An unexpected error in the save step: its box only, and the callers stop.
    Main().gbQueryOnSave = true;
    // A changed project and the save question on make the next save ask, and that question is made
    // to fail.
    Main().gOPC->bDataDirty(true);
    const auto opened = Main().gOPC;
    // 0 is a direct save, and File 1 and 21 call it. In each case the only message comes from the
    // save step, and the caller goes on no further.
    for (const int nItem : {0, 1, 21})
    {
        m_Windows.notifier.Clear();
        // Only the next AskYesNo fails, so each round sets it again.
        m_Windows.notifier.FailAt("AskYesNo");
        if (nItem == 0)
            EXPECT_EQ(Form().OPCProjectSaveToDisk(false), kSaveFailed);
        else
            Form().mnuFile_Click(nItem);
        ASSERT_EQ(m_Windows.notifier.Messages().size(), 1u);
        EXPECT_NE(m_Windows.notifier.Messages()[0].find("frmOPC.OPCProjectSaveToDisk : "),
                  std::string::npos);
        EXPECT_EQ(Main().gOPC, opened);
    }
    EXPECT_EQ(m_Exit.nEnds, 0);
}

// The program folder's INI where it exists, else the project's folder, else
// the last project's, else the home folder.
TEST_F(MainFormTest, OpenDialogStartsInTheFirstOfItsFoldersThatExists)
{
    // The open dialog's start folder is taken from a fixed order of candidates.
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    const std::string szHome = (m_Folder.Path() / "home").string();
    std::filesystem::create_directory(szHome);
    const platform::test::CScopedVariable home("HOME", szHome);
    // Runs File 2 and cuts the recorded call at the first "|", leaving "ChooseOpenFile(" and the
    // folder.
    const auto startFolder = [this]
    {
        Form().mnuFile_Click(2);
        const std::string szCall = m_View.Calls().back();
        return szCall.substr(0, szCall.find('|'));
    };
    // With nothing else there, the home folder named by HOME.
    EXPECT_EQ(startFolder(), "ChooseOpenFile(" + szHome);
    const std::string szRoot = CopyDemo("demo");
    m_View.openFile = szRoot;
    m_Windows.notifier.SetDefaultAnswer(false);
    Form().mnuFile_Click(2);
    m_View.openFile.reset();
    // With a project loaded, its folder as the project path holds it, trailing "/" included.
    EXPECT_EQ(startFolder(), "ChooseOpenFile(" + (m_Folder.Path() / "demo").string() + "/");
    // The last project's folder once no project is loaded.
    Main().gOPC.reset();
    Main().gszProjectPath.clear();
    // With no project, the last project's folder, without a trailing "/".
    EXPECT_EQ(startFolder(), "ChooseOpenFile(" + (m_Folder.Path() / "demo").string());
    std::filesystem::create_directory(m_Folder.Path() / "INI");
    // An INI folder in the program folder takes precedence over all the others.
    EXPECT_EQ(startFolder(), "ChooseOpenFile(" + (m_Folder.Path() / "INI").string());
}

// Opening from the dialog and from recent entries, with and without changes in the current
// project.
TEST_F(MainFormTest, OpenAndRecentEntries)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    Main().gbQueryOnSave = true;
    const std::string szRoot = CopyDemo("demo");
    DropSimulation(m_Folder.Path() / "demo" / "Cell.ini");
    // The INI folder exists, so the dialog starts there.
    std::filesystem::create_directory(m_Folder.Path() / "INI");
    // Cancel in the open dialog ends the command silently.
    Form().mnuFile_Click(2);
    // Cancel leaves no project, and the dialog was called with the default name and the filter
    // text.
    EXPECT_EQ(m_View.Calls().back(), "ChooseOpenFile(" + (m_Folder.Path() / "INI").string() +
                                         "|Tagserver.ini|(OPC-Project))");
    EXPECT_FALSE(Main().gOPC);
    m_View.openFile = szRoot;
    m_Windows.notifier.SetDefaultAnswer(false);
    // The default answer No is used for the load-warnings question.
    Form().mnuFile_Click(2);
    ASSERT_TRUE(Main().gOPC);
    EXPECT_EQ(Main().gszProjectPath, (m_Folder.Path() / "demo").string() + "/");
    EXPECT_EQ(Main().gOPC->szFileName(), "TAGSERVER.ini");
    EXPECT_EQ(m_View.szTitle, "Tagforge - (" + szRoot + ")");
    EXPECT_EQ(Form().szMRU(1), szRoot);
    // Ten nodes for the demo's root, networks and devices; the root is selected, and its grid
    // shown.
    EXPECT_EQ(m_Tree.Nodes().size(), 10u);
    EXPECT_EQ(m_Tree.SelectedNode()->szKey, "#1");
    EXPECT_EQ(Shown(), &Grid(EGrid::vsgOPC));
    EXPECT_FALSE(Main().gOPC->bOpcProjectDirty());
    // The Cell's stations leave out Simulation: load warnings, not shown on No.
    EXPECT_EQ(m_Windows.notifier.Questions(), std::vector<std::string>{GetText(202)});

    // A recent entry whose file is gone: 201 with the path, the project stays.
    const auto opened = Main().gOPC;
    const std::string szGone = (m_Folder.Path() / "gone" / "Tagserver.ini").string();
    // Puts a path that does not exist into slot 1 and the demo into slot 2.
    Form().SetNewMRU(szGone);
    // Item 11 is slot 1. The missing file gives 201 with the path; the current project and the
    // entry stay.
    Form().mnuFile_Click(11);
    EXPECT_EQ(m_Windows.notifier.Messages(), std::vector<std::string>{GetText(201) + " " + szGone});
    EXPECT_EQ(Main().gOPC, opened);
    EXPECT_EQ(Form().szMRU(1), szGone);
    // Entry 2 opens the demo again in other letter case: no new entry.
    const std::string szOther = (m_Folder.Path() / "demo" / "tagserver.INI").string();
    // Same path as slot 2 but in other letter case, so no new entry is made.
    Form().SetNewMRU(szOther);
    EXPECT_EQ(Form().szMRU(1), szGone);
    // Item 12 opens slot 2, the demo, as a new project object.
    Form().mnuFile_Click(12);
    EXPECT_NE(Main().gOPC, opened);
    EXPECT_EQ(Main().gOPC->Networks().Count(), 3);

    // A changed project: question 21 first; No drops the changes.
    Main().gOPC->bDataDirty(true);
    m_Windows.notifier.Clear();
    m_Windows.notifier.QueueAnswer(false);
    // Question 21 comes first; No drops the changes, and New goes on to an empty project.
    Form().mnuFile_Click(1);
    EXPECT_EQ(m_Windows.notifier.Questions(), std::vector<std::string>{GetText(21)});
    EXPECT_TRUE(Main().gOPC->Networks().Count() == 0);
    // Closing the changed new project asks, and Yes without a folder keeps it open.
    m_Windows.notifier.Clear();
    m_Windows.notifier.SetDefaultAnswer(true);
    bool bCancel = false;
    // End and the close both try to save the changed new project. Without a folder each gives 214,
    // and the close is cancelled.
    Form().mnuFile_Click(21);
    // bCancel is set, and IProgramExit is not called.
    Form().Form_Unload(bCancel);
    EXPECT_TRUE(bCancel);
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{GetText(214), GetText(214)}));
    EXPECT_EQ(m_Exit.nEnds, 0);
}

// Stored entries keep their slots: a gap stays a gap, and its menu item is hidden.
TEST_F(MainFormTest, RecentListSlots)
{
    // Slot 2 is left empty between two stored entries.
    m_Settings["MRU\\MRU1"] = "/a/Tagserver.ini";
    m_Settings["MRU\\MRU3"] = "/c/Tagserver.ini";
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    // Item 10 is visible when any entry exists; items 11 to 14 follow their slots.
    const auto visible = [&](int nItem) { return m_Menus.Item(EMenu::mnuFile, nItem).bVisible; };
    EXPECT_TRUE(visible(10));
    EXPECT_TRUE(visible(11));
    EXPECT_FALSE(visible(12));
    EXPECT_TRUE(visible(13));
    EXPECT_FALSE(visible(14));
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuFile, 13), "/c/Tagserver.ini");
    // A duplicate in other letter case keeps the entry's place and case.
    Form().SetNewMRU("/C/TAGSERVER.INI");
    // The duplicate "/C/TAGSERVER.INI" adds nothing, and the stored case is kept.
    EXPECT_EQ(Form().szMRU(3), "/c/Tagserver.ini");
    EXPECT_EQ(Form().szMRU(1), "/a/Tagserver.ini");
    // A new path moves the gap down with the others.
    Form().SetNewMRU("/b/Tagserver.ini");
    // The new path shifts every slot down by one, the gap included, so slot 3 is now empty and
    // item 13 hidden.
    EXPECT_EQ(Form().szMRU(2), "/a/Tagserver.ini");
    EXPECT_EQ(Form().szMRU(3), "");
    EXPECT_EQ(Form().szMRU(4), "/c/Tagserver.ini");
    EXPECT_FALSE(visible(13));
}

// With no stored entry, items 10 to 14 are all hidden.
TEST_F(MainFormTest, RecentListAllEmpty)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    for (int nItem = 10; nItem <= 14; ++nItem)
        EXPECT_FALSE(m_Menus.Item(EMenu::mnuFile, nItem).bVisible) << nItem;
}

// Left-clicks on every node, in and out of test mode, set the Edit items, toolbar button 6, the
// shown grid and the current network and device from the node's tag.
TEST_F(MainFormTest, NodeClickTable)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    AllKindsProject(m_Tree);
    // A node of a kind outside 0 to 10.
    m_Tree.AddNode("#1", "#1#9", "Other", "NET", 11, true);
    // An extra node whose tag 11 is neither a network kind (1 to 5) nor a device kind (6 to 10).
    for (const bool bTest : {false, true})
        for (const auto& node : std::vector<CFakeProjectTree::SNode>(m_Tree.Nodes()))
        {
            Main().gbTest = bTest;
            const int nKind = node.nTag;
            // Preset before each press, so tag 7 and enabled surviving show that the press left
            // the button alone.
            m_Toolbar.SetTag(6, 7);
            m_Toolbar.SetEnabled(6, true);
            m_Windows.switcher.SetVisible(nullptr);
            m_Tree.UserPress(node.szKey, 1);
            // For example, "N2" has tag 3, so it is a network of type 2, shown in NetworkGrid(2),
            // and the current network is 3.
            const bool bNetwork = nKind >= 1 && nKind <= 5;
            const bool bDevice = nKind >= 6 && nKind <= 10;
            const std::string szAt = node.szText + (bTest ? " test" : "");
            EXPECT_EQ(EditEnabled(1), nKind == 0) << szAt;
            EXPECT_EQ(EditEnabled(2), bNetwork) << szAt;
            EXPECT_EQ(EditEnabled(3), bNetwork) << szAt;
            EXPECT_EQ(EditEnabled(4), bDevice) << szAt;
            EXPECT_EQ(EditEnabled(5), bNetwork || bDevice) << szAt;
            EXPECT_EQ(m_Menus.Item(EMenu::mnuEdit, 6).bVisible, bDevice && bTest) << szAt;
            // Tag 1 for a network, 2 for a device; any other node keeps the preset 7.
            EXPECT_EQ(m_Toolbar.Tag(6), bNetwork ? 1 : bDevice ? 2 : 7) << szAt;
            EXPECT_EQ(m_Toolbar.Enabled(6), bNetwork || bDevice) << szAt;
            const int nType = bNetwork ? nKind - 1 : nKind - 6;
            IGrid* pExpected = nKind == 0 ? &Grid(EGrid::vsgOPC)
                               : bNetwork ? &Grid(NetworkGrid(nType))
                               : bDevice  ? &Grid(DeviceGrid(nType))
                                          : nullptr;
            EXPECT_EQ(Shown(), pExpected) << szAt;
            // Each network holds one device, so the current device is 1 on device nodes and 0
            // elsewhere.
            EXPECT_EQ(Main().gnActNetwork, bNetwork || bDevice ? nType + 1 : 0) << szAt;
            EXPECT_EQ(Main().gnActDevice, bDevice ? 1 : 0) << szAt;
        }
    // The KVZ network grid has been filled by the clicks.
    EXPECT_EQ(Grid(EGrid::vsgTCPKVZNW).CellText(1, 1), "KVZ over TCP/IP");
    EXPECT_EQ(m_View.Calls().end(),
              std::find_if(m_View.Calls().begin(), m_View.Calls().end(),
                           [](const std::string& szCall) { return szCall.starts_with("Popup"); }));

    // The right button pops the Edit menu up once; the next left click does not.
    m_Tree.UserPress(KeyOf("N2"), 2);
    // The right button pops up the Edit menu, title 2, after the same updates as a left click.
    EXPECT_EQ(m_View.Calls().back(), "PopupMenu(2)");
    EXPECT_TRUE(EditEnabled(3));
    m_View.ClearCalls();
    m_Tree.UserPress(KeyOf("D2"), 1);
    EXPECT_TRUE(m_View.Calls().empty());

    // Without a project the menus and the button stay as they were.
    Main().gOPC.reset();
    // With no project, the press changes no menu item and pops nothing up, but it sets the current
    // network to 0.
    m_Tree.UserPress("#1", 2);
    EXPECT_TRUE(EditEnabled(4));
    EXPECT_TRUE(m_View.Calls().empty());
    EXPECT_EQ(Main().gnActNetwork, 0);
}

// Tree keys carry a network's number from when the tree was built, while the lookups return
// current positions.
TEST_F(MainFormTest, KeyLookups)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    AllKindsProject(m_Tree);
    // Positions and ids part ways once a network is gone.
    Main().gOPC->Networks().Remove(2);
    Main().gnActNetwork = 3;
    // After network 2 is removed, "#1#3" is at position 2 and "#1#5" at 4. "#1#2" and unknown or
    // empty keys give 0. A device key uses its network part, so "#1#4#1" gives 3.
    const std::pair<std::string, std::int32_t> networks[] = {
        {"#1", 0},   {"#1#1", 1},  {"#1#3", 2}, {"#1#5", 4},
        {"#1#2", 0}, {"#1#99", 0}, {"", 0},     {"#1#4#1", 3}};
    for (const auto& [szKey, nPosition] : networks)
        EXPECT_EQ(Form().GetNWIndexFromKey(szKey), nPosition) << szKey;
    // The device is looked for in the current network, whatever the key's network.
    const std::pair<std::string, std::int32_t> devices[] = {
        {"#1", 0}, {"#1#4", 0}, {"#1#4#1", 1}, {"#1#1#1", 1}, {"#1#4#2", 0}};
    // Only the device part counts, looked for in the current network 3, so "#1#1#1" gives 1 as
    // well. A missing device or a key without a device part gives 0.
    for (const auto& [szKey, nPosition] : devices)
        EXPECT_EQ(Form().GetDVCIndexFromKey(szKey), nPosition) << szKey;
    // With no current network, every device lookup gives 0.
    Main().gnActNetwork = 0;
    EXPECT_EQ(Form().GetDVCIndexFromKey("#1#4#1"), 0);
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
}

// Opening any main menu enables File 3 and 4 and Extras 1 and 2 only while a project exists.
TEST_F(MainFormTest, MenuTitlesFollowTheProject)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    const auto enabled = [&](EMenu menu, int nItem) { return m_Menus.Item(menu, nItem).bEnabled; };
    // Checked in both directions, from no project to one and back.
    for (const bool bProject : {false, true, false})
    {
        if (bProject)
            Main().gOPC = std::make_shared<cOPC>();
        else
            Main().gOPC.reset();
        // Preset, so the check shows that the titles leave Edit 1 alone.
        m_Menus.SetEnabled(EMenu::mnuEdit, 1, true);
        for (int nTitle = 1; nTitle <= 5; ++nTitle)
            Form().mnuMain_Click(nTitle);
        EXPECT_EQ(enabled(EMenu::mnuFile, 3), bProject);
        EXPECT_EQ(enabled(EMenu::mnuFile, 4), bProject);
        EXPECT_EQ(enabled(EMenu::mnuExtras, 1), bProject);
        EXPECT_EQ(enabled(EMenu::mnuExtras, 2), bProject);
        EXPECT_TRUE(enabled(EMenu::mnuEdit, 1));
    }
}
} // namespace
} // namespace editor::test

namespace editor::test
{
namespace
{
using Strings = std::vector<std::string>;

// The tree's keys on every kind of node: what runs, whatever the shift state.
TEST_F(MainFormTest, TreeKeys)
{
    // Key codes are checked on every kind of node in every shift state: key 46 asks the delete
    // question, 113 starts label editing, 13 does nothing.
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    Main().gbQueryOnDelete = true;
    m_Windows.notifier.SetDefaultAnswer(false);
    // A key on an empty tree must pass without failing.
    int nKey = 46;
    Form().tvwMain_KeyDown(nKey, 0); // an empty tree
    AllKindsProject(m_Tree);
    struct SCase
    {
        const char* szNode;
        int nKeyCode;
        int nShift;
        std::string szQuestion; // the delete question, "" for none
        bool bEditing;
    };
    // The root neither asks nor edits. A network asks 22 and a device 23, with the node's name
    // appended, whatever the shift state.
    const SCase cases[] = {
        {"OPC-Project", 46, 0, "", false},
        {"OPC-Project", 113, 0, "", false},
        {"N3", 46, 0, GetText(22) + " (N3)", false},
        {"N3", 46, 1, GetText(22) + " (N3)", false},
        {"N3", 113, 0, "", true},
        {"D4", 46, 1, GetText(23) + " (D4)", false},
        {"D4", 113, 2, "", true},
        {"D4", 13, 0, "", false},
    };
    for (const SCase& c : cases)
    {
        // Selects the node first, because the key handler acts on the selected node.
        m_Tree.UserPress(KeyOf(c.szNode), 1);
        m_Windows.notifier.Clear();
        m_Tree.ClearCalls();
        int nKeyCode = c.nKeyCode;
        Form().tvwMain_KeyDown(nKeyCode, c.nShift);
        const std::string szAt = std::string(c.szNode) + " " + std::to_string(c.nKeyCode);
        EXPECT_EQ(m_Windows.notifier.Questions(),
                  c.szQuestion.empty() ? Strings{} : Strings{c.szQuestion})
            << szAt;
        // The only call the tree may receive is StartLabelEdit.
        EXPECT_EQ(m_Tree.Calls() == Strings{"StartLabelEdit()"}, c.bEditing) << szAt;
        EXPECT_TRUE(m_Windows.notifier.Messages().empty()) << szAt;
    }
    // No answered the delete questions, so all five networks remain.
    EXPECT_EQ(Main().gOPC->Networks().Count(), 5);
}

// Each rename runs through the label-edit path and is accepted or rejected with one message. A
// rejected name puts the old text back on the node.
TEST_F(MainFormTest, RenameChecks)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    AllKindsProject(m_Tree);
    Main().gOPC->szFileName("Tagserver.ini");
    // 32 characters are accepted; 33 give 225.
    const std::string sz32(32, 'x');
    struct SCase
    {
        const char* szNode;
        std::string szText;
        std::string szMessage; // "" when accepted
    };
    // The cases run in order and depend on each other: "D4" -> "N3" is rejected because "D1" was
    // renamed "N3" earlier.
    const SCase cases[] = {
        {"D0", sz32 + "y", GetText(225) + " (" + sz32 + "y)"},
        {"D0", "a/b", GetText(224) + " (a/b)"},
        {"D0", "", GetText(223) + " ()"},
        {"D0", "a\\b", GetText(224) + " (a\\b)"},
        {"D0", "a;b", GetText(224) + " (a;b)"},
        {"D0", "d0", GetText(211) + " (d0)"},
        {"D0", "D3", GetText(211) + " (D3)"},
        {"D0", "d4.csv", ""}, // a tag file "d4.csv.csv" is free
        {"N1", "n1", GetText(210) + " (n1)"},
        {"N1", "N2", GetText(210) + " (N2)"},
        {"N1", "TAGSERVER", GetText(212) + " (TAGSERVER.ini)"},
        {"D2", sz32, ""},     // 32 characters
        {"N1", "D2", ""},     // a network may bear a device's name
        {"N3", "Line 3", ""}, // blanks are no problem for a file name
        {"D1", "N3", ""},     // and a device a network's
        {"D4", "N3", GetText(211) + " (N3)"},
    };
    for (const SCase& c : cases)
    {
        const std::string szKey = KeyOf(c.szNode);
        ASSERT_FALSE(szKey.empty()) << c.szNode;
        m_Tree.UserPress(szKey, 1);
        m_Windows.notifier.Clear();
        // Key 113 on the selected node starts the label edit.
        m_Tree.UserKey(113);
        ASSERT_TRUE(m_Tree.EditingLabel());
        // Ends the edit with the new text, which the form checks.
        m_Tree.UserEndLabelEdit(c.szText);
        const auto& node = *std::find_if(m_Tree.Nodes().begin(), m_Tree.Nodes().end(),
                                         [&](const auto& n) { return n.szKey == szKey; });
        const std::string szAt = std::string(c.szNode) + " -> " + c.szText;
        EXPECT_EQ(m_Windows.notifier.Messages(),
                  c.szMessage.empty() ? Strings{} : Strings{c.szMessage})
            << szAt;
        // Accepted, the node shows the new text; rejected, it keeps its old one.
        EXPECT_EQ(node.szText, c.szMessage.empty() ? c.szText : c.szNode) << szAt;
    }
    // The renamed ones: file names follow, nothing else does.
    const cNetworks& networks = Main().gOPC->Networks();
    // Renaming network 2 renames its file and the file names of its devices. The tag file follows
    // the device's own name, so "d4.csv" gives "d4.csv.csv".
    EXPECT_EQ(networks.Network(2)->szNetworkName(), "D2");
    EXPECT_EQ(networks.Network(2)->szFileName(), "D2.ini");
    EXPECT_EQ(networks.Network(2)->Devices().Device(1)->szFileName(), "D2.ini");
    EXPECT_EQ(networks.Network(2)->Devices().Device(1)->szDeviceName(), "N3");
    EXPECT_EQ(networks.Network(2)->Devices().Device(1)->szTagFileName(), "N3.csv");
    // A blank in the name carries over into the file name unchanged.
    EXPECT_EQ(networks.Network(4)->szFileName(), "Line 3.ini");
    EXPECT_EQ(networks.Network(3)->Devices().Device(1)->szTagFileName(), sz32 + ".csv");
    EXPECT_EQ(networks.Network(1)->Devices().Device(1)->szTagFileName(), "d4.csv.csv");
    EXPECT_EQ(networks.Network(1)->Devices().Device(1)->szFileName(), "N0.ini");
    // The renamed network's grid shows its new file name.
    m_Tree.UserPress(KeyOf("Line 3"), 1);
    // Clicking the renamed type 3 network shows its new file name, and the network counts as
    // changed.
    EXPECT_EQ(Grid(EGrid::vsgTCPRWNW).CellText(2, 1), "Line 3.ini");
    EXPECT_TRUE(networks.Network(4)->bDataDirty());
}

// Edit 1 and 3 add networks and devices from the create form; Edit 2 and 4 delete the selected
// ones.
TEST_F(MainFormTest, AddAndDeleteNetworksAndDevices)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    Main().gbQueryOnDelete = false;
    Form().mnuFile_Click(1);
    cNetworks& networks = Main().gOPC->Networks();
    // Sets the create form's answer, clears the notifier and runs the Edit item.
    const auto add = [&](int nItem, const std::string& szName, int nType = 0)
    {
        m_View.created = {false, szName, nType};
        m_Windows.notifier.Clear();
        Form().mnuEdit_Click(nItem);
    };
    // MPI COM ports: one above the highest, other types never count.
    add(1, "M1");
    add(1, "M2");
    // M2's COM port is set to 3, so the next MPI network should get 4.
    ASSERT_TRUE(networks.Network(2)->nMPI_COMPort(3));
    // R1 has type 3 and gets COM port 0; other types never count toward the next port.
    add(1, "R1", 3);
    add(1, "M3");
    EXPECT_EQ(m_View.Calls().back(), "ShowCreateForm(0)");
    // M1 got 1 and M3 got 4, one above the highest MPI port; the create form ran in mode 0.
    EXPECT_EQ(networks.Network(1)->nMPI_COMPort(), 1);
    EXPECT_EQ(networks.Network(3)->nMPI_COMPort(), 0);
    EXPECT_EQ(networks.Network(4)->nMPI_COMPort(), 4);
    EXPECT_EQ(networks.Network(4)->szFileName(), "M3.ini");
    EXPECT_EQ(m_Tree.Nodes().back().szKey, "#1#4");
    EXPECT_EQ(m_Tree.Nodes().back().nTag, 1);
    // R1's node at index 3 has tag 4, type 3 plus 1.
    EXPECT_EQ(m_Tree.Nodes()[3].nTag, 4);
    // The root stays selected and shown.
    EXPECT_EQ(m_Tree.SelectedNode()->szKey, "#1");
    EXPECT_EQ(Shown(), &Grid(EGrid::vsgOPC));
    // Network names clash ignoring case, which gives 210. The root file's name with ".ini"
    // appended gives 212.
    add(1, "m1");
    EXPECT_EQ(m_Windows.notifier.Messages(), Strings{GetText(210) + " (m1)"});
    add(1, "tagserver");
    EXPECT_EQ(m_Windows.notifier.Messages(), Strings{GetText(212) + " (tagserver.ini)"});
    // A true first field adds no network, so the count stays 4.
    m_View.created = {true, "X", 0};
    Form().mnuEdit_Click(1);
    EXPECT_EQ(networks.Count(), 4);

    // MPI slave numbers in M1: 2, then one above the highest; 29 below the
    // own address 30 leaves a new device 0 after message 229.
    m_Tree.UserPress("#1#1", 1);
    // Devices in M1 start at slave number 2.
    add(3, "P1");
    add(3, "P2");
    cDevices& devices = networks.Network(1)->Devices();
    // P2 is set to 5, so P3 gets 6, one above the highest.
    ASSERT_TRUE(devices.Device(2)->nMPI_SlaveNo(5));
    add(3, "P3");
    EXPECT_EQ(m_View.Calls().back(), "ShowCreateForm(1)");
    EXPECT_EQ(devices.Device(1)->nMPI_SlaveNo(), 2);
    EXPECT_EQ(devices.Device(3)->nMPI_SlaveNo(), 6);
    // With 29 as the highest, no free number below the own address 30 is left: message 229, and
    // the new device gets 0.
    ASSERT_TRUE(devices.Device(3)->nMPI_SlaveNo(29));
    add(3, "P4");
    EXPECT_EQ(m_Windows.notifier.Messages(), Strings{GetText(229)});
    ASSERT_EQ(devices.Count(), 4);
    EXPECT_EQ(devices.Device(4)->nMPI_SlaveNo(), 0);
    // A device takes its network's file name and a tag file named after itself.
    EXPECT_EQ(devices.Device(4)->szFileName(), "M1.ini");
    EXPECT_EQ(devices.Device(4)->szTagFileName(), "P4.csv");
    EXPECT_EQ(m_Tree.Nodes().back().szKey, "#1#1#4");
    EXPECT_EQ(m_Tree.Nodes().back().nTag, 6);
    EXPECT_EQ(m_Tree.SelectedNode()->szKey, "#1#1");
    EXPECT_EQ(Shown(), &Grid(EGrid::vsgMPINW));
    // A name of this network: both checks say so; no device.
    add(3, "p1");
    // A name already in this network fails both checks, so 211 comes twice and no device is added.
    EXPECT_EQ(m_Windows.notifier.Messages(), Strings(2, GetText(211) + " (p1)"));
    // A name of another network's device: once.
    m_Tree.UserPress("#1#3", 1);
    // In R1, a device name taken in M1 is reported once.
    add(3, "P2");
    EXPECT_EQ(m_Windows.notifier.Messages(), Strings{GetText(211) + " (P2)"});
    // A type 3 device gets slave number 0.
    add(3, "RW1", 3);
    EXPECT_EQ(networks.Network(3)->Devices().Device(1)->nDeviceType(), 3);
    EXPECT_EQ(networks.Network(3)->Devices().Device(1)->nMPI_SlaveNo(), 0);
    EXPECT_EQ(devices.Count(), 4);

    // Deletes without the question: the tree is rebuilt with the root clicked.
    m_Tree.UserPress("#1#1#2", 1);
    // Without the question the delete goes through, and the tree is rebuilt with the root clicked.
    Form().mnuEdit_Click(4);
    EXPECT_TRUE(m_Windows.notifier.Questions().empty());
    EXPECT_EQ(devices.Count(), 3);
    EXPECT_TRUE(networks.Network(1)->bDataDirty());
    EXPECT_EQ(m_Tree.SelectedNode()->szKey, "#1");
    EXPECT_EQ(Main().gnActNetwork, 0);
    EXPECT_EQ(Shown(), &Grid(EGrid::vsgOPC));
    EXPECT_EQ(KeyOf("P2"), "");
    // Networks are deleted from the last to the first; each delete leaves only the root selected.
    for (int n = 4; n >= 1; --n)
    {
        m_Tree.UserPress("#1#" + std::to_string(n), 1);
        Form().mnuEdit_Click(2);
    }
    EXPECT_EQ(networks.Count(), 0);
    EXPECT_EQ(m_Tree.Nodes().size(), 1u);
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());
    // Item 6 shows the test form.
    Form().mnuEdit_Click(6);
    EXPECT_EQ(m_View.Calls().back(), "ShowTestForm()");
}

// The context menu's command runs inside the node click; a delete there ends
// with the root selected and shown.
TEST_F(MainFormTest, DeleteFromTheContextMenu)
{
    // Edit 4 is chosen from the context menu raised by a right-click. D1 sits in network 2, whose
    // only device it is.
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    Main().gbQueryOnDelete = false;
    AllKindsProject(m_Tree);
    // The choice runs inside the popup, that is, inside the node click.
    m_View.popupChoice = [&] { Form().mnuEdit_Click(4); };
    // After the delete the tree shows the root as after a plain delete, and Edit 1 is enabled for
    // it.
    m_Tree.UserPress(KeyOf("D1"), 2);
    EXPECT_EQ(Main().gOPC->Networks().Network(2)->Devices().Count(), 0);
    EXPECT_EQ(m_Tree.SelectedNode()->szKey, "#1");
    EXPECT_EQ(Main().gnActNetwork, 0);
    EXPECT_EQ(Shown(), &Grid(EGrid::vsgOPC));
    EXPECT_TRUE(EditEnabled(1));
    EXPECT_EQ(m_Windows.notifier.Messages(), Strings{});
}
} // namespace
} // namespace editor::test
