/*
 * Runs one save as a series of steps, each under At with a numbered place. At moves the save
 * warnings a step gives out of the program's list and into that place. GiveWarnings hands them
 * back in place order, not in the order the steps ran. Network takes a place for the network, then
 * for each station a place for its section and one for its tag list. It writes the tag files as it
 * goes and the network file once at the end. Check turns a failed write into warning 205 and a
 * false Result.
 */
#include "editor/model/ProjectSave.h"

#include "editor/model/Network.h"
#include "editor/model/ProgramState.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/Texts.h"

#include <memory>
#include <utility>

namespace editor
{
CProjectSave::CTaken::CTaken(CProjectSave& save, std::size_t nPlace)
    : m_Save(save), m_nPlace(nPlace), m_nBefore(Main().gSaveWarnings().Count())
{
}

// Warnings are numbered from 1. With m_nBefore 3 and a step that added two, warnings 4 and 5 are
// copied in order, then removed from the end, so the list is left as the step found it.
CProjectSave::CTaken::~CTaken()
{
    cWarnings& warnings = Main().gSaveWarnings();
    cWarnings::List& place = m_Save.m_Places[m_nPlace];
    for (std::int32_t nIndex = m_nBefore + 1; nIndex <= warnings.Count(); ++nIndex)
        place.push_back(warnings.Warning(nIndex));
    while (warnings.Count() > m_nBefore)
        warnings.Remove(warnings.Count());
}

std::size_t CProjectSave::Place()
{
    m_Places.emplace_back();
    return m_Places.size() - 1;
}

bool CProjectSave::Check(bool bWritten, std::int32_t nType, const std::string& szFile)
{
    if (!bWritten)
    {
        m_bResult = false;
        Main().gSaveWarnings().AddWarning(nType, szFile, GetText(205) + " " + szFile);
    }
    return bWritten;
}

void CProjectSave::Network(cNetwork& network)
{
    // The network's place is taken before its stations' places. Its warnings, including the write
    // failure given after the loop, therefore come first.
    const std::size_t nNetwork = Place();
    CProjectFileText text;
    const bool bGeneral = At(nNetwork, [&] { return network.Update(text); });
    // A network without a file to write (no name, no folder) has no text;
    // its stations still give their warnings.
    const bool bFile = bGeneral && !text.Bytes().empty();
    bool bSections = true;
    // The stations whose sections the text holds, with their places.
    std::vector<std::pair<std::size_t, std::shared_ptr<cDevice>>> sections;
    for (const auto& pDevice : network.Devices())
    {
        const std::size_t nDevice = Place();
        CProjectFileText section;
        if (!At(nDevice,
                [&] { return Check(pDevice->Update(section), wtDevice, pDevice->szFileName()); }))
            bSections = false;
        else if (!section.Bytes().empty())
        {
            text.Append(section);
            sections.emplace_back(nDevice, pDevice);
        }
        cTags& tags = pDevice->Tags();
        // The tag list gets its own place after its station's. A tag file that fails sets the
        // failed Result but does not stop the network file.
        At(Place(), [&] { Check(tags.Update(m_bKeepDirty), wtDevice, tags.szFileName()); });
    }
    // Nothing is written when the General section failed, or when the file would lack a station's
    // section. The stations' tag files have already been written by then.
    if (!bGeneral || (bFile && !bSections))
    {
        At(nNetwork, [&] { Check(false, wtNetwork, network.szFileName()); });
        return;
    }
    if (!bFile)
        return;
    const bool bWritten =
        At(nNetwork,
           [&]
           {
               return Check(WriteProjectFile(network.szFileName(), text, wtNetwork), wtNetwork,
                            network.szFileName());
           });
    // Every station with a section in the file shares its fate.
    for (const auto& [nDevice, pDevice] : sections)
    {
        const std::string& szFile = pDevice->szFileName();
        At(nDevice, [&] { Check(bWritten, wtDevice, szFile); });
        if (bWritten && !m_bKeepDirty)
            pDevice->bDataDirty(false);
    }
    if (bWritten && !m_bKeepDirty)
        network.bDataDirty(false);
}

void CProjectSave::GiveWarnings()
{
    cWarnings& warnings = Main().gSaveWarnings();
    for (const cWarnings::List& place : m_Places)
        for (const auto& pWarning : place)
            warnings.Add(pWarning);
    m_Places.clear();
}
} // namespace editor
