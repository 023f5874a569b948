#include "editor/forms/SettleForm.h"

#include "editor/model/Device.h"
#include "editor/model/Files.h"
#include "editor/model/MainProcedures.h"
#include "editor/model/Network.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <iterator>
#include <unistd.h>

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

// The names of the files in use: the project file, the network files, the
// devices' tag files and the suite's own files.
std::vector<std::string> ProjectFileNames()
{
    const cOPC& project = LoadedProject();
    std::vector<std::string> names(std::begin(kSuiteFileNames), std::end(kSuiteFileNames));
    names.push_back(NameOnly(project.szFileName()));
    const cNetworks& networks = project.Networks();
    for (std::int32_t nNetwork = 1; nNetwork <= networks.Count(); ++nNetwork)
    {
        const auto pNetwork = networks.Network(nNetwork);
        names.push_back(NameOnly(pNetwork->szFileName()));
        const cDevices& devices = pNetwork->Devices();
        for (std::int32_t nDevice = 1; nDevice <= devices.Count(); ++nDevice)
            names.push_back(NameOnly(devices.Device(nDevice)->szTagFileName()));
    }
    return names;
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
                   const auto files = ListFiles(szFolder, "*.*");
                   if (!files)
                       return;
                   for (const std::string& szPath : *files)
                       m_Entries.push_back({szPath.substr(szPath.rfind('/') + 1), szPath});
               });
}

void CSettleForm::MarkFiles()
{
    const std::vector<std::string> names = ProjectFileNames();
    for (SSettleEntry& entry : m_Entries)
    {
        entry.bUsed = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& szName)
                                  { return platform::EqualsNoCase(entry.szName, szName); });
        entry.bChecked = !entry.bUsed;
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
    // go stays and is listed again.
    for (const SSettleEntry& entry : m_Entries)
        if (entry.bChecked)
            ::unlink(entry.szPath.c_str());
}
} // namespace editor
