#pragma once
// One save of the project's files. A file is replaced only after every file
// it names: each network's tag files, then that network's file, put together
// whole (its General section and the section of every station) and replaced
// once, and the project file last. A save ended at any point then leaves
// every file that a file names in place, and each network file with all its
// stations, old or new. A file that cannot be written stops none after it.
// The save warnings keep the order of the objects all the same: the project,
// then each network followed by each of its stations and that station's tag
// list.

#include "editor/model/Warnings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace editor
{
class cNetwork;

class CProjectSave
{
public:
    explicit CProjectSave(bool bKeepDirty) : m_bKeepDirty(bKeepDirty) {}

    // A place for save warnings after every place there is.
    std::size_t Place();
    // Runs the step; the save warnings that it gives go to the end of the place.
    template <typename Step> auto At(std::size_t nPlace, Step step)
    {
        const CTaken taken(*this, nPlace);
        return step();
    }
    // On a file not written: the save fails with save warning 205 for it.
    // Answers bWritten.
    bool Check(bool bWritten, std::int32_t nType, const std::string& szFile);
    // Writes the network's tag files, then the network file once, the
    // sections of its stations in it. A station whose section cannot be made
    // leaves the network file as it was.
    void Network(cNetwork& network);
    // Puts the save warnings of every place into the save-warning list, in
    // place order.
    void GiveWarnings();
    // False when a file could not be written.
    bool Result() const { return m_bResult; }

private:
    // Moves the save warnings given from its making on into the place.
    class CTaken
    {
    public:
        CTaken(CProjectSave& save, std::size_t nPlace);
        ~CTaken();
        CTaken(const CTaken&) = delete;
        CTaken& operator=(const CTaken&) = delete;

    private:
        CProjectSave& m_Save;
        std::size_t m_nPlace;
        std::int32_t m_nBefore;
    };

    bool m_bKeepDirty;
    bool m_bResult = true;
    std::vector<cWarnings::List> m_Places;
};
} // namespace editor
