#pragma once
// The cells of a CFlexGrid: rows of texts, row and column numbers exactly the
// grid's (row 0 the header), fixed rows and columns neither selectable nor
// editable.

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace editor
{
class CFlexGridModel final : public QAbstractTableModel
{
public:
    explicit CFlexGridModel(QObject* pParent) : QAbstractTableModel(pParent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int nRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetRowCount(int nRows);
    void SetColCount(int nCols);
    void SetFixed(int nRows, int nCols);
    int FixedRows() const { return m_nFixedRows; }
    int FixedCols() const { return m_nFixedCols; }
    bool IsFixed(int nRow, int nCol) const { return nRow < m_nFixedRows || nCol < m_nFixedCols; }
    const QString& Text(int nRow, int nCol) const { return m_Rows[nRow][nCol]; }
    void SetText(int nRow, int nCol, const QString& szText);
    // Cells beyond the column count are dropped, missing ones stay empty.
    void AddRow(const QStringList& cells);
    void RemoveRow(int nRow);
    // Left or right; a column set to neither aligns numbers right, text left.
    void SetAlign(int nCol, Qt::Alignment align);
    // Stable, ascending, by the texts of nFirstCol to nLastCol, below the fixed rows.
    void Sort(int nFirstCol, int nLastCol);

private:
    Qt::Alignment Alignment(int nRow, int nCol) const;

    std::vector<std::vector<QString>> m_Rows;
    std::vector<Qt::Alignment> m_Align;
    int m_nCols = 0;
    int m_nFixedRows = 0;
    int m_nFixedCols = 0;
};
} // namespace editor
