// The text window as the user meets it where the desktop has no viewer: a
// help page with its title and links, a log file in Windows-1252, a
// command's output; and Qt's own buttons in the language of the interface.

#include "desktop/TextWindow.h"
#include "desktop/QtTranslations.h"
#include "desktop/tests/EventLoopWait.h"
#include "desktop/tests/TestApp.h"
#include "platform/tests/TestFolder.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <fstream>

namespace desktop
{
namespace
{
using test::App;

// The text windows open now; each is closed (and so deleted) by the caller.
std::vector<CTextWindow*> TextWindows()
{
    // Only visible windows count, so a closed window that has not been deleted yet is left out.
    std::vector<CTextWindow*> windows;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pWindow = dynamic_cast<CTextWindow*>(pWidget); pWindow && pWindow->isVisible())
            windows.push_back(pWindow);
    return windows;
}

class TextWindowTest : public ::testing::Test
{
protected:
    ~TextWindowTest() override
    {
        // Each window still shown is closed. Flushing DeferredDelete then runs the deletions those
        // closes queued now, while the owner and QApplication still exist, rather than in some
        // later test's event loop.
        for (CTextWindow* pWindow : TextWindows())
            pWindow->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString Write(const char* pszName, const std::string& strBytes)
    {
        // Binary mode writes "\r\n" and non-UTF-8 bytes unchanged. The temporary stream closes at
        // the end of this statement, so the file is complete before its path is returned.
        std::ofstream(m_Folder.Path() / pszName, std::ios::binary) << strBytes;
        return QString::fromStdString((m_Folder.Path() / pszName).string());
    }
    // Bounded: the command's end comes through the event loop.
    static bool WaitFinished(const CTextWindow& window)
    {
        // False when 20 seconds pass without the window reporting Finished.
        return desktop::test::ProcessEventsUntil([&] { return window.Finished(); },
                                                 std::chrono::seconds(20));
    }

    // Declared first so the QApplication exists before m_Owner, a QWidget, is built.
    QApplication& m_App = App();
    platform::test::CTestFolder m_Folder{"desktop"};
    QWidget m_Owner;
};

TEST_F(TextWindowTest, APageOpensInTheViewerElseInTheWindowWithItsTitleAndLinks)
{
    const QString szPage = Write("Help_E.html", "<html><head><title>Tagforge help</title></head>"
                                                "<body><h1>Help</h1><a href=\"more.html\">more</a>"
                                                "</body></html>");
    Write("more.html", "<html><body><p>The second page</p></body></html>");
    std::vector<QUrl> asked;
    // Each viewer records every URL it is asked for and answers bStarts, standing for whether the
    // desktop viewer started.
    const auto viewer = [&](bool bStarts)
    {
        return [&asked, bStarts](const QUrl& url)
        {
            asked.push_back(url);
            return bStarts;
        };
    };
    EXPECT_TRUE(OpenDocument(&m_Owner, szPage, viewer(true)));
    EXPECT_TRUE(TextWindows().empty());

    // Both calls asked the viewer, hence two recorded URLs. The second time it refuses, so the
    // page falls back to a text window under m_Owner.
    EXPECT_TRUE(OpenDocument(&m_Owner, szPage, viewer(false)));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], QUrl::fromLocalFile(szPage));
    ASSERT_EQ(TextWindows().size(), 1u);
    CTextWindow& window = *TextWindows()[0];
    EXPECT_EQ(window.windowTitle(), "Tagforge help");
    EXPECT_EQ(window.parentWidget(), &m_Owner);
    EXPECT_TRUE(window.Browser().toPlainText().contains("Help"));
    // The relative link resolves against the page on show, so more.html, written next to it,
    // loads.
    window.Browser().setSource(QUrl(QStringLiteral("more.html")));
    EXPECT_TRUE(window.Browser().toPlainText().contains("The second page"));

    // Missing (or unreadable): nothing to show, and no window.
    EXPECT_FALSE(OpenDocument(&m_Owner, szPage + "x", viewer(false)));
    // The window from the earlier call is still the only one.
    EXPECT_EQ(TextWindows().size(), 1u);
}

TEST_F(TextWindowTest, ATextFileShowsAsPlainTextInUtf8OrWindows1252)
{
    // 0xE4 alone is not valid UTF-8, so the file must be read as Windows-1252 to give "ä". "<b>"
    // must stay text, not markup.
    const QString szAnsi = Write("Log1.txt", "Fehler: \xE4nderung <b>\r\n");
    const QString szUtf8 = Write("Log2.txt", "Größe\n");
    for (const QString& szFile : {szAnsi, szUtf8})
        EXPECT_TRUE(OpenDocument(&m_Owner, szFile, [](const QUrl&) { return false; }));
    ASSERT_EQ(TextWindows().size(), 2u);
    QStringList shown;
    for (CTextWindow* pWindow : TextWindows())
        shown << pWindow->windowTitle() + "|" + pWindow->Browser().toPlainText().trimmed();
    // Sorted because topLevelWidgets has no fixed order; each entry is the title (the file path),
    // "|", and the trimmed text, which drops the "\r\n".
    shown.sort();
    EXPECT_EQ(shown, (QStringList{szAnsi + QString::fromUtf8("|Fehler: änderung <b>"),
                                  szUtf8 + QString::fromUtf8("|Größe")}));
}

TEST_F(TextWindowTest, ACommandsOutputAndErrorsOrItsFailureToStart)
{
    auto* pWindow = new CTextWindow(&m_Owner);
    // stdout and stderr both reach the browser in the order written. Exit status 3 still shows the
    // output, and the title joins program and arguments with blanks.
    pWindow->ShowCommandOutput({"sh", "-c", "echo out; echo err >&2; exit 3"});
    pWindow->show();
    ASSERT_TRUE(WaitFinished(*pWindow));
    EXPECT_EQ(pWindow->windowTitle(), "sh -c echo out; echo err >&2; exit 3");
    EXPECT_EQ(pWindow->Browser().toPlainText(), "out\nerr\n");

    auto* pMissing = new CTextWindow(&m_Owner);
    pMissing->ShowCommandOutput({(m_Folder.Path() / "no-such-program").c_str(), "status"});
    pMissing->show();
    ASSERT_TRUE(WaitFinished(*pMissing));
    // A program that cannot start still finishes and leaves some text to show.
    EXPECT_FALSE(pMissing->Browser().toPlainText().isEmpty());

    // Closed while the command runs: the command goes with the window.
    auto* pRunning = new CTextWindow(&m_Owner);
    // Never shown, so the destructor's TextWindows pass would not find it; it is closed and
    // deleted here.
    pRunning->ShowCommandOutput({"sleep", "30"});
    pRunning->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TextWindowTest, QtsButtonsFollowTheLanguage)
{
    const auto yesText = []
    {
        QMessageBox box(QMessageBox::Question, {}, {}, QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text() + "/" + box.button(QMessageBox::No)->text();
    };
    ASSERT_TRUE(InstallQtTranslations(1031));
    EXPECT_EQ(yesText(), "&Ja/&Nein");
    ASSERT_TRUE(InstallQtTranslations(0x0807)); // Swiss German: the primary language counts
    EXPECT_EQ(yesText(), "&Ja/&Nein");
    // The English texts must come back after German was installed, so each install takes out the
    // one before instead of adding to it.
    ASSERT_TRUE(InstallQtTranslations(9));
    EXPECT_EQ(yesText(), "&Yes/&No");
}
} // namespace
} // namespace desktop
