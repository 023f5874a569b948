// The service forms' windows as the user meets them: the restart's list and
// its busy window (frmReconfig), and the clean-up's list with check boxes,
// images and Delete Files (frmSettle).

#include "desktop/tests/PlainTextCheck.h"
#include "editor/forms/ReconfigDialog.h"
#include "editor/forms/SettleDialog.h"
#include "editor/forms/tests/DialogTestSupport.h"
#include "editor/forms/tests/SettleProject.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace editor::test
{
namespace
{
using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// Commands that run a step of the test while the stop is under way.
class CScriptedCommands final : public IServiceCommands
{
public:
    // The scripted step runs inside the stop, while the form is busy, before nStop is returned. A
    // result of 0 gives "Service stopped" and 4 gives "Service is not running (4)"; both go on to
    // the start.
    std::int32_t CmdStopServiceEx() override
    {
        if (duringStop)
            duringStop();
        return nStop;
    }
    // The start always succeeds, so every run that gets past the stop ends with "Service started".
    std::int32_t CmdStartServiceEx() override { return 0; }
    std::int32_t nStop = 0;
    std::function<void()> duringStop;
};

// Members are built in declaration order, so m_App and m_Commands exist before m_Dialog is
// constructed with m_Commands.
class ReconfigDialogTest : public ::testing::Test
{
protected:
    // The list's rows from top to bottom, one string each.
    Strings Lines() const
    {
        Strings lines;
        auto* pList = Child<QListWidget>(m_Dialog, "List1");
        for (int n = 0; n < pList->count(); ++n)
            lines.push_back(pList->item(n)->text().toStdString());
        return lines;
    }
    QPushButton* Button(int nIndex)
    {
        return Child<QPushButton>(m_Dialog, "cmdAction" + std::to_string(nIndex));
    }

    SQtApp m_App;
    CFakeWindows m_Windows;
    CScriptedCommands m_Commands;
    frmReconfig m_Dialog{nullptr, m_Commands};
};

TEST_F(ReconfigDialogTest, RestartsTwiceAndIsDeafWhileBusy)
{
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            EXPECT_EQ(m_Dialog.windowTitle(), "Reconfigure OPC Server");
            EXPECT_EQ(Button(0)->text(), "&Reconfigure");
            EXPECT_EQ(Button(1)->text(), "&Close");
            int nRuns = 0;
            // This runs once per stop while the form is busy. The extra click and the close must
            // neither start a nested run nor hide the dialog. nRuns ends at 2 for two outer
            // clicks, which proves the inner click added no run.
            m_Commands.duringStop = [&]
            {
                ++nRuns;
                EXPECT_FALSE(Button(0)->isEnabled());
                EXPECT_FALSE(Button(1)->isEnabled());
                EXPECT_TRUE(m_Windows.notifier.WaitCursor());
                // Neither a second click nor the close box gets through.
                Button(0)->click();
                m_Dialog.close();
                EXPECT_TRUE(m_Dialog.isVisible());
            };
            Button(0)->click();
            // With 4 the second run still starts the service, so the list grows by four more
            // lines.
            m_Commands.nStop = 4;
            Button(0)->click();
            EXPECT_EQ(nRuns, 2);
            EXPECT_TRUE(Button(0)->isEnabled());
            EXPECT_TRUE(Button(1)->isEnabled());
            EXPECT_FALSE(m_Windows.notifier.WaitCursor());
            Button(1)->click();
        });
    EXPECT_FALSE(m_Dialog.isVisible());
    EXPECT_THAT(Lines(), ElementsAre("Stopping (local) OPC server", "Service stopped",
                                     "Starting (local) OPC server", "Service started",
                                     "Stopping (local) OPC server", "Service is not running (4)",
                                     "Starting (local) OPC server", "Service started"));
}

TEST_F(ReconfigDialogTest, TheCloseBoxClosesWhenIdle)
{
    // Language 7 makes the title and the lines German, as checked below.
    Main().gnLanguage = 7;
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            EXPECT_EQ(m_Dialog.windowTitle(), "OPC Server rekonfigurieren");
            // A stop result of 5 ends the run without a start line. The dialog is idle again, so
            // the following close does close it.
            m_Commands.nStop = 5;
            Button(0)->click();
            m_Dialog.close();
        });
    EXPECT_FALSE(m_Dialog.isVisible());
    EXPECT_THAT(Lines(), ElementsAre("Stoppe (lokalen) OPC-Server",
                                     "Auf den Dienst konnte nicht zugegriffen werden (5)"));
}

class SettleDialogTest : public CSettleProjectFixture
{
protected:
    QTreeWidget* List() { return Child<QTreeWidget>(m_Dialog, "ListView1"); }
    QPushButton* Delete() { return Child<QPushButton>(m_Dialog, "cmdAction1"); }
    // "name:checked" per row.
    Strings Rows()
    {
        Strings rows;
        for (int n = 0; n < List()->topLevelItemCount(); ++n)
        {
            const QTreeWidgetItem* pItem = List()->topLevelItem(n);
            rows.push_back(pItem->text(0).toStdString() +
                           (pItem->checkState(0) == Qt::Checked ? ":x" : ":-"));
        }
        return rows;
    }
    QTreeWidgetItem* Item(const char* szName)
    {
        // findItems must yield exactly one match. If there is none, value(0) gives a null pointer
        // and the caller fails on it.
        const auto found = List()->findItems(QString::fromLatin1(szName), Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1) << szName;
        return found.value(0);
    }

    SQtApp m_App;
    frmSettle m_Dialog;
};

TEST_F(SettleDialogTest, ListsMarksAndDeletesTheCheckedFiles)
{
    Main().gbQueryOnDelete = false;
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            EXPECT_EQ(m_Dialog.windowTitle(), "Settle Project Directory");
            EXPECT_EQ(List()->headerItem()->text(0).toStdString(),
                      "Files in directory :  " + Folder());
            // Multiplying by 15 keeps the comparison in whole numbers: the first column must be 24
            // narrower than the list. For example, a 400-wide list gives a 376-wide column.
            EXPECT_EQ(List()->columnWidth(0) * 15, List()->width() * 15 - 360);
            EXPECT_THAT(Rows(), ElementsAre("CPU1.csv:-", "CPU2.csv:x", "net1.INI:-", "old.bak:x",
                                            "Tagserver.ini:-"));
            // Image(true) marks a file that is part of the project, such as CPU1.csv. Image(false)
            // marks a stray, such as old.bak.
            EXPECT_EQ(Item("CPU1.csv")->icon(0).pixmap(16).toImage(),
                      frmSettle::Image(true).toImage());
            EXPECT_EQ(Item("old.bak")->icon(0).pixmap(16).toImage(),
                      frmSettle::Image(false).toImage());
            EXPECT_TRUE(Delete()->isEnabled());
            // Unticking both checked rows turns Delete Files off, and ticking one again turns it
            // back on.
            Item("CPU2.csv")->setCheckState(0, Qt::Unchecked);
            Item("old.bak")->setCheckState(0, Qt::Unchecked);
            EXPECT_FALSE(Delete()->isEnabled());
            Item("old.bak")->setCheckState(0, Qt::Checked);
            EXPECT_TRUE(Delete()->isEnabled());
            // With gbQueryOnDelete off the click deletes at once and only old.bak goes. CPU2.csv
            // comes back checked because the list is built anew.
            Delete()->click();
            EXPECT_THAT(Rows(),
                        ElementsAre("CPU1.csv:-", "CPU2.csv:x", "net1.INI:-", "Tagserver.ini:-"));
            EXPECT_EQ(List()->headerItem()->text(0).toStdString(),
                      "Files in directory :  " + Folder());
            m_Dialog.close();
        });
    EXPECT_THAT(Names(), ElementsAre("CPU1.csv", "CPU2.csv", "Tagserver.ini", "net1.INI"));
}

// A file named like markup, an image named after a FIFO in the working
// folder: the tip over its row shows its path as typed, and nothing opens
// the FIFO. A file copied from Windows keeps its Windows-1252 name on disk
// and shows in its row and tip as that name reads.
TEST_F(SettleDialogTest, TheRowAndTipShowANameAsTyped)
{
    const struct
    {
        const char* szOnDisk;
        const char* szShown;
    } cases[] = {
        {"<img src=p>.bak", "<img src=p>.bak"},
        {"F\xfcller.bak", "F\xc3\xbcller.bak"},
    };
    for (const auto& c : cases)
        WriteFile(c.szOnDisk, "x");
    // The trap counts opens of the FIFO "p", the name the markup file's src points to. The final
    // check expects none.
    const desktop::test::CFifoTrap trap(Folder(), "p");
    // The tip shows without fading, so it can be read right after the hover event.
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [&]
        {
            for (const auto& c : cases)
            {
                const auto found =
                    List()->findItems(QString::fromUtf8(c.szShown), Qt::MatchExactly);
                ASSERT_EQ(found.size(), 1) << c.szShown;
                QWidget* pViewport = List()->viewport();
                const QPoint at = List()->visualItemRect(found.value(0)).center();
                // A tooltip event at the row's centre, with local and global positions, sent to
                // the viewport that shows the rows.
                QHelpEvent hover(QEvent::ToolTip, at, pViewport->mapToGlobal(at));
                QApplication::sendEvent(pViewport, &hover);
                const QLabel* pTip = desktop::test::ShownToolTip();
                if (pTip == nullptr)
                    ADD_FAILURE() << "no tip for " << c.szShown;
                else
                    EXPECT_EQ(desktop::test::ShownText(*pTip).toStdString(), Folder() + c.szShown);
                // The tip is hidden before the next case, so the next lookup cannot find the
                // previous tip.
                QToolTip::hideText();
            }
            m_Dialog.close();
        });
    EXPECT_EQ(trap.Opens(), 0);
}

// A new project has no folder yet: the form lists nothing (never the root
// folder) and Delete Files stays off.
TEST_F(SettleDialogTest, WithoutAProjectFolderNothingIsListed)
{
    // An empty project path stands for a project that has not been saved yet.
    Main().gszProjectPath.clear();
    RunModal(
        m_Dialog, [this] { m_Dialog.Show(); },
        [this]
        {
            EXPECT_THAT(Rows(), ::testing::IsEmpty());
            EXPECT_FALSE(Delete()->isEnabled());
            EXPECT_EQ(List()->headerItem()->text(0).toStdString(), "Files in directory :  ");
            m_Dialog.close();
        });
    // All five files of the project folder are still there: nothing was deleted.
    EXPECT_EQ(Names().size(), 5u);
}
} // namespace
} // namespace editor::test
