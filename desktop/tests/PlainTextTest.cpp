// Message boxes and tooltips with names as users give them: tags, entities
// and an image named after a FIFO in the working folder show as typed, and
// nothing opens the FIFO.

#include "desktop/PlainText.h"
#include "desktop/tests/PlainTextCheck.h"
#include "desktop/tests/TestApp.h"
#include "platform/tests/TestFolder.h"

#include <QApplication>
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
} // namespace
} // namespace desktop
