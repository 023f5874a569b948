/*
 * Keeps the grid's cells as strings in rows that are always m_nCols wide. Row and column counts
 * change through begin and end signals, so attached views follow each change. The fixed rows and
 * columns change no data. They only decide flags, alignment and where sorting starts. The per-cell
 * methods index the vectors directly and expect in-range row and column numbers.
 */
#include "editor/grids/FlexGridModel.h"

#include <algorithm>

namespace editor
{
int CFlexGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int CFlexGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nCols;
}

QVariant CFlexGridModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid())
        return {};
    switch (nRole)
    {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_Rows[index.row()][index.column()];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Alignment(index.row(), index.column()) | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::Alignment CFlexGridModel::Alignment(int nRow, int nCol) const
{
    if (IsFixed(nRow, nCol))
        return Qt::AlignLeft;
    // A column alignment set through SetAlign wins; the empty default alignment means unset. Only
    // then does the content decide: "12.5" parses as a number and goes right, "12a" goes left.
    if (m_Align[nCol] != Qt::Alignment())
        return m_Align[nCol];
    // Text left, numbers right, as the grid control aligns by default.
    bool bNumber = false;
    m_Rows[nRow][nCol].toDouble(&bNumber);
    return bNumber ? Qt::AlignRight : Qt::AlignLeft;
}

bool CFlexGridModel::setData(const QModelIndex& index, const QVariant& value, int nRole)
{
    if (!index.isValid() || nRole != Qt::EditRole)
        return false;
    SetText(index.row(), index.column(), value.toString());
    return true;
}

Qt::ItemFlags CFlexGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (IsFixed(index.row(), index.column()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void CFlexGridModel::SetRowCount(int nRows)
{
    const int nOld = rowCount();
    nRows = std::max(nRows, 0);
    if (nRows > nOld)
    {
        beginInsertRows({}, nOld, nRows - 1);
        // New rows are filled with m_nCols empty strings, so every row keeps the column count.
        m_Rows.resize(static_cast<std::size_t>(nRows), std::vector<QString>(m_nCols));
        endInsertRows();
    }
    else if (nRows < nOld)
    {
        beginRemoveRows({}, nRows, nOld - 1);
        m_Rows.resize(static_cast<std::size_t>(nRows));
        endRemoveRows();
    }
}

void CFlexGridModel::SetColCount(int nCols)
{
    nCols = std::max(nCols, 0);
    if (nCols == m_nCols)
        return;
    if (nCols > m_nCols)
        beginInsertColumns({}, m_nCols, nCols - 1);
    else
        beginRemoveColumns({}, nCols, m_nCols - 1);
    const bool bInsert = nCols > m_nCols;
    m_nCols = nCols;
    for (auto& row : m_Rows)
        row.resize(static_cast<std::size_t>(nCols));
    // New columns get unset alignments, so they align by content.
    m_Align.resize(static_cast<std::size_t>(nCols), Qt::Alignment());
    if (bInsert)
        endInsertColumns();
    else
        endRemoveColumns();
}

void CFlexGridModel::SetFixed(int nRows, int nCols)
{
    m_nFixedRows = std::max(nRows, 0);
    m_nFixedCols = std::max(nCols, 0);
    // Only flags, alignment and painting depend on the fixed counts, so every cell is reported
    // changed. This is skipped on an empty model, where the last index would be invalid.
    if (rowCount() > 0 && m_nCols > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, m_nCols - 1));
}

void CFlexGridModel::SetText(int nRow, int nCol, const QString& szText)
{
    m_Rows[nRow][nCol] = szText;
    const QModelIndex cell = index(nRow, nCol);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

void CFlexGridModel::AddRow(const QStringList& cells)
{
    const int nRow = rowCount();
    beginInsertRows({}, nRow, nRow);
    std::vector<QString> row(static_cast<std::size_t>(m_nCols));
    // Cells beyond m_nCols are dropped and missing ones stay empty. With 3 columns, ["a","b"]
    // gives a, b and an empty string.
    for (int i = 0; i < std::min<int>(m_nCols, static_cast<int>(cells.size())); ++i)
        row[i] = cells[i];
    m_Rows.push_back(std::move(row));
    endInsertRows();
}

void CFlexGridModel::RemoveRow(int nRow)
{
    beginRemoveRows({}, nRow, nRow);
    m_Rows.erase(m_Rows.begin() + nRow);
    endRemoveRows();
}

void CFlexGridModel::SetAlign(int nCol, Qt::Alignment align)
{
    m_Align[nCol] = align;
    if (rowCount() > 0)
        emit dataChanged(index(0, nCol), index(rowCount() - 1, nCol));
}

void CFlexGridModel::Sort(int nFirstCol, int nLastCol)
{
    // The fixed rows stay on top. Sorting starts after them, or at the end when there are fewer
    // rows than fixed ones.
    const int nFirstRow = std::min(m_nFixedRows, rowCount());
    emit layoutAboutToBeChanged();
    std::stable_sort(m_Rows.begin() + nFirstRow, m_Rows.end(),
                     [&](const auto& a, const auto& b)
                     {
                         for (int col = nFirstCol; col <= nLastCol; ++col)
                         {
                             // Columns nFirstCol to nLastCol are compared in turn,
                             // case-sensitively by UTF-16 code unit, so "B" sorts before "a". The
                             // first difference decides, and rows equal over all of them keep
                             // their order through stable_sort.
                             const int nOrder = QString::compare(a[col], b[col], Qt::CaseSensitive);
                             if (nOrder != 0)
                                 return nOrder < 0;
                         }
                         return false;
                     });
    emit layoutChanged();
}
} // namespace editor
