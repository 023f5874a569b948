// The property grids' editing over the fake grid and the real model, on a
// copy of the demo project.

#include "editor/grids/PropertyEditing.h"

#include "editor/grids/tests/FixtureNetworks.h"
#include "editor/model/Device.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace editor
{
namespace
{
using Strings = std::vector<std::string>;
using test::kCell;
using test::kFurnace;
using test::kMixing;
using test::kPressLine;
using test::kYard;

// Fixture over the project fixture: copies a project folder into the test folder, opens it, and
// shows one property grid at a time on a fake grid laid out as the main window has it.
class PropertyEditingTest : public test::CProjectFixture
{
protected:
    void LoadDemo() { Load(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini"); }
    // One H1 network Furnace (station Kiln) and one KVZ network Yard
    // (stations Gate and Crane).
    void LoadH1Kvz()
    {
        Load(EDITOR_GRIDS_FIXTURES "/h1kvz", "Tagserver.ini");
        EXPECT_EQ(Lines(Main().gLoadWarnings()), Strings{});
    }
    void Load(const std::filesystem::path& folder, const std::string& szFileName)
    {
        // Edits and saves go to the copy, never to the fixture folder.
        std::filesystem::copy(folder, m_Folder.Path(), std::filesystem::copy_options::recursive);
        NewProject(szFileName);
        ASSERT_TRUE(Main().gOPC->Refresh());
    }
    // A new station of the shown network's type, as the model makes it.
    void AddDefaultDevice(int nNetwork)
    {
        // The device type comes from the active network, so the new station fits that network's
        // grids.
        Main().gnActNetwork = nNetwork;
        auto pDevice = std::make_shared<cDevice>();
        pDevice->nDeviceType(ActNetwork().nNetworkType());
        pDevice->szDeviceName("Fresh");
        ASSERT_TRUE(ActNetwork().Devices().AddItem(pDevice));
    }
    // The value column of rows 2 and up.
    std::string Values() const
    {
        std::string szValues;
        // Skips the header row and row 1; for the H1 device grid that joins rows 2 to 8, seven
        // values with six '|'.
        for (int nRow = 2; nRow < m_pGrid->RowCount(); ++nRow)
            szValues += (nRow > 2 ? "|" : "") + Cell(nRow);
        return szValues;
    }

    // The grid laid out as the main window has it, its handlers bound and
    // filled by the object that the tree selection shows.
    test::CFakeGrid& Show(EGrid id, int nNetwork = 0, int nDevice = 0)
    {
        Main().gnActNetwork = nNetwork;
        Main().gnActDevice = nDevice;
        // Calls to the grid are recorded in m_Windows.journal, which the ISO test reads.
        m_pGrid = std::make_unique<test::CFakeGrid>(
            std::string(GridName(id)), Strings{"Property", "Value"}, &m_Windows.journal);
        const SPropertyGridLayout& layout = *PropertyGridLayout(id);
        m_pGrid->SetRowCount(layout.nRows);
        m_pGrid->SetColCount(2);
        m_pGrid->SetFixedRows(layout.nFixedRows);
        m_pGrid->SetFixedCols(1);
        m_pGrid->SetEvents(PropertyGridEvents(id, *m_pGrid));
        // The project grid is filled by the project object, device grids by the current device
        // together with m_Tags, the rest by the active network.
        if (id == EGrid::vsgOPC)
            Main().gOPC->Show(*m_pGrid);
        else if (IsDeviceGrid(id))
            Device().Show(*m_pGrid, m_Tags);
        else
            ActNetwork().Show(*m_pGrid);
        return *m_pGrid;
    }
    // The device index is Main().gnActDevice, as Show sets it.
    static cDevice& Device() { return *ActNetwork().Devices().Device(Main().gnActDevice); }

    // Types the text into the row's value cell and confirms with Enter.
    void Edit(int nRow, std::string_view szText)
    {
        // F2 opens the editor; Backspace (key 8) 64 times clears up to 64 characters of old text
        // before typing.
        m_pGrid->SelectCell(nRow, 1);
        m_pGrid->UserKey(kKeyF2);
        ASSERT_TRUE(m_pGrid->EditorOpen()) << nRow;
        for (std::size_t i = 0; i < 64; ++i)
            m_pGrid->UserKey(8);
        m_pGrid->UserType(szText);
        m_pGrid->UserKey(kKeyEnter);
    }
    // Picks the list entry in the row and confirms it.
    void Choose(int nRow, int nIndex)
    {
        m_pGrid->SelectCell(nRow, 1);
        m_pGrid->UserKey(kKeyF2);
        ASSERT_TRUE(m_pGrid->EditorIsList()) << nRow;
        m_pGrid->UserChoose(nIndex);
        // Choosing may close the editor by itself; Enter is sent only when it stays open.
        if (m_pGrid->EditorOpen())
            m_pGrid->UserKey(kKeyEnter);
    }
    std::string Cell(int nRow) const { return m_pGrid->CellText(nRow, 1); }
    // After Save the file holds exactly the accepted edits.
    void ExpectSavedAsGolden(const std::string& szFile)
    {
        // Saves with UpdateAll(false), then compares the written file byte for byte with the
        // golden copy.
        ASSERT_TRUE(Main().gOPC->UpdateAll(false));
        const std::filesystem::path golden =
            std::filesystem::path(EDITOR_GRIDS_FIXTURES) / "golden" / szFile;
        EXPECT_EQ(ReadFile(szFile), platform::test::ReadFile(golden)) << szFile;
    }
    // The messages shown since the last call.
    Strings TakeMessages()
    {
        const Strings& all = m_Windows.notifier.Messages();
        // m_nSeen counts the messages already returned, so each call yields only the new ones.
        Strings fresh(all.begin() + static_cast<std::ptrdiff_t>(m_nSeen), all.end());
        m_nSeen = all.size();
        return fresh;
    }

    std::unique_ptr<test::CFakeGrid> m_pGrid;
    // The tag list passed to device grids: ten empty column headers.
    test::CFakeGrid m_Tags{"vsgTags", Strings(10)};
    std::size_t m_nSeen = 0;
};

constexpr const char* kRange = "Error setting value. The valid range for this Value is:";

// Which of the printable characters and Backspace reach the editor.
std::string Passing(EGrid grid, int nRow)
{
    std::string passing;
    // Backspace (8) plus 32 to 126: 1 + 95 = 96 keys, the count that an unfiltered row passes.
    for (int nKey = 8; nKey < 127; ++nKey)
    {
        if (nKey > 8 && nKey < 32)
            continue;
        int nKeyAscii = nKey;
        // The handler sets nKeyAscii to 0 to swallow the key.
        PropertyGrid_KeyPressEdit(grid, nRow, nKeyAscii);
        if (nKeyAscii != 0)
            passing += static_cast<char>(nKey);
        else
            EXPECT_EQ(nKeyAscii, 0);
    }
    return passing;
}

TEST_F(PropertyEditingTest, KeyClassesLetThroughTheirCharactersOnly)
{
    // Row 4 of the H1 network grid is the reference, passing all 96 keys.
    const std::string all = Passing(EGrid::vsgH1NW, 4);
    ASSERT_EQ(all.size(), 96U);
    struct SCase
    {
        EGrid grid;
        int nRow;
        std::string passing;
    };
    const SCase cases[] = {
        {EGrid::vsgOPC, 2, "\b0123456789"},
        {EGrid::vsgOPC, 3, "\b01"},
        {EGrid::vsgOPC, 4, "\b!/\\|"},
        {EGrid::vsgOPC, 5, "\b01"},
        {EGrid::vsgTCPISONW, 3, "\b.0123456789"},
        {EGrid::vsgTCPRWNW, 3, "\b.0123456789"},
        {EGrid::vsgTCPKVZNW, 3, "\b.0123456789"},
        {EGrid::vsgTCPKVZDVC, 5, "\b.0123456789"},
        {EGrid::vsgMPINW, 3, all}, // a choice row passes everything
        {EGrid::vsgMPINW, 4, "\b0123456789"},
        {EGrid::vsgH1NW, 3, "\b0123456789"},
        {EGrid::vsgH1NW, 5, all},
        {EGrid::vsgH1DVC, 3, "\b0123456789"},
        {EGrid::vsgH1DVC, 4, "\b0123456789"},
        {EGrid::vsgH1DVC, 5, all},
        {EGrid::vsgTCPISODVC, 3, all},
        {EGrid::vsgTCPISODVC, 7, "\b0123456789"},
        {EGrid::vsgTCPRWDVC, 5, all},
        {EGrid::vsgTCPRWDVC, 10, "\b0123456789"},
        {EGrid::vsgTCPRWDVC, 12, all}, // outside the table: no filter
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Passing(c.grid, c.nRow), c.passing) << GridName(c.grid) << " row " << c.nRow;
}

// Every row from 1 up to nRows - 1 needs a rule: read-only where listed, a choice list where
// listed, text otherwise; there is no rule at nRows.
TEST_F(PropertyEditingTest, EveryRowOfTheLayoutHasItsRule)
{
    struct SCase
    {
        EGrid grid;
        std::vector<int> readOnly;
        std::vector<int> choices;
    };
    const SCase cases[] = {
        {EGrid::vsgOPC, {1}, {}},
        {EGrid::vsgMPINW, {1, 2}, {3, 5}},
        {EGrid::vsgH1NW, {1, 2}, {}},
        {EGrid::vsgTCPISONW, {1, 2}, {}},
        {EGrid::vsgTCPRWNW, {1, 2}, {}},
        {EGrid::vsgTCPKVZNW, {1, 2}, {}},
        {EGrid::vsgMPIDVC, {1}, {3, 4}},
        {EGrid::vsgH1DVC, {1}, {2, 6, 7, 8}},
        {EGrid::vsgTCPISODVC, {1}, {4, 6, 8}},
        {EGrid::vsgTCPRWDVC, {1}, {2, 8, 9}},
        {EGrid::vsgTCPKVZDVC, {1}, {2, 8, 9}},
    };
    for (const SCase& c : cases)
    {
        const SPropertyGridLayout& layout = *PropertyGridLayout(c.grid);
        for (int nRow = 1; nRow < layout.nRows; ++nRow)
        {
            const SRowRule* pRule = PropertyRowRule(c.grid, nRow);
            ASSERT_NE(pRule, nullptr);
            const bool bReadOnly = std::ranges::count(c.readOnly, nRow) > 0;
            const bool bChoice = std::ranges::count(c.choices, nRow) > 0;
            const EPropertyEditor expected = bReadOnly ? EPropertyEditor::ReadOnly
                                             : bChoice ? EPropertyEditor::Choice
                                                       : EPropertyEditor::Text;
            EXPECT_EQ(pRule->editor, expected) << GridName(c.grid) << " row " << nRow;
            if (!bReadOnly)
            {
                // rows[nRow - 1], since the layout's row array begins at grid row 1.
                EXPECT_EQ(pRule->access.szProperty, layout.rows[nRow - 1].szProperty);
            }
        }
        EXPECT_EQ(PropertyRowRule(c.grid, layout.nRows), nullptr);
    }
}

TEST_F(PropertyEditingTest, ChoiceListsInDisplayOrder)
{
    // Each row pairs with the list of the same index below.
    const std::pair<EGrid, int> rows[] = {
        {EGrid::vsgMPINW, 3},     {EGrid::vsgMPINW, 5},    {EGrid::vsgMPIDVC, 3},
        {EGrid::vsgMPIDVC, 4},    {EGrid::vsgH1DVC, 2},    {EGrid::vsgH1DVC, 6},
        {EGrid::vsgTCPISODVC, 8}, {EGrid::vsgTCPRWDVC, 2}, {EGrid::vsgTCPKVZDVC, 2},
    };
    const Strings lists = {"19200|38400|57600|115200",
                           "15|31|63|126",
                           "OFF|RO|RW",
                           "ON|OFF",
                           "S7|S5|RUVI IEC1131",
                           "remote|local",
                           "240|480|960",
                           "S7|S5",
                           "S7|S5"};
    for (std::size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(PropertyRowRule(rows[i].first, rows[i].second)->szList, lists[i]) << i;
}

// The conversions over the project's log size row (number) and the MPI
// network's baud rate row (listed number).
TEST_F(PropertyEditingTest, ConversionsOfTheFinishedText)
{
    LoadDemo();
    Show(EGrid::vsgOPC);
    struct SCase
    {
        std::string_view szTyped;
        std::int32_t nStored;
        std::string szCell;
        Strings messages;
    };
    const std::string szOverflow = "frmOPC.vsgOPC_AfterEdit : Overflow";
    // Empty is refused and the cell shows the stored 10000; "250 ms" reads its leading number;
    // halves round to even (12.5 to 12, 13.5 to 14); 2147483647 fits 32 bits but is refused as out
    // of range; 2147483648 overflows, the value stays 14 and the cell keeps the typed text.
    const SCase cases[] = {
        {"", 10000, "10000", {std::string(kRange) + " 1..10000"}},
        {"250 ms", 250, "250", {}},
        {"12.5", 12, "12", {}},
        {"13.5", 14, "14", {}},
        {"2147483647", 14, "14", {std::string(kRange) + " 1..10000"}},
        {"2147483648", 14, "2147483648", {szOverflow}},
        {"-1", 14, "14", {std::string(kRange) + " 1..10000"}},
    };
    for (const SCase& c : cases)
    {
        m_pGrid->SelectCell(2, 1);
        m_pGrid->UserKey(kKeyF2);
        m_pGrid->SetText(c.szTyped); // pasted past the key filter
        PropertyGrid_AfterEdit(EGrid::vsgOPC, *m_pGrid, 2);
        // 27 is Escape, closing the editor before the next case.
        m_pGrid->UserKey(27);
        EXPECT_EQ(Main().gOPC->nLogFileSize(), c.nStored) << c.szTyped;
        EXPECT_EQ(Cell(2), c.szCell) << c.szTyped;
        Strings messages = TakeMessages();
        // Overflow messages are cut down to their fixed text, so any further text in them does not
        // matter.
        for (std::string& szMessage : messages)
            if (szMessage.find(szOverflow) != std::string::npos)
                szMessage = szOverflow;
        EXPECT_EQ(messages, c.messages) << c.szTyped;
    }

    Show(EGrid::vsgMPINW, kMixing);
    // Entry 2 of "19200|38400|57600|115200" is 57600.
    Choose(3, 2);
    EXPECT_EQ(ActNetwork().nMPI_Baudrate(), 57600);
    m_pGrid->SelectCell(3, 1);
    // 57601 is not in the list: no message, the value stays and the cell shows 57600.
    m_pGrid->SetText("57601");
    PropertyGrid_AfterEdit(EGrid::vsgMPINW, *m_pGrid, 3);
    EXPECT_EQ(ActNetwork().nMPI_Baudrate(), 57600);
    EXPECT_EQ(Cell(3), "57600");
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(PropertyEditingTest, ProjectGridEdgeCases)
{
    LoadDemo();
    Show(EGrid::vsgOPC);
    Edit(2, "");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " 1..10000"});
    EXPECT_EQ(Cell(2), "10000");

    // 11 is outside 0..1: the message names the range and the cell shows 0.
    Edit(3, "11");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " 0..1"});
    EXPECT_EQ(Cell(3), "0");
    Edit(3, "1");
    EXPECT_EQ(Main().gOPC->nCaseSensitive(), 1);

    // The key filter of row 4 drops 'a' and 'b', leaving the separator "!".
    Edit(4, "a!b");
    EXPECT_EQ(Main().gOPC->szUsedSeparator(), "!");
    EXPECT_EQ(Cell(4), "!");
    // Two separators are refused with one message and the cell keeps "!".
    Edit(4, "|/");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(4), "!");

    Edit(5, "1");
    EXPECT_EQ(Main().gOPC->nSaveTagsUppercase(), 1);
    // The file name in row 1 is untouched by the edits.
    EXPECT_EQ(Cell(1), "TAGSERVER.ini");

    // No double-click handler: a double-click opens nothing.
    m_pGrid->UserDoubleClick(2, 1);
    EXPECT_FALSE(m_pGrid->EditorOpen());
    EXPECT_EQ(TakeMessages(), Strings{});
    // The accepted edits above mark the project changed.
    EXPECT_TRUE(Main().gOPC->bDataDirty());
}

TEST_F(PropertyEditingTest, ReadOnlyRowsAndTheListOfTheNextEdit)
{
    LoadDemo();
    test::CFakeGrid& grid = Show(EGrid::vsgMPINW, kMixing);
    // Read-only rows refuse the editor however it is asked for, even unfixed.
    grid.SetFixedRows(1);
    for (const int nRow : {1, 2})
    {
        grid.SelectCell(nRow, 1);
        grid.UserKey(kKeyF2);
        grid.UserType("7");
        grid.UserDoubleClick(nRow, 1);
        EXPECT_FALSE(grid.EditorOpen()) << nRow;
    }
    EXPECT_EQ(Cell(2), "Mixing.ini");

    // A text row after a choice row opens a plain box.
    grid.SelectCell(3, 1);
    grid.UserKey(kKeyF2);
    EXPECT_TRUE(grid.EditorIsList());
    grid.UserKey(27);
    // The double-click on row 4 comes after the list editor of row 3 was closed with Escape.
    grid.UserDoubleClick(4, 1);
    EXPECT_TRUE(grid.EditorOpen());
    EXPECT_FALSE(grid.EditorIsList());
    grid.UserKey(27);
    EXPECT_EQ(TakeMessages(), Strings{});
}

// Confirming a number unchanged assigns it again: accepted, and the object
// counts as changed.
TEST_F(PropertyEditingTest, ConfirmedUnchangedIsAcceptedAndMarksChanged)
{
    LoadDemo();
    Show(EGrid::vsgMPINW, kMixing);
    // Cleared, so the flag checked afterwards comes from this edit alone.
    ActNetwork().bDataDirty(false);
    Edit(6, "0");
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_TRUE(ActNetwork().bDataDirty());

    Show(EGrid::vsgMPIDVC, kMixing, 1);
    Edit(2, "2");
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_TRUE(Device().bDataDirty());

    Show(EGrid::vsgTCPRWDVC, kPressLine, 1);
    // 2000 is this row's upper bound and passes with no message.
    Edit(6, "2000");
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(PropertyEditingTest, MpiGrids)
{
    LoadDemo();
    Show(EGrid::vsgMPINW, kMixing);
    // Own number 30, then entry 0 (15) as the maximum is below it.
    Edit(6, "30");
    EXPECT_EQ(ActNetwork().nMPI_OwnMPINo(), 30);
    Choose(5, 0);
    EXPECT_EQ(TakeMessages(), Strings{"Own MPI-No has to be less or equal max. MPI-No"});
    // The model keeps the highest number after its message; 31 picked back.
    EXPECT_EQ(Cell(5), "15");
    Choose(5, 1);
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_EQ(Cell(5), "31");
    // Row 4 needs at least 1; the cell returns to 9.
    Edit(4, "0");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " >=1"});
    EXPECT_EQ(Cell(4), "9");
    // Rows 7 and 8 refuse one past their bounds and accept the bounds themselves.
    Edit(7, "19");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " 20..1000"});
    Edit(7, "20");
    Edit(8, "256");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " 1..255"});
    Edit(8, "255");
    EXPECT_EQ(Cell(7), "20");
    EXPECT_EQ(Cell(8), "255");

    // Device: the grid's own check before rounding, then the setter's.
    Show(EGrid::vsgMPIDVC, kMixing, 1);
    Edit(2, "32");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " 0 <= x <= 31"});
    EXPECT_EQ(Cell(2), "2");
    EXPECT_EQ(Device().nMPI_SlaveNo(), 2);
    Edit(2, "30"); // the network's own number
    EXPECT_EQ(TakeMessages(), Strings{"MPI slave number has to be unique within its network"});
    Edit(2, "3"); // Dosing's
    EXPECT_EQ(TakeMessages(), Strings{"MPI slave number has to be unique within its network"});
    Edit(2, "31");
    EXPECT_EQ(Device().nMPI_SlaveNo(), 31);
    EXPECT_EQ(TakeMessages(), Strings{});
    // Entry 1 of "OFF|RO|RW".
    Choose(3, 1);
    EXPECT_EQ(Device().szMPI_DynamicTags(), "RO");
    Choose(4, 0);
    EXPECT_EQ(Cell(4), "ON");
    ExpectSavedAsGolden("Mixing.ini");
}

TEST_F(PropertyEditingTest, IsoGrids)
{
    LoadDemo();
    Show(EGrid::vsgTCPISONW, kCell);
    const std::string szLocal = Cell(3);
    // "10.0.1" has three parts: refused with one message and the old local IP restored.
    Edit(3, "10.0.1");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(3), szLocal);
    // Outside the table the network grid clears the list all the same.
    m_pGrid->SetComboList("A|B");
    bool bCancel = false;
    PropertyGrid_BeforeEdit(EGrid::vsgTCPISONW, *m_pGrid, 4, bCancel);
    EXPECT_FALSE(bCancel);
    // The last journal entry shows the combo list set empty.
    EXPECT_EQ(m_Windows.journal.back(), "vsgTCPISONW.SetComboList()");

    Show(EGrid::vsgTCPISODVC, kCell, 1);
    Edit(2, "");
    // An empty slot number shows as 0.
    EXPECT_EQ(Cell(2), "0");
    Edit(2, "3");
    EXPECT_EQ(Device().nTCPISO_SlotNo(), 3);
    // Eleven digits overflow 32 bits: the cell keeps the text and the slot number stays 3.
    Edit(2, "12345678901");
    EXPECT_NE(TakeMessages().at(0).find("frmOPC.vsgTCPISODVC_AfterEdit : Overflow"),
              std::string::npos);
    EXPECT_EQ(Cell(2), "12345678901");
    EXPECT_EQ(Device().nTCPISO_SlotNo(), 3);
    // An empty cyclic time is refused and the cell shows the stored value again.
    Edit(5, "");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(5), std::to_string(Device().nTCPISO_CyclicTime()));
    // Entry 2 of "240|480|960".
    Choose(8, 2);
    EXPECT_EQ(Device().nTCPISO_MaxPDUSize(), 960);
    Choose(4, 1);
    EXPECT_EQ(Cell(4), "RO");

    // Ping converts strictly: empty is a type mismatch, the cell stays empty.
    Edit(7, "");
    const Strings ping = TakeMessages();
    ASSERT_EQ(ping.size(), 1U);
    EXPECT_NE(ping[0].find("frmOPC.vsgTCPISODVC_AfterEdit : Type mismatch"), std::string::npos);
    EXPECT_EQ(Cell(7), "");
    EXPECT_EQ(Device().nTCPISO_PingEnabled(), 0);
    // 2 is outside 0 .. 1; the cell shows 0.
    Edit(7, "2");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " 0 .. 1"});
    EXPECT_EQ(Cell(7), "0");

    // The remote IP row writes nothing back.
    Edit(3, "");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(3), "");
    EXPECT_EQ(Device().szTCPISO_RemoteIP(), "127.0.0.3");
    // Showing again refills the grid from the device, whose remote IP never changed.
    Show(EGrid::vsgTCPISODVC, kCell, 1);
    EXPECT_EQ(Cell(3), "127.0.0.3");
    ExpectSavedAsGolden("Cell.ini");
}

TEST_F(PropertyEditingTest, RwGrids)
{
    LoadDemo();
    Show(EGrid::vsgTCPRWDVC, kPressLine, 1);
    // List entry 1 gives PLC type 2.
    Choose(2, 1);
    EXPECT_EQ(Device().nTCPRW_PLCType(), 2);
    EXPECT_EQ(Cell(2), "S5");
    // An empty row 11 becomes 0 without a message.
    Edit(11, "");
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_EQ(Cell(11), "0");
    // 70000 is refused with one message and the cell shows 0.
    Edit(3, "70000");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(3), "0");
    Edit(3, "5000");
    // Row 4 set to 5000 while row 3 holds 5000 is refused and shows 0; row 3 confirmed unchanged
    // then passes.
    Edit(4, "5000");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(4), "0");
    Edit(3, "5000");
    EXPECT_EQ(TakeMessages(), Strings{});
    // 2001 is refused and the cell shows 2000.
    Edit(6, "2001");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(6), "2000");
    Edit(10, "201");
    EXPECT_EQ(TakeMessages().size(), 1U);
    Edit(10, "50");
    EXPECT_EQ(Device().nTCPRW_MaxGapSize(), 50);
    // 0 brings no message, and the cell keeps 50.
    Edit(10, "0");
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_EQ(Cell(10), "50");
    // An empty remote IP is refused, the cell stays empty and the device keeps 127.0.0.2.
    Edit(5, "");
    EXPECT_EQ(TakeMessages().size(), 1U);
    EXPECT_EQ(Cell(5), "");
    EXPECT_EQ(Device().szTCPRW_RemoteIP(), "127.0.0.2");
    ExpectSavedAsGolden("PressLine.ini");
}

TEST_F(PropertyEditingTest, H1Grids)
{
    LoadH1Kvz();
    Show(EGrid::vsgH1NW, kFurnace);
    // The local MAC keeps only the digits, "123"; the bind MAC keeps the dashes.
    Edit(3, "1-2-3");
    EXPECT_EQ(ActNetwork().szH1_LocalMACAddress(), "123");
    Edit(4, "1-2-3");
    EXPECT_EQ(ActNetwork().szH1_BindMACAddress(), "1-2-3");
    Edit(3, "");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " non-empty string"});
    EXPECT_EQ(Cell(3), "123");
    struct SCase
    {
        std::string_view szTyped;
        std::string szCell;
        bool bRefused;
    };
    // Range 50..1000: the bounds pass, one past them is refused with the cell unchanged, letters
    // are refused, and "250 ms" reads 250.
    const SCase cycles[] = {{"50", "50", false},     {"49", "50", true},
                            {"1000", "1000", false}, {"1001", "1000", true},
                            {"abc", "1000", true},   {"250 ms", "250", false}};
    for (const SCase& c : cycles)
    {
        Edit(5, c.szTyped);
        EXPECT_EQ(Cell(5), c.szCell) << c.szTyped;
        EXPECT_EQ(TakeMessages(),
                  c.bRefused ? Strings{std::string(kRange) + " 50..1000"} : Strings{})
            << c.szTyped;
    }
    EXPECT_EQ(ActNetwork().nH1_CyclicTime(), 250);

    Show(EGrid::vsgH1DVC, kFurnace, 1);
    // Only digits stay: "a.1-b2" gives "12", "x9" gives "9".
    Edit(3, "a.1-b2");
    EXPECT_EQ(Cell(3), "12");
    Edit(4, "x9");
    EXPECT_EQ(Device().szH1_RemoteTSAP(), "9");
    // List index 0 to 2 gives PLC type 1 to 3, ending on "RUVI IEC1131".
    for (int nEntry = 0; nEntry < 3; ++nEntry)
    {
        Choose(2, nEntry);
        EXPECT_EQ(Device().nH1_PLCType(), nEntry + 1);
    }
    EXPECT_EQ(Cell(2), "RUVI IEC1131");
    Choose(6, 1);
    EXPECT_EQ(Device().szH1_Active(), "local");
    Choose(7, 1);
    Choose(8, 0);
    EXPECT_EQ(Values(), "RUVI IEC1131|12|9|08-00-06-0A-0B-0C|local|RO|ON");
    EXPECT_EQ(TakeMessages(), Strings{});

    ExpectSavedAsGolden("Furnace.ini");

    // A fresh station shows the defaults, and the network grid's row 1 shows "H1".
    AddDefaultDevice(kFurnace);
    Show(EGrid::vsgH1DVC, kFurnace, 2);
    EXPECT_EQ(Values(), "S7||||remote|RW|OFF");
    Show(EGrid::vsgH1NW, kFurnace);
    EXPECT_EQ(Cell(1), "H1");
}

TEST_F(PropertyEditingTest, KvzGrids)
{
    LoadH1Kvz();
    Show(EGrid::vsgTCPKVZNW, kYard);
    Edit(3, "192.168.0.10");
    EXPECT_EQ(ActNetwork().szTCPKVZ_LocalIP(), "192.168.0.10");
    Edit(3, "0.0.0.0");
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_EQ(Cell(3), "0.0.0.0");

    Show(EGrid::vsgTCPKVZDVC, kYard, 1);
    Edit(5, "192 .168:.0.10a");
    EXPECT_EQ(Device().szTCPKVZ_RemoteIP(), "192.168.0.10");
    Edit(5, "0.0.0.0");
    EXPECT_EQ(TakeMessages(), Strings{"The IP address is invalid"});
    EXPECT_EQ(Cell(5), "192.168.0.10");
    Edit(5, "");
    EXPECT_EQ(TakeMessages(), Strings{std::string(kRange) + " non-empty string"});
    EXPECT_EQ(Cell(5), "192.168.0.10");

    const std::string szUnique = "The port number has to be unique within the network";
    struct SCase
    {
        int nRow;
        std::string_view szTyped;
        std::string szCell;
        std::string szMessage;
    };
    // Each case runs on the state the earlier cases left.
    const SCase ports[] = {
        {3, "5000", "5000", ""}, // unchanged
        {3, "65536", "5000", std::string(kRange) + " 0 .. 65535"},
        {3, "5001", "5000", szUnique}, // the device's own write port
        {3, "5002", "5000", szUnique}, // Crane's
        {3, "6002", "6002", ""},       // Crane's remote port
        {3, "65535", "65535", ""},
        {4, "", "0", ""},           // no local port is 0 yet
        {3, "", "65535", szUnique}, // the write port is 0 now
        {4, "5001", "5001", ""},
        {6, "", "6000", std::string(kRange) + " 1 .. 65535"},
        {6, "6001", "6000", szUnique},
        {6, "6000", "6000", ""},
        {7, "6001", "6001", ""},
        {7, "65536", "6001", std::string(kRange) + " 1 .. 65535"},
    };
    for (const SCase& c : ports)
    {
        Edit(c.nRow, c.szTyped);
        EXPECT_EQ(Cell(c.nRow), c.szCell) << c.nRow << " " << c.szTyped;
        EXPECT_EQ(TakeMessages(), c.szMessage.empty() ? Strings{} : Strings{c.szMessage})
            << c.nRow << " " << c.szTyped;
    }
    // List entry 1, "S5", gives PLC type 2.
    Choose(2, 1);
    EXPECT_EQ(Device().nTCPKVZ_PLCType(), 2);
    Choose(8, 0);
    Choose(9, 0);
    EXPECT_EQ(Values(), "S5|65535|5001|192.168.0.10|6000|6001|OFF|ON");

    ExpectSavedAsGolden("Yard.ini");

    // A fresh KVZ station shows its defaults in rows 2 to 9.
    AddDefaultDevice(kYard);
    Show(EGrid::vsgTCPKVZDVC, kYard, 3);
    EXPECT_EQ(Values(), "S7|0|0||0|0|RW|OFF");
}
} // namespace
} // namespace editor
