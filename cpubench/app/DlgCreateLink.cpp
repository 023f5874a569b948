/*
 * Collects the folders a desktop entry can go to and runs the dialog that picks the folder, the
 * language and the start options. It then asks the application to write the entry.
 * SystemLinkFolders resolves the folders from the XDG locations and the logon name. The
 * constructor lists them as combo entries whose data is their folder code, and FolderPath maps a
 * code back to a path. Picking "another folder" runs a chooser and adds the result as a single
 * browsed entry. accept checks the selections, creates a missing user start-up folder and keeps
 * the dialog open when CreateShortcut fails.
 */
#include "cpubench/app/DlgCreateLink.h"

#include "cpubench/app/DialogParts.h"
#include "cpubench/app/DialogText.h"
#include "desktop/FileDialog.h"
#include "desktop/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace cpubench
{
namespace
{
// Text ids into the application's text table, read through TableText and LoadText.
constexpr std::int32_t kTextAllStartup = 103;
constexpr std::int32_t kTextUserStartup = 104;
constexpr std::int32_t kTextProgramGroup = 105;
constexpr std::int32_t kTextAnotherFolder = 106;
constexpr std::int32_t kTextChooseFolder = 107;
constexpr std::int32_t kTextCurrentConnection = 169;
constexpr std::int32_t kTextNoLinkPath = 170;
constexpr std::int32_t kTextNoPlcForLink = 171;

class CQtFolderChooser : public IFolderChooser
{
public:
    // Returns no value when the file dialog gives none, which FolderChosen treats as cancelled.
    std::optional<QString> Choose(QWidget* pParent, const QString& title) override
    {
        desktop::CFileDialog dialog(desktop::EFileChoice::Folder, pParent, title);
        return dialog.Choose();
    }
};

QString Path(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

bool IsFolder(const std::filesystem::path& path)
{
    // The error_code overload keeps a missing or unreadable path from throwing, and any error
    // counts as not a folder; an empty path is refused before the check.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}
} // namespace

SLinkFolders SystemLinkFolders()
{
    SLinkFolders folders;
    folders.desktop =
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    folders.userStartup = std::filesystem::path(config.toStdString()) / "autostart";
    folders.allStartup = "/etc/xdg/autostart";
    // An unset or empty XDG_DATA_DIRS falls back to the XDG default, and empty entries from
    // doubled colons are skipped.
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    {
        // The first data directory holding the program group's subfolder under applications wins.
        // If none does, programGroup stays empty and the constructor leaves that entry out.
        const std::filesystem::path group =
            std::filesystem::path(dir.toStdString()) / "applications" / "Ruvi OPC";
        std::error_code error;
        if (std::filesystem::is_directory(group, error))
        {
            folders.programGroup = group;
            break;
        }
    }
    // Without a password entry the logon name stays empty, and the user start-up text gets an
    // empty argument.
    if (const passwd* pUser = ::getpwuid(::getuid()))
        folders.strLogonName = pUser->pw_name;
    return folders;
}

CDlgCreateLink::CDlgCreateLink(QWidget* pParent, CCpubenchApp& app, SLinkFolders folders,
                               IFolderChooser* pChooser)
    : QDialog(pParent), m_App(app), m_Folders(std::move(folders)), m_pChooser(pChooser)
{
    const std::uint16_t nLangId = app.GetTextLanguage();
    setObjectName(QStringLiteral("dlg147"));
    setWindowTitle(ByLanguage(nLangId, "Create link", "Link erstellen"));
    m_pFolder = new QComboBox(this);
    m_pFolder->setObjectName(QStringLiteral("ctl1045"));
    m_pAdapter = new QComboBox(this);
    m_pAdapter->setObjectName(QStringLiteral("ctl1048"));
    m_pLanguage = new QComboBox(this);
    m_pLanguage->setObjectName(QStringLiteral("ctl1046"));
    m_pHidden = new QCheckBox(ByLanguage(nLangId, "&Hidden (as icon in the task bar)",
                                         "&Versteckt (als Symbol in der Programmleiste)"),
                              this);
    m_pHidden->setObjectName(QStringLiteral("ctl1047"));
    m_pTopmost = new QCheckBox(ByLanguage(nLangId, "Always &on top", "Immer &oben"), this);
    m_pTopmost->setObjectName(QStringLiteral("ctl1049"));

    auto* pLayout = new QGridLayout(this);
    auto label = [this](const QString& text, QWidget* pBuddy)
    {
        auto* pLabel = new QLabel(text, this);
        pLabel->setBuddy(pBuddy);
        return pLabel;
    };
    pLayout->addWidget(
        label(ByLanguage(nLangId, "&Directory for the link", "&Ordner für den Link"), m_pFolder), 0,
        0);
    pLayout->addWidget(m_pFolder, 0, 1);
    pLayout->addWidget(label(QStringLiteral("&Adapter"), m_pAdapter), 1, 0);
    pLayout->addWidget(m_pAdapter, 1, 1);
    pLayout->addWidget(label(ByLanguage(nLangId, "&Language", "&Sprache"), m_pLanguage), 2, 0);
    pLayout->addWidget(m_pLanguage, 2, 1);
    pLayout->addWidget(m_pHidden, 3, 1);
    pLayout->addWidget(m_pTopmost, 4, 1);
    AddFinishCancel(*this, *pLayout, 5, 2, nLangId);
    pLayout->setColumnStretch(1, 1);
    setMinimumWidth(480);

    // The languages; the one of the texts in use is selected.
    for (const auto& [strText, nId] : EnumUiLanguages(StartTextLanguage()))
    {
        // Each language entry keeps its id as item data, which accept reads back as the entry's
        // language.
        m_pLanguage->addItem(QString::fromStdString(strText), static_cast<int>(nId));
        if (nId == nLangId)
            m_pLanguage->setCurrentIndex(m_pLanguage->count() - 1);
    }
    // The adapter list holds only the current connection, with data -1.
    m_pAdapter->addItem(TableText(kTextCurrentConnection, nLangId), -1);

    // Folders that do not exist are left out; the user's start-up folder is
    // made on Finish when it is missing.
    if (IsFolder(m_Folders.desktop))
        AddFolder(kFolderDesktop, QFileInfo(Path(m_Folders.desktop)).fileName(), m_Folders.desktop,
                  0);
    // The user's start-up entry is added even when its folder is missing, because accept creates
    // that folder.
    AddFolder(kFolderUserStartup,
              QString::fromStdString(InsertArgs(LoadText(kTextUserStartup, TextLanguageOf(nLangId)),
                                                {m_Folders.strLogonName})),
              m_Folders.userStartup, 1);
    const bool bAllStartup = IsFolder(m_Folders.allStartup);
    if (bAllStartup)
        AddFolder(kFolderAllStartup, TableText(kTextAllStartup, nLangId), m_Folders.allStartup, 1);
    if (IsFolder(m_Folders.programGroup))
        AddFolder(kFolderProgramGroup, TableText(kTextProgramGroup, nLangId),
                  m_Folders.programGroup, 1);
    // "Another folder" has no path; its entry only opens the chooser.
    AddFolder(kFolderAnother, TableText(kTextAnotherFolder, nLangId), {}, 0);
    // All users' start-up where the user may write there, else the user's own.
    const bool bAllUsers = bAllStartup && ::access(m_Folders.allStartup.c_str(), W_OK) == 0;
    // The user's start-up entry is always added, so the fallback code is found.
    m_pFolder->setCurrentIndex(
        m_pFolder->findData(bAllUsers ? kFolderAllStartup : kFolderUserStartup));
    // Chosen by the user, also again while selected.
    connect(m_pFolder, &QComboBox::activated, this, [this](int nIndex) { FolderChosen(nIndex); });
}

void CDlgCreateLink::AddFolder(int nCode, const QString& text, const std::filesystem::path& path,
                               int nIndent)
{
    // One icon provider, made on first use, serves every dialog.
    static QFileIconProvider s_Icons;
    // A folder still to be made gets the plain folder icon, as "Another folder ...".
    const QIcon icon = IsFolder(path) ? s_Icons.icon(QFileInfo(Path(path)))
                                      : s_Icons.icon(QFileIconProvider::Folder);
    // Each indent level adds four spaces, so level-1 entries start with four spaces.
    m_pFolder->addItem(icon, QString(nIndent * 4, QLatin1Char(' ')) + text, nCode);
}

void CDlgCreateLink::FolderChosen(int nIndex)
{
    // Other entries need nothing here; accept looks up their path from the code.
    if (m_pFolder->itemData(nIndex).toInt() != kFolderAnother)
        return;
    const std::optional<QString> folder =
        ChooserOr<CQtFolderChooser>(m_pChooser)
            .Choose(this, TableText(kTextChooseFolder, m_App.GetTextLanguage()));
    // A cancelled chooser leaves "Another folder" selected. FolderPath maps its code to an empty
    // path, so Finish then reports that there is no link path.
    if (!folder)
        return;
    // Only one browsed entry exists at a time: an earlier one is removed before the new folder is
    // added and selected.
    if (const int nBrowsed = m_pFolder->findData(kFolderBrowsed); nBrowsed >= 0)
        m_pFolder->removeItem(nBrowsed);
    m_Browsed = folder->toStdString();
    AddFolder(kFolderBrowsed, *folder, m_Browsed, 0);
    m_pFolder->setCurrentIndex(m_pFolder->count() - 1);
}

// kFolderAnother and unknown codes give an empty path.
std::filesystem::path CDlgCreateLink::FolderPath(int nCode) const
{
    switch (nCode)
    {
    case kFolderDesktop:
        return m_Folders.desktop;
    case kFolderUserStartup:
        return m_Folders.userStartup;
    case kFolderAllStartup:
        return m_Folders.allStartup;
    case kFolderProgramGroup:
        return m_Folders.programGroup;
    case kFolderBrowsed:
        return m_Browsed;
    default:
        return {};
    }
}

void CDlgCreateLink::Message(std::int32_t nTextId)
{
    const std::uint16_t nLangId = m_App.GetTextLanguage();
    desktop::CMessageBox box(QMessageBox::Information, TableText(kTextApplicationTitle, nLangId),
                             TableText(nTextId, nLangId), QMessageBox::Ok, this);
    box.exec();
}

void CDlgCreateLink::accept()
{
    // Each refused check shows its message and leaves the dialog open.
    if (m_pAdapter->currentIndex() < 0)
        return Message(kTextNoPlcForLink);
    if (m_pFolder->currentIndex() < 0)
        return Message(kTextNoLinkPath);
    // With no language selected, 0 is passed as the language id.
    const std::uint16_t nLangId =
        m_pLanguage->currentIndex() < 0
            ? 0
            : static_cast<std::uint16_t>(m_pLanguage->currentData().toInt());
    const std::filesystem::path folder = FolderPath(m_pFolder->currentData().toInt());
    if (folder.empty())
        return Message(kTextNoLinkPath);
    // Paths are compared, so a browsed folder equal to the user's start-up folder is created too.
    if (folder == m_Folders.userStartup)
    {
        // A failure shows as the failure to write the entry.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    // A false result keeps the dialog open so that the user can choose again.
    if (m_App.CreateShortcut(folder, nLangId, m_pHidden->isChecked(), m_pTopmost->isChecked()))
        QDialog::accept();
}
} // namespace cpubench
