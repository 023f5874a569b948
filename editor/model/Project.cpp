/*
 * Holds a project's server settings and its networks, checks each edited value (text, range,
 * uniqueness across the project) and marks the project changed when a value is accepted. Refresh
 * reads the project file through CProjectFileReader into settings and networks and files problems
 * as load warnings. Update builds the file again with CProjectFileText, and UpdateAll writes the
 * network files first and the project file last, with save warnings, through CProjectSave. Show
 * and ShowTVWStructure fill the grid and the tree. The project shares the project folder, both
 * warning lists and the record of seen files with Main(), and the constructor resets the last
 * three.
 */
#include "editor/model/Project.h"

#include "editor/model/Numbers.h"
#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/ProjectSave.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"
#include "platform/IniFile.h"

#include <optional>

namespace editor
{
// Making a second project discards the warnings and the seen-file record that the current one has
// gathered, because both live in Main() and not in the project.
cOPC::cOPC()
{
    Main().NewLoadWarnings();
    Main().NewSaveWarnings();
    Main().gProjectFilesSeen.Clear();
}

// The same name in other letter case must return true before the uniqueness test, because
// CheckFilenameUnique also compares against m_szFileName and would refuse the project's own name.
// For example, with "PROJ.INI" set, "Proj.ini" returns true, keeps the old spelling and leaves the
// dirty flag alone.
bool cOPC::szFileName(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    if (szValue.empty())
        return RefuseRange(GetText(218));
    if (platform::EqualsNoCase(szValue, m_szFileName))
        return true;
    if (!CheckFilenameUnique(szValue))
        return Refuse(212, szValue);
    return Accept(m_szFileName, std::string(szValue), m_bDataDirty);
}

std::string cOPC::szFullName() const
{
    return Main().gszProjectPath + m_szFileName;
}

// With no project folder ProjectFilePath gives nullopt, so the answer is false before the record
// is consulted.
bool cOPC::bOwnsProjectFolder() const
{
    const auto path = ProjectFilePath(m_szFileName);
    return path && Main().gProjectFilesSeen.Contains(*path);
}

bool cOPC::nLogFileSize(std::int32_t nValue)
{
    return SetInRange(m_nLogFileSize, nValue, 1, 10000, "1..10000", m_bDataDirty);
}

bool cOPC::nCaseSensitive(std::int32_t nValue)
{
    return SetInRange(m_nCaseSensitive, nValue, 0, 1, "0..1", m_bDataDirty);
}

bool cOPC::szUsedSeparator(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    // The length test is needed because find looks for a substring. "\\!" has two characters and
    // occurs inside "/\\!|", so without the test it would pass.
    if (szValue.size() != 1 || szACCEPTEDSEPARATORS().find(szValue) == std::string::npos)
        return RefuseRange(szACCEPTEDSEPARATORS());
    return Accept(m_szUsedSeparator, std::string(szValue), m_bDataDirty);
}

bool cOPC::nSaveTagsUppercase(std::int32_t nValue)
{
    return SetInRange(m_nSaveTagsUppercase, nValue, 0, 1, "0..1", m_bDataDirty);
}

bool cOPC::szSocketGroup(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    return Accept(m_szSocketGroup, std::string(szValue), m_bDataDirty);
}

bool cOPC::nISOonTCPPort(std::int32_t nValue)
{
    return SetInRange(m_nISOonTCPPort, nValue, 0, 65535, "0..65535", m_bDataDirty);
}

bool cOPC::CheckDeviceNameUnique(std::string_view szName) const
{
    // Every device of every network is compared, ignoring case, so a device name must be unique
    // across the whole project and not only within its own network.
    for (const auto& pNetwork : m_Networks)
        for (const auto& pDevice : pNetwork->Devices())
            if (platform::EqualsNoCase(pDevice->szDeviceName(), szName))
                return false;
    return true;
}

bool cOPC::CheckNetworkNameUnique(std::string_view szName) const
{
    for (const auto& pNetwork : m_Networks)
        if (platform::EqualsNoCase(pNetwork->szNetworkName(), szName))
            return false;
    return true;
}

bool cOPC::CheckFilenameUnique(std::string_view szName) const
{
    // The project file itself counts as taken, so the name already in use is refused like any
    // other.
    if (platform::EqualsNoCase(m_szFileName, szName))
        return false;
    for (const auto& pNetwork : m_Networks)
    {
        if (platform::EqualsNoCase(pNetwork->szFileName(), szName))
            return false;
        for (const auto& pDevice : pNetwork->Devices())
            if (platform::EqualsNoCase(pDevice->szFileName(), szName) ||
                platform::EqualsNoCase(pDevice->szTagFileName(), szName))
                return false;
    }
    return true;
}

bool cOPC::CheckMPICOMPortUnique(std::int32_t nPort) const
{
    for (const auto& pNetwork : m_Networks)
        if (pNetwork->nNetworkType() == 0 && pNetwork->nMPI_COMPort() == nPort)
            return false;
    return true;
}

std::int32_t cOPC::GetNewMPICOMPort() const
{
    std::int32_t nHighest = 0;
    for (const auto& pNetwork : m_Networks)
        if (pNetwork->nNetworkType() == 0)
            nHighest = std::max(nHighest, pNetwork->nMPI_COMPort());
    // Gaps are not reused. With ports 1 and 3 in use the result is 4, and with no type-0 networks
    // it is 1.
    return nHighest + 1;
}

void cOPC::Warn(std::int32_t nType, const std::string& szText) const
{
    // Every warning of the project is filed under the project file's name in the load list, never
    // in the save list.
    Main().gLoadWarnings().AddWarning(nType, m_szFileName, szText);
}

void cOPC::ReadGeneral(const CProjectFileReader& reader, bool& bResult)
{
    // A bad key records a warning and sets the overall result to false, but reading goes on, so
    // one bad setting does not stop the others.
    const auto warn = [&](std::string_view szKey, std::string_view szValue)
    {
        Warn(wtProject, ReadError(szKey, szValue));
        bResult = false;
    };
    // A missing key is read as the default text. A value CountValue rejects leaves the member as
    // it was, so a fresh project keeps its initial value.
    const auto readCount = [&](std::string_view szKey, const char* pszDefault, std::int32_t& member)
    {
        std::string szValue = reader.Value(kGeneral, szKey).value_or(pszDefault);
        if (const auto nValue = CountValue(szValue))
            member = *nValue;
        else
            warn(szKey, szValue);
    };
    // LogFileSize has an empty default, so a missing key is passed to CountValue as empty text
    // instead of being skipped.
    readCount("LogFileSize", "", m_nLogFileSize);
    readCount("CaseSensitive", "0", m_nCaseSensitive);
    // A separator that the cleaning leaves empty keeps "/": the server needs one.
    const std::string szSeparator = reader.Value(kGeneral, "UsedSeparator").value_or("/");
    if (szSeparator.empty())
        warn("UsedSeparator", "");
    else
        m_szUsedSeparator = szSeparator;
    readCount("TagsAlwaysUppercase", "0", m_nSaveTagsUppercase);
    // A missing SocketGroup gives an empty group without a warning, and Update then writes no key.
    m_szSocketGroup = reader.Value(kGeneral, "SocketGroup").value_or("");
    // The port is touched only when the key exists. Together with CountValue's refusal of
    // negatives, the test allows 0..65535, so "70000" warns and the port stays unchanged.
    if (const auto szPort = reader.Value(kGeneral, "ISOonTCPPort"))
    {
        const auto nPort = CountValue(*szPort);
        if (nPort && *nPort <= 65535)
            m_nISOonTCPPort = *nPort;
        else
            warn("ISOonTCPPort", *szPort);
    }
}

void cOPC::ReadNetwork(const CProjectFileReader& reader, const std::string& szName, bool& bResult)
{
    const auto nameWarning = [&](std::int32_t nText)
    { Warn(wtNetwork, GetText(nText) + " (" + szName + ")"); };
    // A nonzero text id means the name failed the parser's check. The network is still added, as a
    // duplicate name is, so a warning never drops a section.
    if (const std::int32_t nText = NodeNameTextId(ParserLibrary().IsValidNodeName(szName)))
        nameWarning(nText);
    if (!CheckNetworkNameUnique(szName))
        nameWarning(210);

    auto pNetwork = std::make_shared<cNetwork>();
    pNetwork->szNetworkName(szName);

    // The tag server compares the protocol without regard to case; so does the editor.
    const std::string szProtocol = reader.Value(szName, "Protocol").value_or("");
    if (szProtocol.empty())
    {
        Warn(wtProject, ReadError("Protocol", ""));
        bResult = false;
    }
    // Each of the types 0 to 4 is compared. If no protocol text matches, the network keeps the
    // type it was made with.
    for (std::int32_t nType = 0; nType <= 4; ++nType)
        if (!szProtocol.empty() && platform::EqualsNoCase(szProtocol, ProtocolText(nType)))
            pNetwork->nNetworkType(nType);

    // The raw value tells a missing or blank key, which gets text 207 and "Configuration:", apart
    // from a value that only the cleaning leaves empty, which gets ReadError. A duplicate file
    // name only warns, and the name is still set.
    const std::string szRaw = reader.RawValue(szName, "Configuration").value_or("");
    const std::string szConfiguration = reader.Value(szName, "Configuration").value_or("");
    if (szRaw.empty())
    {
        Warn(wtProject, GetText(207) + " Configuration:");
        bResult = false;
    }
    else if (szConfiguration.empty())
    {
        Warn(wtProject, ReadError("Configuration", ""));
        bResult = false;
    }
    else
    {
        if (!CheckFilenameUnique(szConfiguration))
            Warn(wtNetwork, GetText(212) + " (" + szConfiguration + ")");
        pNetwork->szFileName(szConfiguration);
    }
    // Whatever the setters above marked is undone here, so a freshly read network does not count
    // as changed.
    pNetwork->bDataDirty(false);
    m_Networks.AddItem(std::move(pNetwork));
}

bool cOPC::Refresh()
{
    bool bResult = true;
    // Each refresh starts a new load list, so the list holds only the warnings of this read.
    Main().NewLoadWarnings();
    RunGuarded(
        "cOPC.Refresh",
        [&]
        {
            CProjectFileReader reader;
            // When the file cannot be loaded, nothing else is read and the settings and networks
            // keep what they had.
            if (!reader.Load(m_szFileName))
            {
                Warn(wtProject, GetText(201) + " " + szFullName());
                bResult = false;
                return;
            }
            ReadGeneral(reader, bResult);
            // This must come after ReadGeneral, because it keeps only the keys not yet asked for.
            // Taken earlier it would hold SocketGroup, and a group the user cleared would come
            // back through Keep on saving.
            m_KeptGeneral = reader.UnreadKeys(kGeneral);
            // SectionNames leaves out General, so every other section becomes one network, in file
            // order.
            for (const std::string& szName : reader.SectionNames())
                ReadNetwork(reader, szName, bResult);
            // Every network is known before any network file is read, so the
            // COM-port test of each sees all of them.
            m_Networks.Refresh();
        },
        [&] { m_bDataDirty = false; });
    return bResult;
}

bool cOPC::Update(bool bKeepDirty)
{
    bool bResult = false;
    RunGuarded("cOPC.Update",
               [&]
               {
                   CProjectFileText text;
                   text.Section(kGeneral);
                   text.Key("LogFileSize", m_nLogFileSize);
                   text.Key("CaseSensitive", m_nCaseSensitive);
                   text.Key("UsedSeparator", m_szUsedSeparator);
                   text.Key("TagsAlwaysUppercase", m_nSaveTagsUppercase);
                   // Both optional keys are written only when set, so a file read without them is
                   // saved without them.
                   if (!m_szSocketGroup.empty())
                       text.Key("SocketGroup", m_szSocketGroup);
                   if (m_nISOonTCPPort != 0)
                       text.Key("ISOonTCPPort", m_nISOonTCPPort);
                   // Kept keys follow the editor's own and skip any key this section already
                   // wrote. For example, a "LogTrace" read from the file is written after the
                   // ISOonTCPPort line.
                   text.Keep(m_KeptGeneral);
                   text.EndSection();
                   for (const auto& pNetwork : m_Networks)
                   {
                       // The network name becomes the section header, which ReadNetwork reads back
                       // as the name.
                       text.Section(pNetwork->szNetworkName());
                       text.Key("Protocol", ProtocolText(pNetwork->nNetworkType()));
                       text.Key("Configuration", pNetwork->szFileName());
                       text.EndSection();
                   }
                   bResult = WriteProjectFile(m_szFileName, text, wtProject);
                   // A project that could not be written stays marked changed.
                   if (bResult && !bKeepDirty)
                       m_bDataDirty = false;
               });
    return bResult;
}

bool cOPC::UpdateAll(bool bKeepDirty)
{
    Main().NewSaveWarnings();
    CProjectSave save(bKeepDirty);
    const bool bDone = RunGuarded(
        "cOPC.UpdateAll",
        [&]
        {
            // The project file names the network files: it is written last,
            // its warnings come first.
            const std::size_t nProject = save.Place();
            for (const auto& pNetwork : m_Networks)
                save.Network(*pNetwork);
            // The project file is written only after every network has been saved. Its result goes
            // through save.Check under the project file's name, at the place reserved before.
            save.At(nProject, [&] { save.Check(Update(bKeepDirty), wtProject, m_szFileName); });
        },
        [&] { save.GiveWarnings(); });
    // True only when the guarded run succeeded and the save reports success for every file.
    return bDone && save.Result();
}

void cOPC::Show(IGrid& grid) const
{
    RunGuarded(
        "cOPC.Show",
        [&]
        {
            // Redraw is off while the cells are filled and is turned back on by the second
            // callable handed to RunGuarded.
            grid.SetRedraw(false);
            // Column 1 of rows 1 to 5 holds the settings in a fixed order. SocketGroup and
            // ISOonTCPPort get no row.
            grid.SetCellText(1, 1, m_szFileName);
            grid.SetCellText(2, 1, std::to_string(m_nLogFileSize));
            grid.SetCellText(3, 1, std::to_string(m_nCaseSensitive));
            grid.SetCellText(4, 1, m_szUsedSeparator);
            grid.SetCellText(5, 1, std::to_string(m_nSaveTagsUppercase));
            GridSwitcher().SetVisible(&grid);
        },
        [&] { grid.SetRedraw(true); });
}

void cOPC::ShowTVWStructure(IProjectTree& tree) const
{
    RunGuarded("cOPC.ShowTVWStructure",
               [&]
               {
                   tree.Clear();
                   tree.AddNode("", "#1", GetText(10), "ROOT", 0, true);
                   for (const auto& pNetwork : m_Networks)
                   {
                       const std::string szNetworkKey = "#1#" + std::to_string(pNetwork->nID());
                       // The image index follows the network type. Type 2 gives image 3 for the
                       // network and image 8 for each of its devices.
                       tree.AddNode("#1", szNetworkKey, pNetwork->szNetworkName(), "NET",
                                    1 + pNetwork->nNetworkType(), true);
                       for (const auto& pDevice : pNetwork->Devices())
                           tree.AddNode(szNetworkKey,
                                        szNetworkKey + "#" + std::to_string(pDevice->nID()),
                                        pDevice->szDeviceName(), "DEVICE",
                                        6 + pNetwork->nNetworkType(), true);
                   }
                   tree.Show();
               });
}

bool cOPC::bOpcProjectDirty() const
{
    bool bDirty = m_bDataDirty;
    for (const auto& pNetwork : m_Networks)
    {
        bDirty = bDirty || pNetwork->bDataDirty();
        for (const auto& pDevice : pNetwork->Devices())
            bDirty = bDirty || pDevice->bDataDirty() || pDevice->Tags().bDataDirty();
    }
    return bDirty;
}

cOPC& LoadedProject()
{
    if (!Main().gOPC)
        Raise(errObjectNotSet);
    return *Main().gOPC;
}
} // namespace editor
