#include "editor/model/tests/FakeWindows.h"

#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"

#include <algorithm>

namespace editor::test
{
void CRecorder::Record(const std::string& szCall, const std::string& szArguments) const
{
    const std::string szEntry = szCall + "(" + szArguments + ")";
    m_Calls.push_back(szEntry);
    if (m_pJournal != nullptr)
        m_pJournal->push_back(m_szName + "." + szEntry);
    if (!m_szFailAt.empty() && m_szFailAt == szCall)
    {
        m_szFailAt.clear();
        Raise(errInvalidCall);
    }
}

void CFakeNotifier::ShowMessage(std::string_view szText)
{
    m_Messages.emplace_back(szText);
    Record("ShowMessage", std::string(szText));
}

bool CFakeNotifier::AskYesNo(std::string_view szQuestion)
{
    m_Questions.emplace_back(szQuestion);
    Record("AskYesNo", std::string(szQuestion));
    if (m_Answers.empty())
        return m_bDefaultAnswer;
    const bool bYes = m_Answers.front();
    m_Answers.pop_front();
    return bYes;
}

void CFakeNotifier::SetWaitCursor(bool bWait)
{
    m_bWaitCursor = bWait;
    Record("SetWaitCursor", bWait ? "1" : "0");
}

CFakeGrid::CFakeGrid(std::string szName, std::vector<std::string> header, CJournal* pJournal)
    : CRecorder(std::move(szName), pJournal), m_Widths(header.size(), 0)
{
    m_Rows.push_back(std::move(header));
}

void CFakeGrid::CheckCell(int nRow, int nCol) const
{
    if (nRow < 0 || nRow >= RowCount() || nCol < 0 ||
        nCol >= static_cast<int>(m_Rows.front().size()))
        Raise(errSubscript);
}

void CFakeGrid::SetRedraw(bool bRedraw)
{
    m_bRedraw = bRedraw;
    Record("SetRedraw", bRedraw ? "1" : "0");
}

int CFakeGrid::RowCount() const
{
    return static_cast<int>(m_Rows.size());
}

std::string CFakeGrid::CellText(int nRow, int nCol) const
{
    CheckCell(nRow, nCol);
    return m_Rows[nRow][nCol];
}

void CFakeGrid::SetCellText(int nRow, int nCol, std::string_view szText)
{
    Record("SetCellText",
           std::to_string(nRow) + "," + std::to_string(nCol) + "," + std::string(szText));
    CheckCell(nRow, nCol);
    m_Rows[nRow][nCol] = szText;
}

void CFakeGrid::ReduceToHeader()
{
    Record("ReduceToHeader");
    m_Rows.resize(1);
}

void CFakeGrid::AddRow(std::string_view szTabSeparated)
{
    std::vector<std::string> row(m_Rows.front().size());
    std::string szJoined;
    std::size_t col = 0;
    while (true)
    {
        const std::size_t tab = szTabSeparated.find('\t');
        const std::string_view cell = szTabSeparated.substr(0, tab);
        if (col < row.size())
            row[col] = cell;
        szJoined += (col == 0 ? "" : "|") + std::string(cell);
        ++col;
        if (tab == std::string_view::npos)
            break;
        szTabSeparated.remove_prefix(tab + 1);
    }
    m_Rows.push_back(std::move(row));
    Record("AddRow", szJoined);
}

void CFakeGrid::SetColumnWidth(int nCol, int nTwips)
{
    Record("SetColumnWidth", std::to_string(nCol) + "," + std::to_string(nTwips));
    CheckCell(0, nCol);
    m_Widths[nCol] = nTwips;
}

void CFakeGrid::SelectCell(int nRow, int nCol)
{
    Record("SelectCell", std::to_string(nRow) + "," + std::to_string(nCol));
    CheckCell(nRow, nCol);
    m_nSelectedRow = nRow;
    m_nSelectedCol = nCol;
}

void CFakeGrid::SetRowCount(int nRows)
{
    m_Rows.resize(static_cast<std::size_t>(std::max(nRows, 1)),
                  std::vector<std::string>(m_Rows.front().size()));
}

int CFakeGrid::ColumnWidth(int nCol) const
{
    CheckCell(0, nCol);
    return m_Widths[nCol];
}

std::string CFakeGrid::RowText(int nRow) const
{
    CheckCell(nRow, 0);
    const auto& row = m_Rows[nRow];
    std::string szText;
    for (std::size_t i = 0; i < row.size(); ++i)
        szText += (i == 0 ? "" : "|") + row[i];
    return szText;
}

void CFakeGridSwitcher::SetVisible(IGrid* pGrid)
{
    m_pVisible = pGrid;
    const auto* pFake = dynamic_cast<const CRecorder*>(pGrid);
    Record("SetVisible", pGrid == nullptr ? "none" : pFake != nullptr ? pFake->Name() : "grid");
}

void CFakeLabel::SetCaption(std::string_view szCaption)
{
    m_szCaption = szCaption;
    Record("SetCaption", m_szCaption);
}

void CFakeProjectTree::Clear()
{
    m_Nodes.clear();
    Record("Clear");
}

void CFakeProjectTree::AddNode(std::string_view szParentKey, std::string_view szKey,
                               std::string_view szText, std::string_view szImage, int nTag,
                               bool bExpanded)
{
    m_Nodes.push_back({std::string(szParentKey), std::string(szKey), std::string(szText),
                       std::string(szImage), nTag, bExpanded});
    Record("AddNode", std::string(szParentKey) + "," + std::string(szKey) + "," +
                          std::string(szText) + "," + std::string(szImage) + "," +
                          std::to_string(nTag) + "," + (bExpanded ? "1" : "0"));
}

void CFakeProjectTree::Show()
{
    m_bVisible = true;
    Record("Show");
}

std::optional<std::string> CFakeFolderDialog::ChooseFolder(std::string_view szTitle)
{
    Record("ChooseFolder", std::string(szTitle));
    return m_Choice;
}

CFakeWindows::CFakeWindows()
{
    ResetMain();
    Main().gnLanguage = 9;
    Main().pNotifier = &notifier;
    Main().pGridSwitcher = &switcher;
}

CFakeWindows::~CFakeWindows()
{
    ResetMain();
}
} // namespace editor::test
