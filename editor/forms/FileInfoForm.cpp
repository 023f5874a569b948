/*
 * Drives the file-version grid through IGrid: it writes the header, appends one row per report
 * row, reads the rows back for saving, and handles header double-clicks and tooltips. GUI_Init
 * must come before GetFileVersions, which appends below whatever rows are present. m_bComplete
 * records whether that filling ran without a run-time error, and SaveEnabled passes it on.
 */
#include "editor/forms/FileInfoForm.h"

#include "editor/model/RuntimeError.h"
#include "editor/model/Texts.h"

namespace editor
{
CFileInfoForm::CFileInfoForm(IGrid& grid, SFileVersionPlaces places,
                             const CRegionalFormats& formats)
    : m_Grid(grid), m_Places(std::move(places)), m_Formats(formats)
{
    SGridEvents events;
    // Cancels every edit, so the list is read-only.
    events.BeforeEdit = [](int, int, bool& bCancel) { bCancel = true; };
    events.DblClick = [this] { DblClick(); };
    events.MouseMove = [this](int, int, int, int) { MouseMove(); };
    m_Grid.SetEvents(std::move(events));
}

SFileInfoCaptions CFileInfoForm::GUI_Init()
{
    SFileInfoCaptions captions;
    RunGuarded(
        "frmFileInfo.GUI_Init",
        [&]
        {
            captions = {GetText(39), GetText(29), GetText(28)};
            m_Grid.SetRedraw(false);
            // One row means only the header, so a second GUI_Init empties the list.
            m_Grid.SetRowCount(1);
            m_Grid.SetColCount(3);
            m_Grid.SetFixedRows(1);
            m_Grid.SetFixedCols(0);
            m_Grid.SetCellText(0, 0, GetText(100));
            m_Grid.SetCellText(0, 1, GetText(104));
            m_Grid.SetCellText(0, 2, GetText(105));
            m_Grid.SetColumnWidth(0, 3000);
            m_Grid.SetColumnWidth(1, 1800);
        },
        [&] { m_Grid.SetRedraw(true); });
    return captions;
}

void CFileInfoForm::GetFileVersions()
{
    const std::vector<SFileVersionRow> rows = editor::GetFileVersions(m_Places, m_Formats);
    // RunGuarded's result is kept, so Save is allowed only when every row was added.
    m_bComplete = RunGuarded("frmFileInfo.GetFileVersions",
                             [&]
                             {
                                 for (const SFileVersionRow& row : rows)
                                 {
                                     // Cell by cell: a file name may hold a TAB.
                                     const int nRow = m_Grid.RowCount();
                                     m_Grid.SetRowCount(nRow + 1);
                                     m_Grid.SetCellText(nRow, 0, row.szName);
                                     m_Grid.SetCellText(nRow, 1, row.szDate);
                                     m_Grid.SetCellText(nRow, 2, row.szVersion);
                                 }
                             });
}

std::vector<SFileVersionRow> CFileInfoForm::Rows() const
{
    std::vector<SFileVersionRow> rows;
    // Starts at 1 to skip the header row.
    for (int nRow = 1; nRow < m_Grid.RowCount(); ++nRow)
        rows.push_back(
            {m_Grid.CellText(nRow, 0), m_Grid.CellText(nRow, 1), m_Grid.CellText(nRow, 2)});
    return rows;
}

void CFileInfoForm::Save() const
{
    SaveFileVersions(m_Places, Rows());
}

void CFileInfoForm::DblClick()
{
    if (m_Grid.MouseRow() != 0)
        return;
    // The current column and the clicked column bound the range of sort columns.
    m_Grid.Sort(m_Grid.Col(), m_Grid.MouseCol());
}

void CFileInfoForm::MouseMove()
{
    m_Grid.SetToolTipText(m_Grid.MouseRow() == 0 ? kSortToolTip : "");
}
} // namespace editor
