// The main window's procedures over recording fakes with the real texts:
// start-up, settings, the language list, the language switch, the static
// texts, the font size and the close.

#include "editor/forms/OnlineForm.h"
#include "editor/forms/tests/FakeOPCDataControl.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/mainwindow/MainForm.h"
#include "editor/mainwindow/Settings.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

namespace editor::test
{
namespace
{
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
    CFakeMenus()
    {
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
    SItem& Item(EMenu menu, int nIndex)
    {
        auto& items = m_Items[menu];
        if (!items.contains(nIndex))
            Raise(errSubscript);
        return items[nIndex];
    }
    const SItem& Item(EMenu menu, int nIndex) const
    {
        return const_cast<CFakeMenus*>(this)->Item(menu, nIndex);
    }
    int ItemCount(EMenu menu) const override
    {
        const auto& items = m_Items.at(menu);
        return items.empty() ? 0 : items.rbegin()->first;
    }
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

class CFakeToolbar final : public IToolbar
{
public:
    bool Enabled(int n) const override { return m_Enabled.at(n); }
    void SetEnabled(int n, bool b) override { m_Enabled.at(n) = b; }
    int Tag(int n) const override { return m_Tags.at(n); }
    void SetTag(int n, int nTag) override { m_Tags.at(n) = nTag; }
    void SetToolTip(int n, std::string_view sz) override { m_ToolTips.at(n) = sz; }
    const std::string& ToolTip(int n) const { return m_ToolTips.at(n); }

private:
    std::array<bool, 9> m_Enabled{true, true, true, true, true, true, true, true, true};
    std::array<int, 9> m_Tags{};
    std::array<std::string, 9> m_ToolTips{};
};

class CFakeView final : public IMainView, public CRecorder
{
public:
    CFakeView() : CRecorder("view") {}
    void SetTitle(std::string_view sz) override { szTitle = sz; }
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

    std::string szTitle;
    SWindowRect rect;
    bool bNormal = true;
    double dSplitHorz = 0;
    double dSplitVert = 0;
};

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

class CFakeLibraries final : public IEditorLibraries
{
public:
    std::filesystem::path Folder() const override { return "/opt/ruvi/bin"; }
    bool BindTexts() override { return bTexts; }
    bool CallParser() override { return bParser; }
    bool bTexts = true;
    bool bParser = true;
};

class CCountingExit final : public IProgramExit
{
public:
    void End() override { ++nEnds; }
    int nEnds = 0;
};

class CNoVisibility final : public IControlVisibility
{
public:
    void SetGridVisible(EGrid, bool) override {}
    void SetLabelVisible(EListLabel, bool) override {}
};

class MainFormTest : public ::testing::Test
{
protected:
    MainFormTest()
    {
        for (std::size_t i = 0; i < kGridCount; ++i)
        {
            m_Fakes.push_back(std::make_unique<CFakeGrid>(
                std::string(GridName(static_cast<EGrid>(i))), std::vector<std::string>(2)));
            m_Grids.Set(static_cast<EGrid>(i), *m_Fakes.back());
        }
        // As GUI_Init leaves the lists.
        Grid(EGrid::vsgTags).SetColCount(kTagColumns);
        Grid(EGrid::vsgWarnings).SetColCount(kWarningColumns);
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
    }
    ~MainFormTest() override { ::unsetenv("RUVI_REGISTRY_HKLM"); }

    void WriteLanguages(const std::string& szLines)
    {
        std::ofstream(m_Folder.Path() / "Tagforge.INI", std::ios::binary) << "[Languages]\r\n"
                                                                          << szLines;
    }
    frmOPC& Form()
    {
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
    std::unique_ptr<frmOPC> m_pForm;
};

TEST(SettingsTexts, Conversions)
{
    CFakeWindows windows;
    const std::pair<const char*, int> leading[] = {{"8,25", 8},  {"11.6", 12}, {"12,5", 12},
                                                   {"12.5", 12}, {"13.5", 14}, {"abc", 0},
                                                   {" 20 ", 20}, {"", 0}};
    for (const auto& [szText, nWhole] : leading)
        EXPECT_EQ(LeadingWhole(szText), nWhole) << szText;
    EXPECT_TRUE(TruthValue("true"));
    EXPECT_TRUE(TruthValue("TRUE"));
    EXPECT_FALSE(TruthValue("False"));
    EXPECT_TRUE(TruthValue("-1"));
    EXPECT_FALSE(TruthValue("0"));
    EXPECT_THROW(TruthValue("yes"), CRuntimeError);
    EXPECT_EQ(WholeNumber("7"), 7);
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

TEST(SettingsTexts, LanguageBlocks)
{
    using Items = std::vector<SLanguageItem>;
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
    for (const auto& [szBlock, items] : cases)
        EXPECT_EQ(LanguageItems(szBlock, "German", "English"), items);
    EXPECT_THROW(LanguageItems("   ", "German", "English"), CRuntimeError);
}

TEST_F(MainFormTest, StartWithoutStoredSettings)
{
    WriteLanguages("&Deutsch=7,Tagforge_D.html\r\n&English=9,Tagforge_E.html\r\n");
    ASSERT_TRUE(Form().Form_Load({"tagforge-words", "-test -demo", "/DEMO"}));

    EXPECT_TRUE(Main().gbTest);
    EXPECT_TRUE(Main().gbDemo);
    EXPECT_EQ(m_View.Calls().front(), "ProcessEvents()");
    EXPECT_EQ(m_View.rect, (SWindowRect{500, 500, 12000, 10000}));
    EXPECT_EQ(m_View.dSplitHorz, 2000);
    EXPECT_EQ(m_View.dSplitVert, 2000);
    EXPECT_EQ(Form().nFontSize(), 8);
    EXPECT_TRUE(m_Menus.Checked(EMenu::mnuSize, 1));
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuSize, 2));
    EXPECT_EQ(Main().gnLanguage, 9);
    EXPECT_EQ(Main().gszHelpFile, File("Tagforge_E.html"));
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuLanguage, 2), "&English");
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuLanguage, 1));
    EXPECT_TRUE(m_Menus.Checked(EMenu::mnuLanguage, 2));
    EXPECT_TRUE(Main().gbShowHint && Main().gbQueryOnDelete && Main().gbQueryOnSave);
    EXPECT_EQ(m_View.szTitle, "Tagforge");
    EXPECT_EQ(Grid(EGrid::vsgOPC).CellText(1, 0), "Filename");
    EXPECT_FALSE(m_Menus.Item(EMenu::mnuEdit, 6).bVisible);
    EXPECT_FALSE(m_Toolbar.Enabled(6));
    // "-TEST" skips the probe: item and button keep their state.
    EXPECT_TRUE(m_Menus.Item(EMenu::mnuExtras, 10).bEnabled);
    EXPECT_TRUE(m_Windows.notifier.Messages().empty()) << m_Windows.notifier.Messages()[0];
}

TEST_F(MainFormTest, ProbeOfTheTagServerEnablesReconfigure)
{
    ASSERT_TRUE(Form().Form_Load({}));
    EXPECT_FALSE(m_Menus.Item(EMenu::mnuExtras, 10).bEnabled);
    EXPECT_FALSE(m_Toolbar.Enabled(8));
    // Without a list file: the two default items.
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuLanguage, 1), "German");
    EXPECT_EQ(m_Menus.Tag(EMenu::mnuLanguage, 2), "9");
    EXPECT_EQ(Main().gszHelpFile, File("OPC_D.PDF")) << "the tag names no help file";
}

TEST_F(MainFormTest, LanguageTags)
{
    struct SCase
    {
        std::string szTag;
        int nLanguage;
        std::string szHelp;
    };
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
    m_Menus.SetTag(EMenu::mnuLanguage, 1, "");
    Form().mnuLanguage_Click(1);
    EXPECT_EQ(Main().gnLanguage, 7);
    ASSERT_EQ(m_Windows.notifier.Messages().size(), 1u);
    EXPECT_TRUE(m_Windows.notifier.Messages()[0].ends_with(
        " 9 in Prozedur frmOPC.mnuLanguage_Click : Subscript out of range"))
        << m_Windows.notifier.Messages()[0];
}

TEST_F(MainFormTest, StoredLanguageThatIsNoNumber)
{
    Main().gnLanguage = 0;
    m_Settings["Settings\\Language"] = "abc";
    m_Settings["Settings\\Fontsize"] = "12,5";
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));

    EXPECT_EQ(m_Windows.notifier.Messages().size(), 1u);
    EXPECT_NE(m_Windows.notifier.Messages()[0].find("frmOPC.GetSettings : "), std::string::npos);
    EXPECT_EQ(Main().gnLanguage, 0);
    EXPECT_EQ(Main().gszHelpFile, "");
    EXPECT_EQ(Form().nFontSize(), 12);
    EXPECT_TRUE(Main().gbQueryOnDelete) << "the delete question stays on";
    EXPECT_FALSE(Main().gbQueryOnSave);
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuLanguage, 1));
    EXPECT_EQ(Grid(EGrid::vsgOPC).FontSize(), 12);
}

TEST_F(MainFormTest, StaticTextsControlByControl)
{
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
    for (const auto& [menu, nIndex, szCaption] : captions)
        EXPECT_EQ(m_Menus.Caption(menu, nIndex), szCaption)
            << static_cast<int>(menu) << " " << nIndex;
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
    EXPECT_EQ(m_View.szTitle, "Tagforge");
    EXPECT_EQ(Grid(EGrid::vsgWarnings).RowText(0), "Type|File|Text");
}

TEST_F(MainFormTest, FontSizeMenu)
{
    Form().mnuSize_Click(2);
    EXPECT_EQ(Form().nFontSize(), 12);
    EXPECT_FALSE(m_Menus.Checked(EMenu::mnuSize, 1));
    EXPECT_TRUE(m_Menus.Checked(EMenu::mnuSize, 2));
    for (const auto& pGrid : m_Fakes)
        EXPECT_EQ(pGrid->FontSize(), 12) << pGrid->Name();
    EXPECT_EQ(m_Tree.FontSize(), 12);
    // A failing grid leaves the later ones as they were.
    Grid(EGrid::vsgH1DVC).FailAt("SetFontSize");
    Form().mnuSize_Click(1);
    EXPECT_EQ(Grid(EGrid::vsgMPIDVC).FontSize(), 8);
    EXPECT_EQ(Grid(EGrid::vsgTCPISODVC).FontSize(), 12);
    EXPECT_EQ(m_Tree.FontSize(), 12);
    EXPECT_EQ(m_Windows.notifier.Messages().size(), 1u);
}

TEST_F(MainFormTest, CloseWithoutAProjectWritesTheSettingsTwiceAndEnds)
{
    ASSERT_TRUE(Form().Form_Load({"-TEST"}));
    m_View.rect = {100, 200, 9000, 6000};
    m_View.dSplitHorz = 2500.5;
    Form().mnuSize_Click(2);
    bool bCancel = false;
    Form().Form_Unload(bCancel);

    EXPECT_FALSE(bCancel);
    EXPECT_EQ(m_Exit.nEnds, 1);
    EXPECT_EQ(m_Settings.nWrites, 2 * 11) << "no recent list";
    EXPECT_EQ(m_Settings["Settings\\Left"], "100");
    EXPECT_EQ(m_Settings["Settings\\Height"], "6000");
    EXPECT_EQ(m_Settings["Settings\\SplitHorz"], "2500.5");
    EXPECT_EQ(m_Settings["Settings\\SplitVert"], "2000");
    EXPECT_EQ(m_Settings["Settings\\Fontsize"], "12");
    EXPECT_EQ(m_Settings["Settings\\Language"], "9");
    EXPECT_EQ(m_Settings["Settings\\QueryOnDelete"], "True");
    EXPECT_FALSE(m_Settings.values.contains("ROZIZUDOVARE\\MRU\\MRU1"));
    // A maximized window keeps the rectangle it had.
    m_View.bNormal = false;
    m_View.rect = {0, 0, 20000, 15000};
    Form().SetNewMRU("/plant/Tagserver.ini");
    Form().Form_Unload(bCancel);
    EXPECT_EQ(m_Settings["Settings\\Width"], "9000");
    EXPECT_EQ(m_Settings["MRU\\MRU1"], "/plant/Tagserver.ini");
    EXPECT_EQ(m_Settings["MRU\\MRU4"], "");
}

TEST_F(MainFormTest, MissingParserLibraryEndsWithoutSettings)
{
    m_Libraries.bParser = false;
    EXPECT_FALSE(Form().Form_Load({}));
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{"Die Datei 'Tagparse.so' konnte nicht im Verzeichnis "
                                        "/opt/ruvi/bin gefunden werden. Die Anwendung wird "
                                        "beendet."}));
    EXPECT_EQ(m_Exit.nEnds, 1);
    EXPECT_EQ(m_Settings.nWrites, 0);
    m_Libraries.bTexts = false;
    m_Windows.notifier.ClearCalls();
    EXPECT_FALSE(Form().Form_Load({}));
    EXPECT_NE(m_Windows.notifier.Messages().back().find("'Tagforge.so'"), std::string::npos);
}

TEST_F(MainFormTest, RecentList)
{
    for (const char* szPath :
         {"/a/T.ini", "/b/T.ini", "/c/T.ini", "/A/t.INI", "/d/T.ini", "/e/T.ini"})
        Form().SetNewMRU(szPath);
    EXPECT_EQ(Form().szMRU(1), "/e/T.ini");
    EXPECT_EQ(Form().szMRU(4), "/b/T.ini");
    EXPECT_EQ(m_Menus.Caption(EMenu::mnuFile, 11), "/e/T.ini");
    EXPECT_TRUE(m_Menus.Item(EMenu::mnuFile, 10).bVisible);
}
class CShownOnlineWindow final : public forms::IOnlineWindow
{
public:
    void SetCaptions(const forms::SOnlineCaptions&) override {}
    void SetLabel(int nIndex, std::string_view szText) override { labels[nIndex] = szText; }
    void ShowModal() override { ++nShown; }
    std::map<int, std::string> labels;
    int nShown = 0;
};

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
    pDevice->Tags().ReadText("Level;MW10;RW\r\nSpeed;MW12;RO\r\n", 0, 1);
    Main().gnActNetwork = 1;
    Main().gnActDevice = 1;
    CFakeGrid& vsgTags = Grid(EGrid::vsgTags);
    pDevice->Tags().Show(vsgTags, 0);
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

    vsgTags.SelectCell(2, 1);
    Form().mnuTest_Click(1, frmOnline);
    EXPECT_EQ(nControls, 1);
    EXPECT_EQ(window.nShown, 1);
    EXPECT_EQ(frmOnline.szTag(), "CPU1/Speed");
    EXPECT_EQ(window.labels[forms::lblItemId], "CPU1/Speed");
    EXPECT_EQ(window.labels[forms::lblAddress], "MW12");
    EXPECT_EQ(window.labels[forms::lblAccessRight], "RO");
    EXPECT_FALSE(frmOnline.IsLoaded());
    EXPECT_TRUE(m_Windows.notifier.Messages().empty());

    // A key the list does not hold: the list's lookup reports, then the command.
    vsgTags.SetCellText(1, 0, "Gone");
    vsgTags.SelectCell(1, 1);
    Form().mnuTest_Click(1, frmOnline);
    EXPECT_EQ(window.nShown, 1);
    EXPECT_EQ(m_Windows.notifier.Messages(),
              (std::vector<std::string>{
                  "Runtime error 5 in procedure cTags.Get_Tag : Invalid procedure call or argument",
                  "Runtime error 91 in procedure frmOPC.mnuTest_Click : Object variable or With "
                  "block variable not set"}));
}
} // namespace
} // namespace editor::test
