// Message boxes and tooltips with names as users give them: tags, entities
// and an image named after a FIFO in the working folder show as typed, and
// nothing opens the FIFO.

#include "desktop/PlainText.h"
#include "desktop/FileDialog.h"
#include "desktop/tests/PlainTextCheck.h"
#include "desktop/tests/TestApp.h"
#include "platform/tests/TestFolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

namespace desktop
{
namespace
{
using test::App;

// Names that Qt would read as markup, and plain ones.
const char* const kNames[] = {"%s<b>bold<_b>.wld", "<img src=p>.wld", "a &lt; b &amp; c",
                              "<b>x<_b>\n<i>second</i> line", "Mixer  COM9 & more"};

class PlainText : public ::testing::Test
{
protected:
    QApplication& m_App = App();
    platform::test::CTestFolder m_Folder{"desktop-plain"};
    test::CFifoTrap m_Trap{m_Folder.Path(), "p"};
};

TEST_F(PlainText, MessageBoxShowsTheTextAsTyped)
{
    for (const char* pszName : kNames)
    {
        SCOPED_TRACE(pszName);
        CMessageBox box(QMessageBox::Information, QStringLiteral("Cpubench"),
                        QString::fromUtf8(pszName));
        box.show();
        QApplication::processEvents();
        const auto* pLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(pLabel, nullptr);
        EXPECT_EQ(test::ShownText(*pLabel).toStdString(), pszName);
        EXPECT_EQ(box.windowTitle(), "Cpubench");
        EXPECT_NE(box.button(QMessageBox::Ok), nullptr);
    }
    EXPECT_EQ(m_Trap.Opens(), 0);
}

TEST_F(PlainText, ToolTipShowsTheTextAsTypedAndLeavesPlainTextAlone)
{
    // Shown at once, without a fade.
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QWidget owner;
    owner.show();
    for (const char* pszName : kNames)
    {
        SCOPED_TRACE(pszName);
        const QString szName = QString::fromUtf8(pszName);
        QToolTip::showText(owner.mapToGlobal(QPoint(5, 5)), PlainToolTip(szName), &owner);
        const QLabel* pTip = test::ShownToolTip();
        ASSERT_NE(pTip, nullptr);
        EXPECT_EQ(test::ShownText(*pTip).toStdString(), pszName);
        if (!Qt::mightBeRichText(szName))
        {
            EXPECT_EQ(PlainToolTip(szName), szName);
        }
        QToolTip::hideText();
    }
    EXPECT_EQ(m_Trap.Opens(), 0);
}
// A folder chooser's Look in lists the folders visited before: one named like
// markup that is gone since is said to be gone as typed, and the chooser
// stays where it is.
TEST_F(PlainText, FileDialogSaysAFolderOfLookInIsGoneAsTyped)
{
    const QString szFolder = QString::fromStdString(m_Folder.Path().string());
    const QString szGone = szFolder + QStringLiteral("/<img src=p>");
    ASSERT_TRUE(QDir().mkdir(szGone));
    // Visited, left for its parent, and removed.
    CFileDialog dialog(EFileChoice::Folder, nullptr, QStringLiteral("Cpubench"), szGone);
    dialog.setDirectory(szFolder);
    dialog.setHistory({szGone, szFolder});
    dialog.show();
    ASSERT_TRUE(QDir().rmdir(szGone));
    std::vector<std::string> boxes;
    QTimer answerer;
    QObject::connect(
        &answerer, &QTimer::timeout,
        [&]
        {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                boxes.push_back(
                    (pBox->windowTitle() + "|" +
                     test::ShownText(*pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))))
                        .toStdString());
                pBox->button(QMessageBox::Ok)->click();
            }
        });
    answerer.start(5);
    auto* pLookIn = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    ASSERT_NE(pLookIn, nullptr);
    pLookIn->showPopup();
    const int nGone = pLookIn->findText(szGone);
    ASSERT_GE(nGone, 0);
    pLookIn->view()->setCurrentIndex(pLookIn->model()->index(nGone, 0));
    QTest::keyClick(pLookIn->view(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cpubench|" + szGone.toStdString() +
                                               "\nDirectory not found.\nPlease verify the "
                                               "correct directory name was given."}));
    EXPECT_EQ(dialog.directory().absolutePath(), szFolder);
    EXPECT_EQ(m_Trap.Opens(), 0);
}
} // namespace
} // namespace desktop
