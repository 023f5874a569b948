// The project tree's events, the same table against the widget and the fake.

#include "editor/grids/ProjectTree.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/tests/FakeWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace editor::test
{
namespace
{
using ::testing::ElementsAre;

// Each action exists once for the fake tree and once for the Qt widget, so every TEST_P below runs
// the same steps and expected log against both.
class ITreeDriver
{
public:
    virtual ~ITreeDriver() = default;
    virtual IProjectTree& Tree() = 0;
    // Button 2 is a right press; any other value is a left press in the Qt driver.
    virtual void Press(const std::string& szKey, int nButton) = 0;
    // 38 Up, 40 Down, 46 Delete, 113 F2.
    virtual void Key(int nKeyCode) = 0;
    virtual void EndLabelEdit(const std::string& szText) = 0;
};

class CFakeTreeDriver final : public ITreeDriver
{
public:
    IProjectTree& Tree() override { return m_Tree; }
    void Press(const std::string& szKey, int nButton) override { m_Tree.UserPress(szKey, nButton); }
    void Key(int nKeyCode) override { m_Tree.UserKey(nKeyCode); }
    void EndLabelEdit(const std::string& szText) override { m_Tree.UserEndLabelEdit(szText); }

private:
    CFakeProjectTree m_Tree;
};

class CQtTreeDriver final : public ITreeDriver
{
public:
    CQtTreeDriver()
    {
        // The application is made sure of before the tree widget is created.
        QtTestApp();
        m_pTree = std::make_unique<CProjectTree>();
        m_pTree->resize(300, 240);
        m_pTree->show();
        QApplication::setActiveWindow(m_pTree.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pTree.get()));
        m_pTree->setFocus();
    }
    IProjectTree& Tree() override { return *m_pTree; }
    void Press(const std::string& szKey, int nButton) override
    {
        QTreeWidgetItem* pItem = nullptr;
        // The node is found by key, then its item by exact text anywhere in the tree. If two nodes
        // had the same text, the first item with that text would be pressed. value(0) gives null
        // when nothing matches, so the assertion stops Press there.
        for (int i = 1; i <= m_pTree->NodeCount() && pItem == nullptr; ++i)
            if (m_pTree->Node(i).szKey == szKey)
                pItem = m_pTree
                            ->findItems(QString::fromStdString(m_pTree->Node(i).szText),
                                        Qt::MatchExactly | Qt::MatchRecursive)
                            .value(0);
        ASSERT_NE(pItem, nullptr);
        const QPoint pos = m_pTree->visualItemRect(pItem).center();
        const Qt::MouseButton button = nButton == 2 ? Qt::RightButton : Qt::LeftButton;
        QTest::mousePress(m_pTree->viewport(), button, {}, pos);
        QTest::mouseRelease(m_pTree->viewport(), button, {}, pos);
        Settle();
    }
    void Key(int nKeyCode) override
    {
        // Any code other than 38, 40 and 46 becomes F2.
        const Qt::Key key = nKeyCode == 38   ? Qt::Key_Up
                            : nKeyCode == 40 ? Qt::Key_Down
                            : nKeyCode == 46 ? Qt::Key_Delete
                                             : Qt::Key_F2;
        QTest::keyClick(m_pTree.get(), key);
        Settle();
    }
    void EndLabelEdit(const std::string& szText) override
    {
        // The label editor is expected to hold the focus once StartLabelEdit has run.
        auto* pEdit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(pEdit, nullptr);
        // Selecting all first makes the typed text replace the old label instead of adding to it.
        pEdit->selectAll();
        QTest::keyClicks(pEdit, QString::fromStdString(szText));
        QTest::keyClick(pEdit, Qt::Key_Return);
        Settle();
    }

private:
    std::unique_ptr<CProjectTree> m_pTree;
};

class TreeBehaviourTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // "qt" picks the widget driver; any other parameter gets the fake.
        if (std::string(GetParam()) == "qt")
            m_pDriver = std::make_unique<CQtTreeDriver>();
        else
            m_pDriver = std::make_unique<CFakeTreeDriver>();
        IProjectTree& tree = Tree();
        // Nodes are numbered from 1 in the order they are added, so Node(3) is Oven and Node(4) is
        // Mixing in the tests below. Each key extends its parent's key. Selecting "#1" means the
        // key test starts at the root.
        tree.AddNode("", "#1", "Plant", "ROOT", 0, true);
        tree.AddNode("#1", "#1#1", "Cell", "NET", 3, true);
        tree.AddNode("#1#1", "#1#1#1", "Oven", "DEVICE", 8, false);
        tree.AddNode("#1", "#1#2", "Mixing", "NET", 1, true);
        tree.SelectNode("#1");
        tree.SetEvents({
            .NodeClick = [this](const STreeNode& node)
            { m_Log.push_back("NodeClick " + node.szKey); },
            .MouseDown = [this](int nButton, int, int, int)
            { m_Log.push_back("MouseDown " + std::to_string(nButton)); },
            .KeyDown =
                [this](int& nKeyCode, int)
            {
                const auto selected = Tree().SelectedNode();
                m_Log.push_back("KeyDown " + std::to_string(nKeyCode) + " on " +
                                (selected ? selected->szKey : "none"));
                // The tree does not start a label edit on F2 by itself; this handler starts it,
                // which is what the label test relies on.
                if (nKeyCode == 113)
                    Tree().StartLabelEdit();
            },
            .AfterLabelEdit =
                [this](bool& bCancel, std::string_view szText)
            {
                m_Log.push_back("AfterLabelEdit " + std::string(szText));
                // Only the text "Bad" is refused, so the label edit test can show both a cancelled
                // and a kept rename.
                bCancel = szText == "Bad";
            },
        });
    }

    IProjectTree& Tree() { return m_pDriver->Tree(); }

    // Its notifier collects the runtime error messages that the failing-click test checks.
    CFakeWindows m_Windows;
    std::unique_ptr<ITreeDriver> m_pDriver;
    std::vector<std::string> m_Log;
};

TEST_P(TreeBehaviourTest, APressSelectsTheNodeAndEveryClickReportsIt)
{
    m_pDriver->Press("#1#2", 2);
    EXPECT_EQ(Tree().SelectedNode()->szKey, "#1#2");
    m_pDriver->Press("#1#1", 1);
    m_pDriver->Press("#1#1", 1);
    EXPECT_THAT(m_Log, ElementsAre("MouseDown 2", "NodeClick #1#2", "MouseDown 1", "NodeClick #1#1",
                                   "MouseDown 1", "NodeClick #1#1"));
    const STreeNode node = Tree().Node(3);
    EXPECT_EQ(node.szText, "Oven");
    EXPECT_EQ(node.nTag, 8);
}

// Down from the root reaches Cell and then Oven. Delete moves nothing, so it adds no NodeClick. Up
// goes back to Cell. Each KeyDown names the node selected before the move.
TEST_P(TreeBehaviourTest, KeyMovesReportANodeClickSoKeysNeverActOnAStaleNode)
{
    m_pDriver->Key(40);
    m_pDriver->Key(40);
    m_pDriver->Key(46);
    m_pDriver->Key(38);
    EXPECT_THAT(m_Log, ElementsAre("KeyDown 40 on #1", "NodeClick #1#1", "KeyDown 40 on #1#1",
                                   "NodeClick #1#1#1", "KeyDown 46 on #1#1#1",
                                   "KeyDown 38 on #1#1#1", "NodeClick #1#1"));
}

TEST_P(TreeBehaviourTest, LabelEditsStartFromTheProgramAndMayBeCancelled)
{
    Tree().SelectNode("#1#2");
    m_pDriver->Key(113);
    m_pDriver->EndLabelEdit("Bad");
    EXPECT_EQ(Tree().Node(4).szText, "Mixing");
    m_pDriver->Key(113);
    m_pDriver->EndLabelEdit("Dosing");
    EXPECT_EQ(Tree().Node(4).szText, "Dosing");
    EXPECT_THAT(m_Log, ElementsAre("KeyDown 113 on #1#2", "AfterLabelEdit Bad",
                                   "KeyDown 113 on #1#2", "AfterLabelEdit Dosing"));
}

TEST_P(TreeBehaviourTest, AFailingNodeClickIsReportedUnderItsName)
{
    // The new set holds only a NodeClick handler that raises error 5. The press still selects the
    // node, and the error is reported through the notifier under the handler's name.
    Tree().SetEvents({.NodeClick = [](const STreeNode&) { Raise(errInvalidCall); }});
    m_pDriver->Press("#1#1", 1);
    EXPECT_EQ(Tree().SelectedNode()->szKey, "#1#1");
    EXPECT_THAT(m_Windows.notifier.Messages(),
                ElementsAre("Runtime error 5 in procedure frmOPC.tvwMain_NodeClick : Invalid "
                            "procedure call or argument"));
    // After Clear there are no nodes left and no node is selected.
    Tree().Clear();
    EXPECT_EQ(Tree().NodeCount(), 0);
    EXPECT_FALSE(Tree().SelectedNode());
}

// The parameter itself names each instance, so results read as fake or qt.
INSTANTIATE_TEST_SUITE_P(Trees, TreeBehaviourTest, ::testing::Values("fake", "qt"),
                         [](const auto& info) { return std::string(info.param); });
} // namespace
} // namespace editor::test
