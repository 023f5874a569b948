#pragma once
// The rules of frmFileInfo, the file-version report's window: the list laid
// out like the warnings list and filled with one row per file, saved as
// LOG/VERSIONS.TXT in the order shown, sorted by a double-click on its
// header. The window (Qt) is thin over this class and its grid.

#include "editor/forms/FileVersionReport.h"
#include "editor/model/Interfaces.h"

#include <string>

namespace editor
{
struct SFileInfoCaptions
{
    std::string szTitle;
    std::string szSave;
    std::string szClose;
};

// The list's name in error reports.
inline constexpr const char* kFileInfoGridName = "frmFileInfo.vsgFileInfo";
// The header's tooltip, German in every language.
inline constexpr const char* kSortToolTip = "Doppelclicken zum Sortieren";

class CFileInfoForm
{
public:
    // Takes over the grid's events: the list is never edited, a header
    // double-click sorts it, the tooltip names that over the header.
    CFileInfoForm(IGrid& grid, SFileVersionPlaces places, const CRegionalFormats& formats);

    // The window's texts; lays out the list: a header row of three columns.
    // A run-time error is reported under "frmFileInfo.GUI_Init".
    SFileInfoCaptions GUI_Init();
    // One row per file of the program folder, then the OPC rows.
    void GetFileVersions();
    // Save is possible once the list is complete.
    bool SaveEnabled() const { return m_bComplete; }
    // The rows in the order shown, without the header.
    std::vector<SFileVersionRow> Rows() const;
    // Writes LOG/VERSIONS.TXT and announces it (see SaveFileVersions).
    void Save() const;

    // vsgFileInfo_DblClick: over the header, sorts the rows by the columns
    // from the current cell's to the clicked one; the current row stays.
    void DblClick();
    // vsgFileInfo_MouseMove: the tooltip over the header row only.
    void MouseMove();

private:
    IGrid& m_Grid;
    SFileVersionPlaces m_Places;
    const CRegionalFormats& m_Formats;
    bool m_bComplete = false;
};
} // namespace editor
