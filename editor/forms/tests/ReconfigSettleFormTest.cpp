// The rules of the two service forms: the restart's lines for every outcome
// of the service commands (frmReconfig) and the project folder's clean-up
// (frmSettle) on a project read from its files.

#include "editor/forms/ReconfigForm.h"
#include "editor/forms/SettleForm.h"
#include "editor/forms/tests/SettleProject.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "platform/tests/UnprivilegedChild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace editor::test
{
namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Strings = std::vector<std::string>;

class CFakeServiceCommands final : public IServiceCommands
{
public:
    std::int32_t CmdStopServiceEx() override
    {
        calls.push_back("stop");
        return nStop;
    }
    std::int32_t CmdStartServiceEx() override
    {
        calls.push_back("start");
        if (bStartFails)
            Raise(errFileNotFound);
        return nStart;
    }
    std::int32_t nStop = 0;
    std::int32_t nStart = 0;
    bool bStartFails = false;
    Strings calls;
};

// The list, and the window's state each time the events were processed.
class CFakeReconfigView final : public IReconfigView
{
public:
    void AddLine(const std::string& szLine) override { lines.push_back(szLine); }
    void ProcessEvents() override { events.push_back(bBusy ? "busy" : "idle"); }
    void SetBusy(bool bValue) override { bBusy = bValue; }
    Strings lines;
    Strings events;
    bool bBusy = false;
};

class ReconfigFormTest : public ::testing::Test
{
protected:
    CFakeWindows m_Windows;
    CFakeServiceCommands m_Commands;
    CFakeReconfigView m_View;
    CReconfigForm m_Form{m_Commands, m_View};
};

TEST_F(ReconfigFormTest, EachOutcomeGivesItsLines)
{
    const std::string stopping = "Stopping (local) OPC server";
    const std::string starting = "Starting (local) OPC server";
    const struct
    {
        std::int32_t nStop;
        std::int32_t nStart;
        Strings lines;
    } cases[] = {
        {0, 0, {stopping, "Service stopped", starting, "Service started"}},
        {4, 0, {stopping, "Service is not running (4)", starting, "Service started"}},
        {5, 0, {stopping, "Failed to open service (5)"}},
        {6, 0, {stopping, "Failed to open service control manager (6)"}},
        {3, 0, {stopping, "Cannot stop service (3)"}},
        {0, 1, {stopping, "Service stopped", starting, "Service already running (1)"}},
        {0, 4, {stopping, "Service stopped", starting, "Failed to start service (4)"}},
        {0, 5, {stopping, "Service stopped", starting, "Failed to start service (5)"}},
        {0, 6, {stopping, "Service stopped", starting, "Failed to open service (6)"}},
        {0,
         7,
         {stopping, "Service stopped", starting, "Failed to open service control manager (7)"}},
        // Results that the table does not list add no line.
        {2, 0, {stopping}},
        {0, 2, {stopping, "Service stopped", starting}},
        {-1, 0, {stopping}},
    };
    for (const auto& c : cases)
    {
        CFakeReconfigView view;
        CReconfigForm form(m_Commands, view);
        m_Commands.nStop = c.nStop;
        m_Commands.nStart = c.nStart;
        m_Commands.calls.clear();
        form.cmdAction_Click(0);
        EXPECT_EQ(view.lines, c.lines) << c.nStop << "/" << c.nStart;
        const bool bStarted = c.nStop == 0 || c.nStop == 4;
        EXPECT_EQ(m_Commands.calls, (bStarted ? Strings{"stop", "start"} : Strings{"stop"}));
        EXPECT_FALSE(view.bBusy);
    }
    EXPECT_FALSE(m_Windows.notifier.WaitCursor());
    EXPECT_THAT(m_Windows.notifier.Messages(), ::testing::IsEmpty());
}

TEST_F(ReconfigFormTest, ASecondRunAppendsAndTheWindowIsBusyWhileEventsRun)
{
    m_Form.cmdAction_Click(0);
    m_Commands.nStop = 4;
    m_Form.cmdAction_Click(0);
    EXPECT_THAT(m_View.lines,
                ElementsAre("Stopping (local) OPC server", "Service stopped",
                            "Starting (local) OPC server", "Service started",
                            "Stopping (local) OPC server", "Service is not running (4)",
                            "Starting (local) OPC server", "Service started"));
    // The events between the steps never find the buttons or the close box usable.
    EXPECT_THAT(m_View.events, ::testing::Each("busy"));
    EXPECT_EQ(m_View.events.size(), 6u);
    EXPECT_THAT(m_Windows.notifier.Calls(), ElementsAre("SetWaitCursor(1)", "SetWaitCursor(0)",
                                                        "SetWaitCursor(1)", "SetWaitCursor(0)"));
}

TEST_F(ReconfigFormTest, AnErrorIsReportedAndTheCursorAndButtonsComeBack)
{
    m_Commands.bStartFails = true;
    m_Form.cmdAction_Click(0);
    EXPECT_THAT(m_Windows.notifier.Messages(),
                ElementsAre("Runtime error 53 in procedure frmReconfig.cmdAction_Click : File "
                            "not found"));
    EXPECT_FALSE(m_Windows.notifier.WaitCursor());
    EXPECT_FALSE(m_View.bBusy);
    EXPECT_THAT(m_View.lines, ElementsAre("Stopping (local) OPC server", "Service stopped",
                                          "Starting (local) OPC server"));
    // Close does nothing but set the cursor back.
    m_Commands.calls.clear();
    m_Form.cmdAction_Click(1);
    EXPECT_THAT(m_Commands.calls, ::testing::IsEmpty());
}

TEST_F(ReconfigFormTest, CaptionsInGermanAndEnglish)
{
    const auto english = m_Form.GUI_Init();
    ASSERT_TRUE(english);
    EXPECT_EQ(english->szTitle, "Reconfigure OPC Server");
    EXPECT_EQ(english->szReconfigure, "&Reconfigure");
    EXPECT_EQ(english->szClose, "&Close");
    Main().gnLanguage = 7;
    EXPECT_EQ(m_Form.GUI_Init()->szTitle, "OPC Server rekonfigurieren");
    EXPECT_EQ(StopResultLine(6), "Dienstkontrollmanager konnte nicht geöffnet werden (6)");
}

class SettleFormTest : public CSettleProjectFixture
{
protected:
    // "name:used:checked" per entry.
    Strings Shown() const
    {
        Strings shown;
        for (const SSettleEntry& entry : m_Form.Entries())
            shown.push_back(entry.szName + (entry.bUsed ? ":OK" : ":NOK") +
                            (entry.bChecked ? ":x" : ":-"));
        return shown;
    }
    // Deletes the checked files as an ordinary user; the outcome, the
    // messages and the list afterwards, one per line.
    std::string DeleteAsUnprivilegedUser()
    {
        return platform::test::RunAsUnprivilegedUser(
            [&]
            {
                std::string text = m_Form.cmdAction_Click(1) ? "done\n" : "not done\n";
                for (const std::string& message : m_Windows.notifier.Messages())
                    text += "message " + message + "\n";
                for (const std::string& line : Shown())
                    text += line + "\n";
                return text;
            });
    }
    std::size_t IndexOf(const std::string& szName) const
    {
        const auto& entries = m_Form.Entries();
        for (std::size_t n = 0; n < entries.size(); ++n)
            if (entries[n].szName == szName)
                return n;
        ADD_FAILURE() << szName;
        return entries.size();
    }

    CSettleForm m_Form;
};

TEST_F(SettleFormTest, MarksTheProjectsFilesAndChecksTheOthers)
{
    ASSERT_EQ(Main().gOPC->Networks().Count(), 1);
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:OK:-", "CPU2.csv:NOK:x", "net1.INI:OK:-",
                                     "old.bak:NOK:x", "Tagserver.ini:OK:-"));
    EXPECT_TRUE(m_Form.DeleteEnabled());
    EXPECT_EQ(m_Form.ColumnHeader(), "Files in directory :  " + Folder());
    EXPECT_EQ(m_Form.Entries()[0].szPath, Folder() + "CPU1.csv");

    // Unticking every checked entry disables Delete; ticking one enables it.
    m_Form.ListView1_ItemCheck(IndexOf("CPU2.csv"), false);
    EXPECT_TRUE(m_Form.DeleteEnabled());
    m_Form.ListView1_ItemCheck(IndexOf("old.bak"), false);
    EXPECT_FALSE(m_Form.DeleteEnabled());
    m_Form.ListView1_ItemCheck(IndexOf("Tagserver.ini"), true);
    EXPECT_TRUE(m_Form.DeleteEnabled());

    const auto captions = m_Form.GUI_Init();
    ASSERT_TRUE(captions);
    EXPECT_EQ(captions->szTitle, "Settle Project Directory");
    EXPECT_EQ(captions->szDelete, "Delete Files");
    EXPECT_EQ(captions->szUsed, "File is part of current OPC Project");
    EXPECT_EQ(captions->szUnused, "File is not part of current OPC Project");
}

// The simulator's park and the communication server's settings, which
// installations keep in the project folder, count as used in any case.
TEST_F(SettleFormTest, TheSuitesOwnFilesCountAsUsed)
{
    WriteFile("plcsim.ini", "[Park]\r\n");
    WriteFile("TOVCOMSRV.INI", "[General]\r\n");
    WriteFile("plcsim.ini.bak", "[Park]\r\n");
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:OK:-", "CPU2.csv:NOK:x", "net1.INI:OK:-",
                                     "old.bak:NOK:x", "plcsim.ini:OK:-", "plcsim.ini.bak:NOK:x",
                                     "Tagserver.ini:OK:-", "TOVCOMSRV.INI:OK:-"));
}

TEST_F(SettleFormTest, AFolderOfOnlyTheProjectsFilesLeavesDeleteOff)
{
    std::filesystem::remove(m_Folder.Path() / "CPU2.csv");
    std::filesystem::remove(m_Folder.Path() / "old.bak");
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:OK:-", "net1.INI:OK:-", "Tagserver.ini:OK:-"));
    EXPECT_FALSE(m_Form.DeleteEnabled());
}

TEST_F(SettleFormTest, DeleteAsksThenDeletesTheCheckedAndListsAnew)
{
    Main().gbQueryOnDelete = true;
    m_Form.Form_Load();
    m_Windows.notifier.QueueAnswer(false);
    EXPECT_FALSE(m_Form.cmdAction_Click(1));
    EXPECT_THAT(
        m_Windows.notifier.Questions(),
        ElementsAre("Do you really want to delete the checked files from your hard disk ?"));
    // Enter answers No: nothing goes from the disk by a keystroke alone.
    EXPECT_THAT(m_Windows.notifier.DefaultAnswers(), ElementsAre(EDefaultAnswer::No));
    EXPECT_EQ(Names().size(), 5u);

    m_Form.ListView1_ItemCheck(IndexOf("old.bak"), false);
    m_Windows.notifier.QueueAnswer(true);
    EXPECT_TRUE(m_Form.cmdAction_Click(1));
    EXPECT_THAT(Names(), ElementsAre("CPU1.csv", "Tagserver.ini", "net1.INI", "old.bak"));
    // Listed anew: what is left and unused is checked again.
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:OK:-", "net1.INI:OK:-", "old.bak:NOK:x",
                                     "Tagserver.ini:OK:-"));
    EXPECT_EQ(m_Form.ColumnHeader(), "Files in directory :  " + Folder());
}

TEST_F(SettleFormTest, WithoutTheQuestionDeleteActsAtOnce)
{
    Main().gbQueryOnDelete = false;
    m_Form.Form_Load();
    EXPECT_TRUE(m_Form.cmdAction_Click(1));
    EXPECT_THAT(m_Windows.notifier.Questions(), ::testing::IsEmpty());
    EXPECT_THAT(Names(), ElementsAre("CPU1.csv", "Tagserver.ini", "net1.INI"));
    EXPECT_FALSE(m_Form.DeleteEnabled());
    // Close deletes nothing.
    EXPECT_FALSE(m_Form.cmdAction_Click(0));
}

TEST_F(SettleFormTest, SubfoldersAndLinkTargetsStay)
{
    std::filesystem::create_directory(m_Folder.Path() / "backup");
    WriteFile("backup/old.ini", "x");
    const platform::test::CTestFolder outside("editor-settle-outside");
    std::ofstream(outside.Path() / "target.csv") << "Level;MW10;RW\r\n";
    std::filesystem::create_symlink(outside.Path() / "target.csv", m_Folder.Path() / "link.csv");
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:OK:-", "CPU2.csv:NOK:x", "link.csv:NOK:x",
                                     "net1.INI:OK:-", "old.bak:NOK:x", "Tagserver.ini:OK:-"));
    EXPECT_TRUE(m_Form.cmdAction_Click(1));
    EXPECT_THAT(Names(), ElementsAre("CPU1.csv", "Tagserver.ini", "backup", "net1.INI"));
    EXPECT_TRUE(std::filesystem::exists(m_Folder.Path() / "backup/old.ini"));
    EXPECT_TRUE(std::filesystem::exists(outside.Path() / "target.csv"));
}

TEST_F(SettleFormTest, OfTwoNamesDifferingInCaseOnlyTheCheckedGoes)
{
    WriteFile("a.csv", "1");
    WriteFile("A.csv", "2");
    // A file differing from a project file in case only is the project's.
    WriteFile("cpu1.CSV", "3");
    m_Form.Form_Load();
    ASSERT_EQ(m_Form.Entries().size(), 8u);
    EXPECT_FALSE(m_Form.Entries()[IndexOf("cpu1.CSV")].bChecked);
    for (const char* szKeep : {"CPU2.csv", "old.bak", "A.csv"})
        m_Form.ListView1_ItemCheck(IndexOf(szKeep), false);
    EXPECT_TRUE(m_Form.cmdAction_Click(1));
    EXPECT_THAT(Names(), ElementsAre("A.csv", "CPU1.csv", "CPU2.csv", "Tagserver.ini", "cpu1.CSV",
                                     "net1.INI", "old.bak"));
}

// The user's own folder made read-only. Root deletes in any folder, so the
// deletion runs as an ordinary user.
TEST_F(SettleFormTest, AFileThatCannotGoReappearsChecked)
{
    m_Form.Form_Load();
    ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(m_Folder.Path()));
    ::chmod(m_Folder.Path().c_str(), 0555);
    const std::string outcome = DeleteAsUnprivilegedUser();
    ::chmod(m_Folder.Path().c_str(), 0755);
    EXPECT_THAT(platform::test::SplitLines(outcome),
                ElementsAre("done", "CPU1.csv:OK:-", "CPU2.csv:NOK:x", "net1.INI:OK:-",
                            "old.bak:NOK:x", "Tagserver.ini:OK:-"));
    EXPECT_THAT(Names(),
                ElementsAre("CPU1.csv", "CPU2.csv", "Tagserver.ini", "net1.INI", "old.bak"));
}

// A copy from Windows keeps the Windows-1252 name of a tag file that the
// project names in UTF-8 ("Füller.csv"). The file the project reads is used;
// beside a file of the UTF-8 name, which the project reads then, the other
// one is a stray.
TEST_F(SettleFormTest, TheTagFileReadUnderItsWindowsNameIsUsed)
{
    const std::string szWindows = "F\xfcller.csv", szUtf8 = "F\xc3\xbcller.csv";
    WriteFile("net1.INI", "[General]\r\n\r\n[CPU1]\r\nPLCType=S7\r\n"
                          "RemoteIPAddress=127.0.0.3\r\nVariables=" +
                              szWindows + "\r\n");
    std::filesystem::rename(m_Folder.Path() / "CPU1.csv", m_Folder.Path() / szWindows);
    NewProject("Tagserver.ini").Refresh();
    ASSERT_EQ(Main().gOPC->Networks().Network(1)->Devices().Device(1)->szTagFileName(), szUtf8);
    Main().gbQueryOnDelete = false;
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre("CPU2.csv:NOK:x", szWindows + ":OK:-", "net1.INI:OK:-",
                                     "old.bak:NOK:x", "Tagserver.ini:OK:-"));
    EXPECT_TRUE(m_Form.cmdAction_Click(1));
    EXPECT_THAT(Names(), ElementsAre(szWindows, "Tagserver.ini", "net1.INI"));

    WriteFile(szUtf8, "Level;MW10;RW\r\n");
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre(szUtf8 + ":OK:-", szWindows + ":NOK:x", "net1.INI:OK:-",
                                     "Tagserver.ini:OK:-"));
}

// Write protection holds although unlinking needs only the folder's rights:
// a read-only file, and as an ordinary user a file of root's, stay without
// a message and are checked again; the other strays go.
TEST_F(SettleFormTest, AWriteProtectedFileStaysAndReappearsChecked)
{
    Main().gbQueryOnDelete = false;
    WriteFile("locked.csv", "x");
    ::chmod((m_Folder.Path() / "locked.csv").c_str(), 0444);
    m_Form.Form_Load();
    EXPECT_TRUE(m_Form.cmdAction_Click(1));
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:OK:-", "locked.csv:NOK:x", "net1.INI:OK:-",
                                     "Tagserver.ini:OK:-"));
    EXPECT_THAT(m_Windows.notifier.Messages(), ::testing::IsEmpty());

    // The user's own folder and read-only file, and a file of root's in it.
    WriteFile("old.bak", "x");
    WriteFile("roots.csv", "x");
    ::chmod((m_Folder.Path() / "roots.csv").c_str(), 0644);
    for (const char* szName : {"", "locked.csv", "old.bak"})
        ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(m_Folder.Path() / szName));
    // A test that may not give files away works as their owner: then roots.csv
    // is its own and goes.
    struct stat folder = {}, roots = {};
    ASSERT_EQ(::stat(m_Folder.Path().c_str(), &folder), 0);
    ASSERT_EQ(::stat((m_Folder.Path() / "roots.csv").c_str(), &roots), 0);
    const bool bForeign = folder.st_uid != roots.st_uid;
    m_Form.Form_Load();
    const std::string outcome = DeleteAsUnprivilegedUser();
    Strings shown{"done", "CPU1.csv:OK:-", "locked.csv:NOK:x", "net1.INI:OK:-"};
    Strings names{"CPU1.csv", "Tagserver.ini", "locked.csv", "net1.INI"};
    if (bForeign)
    {
        shown.push_back("roots.csv:NOK:x");
        names.push_back("roots.csv");
    }
    shown.push_back("Tagserver.ini:OK:-");
    EXPECT_THAT(platform::test::SplitLines(outcome), ElementsAreArray(shown));
    EXPECT_THAT(Names(), ElementsAreArray(names));
    EXPECT_TRUE(bForeign || ::geteuid() != 0);
}

// A project in a folder that it neither read its root file from nor wrote
// one into (a Save as answered No) lists nothing there: the folder's files
// are another's.
TEST_F(SettleFormTest, AFolderTheProjectDidNotReadOrWriteIsNotListed)
{
    const platform::test::CTestFolder other("editor-settle-other");
    std::ofstream(other.Path() / "Line.ini") << "[General]\r\n";
    std::ofstream(other.Path() / "notes.txt") << "mine";
    Main().gszProjectPath = other.Path().string() + "/";
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ::testing::IsEmpty());
    EXPECT_FALSE(m_Form.DeleteEnabled());
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:OK:-", "Line.ini:NOK:x", "NET1.ini:OK:-",
                                     "notes.txt:NOK:x", "Tagserver.ini:OK:-"));
}

// A network file that the user may not read (another user's, mode 0600)
// leaves its stations out of the project, and with them the names of their
// tag files: Settle lists the folder with nothing checked. A network file
// that is missing checks the strays as ever.
TEST_F(SettleFormTest, AnUnreadableNetworkFileLeavesEveryFileUnchecked)
{
    ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(m_Folder.Path()));
    ::chmod((m_Folder.Path() / "net1.INI").c_str(), 0600);
    const std::string outcome = platform::test::RunAsUnprivilegedUser(
        [&]
        {
            NewProject("Tagserver.ini").Refresh();
            m_Form.Form_Load();
            std::string text =
                std::to_string(Main().gOPC->Networks().Count()) + " " +
                std::to_string(Main().gOPC->Networks().Network(1)->Devices().Count()) + "\n";
            for (const std::string& line : Shown())
                text += line + "\n";
            return text;
        });
    EXPECT_THAT(platform::test::SplitLines(outcome),
                ElementsAre("1 0", "CPU1.csv:NOK:-", "CPU2.csv:NOK:-", "net1.INI:OK:-",
                            "old.bak:NOK:-", "Tagserver.ini:OK:-"));

    std::filesystem::remove(m_Folder.Path() / "net1.INI");
    NewProject("Tagserver.ini").Refresh();
    m_Form.Form_Load();
    EXPECT_THAT(Shown(), ElementsAre("CPU1.csv:NOK:x", "CPU2.csv:NOK:x", "old.bak:NOK:x",
                                     "Tagserver.ini:OK:-"));
}
} // namespace
} // namespace editor::test
