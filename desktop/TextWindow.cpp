/*
 * Shows a help page, a text file or a command's output in a self-deleting window, or hands a file
 * to the desktop's viewer first. ShowFile lets the browser load pages by URL and shows other files
 * as decoded plain text. ShowCommandOutput starts a QProcess whose finished or start-failure
 * signal reaches CommandEnded, which fills the browser and clears m_pProcess, so Finished turns
 * true. OpenDocument checks that the file can be read, tries the viewer and falls back to a text
 * window.
 */
#include "desktop/TextWindow.h"

#include "platform/Cp1252.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace desktop
{
namespace
{
bool IsPage(const QString& szPath)
{
    // The suffix is lowercased and only the last one counts, so "Help.HTM" and "a.txt.html" are
    // pages.
    const QString szSuffix = QFileInfo(szPath).suffix().toLower();
    return szSuffix == QLatin1String("html") || szSuffix == QLatin1String("htm");
}

// Our logs and project files are Windows-1252; text that is valid UTF-8
// stays as it is.
QString DecodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString szText = utf8(bytes);
    // One invalid sequence anywhere, such as a lone high byte, sends the whole buffer to the
    // Windows-1252 decoder.
    if (!utf8.hasError())
        return szText;
    return QString::fromStdString(
        platform::Cp1252ToUtf8(std::string_view(bytes.constData(), bytes.size())));
}
} // namespace

CTextWindow::CTextWindow(QWidget* pOwner) : QDialog(pOwner), m_pBrowser(new QTextBrowser(this))
{
    setObjectName(QString::fromLatin1(kObjectName));
    // The window deletes itself once closed, so no pointer to it may be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window);
    setSizeGripEnabled(true);
    m_pBrowser->setOpenExternalLinks(true);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pBrowser);
    pLayout->addWidget(pButtons);
    resize(760, 560);
}

CTextWindow::~CTextWindow()
{
    if (m_pProcess != nullptr)
    {
        // Disconnected first so that the kill's finished signal does not call CommandEnded on a
        // window being destroyed.
        m_pProcess->disconnect(this);
        m_pProcess->kill();
        m_pProcess->waitForFinished(1000);
    }
}

bool CTextWindow::ShowFile(const QString& szPath)
{
    QFile file(szPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (IsPage(szPath))
    {
        // The file was opened only to prove it readable; the browser reads it again through the
        // URL.
        file.close();
        m_pBrowser->setSource(QUrl::fromLocalFile(szPath), QTextDocument::HtmlResource);
        const QString szTitle = m_pBrowser->documentTitle();
        setWindowTitle(szTitle.isEmpty() ? szPath : szTitle);
    }
    else
    {
        m_pBrowser->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_pBrowser->setPlainText(DecodeText(file.readAll()));
        setWindowTitle(szPath);
    }
    return true;
}

void CTextWindow::ShowCommandOutput(const QStringList& command)
{
    setWindowTitle(command.join(QLatin1Char(' ')));
    m_pBrowser->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pProcess = new QProcess(this);
    m_pProcess->setProcessChannelMode(QProcess::MergedChannels);
    // A command that reads its input gets end of file at once instead of waiting forever.
    m_pProcess->setStandardInputFile(QProcess::nullDevice());
    connect(m_pProcess, &QProcess::finished, this,
            [this] { CommandEnded(DecodeText(m_pProcess->readAll())); });
    connect(m_pProcess, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error)
            {
                // A process that started reports its end through finished, so each run reaches
                // CommandEnded once.
                if (error == QProcess::FailedToStart)
                    CommandEnded(m_pProcess->errorString());
            });
    m_pProcess->start(command.value(0), command.mid(1));
}

void CTextWindow::CommandEnded(const QString& szText)
{
    m_pBrowser->setPlainText(szText);
    // Deleted later because this runs inside the process's own signal; the null pointer is what
    // Finished reports.
    m_pProcess->deleteLater();
    m_pProcess = nullptr;
}

bool OpenDocument(QWidget* pOwner, const QString& szPath,
                  const std::function<bool(const QUrl&)>& viewer)
{
    // A viewer would take a missing file too and show nothing.
    if (!QFile(szPath).open(QIODevice::ReadOnly))
        return false;
    if (viewer(QUrl::fromLocalFile(szPath)))
        return true;
    auto* pWindow = new CTextWindow(pOwner);
    if (!pWindow->ShowFile(szPath))
    {
        // A window never shown is never closed, so it would not delete itself.
        delete pWindow;
        return false;
    }
    pWindow->show();
    return true;
}

bool DesktopViewer(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
} // namespace desktop
