// A save that cannot write a tag file, in the real tagforge window on a copy
// of the demo project: the save warnings that the user asks to see stay in
// view, and the command that saved (New, Open, a recent entry, End, the
// window's close) keeps the project with its change; declined, the command
// goes on.

#include "editor/mainwindow/tests/ProjectWindowFixture.h"
#include "editor/model/Texts.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace editor::test
{
namespace
{
class SaveWarningsWindowTest : public CProjectWindowFixture
{
protected:
    // The name of Oven's first tag; empty once the project was replaced.
    static std::string FirstOvenTag()
    {
        const auto pCell = Main().gOPC->Networks().Network(kCell);
        const auto pOven = pCell ? pCell->Devices().Device(1) : nullptr;
        return pOven && pOven->Tags().Count() > 0 ? (*pOven->Tags().begin())->szTag() : "";
    }
    // The warnings list holds the text.
    bool ListsWarning(const std::string& szText) const
    {
        const CFlexGrid& warnings = m_pWindow->Grid(EGrid::vsgWarnings);
        for (int nRow = 1; nRow < warnings.RowCount(); ++nRow)
            if (warnings.CellText(nRow, 2) == szText)
                return true;
        return false;
    }
};

// Root may write any file: a folder in the tag file's place cannot be written.
TEST_F(SaveWarningsWindowTest, WarningsAskedForKeepTheWindowAndTheChange)
{
    CMainWindow& window = OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
    fs::remove(Project() / "Oven.csv");
    fs::create_directory(Project() / "Oven.csv");
    Select(kCell, 1);
    m_pGrid = &window.Grid(EGrid::vsgTags);
    Edit(1, "Heat");
    ASSERT_EQ(FirstOvenTag(), "Heat");
    ASSERT_EQ(TakeBoxes(), Strings{});
    const auto opened = Main().gOPC;
    CFlexGrid& warnings = window.Grid(EGrid::vsgWarnings);

    constexpr auto kYes = QMessageBox::Yes;
    constexpr auto kNo = QMessageBox::No;
    struct SCase
    {
        const char* szCommand;
        // The File menu's item; 0 the window's close.
        int nItem;
        bool bQueryOnSave;
        std::vector<QMessageBox::StandardButton> answers;
        bool bEnds;
    };
    const SCase cases[] = {
        {"End", 21, true, {kYes, kYes}, false},
        {"New", 1, true, {kYes, kYes}, false},
        {"Open", 2, true, {kYes, kYes}, false},
        {"recent entry", 11, true, {kYes, kYes}, false},
        {"close", 0, true, {kYes, kYes}, false},
        {"End without text 21", 21, false, {kYes}, false},
        {"close without text 21", 0, false, {kYes}, false},
        {"End, warnings declined", 21, true, {kYes, kNo}, true},
        {"End without text 21, warnings declined", 21, false, {kNo}, true},
        // The changes kept ask again, and No drops them.
        {"End, save declined", 21, true, {kNo}, true},
        {"close, warnings declined", 0, true, {kYes, kNo}, true},
    };
    const Strings questions{"|" + GetText(21), "|" + GetText(206)};
    for (const SCase& c : cases)
    {
        Main().gbQueryOnSave = c.bQueryOnSave;
        warnings.ReduceToHeader();
        const int nEnds = m_Exit.nEnds;
        for (const QMessageBox::StandardButton answer : c.answers)
            m_Boxes.PressButton(answer);
        bool bClosed = false;
        if (c.nItem == 0)
            bClosed = window.close();
        else
            window.Action(EMenu::mnuFile, c.nItem).trigger();
        Settle();

        const bool bSaved = !c.bQueryOnSave || c.answers[0] == kYes;
        const bool bShown = bSaved && c.answers.back() == kYes;
        Strings asked(c.bQueryOnSave ? questions.begin() : questions.begin() + 1,
                      bSaved ? questions.end() : questions.begin() + 1);
        EXPECT_EQ(TakeBoxes(), asked) << c.szCommand;
        EXPECT_EQ(m_Exit.nEnds - nEnds, c.bEnds ? 1 : 0) << c.szCommand;
        EXPECT_EQ(bClosed, c.nItem == 0 && c.bEnds) << c.szCommand;
        EXPECT_EQ(window.isVisible(), !bClosed) << c.szCommand;
        EXPECT_TRUE(Main().gOPC == opened) << c.szCommand;
        EXPECT_EQ(FirstOvenTag(), "Heat") << c.szCommand;
        EXPECT_TRUE(Main().gOPC->bOpcProjectDirty()) << c.szCommand;
        EXPECT_EQ(ListsWarning(GetText(205) + " Oven.csv"), bShown) << c.szCommand;
    }
}
} // namespace
} // namespace editor::test
