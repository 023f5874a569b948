// The message boxes as the user sees them, answered by the modal answerer.

#include "editor/grids/MessageNotifier.h"
#include "editor/grids/tests/ModalAnswerer.h"
#include "editor/grids/tests/QtTestApp.h"

#include <QApplication>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace editor::test
{
namespace
{
using ::testing::ElementsAre;

TEST(MessageNotifierTest, BoxesShowTheirTextsAndAnswer)
{
    // Three answers are queued in the order the boxes appear.
    QtTestApp();
    CMessageNotifier notifier(nullptr, "Tagforge");
    CModalAnswerer answerer;
    answerer.PressButton(QMessageBox::Ok);
    answerer.PressButton(QMessageBox::Yes);
    answerer.PressButton(QMessageBox::No);
    notifier.ShowMessage("Saved");
    EXPECT_TRUE(notifier.AskYesNo("Save the project?"));
    EXPECT_FALSE(notifier.AskYesNo("Delete?"));
    // Each entry is "title|text": the message box has the notifier's title, the questions an empty
    // one.
    EXPECT_THAT(answerer.Seen(), ElementsAre("Tagforge|Saved", "|Save the project?", "|Delete?"));
}

// Enter presses the default button: Yes unless the question names No.
TEST(MessageNotifierTest, EnterAnswersTheDefaultButton)
{
    QtTestApp();
    CMessageNotifier notifier(nullptr, "Tagforge");
    CModalAnswerer answerer;
    // Return presses the box's default button, so the results show which button is the default.
    const auto pressEnter = [](QWidget* pBox) { QTest::keyClick(pBox, Qt::Key_Return); };
    answerer.Queue(pressEnter);
    answerer.Queue(pressEnter);
    EXPECT_TRUE(notifier.AskYesNo("Save the project?"));
    EXPECT_FALSE(notifier.AskYesNo("Delete the files?", EDefaultAnswer::No));
    // Both queued answers were used, one per box.
    EXPECT_EQ(answerer.Pending(), 0u);
}

TEST(MessageNotifierTest, TheWaitCursorGivesWayToABoxAndComesBack)
{
    QtTestApp();
    CMessageNotifier notifier(nullptr, "Tagforge");
    CModalAnswerer answerer;
    // Starts at a shape other than the arrow, so the check sees only what the answer records
    // inside the box.
    Qt::CursorShape shapeInBox = Qt::BusyCursor;
    answerer.Queue(
        [&](QWidget* pBox)
        {
            // No override cursor counts as the arrow.
            shapeInBox = QApplication::overrideCursor() != nullptr
                             ? QApplication::overrideCursor()->shape()
                             : Qt::ArrowCursor;
            static_cast<QMessageBox*>(pBox)->accept();
        });
    notifier.SetWaitCursor(true);
    notifier.SetWaitCursor(true); // twice on is still one
    notifier.ShowMessage("Working");
    // Inside the box the cursor is an arrow; afterwards the wait cursor is back, and one call with
    // false removes it despite the two calls with true.
    EXPECT_EQ(shapeInBox, Qt::ArrowCursor);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    notifier.SetWaitCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ModalAnswererTest, AnUnexpectedBoxIsClosedAndRecorded)
{
    QtTestApp();
    CMessageNotifier notifier(nullptr, "Tagforge");
    CModalAnswerer answerer;
    // Nothing is queued, so the box is closed and recorded as unanswered.
    notifier.ShowMessage("Nobody expects this");
    EXPECT_THAT(answerer.Seen(), ElementsAre("unanswered:Tagforge|Nobody expects this"));
}
} // namespace
} // namespace editor::test
