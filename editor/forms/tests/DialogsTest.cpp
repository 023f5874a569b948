// The small dialogs as the user meets them, on the offscreen platform: each
// test acts inside the modal loop of Show() and leaves the dialog closed.

#include "editor/forms/CreateDialog.h"
#include "editor/forms/FileInfoDialog.h"
#include "editor/forms/InfoDialog.h"
#include "editor/forms/OptionsDialog.h"
#include "editor/forms/tests/DialogTestSupport.h"
#include "editor/forms/tests/FormatsFixture.h"
#include "editor/grids/FlexGrid.h"
#include "editor/model/Device.h"
#include "editor/model/MainProcedures.h"
#include "editor/model/tests/ProjectFixture.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace editor::test
{
namespace
{
using ::testing::ElementsAre;

// Adds one network named Line1 to a new project; a later name check can clash with it.
class CreateDialogTest : public CProjectFixture
{
protected:
    CreateDialogTest()
    {
        NewProject();
        auto pNetwork = std::make_shared<cNetwork>();
        pNetwork->szNetworkName("Line1");
        pNetwork->szFileName("Line1.ini");
        Main().gOPC->Networks().AddItem(pNetwork);
    }
    QLineEdit* Name() { return Child<QLineEdit>(m_Dialog, "txtName"); }
    QRadioButton* Type(int nType)
    {
        return Child<QRadioButton>(m_Dialog, "rbType" + std::to_string(nType));
    }
    // The visible type buttons from top to bottom.
    std::vector<std::string> ShownTypes()
    {
        std::vector<QRadioButton*> shown;
        for (int nType = 0; nType < 5; ++nType)
            if (Type(nType)->isVisible())
                shown.push_back(Type(nType));
        std::sort(shown.begin(), shown.end(),
                  [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        std::vector<std::string> names;
        for (QWidget* pButton : shown)
            names.push_back(pButton->objectName().toStdString());
        return names;
    }

    // The shown controls that Tab reaches, from the name box on.
    std::vector<std::string> TabOrder()
    {
        // Walks nextInFocusChain from the name box until it comes back to it. The do-while counts
        // the name box first, and only visible widgets that take Tab focus are kept.
        std::vector<std::string> names;
        QWidget* pWidget = Name();
        do
        {
            if (pWidget->isVisible() && (pWidget->focusPolicy() & Qt::TabFocus))
                names.push_back(pWidget->objectName().toStdString());
            pWidget = pWidget->nextInFocusChain();
        } while (pWidget != Name());
        return names;
    }

    // Declared before m_Dialog, so the application exists before the dialog is built; members are
    // built in declaration order.
    SQtApp m_App;
    frmCreate m_Dialog;
};

TEST_F(CreateDialogTest, TheNameBoxTakesOnlyNameCharactersHoweverTheyComeIn)
{
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            // Space and hyphen are dropped, and so is the ä key event; "d_1." is kept, giving
            // "abcd_1.": letters, digits, underscore and dot pass.
            QTest::keyClicks(Name(), "a b-c");
            QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Adiaeresis, Qt::NoModifier,
                             QStringLiteral("\u00e4"));
            QApplication::sendEvent(Name(), &umlaut);
            QTest::keyClicks(Name(), "d_1.");
            EXPECT_EQ(Name()->text(), "abcd_1.");
            Name()->clear();
            // Pasting " Net/1 " leaves "Net1": the spaces and the slash are removed from pasted
            // text too.
            QApplication::clipboard()->setText(" Net/1 ");
            QTest::keySequence(Name(), QKeySequence::Paste);
            EXPECT_EQ(Name()->text(), "Net1");
            // The committed text "-x y" plus ü, appended to "Net1", gives "Net1xy": the
            // input-method path filters the same way.
            QInputMethodEvent composed;
            composed.setCommitString(QStringLiteral("-x y\u00fc"));
            QApplication::sendEvent(Name(), &composed);
            EXPECT_EQ(Name()->text(), "Net1xy");
            Name()->clear();
            // 33 characters are typed and 32 are kept, so 32 is the box's limit.
            QTest::keyClicks(Name(), QString(33, QChar('n')));
            EXPECT_EQ(Name()->text(), QString(32, QChar('n')));
            m_Dialog.close();
        });
}

TEST_F(CreateDialogTest, EnterIsOkEscDoesNothingAndTheTypesStandMpiReadWriteIso)
{
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            // Mode 0 is the default here: the title is the network one, and the three type buttons
            // show in the order 0, 3, 2.
            EXPECT_EQ(m_Dialog.windowTitle(), "Create network");
            EXPECT_THAT(ShownTypes(), ElementsAre("rbType0", "rbType3", "rbType2"));
            EXPECT_EQ(m_Dialog.focusWidget(), Name());
            EXPECT_THAT(TabOrder(), ElementsAre("txtName", "rbType0", "rbType3", "rbType2",
                                                "cmdAction0", "cmdAction1"));
            // Escape does not close the dialog.
            QTest::keyClick(Name(), Qt::Key_Escape);
            EXPECT_TRUE(m_Dialog.isVisible());
            // No type yet: both messages, and the dialog stays.
            QTest::keyClick(Name(), Qt::Key_Return);
            EXPECT_TRUE(m_Dialog.isVisible());
            // With a type and a name, the keypad Enter closes the dialog as OK.
            Type(3)->click();
            QTest::keyClicks(Name(), "Press");
            QTest::keyClick(Name(), Qt::Key_Enter);
        });
    // Both messages come from the single Return press with no type and no name, the type message
    // first.
    EXPECT_THAT(m_Windows.notifier.Messages(), ElementsAre("You need to select a network type!",
                                                           "You need to enter a description!"));
    EXPECT_FALSE(m_Dialog.Form().bCancel());
    EXPECT_EQ(m_Dialog.Form().szName(), "Press");
    EXPECT_EQ(m_Dialog.Form().nType(), 3);
}

TEST_F(CreateDialogTest, TheCloseBoxIsCancelAndTheNextShowingStartsEmpty)
{
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            Type(2)->click();
            QTest::keyClicks(Name(), "Cell");
            // Return with type 2 and name "Cell" closes as OK.
            QTest::keyClick(Name(), Qt::Key_Return);
        });
    EXPECT_EQ(m_Dialog.Form().szName(), "Cell");
    EXPECT_EQ(m_Dialog.Form().nType(), 2);
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            // The second showing starts with no text and no checked type, even though the last
            // result was Cell and 2.
            EXPECT_EQ(Name()->text(), "");
            for (int nType = 0; nType < 5; ++nType)
                EXPECT_FALSE(Type(nType)->isChecked()) << nType;
            QTest::keyClicks(Name(), "Line1");
            // Line1 with no type: the dialog stays, and both the type message and the uniqueness
            // message appear, since Line1 is the fixture's network.
            QTest::keyClick(Name(), Qt::Key_Return);
            EXPECT_TRUE(m_Dialog.isVisible());
            // Closing with the close box counts as cancel, and the earlier result Cell/2 is kept.
            m_Dialog.close();
        });
    EXPECT_THAT(m_Windows.notifier.Messages(),
                ElementsAre("You need to select a network type!",
                            "The network description is not unique (Line1)"));
    EXPECT_TRUE(m_Dialog.Form().bCancel());
    EXPECT_EQ(m_Dialog.Form().szName(), "Cell");
    EXPECT_EQ(m_Dialog.Form().nType(), 2);

    // Mode 1 with language 7 gives the German title for a PLC and no type buttons at all.
    m_Dialog.Form().nMode(1);
    Main().gnLanguage = 7;
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            EXPECT_EQ(m_Dialog.windowTitle(), "Steuerung anlegen");
            EXPECT_TRUE(ShownTypes().empty());
            EXPECT_EQ(Name()->text(), "");
            QTest::keyClicks(Name(), "Oven");
            // cmdAction1 cancels: bCancel is set and the name stays "Cell", not "Oven".
            Child<QPushButton>(m_Dialog, "cmdAction1")->click();
        });
    EXPECT_TRUE(m_Dialog.Form().bCancel());
    EXPECT_EQ(m_Dialog.Form().szName(), "Cell");
}

TEST_F(CreateDialogTest, FixedSizeWithoutMinimiseAndMaximise)
{
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            // Equal minimum and maximum sizes mean the dialog cannot be resized.
            EXPECT_EQ(m_Dialog.minimumSize(), m_Dialog.maximumSize());
            EXPECT_FALSE(m_Dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
            EXPECT_TRUE(m_Dialog.windowFlags() & Qt::WindowCloseButtonHint);
            m_Dialog.close();
        });
}

class OptionsDialogTest : public ::testing::Test
{
protected:
    QCheckBox* OnDelete() { return Child<QCheckBox>(m_Dialog, "chkMessageBoxOnDelete"); }
    QCheckBox* OnSave() { return Child<QCheckBox>(m_Dialog, "chkMessageBoxOnSave"); }
    // Shows the dialog, sets the boxes and leaves it by the way given.
    void Run(bool bOnDelete, bool bOnSave, const std::function<void()>& leave)
    {
        // Each showing first checks that the boxes reflect the current globals, then sets them;
        // leave decides whether they are taken.
        RunModal(
            m_Dialog, [this] { m_Dialog.Show(); },
            [&]
            {
                EXPECT_EQ(OnDelete()->isChecked(), Main().gbQueryOnDelete);
                EXPECT_EQ(OnSave()->isChecked(), Main().gbQueryOnSave);
                OnDelete()->setChecked(bOnDelete);
                OnSave()->setChecked(bOnSave);
                leave();
            });
    }

    CFakeWindows m_Windows;
    SQtApp m_App;
    frmOptions m_Dialog;
};

TEST_F(OptionsDialogTest, OkTakesTheBoxesCancelAndTheCloseBoxDoNot)
{
    Main().gbQueryOnDelete = true;
    Main().gbQueryOnSave = true;
    Run(false, false,
        [this]
        {
            // Escape on a checkbox leaves the dialog open, and cmdAction1 closes it without taking
            // the boxes.
            QTest::keyClick(OnDelete(), Qt::Key_Escape);
            EXPECT_TRUE(m_Dialog.isVisible());
            Child<QPushButton>(m_Dialog, "cmdAction1")->click();
        });
    EXPECT_TRUE(Main().gbQueryOnDelete);
    EXPECT_TRUE(Main().gbQueryOnSave);
    // The close box does not take the boxes either.
    Run(false, false, [this] { m_Dialog.close(); });
    EXPECT_TRUE(Main().gbQueryOnDelete);
    EXPECT_TRUE(Main().gbQueryOnSave);
    // Return on a checkbox is OK: delete becomes false and save stays true.
    Run(false, true, [this] { QTest::keyClick(OnSave(), Qt::Key_Return); });
    EXPECT_FALSE(Main().gbQueryOnDelete);
    EXPECT_TRUE(Main().gbQueryOnSave);
    // With gbQueryOnDelete false, ConfirmDelete returns true without asking; the single question
    // recorded below comes from the later call.
    EXPECT_TRUE(ConfirmDelete("Delete the tag?"));
    // cmdAction0 is OK and takes true and false.
    Run(true, false, [this] { Child<QPushButton>(m_Dialog, "cmdAction0")->click(); });
    EXPECT_TRUE(Main().gbQueryOnDelete);
    EXPECT_FALSE(Main().gbQueryOnSave);
    // The question is back: the fake answers it.
    m_Windows.notifier.QueueAnswer(false);
    EXPECT_FALSE(ConfirmDelete("Delete the tag?"));
    EXPECT_THAT(m_Windows.notifier.Questions(), ElementsAre("Delete the tag?"));
}

class InfoDialogTest : public ::testing::Test
{
protected:
    // Points the registry's machine root at an ini file in the test folder, so the About values
    // are written there.
    InfoDialogTest() { ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1); }
    ~InfoDialogTest() override { ::unsetenv("RUVI_REGISTRY_HKLM"); }
    // The twelve labels' texts after a showing in the language.
    std::vector<std::string> Shown(int nLanguage)
    {
        Main().gnLanguage = nLanguage;
        std::vector<std::string> texts;
        RunModal(
            m_Dialog, [this] { m_Dialog.Show(); },
            [&]
            {
                texts.push_back(m_Dialog.windowTitle().toStdString());
                texts.push_back(Child<QPushButton>(m_Dialog, "cmdAction0")->text().toStdString());
                for (int i = 0; i < 12; ++i)
                    texts.push_back(Child<QLabel>(m_Dialog, "Label1_" + std::to_string(i))
                                        ->text()
                                        .toStdString());
                QTest::keyClick(&m_Dialog, Qt::Key_Escape);
                EXPECT_TRUE(m_Dialog.isVisible());
                QTest::keyClick(&m_Dialog, Qt::Key_Return);
            });
        return texts;
    }

    CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-info-dialog"};
    SQtApp m_App;
    frmInfo m_Dialog;
};

TEST_F(InfoDialogTest, CaptionsInBothLanguagesAndTheContactLines)
{
    // Shown before any registry write: only the four contact captions, at Label1_4 to Label1_7,
    // have text.
    EXPECT_THAT(Shown(9), ElementsAre("Tagforge", "OK", "", "", "", "", "Telefon", "Telefax",
                                      "email", "Web", "", "", "", ""));
    // Both values go under one key; the next showing puts Company in Label1_0 and Web in
    // Label1_11.
    platform::SetRegistryString(platform::ERegistryRoot::LocalMachine,
                                "Software\\ROZIZUDOVARE\\About", "Company", "<b>Example</b> AG");
    platform::SetRegistryString(platform::ERegistryRoot::LocalMachine,
                                "Software\\ROZIZUDOVARE\\About", "Web", "www.example.com");
    EXPECT_THAT(Shown(7), ElementsAre("Tagforge", "OK", "<b>Example</b> AG", "", "", "", "Telefon",
                                      "Telefax", "email", "Web", "", "", "", "www.example.com"));
    const QLabel* pCompany = Child<QLabel>(m_Dialog, "Label1_0");
    // The company label is plain text, so the markup in the registry value shows as it is and is
    // not rendered.
    EXPECT_EQ(pCompany->textFormat(), Qt::PlainText);
    EXPECT_TRUE(pCompany->font().bold());
    EXPECT_DOUBLE_EQ(pCompany->font().pointSizeF(), 9.75);
    const QLabel* pLogo = Child<QLabel>(m_Dialog, "Picture1");
    // The logo is expected at exactly 200 by 91 pixels.
    EXPECT_EQ(pLogo->pixmap().size(), QSize(200, 91));
}
// A program folder (TAGFORGE_ROOT) with the built libraries, a plain file, a
// 40-character name and a sub-folder; opcclient stored as "OpcClient" and a
// registration file.
class FileInfoDialogTest : public ::testing::Test
{
protected:
    // Builds the program folder with LOG and sub folders, the two built libraries, a plain file
    // and the long name; OpcClient and the registration file sit beside it. TAGFORGE_ROOT names
    // the program folder.
    FileInfoDialogTest()
    {
        const std::filesystem::path program = m_Folder.Path() / "program";
        std::filesystem::create_directories(program / "LOG");
        std::filesystem::create_directories(program / "sub");
        std::filesystem::create_directories(m_Folder.Path() / "bin");
        std::filesystem::copy_file(TAGFORGE_LIBRARY, program / "Tagforge.so");
        std::filesystem::copy_file(TAGPARSE_LIBRARY, program / "Tagparse.so");
        std::ofstream(program / "plain.txt") << "text";
        std::ofstream(program / kLongName) << "long";
        std::filesystem::copy_file(OPCCLIENT_PROGRAM, m_Folder.Path() / "bin" / "OpcClient");
        std::ofstream(m_Folder.Path() / "opc-servers.ini") << "[RUVI.OPCServer.1]\n";
        ::setenv("TAGFORGE_ROOT", program.c_str(), 1);
    }
    ~FileInfoDialogTest() override { ::unsetenv("TAGFORGE_ROOT"); }
    // The defaults, with the executable folder and the registration file redirected into the test
    // folder.
    SFileVersionPlaces Places() const
    {
        SFileVersionPlaces places = DefaultFileVersionPlaces();
        places.executableFolder = m_Folder.Path() / "bin";
        places.registrationFile = m_Folder.Path() / "opc-servers.ini";
        return places;
    }
    // The texts of one column from row 0, the header included.
    static std::vector<std::string> Column(const IGrid& grid, int nCol)
    {
        std::vector<std::string> cells;
        for (int nRow = 0; nRow < grid.RowCount(); ++nRow)
            cells.push_back(grid.CellText(nRow, nCol));
        return cells;
    }
    // The tooltip that the grid shows with the mouse over the cell.
    static std::string ToolTipOver(CFlexGrid& grid, int nRow, int nCol)
    {
        const auto [pWidget, rect] = grid.CellPlace(nRow, nCol);
        const QPoint pos = rect.center();
        QMouseEvent move(QEvent::MouseMove, pos, pWidget->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pWidget, &move);
        QHelpEvent help(QEvent::ToolTip, pos, pWidget->mapToGlobal(pos));
        QApplication::sendEvent(pWidget, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    }

    static constexpr const char* kLongName = "a-file-name-of-forty-characters-long.txt";
    CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-file-info"};
    SQtApp m_App;
};

TEST_F(FileInfoDialogTest, ListsTheFilesSortsByTheHeaderAndSaves)
{
    // Save is disabled before the dialog is shown and enabled once it is, as the checks inside the
    // script show.
    frmFileInfo dialog(nullptr, Places(), GermanFormats());
    auto* pSave = Child<QPushButton>(dialog, "cmdAction0");
    EXPECT_FALSE(pSave->isEnabled());
    RunModal(
        dialog, [&] { dialog.Show(); },
        [&]
        {
            CFlexGrid& grid = dialog.Grid();
            EXPECT_EQ(dialog.windowTitle(), "File information");
            EXPECT_TRUE(pSave->isEnabled());
            EXPECT_EQ(pSave->text(), "&Save");
            // The header comes first; the sub and LOG folders are not listed, and OpcClient and
            // opc-servers.ini come after the program folder's files.
            EXPECT_EQ(Column(grid, 0),
                      (std::vector<std::string>{"Filename", kLongName, "plain.txt", "Tagforge.so",
                                                "Tagparse.so", "OpcClient", "opc-servers.ini"}));
            // Column 2 holds the same non-empty text for Tagforge.so (row 3) and OpcClient (row
            // 5); plain.txt (row 2) has none.
            EXPECT_EQ(grid.CellText(3, 2), grid.CellText(5, 2));
            EXPECT_FALSE(grid.CellText(3, 2).empty());
            EXPECT_EQ(grid.CellText(2, 2), "");

            // Only the header row has a tooltip, here in German, matching GermanFormats.
            EXPECT_EQ(ToolTipOver(grid, 2, 1), "");
            EXPECT_EQ(ToolTipOver(grid, 0, 1), "Doppelclicken zum Sortieren");

            // Row 2 is selected before the header's double-click; after the sort the header stays
            // first and the rest are in byte order, capitals before lower case, while the
            // selection stays at row 2, column 0.
            grid.SelectCell(2, 0);
            const auto [pHeader, header] = grid.CellPlace(0, 0);
            QTest::mouseDClick(pHeader, Qt::LeftButton, {}, header.center());
            Settle();
            EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{
                                           "Filename", "OpcClient", "Tagforge.so", "Tagparse.so",
                                           kLongName, "opc-servers.ini", "plain.txt"}));
            EXPECT_EQ(grid.Row(), 2);
            EXPECT_EQ(grid.Col(), 0);

            // The first save writes LOG/VERSIONS.TXT; removing LOG makes the second one fail with
            // error 76, and cmdAction1 then closes the dialog.
            pSave->click();
            std::filesystem::remove_all(m_Folder.Path() / "program" / "LOG");
            pSave->click();
            Child<QPushButton>(dialog, "cmdAction1")->click();
        });
    // One message for each save: the success with the full generic path, then the runtime error.
    EXPECT_THAT(m_Windows.notifier.Messages(),
                ElementsAre("File successfully saved as (" +
                                (m_Folder.Path() / "program").generic_string() +
                                "/LOG/VERSIONS.TXT)",
                            "Runtime error 76 in procedure frmFileInfo.Save : Path not found"));
}
} // namespace
} // namespace editor::test
