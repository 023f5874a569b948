#pragma once
// The shortcut dialog: where the desktop entry goes (desktop, the user's or
// all users' start-up folder, the program group, a browsed folder), its
// language and whether it starts hidden and on top. The application writes
// the entry. Folders are paths; each entry keeps its folder code as data.

#include "cpubench/core/CpubenchApp.h"

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <optional>

class QCheckBox;
class QComboBox;

namespace cpubench
{
// Folder codes of the entries.
constexpr int kFolderDesktop = 0;
constexpr int kFolderUserStartup = 7;
constexpr int kFolderAllStartup = 24;
constexpr int kFolderProgramGroup = -3;
constexpr int kFolderBrowsed = -2;
constexpr int kFolderAnother = -1;

struct SLinkFolders
{
    std::filesystem::path desktop;      // the XDG desktop folder
    std::filesystem::path userStartup;  // $XDG_CONFIG_HOME/autostart
    std::filesystem::path allStartup;   // /etc/xdg/autostart
    std::filesystem::path programGroup; // "Ruvi OPC" of an applications folder, empty: none
    std::string strLogonName;
};
// The folders of this user and system.
SLinkFolders SystemLinkFolders();

// Chooses a folder; behind a seam so that tests answer it.
class IFolderChooser
{
public:
    virtual ~IFolderChooser() = default;
    virtual std::optional<QString> Choose(QWidget* pParent, const QString& title) = 0;
};

class CDlgCreateLink : public QDialog
{
public:
    CDlgCreateLink(QWidget* pParent, CCpubenchApp& app, SLinkFolders folders = SystemLinkFolders(),
                   IFolderChooser* pChooser = nullptr);

    void accept() override;

private:
    void AddFolder(int nCode, const QString& text, const std::filesystem::path& path, int nIndent);
    void FolderChosen(int nIndex);
    std::filesystem::path FolderPath(int nCode) const;
    void Message(std::int32_t nTextId);

    CCpubenchApp& m_App;
    const SLinkFolders m_Folders;
    IFolderChooser* m_pChooser;
    QComboBox* m_pFolder;
    QComboBox* m_pAdapter;
    QComboBox* m_pLanguage;
    QCheckBox* m_pHidden;
    QCheckBox* m_pTopmost;
    std::filesystem::path m_Browsed;
};
} // namespace cpubench
