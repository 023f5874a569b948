#include "editor/forms/SettleForm.h"

#include "editor/model/Device.h"
#include "editor/model/Files.h"
#include "editor/model/MainProcedures.h"
#include "editor/model/Network.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace editor
{
namespace
{
// The part after the last folder separator: a stored name may carry "\".
std::string NameOnly(const std::string& szStored)
{
    const std::size_t nAt = szStored.find_last_of("/\\");
    return nAt == std::string::npos ? szStored : szStored.substr(nAt + 1);
}

// Files that the suite's other programs read from a project folder: the
// simulator's park and the communication server's settings, which an
// installation keeps beside the project.
constexpr const char* kSuiteFileNames[] = {"plcsim.ini", "TovcomSrv.ini"};

// The stored names of the files in use: the project file, the network files,
// the devices' tag files and the suite's own files.
std::vector<std::string> ProjectFileNames()
{
    const cOPC& project = LoadedProject();
    std::vector<std::string> names(std::begin(kSuiteFileNames), std::end(kSuiteFileNames));
    names.push_back(project.szFileName());
    const cNetworks& networks = project.Networks();
    for (std::int32_t nNetwork = 1; nNetwork <= networks.Count(); ++nNetwork)
    {
        const auto pNetwork = networks.Network(nNetwork);
        names.push_back(pNetwork->szFileName());
        const cDevices& devices = pNetwork->Devices();
        for (std::int32_t nDevice = 1; nDevice <= devices.Count(); ++nDevice)
            names.push_back(devices.Device(nDevice)->szTagFileName());
    }
    return names;
}

// The files in use, known by name without regard to case and by the path
// that loading reads for the name: a copy from Windows may carry the
// Windows-1252 form of a UTF-8 name, which no comparison of names finds.
class CUsedFiles
{
public:
    explicit CUsedFiles(const std::vector<std::string>& names)
    {
        for (const std::string& szStored : names)
        {
            m_Names.insert(platform::LowerNoCase(NameOnly(szStored)));
            if (const auto path = ProjectFilePath(szStored))
                m_Paths.insert(path->lexically_normal().string());
        }
    }
    bool Contains(const SSettleEntry& entry) const
    {
        return m_Names.contains(platform::LowerNoCase(entry.szName)) ||
               m_Paths.contains(std::filesystem::path(entry.szPath).lexically_normal().string());
    }

private:
    std::unordered_set<std::string> m_Names;
    std::unordered_set<std::string> m_Paths;
};

// Unlinking needs only the folder's rights, so write protection is asked
// here: a file that is read-only (the owner may not write, as File
// information shows it, which root passes too) or that the user may not
// write stays, as does one already gone.
bool MayDelete(const std::string& szPath)
{
    struct stat status
    {
    };
    return ::stat(szPath.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) != 0 &&
           ::faccessat(AT_FDCWD, szPath.c_str(), W_OK, AT_EACCESS) == 0;
}
} // namespace

std::optional<SSettleCaptions> CSettleForm::GUI_Init() const
{
    SSettleCaptions captions;
    if (!RunGuarded(
            "frmSettle.GUI_Init",
            [&] {
                captions = {GetText(267), GetText(28), GetText(268), GetText(269), GetText(270)};
            }))
        return std::nullopt;
    return captions;
}

void CSettleForm::Form_Load()
{
    ShowFiles();
    RunGuarded("frmSettle.Form_Load", [&] { MarkFiles(); });
}

void CSettleForm::ShowFiles()
{
    m_Entries.clear();
    m_szHeader.clear();
    RunGuarded("frmSettle.ShowFiles",
               [&]
               {
                   std::string szFolder = Main().gszProjectPath;
                   m_szHeader = GetText(272) + " " + szFolder;
                   // Only the project's own folder is listed: a new project
                   // has none yet (ListFiles would take "" for the root
                   // folder), and a Save as answered No names a folder of
                   // another's files.
                   if (!LoadedProject().bOwnsProjectFolder())
                       return;
                   const auto files = ListFiles(szFolder, "*.*");
                   if (!files)
                       return;
                   for (const std::string& szPath : *files)
                       m_Entries.push_back({szPath.substr(szPath.rfind('/') + 1), szPath});
               });
}

void CSettleForm::MarkFiles()
{
    const CUsedFiles used(ProjectFileNames());
    // A network file that could not be read leaves its stations' files
    // unknown: nothing is offered for deletion then.
    const bool bAllKnown = !Main().gProjectFilesSeen.HasUnreadable();
    for (SSettleEntry& entry : m_Entries)
    {
        entry.bUsed = used.Contains(entry);
        entry.bChecked = !entry.bUsed && bAllKnown;
    }
}

void CSettleForm::ListView1_ItemCheck(std::size_t nIndex, bool bChecked)
{
    if (nIndex < m_Entries.size())
        m_Entries[nIndex].bChecked = bChecked;
}

bool CSettleForm::DeleteEnabled() const
{
    return std::any_of(m_Entries.begin(), m_Entries.end(),
                       [](const SSettleEntry& entry) { return entry.bChecked; });
}

bool CSettleForm::cmdAction_Click(int nIndex)
{
    bool bRebuilt = false;
    RunGuarded("frmSettle.cmdAction_Click",
               [&]
               {
                   if (nIndex != 1 || !ConfirmDelete(GetText(271), EDefaultAnswer::No))
                       return;
                   DeleteCheckedFiles();
                   bRebuilt = true;
                   ShowFiles();
                   MarkFiles();
               });
    return bRebuilt;
}

void CSettleForm::DeleteCheckedFiles() const
{
    // unlink removes the directory entry only: a symbolic link goes, never its
    // target, and a folder that took a file's place stays. A file that cannot
    // or may not go stays and is listed again.
    for (const SSettleEntry& entry : m_Entries)
        if (entry.bChecked && MayDelete(entry.szPath))
            ::unlink(entry.szPath.c_str());
}
} // namespace editor
