#pragma once
// A window of the program's own that shows a help page, a text file or the
// output of a command, for desktops where no viewer or terminal can be
// started. It is modeless over its owner and goes when it is closed.

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <functional>

class QProcess;
class QTextBrowser;

namespace desktop
{
class CTextWindow final : public QDialog
{
public:
    // The object name the programs' windows and tests find it by.
    static constexpr const char* kObjectName = "textWindow";

    explicit CTextWindow(QWidget* pOwner);
    ~CTextWindow() override;

    // A page (.html, .htm) as a document whose links work, any other file as
    // plain text (UTF-8, else Windows-1252); the page's title or the file's
    // path is the window's. False when the file cannot be read.
    bool ShowFile(const QString& szPath);
    // The command runs without a shell; its output and errors appear when it
    // has ended, a command that cannot start says so.
    void ShowCommandOutput(const QStringList& command);

    QTextBrowser& Browser() const { return *m_pBrowser; }
    // True once a command's output is in (and for a file at once).
    bool Finished() const { return m_pProcess == nullptr; }

private:
    void CommandEnded(const QString& szText);

    QTextBrowser* m_pBrowser;
    QProcess* m_pProcess = nullptr;
};

// The desktop's viewer for the file (viewer answers whether it started);
// where it answers no, the file in a text window over pOwner. False, with
// neither asked, for a file that cannot be read.
bool OpenDocument(QWidget* pOwner, const QString& szPath,
                  const std::function<bool(const QUrl&)>& viewer);
// The desktop's own viewer: Qt's desktop services.
bool DesktopViewer(const QUrl& url);
} // namespace desktop
