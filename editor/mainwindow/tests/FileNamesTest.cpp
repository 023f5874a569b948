// The file names that networks and PLCs give their files, in the real
// tagforge window on copies of the demo project, whose folder also holds the
// simulator's park file plcsim.ini: the name of a file that the project did
// not read or write is refused, since a save would replace that file; the
// names of files the project gave up in this session are taken again.

#include "editor/mainwindow/tests/ProjectWindowFixture.h"
#include "editor/model/Texts.h"
#include "platform/tests/TestFolder.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace editor::test
{
namespace
{
constexpr QMessageBox::StandardButton kOk = QMessageBox::Ok;

class FileNamesTest : public CProjectWindowFixture
{
protected:
    void Open()
    {
        fs::remove_all(Project());
        OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
        Main().gbQueryOnDelete = false;
    }
    // A refusal's box gets the answer given.
    void AddNetwork(const std::string& szName, int nType,
                    QMessageBox::StandardButton boxAnswer = QMessageBox::NoButton)
    {
        Select();
        CreateNamed(QString::fromStdString(szName), nType);
        Answer(boxAnswer);
        m_pWindow->Action(EMenu::mnuEdit, 1).trigger();
        Settle();
    }
    void AddPlc(int nNetwork, const std::string& szName,
                QMessageBox::StandardButton boxAnswer = QMessageBox::NoButton)
    {
        Select(nNetwork);
        CreateNamed(QString::fromStdString(szName));
        Answer(boxAnswer);
        m_pWindow->Action(EMenu::mnuEdit, 3).trigger();
        Settle();
    }
    // F2 on the node, the name typed over its text, Enter.
    void Rename(int nNetwork, int nDevice, const std::string& szName,
                QMessageBox::StandardButton boxAnswer = QMessageBox::NoButton)
    {
        Select(nNetwork, nDevice);
        Answer(boxAnswer);
        CProjectTree& tree = m_pWindow->Tree();
        QTest::keyClick(&tree, Qt::Key_F2);
        auto* pEditor = tree.findChild<QLineEdit*>();
        ASSERT_NE(pEditor, nullptr);
        QTest::keyClicks(pEditor, QString::fromStdString(szName));
        QTest::keyClick(pEditor, Qt::Key_Return);
        Settle();
    }
    void Answer(QMessageBox::StandardButton boxAnswer)
    {
        if (boxAnswer != QMessageBox::NoButton)
            m_Boxes.PressButton(boxAnswer);
    }
    // The Del key on the node.
    void Delete(int nNetwork, int nDevice = 0)
    {
        Select(nNetwork, nDevice);
        QTest::keyClick(&m_pWindow->Tree(), Qt::Key_Delete);
        Settle();
    }
    // The message boxes since the last call, without the dialogs.
    Strings Messages()
    {
        Strings messages;
        for (const std::string& szBox : TakeBoxes())
            if (szBox.find('|') != std::string::npos)
                messages.push_back(szBox);
        return messages;
    }
    static std::string Refused(const std::string& szFile)
    {
        return "Tagforge|" + GetText(212) + " (" + szFile + ")";
    }
    static Strings NetworkNames()
    {
        Strings names;
        for (const auto& pNetwork : Main().gOPC->Networks())
            names.push_back(pNetwork->szNetworkName());
        return names;
    }
    static Strings PlcNames(int nNetwork)
    {
        Strings names;
        for (const auto& pDevice : Main().gOPC->Networks().Network(nNetwork)->Devices())
            names.push_back(pDevice->szDeviceName());
        return names;
    }
    // Save as into the folder: the question answered Yes.
    void SaveAs(const fs::path& folder)
    {
        m_Boxes.ChooseFile(QString::fromStdString(folder.string()));
        m_Boxes.PressButton(QMessageBox::Yes);
        m_pWindow->Action(EMenu::mnuFile, 4).trigger();
        Settle();
    }
};

// The park file that README has users copy beside their project, and a tag
// file that another program put into the folder after the project was
// opened: no network or PLC, added or renamed, takes their names in any
// letter case, and a save leaves both files as they were.
TEST_F(FileNamesTest, AnotherProgramsFileIsNoNetworkOrPlcFile)
{
    Open();
    std::ofstream(Project() / "recipes.csv", std::ios::binary) << "Bread;4;kg\r\n";
    const std::string szPark = platform::test::ReadFile(Project() / "plcsim.ini");
    ASSERT_NE(szPark.find("Mixer"), std::string::npos);
    const struct
    {
        const char* szWhat;
        std::function<void()> act;
        const char* szFile;
    } cases[] = {
        {"network plcsim added", [&] { AddNetwork("plcsim", 2, kOk); }, "plcsim.ini"},
        {"network PlcSim added", [&] { AddNetwork("PlcSim", 2, kOk); }, "PlcSim.ini"},
        {"PressLine renamed PLCSIM", [&] { Rename(2, 0, "PLCSIM", kOk); }, "PLCSIM.ini"},
        {"PLC Recipes added", [&] { AddPlc(1, "Recipes", kOk); }, "Recipes.csv"},
        {"Filler renamed RECIPES", [&] { Rename(1, 2, "RECIPES", kOk); }, "RECIPES.csv"},
    };
    const auto refuseAll = [&]
    {
        const Strings plcs = PlcNames(1);
        for (const auto& refused : cases)
        {
            refused.act();
            EXPECT_EQ(Messages(), Strings{Refused(refused.szFile)}) << refused.szWhat;
            // An answer left over would meet the next window.
            ASSERT_EQ(m_Boxes.Pending(), 0U) << refused.szWhat;
        }
        EXPECT_EQ(NetworkNames(), (Strings{"Cell", "PressLine", "Mixing"}));
        EXPECT_EQ(PlcNames(1), plcs);
    };
    refuseAll();
    ASSERT_FALSE(HasFatalFailure());
    // Another name passes; the save writes the project beside both files.
    AddPlc(1, "Sealer");
    EXPECT_EQ(Messages(), Strings{});
    Save();
    EXPECT_TRUE(fs::exists(Project() / "Sealer.csv"));
    EXPECT_EQ(platform::test::ReadFile(Project() / "plcsim.ini"), szPark);
    EXPECT_EQ(platform::test::ReadFile(Project() / "recipes.csv"), "Bread;4;kg\r\n");
    refuseAll();
}

// Save as writes every file of the project into the chosen folder under the
// names the project carries, over a file of such a name there, and leaves
// the folder's other files alone; from then on a name counts in that folder:
// its park file is refused, the file the save wrote is taken again.
TEST_F(FileNamesTest, SaveAsWritesOverTheProjectsNamesOnly)
{
    Open();
    const fs::path other = m_Folder.Path() / "other";
    fs::create_directories(other);
    std::ofstream(other / "plcsim.ini", std::ios::binary) << "[Park]\r\n";
    std::ofstream(other / "Cell.ini", std::ios::binary) << "old\r\n";
    SaveAs(other);
    EXPECT_EQ(Main().gszProjectPath, other.string() + "/");
    EXPECT_EQ(platform::test::ReadFile(other / "plcsim.ini"), "[Park]\r\n");
    EXPECT_NE(platform::test::ReadFile(other / "Cell.ini").find("[Oven]"), std::string::npos);
    EXPECT_TRUE(fs::exists(other / "Oven.csv"));
    EXPECT_EQ(Messages().size(), 1U) << "the question alone";

    AddNetwork("PLCSIM", 2, kOk);
    EXPECT_EQ(Messages(), Strings{Refused("PLCSIM.ini")});
    ASSERT_EQ(m_Boxes.Pending(), 0U);
    Delete(1);
    AddNetwork("Cell", 2);
    EXPECT_EQ(Messages(), Strings{});
    EXPECT_EQ(NetworkNames(), (Strings{"PressLine", "Mixing", "Cell"}));
}

// A name that the project gave up in this session is free again, with and
// without a save between: the file it names was read when the project was
// opened, or written since.
TEST_F(FileNamesTest, NamesGivenUpAreTakenAgain)
{
    const Strings kNetworks = {"Cell", "PressLine", "Mixing"};
    const Strings kPlcs = {"Oven", "Filler", "Packer"};
    const struct
    {
        const char* szWhat;
        std::function<void()> before;
        std::function<void()> after;
        Strings networks;
        Strings cellPlcs;
    } cases[] = {
        {"PressLine deleted and added again",
         [&] { Delete(2); },
         [&] { AddNetwork("PressLine", 3); },
         {"Cell", "Mixing", "PressLine"},
         kPlcs},
        {"Filler renamed and renamed back", [&] { Rename(1, 2, "Bottler"); },
         [&] { Rename(1, 2, "Filler"); }, kNetworks, kPlcs},
        {"Packer deleted and added again", [&] { Delete(1, 3); }, [&] { AddPlc(1, "Packer"); },
         kNetworks, kPlcs},
        {"Line added, deleted and added again",
         [&] { AddNetwork("Line", 2); },
         [&]
         {
             Delete(4);
             AddNetwork("Line", 2);
         },
         {"Cell", "PressLine", "Mixing", "Line"},
         kPlcs},
    };
    for (const bool bSave : {false, true})
        for (const auto& taken : cases)
        {
            const std::string szCase = std::string(taken.szWhat) + (bSave ? ", saved" : "");
            Open();
            taken.before();
            EXPECT_EQ(Messages(), Strings{}) << szCase;
            if (bSave)
                Save();
            taken.after();
            EXPECT_EQ(Messages(), Strings{}) << szCase;
            EXPECT_EQ(NetworkNames(), taken.networks) << szCase;
            EXPECT_EQ(PlcNames(1), taken.cellPlcs) << szCase;
        }
}
} // namespace
} // namespace editor::test
