// The tag list's handlers on the fake grid over a copy of the demo project,
// with the real tag list, the real parser library and the English texts.

#include "editor/grids/TagList.h"

#include "editor/grids/GridLayout.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/tests/ProjectFixture.h"
#include "opcserver/tests/TagServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace editor
{
namespace
{
using Strings = std::vector<std::string>;

class CFakeTagListHost final : public ITagListHost
{
public:
    explicit CFakeTagListHost(const IGrid& grid) : m_Grid(grid) {}
    void SetDeleteButtonTag(int nTag) override { nButtonTag = nTag; }
    void SetDeleteButtonEnabled(bool bEnabled) override { bButtonEnabled = bEnabled; }
    void PopupTagMenu(int, int) override
    {
        popups.push_back(std::to_string(m_Grid.Row()) + "," + std::to_string(m_Grid.Col()));
    }
    void PostTabKey() override { ++nTabs; }

    int nButtonTag = -1;
    bool bButtonEnabled = false;
    // The current cell at each popup.
    Strings popups;
    int nTabs = 0;

private:
    const IGrid& m_Grid;
};

const std::string kTagExists = " (The tag already exists)";
const std::string kNameTooLong = "The description may only be 32 characters long";
const std::string kInvalidCharacters = "The description contains invalid characters";
const std::string kNameEmpty = "The desciption may nt be empty";
const std::string kInvalidTarget = "The target is invalid";
const std::string kAccessRange = "Error setting value. The valid range for this Value is: RO / RW";

class TagListTest : public test::CProjectFixture
{
protected:
    TagListTest()
    {
        for (const auto& entry : std::filesystem::directory_iterator(EDITOR_EXAMPLES "/demo"))
            if (entry.path().extension() != ".md")
                std::filesystem::copy_file(entry.path(), m_Folder.Path() / entry.path().filename());
        m_Grid.SetFixedCols(1);
        m_Grid.SetEvents(m_List.Events());
        Open();
    }
    // The main window's Open of the demo, Oven shown.
    void Open()
    {
        cOPC& project = NewProject("TAGSERVER.ini");
        project.Refresh();
        for (const auto& pNetwork : project.Networks())
            for (std::int32_t n = 1; n <= pNetwork->Devices().Count(); ++n)
                if (pNetwork->Devices().Device(n)->szDeviceName() == "Oven")
                {
                    Main().gnActNetwork = pNetwork->nID();
                    Main().gnActDevice = n;
                }
        Show();
    }
    cDevice& Oven() { return ActDevice(); }
    void Show() { Oven().Tags().Show(m_Grid, Oven().nDeviceType()); }
    // The user types the text into the cell and confirms it with Enter.
    void Edit(int nRow, int nCol, const std::string& szText)
    {
        m_Grid.SelectCell(nRow, nCol);
        if (szText.empty())
        {
            m_Grid.UserKey(113);
            m_Grid.UserKey(8);
        }
        else
            m_Grid.UserType(szText);
        m_Grid.UserKey(13);
    }
    Strings Names()
    {
        Strings names;
        for (const auto& pTag : Oven().Tags())
            names.push_back(pTag->szTag());
        return names;
    }
    int LastRow() const { return m_Grid.RowCount() - 1; }
    // The messages since the last ForgetMessages.
    Strings Messages() const
    {
        const Strings& all = m_Windows.notifier.Messages();
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(m_nSeen), all.end());
    }
    void ForgetMessages() { m_nSeen = m_Windows.notifier.Messages().size(); }

    std::size_t m_nSeen = 0;

    test::CFakeGrid m_Grid{"vsgTags", Strings(kTagColumns)};
    test::CFakeLabel m_Label;
    CFakeTagListHost m_Host{m_Grid};
    CTagList m_List{m_Grid, m_Label, m_Host};
};

TEST_F(TagListTest, ANewTagIsBuiltAtItsThirdField)
{
    ASSERT_EQ(LastRow(), 5);
    Edit(5, 1, "Level");
    Edit(5, 2, " db20,real12 ");
    EXPECT_EQ(Oven().Tags().Count(), 4);
    EXPECT_EQ(m_Grid.CellText(5, 0), "");
    Edit(5, 3, "rw");
    EXPECT_EQ(m_Grid.RowText(5), "Level|Level|DB20,REAL12|RW||||||");
    EXPECT_EQ(Names(), (Strings{"Temperature", "Setpoint", "Heating", "Batches", "Level"}));
    EXPECT_TRUE(Oven().Tags().Tag("Level")->bDataDirty());
    EXPECT_EQ(Messages(), Strings{});
    // No empty row until the comment of the last row is edited.
    EXPECT_EQ(LastRow(), 5);
    Edit(5, 9, "tank");
    EXPECT_EQ(LastRow(), 6);
    EXPECT_EQ(m_Grid.RowText(6), "|||||||||");
    // Typing on starts the next tag instead of renaming this one.
    EXPECT_EQ(m_Grid.Row(), 6);
    EXPECT_EQ(m_Grid.Col(), 1);
    EXPECT_EQ(Oven().Tags().Tag("Level")->szComment(), "tank");
}

// Each refused edit: the messages shown and what the row then holds.
TEST_F(TagListTest, EditsRefusedByTheChecksAndTheSetters)
{
    const std::string sz33(33, 'a');
    struct SCase
    {
        const char* pszName;
        int nRow;
        int nCol;
        std::string szText;
        Strings messages;
        std::string szRow;
    };
    const SCase cases[] = {
        {"33 characters, tag row",
         1,
         1,
         sz33,
         {kNameTooLong},
         "Temperature|Temperature|DB20,REAL0|RO||||||"},
        {"slash, tag row",
         1,
         1,
         "a/b",
         {kInvalidCharacters},
         "Temperature|Temperature|DB20,REAL0|RO||||||"},
        {"empty name, tag row",
         1,
         1,
         "",
         {kNameEmpty},
         "Temperature|Temperature|DB20,REAL0|RO||||||"},
        {"duplicate, tag row",
         1,
         1,
         "Setpoint",
         {"Setpoint" + kTagExists},
         "Temperature|Temperature|DB20,REAL0|RO||||||"},
        {"bad address, tag row",
         1,
         2,
         "XY7",
         {kInvalidTarget},
         "Temperature|Temperature|DB20,REAL0|RO||||||"},
        {"bad access, tag row",
         1,
         3,
         "x",
         {kAccessRange},
         "Temperature|Temperature|DB20,REAL0|RO||||||"},
        {"33 characters, new row", 5, 1, sz33, {kNameTooLong}, "|||||||||"},
        {"slash, new row", 5, 1, "a/b", {kInvalidCharacters}, "|||||||||"},
        {"duplicate, new row", 5, 1, "setpoint", {"setpoint" + kTagExists}, "|||||||||"},
        {"bad address, new row", 5, 2, "XY7", {kInvalidTarget}, "|||||||||"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ForgetMessages();
        Show();
        Edit(c.nRow, c.nCol, c.szText);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(m_Grid.RowText(c.nRow), c.szRow);
        EXPECT_EQ(Names(), (Strings{"Temperature", "Setpoint", "Heating", "Batches"}));
    }
    EXPECT_FALSE(Oven().Tags().bDataDirty());
}

TEST_F(TagListTest, AnAccessRightRefusedInTheNewRowEmptiesOnlyItsCell)
{
    Edit(5, 1, "Level");
    Edit(5, 2, "MW30");
    Edit(5, 3, "x");
    EXPECT_EQ(Messages(), Strings{kAccessRange});
    EXPECT_EQ(m_Grid.RowText(5), "|Level|MW30|||||||");
    EXPECT_EQ(Oven().Tags().Count(), 4);
}

// What is stored is what was checked: the blanks around the address go, the
// case typed stays.
TEST_F(TagListTest, AnAddressIsCheckedInCapitalsAndStoredTrimmedAsTyped)
{
    Edit(2, 2, " db20,real8 ");
    EXPECT_EQ(Messages(), Strings{});
    EXPECT_EQ(Oven().Tags().Tag("Setpoint")->szData(), "db20,real8");
    EXPECT_EQ(m_Grid.CellText(2, 2), "db20,real8");
}

// The device type's network kind: ISO on TCP checks with kind 1, which has
// no bit of a data block word; H1 with kind 2, which takes the system flags of
// an S5.
TEST_F(TagListTest, AddressesAreCheckedWithTheNetworkKindOfTheDeviceType)
{
    Edit(1, 2, "DB1,X10.15");
    Edit(5, 2, "DB1,X10.15");
    EXPECT_EQ(Messages(), (Strings{kInvalidTarget, kInvalidTarget}));
    ForgetMessages();
    ASSERT_TRUE(Oven().nDeviceType(1));
    ASSERT_TRUE(Oven().nH1_PLCType(2));
    Edit(1, 2, "SB0");
    Edit(5, 1, "Flags");
    Edit(5, 2, "sb2");
    Edit(5, 3, "ro");
    EXPECT_EQ(Messages(), Strings{});
    EXPECT_EQ(Oven().Tags().Tag("Temperature")->szData(), "SB0");
    EXPECT_EQ(Oven().Tags().Tag("Flags")->szData(), "SB2");
}

TEST_F(TagListTest, ACaseOnlyRenameFollowsTheProjectsCaseRule)
{
    Edit(1, 1, "TEMPERATURE");
    EXPECT_EQ(Messages(), Strings{"TEMPERATURE" + kTagExists});
    EXPECT_EQ(m_Grid.RowText(1), "Temperature|Temperature|DB20,REAL0|RO||||||");
    ForgetMessages();
    Main().gOPC->nCaseSensitive(1);
    Edit(1, 1, "TEMPERATURE");
    EXPECT_EQ(Messages(), Strings{});
    EXPECT_EQ(m_Grid.RowText(1), "TEMPERATURE|TEMPERATURE|DB20,REAL0|RO||||||");
}

// After a rename the row's key column holds the new name: the row reaches the
// tag before and after a refill, and the old name is free for a new tag.
TEST_F(TagListTest, ARenamedTagIsReachedBeforeAndAfterARefill)
{
    Edit(2, 1, " Target ");
    EXPECT_EQ(m_Grid.RowText(2), "Target|Target|DB20,REAL4|RW||||||");
    Edit(2, 8, "0");
    EXPECT_EQ(Oven().Tags().Tag("Target")->szTest(), "0");
    Show();
    Edit(2, 3, "ro");
    EXPECT_EQ(Oven().Tags().Tag("Target")->szRW(), "RO");
    Edit(5, 1, "Setpoint");
    Edit(5, 2, "MD40");
    Edit(5, 3, "RW");
    EXPECT_EQ(Messages(), Strings{});
    EXPECT_EQ(Names(), (Strings{"Temperature", "Target", "Heating", "Batches", "Setpoint"}));
    m_Grid.SelectCell(2, 1);
    m_Grid.UserKey(46);
    EXPECT_EQ(Names(), (Strings{"Temperature", "Heating", "Batches", "Setpoint"}));
    // An unchanged name assigns nothing; any other column assigns again.
    Edit(1, 1, "Temperature");
    EXPECT_FALSE(Oven().Tags().Tag("Temperature")->bDataDirty());
    Edit(1, 3, "RO");
    EXPECT_TRUE(Oven().Tags().Tag("Temperature")->bDataDirty());
}

// After the comment the current cell is column 1 of a row for a new tag,
// never a tag's name.
TEST_F(TagListTest, TheCommentStepGoesToARowForANewTag)
{
    Edit(2, 9, "set by the operator");
    EXPECT_EQ(LastRow(), 5);
    EXPECT_EQ(m_Grid.Row(), 5);
    EXPECT_EQ(m_Grid.Col(), 1);
    // Built at its access right, the last row leaves no empty row: a comment
    // on an earlier row appends the one to go to.
    Edit(5, 1, "Level");
    Edit(5, 2, "MW30");
    Edit(5, 3, "RO");
    EXPECT_EQ(LastRow(), 5);
    Edit(1, 9, "oven air");
    EXPECT_EQ(LastRow(), 6);
    EXPECT_EQ(m_Grid.RowText(6), "|||||||||");
    EXPECT_EQ(m_Grid.Row(), 6);
    // A comment alone in the new row builds nothing yet appends a row; the
    // row's other fields are still to come.
    Edit(6, 9, "later");
    EXPECT_EQ(LastRow(), 7);
    EXPECT_EQ(m_Grid.RowText(6), "|||||||||later");
    EXPECT_EQ(m_Grid.Row(), 6);
    EXPECT_EQ(Names(), (Strings{"Temperature", "Setpoint", "Heating", "Batches", "Level"}));
}

TEST_F(TagListTest, EditorsDropWhatTheirColumnCannotHold)
{
    struct SCase
    {
        int nCol;
        std::string szTyped;
        std::string szPasted;
        std::string szCell;
    };
    const SCase cases[] = {
        {4, "1x,5E+3", "-2e;q", "1,5E+3-2e"}, {8, "7", "abc9", "79"},
        {9, "a,b", "c;d,e", "abcde"},         {1, "Lev", "el;2", "Level2"},
        {2, "MW", ";1,0", "MW;1,0"},
    };
    // Columns 4 and 5 are shown for a KVZ device only.
    Oven().Tags().Show(m_Grid, 4);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.nCol);
        m_Grid.SelectCell(1, c.nCol);
        m_Grid.UserType(c.szTyped);
        m_Grid.UserPaste(c.szPasted);
        EXPECT_EQ(m_Grid.EditorText(), c.szCell);
        m_Grid.UserKey(27);
    }
    m_Grid.SelectCell(1, 5);
    m_Grid.UserType("12");
    m_Grid.UserKey(8);
    EXPECT_EQ(m_Grid.EditorText(), "1");
}

TEST_F(TagListTest, AHeaderDoubleClickSortsAndLosesHalfTypedText)
{
    Edit(5, 1, "Aaa");
    m_Grid.UserDoubleClick(0, 1);
    EXPECT_EQ(Messages(), Strings{});
    EXPECT_EQ(LastRow(), 5);
    Strings names;
    for (int nRow = 1; nRow <= 5; ++nRow)
        names.push_back(m_Grid.CellText(nRow, 1));
    EXPECT_EQ(names, (Strings{"Batches", "Heating", "Setpoint", "Temperature", ""}));
    EXPECT_EQ(m_Grid.Row(), 1);
    EXPECT_TRUE(m_Grid.Redraw());
    // The list's order, and so the file's, stays.
    EXPECT_EQ(Names(), (Strings{"Temperature", "Setpoint", "Heating", "Batches"}));
    // After a build without a comment there is no empty row: one is added.
    Edit(5, 1, "Zone");
    Edit(5, 2, "MW50");
    Edit(5, 3, "RO");
    m_Grid.UserDoubleClick(0, 2);
    EXPECT_EQ(LastRow(), 6);
    EXPECT_EQ(m_Grid.CellText(6, 0), "");
    EXPECT_EQ(m_Grid.CellText(1, 2), "DB20,REAL0");
}

TEST_F(TagListTest, AHeaderDoubleClickOnADeviceWithoutTags)
{
    for (const std::string& szName : Names())
        Oven().Tags().Remove(szName);
    Show();
    m_Grid.UserDoubleClick(0, 3);
    EXPECT_EQ(Messages(), Strings{});
    EXPECT_EQ(m_Grid.RowCount(), 2);
    EXPECT_TRUE(m_Grid.Redraw());
}

TEST_F(TagListTest, LabelButtonToolTipAndPopupFollowTheGrid)
{
    m_Grid.UserFocus(true);
    EXPECT_EQ(m_Host.nButtonTag, 0);
    EXPECT_TRUE(m_Host.bButtonEnabled);
    m_Host.nButtonTag = 2;
    m_Grid.SelectCell(2, 2);
    EXPECT_EQ(m_Label.Caption(), "DB20,REAL4");
    EXPECT_EQ(m_Host.nButtonTag, 0);
    EXPECT_TRUE(m_Host.bButtonEnabled);
    m_Host.nButtonTag = 2;
    m_Grid.SelectCell(5, 2);
    EXPECT_EQ(m_Label.Caption(), "");
    EXPECT_FALSE(m_Host.bButtonEnabled);
    EXPECT_EQ(m_Host.nButtonTag, 2);
    m_Grid.SelectCell(3, 1);
    m_Grid.UserType("H");
    EXPECT_FALSE(m_Host.bButtonEnabled);
    m_Grid.UserKey(27);

    m_Grid.UserMouseDown(2, 4, 3);
    m_Grid.UserMouseDown(2, 5, 2);
    m_Grid.UserMouseDown(2, 0, 2);
    m_Grid.UserMouseDown(1, 2, 2);
    EXPECT_EQ(m_Host.popups, (Strings{"4,3", "5,2"}));

    m_Grid.UserKey(13);
    EXPECT_EQ(m_Host.nTabs, 1);

    m_Grid.SelectCell(3, 4);
    m_Grid.UserFocus(false);
    EXPECT_FALSE(m_Host.bButtonEnabled);
    EXPECT_EQ(m_Grid.Row(), 1);
    EXPECT_EQ(m_Grid.Col(), 1);
    EXPECT_EQ(m_Grid.RowSel(), 1);
}

TEST_F(TagListTest, TheMouseOverTheHeaderShowsTheSortHint)
{
    SGridEvents events = m_List.Events();
    m_Grid.UserMouseDown(1, 0, 1);
    events.MouseMove(0, 0, 0, 0);
    EXPECT_EQ(m_Grid.ToolTipText(), "doubleclick to sort column");
    m_Grid.UserMouseDown(1, 1, 1);
    events.MouseMove(0, 0, 0, 0);
    EXPECT_EQ(m_Grid.ToolTipText(), "");
}

// The selected rows, from either end, the empty row among them; No keeps them.
TEST_F(TagListTest, DeletingTheSelectedTags)
{
    struct SCase
    {
        const char* pszName;
        int nFrom;
        int nTo;
        bool bQuery;
        bool bAnswer;
        Strings remaining;
    };
    const SCase cases[] = {
        {"downwards", 2, 3, true, true, {"Temperature", "Batches"}},
        {"upwards", 3, 2, true, true, {"Temperature", "Batches"}},
        {"with the empty row", 3, 5, true, true, {"Temperature", "Setpoint"}},
        {"one row", 4, 4, false, true, {"Temperature", "Setpoint", "Heating"}},
        {"answered No", 1, 4, true, false, {"Temperature", "Setpoint", "Heating", "Batches"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Open();
        Main().gbQueryOnDelete = c.bQuery;
        if (c.bQuery)
            m_Windows.notifier.QueueAnswer(c.bAnswer);
        const std::size_t nQuestions = m_Windows.notifier.Questions().size();
        m_Grid.SelectCell(c.nFrom, 2);
        m_Grid.UserShiftClick(c.nTo, 2);
        m_Host.bButtonEnabled = true;
        m_Grid.UserKey(46);
        EXPECT_EQ(Names(), c.remaining);
        EXPECT_EQ(Oven().bDataDirty(), c.bAnswer);
        EXPECT_FALSE(m_Host.bButtonEnabled);
        EXPECT_EQ(m_Grid.RowCount(), static_cast<int>(c.remaining.size()) + 2);
        EXPECT_EQ(m_Windows.notifier.Questions().size(), nQuestions + (c.bQuery ? 1 : 0));
        if (c.bQuery)
        {
            EXPECT_EQ(m_Windows.notifier.Questions().back(),
                      "Do you really want to delete the selected tags ?");
        }
    }
    // Delete inside an editor edits the text.
    Show();
    m_Grid.SelectCell(1, 9);
    m_Grid.UserType("ab");
    m_Grid.UserKey(46);
    EXPECT_TRUE(m_Grid.EditorOpen());
    EXPECT_EQ(Oven().Tags().Count(), 4);
}

// What the user did in the list reaches the tag file and reads back.
TEST_F(TagListTest, EditsAreSavedAndReadBack)
{
    Edit(5, 1, "Level");
    Edit(5, 2, "MW30");
    Edit(5, 3, "RW");
    Edit(1, 1, "OvenTemperature");
    m_Grid.SelectCell(3, 1);
    m_Grid.UserShiftClick(4, 1);
    m_Grid.UserKey(46);
    Main().gOPC->bDataDirty(true);
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    EXPECT_EQ(ReadFile("Oven.csv"),
              "OvenTemperature;DB20,REAL0;RO\r\nSetpoint;DB20,REAL4;RW\r\nLevel;MW30;RW\r\n");
}

// The tag server started on the saved folder browses the station's tags as
// the list left them: the typed and the renamed ones, not the deleted ones.
TEST_F(TagListTest, TheTagServerBrowsesTheSavedList)
{
    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path()))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), server.IniFolder() / entry.path().filename());
    Main().gszProjectPath = server.IniFolder().string() + "/";
    Open();
    Edit(5, 1, "Level");
    Edit(5, 2, "MW30");
    Edit(5, 3, "RW");
    Edit(1, 1, "OvenTemperature");
    m_Grid.SelectCell(3, 1);
    m_Grid.UserKey(46);
    ASSERT_EQ(Names(), (Strings{"OvenTemperature", "Setpoint", "Batches", "Level"}));
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));

    ASSERT_TRUE(server.StartDebug()) << server.Output();
    Strings lines;
    ASSERT_EQ(tagserver::test::RunOpcClient("browse Oven", lines), 0);
    Strings browsed;
    for (const auto& line : lines)
        browsed.push_back(line.substr(0, line.find('\t')));
    std::sort(browsed.begin(), browsed.end());
    EXPECT_EQ(browsed, (Strings{"Batches", "Level", "OvenTemperature", "Setpoint"}));
    EXPECT_EQ(server.Stop(), 0);
}
} // namespace
} // namespace editor
